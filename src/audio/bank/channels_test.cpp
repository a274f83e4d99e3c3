/*
 * Checks the parser through its public function alone: a table of single lines, then the cap on
 * the list, then the numbering across skipped lines and both kinds of line ending. Expected values
 * come from def(), and ChannelDef's own equality compares all fields at once.
 */
#include "audio/bank/channels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace audio {
namespace {

ChannelDef def(std::string name, std::uint8_t priority = 0, bool spatial = false, bool restricted = true,
               bool pausable = true, std::uint8_t max_voices = 64) {
  // The braces fill ChannelDef by position, so reordering its three bools would change what the
  // cases expect without a compile error.
  return {std::move(name), priority, spatial, restricted, pausable, max_voices};
}

TEST(ChannelDefinitions, OneLineEach) {
  const std::string name64(64, 'n');
  const std::string name65(65, 'n');
  struct Case {
    std::string line;
    // Empty when the line must add no channel.
    std::optional<ChannelDef> parsed;
  };
  // Limits are tried from both sides: names of 64 and 65 bytes, priorities 255 and 300, voice
  // limits 63 and 64. The long row of nines overflows 64 bits and still ends at the default.
  const Case cases[] = {
      {"weapon,5,3d,,,8", def("weapon", 5, true, true, true, 8)},
      {"  ui , 3 , 2d , UnRestricted , NOPAUSE , 4  ", def("ui", 3, false, false, false, 4)},
      {"only_a_name", def("only_a_name")},
      {"# a comment", std::nullopt},
      {"   # indented comment", std::nullopt},
      {"we#apon", def("we#apon")},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {",5,3d", std::nullopt},
      {name64 + ",1", def(name64, 1)},
      {name65 + ",1", std::nullopt},
      {"p,300", def("p", 0)},
      {"p,-1", def("p", 0)},
      {"p,+7", def("p", 7)},
      {"p,255", def("p", 255)},
      {"p,+", def("p", 0)},
      {"p,7x", def("p", 0)},
      {"p,0,3D", def("p", 0, true)},
      {"p,0,3d ", def("p", 0, true)},
      {"p,0,2d", def("p", 0, false)},
      {"p,,,,,0", def("p", 0, false, true, true, 64)},
      {"p,,,,,64", def("p", 0, false, true, true, 64)},
      {"p,,,,,100", def("p", 0, false, true, true, 64)},
      {"p,,,,,many", def("p", 0, false, true, true, 64)},
      {"p,,,,,+12", def("p", 0, false, true, true, 12)},
      {"p,,,,,63", def("p", 0, false, true, true, 63)},
      {"p,,,,,1", def("p", 0, false, true, true, 1)},
      {"p,,,,,-3", def("p", 0, false, true, true, 64)},
      {"p,,,,,99999999999999999999999", def("p", 0, false, true, true, 64)},
      {"p,1,3d,unrestricted,nopause,9,extra,fields", def("p", 1, true, false, false, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<ChannelDef> parsed = bank::parse_channels(c.line);
    if (c.parsed) {
      // Stops the test here on a mismatch, since parsed[0] must exist before it is read.
      ASSERT_EQ(parsed.size(), 1u);
      EXPECT_EQ(parsed[0], *c.parsed);
    } else {
      EXPECT_TRUE(parsed.empty());
    }
  }
}

// Name and priority both carry the loop number, so the last entry shows which lines were kept: 0
// to 63, the first 64 of 70.
TEST(ChannelDefinitions, AtMostSixtyFourAreRead) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "channel" + std::to_string(i) + "," + std::to_string(i) + "\n";
  const auto channels = bank::parse_channels(text);
  ASSERT_EQ(channels.size(), kMaxChannels);
  EXPECT_EQ(channels.back().name, "channel63");
  EXPECT_EQ(channels.back().priority, 63);
}

TEST(ChannelDefinitions, LineEndsAndSkippedLinesKeepTheNumbering) {
  const std::string lf = "# header\nmusic,1\n\nvoice,2,,unrestricted\nmusic,3\n";
  std::string crlf;
  // The parser cuts at the line feed, so trimming has to remove the carriage return left at the
  // end of each line.
  for (const char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const auto a = bank::parse_channels(lf);
  EXPECT_EQ(a, bank::parse_channels(crlf));
  // Duplicate names keep their own numbers.
  ASSERT_EQ(a.size(), 3u);
  // The header and the blank line take no number, so the three definitions land at 0, 1 and 2.
  EXPECT_EQ(a[0], def("music", 1));
  EXPECT_EQ(a[1], def("voice", 2, false, false));
  EXPECT_EQ(a[2], def("music", 3));
}

}  // namespace
}  // namespace audio
