#include "storage/macro_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <tuple>

#include "model/recorded_layout.h"
#include "storage/event_text.h"
#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/macro_read.h"
#include "storage/storage_error.h"
#include "support/temp_dir.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_of(const std::vector<MacroSummary>& macros) {
  std::vector<std::string> names;
  for (const auto& m : macros) names.push_back(m.name);
  return names;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

SavedMacro macro_named(const std::string& name) {
  SavedMacro m;
  m.name = name;
  return m;
}

class MacroLibraryTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp.path() / ".corvalt" / "macros";
};

TEST(MacroFileNameTest, Mapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a_b.json"},
      {"a?b", "a_b.json"},
      {"  Daily run  ", "Daily run.json"},
      {"Plan.B", "Plan_B.json"},
      {"..", "__.json"},
      {"\xe2\x80\xa6", "_.json"},  // …
      {"", "macro.json"},
      {"   ", "macro.json"},
      {"snake_case-Name 2", "snake_case-Name 2.json"},
      {"a\tb\xc2\xa0", "a_b_.json"},  // tab and no-break space are not kept, nor trimmed
      // Letters of other scripts and characters with a numeric value.
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.json"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.json"},
      {"\xd9\xa3 \xc2\xbd\xc2\xb2\xe2\x85\xab",
       "\xd9\xa3 \xc2\xbd\xc2\xb2\xe2\x85\xab.json"},  // ٣ ½²Ⅻ
      {"\xf0\x9d\x90\x80", "\xf0\x9d\x90\x80.json"},   // U+1D400, a letter beyond the BMP
      // One code point, one "_": a mark, a symbol beyond the BMP, invalid UTF-8.
      {"e\xcc\x81", "e_.json"},
      {"\xf0\x9f\x98\x80!", "__.json"},
      {"a\xff", "a_.json"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(filename(name), file) << name;
}

TEST_F(MacroLibraryTest, SaveWritesTheFileMemberByMember) {
  SavedMacro m = macro_named("  Daily run  ");
  m.name = "Daily run";
  m.move_threshold = 12;
  m.exact = false;
  const MacroEvent click{.kind = EventKind::Click,
                         .delay_ms = 15,
                         .x = 10,
                         .y = -20,
                         .button = MouseButton::Left,
                         .pressed = true};
  m.events.push_back(EventRecord::from_event(click));
  m.events.back()->set_fast_delay_ms(-1);
  m.events.push_back(
      EventRecord::from_event(MacroEvent{.kind = EventKind::KeyPressed, .key = "\xc3\xa9"}));
  m.events.back()->set_fast_delay_ms(250);
  save_macro(m, dir);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"Daily run.json"});
  EXPECT_EQ(read_file(dir / "Daily run.json"),
            "{\n"
            "  \"name\": \"Daily run\",\n"
            "  \"move_threshold\": 12,\n"
            "  \"exact\": false,\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"type\": \"click\",\n"
            "      \"delay_ms\": 15,\n"
            "      \"x\": 10,\n"
            "      \"y\": -20,\n"
            "      \"button\": \"left\",\n"
            "      \"pressed\": true,\n"
            "      \"key\": \"\",\n"
            "      \"dx\": 0,\n"
            "      \"dy\": 0,\n"
            "      \"fast_delay_ms\": -1\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"key_press\",\n"
            "      \"delay_ms\": 0,\n"
            "      \"x\": 0,\n"
            "      \"y\": 0,\n"
            "      \"button\": \"\",\n"
            "      \"pressed\": false,\n"
            "      \"key\": \"\\u00e9\",\n"
            "      \"dx\": 0,\n"
            "      \"dy\": 0,\n"
            "      \"fast_delay_ms\": 250\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = load_macro(dir / "Daily run.json");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Daily run");
  EXPECT_EQ(back->move_threshold, 12);
  EXPECT_FALSE(back->exact);
  ASSERT_EQ(back->events.size(), 2u);
  EXPECT_EQ(back->events[1]->fields().key, "\xc3\xa9");
  EXPECT_EQ(back->events[1]->fast_delay_ms(), 250);
}

TEST_F(MacroLibraryTest, NamesThatMapToOneFileReplaceEachOther) {
  save_macro(macro_named("a/b"), dir);
  save_macro(macro_named("a?b"), dir);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"a_b.json"});
  EXPECT_EQ(names_of(list_macros(dir)), std::vector<std::string>{"a?b"});
}

TEST(MacroFromTextTest, Conversions) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> threshold;  // absent: the file is left out
    bool exact = true;
  };
  const Case cases[] = {
      {R"({})", 5},
      {R"({"move_threshold": 12})", 12},
      {R"({"move_threshold": "12"})", 12},
      {R"({"move_threshold": " 12 "})", 12},
      {R"({"move_threshold": "\t-3\n"})", -3},
      {R"({"move_threshold": "+4"})", 4},
      {R"({"move_threshold": 7.9})", 7},
      {R"({"move_threshold": -7.9})", -7},
      {R"({"move_threshold": true})", 1},
      {R"({"move_threshold": false})", 0},
      {R"({"move_threshold": 9223372036854775807})", 9223372036854775807},
      {R"({"move_threshold": "abc"})", std::nullopt},
      {R"({"move_threshold": "12abc"})", std::nullopt},
      {R"({"move_threshold": "1.5"})", std::nullopt},
      {R"({"move_threshold": ""})", std::nullopt},
      {R"({"move_threshold": "+"})", std::nullopt},
      {R"({"move_threshold": "+-1"})", std::nullopt},
      {R"({"move_threshold": "99999999999999999999"})", std::nullopt},
      {R"({"move_threshold": 9223372036854775808})", std::nullopt},
      {R"({"move_threshold": 1e300})", std::nullopt},
      {R"({"move_threshold": null})", std::nullopt},
      {R"({"move_threshold": [1]})", std::nullopt},
      {R"({"exact": "false"})", 5, true},
      {R"({"exact": 0})", 5, false},
      {R"({"exact": 0.0})", 5, false},
      {R"({"exact": null})", 5, false},
      {R"({"exact": ""})", 5, false},
      {R"({"exact": []})", 5, false},
      {R"({"exact": {}})", 5, false},
      {R"({"exact": false})", 5, false},
      {R"({"exact": "0"})", 5, true},
      {R"({"exact": [0]})", 5, true},
      {R"({"exact": -1})", 5, true},
      // A name or an event list of another type leaves the file out.
      {R"({"name": 5})", std::nullopt},
      {R"({"name": null})", std::nullopt},
      {R"({"events": {}})", std::nullopt},
      {R"({"events": "none"})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"{\"name\": \"a\xff\"}", std::nullopt},
      {"{\"events\": [1, 2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = macro_from_text(c.text, "stem");
    ASSERT_EQ(m.has_value(), c.threshold.has_value());
    if (!m) continue;
    EXPECT_EQ(m->name, "stem");
    EXPECT_EQ(m->move_threshold, *c.threshold);
    EXPECT_EQ(m->exact, c.exact);
    EXPECT_TRUE(m->events.empty());
  }
  const std::string deep = "{\"events\": " + std::string(100000, '[') + "}";
  EXPECT_FALSE(macro_from_text(deep, "stem"));
}

TEST_F(MacroLibraryTest, ListingOrderAndFilesLeftOut) {
  write_file(dir / "c.json", R"({"name": "c"})");
  write_file(dir / "a.json", R"({"name": "a"})");
  write_file(dir / "B.json", R"({"name": "B"})");
  write_file(dir / "\xc3\xa9.json", R"({"name": "e acute"})");
  write_file(dir / "Morning.json", R"({"events": []})");
  write_file(dir / "v1.2.json", R"({})");
  write_file(dir / "array.json", "[]");
  write_file(dir / "empty.json", "");
  write_file(dir / "deep.json", std::string(200000, '{'));
  write_file(dir / "latin1.json", "{\"name\": \"caf\xe9\"}");
  write_file(dir / "notes.txt", R"({"name": "notes"})");
  write_file(dir / "sub" / "inner.json", R"({"name": "inner"})");
  fs::create_directories(dir / "x.json");
  const auto macros = list_macros(dir);
  EXPECT_EQ(names_of(macros),
            (std::vector<std::string>{"B", "Morning", "a", "c", "v1.2", "e acute"}));
  EXPECT_EQ(macros[1].move_threshold, 5);
  EXPECT_TRUE(macros[1].exact);
  EXPECT_EQ(macros[1].event_count, 0u);
}

TEST_F(MacroLibraryTest, MissingDirectoryListsNothingAndDeletesNothing) {
  EXPECT_TRUE(list_macros(dir).empty());
  EXPECT_NO_THROW(delete_macro("x", dir));
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(MacroLibraryTest, CopiedFileListsTwiceAndDeleteRemovesOnlyTheMappedFile) {
  save_macro(macro_named("x"), dir);
  fs::copy_file(dir / "x.json", dir / "y.json");
  EXPECT_EQ(names_of(list_macros(dir)), (std::vector<std::string>{"x", "x"}));
  delete_macro("x", dir);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"y.json"});
  EXPECT_EQ(names_of(list_macros(dir)), std::vector<std::string>{"x"});

  // A name whose file does not exist changes nothing.
  const std::string before = read_file(dir / "y.json");
  EXPECT_NO_THROW(delete_macro("nothing here", dir));
  EXPECT_NO_THROW(delete_macro("x", dir));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"y.json"});
  EXPECT_EQ(read_file(dir / "y.json"), before);
}

TEST_F(MacroLibraryTest, EventObjectsSurviveLoadAndSaveUnchanged) {
  const std::string text = R"({"name": "m", "events": [
      {"zeta": [1, {"q": null}], "type": "key_press", "key": "a", "delay_ms": 3},
      {"type": "move", "x": 1.5, "fast_delay_ms": 40, "y": 2},
      42,
      "text"
  ], "extra": true})";
  write_file(dir / "m.json", text);
  auto m = load_macro(dir / "m.json");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->events.size(), 4u);
  EXPECT_FALSE(m->events[2]->fields().is_object);
  m->events[0]->set_fast_delay_ms(250);  // lacked it: appended last
  m->events[1]->set_fast_delay_ms(-1);   // had it: replaced in place
  save_macro(*m, dir);
  EXPECT_EQ(read_file(dir / "m.json"),
            "{\n"
            "  \"name\": \"m\",\n"
            "  \"move_threshold\": 5,\n"
            "  \"exact\": true,\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"zeta\": [\n"
            "        1,\n"
            "        {\n"
            "          \"q\": null\n"
            "        }\n"
            "      ],\n"
            "      \"type\": \"key_press\",\n"
            "      \"key\": \"a\",\n"
            "      \"delay_ms\": 3,\n"
            "      \"fast_delay_ms\": 250\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"move\",\n"
            "      \"x\": 1.5,\n"
            "      \"fast_delay_ms\": -1,\n"
            "      \"y\": 2\n"
            "    },\n"
            "    42,\n"
            "    \"text\"\n"
            "  ]\n"
            "}");
}

// A long recording, and a hand-edited file with a huge array of numbers,
// load whole and without trouble.
TEST_F(MacroLibraryTest, VeryLargeEventListsLoadWhole) {
  SavedMacro big = macro_named("big");
  for (int i = 0; i < 200000; ++i)
    big.events.push_back(EventRecord::from_event(
        MacroEvent{.kind = EventKind::Move, .delay_ms = i % 7, .x = i, .y = -i}));
  save_macro(big, dir);
  // Saved in pieces of a megabyte: the file is the text made whole.
  EXPECT_EQ(read_file(dir / "big.json"), macro_text(big));
  auto back = load_macro(dir / "big.json");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->events.size(), 200000u);
  EXPECT_EQ(back->events[199999]->fields().x, 199999);
  EXPECT_EQ(back->events[199999]->fields().delay_ms, 199999 % 7);

  std::string numbers = "{\"events\": [0";
  for (int i = 1; i < 500000; ++i) numbers += ",1e308";
  numbers += "]}";
  auto odd = macro_from_text(numbers, "odd");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->events.size(), 500000u);
  EXPECT_FALSE(odd->events[1]->fields().is_object);
}

TEST(MacroEventFieldsTest, WholeNumbersAtTheEdgeOfTheirRange) {
  auto m = macro_from_text(
      R"({"events": [{"x": 2147483647.0, "y": -2147483648.9, "dx": 2147483648.0}]})", "s");
  ASSERT_TRUE(m && m->events.size() == 1);
  const auto& f = m->events[0]->fields();
  EXPECT_EQ(f.x, 2147483647);
  EXPECT_EQ(f.y, -2147483648);
  EXPECT_FALSE(f.well_typed);  // dx does not fit
}

TEST_F(MacroLibraryTest, WriteAndRemoveFailuresReachTheCaller) {
  // A regular file where the macro directory should be.
  write_file(dir, "keep");
  try {
    save_macro(macro_named("m"), dir);
    FAIL() << "no StorageError";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.path(), dir / "m.json");
  }
  EXPECT_EQ(read_file(dir), "keep");
  fs::remove(dir);

  // A failed replacement leaves the previous file whole.
  SavedMacro m = macro_named("m");
  save_macro(m, dir);
  const std::string before = read_file(dir / "m.json");
  for (int i = 0; i < 50; ++i)
    m.events.push_back(
        EventRecord::from_event({.kind = EventKind::Move, .delay_ms = 1, .x = i, .y = i}));
  {
    test::FileSizeLimit limit(200);
    EXPECT_THROW(save_macro(m, dir), StorageError);
  }
  EXPECT_EQ(read_file(dir / "m.json"), before);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"m.json"});

  // A directory in the mapped file's place cannot be removed as a macro.
  fs::create_directories(dir / "d.json");
  EXPECT_THROW(delete_macro("d", dir), StorageError);
  EXPECT_TRUE(fs::is_directory(dir / "d.json"));
}

TEST(MacroLibraryHomeTest, DefaultDirectoryUnderHome) {
  const fs::path home = std::getenv("HOME");
  EXPECT_EQ(macro_dir(), home / ".corvalt" / "macros");
  EXPECT_TRUE(list_macros().empty());
  save_macro(macro_named("Home run"));
  EXPECT_TRUE(fs::is_regular_file(home / ".corvalt" / "macros" / "Home run.json"));
  EXPECT_EQ(names_of(list_macros()), std::vector<std::string>{"Home run"});
  delete_macro("Home run");
  EXPECT_TRUE(list_macros().empty());
}

// Records read straight from their text and records read through the JSON
// parser have the same fields, whatever the text holds.
TEST(MacroEventFieldsTest, TextAndParsedValueGiveTheSameFields) {
  const char* texts[] = {
      R"({"type": "move", "delay_ms": 7, "x": 1, "y": -2})",
      R"({"type":"click","x":3,"y":4,"button":"right","pressed":false,"fast_delay_ms":90})",
      R"({"type": "key_press", "key": "\u00e9", "delay_ms": 1})",
      R"({"type": "hover", "button": "button8", "x": 1, "y": 2})",
      R"({"type": "click", "button": "Left", "type": "", "button": "button08"})",
      R"({"t\u0079pe": "scroll", "dy": -1, "x": 0, "y": 0})",
      R"({"type": "move", "x": 1, "x": 2.5, "y": 3})",
      R"({"type": "move", "x": 1e300, "y": 1e-400, "delay_ms": -0})",
      R"({"type": "move", "x": 2147483648, "y": -9223372036854775809, "dx": 3.99})",
      R"({"delay_ms": 18446744073709551615, "dy": 1E2, "pressed": null, "key": 5})",
      R"({"type": "click", "button": ["left"], "x": {"a": 1}, "y": "1"})",
      R"({"fast_delay_ms": "soon", "type": "key_release", "key": "a"})",
      R"({"fast_delay_ms": 1.9})",
      "  {\n\t\"type\" : \"move\" ,\"x\":1,\"y\":2 }  ",
      "{}",
      "42",
      "[1, 2]",
      "\"move\"",
      "null",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto fast = event_record_of_text(text);
    const EventRecord parsed(json::parse(text));
    const EventFields& a = fast->fields();
    const EventFields& b = parsed.fields();
    EXPECT_EQ(a.is_object, b.is_object);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.unknown_kind, b.unknown_kind);
    EXPECT_EQ(a.delay_ms, b.delay_ms);
    EXPECT_EQ(a.pressed, b.pressed);
    EXPECT_EQ(a.button, b.button);
    EXPECT_EQ(a.unknown_button, b.unknown_button);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.well_typed, b.well_typed);
    EXPECT_EQ(fast->fast_delay_ms(), parsed.fast_delay_ms());
    EXPECT_EQ(fast->has_fast_delay_ms(), parsed.has_fast_delay_ms());
    EXPECT_EQ(fast->to_json(), parsed.to_json());
    EXPECT_EQ(event_fields_of_text(text).delay_ms, b.delay_ms);
  }
}

// The file is written without building its whole value, and reads back as
// the same records: recorded ones (rebuilt from their fields) and others
// (kept as they were read) alike, a changed fast delay included.
TEST_F(MacroLibraryTest, WrittenTextMatchesTheValueAndSurvivesARoundTrip) {
  SavedMacro m = macro_named("Mixed \xc3\xa9");
  m.exact = false;
  m.events.push_back(
      EventRecord::from_event({.kind = EventKind::Move, .delay_ms = 3, .x = 10, .y = 20}));
  m.events.push_back(EventRecord::from_event(
      {.kind = EventKind::Click, .x = 1, .y = 2, .button = MouseButton::Left, .pressed = true}));
  m.events.back()->set_fast_delay_ms(120);
  m.events.push_back(
      EventRecord::from_event({.kind = EventKind::KeyPressed, .delay_ms = 1, .key = "\""}));
  m.events.push_back(nullptr);
  m.events.push_back(std::make_shared<EventRecord>(json::parse(R"({"x": 1.5, "z": [null]})")));
  m.events.push_back(std::make_shared<EventRecord>(json(7)));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(macro_text(m), to_json_text(macro_to_json(m)));
    save_macro(m, dir);
    const std::string written = read_file(dir / filename(m.name));
    EXPECT_EQ(written, to_json_text(macro_to_json(m)));
    auto back = load_macro(dir / filename(m.name));
    ASSERT_TRUE(back);
    EXPECT_EQ(macro_to_json(*back), macro_to_json(m));
    // A second round changes a fast delay of a record read back.
    back->events[round]->set_fast_delay_ms(round * 10);
    m = std::move(*back);
  }
  EXPECT_EQ(m.events[0]->fast_delay_ms(), 0);
  EXPECT_EQ(m.events[1]->fast_delay_ms(), 10);
  EXPECT_EQ(m.events[2]->fields().key, "\"");
}

// Kinds and buttons are read into the program's own values; a word it does
// not know is kept, so the file is written back byte for byte.
TEST(MacroEventWordsTest, WordsReadAsKindsAndWrittenBackAsTheyWere) {
  SavedMacro m = macro_named("Words");
  m.events.push_back(EventRecord::from_event(
      {.kind = EventKind::Click, .x = 1, .y = 2, .button = MouseButton::Right, .pressed = true}));
  const std::string text = macro_text(m);
  struct Case {
    std::string type, button;
    EventKind kind;
    std::optional<MouseButton> read_button;
  };
  const Case cases[] = {
      {"click", "right", EventKind::Click, MouseButton::Right},
      {"click", "button8", EventKind::Click, MouseButton{8}},
      {"click", "button255", EventKind::Click, MouseButton{255}},
      {"move", "", EventKind::Move, std::nullopt},
      {"key_release", "middle", EventKind::KeyReleased, MouseButton::Middle},
      {"hover", "left", EventKind::Unknown, MouseButton::Left},
      {"", "Right", EventKind::Unknown, std::nullopt},
      {"Click", "button08", EventKind::Unknown, std::nullopt},
      {"click", "button3", EventKind::Click, std::nullopt},
      {"click", "button256", EventKind::Click, std::nullopt},
      {"click", "button-9", EventKind::Click, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    auto put = [&](const std::string& from, const std::string& to) {
      changed.replace(changed.find(from), from.size(), to);
    };
    put("\"type\": \"click\"", "\"type\": \"" + c.type + "\"");
    put("\"button\": \"right\"", "\"button\": \"" + c.button + "\"");
    SCOPED_TRACE(changed);
    const auto read = macro_from_text(changed, "stem");
    ASSERT_TRUE(read);
    const EventFields& f = read->events.at(0)->fields();
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(kind_word(f), c.type);
    EXPECT_EQ(f.button, c.read_button);
    EXPECT_EQ(button_word(f), c.button);
    EXPECT_EQ(macro_text(*read), changed);
  }
}

// A listing reads a file's summary in one pass over its text; it must agree
// with the macro that loading the same text gives, for any text.
TEST(MacroSummaryTest, SummaryOfTheTextAgreesWithTheLoadedMacro) {
  const std::string texts[] = {
      R"({"name": "A", "move_threshold": 3, "exact": false, "events": [
          {"type": "move", "delay_ms": 250, "x": 1, "y": 2}, {"delay_ms": 4}]})",
      // Repeated members: the last one counts, an event list included.
      R"({"name": "A", "name": "B", "events": [{"delay_ms": 1}], "events": [{"delay_ms": 2}]})",
      R"({"events": [{"delay_ms": 1}], "events": {}})",
      R"({"events": "none", "events": []})",
      R"({"events": [{"delay_ms": 5, "delay_ms": 7}, {"delay_ms": 5, "delay_ms": {}}]})",
      // Delays of every kind the record reader meets.
      R"({"events": [{"delay_ms": 1.9}, {"delay_ms": -0}, {"delay_ms": 1e2}, {"delay_ms": "3"},
          {"delay_ms": 99999999999999999999}, {"delay_ms": 9223372036854775807},
          {"delay_ms": -9223372036854775808}, {"delay_ms": null}, {"delay_ms": [1]},
          {"delay_ms": true}, {"d\u0065lay_ms": 1000}, {"x": {"delay_ms": 9}}, {}]})",
      R"({"events": [17, "move", null, [{"delay_ms": 3}], [], {"delay_ms": 2}]})",
      R"({"events": [{"delay_ms": 9223372036854775807}, {"delay_ms": 1}]})",
      // Escaped and nested names of the top object's members.
      R"({"n\u0061me": "escaped", "\u0065vents": [{"delay_ms": 6}]})",
      R"({"name": "tab\there \u00e9", "other": {"name": "inner", "events": [1]}})",
      R"({"name": {"a": 1}})",
      R"({"name": ["x"]})",
      R"({"move_threshold": [1]})",
      R"({"move_threshold": {}})",
      R"({"exact": [0]})",
      R"({"exact": {}})",
      R"({"exact": "0", "move_threshold": " 12 "})",
      "\xef\xbb\xbf{\"name\": \"bom\"}",
      std::string("{\"name\": \"nul\"}\0garbage", 23),
      "[{\"name\": \"array\"}]",
      "\"text\"",
      "{\"name\": \"a\xff\"}",
      "{\"events\": [1, 2",
      "",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto summary = summarize_macro_text(text, "stem");
    const auto macro = macro_from_text(text, "stem");
    ASSERT_EQ(summary.has_value(), macro.has_value());
    if (!macro) continue;
    const MacroSummary expected = summarize(*macro);
    EXPECT_EQ(summary->name, expected.name);
    EXPECT_EQ(summary->move_threshold, expected.move_threshold);
    EXPECT_EQ(summary->exact, expected.exact);
    EXPECT_EQ(summary->event_count, expected.event_count);
    EXPECT_EQ(summary->total_delay_ms, expected.total_delay_ms);
  }
}

// Events written in the program's own layout are read by a shortcut that
// must agree with the full reader, and take nothing that is not valid JSON:
// the saved text, and the same text with one piece changed.
TEST(MacroSummaryTest, ShortcutForTheWrittenLayoutAgreesWithTheFullReader) {
  // Every event the writer puts in the layout is taken by the layout's check,
  // whole and with its delay, and reads back as the full reader reads it.
  EventList written;
  for (const EventKind kind : {EventKind::Move, EventKind::Click, EventKind::Scroll,
                               EventKind::KeyPressed, EventKind::KeyReleased})
    for (const std::int64_t delay : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, INT64_MAX})
      written.push_back(EventRecord::from_event({.kind = kind,
                                                 .delay_ms = delay,
                                                 .x = INT_MIN,
                                                 .y = INT_MAX,
                                                 .button = MouseButton{9},
                                                 .pressed = delay > 0,
                                                 .key = "a b",
                                                 .dx = -3,
                                                 .dy = INT_MAX}));
  written.push_back(EventRecord::from_event({.kind = EventKind::Scroll, .button = std::nullopt}));
  written.back()->set_fast_delay_ms(INT64_MIN);
  written.push_back(
      EventRecord::from_event({.kind = EventKind::Click, .button = MouseButton::Right}));
  written.back()->set_fast_delay_ms(0);
  {
    // A kind and a button the program does not know stay in the layout too.
    std::string text;
    ASSERT_TRUE(written.front()->append_recorder_text(text));
    text.replace(text.find("\"move\""), 6, "\"hover\"");
    text.replace(text.find("\"button9\""), 9, "\"thumb\"");
    written.push_back(event_record_of_text(text));
  }
  for (const auto& record : written) {
    std::string text;
    ASSERT_TRUE(record->append_recorder_text(text));
    SCOPED_TRACE(text);
    std::int64_t delay = 0;
    EXPECT_EQ(recorded_event_length(text, 0, delay), text.size());
    EXPECT_EQ(delay, record->fields().delay_ms);
    const EventRecord full(json::parse(text));
    EXPECT_EQ(full.to_json(), record->to_json());
    const EventFields& a = full.fields();
    const auto fast = event_record_of_text(text);
    const EventFields& b = fast->fields();
    EXPECT_EQ(std::tie(a.kind, a.unknown_kind, a.delay_ms, a.pressed, a.button, a.unknown_button,
                       a.x, a.y, a.dx, a.dy, a.key, a.well_typed),
              std::tie(b.kind, b.unknown_kind, b.delay_ms, b.pressed, b.button, b.unknown_button,
                       b.x, b.y, b.dx, b.dy, b.key, b.well_typed));
  }

  // The same through a whole file: the saved text, and the same text with one
  // piece changed, which the check must leave to the JSON parser.
  SavedMacro m = macro_named("Layout");
  m.events.push_back(
      EventRecord::from_event({.kind = EventKind::Move, .delay_ms = 3, .x = -10, .y = 20}));
  m.events.push_back(EventRecord::from_event({.kind = EventKind::Click,
                                              .delay_ms = INT64_MAX / 2,
                                              .x = 1,
                                              .y = 2,
                                              .button = MouseButton::Left,
                                              .pressed = true}));
  m.events.back()->set_fast_delay_ms(120);
  m.events.push_back(EventRecord::from_event(
      {.kind = EventKind::Scroll, .delay_ms = INT64_MIN / 2, .dx = -1, .dy = 9}));
  m.events.push_back(
      EventRecord::from_event({.kind = EventKind::KeyPressed, .delay_ms = 7, .key = "\""}));
  m.events.push_back(EventRecord::from_event({.kind = EventKind::KeyReleased, .key = "a b"}));
  const std::string text = macro_text(m);
  const std::pair<std::string, std::string> changes[] = {
      {"", ""},
      {"\"delay_ms\": 3", "\"delay_ms\": 03"},
      {"\"delay_ms\": 3", "\"delay_ms\": -"},
      {"\"delay_ms\": 3", "\"delay_ms\": 3.5"},
      {"\"delay_ms\": 3", "\"delay_ms\": 3e2"},
      {"\"delay_ms\": 3", "\"delay_ms\": 99999999999999999999"},
      {"\"delay_ms\": 3", "\"delay_ms\": -0"},
      {"\"x\": -10", "\"x\": -010"},
      {"\"x\": -10", "\"x\": 1234567890123456789012"},
      {"\"pressed\": true", "\"pressed\": tru"},
      {"\"pressed\": true", "\"pressed\": null"},
      {"\"type\": \"move\"", "\"type\": \"mo\x01ve\""},
      {"\"type\": \"move\"", "\"type\": \"mo\\u0076e\""},
      {"\"type\": \"move\"", "\"type\": \"mo\xffve\""},
      {"\"type\": \"move\"", "\"type\": \"mo\xc3\xa9ve\""},
      {"\"fast_delay_ms\": 120", "\"fast_delay_ms\": 120,\n      \"delay_ms\": 5"},
      {"\"fast_delay_ms\": 120", "\"fast_delay_ms\": 1.5"},
      {"\n    }", "\n     }"},
      {"\n    }", "\n    ]"},
      {"\"dy\": 0", "\"dy\": 0,"},
  };
  for (const auto& [from, to] : changes) {
    std::string changed = text;
    if (!from.empty()) {
      const auto at = changed.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      changed.replace(at, from.size(), to);
    }
    SCOPED_TRACE(changed);
    // The JSON parser is the judge: loading and listing share the shortcut.
    const auto parsed = parse_json(changed);
    const auto summary = summarize_macro_text(changed, "stem");
    const auto macro = macro_from_text(changed, "stem");
    ASSERT_EQ(summary.has_value(), parsed.has_value());
    ASSERT_EQ(macro.has_value(), parsed.has_value());
    if (!parsed) continue;
    const json& events = parsed->at("events");
    std::int64_t total = 0;
    for (const auto& e : events) total += EventRecord(e).fields().delay_ms;
    EXPECT_EQ(summary->event_count, events.size());
    EXPECT_EQ(summary->total_delay_ms, total);
    ASSERT_EQ(macro->events.size(), events.size());
    for (std::size_t k = 0; k < events.size(); ++k)
      EXPECT_EQ(macro->events[k]->to_json(), events[k]);
  }
}

// A library large enough to be read by several threads lists the same
// summaries, in name order, with its unreadable files left out.
TEST_F(MacroLibraryTest, LargeLibraryListsEveryFileInOrder) {
  std::string events;
  for (int i = 0; i < 4000; ++i)
    events += (i ? ", " : "") + std::string(R"({"type": "move", "delay_ms": )") +
              std::to_string(i % 7) + R"(, "x": 1, "y": 2, "key": "padding padding padding"})";
  std::vector<std::string> expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "m" + std::to_string(100 + i);
    if (i % 5 == 3) {
      write_file(dir / (name + ".json"), R"({"name": ")" + name + R"(", "events": [)" + events);
      continue;
    }
    write_file(dir / (name + ".json"),
               R"({"name": ")" + name + R"(", "events": [)" + events + "]}");
    expected.push_back(name);
  }
  const auto listed = list_macros(dir);
  EXPECT_EQ(names_of(listed), expected);
  for (const auto& m : listed) {
    EXPECT_EQ(m.event_count, 4000u);
    EXPECT_EQ(m.total_delay_ms, summarize(*load_macro(m.path)).total_delay_ms);
  }
}

TEST_F(MacroLibraryTest, ListingSummarisesAndFollowsChangedFiles) {
  write_file(dir / "a.json",
             R"({"name": "A", "name": "First", "move_threshold": 3, "exact": 0, "events": [
                 {"type": "move", "delay_ms": 250}, 17, {"delay_ms": 1.9},
                 {"delay_ms": "late"}, {"d\u0065lay_ms": 1000}]})");
  write_file(dir / "b.json", R"({"name": "Bee"})");
  auto listed = list_macros(dir);
  ASSERT_EQ(names_of(listed), (std::vector<std::string>{"First", "Bee"}));
  EXPECT_EQ(listed[0].event_count, 5u);
  EXPECT_EQ(listed[0].total_delay_ms, 1251);
  EXPECT_EQ(listed[0].move_threshold, 3);
  EXPECT_FALSE(listed[0].exact);
  EXPECT_EQ(listed[0].path, dir / "a.json");
  EXPECT_EQ(listed[0].total_delay_ms, summarize(*load_macro(dir / "a.json")).total_delay_ms);

  // Rewritten in place with text of the same size, broken, removed, added.
  {
    std::ofstream out(dir / "b.json", std::ios::in | std::ios::out);
    out << R"({"name": "Bay"})";
  }
  EXPECT_EQ(names_of(list_macros(dir)), (std::vector<std::string>{"First", "Bay"}));
  write_file(dir / "b.json", R"({"name": "Bay")");
  EXPECT_EQ(names_of(list_macros(dir)), std::vector<std::string>{"First"});
  fs::remove(dir / "a.json");
  write_file(dir / "c.json", "{}");
  EXPECT_EQ(names_of(list_macros(dir)), std::vector<std::string>{"c"});
}

// A save gives the listing the summary of what it wrote: the next listing
// (the drop-down right after a long save) does not read the new file, and
// shows what a read of it would; a later change by anyone else is read.
TEST_F(MacroLibraryTest, ASavedMacroIsListedFromWhatTheSaveWrote) {
  save_macro(macro_named("Other"), dir);
  list_macros(dir);
  SavedMacro m;
  m.name = "Saved: night?";
  m.move_threshold = 9;
  m.exact = false;
  m.events = {EventRecord::from_event({.kind = EventKind::Move, .delay_ms = 40, .x = 1, .y = 2}),
              nullptr,  // not written
              event_record_of_text(R"({"type": "wave", "delay_ms": 1.9})"),
              event_record_of_text("17"),
              EventRecord::from_event({.kind = EventKind::KeyPressed, .delay_ms = 5, .key = "a"})};
  save_macro(m, dir);
  const fs::path path = dir / filename(m.name);

  const std::uint64_t reads = listing_files_read();
  const auto listed = list_macros(dir);
  EXPECT_EQ(listing_files_read(), reads) << "the saved file was read again";
  ASSERT_EQ(names_of(listed), (std::vector<std::string>{"Other", "Saved: night?"}));
  const auto read = summarize_macro_text(read_file(path), "stem");
  ASSERT_TRUE(read);
  EXPECT_EQ(listed[1].name, read->name);
  EXPECT_EQ(listed[1].move_threshold, read->move_threshold);
  EXPECT_EQ(listed[1].exact, read->exact);
  EXPECT_EQ(listed[1].event_count, read->event_count);
  EXPECT_EQ(listed[1].total_delay_ms, read->total_delay_ms);
  EXPECT_EQ(listed[1].path, path);

  write_file(path, R"({"name": "Changed", "events": []})");
  EXPECT_EQ(names_of(list_macros(dir)), (std::vector<std::string>{"Other", "Changed"}));
  EXPECT_EQ(listing_files_read(), reads + 1);
}

// A listing in its steps, as the window reads on a worker: a save while it
// reads keeps what the save wrote for the next listing, and a listing
// stopped before its files are read lists them at the next one.
TEST_F(MacroLibraryTest, AListingReadElsewhereKeepsASaveMadeMeanwhileAndAStopReadsLater) {
  fs::create_directories(dir);
  write_file(dir / "a.json", R"({"name": "A", "events": []})");
  MacroListing listing(dir);
  ASSERT_TRUE(listing.needs_reading());
  EXPECT_EQ(listing.changes_seen(), library_changes());
  save_macro(macro_named("b"), dir);  // after the plan, before the finish
  EXPECT_GT(library_changes(), listing.changes_seen());
  listing.read();
  EXPECT_EQ(names_of(listing.finish()), std::vector<std::string>{"A"});
  const std::uint64_t reads = listing_files_read();
  EXPECT_EQ(names_of(list_macros(dir)), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(listing_files_read(), reads + 1) << "only A, changed within the tick, is read again";

  write_file(dir / "c.json", R"({"name": "C", "events": []})");
  MacroListing stopped(dir);
  const std::atomic<bool> stop{true};
  stopped.read(&stop);
  EXPECT_EQ(names_of(stopped.finish()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(names_of(list_macros(dir)), (std::vector<std::string>{"A", "b", "C"}));
}

}  // namespace
}  // namespace corvalt
