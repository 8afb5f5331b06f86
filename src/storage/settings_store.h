#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "storage/config.h"

namespace corvalt {

// The settings file as one running instance keeps it. The instance remembers
// the record it read, and then the one it last wrote, so that a save changes
// on disk only the members it changed since: two instances sharing a home
// keep each other's latest changes instead of the last one to write
// overwriting the other's. Reading, merging and writing happen under a lock
// on the file's directory, through the atomic write.
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path path = save_path(),
                         std::filesystem::path old_path = old_save_path());
  // Finishes a background write that is waiting.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // load_config, remembered as what this instance has not changed.
  Config load();
  // Merges and writes now. Any thread. Throws StorageError.
  SaveResult save(const Config& cfg);
  // Hands the record to a worker thread that saves it; a later record
  // replaces one still waiting. A failure is said once on standard error
  // and handed to the failure handler.
  void save_in_background(const Config& cfg);
  // Called on the worker thread, with no lock held, for a background save
  // that fails for a reason other than the last one's. Set before the
  // first save_in_background.
  void set_failure_handler(std::function<void(const std::string& reason)> handler) {
    on_failure_ = std::move(handler);
  }
  // Drops a record still waiting and waits for a write in progress, so that
  // a save made next is the last one.
  void stop_background();

 private:
  SaveResult save_locked(const Config& cfg);
  void worker();

  std::filesystem::path path_, old_path_;
  std::mutex save_mutex_;            // one read-merge-write at a time
  nlohmann::ordered_json baseline_;  // guarded by save_mutex_

  std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::optional<Config> pending_;
  bool stopping_ = false;
  std::string last_error_;  // worker thread only
  std::function<void(const std::string&)> on_failure_;
  std::thread thread_;
};

}  // namespace corvalt
