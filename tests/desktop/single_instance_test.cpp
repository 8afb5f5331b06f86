// Where the single-instance socket lives: one per user and display, and only
// in a directory that nobody else can enter.
#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace corvalt::desktop {
namespace {

// Sets an environment variable for the life of the object.
class EnvSet {
 public:
  EnvSet(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvSet() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<std::string> path_for(const std::string& display, std::string* why = nullptr) {
  EnvSet d("DISPLAY", display);
  std::string ignored;
  const auto path = SingleInstance::socket_path(why ? why : &ignored);
  if (!path) return std::nullopt;
  return path->toStdString();
}

TEST(SingleInstanceSocket, OnePerDisplayInThePrivateRuntimeDirectory) {
  test::TempDir runtime("runtime");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  EnvSet r("XDG_RUNTIME_DIR", runtime.path().string());

  const auto zero = path_for(":5");
  ASSERT_TRUE(zero);
  EXPECT_EQ(fs::path(*zero).parent_path(), runtime.path());
  // The same display, written three ways; the screen number does not count.
  EXPECT_EQ(path_for(":5.0"), zero);
  EXPECT_EQ(path_for("unix:5.1"), zero);
  EXPECT_NE(path_for(":6"), zero);
  EXPECT_NE(path_for("otherhost:5"), zero);
  // Nothing in the display name can lead out of the directory.
  EXPECT_EQ(fs::path(*path_for("../../x:5")).parent_path(), runtime.path());
}

TEST(SingleInstanceSocket, ASharedRuntimeDirectoryIsNotUsed) {
  test::TempDir runtime("runtime");
  fs::permissions(runtime.path(), fs::perms::all);  // 0777: anyone could plant a socket
  test::TempDir tmp("tmp");
  EnvSet r("XDG_RUNTIME_DIR", runtime.path().string());
  EnvSet t("TMPDIR", tmp.path().string());

  const auto path = path_for(":5");
  ASSERT_TRUE(path);
  const fs::path own = tmp.path() / ("corvalt-" + std::to_string(getuid()));
  EXPECT_EQ(fs::path(*path).parent_path(), own);
  struct stat st {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstanceSocket, AFallbackDirectoryOthersCanEnterIsRefused) {
  test::TempDir tmp("tmp");
  EnvSet r("XDG_RUNTIME_DIR", "");
  EnvSet t("TMPDIR", tmp.path().string());
  const fs::path own = tmp.path() / ("corvalt-" + std::to_string(getuid()));

  fs::create_directory(own);
  fs::permissions(own, fs::perms::all);
  std::string why;
  EXPECT_FALSE(path_for(":5", &why));
  EXPECT_NE(why.find("not a private directory"), std::string::npos) << why;

  // Someone else's directory, even a private one.
  fs::permissions(own, fs::perms::owner_all);
  ASSERT_TRUE(path_for(":5"));
  if (getuid() != 0) GTEST_SKIP() << "handing a directory to another user needs root";
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(path_for(":5"));
  ASSERT_EQ(chown(own.c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace corvalt::desktop
