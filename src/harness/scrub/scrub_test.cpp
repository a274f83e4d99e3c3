/*
 * Checks which patterns make builds from given values, and what scrub_text and scrub_bytes then do
 * with them. Most tests pass the values in directly; one goes through from_environment with a fake
 * environment, where the host name still comes from the real machine.
 */
#include "harness/scrub/scrub.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace harness::scrub {
namespace {

// The trailing backslash is trimmed from the home, and the user name also occurs inside it, so the
// order of replacement shows in the results.
const Scrubber kWindowsTester = make(R"(C:\Users\tester\)", "tester", std::nullopt);

TEST(ScrubText, ReplacesEveryFormOfTheHomeBeforeTheUserInside) {
  struct Case {
    std::string_view text;
    std::string_view scrubbed;
  };
  // The cases cover the JSON form, forward slashes in lower case and the native form in another
  // case. The name alone is replaced even inside "protesters", as patterns ignore word boundaries.
  const Case cases[] = {
      {R"({"path": "C:\\Users\\tester\\x.log"})", R"({"path": "<home>\\x.log"})"},
      {"c:/users/tester/x.log", "<home>/x.log"},
      {R"(C:\Users\TESTER\x.log)", R"(<home>\x.log)"},
      {"hello Tester, bye", "hello <user>, bye"},
      {"protesters", "pro<user>s"},
      {"", ""},
      {"nothing personal", "nothing personal"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub_text(kWindowsTester, c.text), c.scrubbed) << c.text;
}

TEST(ScrubMake, ShortValuesAndEqualFormsGiveNoOrMergedPairs) {
  // "C:" has no backslash left, so its three forms merge into one pair; "ab" is below three bytes
  // and gives none.
  const Scrubber drive = make(R"(C:\)", "ab", std::nullopt);
  ASSERT_EQ(drive.replacements.size(), 1u);
  EXPECT_EQ(drive.replacements[0].first, "C:");
  EXPECT_TRUE(drive.names.empty());
  EXPECT_EQ(scrub_text(drive, "C:/x and c:/y, ab"), "<home>/x and <home>/y, ab");

  const Scrubber root = make("/", "bob", "box");
  ASSERT_EQ(root.replacements.size(), 2u);  // "/" strips to nothing: no home
  EXPECT_EQ(root.names, (std::vector<std::string>{"bob", "box"}));

  const Scrubber unix_home = make("/home/max/", "max", std::nullopt);
  ASSERT_EQ(unix_home.replacements.size(), 2u);
  EXPECT_EQ(unix_home.replacements[0], (std::pair<std::string, std::string>{"/home/max", "<home>"}));
  EXPECT_EQ(unix_home.replacements[1], (std::pair<std::string, std::string>{"max", "<user>"}));

  const Scrubber none = make(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(none.replacements.empty());
  EXPECT_EQ(scrub_text(none, "Max at /home/max"), "Max at /home/max");
}

TEST(ScrubMake, AWindowsHomeGivesItsThreeFormsLongestFirstAndShortNamesNone) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The doubled form has 13 bytes and comes first. The other two have 11 each and keep the order
  // in which they were added.
  const Scrubber home = make(R"(C:\Users\ab\)", "ab", "xy");
  EXPECT_EQ(home.replacements,
            (Pairs{{R"(C:\\Users\\ab)", "<home>"}, {R"(C:\Users\ab)", "<home>"}, {"C:/Users/ab", "<home>"}}));
  EXPECT_TRUE(home.names.empty());
  // Forward slashes only: the three forms are one text.
  EXPECT_EQ(make("/home/ann/", std::nullopt, std::nullopt).replacements, (Pairs{{"/home/ann", "<home>"}}));
  EXPECT_TRUE(make("C", "ab", "xy").replacements.empty());
}

TEST(ScrubFromEnvironment, FallsBackToTheSecondVariableWhenTheFirstIsEmpty) {
  // HOME is set but empty and USER is missing, so both lookups must take their second name.
  const platform::FakeEnvironment env{{"HOME", ""}, {"USERPROFILE", R"(D:\Home\ann)"}, {"USERNAME", "annika"}};
  const Scrubber scrubber = from_environment(env);
  EXPECT_EQ(scrub_text(scrubber, R"(D:\Home\ann\a annika)"), "<home>\\a <user>");
  ASSERT_FALSE(scrubber.names.empty());
  // Only the first name is checked: the user is added before the host, which depends on the
  // machine.
  EXPECT_EQ(scrubber.names.front(), "annika");
}

TEST(ScrubBytes, MasksUtf8AndUtf16NamesInPlace) {
  // "TESTER" in UTF-16LE, then "tester" in UTF-8, between other bytes; "te" alone stays.
  const std::string before = std::string("ab") + std::string("T\0E\0S\0T\0E\0R\0", 12) + "--tester--te";
  // The buffer takes its size from the string, whose explicit length of 12 keeps the embedded
  // zeros that would otherwise end the literal.
  std::vector<std::byte> data(before.size());
  std::memcpy(data.data(), before.data(), before.size());
  scrub_bytes(kWindowsTester, data);
  const std::string after(reinterpret_cast<const char*>(data.data()), data.size());
  EXPECT_EQ(after, std::string("ab") + std::string("x\0x\0x\0x\0x\0x\0", 12) + "--xxxxxx--te");

  std::vector<std::byte> short_data(3, std::byte{'t'});
  scrub_bytes(kWindowsTester, short_data);  // shorter than the name: untouched
  EXPECT_EQ(short_data, std::vector<std::byte>(3, std::byte{'t'}));
}

}  // namespace
}  // namespace harness::scrub
