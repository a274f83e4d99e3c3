/*
 * Checks parse_config and read_dvars through their public results, mostly with tables of cases
 * looped under SCOPED_TRACE so that a failure names its row. File cases usually start from two
 * known bones, because indices are judged against the bones already read: bodies 0 and 1 are then
 * valid and 2 is the first out of range. The bone cases also capture log events, and the dvar
 * cases compare whole tunings with the struct's defaults.
 */
#include "client/ragdoll/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "logging/capture.h"

namespace ragdoll {
namespace {

// The root, with parent -1. Its trailing comment means that the cases built on it also depend on
// comments being cut.
constexpr std::string_view kPelvis = "ragdoll_bone 1 j_mainroot j_spine 6 0.5 10 x -1 0 // the root\n";
// Its parent is 0, so it is accepted only after another bone has been read.
constexpr std::string_view kSpine = "ragdoll_bone 1 j_spine j_neck 5 0.5 8 x 0 1\n";

// The added text comes last, so its lines see both bones.
std::string with_two_bones(std::string_view rest) { return std::string(kPelvis) + std::string(kSpine) + std::string(rest); }

TEST(RagdollConfig, BoneLinesAreAcceptedOrSkippedWithTheCountSoFar) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t bones;
    // One entry for each expected event, in order; empty when the line is accepted or dropped
    // silently.
    std::vector<std::string> skipped_at;  // the `bones` field of each skip event
  };
  // Rows that add a bad bone to the two good ones expect "2", the count before the bad line.
  // Parent 0 as the first bone expects "0", since no bone exists yet for it to name. The last two
  // rows fail on the switch word or the keyword, before the bone reader runs, so they expect no
  // event.
  const Case cases[] = {
      {"ten words, parent -1, a comment", std::string(kPelvis), 1, {}},
      {"parent 0 as the first bone", "ragdoll_bone 1 a b 6 0.5 10 x 0 0\n", 0, {"0"}},
      {"nine words", with_two_bones("ragdoll_bone 1 a b 6 0.5 10 x -1\n"), 2, {"2"}},
      {"mass 0", with_two_bones("ragdoll_bone 1 a b 6 0.5 0 x 0 0\n"), 2, {"2"}},
      {"mass NaN", with_two_bones("ragdoll_bone 1 a b 6 0.5 NaN x 0 0\n"), 2, {"2"}},
      {"parent past the bones so far", with_two_bones("ragdoll_bone 1 a b 6 0.5 1 x 2 0\n"), 2, {"2"}},
      {"flip no number", with_two_bones("ragdoll_bone 1 a b 6 0.5 1 x 0 yes\n"), 2, {"2"}},
      {"extra words ignored", "ragdoll_bone 1 a b 6 .5 1e1 x -1 0 more words\n", 1, {}},
      {"second word 0: silent", "ragdoll_bone 0 a b 6 0.5 10 x -1 0\n", 0, {}},
      {"keyword case matters: silent", "Ragdoll_bone 1 a b 6 0.5 10 x -1 0\n", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [config, events] = logging::capture_events([&] { return parse_config(c.text); });
    EXPECT_EQ(config.bones.size(), c.bones);
    std::vector<std::string> skipped;
    for (const auto& event : events) {
      EXPECT_EQ(event.target, "orvik::ragdoll");
      EXPECT_EQ(event.message, "ragdoll_bone line skipped");
      // An event without the field adds "?", which shows up as a mismatch in the comparison below.
      skipped.emplace_back(event.field("bones").value_or("?"));
    }
    EXPECT_EQ(skipped, c.skipped_at);
  }
}

TEST(RagdollConfig, ReadsEveryFieldOfABone) {
  // The line ends in a carriage return and a line feed; the return has to go as white space, or it
  // would stay attached to the flip word. The flip is 7 to show that any integer other than 0
  // counts as true.
  const RagdollConfig config = parse_config(with_two_bones("ragdoll_bone 1 j_neck j_head 4 0.25 3 x 1 7\r\n"));
  // An assertion, because the lines below index the list up to 2.
  ASSERT_EQ(config.bones.size(), 3u);
  EXPECT_EQ(config.bones[0].parent, std::nullopt);
  EXPECT_EQ(config.bones[2], (BoneSpec{.parent = 1, .start_bone = "j_neck", .end_bone = "j_head", .radius = 4,
                                       .centre = 0.25f, .mass = 3, .flip = true}));
}

TEST(RagdollConfig, ClearEmptiesOnlyWhenWrittenExactly) {
  // Puts at least one entry in each of the four lists, so a clear that missed one of them would
  // fail the comparison.
  const std::string before = with_two_bones(
      "ragdoll_joint 1 1 ball\nragdoll_selfpair 1 0 1\nragdoll_pin_bone 1 j_head 1\n");
  struct Case {
    std::string_view line;
    bool empties;
  };
  // The comment row clears because the cut leaves just two words. The bare keyword fails the
  // two-word minimum, and "now" is a third word.
  const Case cases[] = {
      {"ragdoll_clear 1", true},
      {"ragdoll_clear 1 // all of it", true},
      {"ragdoll_clear 1 now", false},
      {"ragdoll_clear 0", false},
      {"ragdoll_clear", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RagdollConfig config = parse_config(before + std::string(c.line) + "\n");
    EXPECT_EQ(config == RagdollConfig{}, c.empties);
    // A clear that is not exact must leave every list whole, so each one is counted.
    if (!c.empties) {
      EXPECT_EQ(config.bones.size(), 2u);
      EXPECT_EQ(config.joints.size(), 1u);
      EXPECT_EQ(config.self_pairs.size(), 1u);
      EXPECT_EQ(config.lerp_bones.size(), 1u);
    }
  }
  // What follows a clear is read again from nothing.
  EXPECT_EQ(parse_config(before + "ragdoll_clear 1\n" + std::string(kPelvis)).bones.size(), 1u);
}

TEST(RagdollConfig, JointsNeedAnEarlierBodyOtherThanTheFirstAndAKnownKind) {
  struct Case {
    std::string_view line;
    std::optional<JointSpec> joint;
  };
  // A swivel is expected back as a ball, and "+1" is read as 1. Body 0 is the root, body 2 lies
  // past the two bones, and "Hinge" fails because kinds are matched by case.
  const Case cases[] = {
      {"ragdoll_joint 1 1 ball", JointSpec{.limits = {}, .body = 1, .kind = kJointBall}},
      {"ragdoll_joint 1 +1 swivel", JointSpec{.limits = {}, .body = 1, .kind = kJointBall}},
      {"ragdoll_joint 1 1 hinge", JointSpec{.limits = {}, .body = 1, .kind = kJointHinge}},
      {"ragdoll_joint 1 0 ball", std::nullopt},
      {"ragdoll_joint 1 2 ball", std::nullopt},
      {"ragdoll_joint 1 1 Hinge", std::nullopt},
      {"ragdoll_joint 1 -1 ball", std::nullopt},
      {"ragdoll_joint 1 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RagdollConfig config = parse_config(with_two_bones(std::string(c.line) + "\n"));
    if (c.joint) {
      // Stops here if the joint was dropped, before the next line reads element 0.
      ASSERT_EQ(config.joints.size(), 1u);
      EXPECT_EQ(config.joints[0], *c.joint);
    } else {
      EXPECT_TRUE(config.joints.empty());
    }
  }
}

TEST(RagdollConfig, LimitsTakeAxisAndRadiansAndStopAtThree) {
  constexpr float kPi = std::numbers::pi_v<float>;
  // The only joint is number 0, although it belongs to body 1. That is why the limit line naming
  // joint 1 is dropped.
  const std::string joint = with_two_bones("ragdoll_joint 1 1 ball\n");
  struct Case {
    std::string_view lines;
    std::vector<JointLimit> limits;
  };
  // The limits are compared exactly, so the bounds are computed with the same float factor as the
  // parser uses; another rounding of it could differ in the last bit.
  const JointLimit x{.axis = {1, 0, 0}, .value = 1, .minimum = -10 * 0.017453292f, .maximum = 10 * 0.017453292f};
  // -400 degrees is about -6.98 radians and is clamped to -π, while 400 becomes π. The value is
  // not converted: 5 stays 5. In the third row the fourth limit is valid by itself and is dropped
  // only because three are stored. The last row shows that a limit with crossed bounds does not
  // stop the next line from being taken.
  const Case cases[] = {
      {"ragdoll_limit 1 0 -x 5 -400 10",
       {{.axis = {-1, 0, 0}, .value = 5, .minimum = -kPi, .maximum = 10 * 0.017453292f}}},
      {"ragdoll_limit 1 0 z 2 -10 400", {{.axis = {0, 0, 1}, .value = 2, .minimum = -10 * 0.017453292f, .maximum = kPi}}},
      {"ragdoll_limit 1 0 x 1 -10 10\nragdoll_limit 1 0 x 1 -10 10\nragdoll_limit 1 0 x 1 -10 10\n"
       "ragdoll_limit 1 0 -y 1 -10 10",
       {x, x, x}},
      {"ragdoll_limit 1 0 xy 1 -10 10", {}},
      {"ragdoll_limit 1 0 --x 1 -10 10", {}},
      {"ragdoll_limit 1 0 X 1 -10 10", {}},
      {"ragdoll_limit 1 1 x 1 -10 10", {}},
      {"ragdoll_limit 1 0 x 1 -10", {}},
      // Left open by the format, decided here: the solver needs minimum <= maximum and numbers.
      {"ragdoll_limit 1 0 x 1 20 10", {}},
      {"ragdoll_limit 1 0 x 1 NaN 10", {}},
      {"ragdoll_limit 1 0 x 1 -10 nan", {}},
      {"ragdoll_limit 1 0 x 1 20 10\nragdoll_limit 1 0 x 1 -10 10", {x}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const RagdollConfig config = parse_config(joint + std::string(c.lines) + "\n");
    ASSERT_EQ(config.joints.size(), 1u);
    EXPECT_EQ(config.joints[0].limits, c.limits);
  }
}

TEST(RagdollConfig, SelfPairsAndLerpBones) {
  struct Case {
    std::string_view line;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<LerpBoneSpec> lerps;
  };
  // Times are clamped, so 50 becomes 100 and 99999 becomes 6000. "soon" falls back to 100 and body
  // 1 is still read, whereas "one" as the body drops the line. Pins expect time 0 and exactly four
  // words.
  const Case cases[] = {
      {"ragdoll_selfpair 1 0 1", {{0, 1}}, {}},
      {"ragdoll_selfpair 1 1 1", {{1, 1}}, {}},
      {"ragdoll_selfpair 1 0 2", {}, {}},
      {"ragdoll_baselerp_bone 1 j_head", {}, {{.bone = "j_head", .body = 0, .time = 100}}},
      {"ragdoll_baselerp_bone 1 j_head 99999 1", {}, {{.bone = "j_head", .body = 1, .time = 6000}}},
      {"ragdoll_baselerp_bone 1 j_head 50", {}, {{.bone = "j_head", .body = 0, .time = 100}}},
      {"ragdoll_baselerp_bone 1 j_head soon 1", {}, {{.bone = "j_head", .body = 1, .time = 100}}},
      {"ragdoll_baselerp_bone 1 j_head 500 one", {}, {}},
      {"ragdoll_baselerp_bone 1 j_head 500 2", {}, {}},
      {"ragdoll_pin_bone 1 j_ankle 1", {}, {{.bone = "j_ankle", .body = 1, .time = 0}}},
      {"ragdoll_pin_bone 1 j_ankle", {}, {}},
      {"ragdoll_pin_bone 1 j_ankle 1 extra", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RagdollConfig config = parse_config(with_two_bones(std::string(c.line) + "\n"));
    // Both lists are compared in every row, so a line that also filled the wrong list would fail.
    EXPECT_EQ(config.self_pairs, c.pairs);
    EXPECT_EQ(config.lerp_bones, c.lerps);
  }
}

TEST(RagdollConfig, TheTenthLerpLineIsIgnored) {
  std::string text = with_two_bones("");
  // These five lines give neither time nor body, so they take 100 and body 0.
  for (int i = 0; i < 5; ++i) text += "ragdoll_baselerp_bone 1 lerp" + std::to_string(i) + "\n";
  // lerp0 to lerp4 fill places 0 to 4 and pin0 to pin3 places 5 to 8. pin4 is the tenth line and
  // is dropped, which leaves pin3 last.
  for (int i = 0; i < 5; ++i) text += "ragdoll_pin_bone 1 pin" + std::to_string(i) + " 0\n";
  const RagdollConfig config = parse_config(text);
  ASSERT_EQ(config.lerp_bones.size(), kMaxLerpBones);
  EXPECT_EQ(config.lerp_bones.back().bone, "pin3");
}

TEST(RagdollConfig, UnknownAndDamagedTextIsIgnored) {
  // Only the final line is a usable bone. Before it come blank lines, an unknown keyword, a
  // commented-out bone and a keyword without its "1". The byte 0xff is not valid UTF-8, yet it
  // must come through unchanged in the bone name.
  const std::string text = "\n\r\n   \nragdoll_unknown 1 a b\n//ragdoll_bone 1 a b 6 0.5 10 x -1 0\nragdoll_bone\n"
                           "ragdoll_bone 1 a\xff b 6 0.5 10 x -1 0";  // no line break at the end
  const RagdollConfig config = parse_config(text);
  ASSERT_EQ(config.bones.size(), 1u);
  EXPECT_EQ(config.bones[0].start_bone, "a\xff");
}

// Sets only the listed dvars on a fresh table, so the others fall back to their stock values.
input::DvarTable dvars_with(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  input::DvarTable dvars;
  for (const auto& [name, value] : values) input::cvar::set(dvars, name, value, false);
  return dvars;
}

TEST(RagdollTuning, CheatsGateAllButTheSimulatingLimit) {
  struct Case {
    std::string_view name;
    input::DvarTable dvars;
    RagdollTuning tuning;
  };
  // Comes from the struct's own defaults, so the stock rows also check that these agree with the
  // parser's table after its conversion: 4500 ms against 4.5 s.
  const RagdollTuning stock;
  // Changes a copy of the defaults, so each row also requires the fields it does not name to stay
  // at stock.
  auto with = [&](auto change) {
    RagdollTuning t = stock;
    change(t);
    return t;
  };
  // The simulating limit is clamped from 100 to 32 with cheats on or off, while the force moves
  // only with cheats on. A joint lerp time of 50 is raised to 100 ms, which is 0.1 s. An infinite
  // life keeps the stock value instead of the upper bound. With sv_cheats at "nan" cheats count as
  // on, so 5000 is taken and clamped to 2000.
  const Case cases[] = {
      {"nothing set", dvars_with({}), stock},
      {"no cheats: force kept", dvars_with({{"sv_cheats", "0"}, {"ragdoll_explode_force", "100"}}), stock},
      {"no cheats: the limit still clamps", dvars_with({{"sv_cheats", "0"}, {"ragdoll_max_simulating", "100"}}),
       with([](RagdollTuning& t) { t.max_simulating = 32; })},
      {"cheats: the limit clamps", dvars_with({{"sv_cheats", "1"}, {"ragdoll_max_simulating", "100"}}),
       with([](RagdollTuning& t) { t.max_simulating = 32; })},
      {"limit fraction dropped", dvars_with({{"ragdoll_max_simulating", " 7.9 "}}),
       with([](RagdollTuning& t) { t.max_simulating = 7; })},
      {"cheats: force taken", dvars_with({{"sv_cheats", "1"}, {"ragdoll_explode_force", "100"}}),
       with([](RagdollTuning& t) { t.explode_force = 100; })},
      {"cheats: joint lerp clamped up", dvars_with({{"sv_cheats", "1"}, {"ragdoll_jointlerp_time", "50"}}),
       with([](RagdollTuning& t) { t.jointlerp_time = 0.1f; })},
      {"cheats: joint lerp no number", dvars_with({{"sv_cheats", "1"}, {"ragdoll_jointlerp_time", "soon"}}), stock},
      {"cheats: infinite life kept", dvars_with({{"sv_cheats", "1"}, {"ragdoll_max_life", "inf"}}), stock},
      {"cheats: life in seconds", dvars_with({{"sv_cheats", "2"}, {"ragdoll_max_life", "9000"}}),
       with([](RagdollTuning& t) { t.max_life = 9.0f; })},
      {"cheats NaN counts as on", dvars_with({{"sv_cheats", "nan"}, {"ragdoll_rotvel_scale", "5000"}}),
       with([](RagdollTuning& t) { t.rotvel_scale = 2000; })},
      {"cheats: lower bounds", dvars_with({{"sv_cheats", "1"}, {"ragdoll_self_collision_scale", "0"},
                                           {"ragdoll_explode_upbias", "-1"}}),
       with([](RagdollTuning& t) {
         // Each dvar has its own lower bound: 0 is raised to 0.1 here, and -1 to 0 on the next
         // line.
         t.self_collision_scale = 0.1f;
         t.explode_upbias = 0;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_dvars(c.dvars), c.tuning);
  }
}

}  // namespace
}  // namespace ragdoll
