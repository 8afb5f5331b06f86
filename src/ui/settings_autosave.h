#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "storage/config.h"

class QTimer;

namespace corvalt {

class SettingsStore;

namespace ui {

// Saves the settings a short while after the last change, so that a session
// that dies loses at most that while. A change is noticed where every
// setting is changed: the user's keys and mouse (menus and the theme
// overlay included), a capture or a start, which call touched(). UI thread.
class SettingsAutosave : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDelayMs = 2000;

  // `snapshot` gives the record as a save at that moment would write it.
  // Watches the application's input from now on.
  SettingsAutosave(SettingsStore& store, std::function<Config()> snapshot,
                   QObject* parent = nullptr);

  // Something may have changed a setting: once the event at hand is
  // handled, a changed record (re)starts the wait before it is saved.
  void touched();
  // The close has the last word: no save waits or runs in the background
  // from now on, and nothing more is saved.
  void stop();

 signals:
  // A background save failed; said once.
  void save_failed(const QString& reason);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SettingsStore& store_;
  std::function<Config()> snapshot_;
  QTimer* timer_;
  Config last_snapshot_;
  bool check_posted_ = false;
  bool stopped_ = false;
  bool failure_said_ = false;
};

}  // namespace ui
}  // namespace corvalt
