#include "storage/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <utility>

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/private_files.h"
#include "storage/storage_error.h"

namespace corvalt {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// An exclusive lock on a directory, held while it lives. Every instance of
// the program takes it around its read-merge-write of the settings; without
// it two saves could each read the file before the other's rename.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

SettingsStore::SettingsStore(fs::path path, fs::path old_path)
    : path_(std::move(path)), old_path_(std::move(old_path)) {}

SettingsStore::~SettingsStore() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Config SettingsStore::load() {
  Config cfg = load_config(path_, old_path_);
  std::lock_guard<std::mutex> lock(save_mutex_);
  baseline_ = config_to_json(cfg);
  return cfg;
}

SaveResult SettingsStore::save(const Config& cfg) {
  std::lock_guard<std::mutex> lock(save_mutex_);
  return save_locked(cfg);
}

SaveResult SettingsStore::save_locked(const Config& cfg) {
  if (is_read_only(path_)) return SaveResult::read_only;
  const fs::path target = write_target(path_);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  create_private_directories(dir, path_);
  DirectoryLock lock(dir);

  // What is on disk now, as a record would hold it; what cannot be read
  // counts as the defaults.
  json merged = config_to_json(Config{});
  if (auto text = read_text_file(path_)) merged = config_to_json(config_from_text(*text));

  // Member by member, over every member either side has (a member may be
  // left out when it holds its default): what this instance changed since
  // it read or last wrote the file replaces what is there.
  const json mine = config_to_json(cfg);
  std::set<std::string> names;
  for (const auto& [name, value] : mine.items()) names.insert(name);
  if (baseline_.is_object())
    for (const auto& [name, value] : baseline_.items()) names.insert(name);
  for (const auto& name : names) {
    const bool in_mine = mine.contains(name);
    const bool in_base = baseline_.is_object() && baseline_.contains(name);
    if (in_mine == in_base && (!in_mine || mine[name] == baseline_[name])) continue;
    if (in_mine)
      merged[name] = mine[name];
    else
      merged.erase(name);
  }
  const Config out = config_from_text(merged.dump());
  write_file_atomically(path_, to_json_text(config_to_json(out)));
  baseline_ = mine;
  return SaveResult::written;
}

void SettingsStore::save_in_background(const Config& cfg) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (stopping_) return;
    pending_ = cfg;
    if (!thread_.joinable()) thread_ = std::thread([this] { worker(); });
  }
  wake_.notify_all();
}

void SettingsStore::stop_background() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopping_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SettingsStore::worker() {
  for (;;) {
    Config cfg;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
      if (!pending_) return;  // stopping, nothing left to write
      cfg = std::move(*pending_);
      pending_.reset();
    }
    try {
      save(cfg);
      last_error_.clear();
    } catch (const std::exception& e) {
      // The save at the close tells the user; until then, one line per
      // new reason.
      if (e.what() != last_error_) {
        last_error_ = e.what();
        std::cerr << "Corvalt: could not save settings: " << e.what() << std::endl;
        if (on_failure_) on_failure_(e.what());
      }
    }
  }
}

}  // namespace corvalt
