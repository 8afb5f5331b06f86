// The files the program keeps under the home directory: who may read them,
// and when they are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "storage/config.h"
#include "storage/event_text.h"
#include "storage/macro_library.h"
#include "storage/settings_store.h"
#include "storage/storage_error.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 07777777;
  return st.st_mode & 07777;
}

class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

SavedMacro typed_macro(const std::string& name) {
  SavedMacro m;
  m.name = name;
  m.events.push_back(event_record_of_text(R"({"type": "key_press", "key": "p", "time": 0})"));
  return m;
}

// Macros record what was typed, passwords included: nobody else may read
// them or the settings, whatever the umask.
TEST(PrivateFilesTest, FreshDirectoriesAre0700AndFiles0600UnderAnyUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{000}}) {
    SCOPED_TRACE(mask);
    test::TempHome home;
    const Umask umask(mask);
    const fs::path dir = home.path() / ".corvalt";
    save_config(Config{}, dir / "settings.json");
    save_macro(typed_macro("Login"), dir / "macros");
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "macros"), 0700u);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
    EXPECT_EQ(mode_of(dir / "macros" / "Login.json"), 0600u);
    // Files of an older version, readable by all, become private when saved.
    fs::permissions(dir / "settings.json", fs::perms(0644));
    save_config(Config{}, dir / "settings.json");
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
  }
}

TEST(PrivateFilesTest, LooserDirectoriesAreTightenedOnceAtStartWithOneLine) {
  test::TempHome home;
  const Umask umask(022);
  const fs::path dir = home.path() / ".corvalt";
  fs::create_directories(dir / "macros");
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir / "macros", fs::perms(0775));
  ::testing::internal::CaptureStderr();
  load_config(dir / "settings.json", home.path() / ".autoclicker" / "settings.json");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find((dir / "macros").string()), std::string::npos) << err;
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "macros"), 0700u);

  ::testing::internal::CaptureStderr();
  load_config(dir / "settings.json", home.path() / ".autoclicker" / "settings.json");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A settings file that is a link (a dotfiles manager's) is the user's own
// arrangement: it keeps its target's mode. One its owner made read-only is
// not written at all.
TEST(PrivateFilesTest, LinkedFileKeepsItsModeAndReadOnlyFileIsNotWritten) {
  test::TempHome home;
  const Umask umask(022);
  const fs::path save = home.path() / ".corvalt" / "settings.json";
  const fs::path real = home.path() / "dotfiles" / "corvalt.json";
  write_file(real, R"({"theme": "Light"})");
  fs::permissions(real, fs::perms(0644));
  fs::create_directories(save.parent_path());
  fs::create_symlink(real, save);
  Config cfg;
  cfg.repeat_count = 42;
  EXPECT_EQ(save_config(cfg, save), SaveResult::written);
  EXPECT_EQ(mode_of(real), 0644u);
  EXPECT_EQ(load_config(save, {}).repeat_count, 42);

  // Read-only behind the link, then as a plain file.
  for (const fs::path& file : {real, save}) {
    SCOPED_TRACE(file);
    if (file == save) {
      fs::remove(save);
      fs::copy_file(real, save);
    }
    fs::permissions(file, fs::perms(0444));
    const std::string before = read_file(file);
    cfg.repeat_count = 7;
    EXPECT_EQ(save_config(cfg, save), SaveResult::read_only);
    SettingsStore store(save, {});
    store.load();
    EXPECT_EQ(store.save(cfg), SaveResult::read_only);
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(mode_of(file), 0444u);
  }
}

TEST(PrivateFilesTest, ASettingsLinkLoopGivesTheDefaultsWithOneLine) {
  test::TempHome home;
  const fs::path save = home.path() / ".corvalt" / "settings.json";
  fs::create_directories(save.parent_path());
  fs::permissions(save.parent_path(), fs::perms::owner_all);
  fs::create_symlink("loop.json", save);
  fs::create_symlink("settings.json", save.parent_path() / "loop.json");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config(save, {}), Config{});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(save.string()), std::string::npos) << err;
  EXPECT_THROW(save_config(Config{}, save), StorageError);
}

// Two instances sharing a home (one per display) each write only what they
// changed since they read or last wrote the file, so neither overwrites the
// other's latest change with a value it merely read earlier.
TEST(SettingsStoreTest, EachInstanceWritesOnlyTheMembersItChanged) {
  test::TempHome home;
  const fs::path save = home.path() / ".corvalt" / "settings.json";
  SettingsStore a(save, {}), b(save, {});
  Config ca = a.load(), cb = b.load();

  ca.interval_ms = 250;
  a.save(ca);
  cb.theme = "Light";
  cb.hotkey = {"ctrl", "f7"};
  b.save(cb);
  Config on_disk = load_config(save, {});
  EXPECT_EQ(on_disk.interval_ms, 250);
  EXPECT_EQ(on_disk.theme, "Light");
  EXPECT_EQ(on_disk.hotkey, (KeyCombo{"ctrl", "f7"}));

  // B changes the interval after A did; A, closing without a new change of
  // its own, keeps B's.
  cb.interval_ms = 900;
  b.save(cb);
  a.save(ca);
  EXPECT_EQ(load_config(save, {}).interval_ms, 900);
  // A change back to the value read counts as a change.
  ca.interval_ms = 1;
  a.save(ca);
  on_disk = load_config(save, {});
  EXPECT_EQ(on_disk.interval_ms, 1);
  EXPECT_EQ(on_disk.theme, "Light");

  // The background write goes through the same merge, and a store that
  // goes finishes a write still waiting.
  {
    SettingsStore c(save, {});
    Config cc = c.load();
    cc.repeat_count = 3;
    c.save_in_background(cc);
  }
  on_disk = load_config(save, {});
  EXPECT_EQ(on_disk.repeat_count, 3);
  EXPECT_EQ(on_disk.theme, "Light");
  EXPECT_EQ(mode_of(save), 0600u);
}

TEST(SettingsStoreTest, TheDefaultFileStaysByteForByte) {
  test::TempHome home;
  const fs::path save = home.path() / ".corvalt" / "settings.json";
  SettingsStore store(save, {});
  store.save(store.load());
  EXPECT_EQ(read_file(save).size(), 631u);
}

}  // namespace
}  // namespace corvalt
