/*
 * Checks each list step against small fakes that log what they were asked, so the tests cover both
 * what stays in a list and which calls were made for it. The angle cases also pin the results
 * where the forward axis is vertical or not a number.
 */
#include "client/netplay/filters.h"

#include <gtest/gtest.h>

#include "client/netplay/testing/fakes.h"
#include "client/netplay/testing/step_fakes.h"

namespace netplay {
namespace {

TEST(NetplayFilters, SoundCommandsSplitByTheirExactFirstWord) {
  // Case matters: "SND x" goes to the others.
  const auto split = split_sound_commands({"snd foo", "cs 5 x", "music bar", "SND x"});
  EXPECT_EQ(split.sound, (std::vector<std::string>{"snd foo", "music bar"}));
  EXPECT_EQ(split.others, (std::vector<std::string>{"cs 5 x", "SND x"}));
  struct Case {
    std::string_view text;
    bool sound;
  };
  // "sndx a" shows that the whole word must match, and "x snd" that only the first word counts.
  const Case cases[] = {{"  snd a", true}, {"", false},          {"  ", false},        {"\tambientstop", true},
                        {"sndx a", false}, {"stopsounds", true}, {"msnd\tx", true},    {"x snd", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_sound_command(c.text), c.sound);
  }
}

TEST(NetplayFilters, HandledCommandsLeaveTheQueueInOrder) {
  testing::Services services;
  auto sound = services.sound();
  testing::NoShockFiles files;
  testing::LookLog look;
  // The look takes vision commands only, so the print command reaches it and still stays in the
  // queue.
  look.takes = [](const net::ui::ServerCommand& command) {
    return std::holds_alternative<net::ui::command::Vision>(command);
  };
  const std::string vision = net::ui::encode_server_command(net::ui::command::Vision{false, "mp_dusk", 500});
  const std::string print = net::ui::encode_server_command(net::ui::command::Print{{}, "kept"});
  // One text for each way through: taken by the channel-volume handler, taken by the look, not
  // parsable, and parsed but refused.
  std::vector<std::string> queue{"chanvol 3 flashbang 500", vision, "not a server command at all", print};
  take_handled_commands(queue, *sound, files, look, 1000);
  EXPECT_EQ(queue, (std::vector<std::string>{"not a server command at all", print}));
  // The channel-volume text never reaches the look, the unparsable one neither.
  EXPECT_EQ(look.seen, (std::vector<std::string>{vision, print}));
}

TEST(NetplayFilters, VisibleTargetsAreThoseTheSightTraceReaches) {
  testing::TraceLog world;
  // The wall stands before x = 50; entity 8 stops the trace on itself.
  world.answer = [](const Vec3& end) {
    sim::cm::Trace t;
    if (end[0] > 50) t.fraction = 0.5f;
    if (end[1] == 8) t.entity = 8;
    return t;
  };
  // Targets 4 and 8 both lie behind the wall with a fraction of 0.5. Target 8 stays because the
  // trace ended on it, while 4 is dropped.
  std::vector<InViewTarget> targets{{.aim_point = {10, 0, 0}, .entity = 3},
                                    {.aim_point = {100, 0, 0}, .entity = 4},
                                    {.aim_point = {100, 8, 0}, .entity = 8},
                                    {.aim_point = {20, 0, 0}, .entity = 5}};
  keep_visible_targets(targets, world, {0, 0, 60});
  std::vector<std::uint16_t> kept;
  for (const auto& t : targets) kept.push_back(t.entity);
  EXPECT_EQ(kept, (std::vector<std::uint16_t>{3, 8, 5}));
  // One trace is made for each target, the dropped one included.
  ASSERT_EQ(world.traces.size(), 4u);
  EXPECT_EQ(world.traces[0].mask, kSightMask);
  EXPECT_EQ(world.traces[0].pass, 1023);
  EXPECT_EQ(world.traces[0].start, (Vec3{0, 0, 60}));
  EXPECT_EQ(world.traces[0].mins, (Vec3{0, 0, 0}));
}

TEST(NetplayFilters, PropDrawsSkipDestroyedPropsAndAddEveryBody) {
  testing::PropList props;
  const auto model = std::make_shared<int>(1);
  props.props = {{false, model}, {true, model}, {false, model}};
  props.bodies = {{{1, 2, 3}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, model},
                  {{4, 5, 6}, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, model}};
  // Starting with one draw shows that prop_draws appends: one existing, two intact props and two
  // bodies make five, so the bodies are at 3 and 4.
  std::vector<ModelDraw> draws(1);
  prop_draws(draws, props);
  ASSERT_EQ(draws.size(), 5u);
  EXPECT_EQ(draws[3].origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(draws[3].second_position, (Vec3{1, 2, 3}));
  // The pitch is a negated asin of 0, which is minus zero; it compares equal to 0.
  EXPECT_EQ(draws[3].angles, (Vec3{-0.0f, 0, 0}));
  EXPECT_EQ(draws[3].scale, 1.0f);
  EXPECT_TRUE(draws[3].bones.empty());
  EXPECT_EQ(draws[4].model, model);
}

// With forward straight up the yaw comes out as 0 and the whole turn shows in the roll, so an up
// axis of (0,-1,0) gives a roll of 90.
TEST(NetplayFilters, BodyAnglesIncludingStraightUp) {
  struct Case {
    const char* name;
    Vec3 forward, up, angles;
  };
  const Case cases[] = {
      {"level", {1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
      {"facing +y", {0, 1, 0}, {0, 0, 1}, {0, 90, 0}},
      {"rolled right", {1, 0, 0}, {0, -1, 0}, {0, 0, 90}},
      {"pitched down", {0.70710678f, 0, -0.70710678f}, {0.70710678f, 0, 0.70710678f}, {45, 0, 0}},
      {"straight up", {0, 0, 1}, {-1, 0, 0}, {-90, 0, 0}},
      {"straight up, rolled", {0, 0, 1}, {0, -1, 0}, {-90, 0, 90}},
      {"not a number", {NAN, NAN, 1}, {-1, 0, 0}, {-90, NAN, NAN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 got = body_angles(c.forward, c.up);
    for (std::size_t i = 0; i < 3; ++i) {
      // NAN in the expected angles marks a component that is not checked. The last case therefore
      // tests only the pitch, which must stay -90 although the other two inputs are NaN.
      if (std::isnan(c.angles[i])) continue;
      EXPECT_NEAR(got[i], c.angles[i], 1e-3f) << i;
    }
  }
}

}  // namespace
}  // namespace netplay
