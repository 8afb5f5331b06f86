#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvalt {

// A failure to create, write or remove a file, with the path and the reason.
class StorageError : public std::runtime_error {
 public:
  StorageError(const std::filesystem::path& path, const std::string& reason)
      : std::runtime_error(path.string() + ": " + reason), path_(path), reason_(reason) {}
  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

}  // namespace corvalt
