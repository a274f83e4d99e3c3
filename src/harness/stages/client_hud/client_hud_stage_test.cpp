// The client-HUD stage: its run-summary rules, its helpers' readings of the HUD's report, how it settles
// its report, and its chain against a fake client up to the first step that is not built.
#include "harness/stages/client_hud/client_hud_stage.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_hud/client_hud_night.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::FakeClient;

// A run summary every rule passes, as the client reports it (counts are unsigned, as read from a file).
Json good_summary() {
  // Several values sit right on a limit so a small change tips a rule: 4 scoreboard rows is the
  // fewest accepted, and a death view range of 8.0 is the shortest accepted. The first team tint
  // is the friend colour and the second the enemy colour, so the friend and enemy tint lists must
  // keep agreeing with that order if the colours are edited.
  return Json::parse(R"({
    "steps": [{"step": "team menu", "ok": true, "note": "", "secs": 1.0}],
    "render": {"material_failures": {}, "image_failures": []},
    "hud_draw": {"elems_max": 3, "scoreboard_frames": 1, "scoreboard_rows_max": 4, "messages": [0, 2],
                 "obituaries": 0, "chat": 1, "window_lines": [1], "killcam_frames": 9,
                 "friends_in_sight_frames": 2, "names_max": 1, "crosshair_due_frames": 3,
                 "crosshair_name_frames": 1, "crosshair_team_tints": ["0.600 0.800 1.000", "1.000 0.300 0.300"],
                 "crosshair_friend_tints": ["1.000 1.000 1.000", "0.600 0.800 1.000"],
                 "crosshair_enemy_tints": ["1.000 0.300 0.300"], "crosshair_stray_tint_frames": 0,
                 "head_icon_materials": ["headiconyouinkillcam"], "killcam_you_frames": 2,
                 "killcam_live_text": ["KILLCAM", "&PLATFORM_PRESS_TO_SKIP"], "night_vision_frames": 4,
                 "unresolved": []},
    "net": {"view": {"death_view_frames": 5, "death_view_range_max": 8.0, "dof_frames": 7}},
    "hud": {"night_vision_icon_frames": 4, "unresolved_text": []},
    "missing_images": []
  })");
}

// Each case takes the passing summary, replaces one value and compares the whole error text, so a
// rule that fires without cause shows up as an extra clause. Failed rules are joined with a comma
// and a space, which is how the missing goggles picture yields both the overlay message and the
// missing icon message from one change.
TEST(ClientHudSummary, TheRulesOnTheHudCounters) {
  struct Case {
    std::string_view what;
    std::string_view pointer;  // a JSON pointer into the summary
    Json value;
    std::string error;  // empty: passes
  };
  // Counts and measures are read differently. A chat count of 1.0 fails because a count has to be
  // an integer, while a range of 8u passes because a range may be any number. The range limit is
  // inclusive: 8 passes and 7.99 fails. A value of the wrong kind, such as the text "far", reads
  // as not reaching the limit, and the 3 among the unlocalized texts is skipped.
  const Case cases[] = {
      {"a good run", "/hud_draw/chat", Json(1u), ""},
      {"no steps", "/steps", Json::array(), "the run reported no steps, so nothing was exercised"},
      {"no render record", "/render/material_failures", Json::array(),
       "the run reported no render record, so material and image failures were not checked"},
      {"four rows but no frame", "/hud_draw/scoreboard_frames", Json(0u), "the scoreboard listed fewer than 4 players"},
      {"kill lines alone", "/hud_draw/messages", Json::parse("[0, 0]"), "no print or kill line arrived"},
      {"a negative count", "/hud_draw/elems_max", Json(-3), "no script hud elements arrived"},
      {"a fractional count", "/hud_draw/chat", Json(1.0), "the chat line the player typed never came back"},
      {"the death camera just far enough", "/net/view/death_view_range_max", Json(8u), ""},
      {"the death camera at the head", "/net/view/death_view_range_max", Json(7.99),
       "the death camera hung at the head instead of behind it"},
      {"a range that is text", "/net/view/death_view_range_max", Json("far"),
       "the death camera hung at the head instead of behind it"},
      {"no teammate in sight", "/hud_draw/friends_in_sight_frames", Json(0u),
       "no teammate was ever in sight, so the overhead names were never checked"},
      {"an enemy in the team's colour", "/hud_draw/crosshair_enemy_tints", Json::parse(R"(["0.600 0.800 1.000"])"),
       "the crosshair over an enemy was drawn in a colour other than white or the enemy team's"},
      {"a stray tint", "/hud_draw/crosshair_stray_tint_frames", Json(2u),
       "the crosshair was tinted with no player under it"},
      {"no skip prompt", "/hud_draw/killcam_live_text", Json::parse(R"(["KILLCAM"])"),
       "the killcam's skip prompt was never drawn over the replay"},
      {"the viewer's body never in sight", "/hud_draw/killcam_you_frames", Json(0u),
       "the killcam never had the viewer's body in sight, so the \"you\" marker was never checked"},
      {"no head icon", "/hud_draw/head_icon_materials", Json::array(),
       "the killcam drew no head icon over the viewer's body"},
      {"unlocalized text", "/hud/unresolved_text", Json::parse(R"(["MPUI_X", 3, "MPUI_Y"])"),
       "unlocalized text on screen: MPUI_X, MPUI_Y"},
      {"the goggles' picture missing", "/missing_images", Json::parse(R"(["nightvision_overlay_goggles"])"),
       "the night vision overlay's picture could not be loaded, missing HUD icons: nightvision_overlay_goggles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so one case's change can't leak into the next.
    Json summary = good_summary();
    // The non-const lookup by pointer creates a missing key instead of failing. A mistyped pointer
    // would therefore add an unread value beside the good one, and the case would see a passing
    // summary, so pointers must match the keys in good_summary.
    summary[Json::json_pointer(std::string(c.pointer))] = c.value;
    const auto checked = check_run_summary(summary);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      // This has to be the fatal form: the next line reads the error, which a passing result
      // doesn't have.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(ClientHudSummary, KillcamRulesFollowItsFrames) {
  // Without kill-cam frames only its own rule fails; the death view's range still counts.
  Json summary = good_summary();
  // With zero frames the live text is emptied too, yet no complaint about the skip prompt is
  // expected. That rule applies only once a kill-cam was seen, so one cause isn't reported twice.
  summary["hud_draw"]["killcam_frames"] = 0u;
  summary["hud_draw"]["killcam_live_text"] = Json::array();
  // 2.0 is under the limit of 8. Its message after the kill-cam one shows that the death camera
  // rule doesn't depend on kill-cam frames and that messages keep the order of the rules.
  summary["net"]["view"]["death_view_range_max"] = 2.0;
  auto checked = check_run_summary(summary);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "no killcam frame, the death camera hung at the head instead of behind it");
  // The viewer's body seen without a kill-cam and without the marker.
  summary = good_summary();
  summary["hud_draw"]["killcam_frames"] = 0u;
  // The head icon rule is keyed to the frames with the viewer's body in sight, not to the kill-cam
  // frames. With 5 such frames and no icon it must fail even though the kill-cam count is zero.
  summary["hud_draw"]["killcam_you_frames"] = 5u;
  summary["hud_draw"]["head_icon_materials"] = Json::array();
  checked = check_run_summary(summary);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "no killcam frame, the killcam drew no head icon over the viewer's body");
}

// The summary is a reshaped cut of the control run: hud.stats becomes hud_draw, hud.report becomes
// hud, and of net only the view is kept, so "other" disappears. Steps that aren't a list become an
// empty list, which the rules then report as no steps. Absent sections become null rather than
// being left out.
TEST(ClientHudSummary, BuiltFromTheControlRun) {
  const Json run = Json::parse(R"({"steps": "oops", "hud": {"stats": {"chat": 1}, "report": {"x": 2}},
                                   "net": {"view": {"dof_frames": 3}, "other": 1}})");
  EXPECT_EQ(run_summary(run), Json::parse(R"({"steps": [], "hud_draw": {"chat": 1}, "hud": {"x": 2},
                                              "missing_images": null, "net": {"view": {"dof_frames": 3}},
                                              "render": null})"));
}

// The index picks the side's colour from the team tints: 0 for friends, 1 for enemies. In the
// fourth case only one team tint exists, so index 1 finds nothing and "0.5 0 0" fails although it
// equals entry 0. In the last case "b" matches entry 1, the number 4 is skipped and white passes.
// A tint value that isn't a list has nothing to object to.
TEST(ClientHudHelpers, TintsAreWhiteOrTheSidesColour) {
  struct Case {
    Json stats;
    std::string_view key;
    std::size_t index;
    bool ok;
  };
  const Case cases[] = {
      {Json::parse(R"({"crosshair_friend_tints": ["1.000 1.000 1.000"]})"), "crosshair_friend_tints", 0, true},
      {Json::parse(R"({"crosshair_friend_tints": ["0.500 1.000 1.000"]})"), "crosshair_friend_tints", 0, false},
      {Json::parse(R"({"crosshair_friend_tints": 3})"), "crosshair_friend_tints", 0, true},
      {Json::parse(R"({"crosshair_team_tints": ["0.5 0 0"], "crosshair_enemy_tints": ["0.5 0 0"]})"),
       "crosshair_enemy_tints", 1, false},
      {Json::parse(R"({"crosshair_team_tints": ["a", "b"], "crosshair_enemy_tints": ["b", 4, "1.000 1.000 1.000"]})"),
       "crosshair_enemy_tints", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stats.dump());
    // The team tints are taken from the same stats as the list under test, so a case without them
    // leaves white as the only accepted colour.
    EXPECT_EQ(tints_ok(c.stats, team_tints(c.stats), c.key, c.index), c.ok);
  }
}

// Rows are pairs of client and team, and the line is counted from 1 within the viewer's own team.
// For client 7 on team 1 the team's rows are clients 1, 3, 7 and 8, so the line is 3, not the 4 it
// would be over the whole board. Only teams 1 and 2 count as teams.
TEST(ClientHudHelpers, TheViewersScoreboardLine) {
  struct Case {
    std::string_view live;
    std::string outcome;  // the line, or the error
  };
  // Without "own" the second case expects 3, one past the two rows of team 2. In the third case
  // the unreadable client "bot" is the second row of the team, and the expected line is 2, so an
  // unreadable client stands in for a missing "own".
  const Case cases[] = {
      {R"({"own": 7, "own_team": 1, "score_rows": [[1, 1], [2, 2], [3, 1], [7, 1], [8, 1]]})", "3"},
      {R"({"own_team": 2, "score_rows": [[1, 2], [2, 2], [3, 1]]})", "3"},
      {R"({"own_team": 2, "score_rows": [[1, 2], ["bot", 2], [3, 2]]})", "2"},
      {R"({"own": 1, "score_rows": [[1, 2]]})", "the viewer is on no team (None): nothing to centre on"},
      {R"({"own": 1, "own_team": 3, "score_rows": [[1, 3]]})", "the viewer is on no team (Some(3)): nothing to centre on"},
      {R"({"own": 1, "own_team": 1, "score_rows": []})", "the scoreboard has no rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live);
    const auto line = scoreboard_rows(Json::parse(c.live));
    // The line and the error share one string, so a case that should fail but returns a number
    // shows that number in the output.
    EXPECT_EQ(line ? std::to_string(*line) : line.error().message, c.outcome);
  }
}

// The input names film before glow, but the result must begin with glow: the section order is
// fixed by the helper, not taken from the report. Nested lists are flattened with their index, so
// tint gives film.tint.0 and film.tint.2. Text and booleans are left out without renumbering the
// rest, and a section other than these two is ignored.
TEST(ClientHudHelpers, VisionSettingsInSectionAndKeyOrder) {
  const Json look = Json::parse(R"({"film": {"tint": [1, "x", 2.5], "on": true, "bright": 0.25},
                                    "glow": {"radius": 4}, "other": {"a": 1}})");
  const std::vector<std::pair<std::string, double>> want = {
      {"glow.radius", 4.0}, {"film.bright", 0.25}, {"film.tint.0", 1.0}, {"film.tint.2", 2.5}};
  EXPECT_EQ(vision_settings(look), want);
}

// A look section half-way (or at `time` ms) into a 1 s blend of film.brightness from 0 to 1.
Json blend_look(double time, double applied, bool invert = false) {
  // The blend starts at 0 and lasts 1000 ms, so progress is simply time / 1000. The switches are
  // the same at both ends, which leaves brightness as the one moving value. Passing `invert` makes
  // the applied switch differ from the destination without touching the brightness.
  return Json{{"time", time},
              {"blend", Json{{"ms", 1000},
                             {"start_ms", 0},
                             {"from", Json{{"film", Json{{"brightness", 0.0}, {"enabled", true}, {"invert", false}}}}},
                             {"to", Json{{"film", Json{{"brightness", 1.0}, {"enabled", true}, {"invert", false}}}}}}},
              {"applied", Json{{"film", Json{{"brightness", applied}, {"enabled", true}, {"invert", invert}}}}}};
}

// Progress is the time since the start divided by the length, and a moving value must follow
// sin(progress * pi / 2) between its ends. At 500 ms that is sin(pi / 4), about 0.7071, where a
// straight line would give 0.5. The second number of an outcome is 2 when no blend is running, 1
// for the half-way sample, and 0 for the samples at 0 and 0.85.
TEST(ClientHudHelpers, VisionBlendSamplesFollowTheEasedCurve) {
  struct Case {
    std::string_view what;
    Json look;
    std::string outcome;  // "progress kind", or the error
  };
  // Both settings move by 1.03 - 1.0, which in doubles is 0.030000000000000027, too little to tell
  // an eased curve from a straight one. On this tie the message names film.contrast, the later of
  // the two in section order, so a change to how the largest move is picked would show here.
  const Json flat = Json::parse(R"({"time": 10, "blend": {"ms": 100, "start_ms": 0,
      "from": {"glow": {"bloom": 1.0}, "film": {"contrast": 1.0}},
      "to": {"glow": {"bloom": 1.03}, "film": {"contrast": 1.03}}}, "applied": {}})");
  // The half-way case applies 0.7071 instead of the full 0.70710678, so the check has to allow a
  // small rounding difference. A blend that hasn't begun, at time 0 with a start of 200, is held
  // at progress 0 rather than going negative, and one past its end counts as no blend.
  const Case cases[] = {
      {"no blend", Json::parse(R"({"blend": {"ms": 0}})"), "0 2"},
      {"past its end", blend_look(1500, 1.0), "0 2"},
      {"before its start", [] { Json look = blend_look(0, 0.0); look["blend"]["start_ms"] = 200; return look; }(), "0 0"},
      {"half-way on the curve", blend_look(500, 0.7071), "0.5 1"},
      {"half-way on the straight line", blend_look(500, 0.5),
       "50% into the vision blend film.brightness is 0.5, not the sin-eased 0.7071067811865475 (linear would be 0.5)"},
      {"late on the curve", blend_look(850, std::sin(0.85 * std::numbers::pi / 2)), "0.85 0"},
      {"inverted", blend_look(0, 0.0, true),
       "0% into the vision blend the glow/film switches are [Null, Bool(true), Bool(true)], not the destination's "
       "[Null, Bool(true), Bool(false)]"},
      // Odd switch values are quoted in the driver's one debug notation, as stages::debug_text writes them.
      {"switches of other kinds",
       [] {
         // At time 0 the eased brightness is exactly 0, so the curve is satisfied and only the
         // switches can fail. The destination has no glow section, hence its first switch is Null,
         // and 1.0 must not pass for true.
         Json look = blend_look(0, 0.0);
         look["applied"]["glow"] = Json{{"enabled", "y\"es\x01"}};
         look["applied"]["film"]["enabled"] = 1.0;
         look["applied"]["film"]["invert"] = Json::array({1e21});
         return look;
       }(),
       R"(0% into the vision blend the glow/film switches are [String("y\"es\u{1}"), Number(1.0), Array [Number(1e21)]], )"
       "not the destination's [Null, Bool(true), Bool(false)]"},
      {"nothing moves", flat, "the vision blend moves nothing measurable (the most is film.contrast by 0.030000000000000027)"},
      {"no numbers", Json::parse(R"({"time": 1, "blend": {"ms": 100}})"),
       R"(the look section has no numbers: {"blend":{"ms":100},"time":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sample = vision_blend_sample(c.look);
    // fmt writes a double in its shortest form, so progress 0.0 appears as "0" and 0.5 as "0.5".
    // The outcome strings in the table rely on that.
    EXPECT_EQ(sample ? fmt::format("{} {}", sample->progress, sample->kind) : sample.error().message, c.outcome);
  }
}

// A grey picture; with `scanlines` every other row is brighter, except over the minimap's corner.
testkit::DecodedPng grey_picture(std::uint32_t width, std::uint32_t height, bool scanlines) {
  // Four bytes a pixel, filled with 255 so that alpha stays opaque. The loop below rewrites only
  // the three colour bytes.
  testkit::DecodedPng picture{.width = width, .height = height, .rgba = std::vector<std::uint8_t>(width * height * 4, 255)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // For a 64 by 48 picture the corner is 8 pixels wide and 12 rows high. Keeping it flat
      // imitates an overlay drawn beneath the minimap, which is what the nv.hud_rise measure
      // expects.
      const bool over_minimap = x < width / 8 && y < height / 4;
      // Outside the corner, even rows are 160 and odd rows 100, a swing of 60 around a mean of
      // 130, far above the 0.015 of mean luma that the check needs.
      const std::uint8_t level = scanlines && !over_minimap && y % 2 == 0 ? 160 : 100;
      std::uint8_t* pixel = &picture.rgba[(y * width + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = level;
    }
  }
  return picture;
}

// The "off" and "still" captures are the same flat grey, so whatever gain the comparison finds
// comes from the third picture alone. Individual cases then overwrite or delete one file to break
// exactly one thing.
void write_night_vision(const testkit::TempDir& dir, std::string_view folder, std::uint32_t height = 48,
                        bool scanlines = true) {
  dir.write(fmt::format("{}/night_vision_off.png", folder), testkit::encode_png(grey_picture(64, height, false)));
  dir.write(fmt::format("{}/night_vision_still.png", folder), testkit::encode_png(grey_picture(64, height, false)));
  dir.write(fmt::format("{}/night_vision.png", folder), testkit::encode_png(grey_picture(64, height, scanlines)));
}

// The comparison returns nothing when it passes and a reason when it doesn't, and it writes its
// measurements through the last argument. Failures come in two kinds: pictures that were measured
// but fall short, and pictures that couldn't be compared, which must leave the metrics empty.
TEST(ClientHudNightVision, ScanlinesOverEachHalfAndNoneOverTheMinimap) {
  using Metrics = std::map<std::string, double, std::less<>>;
  {
    testkit::TempDir dir;
    write_night_vision(dir, "hud");
    Metrics metrics;
    EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics), std::nullopt);
    EXPECT_GT(metrics.at("nv.min_gain"), 0.015);
    EXPECT_LE(metrics.at("nv.hud_rise"), 1.0);
  }
  {
    testkit::TempDir dir;
    // All three pictures are flat, so both halves of the screen gain nothing. The expected text
    // names the left half, the first one to be reported.
    write_night_vision(dir, "hud", 48, false);
    Metrics metrics;
    EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics),
              "the goggles' scanlines gained 0.000 of the mean luma in the left half of the screen (need 0.015): the "
              "overlay does not cover it");
  }
  {
    // Fewer than nine rows: no ripple anywhere.
    testkit::TempDir dir;
    // Eight rows are one short of the nine that row_ripple averages over. It returns no values,
    // and the comparison has to treat that as a gain of zero instead of averaging an empty list.
    write_night_vision(dir, "hud", 8);
    Metrics metrics;
    EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics),
              "the goggles' scanlines gained 0.000 of the mean luma in the left half of the screen (need 0.015): the "
              "overlay does not cover it");
    // A measurement that falls short is still recorded, so the report can show by how much it
    // missed.
    EXPECT_EQ(metrics.at("nv.min_gain"), 0.0);
  }
  {
    testkit::TempDir dir;
    write_night_vision(dir, "hud");
    // Only the picture with the goggles on is made narrower, 32 pixels against 64. The sizes have
    // to agree before pixels are compared one to one.
    dir.write("hud/night_vision.png", testkit::encode_png(grey_picture(32, 48, true)));
    Metrics metrics;
    EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics),
              "the night vision captures could not be compared: the captures differ in size");
    EXPECT_TRUE(metrics.empty());
  }
  {
    testkit::TempDir dir;
    write_night_vision(dir, "hud");
    // The error carries the full path of the file and the system's own text, so it tells which of
    // the three captures was absent.
    std::filesystem::remove(dir / "hud/night_vision_still.png");
    Metrics metrics;
    EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics),
              "the night vision captures could not be compared: " + (dir / "hud/night_vision_still.png").string() +
                  ": No such file or directory");
    EXPECT_TRUE(metrics.empty());
  }
  {
    // A capture the screenshot reader refuses: its text, as it gave it.
    const testkit::RawPng grey{.width = 64, .height = 48, .colour = testkit::PngColour::Grey,
                               .samples = std::vector<std::uint8_t>(64 * 48, 100), .palette = {}};
    const std::string_view not_png = "not a picture at all";
    // The first is a well-formed PNG in greyscale, refused for its colour type. The second isn't a
    // PNG at all and fails earlier in the decoder. Both reasons must come through unchanged behind
    // the same prefix.
    const std::pair<std::vector<std::uint8_t>, std::string_view> refused[] = {
        {testkit::encode_png_as(grey), "screenshot is not colour"},
        {std::vector<std::uint8_t>(not_png.begin(), not_png.end()), "Not a PNG file"},
    };
    for (const auto& [bytes, text] : refused) {
      SCOPED_TRACE(text);
      testkit::TempDir dir;
      write_night_vision(dir, "hud");
      dir.write("hud/night_vision.png", bytes);
      Metrics metrics;
      EXPECT_EQ(compare_night_vision({}, dir / "hud", metrics),
                fmt::format("the night vision captures could not be compared: {}", text));
      EXPECT_TRUE(metrics.empty());
    }
  }
  {
    testkit::TempDir dir;
    Metrics metrics;
    // The directory is empty, so a missing file error would appear if the captures were read.
    // Getting the earlier failure back word for word shows that it wins and that nothing is
    // opened.
    EXPECT_EQ(compare_night_vision(util::fail("no killcam frame"), dir / "hud", metrics), "no killcam frame");
    EXPECT_TRUE(metrics.empty());
  }
}

// Each value is the distance of a row from the mean of the nine rows centred on it, so n rows give
// n - 8 values and eight rows give none. Here row 4 holds 9 and both windows have a mean of 1: row
// 4 gives 9 - 1 = 8, and row 5 gives 1 because the distance is taken without its sign.
TEST(ClientHudNightVision, RowRippleOverNineRows) {
  EXPECT_TRUE(row_ripple({1, 2, 3, 4, 5, 6, 7, 8}).empty());
  const std::vector<double> ripple = row_ripple({0, 0, 0, 0, 9, 0, 0, 0, 0, 0});
  ASSERT_EQ(ripple.size(), 2u);
  EXPECT_DOUBLE_EQ(ripple[0], 8.0);
  EXPECT_DOUBLE_EQ(ripple[1], 1.0);
}

// A client whose sv_cheats never reads "1": the crosshair group stops at its first step, and the block
// around it still puts everything back.
TEST(ClientHudStage, TheCheatsBlockRestoresWhateverTheGroupDid) {
  struct Case {
    std::string_view what;
    bool raise_fails;
    std::vector<std::string> lines;  // what reached the client and its server, in order
    std::string error;
  };
  // The server starts at "2", an unusual value, to show that the block puts back what it read
  // rather than a fixed 0. sv_cheats is restored last, after the colour cvar and the god line.
  // When raising it fails, nothing has been changed yet, so no restoring request may follow.
  const Case cases[] = {
      {"the group fails", false,
       {"server sv_cheats", "server sv_cheats=1", "server set bot_idle 1", "server set bot_idle 0",
        "cvar cg_crosshairEnemyColor=1", "exec god", "server sv_cheats=2"},
       "crosshair cheats: the client never took sv_cheats 1 from the server"},
      {"sv_cheats cannot be raised", true, {"server sv_cheats", "server sv_cheats=1"}, "sv_cheats is read only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Time moves only when the hook moves it, so waits of many seconds run out without the test
    // sleeping.
    platform::ManualClock clock;
    FakeClient client;
    client.document = Json{{"cvars", Json{{"sv_cheats", "0"}}},
                           {"listen_server", Json{{"cvars", Json{{"sv_cheats", "2"}}}}}};
    client.hook = [&](const Json& request, Json&) -> std::optional<Json> {
      // A wait the fake can't satisfy uses up its whole timeout on the manual clock. Without this
      // the caller's deadline would never arrive and its polling wouldn't end.
      if (request.value("cmd", "") == "wait") clock.advance(std::chrono::milliseconds(request.value("timeout_ms", 0)));
      // Only the forced write of "1" is refused. The plain read that comes first and a later
      // restore to "2" don't match, so the case fails at the raise and nowhere else. A request
      // without a value compares as null and passes through.
      if (c.raise_fails && request.value("value", Json()) == Json("1") && request.value("force", false)) {
        return Json{{"ok", false}, {"error", "sv_cheats is read only"}};
      }
      return std::nullopt;
    };
    control::testing::FakeProgram program(control::testing::client_script(client));
    testkit::TempDir dir;
    auto session = control::connect(program.address(), dir.path(), control::Timing{.clock = &clock});
    ASSERT_TRUE(session);
    control::LookDriver look;
    const auto block = cheats_block(*session, look);
    ASSERT_FALSE(block);
    EXPECT_EQ(block.error().message, c.error);
    std::vector<std::string> lines;
    // Server requests come in two forms: a console line, or a cvar name with a value when it is
    // set and without one when it is read. Both are folded into one text. Client cvars are listed
    // only when written, because the repeated reads that poll sv_cheats would otherwise swamp the
    // list.
    for (const Json& request : program.requests()) {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "server") {
        const std::string line = request.value("line", "");
        lines.push_back(!line.empty() ? "server " + line
                                      : "server " + request.value("name", "") +
                                            (request.contains("value") ? "=" + request.value("value", "") : ""));
      } else if (cmd == "exec") {
        lines.push_back("exec " + request.value("line", ""));
      } else if (cmd == "cvar" && request.contains("value")) {
        lines.push_back("cvar " + request.value("name", "") + "=" + request.value("value", ""));
      }
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// The checks that need the player alive through them: the bots stand still before the first key, the check
// waits for the player to be back from a death first, and the bots play again whatever it did.
TEST(ClientHudStage, ChecksOfALivingPlayerRunWithTheBotsIdle) {
  struct Case {
    std::string_view row;
    bool alive;
    std::vector<std::string> lines;  // the server's lines and the key binds, in order
    std::string error;
  };
  // The fake has no hud.live section, so those two fields are observed as null. The wait is
  // decided by player.alive staying false, and the text fixes both the 60 s limit and the fields
  // it watches.
  const std::string dead =
      "the player did not come back to life: not within 60 s; observed "
      R"({"hud.live.following":null,"hud.live.killcam":null,"player.alive":false,"player.killcam":false})";
  // Where a row appears both alive and dead, the pair shows the order: alive, it reaches its key
  // and fails on what the HUD shows; dead, no key is sent between the two bot_idle lines. A key
  // that was held down is released before the bots are freed, even though the check failed.
  const Case cases[] = {
      {"crosshair weapon states", true,
       {"server set bot_idle 1", "key +attack down", "key +attack up", "server set bot_idle 0"},
       "crosshair weapon states: firing showed no crosshair: []"},
      {"crosshair weapon states", false, {"server set bot_idle 1", "server set bot_idle 0"},
       "crosshair weapon states: " + dead},
      {"class change message", true, {"server set bot_idle 1", "key togglemenu tap", "server set bot_idle 0"},
       "class change message: the in-game menu did not open on the menu key: not within 10 s; observed "
       R"({"menu.open.0":null})"},
      {"class change message", false, {"server set bot_idle 1", "server set bot_idle 0"}, dead},
      {"synchronous client simulation", false, {"server set bot_idle 1", "server set bot_idle 0"},
       "synchronous client simulation: " + dead},
      {"minimap objectives", false, {"server set bot_idle 1", "server set bot_idle 0"}, "minimap objectives: " + dead},
      {"key fallback aim and fire", false, {"server set bot_idle 1", "server set bot_idle 0"},
       "key fallback aim and fire: " + dead},
      {"scoreboard", true, {"server set bot_idle 1", "key +scores down", "key +scores up", "server set bot_idle 0"},
       "scoreboard: the scoreboard did not come up on the bind: not within 10 s; observed "
       R"({"hud.live.players_listed":null,"hud.scoreboard_shown":null})"},
      {"scoreboard", false, {"server set bot_idle 1", "server set bot_idle 0"}, dead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}, alive {}", c.row, c.alive));
    platform::ManualClock clock;
    FakeClient client;
    // The document has a living or dead player but no HUD or menu state, so each living case fails
    // right after its first key. That keeps the expected request lists short and the stopping
    // point known.
    client.document = Json{{"player", Json{{"alive", c.alive}, {"killcam", false}}},
                           {"client", Json{{"seconds", 100.0}}},
                           {"listen_server", Json::object()}};
    // Both ways of letting time pass have to move the clock: a wait by its full timeout, a step by
    // 50 ms. A check that counts steps against a deadline would otherwise never finish.
    client.hook = [&](const Json& request, Json&) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "wait") clock.advance(std::chrono::milliseconds(request.value("timeout_ms", 0)));
      if (cmd == "step") clock.advance(50ms);
      return std::nullopt;
    };
    control::testing::FakeProgram program(control::testing::client_script(client));
    testkit::TempDir dir;
    auto session = control::connect(program.address(), dir.path(), control::Timing{.clock = &clock});
    ASSERT_TRUE(session);
    auto look = control::new_key_record(*session);
    ASSERT_TRUE(look);
    std::vector<std::string> notes;
    Chain chain{*session, *look, dir.path(), notes, nullptr, 10.0};
    // Kept in a variable because the iterator found below points into it. Searching the returned
    // value directly would leave the iterator without a container.
    const auto rows = chain_rows();
    const auto row = std::ranges::find(rows, c.row, &ChainRow::name);
    ASSERT_NE(row, rows.end());
    // Runs this one row without the rest of the chain, so a row has to take care of its own bots
    // and its own wait for the player.
    const auto ran = row->run(chain);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, c.error);
    std::vector<std::string> lines;
    for (const Json& request : program.requests()) {
      const std::string cmd = request.value("cmd", "");
      // Only console lines are kept here. Other requests to the server, such as cvar reads, are
      // left out so that the order of bots and keys stands out.
      if (cmd == "server" && request.value("op", "") == "exec") lines.push_back("server " + request.value("line", ""));
      if (cmd == "key") lines.push_back("key " + request.value("bind", "") + " " + request.value("action", ""));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// The view turned only with the arrow keys: the chain fails and the helicopter never comes; once the mouse
// turned it, the note says how and the helicopter step runs last.
TEST(ClientHudStage, TheMouseLookRuleGatesTheHelicopterStep) {
  // The text goes into the driver's note and must come back unchanged in both the failure and the
  // passing note, so that either one explains why the mouse did or didn't work.
  const std::string gate = R"(focused true, pointer locked false, look gate "closed")";
  struct Case {
    std::string_view what;
    control::LookMode mode;
    std::uint32_t mouse_turns;
    std::string failure;  // empty: passes
    std::vector<std::string> notes;
    std::vector<std::string> steps;
  };
  // The 41 ticks and 3 shots come from the driver's steering_steps and shots. The 5 key turns are
  // set in all three cases and change nothing, since turning by keys doesn't satisfy the rule.
  const Case cases[] = {
      {"arrow keys only", control::LookMode::ArrowKeys, 0,
       "the match never exercised mouse look (turned with the arrow keys: the mouse motion was dropped by the look "
       "gate (" + gate + "))",
       {}, {}},
      {"never turned", control::LookMode::Untried, 0, "the match never exercised mouse look (turned with never turned)",
       {}, {}},
      {"the mouse", control::LookMode::Mouse, 2, "",
       {"the stage's player turned with the mouse (" + gate + "); 41 ticks, 3 shots"},
       {"helicopter compass ownerdraw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClient client;
    // One helicopter mark in the report is enough for the helicopter step to succeed when it is
    // reached, so the passing case depends on the look mode alone.
    client.document = Json{{"hud", Json{{"report", Json{{"helicopter_marks", 1}}}}}, {"listen_server", Json::object()}};
    testkit::TempDir dir;
    // A capture of the size a real one has at least.
    const std::filesystem::path shot = dir.write("shot.png", std::string(4096, 'p'));
    // The fake writes no picture of its own, so a capture is answered with the path of the file
    // prepared above.
    client.hook = [&shot](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") == "capture") return Json{{"ok", true}, {"path", shot.string()}};
      return std::nullopt;
    };
    control::testing::FakeProgram program(control::testing::client_script(client));
    auto session = control::connect(program.address(), dir.path());
    ASSERT_TRUE(session);
    control::LookDriver look;
    look.look_mode = c.mode;
    look.note = gate;
    look.key_turns = 5;
    look.mouse_turns = c.mouse_turns;
    look.steering_steps = 41;
    look.shots = 3;
    std::vector<std::string> notes;
    const auto ruled = mouse_look_rule(*session, look, notes);
    if (c.failure.empty()) {
      EXPECT_TRUE(ruled) << ruled.error().message;
    } else {
      ASSERT_FALSE(ruled);
      EXPECT_EQ(ruled.error().message, c.failure);
    }
    EXPECT_EQ(notes, c.notes);
    std::vector<std::string> steps;
    for (const Json& step : session->steps()) steps.push_back(step["step"].get<std::string>());
    EXPECT_EQ(steps, c.steps);
    // When the rule fails it must do so from the driver's record alone, without asking the client
    // for anything.
    if (c.steps.empty()) EXPECT_TRUE(program.requests().empty());
  }
}

// The person looks along yaw 10 at 0.11 degrees a mouse count. A look mode already found out is left alone;
// an untried one turns a quarter by the mouse and back; a client that drops the motion turns with the arrow
// keys instead, so the mouse-look rule still fails on it.
TEST(ClientHudStage, TheLookRoundTurnsThroughTheMouseAndBack) {
  // A quarter turn is 90 / 0.11, about 818.18 counts. Moving by -818.18 raises the yaw from 10 to
  // 100, and the opposite motion brings it back, which adds two mouse turns: 1 becomes 3 and 0
  // becomes 2. When the motion is dropped only the first one is sent, and the count of mouse turns
  // stays at 0.
  struct Case {
    std::string_view what;
    control::LookMode mode_before;
    std::uint32_t mouse_turns;
    bool takes_motion;
    std::vector<double> mouse_dx;
    control::LookMode mode;
    std::uint32_t mouse_turns_after;
    double yaw_after;
  };
  const Case cases[] = {
      {"found to take the mouse", control::LookMode::Mouse, 1, true, {}, control::LookMode::Mouse, 1, 10},
      {"found to drop it", control::LookMode::ArrowKeys, 0, false, {}, control::LookMode::ArrowKeys, 0, 10},
      {"untried after a mouse turn", control::LookMode::Untried, 1, true, {-90 / 0.11, 90 / 0.11},
       control::LookMode::Mouse, 3, 10},
      {"never turned", control::LookMode::Untried, 0, true, {-90 / 0.11, 90 / 0.11}, control::LookMode::Mouse, 2, 10},
      {"motion dropped", control::LookMode::Untried, 0, false, {-90 / 0.11}, control::LookMode::ArrowKeys, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClient client;
    client.document = Json{{"player", Json{{"aim_angles", Json{0.0, 10.0}}, {"alive", true}}},
                           {"hud", Json{{"live", Json{{"killcam", false}}}}},
                           {"client", Json{{"focused", true}}},
                           {"console", Json{{"open", false}}}};
    std::vector<double> dx;
    // The fake keeps just enough state for the round: the backquote key flips the console, and
    // mouse motion changes the yaw. Requests it doesn't handle return nothing and get the fake
    // client's ordinary answer.
    client.hook = [&c, &dx](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "key" && request.value("name", "") == "backquote") {
        document["console"]["open"] = !document["console"]["open"].get<bool>();
      }
      if (request.value("cmd", "") != "mouse") return std::nullopt;
      // Recorded before deciding whether the motion takes effect, so a dropped motion still counts
      // as sent. The request succeeds either way, which means the driver can learn of the drop
      // only by looking at the yaw.
      dx.push_back(request.value("dx", 0.0));
      if (c.takes_motion) {
        const double yaw = document["player"]["aim_angles"][1].get<double>() - dx.back() * 0.11;
        // Keeps the yaw between -180 and 180, so a turn across the seam is seen as a wrapped angle
        // rather than an ever larger one.
        document["player"]["aim_angles"][1] = std::remainder(yaw, 360.0);
      }
      return Json::object();
    };
    testkit::TempDir dir;
    control::testing::FakeProgram program(control::testing::client_script(client));
    auto session = control::connect(program.address(), dir.path());
    ASSERT_TRUE(session);
    control::LookDriver look;
    look.yaw_per_count = 0.11f;
    look.pitch_per_count = 0.11f;
    look.yaw_key_speed = 140;
    look.look_mode = c.mode_before;
    look.mouse_turns = c.mouse_turns;
    const auto looked = look_round(*session, look);
    ASSERT_TRUE(looked) << looked.error().message;
    // Fatal, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(dx.size(), c.mouse_dx.size());
    for (std::size_t i = 0; i < dx.size(); ++i) EXPECT_NEAR(dx[i], c.mouse_dx[i], 0.01);
    EXPECT_EQ(look.look_mode, c.mode);
    EXPECT_EQ(look.mouse_turns, c.mouse_turns_after);
    EXPECT_NEAR(client.document["player"]["aim_angles"][1].get<double>(), c.yaw_after, 0.01);
    // No key may remain pressed after the round, in particular in the case that falls back to the
    // arrow keys. A held key would go on turning the view in the steps that follow.
    EXPECT_TRUE(look.held.empty());
  }
}

// The replies carry "ok" and "id" next to the cvars. The id goes from 4 to 9 and must not be
// listed as a change. A cvar that appears only in the later reply, like voice_global, does count
// as changed.
TEST(ClientHudStage, TheVoiceCvarsNote) {
  const Json before = Json::parse(R"({"ok": true, "id": 4, "sv_voice": "0", "cl_voice": "1"})");
  const Json after = Json::parse(R"({"ok": true, "id": 9, "sv_voice": "1", "cl_voice": "1", "voice_global": "0"})");
  EXPECT_EQ(changed_cvars_note(changed_cvars(before, after)),
            R"(cvars the voice steps changed: ["sv_voice", "voice_global"])");
  EXPECT_EQ(changed_cvars_note(changed_cvars(before, before)), "cvars the voice steps changed: []");
}

TEST(ClientHudStage, SettlesTheReasonInItsOrder) {
  // This is the control run's layout, the input of run_summary, so the good summary is taken apart
  // and put back under the run's names: hud_draw under hud.stats, and hud under hud.report.
  // missing_images sits inside hud here, though it is a top-level key in the summary.
  const Json good_run{{"steps", good_summary()["steps"]},
                      {"hud", Json{{"stats", good_summary()["hud_draw"]}, {"report", good_summary()["hud"]},
                                   {"missing_images", Json::array()}}},
                      {"net", Json{{"view", good_summary()["net"]["view"]}}},
                      {"render", good_summary()["render"]}};
  Json bad_run = good_run;
  bad_run["hud"]["stats"]["chat"] = 0u;
  const control::ExitOutcome clean{true, 0};
  struct Case {
    std::string_view what;
    util::Result<void> chain;
    util::Result<Json> run;
    control::ExitOutcome exit;
    std::optional<std::string> reason;
  };
  // Cases with two faults fix the precedence. A failed step wins over a killed client, and a
  // failing summary wins over exit code 2. The first field of the exit outcome says whether the
  // client quit by itself, so false means killed whatever the code is.
  const Case cases[] = {
      {"all well", {}, good_run, clean, std::nullopt},
      {"a failed step", util::fail("chat: the chat line never came back"), good_run, control::ExitOutcome{false, 0},
       "chat: the chat line never came back"},
      {"no run record", {}, util::fail("hud/control-run.json: No space left on device"), clean,
       "the run's report could not be read: hud/control-run.json: No space left on device"},
      {"killed", {}, good_run, control::ExitOutcome{false, 0}, "the client did not quit and was killed"},
      {"exit code 2", {}, good_run, control::ExitOutcome{true, 2}, "the client exited 2"},
      {"summary before exit code", {}, bad_run, control::ExitOutcome{true, 2},
       "the chat line the player typed never came back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    // Valid captures, so the night vision comparison passes where it is reached and can't hide the
    // reason under test. The two files written next hold plain text, since here they only need to
    // exist to be listed.
    write_night_vision(dir, "hud");
    dir.write("hud/killcam.png", "png");
    dir.write("hud/scoreboard.png", "png");
    StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
    settle(report, Outcome{c.chain, c.run, c.exit}, dir / "hud");
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    // The list has a fixed order that doesn't follow the order of writing. The run file is listed
    // as well, though this test never writes it, even when reading the run failed.
    EXPECT_EQ(report.files, (std::vector<std::string>{"hud/control-run.json", "hud/scoreboard.png",
                                                      "hud/night_vision_off.png", "hud/night_vision_still.png",
                                                      "hud/night_vision.png", "hud/killcam.png"}));
    EXPECT_EQ(report.notes.back(), kClosingNote);
    // Metrics only for a passing chain with a run record.
    EXPECT_EQ(report.metrics.contains("hud.killcam_frames"), c.chain && c.run.has_value());
    // The stats have no waypoint count, and a missing counter must be left out of the metrics
    // rather than reported as zero.
    EXPECT_FALSE(report.metrics.contains("hud.waypoints_max"));
    // The night vision pictures are measured only after the chain, the run record and the summary
    // have passed; a bad exit code doesn't prevent it. The condition recognises the summary case
    // by its text, so renaming that case means changing this line too.
    EXPECT_EQ(report.metrics.contains("nv.min_gain"), c.run.has_value() && c.chain && c.what != "summary before exit code");
  }
}

// A speaker that has its body at once, or never; it remembers being stopped.
class FakeSpeaker final : public Speaker {
 public:
  FakeSpeaker(std::optional<std::uint32_t> slot, bool& stopped) : slot_(slot), stopped_(stopped) {}
  std::optional<std::uint32_t> client_slot() const override { return slot_; }
  void stop() override { stopped_ = true; }

 private:
  std::optional<std::uint32_t> slot_;
  // A reference to the test's own flag, because the speaker belongs to the code being tested and
  // may be gone by the time the test looks. The log that holds the flag has to outlive it.
  bool& stopped_;
};

// `server` stays empty until a speaker is started, which lets a test tell "never started" from
// "started with some address".
struct SpeakerLog {
  std::optional<net::Address> server;
  bool stopped = false;
};

SpeakerStart fake_speaker(std::optional<std::uint32_t> slot, SpeakerLog& log) {
  // The slot is copied but the log is captured by reference, so the log must live as long as the
  // returned starter is in use. The starter always succeeds; a speaker without a body is modelled
  // by an empty slot, not by an error.
  return [slot, &log](const net::Address& server,
                      const std::filesystem::path&) -> std::expected<std::unique_ptr<Speaker>, std::string> {
    log.server = server;
    return std::make_unique<FakeSpeaker>(slot, log.stopped);
  };
}

// A listen server at port 28960 whose HUD lists the speaker in slot 5 on the given side; the talker marks
// grow only while cg_drawTalk lets the speaker's side through (`leaky`: always).
FakeClient::Hook voice_server(bool enemy, bool leaky) {
  // The filter is kept inside the closure and survives from one request to the next, starting with
  // everybody shown. The lambda is mutable for that reason.
  return [enemy, leaky, filter = std::string("ALL")](const Json& request, Json& document) mutable -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    // Without listen_addr in the document the request falls through to the fake's ordinary answer,
    // which is how a test takes the address away.
    if (cmd == "server" && request.value("op", "") == "state" && document.contains("listen_addr")) {
      return Json{{"ok", true}, {"addr", document["listen_addr"]}};
    }
    if (cmd == "cvar" && request.value("name", "") == "cg_drawTalk") filter = request.value("value", "");
    if (cmd == "wait") {
      // One more mark for each wait, and only if the filter names the speaker's side. With an
      // enemy speaker, ENEMY lets the count grow and FRIENDLY freezes it. The count never falls,
      // so a check has to compare it before and after a wait.
      const bool shown = leaky || filter == "ALL" || filter == (enemy ? "ENEMY" : "FRIENDLY");
      Json& marks = document["hud"]["report"]["talker_marks"];
      if (shown) marks = marks.get<int>() + 1;
    }
    return std::nullopt;
  };
}

// Member order matters. The session uses the clock and the program, and the program serves the
// client, so the session is declared last: it is built after them and destroyed before them.
struct VoiceFixture {
  platform::ManualClock clock;
  FakeClient client;
  control::testing::FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));

  // The document and hook are filled in after the session has connected, which works because the
  // running program reads the client object itself. Tests may change the document later for the
  // same reason.
  VoiceFixture(bool enemy, bool leaky, Json talkers) {
    client.document = Json{{"listen_addr", "0.0.0.0:28960"},
                           {"listen_server", Json::object()},
                           {"hud", Json{{"report", Json{{"talker_marks", 0}, {"talkers", std::move(talkers)}}}}}};
    // The hook holds a pointer to this fixture for its clock, so the fixture must stay where it
    // was built. The clock moves first, then the voice rules answer.
    client.hook = [this, inner = voice_server(enemy, leaky)](const Json& request, Json& document) {
      if (request.value("cmd", "") == "wait") clock.advance(std::chrono::milliseconds(request.value("timeout_ms", 0)));
      return inner(request, document);
    };
  }
  // The server cvar values set, in order, as "name=value".
  std::vector<std::string> server_cvars() const {
    std::vector<std::string> set;
    for (const Json& request : program.requests()) {
      if (request.value("cmd", "") == "server" && request.value("op", "") == "cvar") {
        set.push_back(request.value("name", "") + "=" + request.value("value", ""));
      }
    }
    return set;
  }
};

const std::vector<std::string> kVoiceOn = {"sv_voice=1", "voice_global=1", "voice_deadChat=1"};
// Switching off goes through the same three cvars in the same order as switching on. The
// comparison is exact, so an extra or repeated write fails it too.
const std::vector<std::string> kVoiceOnAndOff = {"sv_voice=1", "voice_global=1", "voice_deadChat=1",
                                                  "sv_voice=0", "voice_global=0", "voice_deadChat=0"};

TEST(ClientHudVoice, TheSpeakerIsDrawnListedAndFiltered) {
  struct Case {
    std::string_view what;
    bool enemy;
    bool leaky;
    Json talkers;
    std::optional<std::uint32_t> slot;
    std::string error;  // empty: passes
    std::string note;
  };
  // In the leaky case each wait adds a mark whatever the filter: two waits bring the count to 2
  // and the one under ENEMY makes it 3, which is the "2 -> 3" in the error. Its talker entry lacks
  // the third field and is read as a friend. The note is already written by then, whereas a wrong
  // name or slot fails before it.
  const Case cases[] = {
      {"an enemy speaker", true, false, Json::parse(R"([[5, "voicebot", true]])"), 5u, "", "speaker client 5, enemy true"},
      {"a teammate speaker", false, false, Json::parse(R"([[5, "voicebot", false]])"), 5u, "",
       "speaker client 5, enemy false"},
      {"a teammate still drawn", false, true, Json::parse(R"([[5, "voicebot"]])"), 5u,
       "cg_drawTalk ENEMY still drew the friendly talker (2 -> 3 icons)", "speaker client 5, enemy false"},
      {"another name", true, false, Json::parse(R"([[5, "bob", true]])"), 5u,
       R"(the talker is named "bob" instead of voicebot)", ""},
      {"not listed", true, false, Json::parse(R"([[6, "voicebot", true]])"), 5u,
       R"(the talkers [[6,"voicebot",true]] do not list the speaker, client 5)", ""},
      {"no body", true, false, Json::array(), std::nullopt, "the speaker never got a body on the listen server", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiceFixture f(c.enemy, c.leaky, c.talkers);
    SpeakerLog log;
    std::vector<std::string> notes;
    const auto checked = received_voice_talker_ownerdraws(f.session, "/install", notes, fake_speaker(c.slot, log));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
    EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    ASSERT_TRUE(log.server);
    EXPECT_EQ(net::format_address(*log.server), "127.0.0.1:28960");
    // Expected in the failing cases too: once started, the speaker is stopped and the voice cvars
    // are switched off on each way out, including when it never got a body.
    EXPECT_TRUE(log.stopped);
    EXPECT_EQ(f.server_cvars(), kVoiceOnAndOff);
  }
}

TEST(ClientHudVoice, NoListenAddressNoSpeaker) {
  VoiceFixture f(true, false, Json::array());
  // Only the address is taken away. The speaker handed in below would get slot 5, so the missing
  // address is the one thing that can fail.
  f.client.document.erase("listen_addr");
  SpeakerLog log;
  std::vector<std::string> notes;
  const auto checked = received_voice_talker_ownerdraws(f.session, "/install", notes, fake_speaker(5u, log));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "the listen server did not say its address");
  // The starter was never called, so there is no speaker to stop.
  EXPECT_FALSE(log.server);
  EXPECT_EQ(f.server_cvars(), kVoiceOn);
}

// A client that joins, spawns and talks at once; its console opens and closes with its key.
TEST(ClientHudStage, TheChainRunsInOrderAndStopsAtItsFirstFailure) {
  FakeClient client;
  client.document = Json{{"console", Json{{"open", false}}},
                         {"listen_addr", "0.0.0.0:28960"},
                         {"listen_server", Json::object()},
                         {"menu", Json{{"open", Json{"team_marinesopfor"}},
                                       {"items", Json::array({Json{{"menu", "team_marinesopfor"},
                                                           {"name", "auto_assign"},
                                                           {"visible", true},
                                                           {"rect", Json{0, 0, 8, 8}}}})}}},
                         {"net", Json{{"spawned", true}}},
                         {"player", Json{{"alive", true}, {"killcam", false}}},
                         {"client", Json{{"seconds", 31.5}}},
                         {"hud", Json{{"report", Json{{"local_talker_marks", 1},
                                                      {"talker_marks", 0},
                                                      {"talkers", Json::parse(R"([[5, "voicebot", true]])")}}}}}};
  client.hook = [voice = voice_server(true, false)](const Json& request, Json& document) -> std::optional<Json> {
    // Letting go of the button counts as the click. The first release swaps the team menu for the
    // class menu, and the next one closes it, which carries the chain through its two menu steps
    // without modelling positions.
    if (request.value("cmd", "") == "button" && request.value("action", "") == "up") {
      Json& menu = document["menu"];
      // A single text in braces makes a list of one, the same shape as the menu's list of open
      // menus. Comparing with the bare text would never match.
      const bool on_team = menu["open"] == Json{"team_marinesopfor"};
      menu = on_team ? Json{{"open", Json{"changeclass"}},
                            {"items", Json::array({Json{{"menu", "changeclass"},
                                                {"name", "Assault"},
                                                {"visible", true},
                                                {"rect", Json{0, 0, 8, 8}}}})}}
                     : Json{{"open", Json::array()}, {"items", Json::array()}};
    }
    // Button releases are passed on as well, so the voice behaviour applies on top of the menu
    // changes.
    return voice(request, document);
  };
  control::testing::FakeProgram program(control::testing::client_script(client));
  testkit::TempDir dir;
  auto session = control::connect(program.address(), dir.path());
  ASSERT_TRUE(session);
  std::vector<std::string> notes;
  SpeakerLog log;
  const auto chain = run_chain(*session, dir.path(), notes, fake_speaker(5u, log));
  ASSERT_FALSE(chain);
  // The fake has no record level entry, so this step fails at once and marks the point up to which
  // the fake can follow the chain.
  EXPECT_EQ(chain.error().message, "record level ownerdraw: missing winvoice_mic_reclevel");
  std::vector<std::string> names;
  for (const Json& step : session->steps()) names.push_back(step["step"].get<std::string>());
  // The failing step is recorded too, as the last name, and nothing after it appears. A step added
  // or moved before this point has to be entered here.
  EXPECT_EQ(names, (std::vector<std::string>{"team menu", "class menu", "spawn", "voice talking ownerdraw",
                                             "received voice talker ownerdraws", "record level ownerdraw"}));
  EXPECT_EQ(notes, (std::vector<std::string>{"speaker client 5, enemy true"}));
  // The first cvars snapshot goes out right before the voice talker step, which the bots sit out.
  const auto requests = program.requests();
  // One text per request at the same index, which is what lets the position found here be used on
  // `requests` further down.
  const auto words = control::testing::request_words(requests);
  const auto snapshot = std::ranges::find(words, "cvars");
  ASSERT_NE(snapshot, words.end());
  // The lines below read the neighbours on both sides of the snapshot, so it mustn't be the last
  // request.
  ASSERT_LT(snapshot + 1, words.end());
  EXPECT_EQ(*(snapshot - 1), "server sv_voice");
  EXPECT_EQ(requests[static_cast<std::size_t>(snapshot + 1 - words.begin())].value("line", ""), "set bot_idle 1");
  const auto lines = client.document["listen_server"]["lines"];
  ASSERT_TRUE(lines.is_array());
  const auto idle = std::ranges::find(lines, Json("set bot_idle 1"));
  ASSERT_NE(idle, lines.end());
  // The search starts at the line that idled the bots, so an earlier "set bot_idle 0" can't
  // satisfy it. The bots have to be freed after the step.
  EXPECT_NE(std::find(idle, lines.end(), Json("set bot_idle 0")), lines.end()) << lines.dump();
  // The record can still be written after the chain has failed, and it lands in the directory the
  // session was connected with.
  ASSERT_TRUE(control::write_run(*session, control::kRunFile, {}));
  EXPECT_TRUE(std::filesystem::exists(dir / "control-run.json"));
}

}  // namespace
}  // namespace harness::client_hud
