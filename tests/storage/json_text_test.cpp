#include "storage/json_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "storage/json_read.h"
#include "storage/private_files.h"
#include "storage/storage_error.h"
#include "support/temp_dir.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(JsonTextTest, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ~ text", R"("plain ~ text")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"\xc3\xa9", R"("\u00e9")"},                        // é
      {"\xe2\x80\xa6\xef\xbf\xbf", R"("\u2026\uffff")"},  // … and the last BMP character
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},          // U+1F600
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},          // U+10FFFF
      // Invalid UTF-8 (stray byte, overlong, encoded surrogate, cut-off
      // sequence) is written as U+FFFD per bad byte, keeping what follows.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"x\xe2\x80", R"("x\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(to_json_text(json(c.in)), c.out);
  }
}

TEST(JsonTextTest, EscapedTextReadsBackAsTheSameString) {
  const std::string s = "\"\\/\b\f\n\r\t\x01\x7f\xc3\xa9\xe2\x80\xa6\xf0\x9f\x98\x80 end";
  auto back = parse_json(to_json_text(json(s)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<std::string>(), s);
}

TEST(JsonTextTest, Layout) {
  json v = json::object();
  v["a\n"] = 1;
  v["list"] = json::array({-3, "x", json::array(), json::object(), json::array({true, nullptr})});
  v["obj"] = json::object({{"k", false}});
  v["empty"] = json::object();
  EXPECT_EQ(to_json_text(v),
            "{\n"
            "  \"a\\n\": 1,\n"
            "  \"list\": [\n"
            "    -3,\n"
            "    \"x\",\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      true,\n"
            "      null\n"
            "    ]\n"
            "  ],\n"
            "  \"obj\": {\n"
            "    \"k\": false\n"
            "  },\n"
            "  \"empty\": {}\n"
            "}");
  EXPECT_EQ(to_json_text(json::object()), "{}");
  EXPECT_EQ(to_json_text(json::array()), "[]");
}

TEST(JsonTextTest, Numbers) {
  EXPECT_EQ(to_json_text(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_json_text(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_json_text(json(0.1)), "0.1");
  EXPECT_EQ(to_json_text(json(-2.5)), "-2.5");
  EXPECT_EQ(to_json_text(json(7.0)), "7.0");  // stays a float when read back
  EXPECT_EQ(to_json_text(json(1e300)), "1e+300");
  EXPECT_EQ(to_json_text(json(5e-324)), "5e-324");
  for (double d : {0.1 + 0.2, 1.0 / 3.0, 123456789.125, -1e-7, 1.7976931348623157e308}) {
    auto back = parse_json(to_json_text(json(d)));
    ASSERT_TRUE(back && back->is_number_float());
    EXPECT_EQ(back->get<double>(), d);
  }
}

TEST(JsonTextTest, ReaderRejectsDeepNestingAndInvalidUtf8) {
  EXPECT_FALSE(parse_json(std::string(100000, '[')));
  EXPECT_FALSE(parse_json(std::string(600, '[') + std::string(600, ']')));
  EXPECT_TRUE(parse_json(std::string(500, '[') + std::string(500, ']')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\"]"));
  EXPECT_FALSE(parse_json("[\"a\xff\"]"));
  EXPECT_FALSE(parse_json("{\"a\": 1e400}"));
}

// The checker that reads macro files without building their value accepts
// exactly what the parser accepts: hand-picked edges, then random damage to a
// macro file's text.
TEST(JsonTextTest, CheckerAgreesWithTheParser) {
  const std::string cases[] = {
      "",
      " ",
      "{}",
      " { } ",
      "[]",
      "[ ]",
      "[,]",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\"}",
      "{\"a\":}",
      "{1:2}",
      "[1 2]",
      "[1]]",
      "[[1]",
      "{}{}",
      "\xef\xbb\xbf{}",
      "\xef\xbb{}",
      "\xef\xbb\xbf",
      "true",
      "tru",
      "truex",
      "nul",
      "null ",
      "False",
      "0",
      "-0",
      "-",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "1E-2",
      "1.5e308",
      "1.8e308",
      "-1.8e308",
      "1e-400",
      "0e99999999999999999999",
      "123456789012345678901234567890",
      std::string(400, '9'),
      "0." + std::string(400, '0') + "1",
      "1" + std::string(308, '0'),
      "1" + std::string(309, '0'),
      "\"\\u00e9\"",
      "\"\\u00g9\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"\\ud83d\\u0041\"",
      "\"\\x\"",
      "\"a\tb\"",
      "\"\x7f\"",
      "\"\xc3\xa9\"",
      "\"\xc0\xaf\"",
      "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"\xf0\x9f\x98\"",
      "\"abc",
      "\"\\\"",
      "[\"\\\\\"]",
      std::string("\"a\0b\"", 5),
      "[1]\n",
      "[1]\x0b",
      std::string("[1] \0junk", 9),
      std::string("[1\0]", 4),
      std::string("\0", 1),
  };
  for (const auto& text : cases)
    EXPECT_EQ(is_valid_json(text), parse_json(text).has_value()) << text;

  // Strings and runs of white space are read sixteen bytes at a time: what
  // ends or breaks them is found at every offset of such a block.
  const std::string breaks[] = {"\t", "\\n", "\\q", "\xc3\xa9", "\xff", "\x7f", "\"", "\x01"};
  for (std::size_t at = 0; at < 40; ++at) {
    for (const auto& b : breaks) {
      const std::string text = "[\"" + std::string(at, 'a') + b + std::string(20, 'b') + "\"]";
      EXPECT_EQ(is_valid_json(text), parse_json(text).has_value()) << text;
    }
    for (const char* ws : {" ", "\n", "\t", "\r", "\v", "x"}) {
      const std::string text = "[" + std::string(at, ' ') + ws + std::string(20, ' ') + "1 ]";
      EXPECT_EQ(is_valid_json(text), parse_json(text).has_value()) << text;
    }
  }

  const std::string sample =
      "\xef\xbb\xbf{\n  \"name\": \"Caf\xc3\xa9 \\u00e9\\ud83d\\ude00\",\n  \"exact\": true,\n"
      "  \"events\": [\n    {\n      \"type\": \"move\",\n      \"x\": -12,\n      \"y\": 3.5e2,\n"
      "      \"z\": [null, false, {}, []],\n      \"k\": 18446744073709551616\n    }\n  ]\n}";
  const std::string pieces[] = {"\"",   "\\",   "{",    "}", "[", "]",    ",",
                                ":",    "0",    "-",    ".", "e", "\\u",  "\xc3",
                                "\xa9", "\xed", "\x01", " ", "n", "1e999"};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = sample;
    for (int edits = 1 + next() % 3; edits > 0; --edits) {
      const std::size_t at = next() % (text.size() + 1);
      switch (next() % 3) {
        case 0:
          if (at < text.size()) text.erase(at, 1 + next() % 4);
          break;
        case 1:
          text.insert(at, pieces[next() % std::size(pieces)]);
          break;
        default:
          if (at < text.size()) text[at] = static_cast<char>(next());
      }
    }
    const bool parsed = parse_json(text).has_value();
    accepted += parsed;
    ASSERT_EQ(is_valid_json(text), parsed) << text;
  }
  EXPECT_GT(accepted, 100);  // the damage leaves some texts valid
}

TEST(WriteFileAtomicallyTest, CreatesParentsAndReplacesTheFile) {
  TempDir dir;
  const auto path = dir.path() / "a" / "b" / "f.json";
  write_file_atomically(path, "first");
  EXPECT_EQ(read_file(path), "first");
  auto perms = [&](const fs::path& p) { return static_cast<mode_t>(fs::status(p).permissions()); };
  EXPECT_EQ(perms(path), 0600u);  // private, whatever the umask
  EXPECT_EQ(perms(path.parent_path()), 0700u);
  EXPECT_EQ(perms(dir.path() / "a"), 0700u);
  fs::permissions(path, fs::perms(0644));
  write_file_atomically(path, "second");
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(perms(path), 0600u);  // a replaced file too
  // Nothing but the target is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomicallyTest, FailureThrowsWithThePathAndKeepsTheOldFile) {
  TempDir dir;
  // A directory in the target's place: the rename fails after the write.
  const auto target = dir.path() / "d.json";
  std::filesystem::create_directory(target);
  try {
    write_file_atomically(target, "x");
    FAIL() << "no StorageError";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.path(), target);
    EXPECT_FALSE(e.reason().empty());
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1) << "temporary file left behind";

  // A regular file where a parent directory should be.
  write_file(dir.path() / "plain", "keep");
  EXPECT_THROW(write_file_atomically(dir.path() / "plain" / "f.json", "x"), StorageError);
  EXPECT_EQ(read_file(dir.path() / "plain"), "keep");

  // Content made in pieces that fails half way: the old file stays whole and
  // the partly written temporary file goes.
  const auto pieces = dir.path() / "pieces.json";
  write_file(pieces, "old");
  EXPECT_THROW(write_file_atomically(pieces,
                                     [](const ContentSink& write) {
                                       write("half");
                                       throw std::bad_alloc();
                                     }),
               std::bad_alloc);
  EXPECT_EQ(read_file(pieces), "old");
  entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3) << "temporary file left behind";
}

TEST(WriteFileAtomicallyTest, WritesThroughChainsOfLinksAndRefusesLoops) {
  TempDir dir;
  const auto target = dir.path() / "real" / "m.json";
  write_file(target, "old");
  fs::create_symlink(target, dir.path() / "b.json");    // absolute
  fs::create_symlink("b.json", dir.path() / "a.json");  // relative, to a link
  write_file_atomically(dir.path() / "a.json", "new");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "a.json"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "b.json"));
  EXPECT_EQ(write_target(dir.path() / "a.json"), target);

  fs::create_symlink("loop2", dir.path() / "loop1");
  fs::create_symlink("loop1", dir.path() / "loop2");
  EXPECT_THROW(write_file_atomically(dir.path() / "loop1", "x"), StorageError);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "loop1"));
}

TEST(HomeDirTest, FollowsHome) {
  EXPECT_EQ(home_dir(), std::filesystem::path(std::getenv("HOME")));
}

}  // namespace
}  // namespace corvalt
