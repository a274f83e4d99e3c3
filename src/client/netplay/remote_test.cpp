#include "client/netplay/remote.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "sim/playeranim/numbers.h"

namespace netplay {
namespace {

TEST(RemotePlayers, MovementTypesOfPlayersAndCorpses) {
  struct Case {
    std::uint8_t e;
    std::uint8_t living, corpse;
  };
  // Type 8 is kept even for a corpse, and 7 is the highest value below it that a living player
  // keeps. The values 9 and 255 are out of range: 0 for the living, 7 for a corpse.
  const Case cases[] = {{0, 0, 7}, {1, 1, 7}, {3, 3, 7}, {7, 7, 7}, {8, 8, 8}, {9, 0, 7}, {255, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.e));
    net::EntityState e;
    e.move_type = c.e;
    EXPECT_EQ(remote_player_state(e, false).move_type, c.living);
    EXPECT_EQ(remote_player_state(e, true).move_type, c.corpse);
  }
}

TEST(RemotePlayers, StandInStateTakesTheEntityFieldsAndKeepsDefaults) {
  net::EntityState e;
  e.origin[2] = 5;
  e.velocity[0] = 6;
  e.velocity[1] = 8;
  // A vertical speed is set so that the check for 0 below proves it was ignored and not merely
  // absent.
  e.velocity[2] = 99;
  e.move_word = 0x2;
  e.angles[2] = 22.5f;
  e.aim_fraction = 255;
  e.weapon = 7;
  e.flags = 0x40;
  const sim::state::PlayerState ps = remote_player_state(e, false);
  EXPECT_EQ(ps.origin[2], 5);
  EXPECT_EQ(ps.velocity[0], 6);
  EXPECT_EQ(ps.velocity[2], 0);  // horizontal only
  EXPECT_EQ(ps.move_flags, 0x2u);
  EXPECT_EQ(ps.lean, 0.5f);
  EXPECT_EQ(ps.ads_fraction, 1.0f);
  EXPECT_EQ(ps.weapon, 7u);
  EXPECT_EQ(ps.player_flags, 0x300u);
  // Gravity, speed and death yaw have no source in the entity, so they must still hold the
  // defaults of a new player state.
  EXPECT_EQ(ps.gravity, 800);
  EXPECT_EQ(ps.speed, 190);
  EXPECT_EQ(ps.death_yaw, 999);
  e.flags = 0;
  EXPECT_EQ(remote_player_state(e, false).player_flags, 0u);
}

TEST(RemotePlayers, MovingAboveTenUnitsAndNumbersAsTheServerWrites) {
  // The speed is split 0.6 to 0.8, so the horizontal length equals it: 10 becomes 6 and 8. Exactly
  // 10 does not count as moving, since the limit must be exceeded.
  for (const auto& [speed, moving] : {std::pair{10.0f, false}, std::pair{10.01f, true}, std::pair{0.0f, false}}) {
    SCOPED_TRACE(speed);
    net::EntityState e;
    e.velocity[0] = speed * 0.6f;
    e.velocity[1] = speed * 0.8f;
    e.velocity[2] = 500;  // falling fast does not count
    sim::playeranim::AnimInput input;
    remote_anim_input(input, e, nullptr, false);
    EXPECT_EQ(input.moving, moving);
  }
  net::EntityState e;
  const sim::playeranim::AnimNumbers numbers{.legs_number = 4, .legs_toggle = 1, .torso_number = 3,
                                             .torso_limit = 50, .torso_toggle = 1};
  // The numbers travel through the entity, as they would from a server, and must come back out
  // unchanged when the input is built.
  sim::playeranim::write_anim_numbers(numbers, e);
  sim::playeranim::AnimInput input;
  remote_anim_input(input, e, nullptr, true);
  // This entity has no velocity, hence false for moving. Applying the numbers after the build
  // mirrors the order inside remote_anim_input.
  sim::playeranim::AnimInput expected = sim::playeranim::build_anim_input(remote_player_state(e, true), false, nullptr);
  sim::playeranim::apply_anim_numbers(numbers, expected);
  EXPECT_EQ(input, expected);
  EXPECT_TRUE(input.dead);
}

TEST(RemotePlayers, ModelFailuresAreKeptOncePerText) {
  std::set<std::string> failures;
  const auto logged = logging::capture_events([&] {
    // Clients 3 and 4 report the same text, which must end up as one entry: the set is keyed by
    // text, not by client.
    remote_model_failed(failures, 3, "model body_a not loaded");
    remote_model_failed(failures, 4, "model body_a not loaded");
    remote_model_failed(failures, 4, "model body_b not loaded");
  });
  EXPECT_EQ(failures, (std::set<std::string>{"model body_a not loaded", "model body_b not loaded"}));
  // The number of log events is left open; the first one is checked for its message and fields.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0].message, "remote player model failed");
  EXPECT_EQ(logged[0].field("client"), "3");
  EXPECT_EQ(logged[0].field("error"), "model body_a not loaded");
}

TEST(NetplayUtilities, PlaceholdersAreReplacedLeftToRight) {
  struct Case {
    std::string_view text, out;
  };
  // "&&&1" matches from its second character, adjacent placeholders are both replaced, and an
  // incomplete "&&" is left as it is.
  const Case cases[] = {
      {"&&1 and &&1", "X and X"}, {"&&&1", "&X"}, {"no placeholder", "no placeholder"},
      {"&&1&&1", "XX"},           {"&&", "&&"},   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(replace_placeholder(c.text, "X"), c.out);
  }
  EXPECT_EQ(replace_placeholder("a &&1", "&&1"), "a &&1");  // the argument is not scanned again
}

TEST(NetplayUtilities, ColoursAndOffsets) {
  EXPECT_EQ(format_color_pair({{1, 0.5f, 0}, {0, 0, 1}}),
            (std::pair<std::string, std::string>{"1.000 0.500 0.000", "0.000 0.000 1.000"}));
  // At amount 1 the components shrink to 0.8 of their value, the fourth included: 0.25 becomes
  // 0.2.
  EXPECT_EQ(dim_color({1, 0.5f, 0, 0.25f}, 1), (std::array<float, 4>{0.8f, 0.4f, 0, 0.2f}));
  EXPECT_EQ(dim_color({1, 0.5f, 0, 0.25f}, 0), (std::array<float, 4>{1, 0.5f, 0, 0.25f}));
  EXPECT_EQ(add_offset({1, 2, 3}, {-1, 0.5f, 10}), (sim::Vec3{0, 2.5f, 13}));
}

TEST(NetplayUtilities, DvarPairsFallBack) {
  input::DvarTable dvars = input::cvar::new_table();
  struct Case {
    std::optional<std::string_view> value;
    float or_one, or_zero;
  };
  // Blanks around a number are trimmed. A negative value separates the two readers: -2 is raised
  // to 0 by the first and kept by the second.
  const Case cases[] = {
      {std::nullopt, 1.0f, 0.0f}, {" 0.25 ", 0.25f, 0.25f}, {"-2", 0.0f, -2.0f},
      {"abc", 1.0f, 0.0f},        {"nan", 1.0f, 0.0f},      {"inf", 1.0f, 0.0f},
      {"", 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // A new copy for each case keeps the unset case free of values from the others.
    input::DvarTable table = dvars;
    if (c.value) input::cvar::set(table, "orvik_test_a", *c.value, false);
    // The second dvar reads as 3 throughout, which shows that a bad first value does not affect
    // its partner and that the pair keeps its order.
    input::cvar::set(table, "orvik_test_b", "3", false);
    EXPECT_EQ(read_dvar_pair_or_one(table, {"orvik_test_a", "orvik_test_b"}), (std::pair{c.or_one, 3.0f}));
    EXPECT_EQ(read_dvar_pair_or_zero(table, {"orvik_test_a", "orvik_test_b"}), (std::pair{c.or_zero, 3.0f}));
  }
}

}  // namespace
}  // namespace netplay
