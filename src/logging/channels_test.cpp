/*
 * Checks the wildcard matcher with tables of cases, then the channel commands through their reply
 * lines and the mask they leave. Each test starts from a mask of its own, so no state passes from
 * one test to another. Expected lines follow the order of the channel table, so reordering or
 * renaming channels there changes the results expected here.
 */
#include "logging/channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logging {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// A nullopt result means the command was not recognised, so a comparison with Lines also checks
// that it was.
std::optional<Lines> run(ChannelMask& mask, std::string_view command, Lines args = {}) {
  return con_visiblechannellist(mask, command, args);
}

TEST(WildcardMatch, Cases) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  // The name must match to its end, so "gfx" fails on "gfx2". The pattern with many stars never
  // finds its b in the long run of a, which would take exponential time if every star were
  // retried.
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"gfx", "GFX", true},
      {"GFX", "gfx", true},
      {"gfx", "gfx2", false},
      {"gfx2", "gfx", false},
      {"?i", "ui", true},
      {"?i", "ai", true},
      {"?i", "i", false},
      {"?", "", false},
      {"s*", "script", true},
      {"s*t", "script", true},
      {"s*t", "subtitle", false},
      {"par*ipt", "parserscript", true},
      {"a*b*c", "a__b__b__c", true},
      {"a*b*c", "a__b__b__", false},
      {"*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"**", "x", true},
      {"*?", "", false},
      {"con_*", "con_hidechannel", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches);
  }
}

TEST(WildcardMatch, OptionsForExactBytesAndPlainQuestionMarks) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    WildcardCase letter_case;
    WildcardQuestion question;
    bool matches;
  };
  // "g?x" separates the options: it matches "gfx" when ? stands for any character, but not when ?
  // is plain, where it matches the name "g?x". The rows with a star show that it stays a wildcard
  // under Plain.
  const Case cases[] = {
      {"gfx", "GFX", WildcardCase::Exact, WildcardQuestion::AnyOne, false},
      {"g?x", "gfx", WildcardCase::Exact, WildcardQuestion::AnyOne, true},
      {"g?x", "gfx", WildcardCase::Exact, WildcardQuestion::Plain, false},
      {"g?x", "g?x", WildcardCase::Exact, WildcardQuestion::Plain, true},
      {"*radeon? 9800*", "ati radeon? 9800 pro", WildcardCase::Exact, WildcardQuestion::Plain, true},
      {"*radeon? 9800*", "ati radeonx 9800 pro", WildcardCase::Exact, WildcardQuestion::Plain, false},
      {"?", "", WildcardCase::Ignore, WildcardQuestion::Plain, false},
      {"*", "", WildcardCase::Exact, WildcardQuestion::Plain, true},
      {"", "", WildcardCase::Exact, WildcardQuestion::Plain, true},
      {"", "a", WildcardCase::Exact, WildcardQuestion::Plain, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(wildcard_match(c.pattern, c.name, c.letter_case, c.question), c.matches);
  }
}

TEST(Channels, StartingMask) {
  const ChannelMask mask = show_all_channels();
  // Bits 1 to 24 are set and bit 0 is clear: 2^25 - 2 = 0x01fffffe.
  EXPECT_EQ(mask, 0x01fffffeu);
}

// "s*" hides five names but not parserscript, because the match starts at the name's first
// character; its repeat then finds nothing left to hide.
TEST(Channels, ShowAndHide) {
  struct Case {
    const char* label;
    std::string_view command;
    Lines args;
    Lines lines;
  };
  // Each case runs on the mask the previous ones left.
  const Case cases[] = {
      {"all visible already", "con_showchannel", {"*"}, {"No channels added or hidden"}},
      {"s* in table order", "con_hidechannel", {"s*"},
       {"Hiding channel: subtitle", "Hiding channel: sound", "Hiding channel: server", "Hiding channel: system",
        "Hiding channel: script"}},
      {"s* again", "con_hidechannel", {"s*"}, {"No channels added or hidden"}},
      {"?i", "con_hidechannel", {"?i"}, {"Hiding channel: ui", "Hiding channel: ai"}},
      {"case ignored, per argument", "con_hidechannel", {"GFX", "gfx"},
       {"Hiding channel: gfx", "No channels added or hidden"}},
      {"show brings them back", "con_showchannel", {"s*", "nothing*"},
       {"Adding channel: subtitle", "Adding channel: sound", "Adding channel: server", "Adding channel: system",
        "Adding channel: script", "No channels added or hidden"}},
      {"dontfilter cannot be shown", "con_showchannel", {"dontfilter"}, {"No channels added or hidden"}},
      {"dontfilter is flipped on each hide", "con_hidechannel", {"dontfilter", "dontfilter"},
       {"Hiding channel: dontfilter", "Hiding channel: dontfilter"}},
      {"name typed in capitals", "CON_HIDECHANNEL", {"error"}, {"Hiding channel: error"}},
      {"usage repeats the name as typed", "Con_ShowChannel", {},
       {"USAGE: Con_ShowChannel <channel>", "<channel> may include wildcards */?"}},
  };
  // Created once outside the loop, so inserting or moving a row can change what later rows reply.
  ChannelMask mask = show_all_channels();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run(mask, c.command, c.args), c.lines);
  }
  // Hidden at the end: ui, ai, gfx, error; bit 0 was flipped twice.
  EXPECT_EQ(mask, show_all_channels() & ~((1u << 13) | (1u << 18) | (1u << 8) | (1u << 1)));
}

// Two flips leave bit 0 as it began, so this test looks after each one: the first hide sets the
// bit, the second clears it.
TEST(Channels, HidingDontfilterFlipsBitZero) {
  ChannelMask mask = show_all_channels();
  (void)set_channel_visibility(mask, "dontfilter", false);
  EXPECT_EQ(mask & 1u, 1u);
  (void)set_channel_visibility(mask, "dontfilter", false);
  EXPECT_EQ(mask & 1u, 0u);
}

TEST(Channels, Listings) {
  ChannelMask mask = show_all_channels();
  const auto all = run(mask, "con_channellist", {"ignored"});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 24u);
  EXPECT_EQ(all->front(), "error");
  EXPECT_EQ(all->back(), "script");
  EXPECT_EQ(run(mask, "con_visiblechannellist"), all);

  (void)run(mask, "con_hidechannel", {"*"});
  // An empty list, not nullopt. Hiding "*" also flips bit 0, yet dontfilter stays out because
  // listing starts at index 1.
  EXPECT_EQ(run(mask, "con_visiblechannellist"), Lines{});
  EXPECT_EQ(run(mask, "con_channellist"), all);
  (void)run(mask, "con_showchannel", {"fx", "error"});
  // error comes before fx although fx was shown first, since listing walks the table.
  EXPECT_EQ(run(mask, "CON_VISIBLECHANNELLIST"), (Lines{"error", "fx"}));
}

TEST(Channels, OtherCommandsAreNotOurs) {
  ChannelMask mask = show_all_channels();
  EXPECT_EQ(run(mask, "cmdlist"), std::nullopt);
  // Names are compared whole, so one extra s is enough to be refused, and a refused command leaves
  // the mask alone.
  EXPECT_EQ(run(mask, "con_showchannels", {"x"}), std::nullopt);
  EXPECT_EQ(mask, show_all_channels());
}

}  // namespace
}  // namespace logging
