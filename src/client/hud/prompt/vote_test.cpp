/*
 * Checks the parsing of the end time and counts by tables, then whole votes, both fresh and kept
 * between reads, and which end times log a warning.
 */
#include "client/hud/prompt/vote.h"

#include <gtest/gtest.h>

#include "logging/capture.h"

namespace hud::prompt {
namespace {

// Must match the message in `read_vote` word for word, or the count below stays 0.
constexpr std::string_view kWarning = "vote end time is not a number, no vote shown";

std::size_t warnings(const std::vector<logging::CapturedEvent>& events) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.message == kWarning;
  return n;
}

TEST(VoteEndTime, TakesOnlyTheFirstWordStrictly) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {"12 x", 12},
      {"  4500\t", 4500},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},  // beyond 32 bits is no number, not a clamped one
      {"-", std::nullopt},           // a lone sign
      {"+-1", std::nullopt},
      {"12x", std::nullopt},
      {"x 12", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vote_end_time(c.text), c.want) << '"' << c.text << '"';
}

TEST(VoteCount, TrimsAndReadsZeroForAnythingElse) {
  struct Case {
    std::string_view text;
    std::int32_t want;
  };
  // Unlike the end time, a count is the whole trimmed text, so "3 4" reads 0 where an end time
  // would take the 3. A number beyond 32 bits reads 0 as well.
  const Case cases[] = {
      {" 3 ", 3}, {"\t-2\n", -2}, {"", 0}, {"three", 0}, {"3 4", 0}, {"-", 0}, {"99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vote_count(c.text), c.want) << '"' << c.text << '"';
}

// Holds just the fields `read_vote` writes, so that a single comparison covers them.
struct Shown {
  std::optional<std::string> text;
  std::int32_t end_time = 0;
  std::int32_t yes = 0;
  std::int32_t no = 0;
  bool operator==(const Shown&) const = default;
};

Shown shown(const ui::VoteState& vote) { return {vote.text, vote.end_time_ms, vote.yes, vote.no}; }

TEST(VotePrompt, CopiesTheTextAndCounts) {
  EXPECT_EQ(shown(vote("12 x", "kick Him", "2", " 1 ")), (Shown{"kick Him", 12, 2, 1}));
  // A bad count reads 0 and the vote is still shown; an end time of 0 still yields a prompt.
  EXPECT_EQ(shown(vote("0", "map mp_a", "lots", "")), (Shown{"map mp_a", 0, 0, 0}));
}

// The same object goes through all three reads. The second changes only the yes count, and the
// third blanks the end time while the other strings stay, which alone must remove the text.
TEST(VotePrompt, AKeptVoteEndsWhenItsEndTimeGoes) {
  ui::VoteState kept;
  read_vote(kept, "12", "kick Him", "1", "0");
  read_vote(kept, "12", "kick Him", "2", "0");
  EXPECT_EQ(shown(kept), (Shown{"kick Him", 12, 2, 0}));
  read_vote(kept, "", "kick Him", "2", "0");
  EXPECT_FALSE(kept.text);
}

TEST(VotePrompt, NoEndTimeIsNoVoteWithoutAWord) {
  for (const std::string_view blank : {"", " ", "\t \n"}) {
    const auto [got, events] = logging::capture_events([&] { return vote(blank, "text", "1", "1"); });
    EXPECT_FALSE(got.text) << '"' << blank << '"';
    EXPECT_TRUE(events.empty());
  }
}

// Each call builds a fresh vote, so the warnings are not held back by anything kept there: the
// dedup site is static inside `read_vote` and counts across calls.
TEST(VotePrompt, AnEndTimeThatIsNoNumberWarnsOnceAWhile) {
  const auto events = logging::capture_events([&] {
    for (int frame = 0; frame < 4; ++frame) EXPECT_FALSE(vote("soon ", "text", "1", "1").text);
  });
  // Told on the 1st, 2nd and 4th frame of the same fault, not every frame.
  EXPECT_EQ(warnings(events), 3u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "orvik::hud::prompt");
  // The logged field is the raw string with its trailing space, not the first word that was
  // parsed.
  EXPECT_EQ(events[0].field("time"), "soon ");
}

}  // namespace
}  // namespace hud::prompt
