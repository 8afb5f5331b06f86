#pragma once

#include <filesystem>
#include <string>

namespace corvalt::test {

// A fresh temporary directory set as HOME for as long as the object lives;
// the previous HOME is restored and the directory removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string old_home_;
  bool had_home_ = false;
};

}  // namespace corvalt::test
