/*
 * Runs tables of byte strings through the UTF-8 helpers and compares the results with literal
 * expectations. The helpers are also held to each other: repair and validation share a table in
 * which text is valid just where repair leaves it unchanged, and each appended character goes back
 * through the decoder. Loops over a table trace the row, so a failure shows its input.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
    bool valid;
  };
  // The count of U+FFFD follows how far a sequence was good: E2 82 is a proper start and gives
  // one, while A0 may not follow ED, so ED, A0 and 80 give one each. "a\xFF" "b" is split because
  // a hex escape takes every hex digit after it.
  const Case cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xE2\x82", "\xEF\xBF\xBD", false},                      // a cut three-byte sequence is one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogates are not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},          // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

// The check skips plain ASCII in blocks: a bad byte or a sequence cut or begun at any place around a
// block's end must still be found, and a good one still pass.
TEST(Utf8, ChecksSequencesAfterEveryLengthOfPlainText) {
  struct Case {
    std::string_view tail;
    bool valid;
  };
  const Case cases[] = {
      {"", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\xFF", false}, {"\xE2\x82", false}, {"\xC3", false},
  };
  for (std::size_t plain = 0; plain <= 140; ++plain) {  // past two 64-byte steps
    for (const auto& c : cases) {
      // With 0 the tail ends the input, so E2 82 is cut by the end; otherwise a 'b' stands where
      // its third byte belongs.
      for (const std::size_t after : {0, 1, 15, 16}) {
        const std::string text = std::string(plain, 'a') + std::string(c.tail) + std::string(after, 'b');
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(is_valid_utf8(text), c.valid);
      }
    }
  }
}

TEST(Utf8, DecodesOneCharacter) {
  EXPECT_EQ(decode_one("\xE2\x82\xAC!").code, U'\u20AC');
  EXPECT_EQ(decode_one("\xE2\x82\xAC!").length, 3u);
  EXPECT_EQ(decode_one("\xE2\x82").code, U'\uFFFD');
  // Length counts the input bytes consumed, not the three that U+FFFD itself takes.
  EXPECT_EQ(decode_one("\xE2\x82").length, 2u);
  EXPECT_EQ(decode_one("").length, 0u);
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 mod\xC2\xA0\n"), "mod");
  EXPECT_EQ(trim_unicode("\xC2\xA0"), "");
}

TEST(Utf8, SplitsAtUnicodeWhiteSpace) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> words;
  };
  // Runs of separators yield no empty words, and an ill-formed byte stays in its word.
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"5 204", {"5", "204"}},
      {"  a\xC2\xA0" "b\xE3\x80\x80\xE3\x80\x80" "c  ", {"a", "b", "c"}},
      {"x\xFF y", {"x\xFF", "y"}},
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_white_space(c.text), c.words);
  }
}

TEST(Utf8, PrefixEndsBetweenCharacters) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view prefix;
  };
  // The limit is in bytes: for 61 E2 82 AC and 3, the cut falls before AC and moves back to 1.
  const Case cases[] = {
      {"short", 10, "short"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},            // a two-byte character across the cut
      {"a\xE2\x82\xAC", 3, "a"},         // three bytes, cut after two
      {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},  // no character start to go back to
      {"\xC3\xA9", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8_prefix(c.text, c.max), c.prefix);
  }
}

TEST(Utf8, AppendsEachCharacterAsDecodeOneReadsIt) {
  struct Case {
    char32_t in;
    std::string_view out;
  };
  // Pairs such as 0x7F and 0x80 are the last and first values of neighbouring encoded lengths.
  const Case cases[] = {
      {U'a', "a"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.in));
    // The leading "x" exposes a call that overwrites instead of appending, since substr(1) would
    // then drop output.
    std::string out = "x";
    append_utf8(out, c.in);
    EXPECT_EQ(out.substr(1), c.out);
    EXPECT_EQ(decode_one(out.substr(1)).length, c.out.size());
  }
}

}  // namespace
}  // namespace util
