#include "net/info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::oob {
namespace {

TEST(InfoList, FormatsPairsInOrder) {
  EXPECT_EQ(format_info({{"sv_hostname", "My Server"}, {"g_gametype", "dm"}}), "\\sv_hostname\\My Server\\g_gametype\\dm");
  EXPECT_EQ(format_info({}), "");
  EXPECT_EQ(format_info({{"", ""}, {"k", ""}}), "\\\\\\k\\");
  // A backslash would start a new key: it becomes a slash, and stays one when parsed back.
  EXPECT_EQ(format_info({{"a\\b", "c\\d"}}), "\\a/b\\c/d");
  EXPECT_EQ(parse_info(format_info({{"a\\b", "c\\d"}})), (InfoList{{"a/b", "c/d"}}));
}

TEST(InfoList, ParsesAnyText) {
  struct Case {
    std::string_view text;
    InfoList pairs;
  };
  const Case cases[] = {
      {"\\a\\1\\b", {{"a", "1"}}},             // a key without a value ends the list
      {"a\\b\\c", {{"b", "c"}}},               // the first piece is dropped, whatever it holds
      {"\\\\x\\y", {{"", "x"}}},               // an empty key
      {"\\k\\", {{"k", ""}}},                  // an empty value
      {"\\k\\v\\k\\w", {{"k", "v"}, {"k", "w"}}},  // keys may repeat
      {"", {}},
      {"no backslash", {}},
      {"\\", {}},
      {"\\sv_hostname\\My Server\\g_gametype\\dm", {{"sv_hostname", "My Server"}, {"g_gametype", "dm"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_info(c.text), c.pairs);
  }
}

TEST(InfoList, PairsOfEveryLengthReadBackWhereverTheirBackslashesFall) {
  // Backslashes are looked for a block of 64 bytes at a time: keys of 0 to 19 bytes and values of 0 to 71,
  // so that each backslash falls at every place in a block, on both sides of a block's end and at the end
  // of the text; fields longer than a block skip whole blocks without one.
  std::vector<std::size_t> key_lengths;
  for (std::size_t length = 0; length < 20; ++length) key_lengths.push_back(length);
  key_lengths.insert(key_lengths.end(), {63, 64, 65, 130});
  for (const std::size_t key_length : key_lengths) {
    for (std::size_t value_length = 0; value_length < 72; ++value_length) {
      const InfoList pairs = {{std::string(key_length, 'k'), std::string(value_length, 'v')},
                              {"x", std::string(value_length, 'w')},
                              {std::string(key_length, 'K'), "last"}};
      const std::string text = format_info(pairs);
      ASSERT_EQ(parse_info(text), pairs) << text;
      ASSERT_EQ(parse_info(text + "\\dangling"), pairs) << text;
      EXPECT_EQ(info_value(text, std::string(key_length, 'K')), pairs[0].value) << text << " (keys ignore case)";
    }
  }
}

TEST(InfoList, OneValueStraightFromTheText) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"\\sv_cheats\\1\\g_gametype\\war", "SV_CHEATS", "1"},
      {"\\sv_cheats\\1\\g_gametype\\war", "g_gametype", "war"},
      {"\\sv_cheats\\1\\g_gametype\\war", "war", std::nullopt},  // values are never keys
      {"x\\a\\1", "a", "1"},                                      // the first piece is skipped
      {"x\\a\\1", "x", std::nullopt},
      {"\\a", "a", std::nullopt},                                   // a key without a value
      {"\\a\\\\b\\2", "a", ""},                                  // two backslashes: an empty value
      {"\\a\\\\b\\2", "b", "2"},
      {"\\k\\v\\k\\w", "k", "v"},                                // the first of repeated keys
      {"\\\\x", "", "x"},
      {"", "", std::nullopt},
      {"no backslash", "no backslash", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " / " << c.key);
    const auto value = info_value(c.text, c.key);
    EXPECT_EQ(value, c.value);
    // The same answer as the parsed list's, as a view into the text itself.
    const InfoList list = parse_info(c.text);
    const std::string* parsed = find_info(list, c.key);
    EXPECT_EQ(value.has_value(), parsed != nullptr);
    if (value && parsed) {
      EXPECT_EQ(*value, *parsed);
    }
    if (value) {
      EXPECT_TRUE(value->data() >= c.text.data() && value->data() + value->size() <= c.text.data() + c.text.size());
    }
  }
}

TEST(InfoList, ALeadingKeyIsReadOnlyWhenAsked) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"x\\a\\1", "x", "a"},     // the text before the first backslash is a key
      {"x\\a\\1", "1", std::nullopt},
      {"\\x\\a", "x", "a"},      // an opening backslash is still passed over
      {"name", "name", std::nullopt},  // a key without a value
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " / " << c.key);
    EXPECT_EQ(info_value(c.text, c.key, InfoLead::key), c.value);
  }
}

TEST(InfoList, IntegerValuesAreWholeSigned32BitDecimalsOfTheFirstMatchingKey) {
  struct Case {
    std::string_view value;
    std::int32_t number;
  };
  const Case cases[] = {
      {" 5 ", 5},          {"+7", 7},  {"-12", -12}, {"5 players", 0}, {"x2", 0},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"", 0}, {"1.5", 0}, {"- 1", 0},
      {" 12 ", 12}, {"12a", 0}, {"+", 0}, {"-2147483648", -2147483647 - 1},
      {"\xC2\xA0" "12\xE3\x80\x80", 12},  // Unicode white space is trimmed too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const InfoList info = {{"other", "9"}, {"Clients", std::string(c.value)}, {"clients", "3"}};
    EXPECT_EQ(info_int(info, "clients"), c.number);
  }
  EXPECT_EQ(info_int({{"a", "1"}}, "clients"), 0);
  const InfoList repeated = {{"A", "1"}, {"a", "2"}};
  EXPECT_EQ(find_info(repeated, "a"), &repeated[0].value);
  EXPECT_EQ(find_info(repeated, "b"), nullptr);
}

TEST(SplitArgs, HonoursQuotesAndUnicodeWhiteSpace) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Words words;
  };
  const Case cases[] = {
      {"one \"a b\" two", {"one", "a b", "two"}},
      {"one \"\" two", {"one", "", "two"}},
      {"x\"a b\"y", {"xa by"}},               // quotes join what touches them
      {"\"\"", {""}},
      {" \t\r\n\v\f ", {}},
      {"", {}},
      {"a \"open quote  runs on", {"a", "open quote  runs on"}},
      {"  lead   and  trail  ", {"lead", "and", "trail"}},
      // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 all separate
      {"a\xC2\x85" "b\xC2\xA0" "c\xE1\x9A\x80" "d\xE2\x80\x80" "e\xE2\x80\x8A" "f\xE2\x80\xA8" "g\xE2\x80\xA9"
       "h\xE2\x80\xAF" "i\xE2\x81\x9F" "j\xE3\x80\x80" "k",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
      // ... but not U+200B (zero width space) or other letters outside ASCII
      {"a\xE2\x80\x8B" "b caf\xC3\xA9", {"a\xE2\x80\x8B" "b", "caf\xC3\xA9"}},
      // quoted white space of any kind is kept
      {"\"a\xE3\x80\x80" "b\"", {"a\xE3\x80\x80" "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_args(c.text), c.words);
  }
}

TEST(Userinfo, CleansTheName) {
  struct Case {
    std::string_view name;
    std::string_view command;
  };
  const Case cases[] = {
      {"Player", "userinfo \"\\name\\Player\\rate\\25000\\snaps\\20\""},
      {"a;b\"c\\d\te\xC2\x85" "f\x7f" "g\x1b" "h", "userinfo \"\\name\\abcdefgh\\rate\\25000\\snaps\\20\""},
      {"J\xC3\xBCrgen \xE2\x98\x85", "userinfo \"\\name\\J\xC3\xBCrgen \xE2\x98\x85\\rate\\25000\\snaps\\20\""},
      {"", "userinfo \"\\name\\\\rate\\25000\\snaps\\20\""},
      // a byte that is not UTF-8 cannot reach the server as it is
      {"a\xFF" "b", "userinfo \"\\name\\a\xEF\xBF\xBD" "b\\rate\\25000\\snaps\\20\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userinfo_command(c.name, 25000, 20), c.command);
  }
  EXPECT_EQ(userinfo_command("x", -1, 0), "userinfo \"\\name\\x\\rate\\-1\\snaps\\0\"");
}

}  // namespace
}  // namespace net::oob
