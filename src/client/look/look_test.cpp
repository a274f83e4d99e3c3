/*
 * Runs the vision half of the look from server command to frame: a command goes through
 * apply_command with a file source, update produces the values shown at a clock time, and
 * state_json reports the result. The fixture keeps one state, clock and file set per test, so a
 * blend begun by one command is still running when the next arrives. Later tests cover missing
 * files, which names may reach which source, and the zone lookup. Files records the paths it was
 * asked for, which lets a test prove that nothing was read.
 */
#include "client/look/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "client/look/testing/look_kit.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace look {
namespace {

using namespace std::literals;
using testing::Files;
using testing::LookClock;
using testing::vision_naked;
using testing::vision_night;

// The contrast of 1.5 differs from every file below and from the table's default of 1, so a frame
// shows which source its values came from.
VisionValues map_values() {
  VisionValues v;
  v.film_contrast = 1.5f;
  v.glow_enabled = true;
  v.film_enabled = true;
  return v;
}

struct LookFixture : ::testing::Test {
  LookState state = new_look_state(map_values());
  LookClock clock;
  // Each file sets a value the others do not, and the default's brightness of -1 marks a fallback.
  Files files{{"vision/dusk.vision", "r_filmcontrast 3\nr_glow 0\n"},
              {"vision/dark.vision", "r_filmcontrast 0\nr_filmenable 1\n"},
              {"vision/nvg.vision", "r_filmbrightness 0.5\nr_glow 1\nr_filmenable 1\n"},
              {"vision/default.vision", "r_filmbrightness -1\n"}};

  bool apply(const net::ui::ServerCommand& command) { return apply_command(state, command, clock.now, files); }
  LookFrame frame() { return update(state, clock.now); }
};

TEST_F(LookFixture, AVisionWithoutTransitionOrOnAnUnsetSlotShowsAtTheNextUpdate) {
  EXPECT_EQ(frame().vision, map_values());

  ASSERT_TRUE(apply(vision_naked("dusk", 0)));
  EXPECT_EQ(frame().vision.film_contrast, 3);

  // The night slot has never been set: its first command installs at once even with a transition.
  ASSERT_TRUE(apply(vision_night("nvg", 5000)));
  // Both flags are needed before the night channel is shown.
  state.goggles = state.night_vision = true;
  EXPECT_EQ(frame().vision, read_vision("r_filmbrightness 0.5\nr_glow 1\nr_filmenable 1\n"));
}

TEST_F(LookFixture, ABlendStartsFromWhatTheChannelShowsAndEasesInASine) {
  ASSERT_TRUE(apply(vision_naked("dusk", 1000)));
  clock.step(500);
  // Half of the 1000 ms has passed, so the ease is sin(π/2 × 0.5), about 0.707, and the contrast
  // shown is 1.5 + 1.5 × 0.707, about 2.56.
  const float e = std::sin(std::numbers::pi_v<float> / 4);
  const float shown = 1.5f + (3 - 1.5f) * e;
  EXPECT_FLOAT_EQ(frame().vision.film_contrast, shown);
  EXPECT_FALSE(state.applied.glow_enabled) << "switches take the target at once";

  // A second command mid-blend starts from the values shown, not from the first blend's start.
  ASSERT_TRUE(apply(vision_naked("dark", 1000)));
  // No time has passed since the second command, so its blend must show its own start. A jump here
  // would mean it started from 1.5 or 3.
  EXPECT_FLOAT_EQ(frame().vision.film_contrast, shown);
  clock.step(500);
  // Halfway from 2.56 to 0 the same ease leaves 2.56 × 0.293, about 0.75.
  EXPECT_FLOAT_EQ(frame().vision.film_contrast, shown + (0 - shown) * e);
  // The second blend has now run its full 1000 ms, so the target is reached exactly and needs no
  // tolerance.
  clock.step(500);
  EXPECT_EQ(frame().vision.film_contrast, 0);
}

TEST_F(LookFixture, NightVisionWithoutANightSetShowsTheNakedSetWithoutGlowAndFilm) {
  state.goggles = true;
  EXPECT_TRUE(frame().vision.glow_enabled) << "goggles alone do not switch";
  state.night_vision = true;
  VisionValues want = map_values();
  // Just these two switches are cleared; the contrast of 1.5 and the rest of the naked set stay.
  want.glow_enabled = want.film_enabled = false;
  EXPECT_EQ(frame().vision, want);
  EXPECT_TRUE(state.showing_night);

  const nlohmann::json json = state_json(state);
  EXPECT_EQ(json["channel"], "night");
  EXPECT_EQ(json["night_defined"], false);
  EXPECT_EQ(json["switch"]["to_night"], true);
  // The recorded target is the reduced set that was shown, not the naked set it was made from.
  EXPECT_EQ(json["switch"]["target"], vision_json(want));

  state.night_vision = false;
  EXPECT_EQ(frame().vision, map_values());
  EXPECT_EQ(state_json(state)["switch"]["to_night"], false);
}

TEST_F(LookFixture, AnEmptyNameChangesOnlyTheName) {
  ASSERT_TRUE(apply(vision_naked("dusk", 0)));
  ASSERT_TRUE(apply(vision_naked("", 0)));
  EXPECT_EQ(frame().vision.film_contrast, 3);
  // An empty name is still a name and is reported as such, while a channel that was never named
  // reads null.
  EXPECT_EQ(state_json(state)["naked"], "");
  EXPECT_EQ(state_json(state)["night"], nullptr);
  EXPECT_TRUE(state.missing.empty());
  // The empty name causes no read at all, not even of the default file, so the values of dusk
  // stay.
  EXPECT_EQ(files.reads, (std::vector<std::string>{"vision/dusk.vision"}));
}

TEST_F(LookFixture, AMissingFileFallsBackToTheDefaultAndIsListedEveryTime) {
  const auto events = logging::capture_events([&] {
    ASSERT_TRUE(apply(vision_naked("gone", 0)));
    ASSERT_TRUE(apply(vision_naked("gone", 0)));
  });
  EXPECT_EQ(frame().vision.film_brightness, -1);
  // A file replaces the whole set, so the map's 1.5 does not show through.
  EXPECT_EQ(frame().vision.film_contrast, 1) << "a key the file does not set is the table's default";
  EXPECT_EQ(state.missing, (std::vector<std::string>{"vision/gone.vision", "vision/gone.vision"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "vision file missing; vision/default.vision is used instead");
  EXPECT_EQ(events[0].field("file"), "vision/gone.vision");
  // The state keeps the name the server asked for, although the values come from the default file.
  EXPECT_EQ(state_json(state)["naked"], "gone");
}

TEST(LookMissing, WithoutADefaultTheSlotStaysAndTheListStopsAt256) {
  LookState state = new_look_state(map_values());
  const Files none;
  const auto events = logging::capture_events([&] {
    // Each of the 300 commands misses its own file and the default, but counts once: 256 paths are
    // listed and 44 are counted as overflow.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(apply_command(state, vision_naked("gone", 100), 10, none));
  });
  EXPECT_EQ(update(state, 20).vision, map_values());
  // The blend's target is checked too, since a failed command with a 100 ms transition must not
  // start a blend.
  EXPECT_EQ(state.naked.to, map_values());
  EXPECT_EQ(state.missing.size(), kMissingLimit);
  EXPECT_EQ(state.missing_overflow, 300 - kMissingLimit);
  EXPECT_EQ(state_json(state)["missing_overflow"], 300 - kMissingLimit);
  // One command logs the missing file first and the missing default second.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].message, "the default vision file is missing; the look stays as it was");
  EXPECT_EQ(events[1].field("file"), "vision/default.vision");
}

TEST(LookNames, NamesThatCouldLeaveTheFolderReachOnlyZoneLookups) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  // A parent step is refused even where the path would end up inside the folder, as in a/../b. Two
  // dots that merely begin a longer name are allowed.
  const Case cases[] = {{"mp_dusk", true},   {"sub/dusk", true}, {"..", false},    {"../../etc/x", false},
                        {"a/../b", false},   {"/abs", false},    {"c:dusk", false}, {"a\\b", false},
                        {"..dusk", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_plain_name(c.name), c.plain);
  }

  // Another source never sees the name; the default stands in as for any miss.
  LookState state = new_look_state(map_values());
  // The outside path does exist in this source, so a contrast of 9 instead of 2 would show that
  // the name got through.
  const Files files{{"vision/../x.vision", "r_filmcontrast 9\n"}, {"vision/default.vision", "r_filmcontrast 2\n"}};
  ASSERT_TRUE(apply_command(state, vision_naked("../x", 0), 0, files));
  EXPECT_EQ(files.reads, (std::vector<std::string>{"vision/default.vision"}));
  EXPECT_EQ(update(state, 1).vision.film_contrast, 2);
  EXPECT_EQ(state.missing, (std::vector<std::string>{"vision/../x.vision"}));
}

TEST(LookZoneFiles, MapZoneFirstCutAtTheFirstZeroAndRepaired) {
  content::ContentRegistry registry = content::new_registry();
  // The sv suffix keeps the literal's full length. Without it the text would end at the zero byte
  // before the reader could cut it there.
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .raw_file("vision/dusk.vision", "r_filmcontrast 1\n")
      .raw_file("vision/common.vision", "r_filmcontrast 4\n\0r_filmcontrast 5\n"sv)
      .raw_file("vision/bad.vision", "r_glow 1 \xff\n");
  testkit::RegistryFiller(registry, content::zone_tag::kMap)
      .raw_file("vision/dusk.vision", "r_filmcontrast 2\n")
      .finish_map("mp_x");
  const ZoneFileSource files(registry);

  EXPECT_EQ(files.read("vision/dusk.vision"), "r_filmcontrast 2\n");
  // The path matches in any letter case, and what follows the zero byte is dropped.
  EXPECT_EQ(files.read("VISION/Common.vision"), "r_filmcontrast 4\n");
  // The lone 0xff byte is not valid UTF-8 and becomes U+FFFD, three bytes long.
  EXPECT_EQ(files.read("vision/bad.vision"), "r_glow 1 \xEF\xBF\xBD\n");
  EXPECT_EQ(files.read("vision/none.vision"), std::nullopt);

  // A zone lookup takes the name as the server sent it.
  LookState state = new_look_state(map_values());
  ASSERT_TRUE(apply_command(state, vision_naked("dusk", 0), 0, files));
  EXPECT_EQ(update(state, 1).vision.film_contrast, 2);
}

TEST_F(LookFixture, OtherCommandsAreLeftToTheirHandlers) {
  EXPECT_FALSE(apply(net::ui::command::Print{}));
  EXPECT_FALSE(apply(net::ui::command::Stat{.index = 1, .value = 2}));
  // A refused command must not touch the file source either.
  EXPECT_TRUE(files.reads.empty());
}

TEST_F(LookFixture, TheStateQuery) {
  ASSERT_TRUE(apply(vision_naked("dusk", 400)));
  ASSERT_TRUE(apply(vision_night("nvg", 0)));
  clock.step(100);
  frame();
  const nlohmann::json json = state_json(state);
  EXPECT_EQ(json["naked"], "dusk");
  EXPECT_EQ(json["night"], "nvg");
  EXPECT_EQ(json["missing"], nlohmann::json::array());
  EXPECT_EQ(json["goggles"], false);
  EXPECT_EQ(json["night_vision"], false);
  EXPECT_EQ(json["channel"], "naked");
  EXPECT_EQ(json["night_defined"], true);
  EXPECT_EQ(json["time"], 1100);
  EXPECT_EQ(json["applied"], vision_json(state.applied));
  // The blend starts at the clock time of the command, 1000, not at the frame 100 ms later.
  EXPECT_EQ(json["blend"]["start_ms"], 1000);
  EXPECT_EQ(json["blend"]["ms"], 400);
  EXPECT_EQ(json["blend"]["from"], vision_json(map_values()));
  EXPECT_EQ(json["blend"]["to"], vision_json(read_vision("r_filmcontrast 3\nr_glow 0\n")));
  // The naked channel has been shown from the start, so no switch is recorded.
  EXPECT_EQ(json["switch"], nullptr);
  EXPECT_EQ(json["shocks"], 0);
  EXPECT_EQ(json["shock"], nullptr);
  // The overflow count appears once there is one, as in the test with 300 misses.
  EXPECT_FALSE(json.contains("missing_overflow"));

  state.goggles = state.night_vision = true;
  frame();
  EXPECT_EQ(state_json(state)["blend"]["to"], vision_json(state.night.to)) << "the shown night slot's blend";
}

}  // namespace
}  // namespace look
