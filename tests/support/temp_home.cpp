#include "support/temp_home.h"

#include <cstdlib>
#include <system_error>

namespace corvalt::test {

TempHome::TempHome() {
  if (const char* h = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = h;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvalt-home-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
  setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_home_)
    setenv("HOME", old_home_.c_str(), 1);
  else
    unsetenv("HOME");
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace corvalt::test
