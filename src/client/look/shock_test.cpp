/*
 * Covers shell shocks from file text to frame. The first tests check the parser and the volume
 * dvars alone; the fixture then sends shellshock commands through apply_command and reads the
 * sound events, screen, look control and view kick from the frames that update returns. Its times
 * count from the clock's start at 1000, and a command takes effect at the time of the last frame,
 * so the order of commands and frames within a test matters. Stopping a shock queues events that
 * come out with the next frame. The last tests cover missing files, zone order and the state
 * query.
 */
#include "client/look/shock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/look/look.h"
#include "client/look/testing/look_kit.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace look {
namespace {

using testing::event_texts;
using testing::Files;
using testing::LookClock;
using testing::shellshock;
using testing::stopshellshock;

// Each case parses one text and checks the fields it is about. The assertions on the sound block
// end just the check they stand in, which keeps the lines after them from reading an empty
// optional.
TEST(ShockFiles, KeysValuesAndConversions) {
  struct Case {
    std::string_view name;
    std::string_view text;
    void (*check)(const ShockParams&);
  };
  const Case cases[] = {
      {"defaults", "",
       [](const ShockParams& p) {
         EXPECT_EQ(p, ShockParams{});
         EXPECT_EQ(p.screen.blur_blend_time, 4000);
         EXPECT_EQ(p.screen.flash_shot_fade_time, 500);
         EXPECT_EQ(p.look.mouse_sensitivity_scale, 1);
       }},
      {"seconds become rounded milliseconds, delays may be negative",
       "bg_shock_sound 1\nbg_shock_soundfadeintime 0.25\nbg_shock_soundloopenddelay -3\n"
       "bg_shock_soundmodenddelay -0.0005\nbg_shock_soundfadeouttime 0.0015\nbg_shock_soundloopfadetime 1e12\n",
       [](const ShockParams& p) {
         ASSERT_TRUE(p.sound);
         EXPECT_EQ(p.sound->fade_in, 250);
         EXPECT_EQ(p.sound->loop_end_delay, -3000);
         // -0.0005 s is -0.5 ms.
         EXPECT_EQ(p.sound->mod_end_delay, -1) << "halves away from zero";
         // 0.0015 s is 1.5 ms, which rounds up to 2.
         EXPECT_EQ(p.sound->fade_out, 2);
         // 1e12 s would be 1e15 ms, far beyond 32 bits.
         EXPECT_EQ(p.sound->loop_fade, 2147483647) << "saturated";
       }},
      {"quoted texts keep their case, keys in any case",
       "BG_Shock_Sound \"1\"\nbg_shock_SoundLoop \"Shock Loop\"\r\nbg_shock_soundroomtype  \"StoneRoom\"  \n"
       "bg_shock_screentype \"FLASHED\"\n",
       [](const ShockParams& p) {
         ASSERT_TRUE(p.sound);
         EXPECT_EQ(p.sound->loop, "Shock Loop");
         // The blanks after the closing quote do not become part of the text.
         EXPECT_EQ(p.sound->room_type, "StoneRoom");
         EXPECT_EQ(p.screen.type, ShockScreenType::Flashed);
       }},
      {"without the sound switch no sound block, yet the volumes are read",
       "bg_shock_soundloop x\nbg_shock_volume_Music 0.5\nbg_shock_volume_ 2\nbg_shock_volume_voice loud\n"
       "bg_shock_volume_ambient -1\n",
       [](const ShockParams& p) {
         EXPECT_FALSE(p.sound);
         // The channel name is folded with the key, 2 and -1 are clamped to 1 and 0, and "loud"
         // drops its line. The entries keep the order of the file.
         EXPECT_EQ(p.volumes, (std::vector<ChannelVolume>{{"music", 0.5f}, {"", 1}, {"ambient", 0}}));
       }},
      {"the sound block carries the volume list", "bg_shock_volume_music 0.25\nbg_shock_sound 1\n",
       [](const ShockParams& p) {
         ASSERT_TRUE(p.sound);
         // The volume line stands before the switch, so the list can only be handed over once the
         // whole text is read.
         EXPECT_EQ(p.sound->volumes, p.volumes);
         EXPECT_EQ(p.sound->room_type, "default");
       }},
      {"a number that does not parse reads as 0",
       "bg_shock_lookcontrol_fadetime soon\nbg_shock_lookcontrol_mousesensitivityscale half\n"
       "bg_shock_screenblurblendfadetime 1 2\nbg_shock_screenblurblendtime -2\nbg_shock_soundwetlevel 3\nbg_shock_sound 1\n",
       [](const ShockParams& p) {
         // "soon" reads as 0, and the lower limit for fades lifts it to 1 ms.
         EXPECT_EQ(p.look.fade_time, 1);
         EXPECT_EQ(p.look.mouse_sensitivity_scale, 0);
         // "1 2" is taken as one value, which is no number, so it also goes from 0 to 1.
         EXPECT_EQ(p.screen.blur_blend_fade_time, 1);
         EXPECT_EQ(p.screen.blur_blend_time, -2000) << "no limit";
         EXPECT_EQ(p.sound->wet_level, 1);
       }},
      {"screen types", "bg_shock_screentype 0\nbg_shock_screentype 2\n",
       [](const ShockParams& p) { EXPECT_EQ(p.screen.type, ShockScreenType::None); }},
      {"a later line wins, short lines and unknown keys are skipped",
       "bg_shock_viewkickradius 2\nbg_shock_viewkickradius 3\nbg_shock_viewkickperiod\nbg_shock_other 1\n",
       [](const ShockParams& p) {
         EXPECT_EQ(p.screen.view_kick_radius, 3);
         // The line with the key alone is skipped, so the default stays.
         EXPECT_EQ(p.screen.view_kick_period, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parse_shock(c.text));
  }
}

TEST(ShockVolumeDvars, NamedChannelsWithNumbers) {
  const std::vector<std::pair<std::string, std::string>> dvars = {
      {"bg_shock_volume_music", " 0.5 "}, {"bg_shock_volume_", "3"},       {"bg_shock_volume_voice", "x"},
      {"bg_shock_volum", "1"},           {"cg_fov", "80"},                 {"bg_shock_volume_weapon", "-2"}};
  // Unlike volumes from a file, 3 and -2 are not clamped. The value is trimmed before it is
  // parsed, and bg_shock_volum falls short of the prefix.
  EXPECT_EQ(parse_shock_volume(dvars), (std::vector<ChannelVolume>{{"music", 0.5f}, {"", 3}, {"weapon", -2}}));

  // As the frame driver lists them from the client's dvars: names folded, sorted.
  input::DvarTable table;
  input::cvar::set(table, "BG_Shock_Volume_Music", "0.25", false);
  input::cvar::set(table, "bg_shock_volume_ambient", "1", false);
  input::cvar::set(table, "bg_shock_sound", "1", false);
  // bg_shock_sound lacks the prefix and is not listed, and ambient sorts before music although it
  // was set later.
  EXPECT_EQ(parse_shock_volume(input::cvar::list_prefixed(table, "bg_shock_volume_")),
            (std::vector<ChannelVolume>{{"ambient", 1}, {"music", 0.25f}}));
}

// In milliseconds: fade in 250, fade out 500, loop fade 500, loop end delay -500, and the mod end
// delay at its default of 0. The timeline test's numbers follow from these.
constexpr std::string_view kStoneShock =
    "bg_shock_sound 1\n"
    "bg_shock_soundLoop \"shock_loop\"\n"
    "bg_shock_soundloopsilent shock_silent\n"
    "bg_shock_soundend shock_end\n"
    "bg_shock_soundendabort shock_abort\n"
    "bg_shock_soundroomtype stoneroom\n"
    "bg_shock_soundwetlevel 0.5\n"
    "bg_shock_soundfadeintime 0.25\n"
    "bg_shock_soundfadeouttime 0.5\n"
    "bg_shock_soundloopfadetime 0.5\n"
    "bg_shock_soundloopenddelay -0.5\n"
    "bg_shock_volume_music 0.25\n"
    "bg_shock_screentype none\n";

struct ShockFixture : ::testing::Test {
  LookState state = new_look_state({});
  LookClock clock;
  // quiet has a volume but no sound switch, and blur is empty, so it runs on the defaults: a
  // blurred screen with a blend time of 4000 ms. The files that test sound or look control switch
  // the screen off.
  Files files{{"shock/stone.shock", std::string(kStoneShock)},
              {"shock/quiet.shock", "bg_shock_volume_music 0.5\nbg_shock_screentype none\n"},
              {"shock/flash.shock", "bg_shock_screentype flashed\n"},
              {"shock/blur.shock", ""},
              {"shock/look.shock",
               "bg_shock_lookcontrol 1\nbg_shock_lookcontrol_mousesensitivityscale 0.5\n"
               "bg_shock_lookcontrol_fadetime 1\nbg_shock_screentype none\n"},
              {"shock/fast.shock",
               "bg_shock_lookcontrol 1\nbg_shock_lookcontrol_maxpitchspeed 90\nbg_shock_lookcontrol_maxyawspeed 45\n"
               "bg_shock_lookcontrol_fadetime 1\n"},
              {"shock/late.shock", "bg_shock_sound 1\nbg_shock_soundend end\nbg_shock_soundloopenddelay -3\n"}};

  bool apply(const net::ui::ServerCommand& command) { return apply_command(state, command, clock.now, files); }
  // Moves the clock to t ms after its start and runs one frame there. A later apply uses this same
  // time as its start.
  LookFrame at(std::int32_t t) {
    clock.now = 1000 + t;
    return update(state, clock.now);
  }
};

TEST_F(ShockFixture, TheSoundTimelineOfOneShock) {
  ASSERT_TRUE(apply(shellshock("stone", 2000)));
  EXPECT_EQ(state.shocks_applied, 1u);
  // With a duration of 2000 the loop ends at 2000 - 500 = 1500. There the end sound starts and the
  // loop begins its 500 ms fade, which is half done at 1750 and stops the loop at 2000. The mods
  // are applied with a fade of 250 and once more with 0 when the fade-in is over. Their release
  // starts after 2000 and has 2000 + 500 - 2250 = 250 ms left at the frame that sends it. The
  // frames build on each other and must run in this order.
  const std::vector<std::pair<std::int32_t, std::vector<std::string>>> want = {
      {0, {"apply wet 0.5 fade 250 room stoneroom music=0.25", "loop 0 shock_loop shock_silent"}},
      {100, {"loop 0 shock_loop shock_silent"}},
      {500, {"apply wet 0.5 fade 0 room stoneroom music=0.25", "loop 0 shock_loop shock_silent"}},
      {1000, {"loop 0 shock_loop shock_silent"}},
      {1500, {"loop 0 shock_loop shock_silent", "play shock_end"}},
      {1750, {"loop 0.5 shock_loop shock_silent"}},
      {2000, {"stop loop"}},
      {2250, {"release 250"}},
      {2500, {}},
      {2600, {}},
  };
  for (const auto& [t, events] : want) {
    SCOPED_TRACE(t);
    EXPECT_EQ(event_texts(at(t).events), events);
  }
  EXPECT_FALSE(state.shock) << "finished once the sound tail has passed";
}

TEST_F(ShockFixture, ANegativeLoopEndDelayStartsTheEndSoundEarly) {
  ASSERT_TRUE(apply(shellshock("late", 5000)));
  // These two frames use up the events of the mods' fade-in, so the later ones show the loop and
  // the end sound alone.
  at(0);
  at(1000);
  // The end sound is due at 5000 - 3000 = 2000, one millisecond after this frame. The file names
  // no loop sounds, so both aliases in the text are empty.
  EXPECT_EQ(event_texts(at(1999).events), (std::vector<std::string>{"loop 0  "}));
  EXPECT_EQ(event_texts(at(2000).events), (std::vector<std::string>{"loop 0  ", "play end"}));
}

TEST_F(ShockFixture, WithoutTheSoundSwitchNoEventsAtAll) {
  ASSERT_TRUE(apply(shellshock("quiet", 1000)));
  // The frame at 1000 still belongs to the shock's time; by 1001 it is gone, since there is no
  // sound tail to wait for.
  for (const std::int32_t t : {0, 500, 999, 1000, 1001}) EXPECT_TRUE(at(t).events.empty()) << t;
  EXPECT_FALSE(state.shock);
  EXPECT_EQ(state.shocks_applied, 1u);
}

TEST_F(ShockFixture, FlashedAndBlurredScreensAndTheCaptureFlag) {
  ASSERT_TRUE(apply(shellshock("flash", 2000)));
  // The first frame of a flash asks for a capture and shows nothing yet.
  LookFrame f = at(0);
  EXPECT_TRUE(f.capture);
  EXPECT_FALSE(f.screen.present);
  f = at(100);
  EXPECT_FALSE(f.capture);
  EXPECT_EQ(f.screen, (ScreenEffect{.present = true, .blur_keep = 0, .flash_shot = 1, .flash_white = 1}));
  f = at(1750);
  // 250 ms are left of a 500 ms fade.
  EXPECT_FLOAT_EQ(f.screen.flash_shot, 0.5f);
  // The white has 250 of its 1000 ms left and eases on a cosine: (1 - cos(π × 0.25)) / 2, about
  // 0.146.
  EXPECT_NEAR(f.screen.flash_white, (1 - std::sqrt(0.5f)) / 2, 1e-6);

  // This shock starts at 1750, the time of the last frame, and so ends at 11750.
  ASSERT_TRUE(apply(shellshock("blur", 10000)));
  f = at(2000);
  EXPECT_TRUE(f.capture);
  EXPECT_FALSE(f.screen.present) << "no blur on the first frame";
  // 500 ms later, but a frame counts at most 200 ms.
  f = at(2500);
  EXPECT_TRUE(f.capture);
  EXPECT_TRUE(f.screen.present);
  // 0.01 to the power 200/4000 is about 0.79. Without the limit on the frame time the exponent
  // would be 500/4000.
  EXPECT_FLOAT_EQ(f.screen.blur_keep, std::pow(0.01f, 200.0f / 4000.0f));
  // In the last second the blend time shrinks with what remains: 500 / 1000 × 4000.
  f = at(1750 + 9500);
  // The blend time is now 2000, so about 0.63 is kept. The frame time is again held to 200 ms,
  // although the last frame was long ago.
  EXPECT_FLOAT_EQ(f.screen.blur_keep, std::pow(0.01f, 200.0f / 2000.0f));
  EXPECT_EQ(f.screen.flash_shot, 0);
}

TEST_F(ShockFixture, OnlyAFlashedScreenBlocksNamesAndOnlyForItsDuration) {
  EXPECT_FALSE(blocks_names(state, 1000)) << "no shock";
  ASSERT_TRUE(apply(shellshock("flash", 2000)));  // starts at 1000
  struct Case { std::int32_t now; bool blocked; };
  // No frame has run yet: the answer depends on the shock's start and duration alone. The end is
  // exclusive, so 2999 blocks and 3000 does not.
  for (const Case c : {Case{1000, true}, Case{2999, true}, Case{3000, false}, Case{5000, false}}) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(blocks_names(state, c.now), c.blocked);
  }
  // The duration has not passed in either case, so it is the screen type that decides.
  for (const std::string_view blurred_or_plain : {"blur", "quiet"}) {
    SCOPED_TRACE(blurred_or_plain);
    ASSERT_TRUE(apply(shellshock(blurred_or_plain, 2000)));
    EXPECT_FALSE(blocks_names(state, clock.now + 1));
  }
  ASSERT_TRUE(apply(shellshock("flash", 2000)));
  stop_shock(state);
  EXPECT_FALSE(blocks_names(state, clock.now + 1)) << "a stopped shock";
}

TEST_F(ShockFixture, LookControlFadesBackOverItsLastFadeTime) {
  ASSERT_TRUE(apply(shellshock("look", 3000)));
  LookFrame f = at(0);
  EXPECT_EQ(f.sensitivity_scale, 0.5f);
  EXPECT_EQ(f.speed_limits, (std::array<float, 2>{0, 0})) << "zero speeds do not limit";
  // Half of the one-second fade is left, so half of the reduction from 1 to 0.5 remains: 1 - 0.5 ×
  // 0.5.
  EXPECT_FLOAT_EQ(at(2500).sensitivity_scale, 0.75f);
  // A tenth of the fade is left: 1 - 0.5 × 0.1.
  EXPECT_FLOAT_EQ(at(2900).sensitivity_scale, 0.95f);
  EXPECT_EQ(at(3000).sensitivity_scale, 1) << "the effects last exactly the duration";

  ASSERT_TRUE(apply(shellshock("fast", 3000)));
  // The new shock starts at 3000, where the last frame ran, so the limits are still as the file
  // gives them.
  EXPECT_EQ(at(3000).speed_limits, (std::array<float, 2>{90, 45}));
  // Speed limits are divided by the remaining share of the fade: 90 / 0.5 = 180 and 45 / 0.5 = 90.
  // They grow as the shock ends instead of sinking towards 0, which would mean no limit.
  EXPECT_EQ(at(3000 + 2500).speed_limits, (std::array<float, 2>{180, 90}));
}

TEST_F(ShockFixture, TheViewKickCirclesAndFades) {
  files = Files{{"shock/kick.shock", "bg_shock_viewkickperiod 2\nbg_shock_viewkickradius 4\nbg_shock_viewkickfadetime 1\n"}};
  ASSERT_TRUE(apply(shellshock("kick", 5000)));
  const LookFrame f = at(500);  // a quarter period
  // The pitch follows a sine, which is at its peak after a quarter of the period, so it shows the
  // full radius.
  EXPECT_NEAR(f.view_kick[0], 4, 1e-5);
  // The yaw follows a cosine that runs 1.618 times as fast, about -3.30 here, so the two axes do
  // not repeat together.
  EXPECT_NEAR(f.view_kick[1], 4 * std::cos(std::numbers::pi_v<float> / 2 * 1.618f), 1e-5);
  const LookFrame late = at(4500);  // half a second left of a one-second fade
  // The fade halves the radius to 2. The phase is 4.5 s of a 2 s period, or 4.5π, where the sine
  // is 1 again.
  EXPECT_NEAR(late.view_kick[0], 2 * std::sin(4.5f * std::numbers::pi_v<float>), 1e-4);
}

TEST_F(ShockFixture, ADurationOfZeroOrStopShellShockStopsTheRunningShock) {
  ASSERT_TRUE(apply(shellshock("stone", 2000)));
  at(0);
  at(1600);  // mods applied, loop playing, end sound started
  ASSERT_TRUE(apply(shellshock("stone", 0)));
  EXPECT_FALSE(state.shock);
  // Stopping releases the mods without a fade. The abort sound is among the events because the end
  // sound, due at 1500, had already begun.
  EXPECT_EQ(event_texts(at(1700).events), (std::vector<std::string>{"release 0", "stop loop", "play shock_abort"}));
  EXPECT_EQ(state.shocks_applied, 1u) << "nothing new started";

  ASSERT_TRUE(apply(shellshock("stone", 2000)));
  // This shock started at 1700 and is 100 ms old, so its end sound has not begun.
  at(1800);
  ASSERT_TRUE(apply(stopshellshock()));
  EXPECT_FALSE(state.shock);
  // No abort sound this time, since there is no end sound to cut off.
  EXPECT_EQ(event_texts(at(1900).events), (std::vector<std::string>{"release 0", "stop loop"}));

  // A new shock stops the old one first: its stop events come before any of the new one.
  ASSERT_TRUE(apply(shellshock("stone", 2000)));
  at(2000);
  ASSERT_TRUE(apply(shellshock("stone", 2000)));
  // The first frame of the new shock comes 100 ms after its start, so 150 of the 250 ms fade-in
  // remain.
  EXPECT_EQ(event_texts(at(2100).events),
            (std::vector<std::string>{"release 0", "stop loop", "apply wet 0.5 fade 150 room stoneroom music=0.25",
                                      "loop 0 shock_loop shock_silent"}));
}

TEST_F(ShockFixture, MissingFilesFallBackToTheDefaultThenWarn) {
  files = Files{{"shock/default.shock", "bg_shock_screentype flashed\n"}};
  // A missing shock file with a default neither warns nor enters the missing list, unlike a
  // missing vision file.
  auto events = logging::capture_events([&] { ASSERT_TRUE(apply(shellshock("gone", 1000))); });
  EXPECT_TRUE(events.empty()) << "the default stands in silently";
  ASSERT_TRUE(state.shock);
  EXPECT_EQ(state.shock->params.screen.type, ShockScreenType::Flashed);
  EXPECT_TRUE(state.missing.empty());

  files = Files{};
  events = logging::capture_events([&] { ASSERT_TRUE(apply(shellshock("gone", 1000))); });
  // The running shock ends even though nothing could be read to replace it.
  EXPECT_FALSE(state.shock) << "the shock before was stopped";
  // The missing default gets no message of its own.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "shell shock file missing");
  EXPECT_EQ(events[0].target, "orvik::look");
  EXPECT_EQ(events[0].field("file"), "shock/gone.shock");
  EXPECT_EQ(state.missing, (std::vector<std::string>{"shock/gone.shock"}));
  // The one shock counted is the one that ran on the default file.
  EXPECT_EQ(state.shocks_applied, 1u);
}

TEST(ShockZoneFiles, TheMapZonesShockFirstThenTheCommonDefault) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .shock("default", "bg_shock_screentype none\n")
      .shock("frag", "bg_shock_screentype blurred\n");
  // Both zones have a frag file with different screen types, so the type shows which one was read.
  testkit::RegistryFiller(registry, content::zone_tag::kMap).shock("frag", "bg_shock_screentype flashed\n").finish_map("mp_x");
  const ZoneFileSource files(registry);
  LookState state = new_look_state({});
  ASSERT_TRUE(apply_command(state, shellshock("frag", 1000), 0, files));
  ASSERT_TRUE(state.shock);
  EXPECT_EQ(state.shock->params.screen.type, ShockScreenType::Flashed);
  // Neither zone has this file, so the default from the common zone is used.
  ASSERT_TRUE(apply_command(state, shellshock("concussion", 1000), 0, files));
  ASSERT_TRUE(state.shock);
  EXPECT_EQ(state.shock->params.screen.type, ShockScreenType::None);
  EXPECT_EQ(state.shocks_applied, 2u);
}

TEST_F(ShockFixture, TheStateQueryShowsTheRunningShock) {
  ASSERT_TRUE(apply(shellshock("blur", 1500)));
  // No frame has run, so the start reported is the time of the command.
  const nlohmann::json json = state_json(state);
  EXPECT_EQ(json["shocks"], 1);
  EXPECT_EQ(json["shock"], (nlohmann::json{{"start_ms", 1000}, {"duration_ms", 1500}}));
}

}  // namespace
}  // namespace look
