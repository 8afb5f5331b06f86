#include "storage/config.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "storage/storage_error.h"
#include "support/temp_dir.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const char* const DEFAULT_FILE =
    "{\n"
    "  \"theme\": \"Dark\",\n"
    "  \"accent_color\": \"#e0ae5f\",\n"
    "  \"interval_ms\": 1,\n"
    "  \"action_type\": \"click\",\n"
    "  \"wiggle_shape\": \"heart\",\n"
    "  \"mouse_button\": \"left\",\n"
    "  \"key_to_press\": [\n"
    "    \"space\"\n"
    "  ],\n"
    "  \"hotkey\": [\n"
    "    \"f6\"\n"
    "  ],\n"
    "  \"repeat_mode\": \"infinite\",\n"
    "  \"repeat_count\": 10,\n"
    "  \"repeat_duration_ms\": 30000,\n"
    "  \"interval_ms_click\": 1,\n"
    "  \"interval_unit_click\": \"ms\",\n"
    "  \"interval_ms_key\": 1,\n"
    "  \"interval_unit_key\": \"ms\",\n"
    "  \"interval_ms_wiggle\": 50,\n"
    "  \"interval_unit_wiggle\": \"ms\",\n"
    "  \"interval_ms_macro\": 1,\n"
    "  \"interval_unit_macro\": \"ms\",\n"
    "  \"move_threshold_px\": 5,\n"
    "  \"exact_movements\": true,\n"
    "  \"action_delay_ms\": 100,\n"
    "  \"action_delay_unit\": \"ms\"\n"
    "}";

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() {
    // As the program leaves it, so that loading has nothing to tighten.
    fs::create_directories(save.parent_path());
    fs::permissions(save.parent_path(), fs::perms::owner_all);
  }
  TempDir dir;
  fs::path save = dir.path() / ".corvalt" / "settings.json";
  fs::path old = dir.path() / ".autoclicker" / "settings.json";
};

TEST_F(ConfigFileTest, LoadCases) {
  struct Case {
    const char* what;
    std::optional<std::string> new_text;
    std::optional<std::string> old_text;
    std::function<void(Config&)> expect;
    bool expect_default_if_broken = false;  // the file gives no record at all
  };
  const std::string deep = std::string(100000, '[');
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, [](Config&) {}},
      {"old file only", std::nullopt, R"({"repeat_count": 3})",
       [](Config& c) { c.repeat_count = 3; }},
      {"both files", R"({"repeat_count": 4})", R"({"repeat_count": 3})",
       [](Config& c) { c.repeat_count = 4; }},
      {"array", "[]", std::nullopt, [](Config&) {}, true},
      {"extra member", R"({"bogus": 1, "theme": "Light"})", std::nullopt,
       [](Config& c) { c.theme = "Light"; }},
      {"no hotkey", R"({"repeat_mode": "timed"})", std::nullopt,
       [](Config& c) { c.repeat_mode = RepeatMode::Timed; }},
      {"cut off", R"({"theme": "Light", "repeat_co)", std::nullopt, [](Config&) {}, true},
      {"empty", "", std::nullopt, [](Config&) {}, true},
      {"invalid UTF-8", "{\"theme\": \"\xff\"}", std::nullopt, [](Config&) {}, true},
      {"deep nesting", deep, std::nullopt, [](Config&) {}, true},
      {"escapes read", R"({"key_to_press": ["\u00e9", "ctrl"], "accent_color": "#ABCDEF"})",
       std::nullopt,
       [](Config& c) {
         c.key_to_press = {"\xc3\xa9", "ctrl"};
         c.accent_color = "#ABCDEF";
       }},
      // Each value of the wrong type falls back to its own default; the
      // record still holds any value of the right type.
      {"wrong types",
       R"({"theme": 5, "accent_color": "red", "interval_ms": 7.5, "repeat_count": "3",
           "repeat_duration_ms": 99999999999999999999, "hotkey": ["ctrl", 5],
           "key_to_press": [], "exact_movements": "false", "move_threshold_px": 12,
           "mouse_button": "right", "interval_ms_key": -4, "action_delay_ms": 1.0,
           "interval_ms_macro": 9223372036854775808, "interval_ms_click": 9223372036854775807,
           "interval_unit_key": null, "action_type": ["key"]})",
       std::nullopt,
       [](Config& c) {
         c.move_threshold_px = 12;
         c.mouse_button = MouseButton::Right;
         c.interval_ms_key = -4;
         c.action_delay_ms = 1;
         c.interval_ms_click = 9223372036854775807;
       }},
      // A number with an integral value is that integer, however it is
      // spelt; a fraction, or a value no integer setting can hold, is not.
      {"integral numbers",
       R"({"interval_ms": 1e3, "repeat_count": 5.0, "move_threshold_px": 12.0,
           "interval_ms_key": 1000.0, "action_delay_ms": -2e0, "repeat_duration_ms": 3E4,
           "interval_ms_click": 1e19, "interval_ms_wiggle": 9223372036854775808.0,
           "interval_ms_macro": 0.5, "hotkey": []})",
       std::nullopt,
       [](Config& c) {
         c.interval_ms = 1000;
         c.repeat_count = 5;
         c.move_threshold_px = 12;
         c.interval_ms_key = 1000;
         c.action_delay_ms = -2;
       }},
      // A word outside a kind's choices counts as a value of the wrong type.
      {"unknown words",
       R"({"action_type": "teleport", "repeat_mode": "Fixed", "interval_unit_click": "hours",
           "mouse_button": "button8", "action_delay_unit": "min", "interval_unit_key": "sec"})",
       std::nullopt,
       [](Config& c) {
         c.action_delay_unit = TimeUnit::Min;
         c.interval_unit_key = TimeUnit::Sec;
       }},
      {"drawn shape", R"({"wiggle_shape": "circle"})", std::nullopt,
       [](Config& c) { c.wiggle_shape = WiggleShape::Circle; }},
      // The wiggle plays any shape it cannot draw as the random walk.
      {"other shape", R"({"wiggle_shape": "Square"})", std::nullopt,
       [](Config& c) { c.wiggle_shape = WiggleShape::Random; }},
      {"shape not text", R"({"wiggle_shape": 2})", std::nullopt, [](Config&) {}},
      {"accent without #", R"({"accent_color": "abcdef", "exact_movements": false})", std::nullopt,
       [](Config& c) { c.exact_movements = false; }},
      {"options",
       R"({"click_type": "triple", "click_at_point": true, "click_point_x": -5,
           "click_point_y": 1000000, "hold_ms": 60000, "random_offset_ms": 250,
           "safety_stop": true, "playback_speed": 0.25})",
       std::nullopt,
       [](Config& c) {
         c.click_type = ClickType::Triple;
         c.click_at_point = true;
         c.click_point_x = -5;
         c.click_point_y = 1000000;
         c.hold_ms = 60000;
         c.random_offset_ms = 250;
         c.safety_stop = true;
         c.playback_speed = 0.25;
       }},
      // Options of the wrong type or out of range fall back one by one.
      {"options out of range",
       R"({"click_type": "Double", "click_at_point": 1, "click_point_x": 1000001,
           "click_point_y": "7", "hold_ms": 60001, "random_offset_ms": -1,
           "safety_stop": "yes", "playback_speed": 3, "interval_ms": 2})",
       std::nullopt, [](Config& c) { c.interval_ms = 2; }},
      {"activation options",
       R"({"hotkey_mode": "hold", "hold_until_stopped_click": true,
           "hold_until_stopped_key": true, "hotkey": {"mouse_button": "button9"}})",
       std::nullopt,
       [](Config& c) {
         c.hotkey_mode = HotkeyMode::Hold;
         c.hold_until_stopped_click = true;
         c.hold_until_stopped_key = true;
         c.hotkey_button = MouseButton{9};
       }},
      // Left, right and the wheel are never the hotkey; an object without a
      // button and a mode outside the choices fall back like any bad value.
      {"activation options out of range", R"({"hotkey": {"mouse_button": "left"}})", std::nullopt,
       [](Config&) {}},
      {"hotkey object without a button", R"({"hotkey": {"key": "f7"}, "hotkey_mode": "Hold"})",
       std::nullopt, [](Config&) {}},
      {"hotkey wheel button", R"({"hotkey": {"mouse_button": "button4"},
           "hold_until_stopped_key": 1})",
       std::nullopt, [](Config&) {}},
      {"speed as a whole number, hold negative",
       R"({"playback_speed": 2, "hold_ms": -20, "click_type": "double"})", std::nullopt,
       [](Config& c) {
         c.playback_speed = 2.0;
         c.click_type = ClickType::Double;
       }},
  };
  ::testing::internal::CaptureStderr();  // the moved-aside notes
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / ".corvalt");
    fs::remove_all(dir.path() / ".autoclicker");
    if (c.new_text) write_file(save, *c.new_text);
    if (c.old_text) write_file(old, *c.old_text);
    Config expected;
    c.expect(expected);
    EXPECT_EQ(load_config(save, old), expected);
    if (!c.new_text && c.old_text) {
      EXPECT_EQ(read_file(save), *c.old_text);  // copied as text
      EXPECT_EQ(read_file(old), *c.old_text);   // and left in place
    }
    if (!c.new_text && !c.old_text) {
      EXPECT_FALSE(fs::exists(save));
    }
    if (c.new_text && c.expect_default_if_broken) {
      // A file that gives no record is kept aside before the defaults can
      // overwrite it.
      EXPECT_FALSE(fs::exists(save));
      EXPECT_EQ(read_file(fs::path(save) += ".broken"), *c.new_text);
    } else if (c.new_text) {
      EXPECT_EQ(read_file(save), *c.new_text);  // never touched by reading
    }
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ConfigFileTest, EachValueThatFallsBackIsNamedOnOneLine) {
  write_file(save, R"({"interval_ms": 2.5, "repeat_count": "3", "hotkey": [],
                       "key_to_press": [], "move_threshold_px": 1e40, "theme": "Light",
                       "interval_ms_key": 7.0})");
  ::testing::internal::CaptureStderr();
  const Config c = load_config(save, old);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.theme, "Light");
  EXPECT_EQ(c.interval_ms_key, 7);
  EXPECT_EQ(c.hotkey, Config{}.hotkey);
  EXPECT_EQ(c.key_to_press, Config{}.key_to_press);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  for (const char* name : {"\"interval_ms\"", "\"repeat_count\"", "\"hotkey\"", "\"key_to_press\"",
                           "\"move_threshold_px\""})
    EXPECT_NE(err.find(name), std::string::npos) << name << "\n" << err;
  EXPECT_EQ(err.find("interval_ms_key"), std::string::npos) << err;
}

// A settings file moved aside as unusable holds the user's settings: the old
// program's file must not come back over them at the next start, even if the
// program died before it wrote new settings.
TEST_F(ConfigFileTest, NoSecondMigrationOnceASettingsFileWasMovedAside) {
  write_file(old, R"({"repeat_count": 3})");
  for (const char* kept : {".broken", ".broken.2"}) {
    SCOPED_TRACE(kept);
    fs::remove_all(save.parent_path());
    write_file(fs::path(save) += kept, R"({"repeat_count": 4)");
    EXPECT_EQ(load_config(save, old), Config{});
    EXPECT_FALSE(fs::exists(save));
  }
  fs::remove_all(save.parent_path());
  EXPECT_EQ(load_config(save, old).repeat_count, 3);  // nothing kept: migrated
}

TEST_F(ConfigFileTest, UnusableFileIsMovedAsideOnceWithOneLine) {
  write_file(save, R"({"theme": "Light",)");
  write_file(fs::path(save) += ".broken", "an older one");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config(save, old), Config{});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(save.string()), std::string::npos) << err;
  EXPECT_NE(err.find("settings.json.broken.1"), std::string::npos) << err;
  EXPECT_EQ(read_file(fs::path(save) += ".broken"), "an older one");
  EXPECT_EQ(read_file(fs::path(save) += ".broken.1"), R"({"theme": "Light",)");
  // Once: the defaults are now what is saved, and nothing more is moved.
  save_config(Config{}, save);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config(save, old), Config{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(save), DEFAULT_FILE);
  EXPECT_FALSE(fs::exists(fs::path(save) += ".broken.2"));
}

// Dotfiles managers keep the settings elsewhere and link them in: reading and
// saving go through the link, which stays a link.
TEST_F(ConfigFileTest, SymlinkedSettingsAreWrittenThroughTheLink) {
  const fs::path real = dir.path() / "dotfiles" / "corvalt.json";
  write_file(real, R"({"theme": "Light"})");
  fs::create_directories(save.parent_path());
  fs::create_symlink("../dotfiles/corvalt.json", save);
  Config cfg = load_config(save, old);
  EXPECT_EQ(cfg.theme, "Light");
  cfg.repeat_count = 42;
  save_config(cfg, save);
  EXPECT_TRUE(fs::is_symlink(save));
  EXPECT_EQ(load_config(save, old), cfg);
  EXPECT_NE(read_file(real).find("\"repeat_count\": 42"), std::string::npos);
  // The temporary file lived beside the target, and nothing is left over.
  EXPECT_EQ(std::distance(fs::directory_iterator(save.parent_path()), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1);

  // A dangling link gets its target created, the link kept.
  fs::remove(real);
  fs::remove_all(real.parent_path());
  EXPECT_EQ(load_config(save, old), Config{});
  save_config(cfg, save);
  EXPECT_TRUE(fs::is_symlink(save));
  EXPECT_EQ(load_config(save, old), cfg);

  // A broken file behind the link: a copy is kept, the link stays for the
  // save to write through.
  write_file(real, "{oops");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config(save, old), Config{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_symlink(save));
  EXPECT_EQ(read_file(fs::path(save) += ".broken"), "{oops");
  save_config(Config{}, save);
  EXPECT_EQ(read_file(real), DEFAULT_FILE);
}

TEST_F(ConfigFileTest, StaleTemporaryFilesAreRemovedAtLoad) {
  const fs::path d = save.parent_path();
  const fs::path macros = d / "macros";
  const fs::path stale = d / ".corvalt-tmp-4242-0-17";
  const fs::path stale_macro = macros / ".corvalt-tmp-4242-1-18";
  const fs::path fresh = d / ".corvalt-tmp-4243-0-19";  // a save in progress
  const fs::path foreign = d / ".other-tmp-1";
  const fs::path dir_named_like_ours = d / ".corvalt-tmp-dir";
  for (const auto& p : {stale, stale_macro, fresh, foreign}) write_file(p, "x");
  fs::create_directories(dir_named_like_ours);
  const auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  for (const auto& p : {stale, stale_macro, foreign, dir_named_like_ours})
    fs::last_write_time(p, two_minutes_ago);
  write_file(save, R"({"theme": "Light"})");
  EXPECT_EQ(load_config(save, old).theme, "Light");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_macro));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(dir_named_like_ours));
}

// A save killed midway leaves its temporary file behind; its writer's
// process is gone, so the next start removes it without waiting for the
// minute that protects a save in progress. A file of a process that still
// runs stays until it is that old.
TEST_F(ConfigFileTest, TemporaryFilesOfAWriterThatHasGoneAreRemovedAtTheNextStart) {
  using namespace std::chrono_literals;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a pid that no process has now
  const fs::path macros = save.parent_path() / "macros";
  fs::create_directories(macros);
  struct Case {
    const char* what;
    fs::path file;
    std::chrono::seconds age;
    bool stays;
  };
  const std::string gone = std::to_string(child), alive = std::to_string(getpid());
  const Case cases[] = {
      {"writer gone, settled", macros / (".corvalt-tmp-" + gone + "-0-1"), 10s, false},
      {"writer gone, settled, beside the settings",
       save.parent_path() / (".corvalt-tmp-" + gone + "-1-2"), 10s, false},
      {"writer gone, written a moment ago", macros / (".corvalt-tmp-" + gone + "-2-3"), 0s, true},
      {"writer still running", macros / (".corvalt-tmp-" + alive + "-0-4"), 10s, true},
      {"not a pid", macros / ".corvalt-tmp-x1-0-5", 10s, true},
      {"not ours", macros / (".other-tmp-" + gone + "-0-6"), 10s, true},
  };
  for (const Case& c : cases) {
    write_file(c.file, std::string(4096, 'x'));
    fs::last_write_time(c.file, fs::file_time_type::clock::now() - c.age);
  }
  (void)load_config(save, old);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.file), c.stays) << c.what;
}

TEST_F(ConfigFileTest, UnreadableSettingsOrFailedMigrationStillStart) {
  // The settings path is a directory: defaults.
  fs::create_directories(save);
  EXPECT_EQ(load_config(save, old), Config{});
  fs::remove_all(dir.path() / ".corvalt");

  // The new directory cannot be created: the old file's values are used.
  write_file(dir.path() / ".corvalt", "not a directory");
  write_file(old, R"({"theme": "Light"})");
  Config expected;
  expected.theme = "Light";
  EXPECT_EQ(load_config(save, old), expected);
  EXPECT_EQ(read_file(dir.path() / ".corvalt"), "not a directory");
}

TEST_F(ConfigFileTest, DefaultFileByteForByte) {
  save_config(Config{}, save);
  const std::string text = read_file(save);
  EXPECT_EQ(text, DEFAULT_FILE);
  EXPECT_EQ(text.size(), 631u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 28);  // 29 lines, no final LF
  EXPECT_EQ(load_config(save, old), Config{});
}

// The options follow the other members, each only when it is not at its
// default, and read back as they were.
TEST_F(ConfigFileTest, OptionsAreWrittenOnlyWhenChanged) {
  Config c;
  c.click_type = ClickType::Double;
  c.hold_ms = 20;
  c.playback_speed = 0.5;
  save_config(c, save);
  const std::string text = read_file(save);
  const std::string tail =
      "  \"action_delay_unit\": \"ms\",\n"
      "  \"click_type\": \"double\",\n"
      "  \"hold_ms\": 20,\n"
      "  \"playback_speed\": 0.5\n"
      "}";
  EXPECT_TRUE(text.ends_with(tail)) << text;
  EXPECT_EQ(load_config(save, old), c);

  c = Config{};
  c.click_at_point = true;
  c.click_point_x = 100;
  c.click_point_y = 200;
  c.random_offset_ms = 50;
  c.safety_stop = true;
  c.playback_speed = 4.0;
  save_config(c, save);
  EXPECT_EQ(load_config(save, old), c);
  EXPECT_NE(read_file(save).find("\"playback_speed\": 4.0"), std::string::npos);

  // A mouse button as the hotkey takes the "hotkey" member's place, in a
  // form a reader of key lists refuses rather than taking it for a key.
  c = Config{};
  c.hotkey_button = MouseButton{8};
  c.hotkey_mode = HotkeyMode::Hold;
  c.hold_until_stopped_key = true;
  save_config(c, save);
  const std::string button_text = read_file(save);
  EXPECT_NE(button_text.find("  \"hotkey\": {\n    \"mouse_button\": \"button8\"\n  },\n"
                             "  \"repeat_mode\""),
            std::string::npos)
      << button_text;
  EXPECT_TRUE(
      button_text.ends_with("  \"hotkey_mode\": \"hold\",\n"
                            "  \"hold_until_stopped_key\": true\n}"))
      << button_text;
  EXPECT_EQ(load_config(save, old), c);
}

TEST_F(ConfigFileTest, SaveDropsUnknownMembersAndRoundTripsNonAscii) {
  write_file(save, R"({"bogus": 1, "theme": "Light"})");
  Config c = load_config(save, old);
  c.key_to_press = {"ctrl", "\xc3\xa9"};
  save_config(c, save);
  const std::string text = read_file(save);
  EXPECT_EQ(text.find("bogus"), std::string::npos);
  EXPECT_NE(text.find("    \"ctrl\",\n    \"\\u00e9\"\n"), std::string::npos) << text;
  EXPECT_EQ(load_config(save, old), c);
}

TEST_F(ConfigFileTest, WriteFailureReachesTheCallerAndKeepsTheOldFile) {
  fs::remove_all(dir.path() / ".corvalt");
  write_file(dir.path() / ".corvalt", "keep");
  try {
    save_config(Config{}, save);
    FAIL() << "no StorageError";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.path(), save);
  }
  EXPECT_EQ(read_file(dir.path() / ".corvalt"), "keep");

  // An existing settings file survives a failed replacement whole.
  fs::remove(dir.path() / ".corvalt");
  Config light;
  light.theme = "Light";
  save_config(light, save);
  const std::string before = read_file(save);
  {
    // A failing write part-way, as on a full disk.
    test::FileSizeLimit limit(100);
    EXPECT_THROW(save_config(Config{}, save), StorageError);
  }
  EXPECT_EQ(read_file(save), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(save.parent_path()), fs::directory_iterator()), 1);
}

TEST(ConfigPathsTest, HomeBasedPathsAndFields) {
  const fs::path home = std::getenv("HOME");
  EXPECT_EQ(save_path(), home / ".corvalt" / "settings.json");
  EXPECT_EQ(old_save_path(), home / ".autoclicker" / "settings.json");
  Config c;
  c.repeat_count = 77;
  save_config(c);
  EXPECT_EQ(load_config(), c);

  EXPECT_EQ(&interval_field(c, ActionKind::Wiggle), &c.interval_ms_wiggle);
  EXPECT_EQ(&interval_field(c, ActionKind::Click), &c.interval_ms_click);
  EXPECT_EQ(&interval_unit_field(c, ActionKind::Macro), &c.interval_unit_macro);
  EXPECT_EQ(&interval_unit_field(c, ActionKind::Key), &c.interval_unit_key);
}

}  // namespace
}  // namespace corvalt
