#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "storage/macro_library.h"

namespace corvalt::ui {

// The macro library's listing for the window: the files a listing must
// read (the first listing after the start, a file another program added or
// changed) are read on a worker thread, so the window, the run button and
// the hotkey keep answering while a long recording's file is read. One
// listing at a time: a request while one is under way joins it, or follows
// it when this program changed the library since it began (a save, a
// delete). Results arrive on the UI thread; the object's destruction
// abandons a listing under way without waiting for it.
class LibraryListing : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(const std::vector<MacroSummary>&)>;

  explicit LibraryListing(QObject* parent = nullptr);  // the library in macro_dir()
  LibraryListing(std::filesystem::path dir, QObject* parent);
  ~LibraryListing() override;

  // Lists the library and gives `done` the summaries: at once when no file
  // needs reading (then this returns true), else once the worker has read
  // them.
  bool request(Done done);
  // Whether files are being read.
  bool busy() const { return worker_ != nullptr; }

 signals:
  // A listing began reading, or the last one ended.
  void busy_changed(bool busy);

 private:
  struct Worker;
  bool start(std::vector<Done> waiting);
  void arrived();

  std::filesystem::path dir_;
  std::shared_ptr<Worker> worker_;  // the listing under way
  std::vector<Done> joined_;        // its results go to these
  std::vector<Done> following_;     // these want a listing begun after it
};

}  // namespace corvalt::ui
