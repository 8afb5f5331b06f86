// The program writes its files with its own writer (storage/json_text.cpp).
// nlohmann's dump with the same layout options is the obvious replacement;
// these tests show where the two give the same bytes and exactly where they
// do not. They do not agree on every number, so the hand-written writer
// stays: files written today must read and write back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "storage/config.h"
#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/macro_library.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string library_dump(const json& v) {
  return v.dump(2, ' ', true, json::error_handler_t::replace);
}

std::string file_text(const fs::path& path) {
  auto text = read_text_file(path);
  EXPECT_TRUE(text) << path;
  return text.value_or("");
}

// Every raw string literal of the other storage tests: the settings and
// macro texts their tables load.
std::vector<std::string> storage_test_literals() {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(fs::path(CORVALT_TEST_DATA_DIR) / "storage")) {
    if (e.path().extension() != ".cpp" || e.path().filename() == fs::path(__FILE__).filename())
      continue;
    const std::string source = file_text(e.path());
    for (std::size_t at = source.find("R\"("); at != std::string::npos;
         at = source.find("R\"(", at)) {
      const std::size_t end = source.find(")\"", at + 3);
      if (end == std::string::npos) break;
      found.push_back(source.substr(at + 3, end - at - 3));
      at = end + 2;
    }
  }
  return found;
}

std::vector<fs::path> corpus(const char* kind) {
  std::vector<fs::path> files;
  for (const auto& e :
       fs::directory_iterator(fs::path(CORVALT_TEST_DATA_DIR) / "fuzz_corpus" / kind))
    files.push_back(e.path());
  return files;
}

// Two texts in the same layout differ only in how they spell numbers: line
// for line the same, and where a line differs, both hold a double of the
// same value after the same key or indentation. Returns how many lines
// differ.
int differing_number_lines(const std::string& ours, const std::string& library) {
  std::istringstream a(ours), b(library);
  int differing = 0;
  for (std::string x, y; std::getline(a, x);) {
    if (!std::getline(b, y)) {
      ADD_FAILURE() << "the library's text is shorter, at: " << x;
      return differing;
    }
    if (x == y) continue;
    ++differing;
    auto split = [](std::string line) {
      if (!line.empty() && line.back() == ',') line.pop_back();
      const auto colon = line.rfind("\": ");
      const auto at = colon != std::string::npos ? colon + 3 : line.find_first_not_of(' ');
      return std::pair{line.substr(0, at), line.substr(at)};
    };
    const auto [x_head, x_number] = split(x);
    const auto [y_head, y_number] = split(y);
    EXPECT_EQ(x_head, y_head);
    const auto x_value = parse_json(x_number), y_value = parse_json(y_number);
    EXPECT_TRUE(x_value && y_value && x_value->is_number_float() && *x_value == *y_value)
        << x << " | " << y;
  }
  std::string rest;
  EXPECT_FALSE(std::getline(b, rest)) << "the library's text is longer, at: " << rest;
  return differing;
}

// Each valid input is written both ways as it stands, as a macro event, and
// as the settings or macro file the program would write after reading it.
// The settings file, whose only double is one of a few playback speeds,
// comes out the same; values as they stand and macro files differ only in
// how some doubles are spelt (see DifferentBytes).
TEST(JsonDumpCompareTest, StorageTablesAndFuzzCorpusDifferOnlyInDoubles) {
  std::vector<std::pair<std::string, std::string>> inputs;  // where from, text
  for (auto& text : storage_test_literals()) inputs.emplace_back("tests/storage literal", text);
  for (const char* kind : {"config", "macro"})
    for (const auto& path : corpus(kind)) inputs.emplace_back(path.string(), file_text(path));

  int valid = 0, differing_inputs = 0;
  for (const auto& [from, text] : inputs) {
    const auto value = parse_json(text);
    if (!value) continue;
    ++valid;
    SCOPED_TRACE(from + ": " + text.substr(0, 200));
    int differing = differing_number_lines(to_json_text(*value), library_dump(*value));
    const json settings = config_to_json(config_from_text(text));
    EXPECT_EQ(to_json_text(settings), library_dump(settings));
    for (const auto& macro :
         {macro_from_text(text, "stem"), macro_from_text(R"({"events": [)" + text + "]}", "m")}) {
      if (macro)
        differing +=
            differing_number_lines(macro_text(*macro), library_dump(macro_to_json(*macro)));
    }
    if (differing) ++differing_inputs;
  }
  // The literals are mostly whole files; a broken scan would find none.
  EXPECT_GT(valid, 40);
  std::cout << valid << " valid inputs, " << differing_inputs
            << " of them written differently by the two\n";
  EXPECT_EQ(to_json_text(config_to_json(Config{})), library_dump(config_to_json(Config{})));
}

// Strings agree everywhere a parsed file can take them: escapes in
// lower-case hex, DEL escaped, surrogate pairs, empty containers, integral
// doubles with ".0".
TEST(JsonDumpCompareTest, SameBytes) {
  const json same[] = {
      json(std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f", 12)),
      json("\xc3\xa9\xe2\x80\xa6\xef\xbf\xbf\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"),
      json::parse(R"({"a": [], "b": {}, "c": [{}, [[]]], "": null})"),
      json(7.0),
      json(-0.0),
      json(0.1),
      json(0.001),
      json(1e-5),
      json(1e15),
      json(1e300),
      json(5e-324),
      json(2147483647.0),
      json(std::numeric_limits<std::int64_t>::min()),
      json(std::numeric_limits<std::uint64_t>::max()),
  };
  for (const auto& v : same) EXPECT_EQ(to_json_text(v), library_dump(v)) << to_json_text(v);
}

// Where the bytes differ, and how. Doubles: std::to_chars writes the
// shortest text that reads back, choosing the shorter of plain and
// exponent notation and, between two shortest digit strings, the one
// nearest the value; nlohmann's Grisu2 writes plain notation from 1e-4 up
// to below 1e15 and the exponent form outside, and now and then gives a
// digit more than needed or the other of two nearest. Invalid UTF-8
// (only ever a string built in memory; files are read with a parser that
// rejects it) becomes U+FFFD per bad byte here, per bad sequence there.
TEST(JsonDumpCompareTest, DifferentBytes) {
  struct Case {
    json value;
    std::string ours;
    std::string library;
  };
  const Case cases[] = {
      {json(1e6), "1e+06", "1000000.0"},
      {json(1e14), "1e+14", "100000000000000.0"},
      {json(1e-4), "1e-04", "0.0001"},
      {json(-5088143117563430912.0), "-5088143117563430912.0", "-5.088143117563431e+18"},
      {json(4.1752050594835e+78), "4.1752050594835e+78", "4.1752050594835004e+78"},
      {json(663342822032153.2), "663342822032153.2", "663342822032153.3"},
      // Integers just outside 64 bits, which the parser reads as doubles.
      {json::parse("-9223372036854775809"), "-9223372036854775808.0", "-9.223372036854776e+18"},
      {json::parse("9223372036854775808.0"), "9223372036854775808.0", "9.223372036854776e+18"},
      {json("x\xe2\x80"), R"("x\ufffd\ufffd")", R"("x\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(c.value), c.ours);
    EXPECT_EQ(library_dump(c.value), c.library);
    // Both read back as the same double.
    if (c.value.is_number_float()) {
      EXPECT_EQ(json::parse(c.library).get<double>(), c.value.get<double>());
    }
  }
}

// Why it matters: an event that is not in the recorder's layout (one with a
// member the program does not know, say) is written by the general writer,
// so a macro file written today with such a number would change at its first
// save after a switch to nlohmann's dump.
TEST(JsonDumpCompareTest, AMacroFileWrittenTodayWouldChange) {
  const auto edited = macro_from_text(R"({"name": "m", "events": [{"type": "move",
      "delay_ms": 4, "x": 1, "y": 2, "pressure": 0.0001, "at": 1000000.0}]})",
                                      "m");
  ASSERT_TRUE(edited);
  const std::string today = macro_text(*edited);
  EXPECT_NE(today.find("\"pressure\": 1e-04,"), std::string::npos) << today;
  const auto loaded = macro_from_text(today, "m");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(macro_text(*loaded), today);
  const std::string dumped = library_dump(macro_to_json(*loaded));
  EXPECT_NE(dumped.find("\"pressure\": 0.0001,"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("\"at\": 1000000.0\n"), std::string::npos) << dumped;
}

}  // namespace
}  // namespace corvalt
