// The client-flythrough stage: its settings, the run plan per monitor, the pose and video checks, the run
// check over a run folder, and the stage's flow over a stand-in client.
#include "harness/stages/client_match/client_flythrough.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include <nlohmann/json.hpp>
#include <cmath>
#include <optional>
#include <set>

namespace harness::client_flythrough {
namespace {

using Json = nlohmann::json;

// A "0" is a setting of its own and is not replaced by the default. The last text is 2^64, one
// more than the type holds, so it falls back to 12 just as "ten" does.
TEST(FlythroughSettings, WholeSecondsOrTheDefault) {
  struct Case {
    std::optional<std::string> text;
    std::uint64_t seconds;
  };
  const Case cases[] = {{std::nullopt, 12}, {"", 12},    {" 30 \t", 30}, {"+7", 7},  {"-3", 12},
                        {"2.5", 12},        {"ten", 12}, {"1 2", 12},    {"0", 0},   {"18446744073709551616", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(unset)"));
    platform::FakeEnvironment env;
    // The variable is set only when the case has a text, which keeps "unset" and "set but empty"
    // two separate cases.
    if (c.text) env.set("ORVIK_FLYTHROUGH_SECS", *c.text);
    EXPECT_EQ(setting_seconds(env, "ORVIK_FLYTHROUGH_SECS", 12), c.seconds);
  }
}

// Builds a monitor in one call. The refresh is in millihertz, and the defaults for the primary
// mark and the name let the plan tests spell out only the native mode and the list.
harness::Monitor monitor(std::uint32_t width, std::uint32_t height, std::uint32_t refresh, std::vector<harness::Mode> modes,
                         bool primary = true, std::string name = "m") {
  return {.name = std::move(name), .primary = primary, .native = {width, height, refresh}, .modes = std::move(modes)};
}

// Keeps the plan's order, so comparing the result with a list pins both which runs are planned and
// their sequence.
std::vector<std::string> slugs(const std::vector<FlythroughMode>& plan) {
  std::vector<std::string> out;
  for (const FlythroughMode& mode : plan) out.push_back(mode.slug);
  return out;
}

TEST(FlythroughPlan, TheRunsFollowTheNativeModeAndTheListedRates) {
  // At 1280 x 1024 a 1280 x 720 window fits and a 1920 x 1080 one does not. The 75 Hz entry brings
  // no exclusive run because its size, 800 x 600, is not the native one.
  const auto small = plan_runs(monitor(1280, 1024, 60000, {{1280, 1024, 60000}, {800, 600, 75000}}));
  EXPECT_EQ(slugs(small), (std::vector<std::string>{"native-borderless", "1280x720-windowed", "native-immediate",
                                                    "native-mailbox", "mp_marsh-1280x720", "mp_ruins_snow-1280x720"}));
  // The map runs keep the native 60000 mHz, although the listing also has a mode at 75000 mHz.
  EXPECT_EQ(small[4], (FlythroughMode{.slug = "mp_marsh-1280x720", .map = "mp_marsh", .present = "auto", .width = 1280,
                                      .height = 720, .refresh_mhz = 60000, .fullscreen = Fullscreen::Windowed}));

  // Three modes have the native size: the one at the native rate is no candidate, and 144000 mHz
  // wins over 120000. The 165000 mHz mode is faster still but has another size, so it cannot be
  // the exclusive mode. The map runs move up to 1920 x 1080 because the monitor has room for it.
  const auto large = plan_runs(monitor(2560, 1440, 60000,
                                       {{2560, 1440, 60000}, {2560, 1440, 120000}, {2560, 1440, 144000}, {1024, 768, 165000}}));
  EXPECT_EQ(slugs(large), (std::vector<std::string>{"native-borderless", "1920x1080-windowed", "1280x720-windowed",
                                                    "exclusive-2560x1440-144000mhz", "native-immediate", "native-mailbox",
                                                    "mp_marsh-1920x1080", "mp_ruins_snow-1920x1080"}));
  EXPECT_EQ(large[1].refresh_mhz, 165000u);  // the highest of any listed size
  EXPECT_EQ(large[3], (FlythroughMode{.slug = "exclusive-2560x1440-144000mhz", .map = "mp_ruins", .present = "auto",
                                      .width = 2560, .height = 1440, .refresh_mhz = 144000,
                                      .fullscreen = Fullscreen::Exclusive}));
  EXPECT_EQ(large[5].present, "mailbox");

  // The only listed mode of the native size runs at the native rate, which leaves nothing for an
  // exclusive run to switch to.
  const auto only_native = plan_runs(monitor(1920, 1080, 60000, {{1920, 1080, 60000}}));
  EXPECT_EQ(std::ranges::count_if(only_native, [](const auto& m) { return m.fullscreen == Fullscreen::Exclusive; }), 0);
  // A rate below the native one also earns an exclusive run: what counts is that 50000 mHz differs
  // from 60000, not that it is higher.
  const auto slower = plan_runs(monitor(1920, 1080, 60000, {{1920, 1080, 50000}}));
  EXPECT_EQ(slower[3].slug, "exclusive-1920x1080-50000mhz");

  // Below 1280 x 720 the last two runs still use 1280 x 720.
  const auto tiny = plan_runs(monitor(1024, 768, 60000, {}));
  // 1024 x 768 is tall enough for a 1280 x 720 window but too narrow, so both sides have to fit
  // before a windowed run is planned. The empty mode list rules out the exclusive run.
  EXPECT_EQ(slugs(tiny), (std::vector<std::string>{"native-borderless", "native-immediate", "native-mailbox",
                                                   "mp_marsh-1280x720", "mp_ruins_snow-1280x720"}));
}

TEST(FlythroughPlan, TheMonitorIsThePrimaryOrTheFirst) {
  DisplayModes listing;
  EXPECT_EQ(choose_monitor(listing), nullptr);
  // With no monitor marked primary, position decides. Once "c" is added at the end with the mark,
  // the mark outranks position.
  listing.monitors = {monitor(1, 1, 1, {}, false, "a"), monitor(1, 1, 1, {}, false, "b")};
  EXPECT_EQ(choose_monitor(listing)->name, "a");
  listing.monitors.push_back(monitor(1, 1, 1, {}, true, "c"));
  EXPECT_EQ(choose_monitor(listing)->name, "c");
}

TEST(FlythroughPlan, TheClientWords) {
  // Millihertz become hertz without trailing zeros: 59940 gives "59.94", not "59.940", and a whole
  // number gets no decimal point.
  EXPECT_EQ(refresh_text(60000), "60");
  EXPECT_EQ(refresh_text(59940), "59.94");
  const FlythroughMode mode{.slug = "native-mailbox", .map = "mp_ruins", .present = "mailbox", .width = 2560,
                            .height = 1440, .refresh_mhz = 143856, .fullscreen = Fullscreen::Borderless};
  // The output folder is the stage folder plus the slug, while the configuration folder hangs
  // directly off the stage folder and does not depend on the run. The comparison pins the order of
  // the words too, so a word added to the command line has to be added here at the same place.
  EXPECT_EQ(run_args(mode, "/inst", "/stage", 30),
            (std::vector<std::string>{"--install", "/inst", "--config-dir", "/stage/config", "--harness-profile", "--map",
                                      "mp_ruins", "--present", "mailbox", "--flythrough", "--duration", "30", "--out",
                                      "/stage/native-mailbox", "--video", "--screenshot", "--size", "2560x1440",
                                      "--refresh", "143.856", "--fullscreen", "borderless"}));
}

// The horizontal field of view that an angle of 65 on a 4:3 screen widens to at 16:9: 2 *
// atan(tan(32.5 deg) * (16/9) / (4/3)), where tan(32.5 deg) is about 0.637, times 4/3 is about
// 0.849, and twice its arc tangent is about 80.69 degrees.
constexpr double kFov65At1080p = 80.69094375281911;

// A pose that meets every rule together with kPoseTable, so that a case's edit is the only reason
// for its failure. The eye's height is 30.005 while the console line says 30, which the check has
// to accept as rounding. Frame 2 must stay a frame of the table.
PoseJson good_pose() {
  return {.map = "mp_ruins", .frame = 2, .origin = {10, 20, 30.005}, .yaw = 90, .pitch = -5, .cg_fov = 65,
          .fov_x = kFov65At1080p, .width = 1920, .height = 1080, .setviewpos = "setviewpos 10 20 30 90 -5"};
}

// Row 2 is the pose of good_pose with its field of view rounded to five places, so the match needs
// a tolerance. Rows 1 and 3 stand elsewhere, because a table whose eye never changes place fails.
constexpr std::string_view kPoseTable =
    "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n"
    "1,0,0,30,90,-5,0,65,80.69\n"
    "2,10,20,30.005,90,-5,0,65,80.69094\n"
    "3,20,40,30,90,-5,0,65,80.69\n";

// check_pose stops at the first disagreement, so a case can show that a rule passed by expecting
// the message of a later one. The two "in range" cases do this: their empty table is reported only
// after the angles were accepted.
TEST(FlythroughPose, EachRuleInTurn) {
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::string_view label;
    void (*edit)(PoseJson&);
    std::string_view table;
    // The expected row count is given apart from the table, so that the two can disagree.
    std::uint64_t frames;
    std::optional<std::string> failure;
  };
  // Yaw runs from -180 up to but not including 180, and pitch 90 is still allowed. At 1280 x 1024
  // the angle 65 narrows: 0.637 * (5/4) / (4/3) is about 0.597, which gives 61.70 degrees. A blank
  // line counts as a row but not as a complete one, so three lines for three frames still fail. A
  // frame field of 2.7 is taken as frame 2, and its height 30.1 is 0.095 away from 30.005, which
  // is too far.
  const Case cases[] = {
      {"a good pose", [](PoseJson&) {}, kPoseTable, 3, std::nullopt},
      {"two blanks and a stray word in the line", [](PoseJson& p) { p.setviewpos = "setviewpos 10  20 x 30 90 -5"; },
       kPoseTable, 3, std::nullopt},
      {"another map", [](PoseJson& p) { p.map = "mp_\"x"; }, kPoseTable, 3,
       "the pose names map \"mp_\\\"x\", the run was mp_ruins"},
      {"a sixth number", [](PoseJson& p) { p.setviewpos = "setviewpos 10 20 30 90 -5 1"; }, kPoseTable, 3,
       "the pose's line \"setviewpos 10 20 30 90 -5 1\" is not setviewpos with its eye [10, 20, 30.005], yaw 90 and "
       "pitch -5"},
      {"a number missing", [](PoseJson& p) { p.setviewpos = "setviewpos 10 20 30 90"; }, kPoseTable, 3,
       "the pose's line \"setviewpos 10 20 30 90\" is not setviewpos with its eye [10, 20, 30.005], yaw 90 and pitch -5"},
      {"a longer command word", [](PoseJson& p) { p.setviewpos = "setviewposx 10 20 30 90 -5"; }, kPoseTable, 3,
       "the pose's line \"setviewposx 10 20 30 90 -5\" is not setviewpos with its eye [10, 20, 30.005], yaw 90 and "
       "pitch -5"},
      {"yaw -180 is in range", [](PoseJson& p) { p.yaw = -180; p.setviewpos = "setviewpos 10 20 30 -180 -5"; },
       "", 3, "frames.pose.csv is missing or has no header"},
      {"yaw 180 is not", [](PoseJson& p) { p.yaw = 180; p.setviewpos = "setviewpos 10 20 30 180 -5"; }, kPoseTable, 3,
       "the pose's angles yaw 180 pitch -5 are outside the stock ranges"},
      {"pitch 90 is in range", [](PoseJson& p) { p.pitch = 90; p.setviewpos = "setviewpos 10 20 30 90 90"; }, "", 3,
       "frames.pose.csv is missing or has no header"},
      {"cg_fov 64.9", [](PoseJson& p) { p.cg_fov = 64.9; }, kPoseTable, 3,
       "the pose's cg_fov 64.9 at 1920x1080 widens to 80.58, not its fov_x 80.69094375281911"},
      {"a 5:4 window", [](PoseJson& p) { p.width = 1280; p.height = 1024; }, kPoseTable, 3,
       "the pose's cg_fov 65 at 1280x1024 widens to 61.70, not its fov_x 80.69094375281911"},
      {"a header with a carriage return", [](PoseJson&) {},
       "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\r\n2,10,20,30.005,90,-5,0,65,80.69094\r\n3,0,0,0,90,-5,0,65,80.69\r\n", 2,
       std::nullopt},
      {"another header", [](PoseJson&) {}, "frame,x,y,z\n", 0, "frames.pose.csv is missing or has no header"},
      {"a row fewer than the timed frames", [](PoseJson&) {}, kPoseTable, 4,
       "frames.pose.csv has 3 rows, not one complete row for each of the 4 timed frames"},
      {"a blank line among the rows", [](PoseJson&) {},
       "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n1,0,0,30,90,-5,0,65,80.69\n\n2,10,20,30.005,90,-5,0,65,80.69094\n", 3,
       "frames.pose.csv has 3 rows, not one complete row for each of the 3 timed frames"},
      {"a field that is no number", [](PoseJson&) {},
       "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n1,0,0,30,90,-5,0,65,x\n2,10,20,30.005,90,-5,0,65,80.69094\n", 2,
       "frames.pose.csv has 2 rows, not one complete row for each of the 2 timed frames"},
      {"no row for the frame", [](PoseJson& p) { p.frame = 9; }, kPoseTable, 3,
       "frames.pose.csv has no row for the screenshot's frame 9"},
      {"the row elsewhere", [](PoseJson&) {},
       "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n2.7,10,20,30.1,90,-5,0,65,80.69\n3,0,0,0,90,-5,0,65,80.69\n", 2,
       "frames.pose.csv row for frame 2 is [2.7, 10, 20, 30.1, 90, -5, 0, 65, 80.69], not the screenshot's pose"},
      {"a camera that only turns", [](PoseJson&) {},
       "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n2,10,20,30.005,90,-5,0,65,80.69094\n3,10,20,30.005,0,-5,0,65,80.69\n", 2,
       "frames.pose.csv: the camera never moved along the tour"},
      {"a single row", [](PoseJson&) {}, "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n2,10,20,30.005,90,-5,0,65,80.69094\n",
       1, "frames.pose.csv: the camera never moved along the tour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh good pose, so no edit carries over into the next one.
    PoseJson pose = good_pose();
    c.edit(pose);
    // The whole message is compared, including how numbers print: the widened angle has two
    // decimals, while the pose's own fields keep all their digits.
    EXPECT_EQ(check_pose(pose, "mp_ruins", c.table, c.frames), c.failure);
  }
}

// Twelve seconds at 30 frames a second are 360 slots, numbered 0 to 359. The fields depend on each
// other: frames, dropped and pacing_missed add up to the due slots, the four loss counts add up to
// dropped, and duration_ticks is last minus first encoded slot plus one. A case that changes one
// has to change its partners, or it sets off further failures.
VideoJson good_video() {
  return {.file = "flythrough.mp4", .frames = 360, .dropped = 0, .source_width = 1280, .source_height = 720,
          .width = 1280, .height = 720, .fps = 30, .ring_full = 0, .queue_full = 0, .map_failed = 0, .gpu_reset = 0,
          .pacing_missed = 0, .first_slot = 0, .last_slot = 359, .first_encoded_slot = 0, .last_encoded_slot = 359,
          .duration_ticks = 360};
}

// The slug heads the names of all metrics, series, notes and files in the tests below. The mode's
// 1920 x 1080 differs from the recording's 1280 x 720 source, and the check does not compare the
// two.
const FlythroughMode kMode{.slug = "native-borderless", .map = "mp_ruins", .present = "auto", .width = 1920,
                           .height = 1080, .refresh_mhz = 60000, .fullscreen = Fullscreen::Borderless};

// The bound is 1280 x 720 and each side is rounded down to an even number. For 1366 x 768 the
// width limits: 768 * 1280 / 1366 is 719.6, which becomes 718. For 1281 x 721 the height limits:
// 1281 * 720 / 721 is 1279.2, which becomes 1278. For 1280 x 1024 the factor 720 / 1024 gives
// exactly 900, and 800 x 600 stays as it is.
TEST(FlythroughVideo, TheOutputSizeIsBoundedEvenAndNeverScaledUp) {
  struct Case {
    std::uint32_t source_width, source_height, width, height;
  };
  const Case cases[] = {{1920, 1080, 1280, 720}, {1366, 768, 1280, 718}, {1281, 721, 1278, 720},
                        {1280, 1024, 900, 720},  {800, 600, 800, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{}", c.source_width, c.source_height));
    VideoJson video = good_video();
    video.source_width = c.source_width;
    video.source_height = c.source_height;
    video.width = c.width;
    video.height = c.height;
    StageReport report;
    EXPECT_EQ(check_video(video, kMode, 12, report), std::vector<std::string>{});
  }
  // A 640 x 360 source fits the bound already, so the only right output is its own size, even
  // though 1280 x 720 has the same shape.
  VideoJson upscaled = good_video();
  upscaled.source_width = 640;
  upscaled.source_height = 360;
  StageReport report;
  EXPECT_EQ(check_video(upscaled, kMode, 12, report),
            (std::vector<std::string>{"video dimensions 1280x720 do not match bounded, aspect-preserved, even, no-upscale "
                                      "output 640x360 from 640x360"}));
  // An empty source fails although the recorded 0x0 equals the size computed from it: equality
  // alone is not enough. Only the first failure is compared here.
  VideoJson no_source = good_video();
  no_source.source_width = 0;
  no_source.source_height = 0;
  no_source.width = 0;
  no_source.height = 0;
  EXPECT_EQ(check_video(no_source, kMode, 12, report).front(),
            "video dimensions 0x0 do not match bounded, aspect-preserved, even, no-upscale output 0x0 from 0x0");
}

// The due slots run from first_slot to last_slot, both included, and everything is measured
// against their number. Most cases keep the counts balanced, so that only the rule named in the
// label is broken. When the due endpoints themselves cannot be used, that is the one failure
// expected, since no share can be worked out without them.
TEST(FlythroughVideo, TheAccountingOfDueSlots) {
  struct Case {
    std::string_view label;
    void (*edit)(VideoJson&);
    std::uint64_t seconds;
    std::vector<std::string> failures;
  };
  // The breakdown case adds UINT64_MAX and 1, which would wrap round to 0 and match dropped, so
  // the sum must notice the overflow. In the same way slots 0 to UINT64_MAX are 2^64 slots, a
  // count that no longer fits in 64 bits.
  const Case cases[] = {
      {"a good recording", [](VideoJson&) {}, 12, {}},
      {"340 kept, 10 dropped, 10 missed of 360",
       [](VideoJson& v) {
         // 340 + 10 + 10 accounts for all 360 due slots. What fails is the share not kept: 20 /
         // 360 is 5.6%, whether a frame was dropped or missed by the pacing.
         v.frames = 340;
         v.dropped = 10;
         v.ring_full = 10;
         v.pacing_missed = 10;
         v.last_encoded_slot = 339;
         v.duration_ticks = 340;
       },
       12,
       // 340 encoded frames span 340 of the 360 due slots: the 20 left over are a gap of 5.6% as well.
       {"video missing source opportunities exceed 5% (5.6%)", "video encoded endpoint gaps exceed 5% of due interval"}},
      {"a target rate of 60 and an unexplained drop",
       [](VideoJson& v) {
         // One frame is dropped while all four loss counts stay 0, so nothing explains it. The
         // loss itself, 1 of 360 or 0.3%, is far below the 5% limit and adds no failure of its
         // own.
         v.fps = 60;
         v.dropped = 1;
         v.frames = 359;
         v.last_encoded_slot = 358;
         v.duration_ticks = 359;
       },
       12,
       {"video target fps is 60, expected 30", "video dropped does not equal loss breakdown"}},
      {"a breakdown beyond 64 bits", [](VideoJson& v) { v.ring_full = UINT64_MAX; v.queue_full = 1; }, 12,
       {"video dropped does not equal loss breakdown"}},
      {"too few frames kept",
       [](VideoJson& v) {
         // 95 frames over 12 s are 7.9 a second, and 265 of 360 slots are 73.6%. The encoded
         // frames end at slot 94, so the missing ones form one gap at the end and break the
         // endpoint rule as well.
         v.frames = 95;
         v.pacing_missed = 265;
         v.last_encoded_slot = 94;
         v.duration_ticks = 95;
       },
       12,
       {"the recording kept 7.9 fps of 12 s: too few frames for the footage review",
        "video missing source opportunities exceed 5% (73.6%)", "video encoded endpoint gaps exceed 5% of due interval"}},
      {"no last slot", [](VideoJson& v) { v.last_slot.reset(); }, 12,
       {"video due endpoints are missing, reversed, or overflow"}},
      {"reversed slots", [](VideoJson& v) { v.first_slot = 400; }, 12,
       {"video due endpoints are missing, reversed, or overflow"}},
      {"a due interval of 64 bits", [](VideoJson& v) { v.first_slot = 0; v.last_slot = UINT64_MAX; }, 12,
       {"video due endpoints are missing, reversed, or overflow"}},
      {"a late start",
       [](VideoJson& v) {
         // Slots 31 to 390 are still 360 slots, so the length is right and only the start is late:
         // at 30 slots a second, slot 30 is the last one within the first second.
         v.first_slot = 31;
         v.last_slot = 390;
         v.first_encoded_slot = 31;
         v.last_encoded_slot = 390;
       },
       12,
       {"video first due slot exceeds 1 second startup allowance"}},
      {"329 due slots for 12 s",
       [](VideoJson& v) {
         // For 12 s the due interval has to hold at least (12 - 1) * 30 = 330 slots. Slots 0 to
         // 328 are 329, one too few.
         v.last_slot = 328;
         v.frames = 329;
         v.last_encoded_slot = 328;
         v.duration_ticks = 329;
       },
       12,
       {"video due interval covers less than duration minus 1 second"}},
      {"330 due slots for 12 s",
       [](VideoJson& v) {
         // Slots 0 to 329 are exactly the 330 required, so the limit itself passes.
         v.last_slot = 329;
         v.frames = 330;
         v.last_encoded_slot = 329;
         v.duration_ticks = 330;
       },
       12,
       {}},
      {"any interval covers a flythrough of 1 s",
       [](VideoJson& v) {
         // With 1 s the minimum is (1 - 1) * 30 = 0 slots, so even 10 are enough, and 10 frames in
         // one second are not too few either.
         v.last_slot = 9;
         v.frames = 10;
         v.last_encoded_slot = 9;
         v.duration_ticks = 10;
       },
       1,
       {}},
      {"duration ticks that disagree with the encoded span", [](VideoJson& v) { v.duration_ticks = 361; }, 12,
       {"video duration_ticks does not match encoded endpoints or frame count"}},
      {"encoded slots outside the due interval", [](VideoJson& v) { v.last_encoded_slot = 360; v.duration_ticks = 361; },
       12, {"video encoded endpoints are outside due interval or reversed"}},
      {"no encoded endpoints with frames", [](VideoJson& v) { v.first_encoded_slot.reset(); v.last_encoded_slot.reset(); },
       12, {"video encoded endpoints/duration_ticks disagree with frame count"}},
      {"a first encoded slot alone", [](VideoJson& v) { v.last_encoded_slot.reset(); }, 12,
       {"video encoded endpoints/duration_ticks disagree with frame count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VideoJson video = good_video();
    c.edit(video);
    // check_video writes into the report it is given, so each case gets its own.
    StageReport report;
    // Comparing the vectors pins the order of the failures as well as their texts, and the verdict
    // of a run is joined in that order.
    EXPECT_EQ(check_video(video, kMode, c.seconds, report), c.failures);
  }
}

TEST(FlythroughVideo, NoteAndMetrics) {
  VideoJson video = good_video();
  // A recording that encoded nothing has no encoded endpoints, no frames and no ticks. These have
  // to be cleared together, and pacing_missed takes over all 360 due slots so that the counts
  // still balance.
  video.first_encoded_slot.reset();
  video.last_encoded_slot.reset();
  video.frames = 0;
  video.duration_ticks = 0;
  video.pacing_missed = 360;
  StageReport report;
  (void)check_video(video, kMode, 12, report);
  EXPECT_EQ(report.notes, (std::vector<std::string>{
                              "native-borderless: recording 1280x720 -> 1280x720 at 30 fps (required 30 fps); frames=0, "
                              "ring_full=0, queue_full=0, map_failed=0, gpu_reset=0, pacing_missed=360"}));
  std::vector<std::string> names;
  // The expected names stand in alphabetical order, which is how the metrics are walked. A new
  // metric belongs at its sorted place in the list.
  for (const auto& [name, value] : report.metrics) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "native-borderless.video_dropped", "native-borderless.video_dropped_share",
                       "native-borderless.video_duration_ticks", "native-borderless.video_first_slot",
                       "native-borderless.video_fps", "native-borderless.video_frames", "native-borderless.video_gpu_reset",
                       "native-borderless.video_height", "native-borderless.video_last_slot",
                       "native-borderless.video_map_failed", "native-borderless.video_missing_share",
                       "native-borderless.video_pacing_missed", "native-borderless.video_queue_full",
                       "native-borderless.video_ring_full", "native-borderless.video_source_height",
                       "native-borderless.video_source_width", "native-borderless.video_target_fps",
                       "native-borderless.video_width"}));
  // All 360 due slots are missing, and 360 / 360 is 1.0: the metric is a fraction, while the
  // failure texts give a percentage.
  EXPECT_EQ(report.metrics.at("native-borderless.video_missing_share"), 1.0);
}

// The first row leaves the GPU time empty, which is allowed and only makes that series one sample
// shorter. The second row has blanks round its fields and a plus sign, both of which must still
// read as numbers.
constexpr std::string_view kRawFrames =
    "cpu_ms,gpu_ms,present_interval_ms,mem_bytes\n"
    "1.5,,2.0,1024\n"
    " 2.5 , 1.0 , 3.0 , +2048 \n"
    "3.5,1.5,4.0,4096\n";

// The report a good client writes, holding the values of good_video and good_pose. Its 3 frames
// match the rows of kRawFrames and kPoseTable, so a change to one of these needs the others
// changed too.
Json good_client_json() {
  // Double braces stand for single ones in a format string, and the lone pair takes the field of
  // view. fmt prints a double with enough digits to read back as the same value, so the pose check
  // sees the exact constant.
  return Json::parse(fmt::format(R"({{
      "status": "ok", "frames": 3, "zone_load_ms": 250.5, "world": {{"surfaces_drawn_p50": 1200}},
      "mode": {{"fullscreen": "windowed"}}, "gpu_health": {{"errors": [], "device_losses": []}},
      "screenshot": "shot.png",
      "video": {{"file": "flythrough.mp4", "frames": 360, "dropped": 0, "source_width": 1280, "source_height": 720,
                 "width": 1280, "height": 720, "fps": 30, "ring_full": 0, "queue_full": 0, "map_failed": 0,
                 "gpu_reset": 0, "pacing_missed": 0, "first_slot": 0, "last_slot": 359, "first_encoded_slot": 0,
                 "last_encoded_slot": 359, "duration_ticks": 360}},
      "pose": {{"map": "mp_ruins", "frame": 2, "origin": [10, 20, 30.005], "yaw": 90, "pitch": -5, "cg_fov": 65,
                "fov_x": {}, "width": 1920, "height": 1080, "setviewpos": "setviewpos 10 20 30 90 -5"}}}})",
                                 kFov65At1080p));
}

// A run folder as a good client leaves it; a test edits what it needs.
struct RunFiles {
  // A null value means that the test wants no client.json. write still puts a file there, and the
  // test has to remove it afterwards.
  Json client = good_client_json();
  // Without a value, frames.raw.csv is not written at all, which differs from a file that holds
  // only its header.
  std::optional<std::string> raw = std::string(kRawFrames);
  std::string pose_table = std::string(kPoseTable);
  // With 0 the file exists but is empty, and the run check treats that like a missing recording.
  std::size_t video_bytes = 100;
  bool phases = true;

  void write(const std::filesystem::path& folder) const {
    const auto put = [&](std::string_view name, std::string_view text) {
      // The characters are viewed as bytes without a copy, which holds because the text outlives
      // the call.
      testkit::write_file(folder / name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    put("client.json", client.dump());
    if (raw) put("frames.raw.csv", *raw);
    put("frames.pose.csv", pose_table);
    // The content is filler: the tests turn on whether the file is there and how long it is.
    put("flythrough.mp4", std::string(video_bytes, 'v'));
    put("shot.png", "png");
    if (phases) put("frames.phases.csv", "frame,net_ms\n");
  }
};

TEST(FlythroughRun, AGoodRunAddsItsSeriesMetricsAndFiles) {
  testkit::TempDir dir;
  RunFiles files;
  files.write(dir.path());
  StageReport report;
  // A default exit status stands for a client that ended by itself with code 0.
  const auto verdict = check_run(dir.path(), kMode, 12, {}, report);
  // The result has two layers: the outer one fails only on a file system fault, the inner optional
  // holds the run's failures. The assertion must come first, since the lines below read the inner
  // value.
  ASSERT_TRUE(verdict) << verdict.error().text();
  EXPECT_EQ(*verdict, std::nullopt);
  // Once its samples are in frames.csv the raw file is deleted, so it is not among the report's
  // files either.
  EXPECT_FALSE(std::filesystem::exists(dir / "frames.raw.csv"));
  // These 40 characters are the first four column names with their commas. They show the frame
  // column put in front of the client's own columns, and leave the rest of the header open.
  EXPECT_EQ(testkit::read_text(dir / "frames.csv").substr(0, 40), "frame,cpu_ms,gpu_ms,present_interval_ms,");
  EXPECT_EQ(report.series.at("native-borderless.frame.cpu_ms").n, 3u);
  // Two samples for three frames: the empty GPU field of the first row is skipped, not counted as
  // 0.
  EXPECT_EQ(report.series.at("native-borderless.frame.gpu_ms").n, 2u);
  EXPECT_EQ(report.series.at("native-borderless.frame.mem_bytes").max, 4096);
  EXPECT_EQ(report.metrics.at("native-borderless.frames"), 3);
  EXPECT_EQ(report.metrics.at("native-borderless.zone_load_ms"), 250.5);
  EXPECT_EQ(report.metrics.at("native-borderless.surfaces_drawn_p50"), 1200);
  // The length of the file on disk, not a figure from the client's report.
  EXPECT_EQ(report.metrics.at("native-borderless.video_bytes"), 100);
  // Paths start at the stage folder, hence the slug in front, and the order of the list is part of
  // the expectation.
  EXPECT_EQ(report.files, (std::vector<std::string>{"native-borderless/frames.csv", "native-borderless/frames.phases.csv",
                                                    "native-borderless/flythrough.mp4", "native-borderless/shot.png",
                                                    "native-borderless/frames.pose.csv"}));
}

// These failures end the check of a run at once: nothing later is looked at, and the verdict is a
// single text. They are still verdicts, so the outer result stays good and the stage can go on
// with its next run.
TEST(FlythroughRun, TheReportGateAndBadRowsEndTheRunAlone) {
  struct Case {
    std::string_view label;
    void (*edit)(RunFiles&);
    platform::ExitStatus exit;
    std::string failure;
    // The raw samples stay on disk where the run ended before they were converted, which keeps a
    // bad row open to inspection. A file with only a header was read to its end and is deleted.
    bool raw_kept;
  };
  const Case cases[] = {
      {"no client.json after a clean exit", [](RunFiles& f) { f.client = nullptr; }, {},
       "client exited with exit code: 0 and wrote no client.json", true},
      // A crash is worded as the exception code a crashed client reports, as every other stage words it.
      {"a segmentation fault before client.json", [](RunFiles& f) { f.client = nullptr; }, {.code = 0, .signal = 11},
       "client exited with exit code: 0xc0000005 and wrote no client.json", true},
      {"status ok but a segmentation fault", [](RunFiles&) {}, {.code = 0, .signal = 11},
       "client exited with exit code: 0xc0000005", true},
      {"status ok but exit code 1", [](RunFiles&) {}, {.code = 1, .signal = {}}, "client exited with exit code: 1", true},
      {"a failed status", [](RunFiles& f) { f.client = {{"status", "failed"}, {"error", "no adapter"}}; }, {},
       "client reported status \"failed\": no adapter", true},
      {"a failed status without error", [](RunFiles& f) { f.client = {{"status", "bad"}}; }, {},
       "client reported status \"bad\": no error given", true},
      {"a header only", [](RunFiles& f) { f.raw = "cpu_ms,gpu_ms,present_interval_ms,mem_bytes\n"; }, {},
       "no frames recorded", false},
      {"a letter for the GPU time", [](RunFiles& f) { f.raw = "h\n1,2,3,4\n1,x,3,4\n"; }, {},
       "frames.raw.csv line 3: bad row \"1,x,3,4\"", true},
      {"three fields", [](RunFiles& f) { f.raw = "h\n1,2,3\n"; }, {}, "frames.raw.csv line 2: bad row \"1,2,3\"", true},
      {"five fields", [](RunFiles& f) { f.raw = "h\n1,2,3,4,5\n"; }, {}, "frames.raw.csv line 2: bad row \"1,2,3,4,5\"", true},
      {"negative memory", [](RunFiles& f) { f.raw = "h\n1,2,3,-4\n"; }, {}, "frames.raw.csv line 2: bad row \"1,2,3,-4\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    RunFiles files;
    c.edit(files);
    files.write(dir.path());
    // write turned the null into a file with the text "null", which is not the same as no report,
    // so the file is removed here.
    if (files.client.is_null()) std::filesystem::remove(dir / "client.json");
    StageReport report;
    const auto verdict = check_run(dir.path(), kMode, 12, c.exit, report);
    ASSERT_TRUE(verdict) << verdict.error().text();
    EXPECT_EQ(*verdict, c.failure);
    EXPECT_EQ(std::filesystem::exists(dir / "frames.raw.csv"), c.raw_kept);
    // A run stopped at this stage adds no figures at all, not even for a good row read before the
    // bad one.
    EXPECT_TRUE(report.metrics.empty());
    EXPECT_TRUE(report.series.empty());
  }
}

// Past the report and the samples, a failure no longer ends the check: each further one is added,
// and they are joined with "; " in check order.
TEST(FlythroughRun, LaterChecksAreCollected) {
  struct Case {
    std::string_view label;
    void (*edit)(RunFiles&);
    FlythroughMode mode;
    std::optional<std::string> failure;
  };
  FlythroughMode exclusive = kMode;
  exclusive.fullscreen = Fullscreen::Exclusive;
  // Only a request for exclusive fullscreen is compared with the window the client reports. A
  // borderless run that ended up windowed passes, and a report without a mode counts as "unknown",
  // which fails an exclusive run.
  const Case cases[] = {
      {"a borderless run in a window is fine", [](RunFiles&) {}, kMode, std::nullopt},
      {"an exclusive run in a window", [](RunFiles&) {}, exclusive,
       "asked for exclusive fullscreen, the window was windowed"},
      {"an exclusive run that reports no mode", [](RunFiles& f) { f.client.erase("mode"); }, exclusive,
       "asked for exclusive fullscreen, the window was unknown"},
      {"graphics errors, an empty video, no screenshot and no pose",
       [](RunFiles& f) {
         // The 3 is no text and is left out of the failure, while the strings on both sides of it
         // are kept.
         f.client["gpu_health"]["errors"] = {"lost texture", 3, "bad pipeline"};
         f.video_bytes = 0;
         // A missing screenshot does not end the check, so the missing pose is reported after it.
         f.client.erase("screenshot");
         f.client.erase("pose");
       },
       kMode,
       "graphics errors: lost texture; bad pipeline; video flythrough.mp4 missing or empty; no screenshot; client.json "
       "has no pose for the screenshot"},
      {"no video", [](RunFiles& f) { f.client.erase("video"); }, kMode, "no video"},
      {"a pose table with a row short", [](RunFiles& f) { f.pose_table = "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x\n"; },
       kMode, "frames.pose.csv has 0 rows, not one complete row for each of the 3 timed frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    RunFiles files;
    c.edit(files);
    files.write(dir.path());
    StageReport report;
    const auto verdict = check_run(dir.path(), c.mode, 12, {}, report);
    ASSERT_TRUE(verdict) << verdict.error().text();
    EXPECT_EQ(*verdict, c.failure);
  }
}

TEST(FlythroughRun, FilesNamedOutsideTheRunFolderAreNotTaken) {
  testkit::TempDir dir;
  RunFiles files;
  // Both names climb out of the run folder by one step, to the copies written into its parent
  // below. The failures therefore come from where the files lie, not from their absence.
  files.client["video"]["file"] = "../flythrough.mp4";
  files.client["screenshot"] = "../shot.png";
  files.write(dir / "run");
  // Both names lead to files that exist, beside the run folder.
  files.write(dir.path());
  StageReport report;
  const auto verdict = check_run(dir / "run", kMode, 12, {}, report);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(*verdict, "video ../flythrough.mp4 missing or empty; no screenshot");
  // The refused names must not reach the report's file list in any form.
  EXPECT_EQ(std::ranges::count_if(report.files, [](const std::string& f) { return f.find("..") != std::string::npos; }), 0);
}

TEST(FlythroughRun, TheRecordersPathIsTakenOnlyIntoTheRunFolder) {
  struct Case {
    std::string_view label;
    // The path is made by a function because the temporary folder is known only once the case
    // runs.
    std::filesystem::path (*file)(const std::filesystem::path& top);
    std::optional<std::string> failure;
  };
  // A path is judged by where it leads, not by how it is spelled: going up and back into the run
  // folder is accepted. A relative path starts at the run folder, so "run/flythrough.mp4" means
  // run/run/flythrough.mp4, which does not exist.
  const Case cases[] = {
      {"the path the recorder wrote", [](const std::filesystem::path& top) { return top / "run" / "flythrough.mp4"; },
       std::nullopt},
      {"a path through the folder's parent back into it",
       [](const std::filesystem::path& top) { return top / "run" / ".." / "run" / "flythrough.mp4"; }, std::nullopt},
      {"a file beside the run folder", [](const std::filesystem::path& top) { return top / "flythrough.mp4"; },
       "video {}/flythrough.mp4 missing or empty"},
      {"a relative path", [](const std::filesystem::path&) { return std::filesystem::path("run/flythrough.mp4"); },
       "video run/flythrough.mp4 missing or empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    RunFiles files;
    files.client["video"]["file"] = c.file(dir.path()).string();
    files.write(dir / "run");
    files.write(dir.path());
    StageReport report;
    const auto verdict = check_run(dir / "run", kMode, 12, {}, report);
    ASSERT_TRUE(verdict) << verdict.error().text();
    // The format string is known only at run time, hence fmt::runtime. It puts the temporary
    // folder in place of the braces, and a text without braces simply leaves the argument unused.
    const std::optional<std::string> failure =
        c.failure ? std::optional(fmt::format(fmt::runtime(*c.failure), dir.path().string())) : std::nullopt;
    EXPECT_EQ(*verdict, failure);
    // An accepted recording is listed once under the slug and its file name, however the client
    // spelled the path.
    EXPECT_EQ(std::ranges::count(report.files, "native-borderless/flythrough.mp4"), failure ? 0 : 1);
  }
}

TEST(FlythroughRun, DeviceLossesAreNotedNotFailed) {
  testkit::TempDir dir;
  RunFiles files;
  // The braces build an array of two entries, an object and a string, so that the note has to
  // print both kinds and the metric counts 2.
  files.client["gpu_health"]["device_losses"] = {{{"frame", 10}}, "reset"};
  files.video_bytes = 0;
  files.write(dir.path());
  StageReport report;
  const auto verdict = check_run(dir.path(), kMode, 12, {}, report);
  // The losses are absent from the verdict. The run fails for its empty video alone, which shows
  // that both can occur together without mixing.
  ASSERT_TRUE(verdict);
  // The empty video fails the run; its record's metrics stay, and the file is not listed.
  EXPECT_EQ(*verdict, "video flythrough.mp4 missing or empty");
  EXPECT_EQ(report.metrics.at("native-borderless.device_losses"), 2);
  EXPECT_EQ(report.metrics.at("native-borderless.video_frames"), 360);
  EXPECT_EQ(std::ranges::count(report.files, "native-borderless/flythrough.mp4"), 0);
  EXPECT_EQ(std::ranges::count(report.notes, "native-borderless: graphics device lost and recovered: [Object "
                                             "{\"frame\": Number(10)}, String(\"reset\")]"),
            1);
}

TEST(FlythroughRun, AnUnreadableSampleFileEndsTheStage) {
  testkit::TempDir dir;
  RunFiles files;
  // The client's report is good and only the samples are missing. That is a fault of the file
  // system, so it comes back as an error and not as a verdict on the run.
  files.raw.reset();
  files.write(dir.path());
  StageReport report;
  const auto verdict = check_run(dir.path(), kMode, 12, {}, report);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().text(), "frames.raw.csv: No such file or directory");
}

// A stand-in client for the whole stage: the listing it prints, and for each run's slug whether it hangs;
// the others leave a good run folder.
struct FakeFlythrough {
  stages::ProgramRun listing;
  std::vector<std::string> hanging;
  // The slugs in the order the client was started, filled in by the run function below.
  std::vector<std::string> ran;

  // Both functions hold a pointer to this object, so it has to outlive the client it returns and
  // must not be moved meanwhile.
  FlythroughClient client() {
    return {.list_modes = [this]() -> util::Result<stages::ProgramRun> { return listing; },
            .run = [this](const std::filesystem::path&, const std::vector<std::string>& args,
                          const std::filesystem::path& log,
                          std::chrono::milliseconds) -> util::Result<std::optional<platform::ExitStatus>> {
              // Takes the word after "--out". The argument list must hold that word with a value
              // behind it, as run_args gives it, and the last part of the path is the run's slug.
              const std::filesystem::path out = *(std::ranges::find(args, "--out") + 1);
              ran.push_back(out.filename().string());
              // The log is written before the hang is decided, so a killed run leaves one too.
              testkit::write_file(log, std::vector<std::uint8_t>{});
              // An empty optional stands for a client that did not end within its time limit. Such
              // a run leaves no report, samples or video.
              if (std::ranges::count(hanging, out.filename().string()) > 0) return std::optional<platform::ExitStatus>();
              RunFiles files;
              const std::string map = *(std::ranges::find(args, "--map") + 1);
              // The pose must name the map that was asked for. Without this the runs on mp_marsh
              // and mp_ruins_snow would fail the pose check, since the good report names mp_ruins.
              files.client["pose"]["map"] = map;
              files.write(out);
              return std::optional<platform::ExitStatus>(platform::ExitStatus{});
            }};
  }
};

constexpr std::string_view kListing = R"({"gpu": {"name": "test gpu"}, "present_modes": ["fifo", "mailbox"],
    "monitors": [{"name": "side", "primary": false, "native": {"width": 800, "height": 600, "refresh_mhz": 60000},
                  "modes": []},
                 {"name": "main", "primary": true, "native": {"width": 1280, "height": 720, "refresh_mhz": 60000},
                  "modes": [{"width": 1280, "height": 720, "refresh_mhz": 60000}]}]})";

TEST(FlythroughStage, EveryPlannedRunInTurnAndTheFailedOnesNamed) {
  testkit::TempDir dir;
  FakeFlythrough fake{.listing = {.out = std::string(kListing), .err = "", .exit_code = 0},
                      .hanging = {"native-immediate"}, .ran = {}};
  // A run may take the flythrough plus the grace time, 12 + 120 = 132 seconds, the figure in the
  // expected texts of the hung run.
  const auto report = run_flythroughs(fake.client(), "orvik", "/inst", dir.path(), {.seconds = 12, .grace_seconds = 120});
  ASSERT_TRUE(report) << report.error().text();
  // The three runs after the hung one are still started: one failure does not end the stage, it is
  // only named in the final reason.
  EXPECT_EQ(fake.ran, (std::vector<std::string>{"native-borderless", "1280x720-windowed", "native-immediate",
                                                "native-mailbox", "mp_marsh-1280x720", "mp_ruins_snow-1280x720"}));
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason, "failed runs: native-immediate");
  EXPECT_EQ(std::ranges::count(report->notes, "native-immediate: Hung: killed after 132 s"), 1);
  EXPECT_EQ(std::ranges::count(report->notes, "mp_marsh-1280x720: ok"), 1);
  // The file list follows what the run left behind: the hung one has its log but no client.json.
  EXPECT_EQ(std::ranges::count(report->files, "native-immediate/client.log"), 1);
  EXPECT_EQ(std::ranges::count(report->files, "native-immediate/client.json"), 0);
  EXPECT_EQ(std::ranges::count(report->files, "native-mailbox/client.json"), 1);
  EXPECT_TRUE(report->series.contains("mp_ruins_snow-1280x720.frame.cpu_ms"));
  const Json& environment = *report->environment;
  EXPECT_EQ(environment["gpu"], Json({{"name", "test gpu"}}));
  EXPECT_EQ(environment["display_modes"]["present_modes"], Json({"fifo", "mailbox"}));
  // The environment records both monitors, although the runs use only the primary one.
  EXPECT_EQ(environment["display_modes"]["monitors"].size(), 2u);
  // Each entry holds the planned mode and the outcome, which is the text of the note without the
  // slug.
  EXPECT_EQ(environment["display_modes"]["runs"][2],
            Json({{"slug", "native-immediate"}, {"width", 1280}, {"height", 720}, {"refresh_mhz", 60000},
                  {"fullscreen", "borderless"}, {"map", "mp_ruins"}, {"present", "immediate"},
                  {"outcome", "Hung: killed after 132 s"}}));
  EXPECT_EQ(environment["display_modes"]["runs"][0]["outcome"], "ok");
}

TEST(FlythroughStage, TheListingDecidesBeforeAnyRun) {
  struct Case {
    std::string_view label;
    stages::ProgramRun listing;
    Status status;
    std::string reason;
  };
  // The first line of the error output that is not blank gives the reason, and its opening "no
  // display" turns a failure into a skip. With nothing said, the reason falls back to the command
  // and its exit code. An empty monitor list is skipped as well, even though the client exited
  // with 0.
  const Case cases[] = {
      {"no display after blank lines", {.out = "", .err = "\n  \nno display: DISPLAY is unset\n", .exit_code = 1},
       Status::Skipped, "no display: DISPLAY is unset"},
      {"another error line", {.out = "", .err = "vulkan: no adapter\n", .exit_code = 1}, Status::Failed,
       "vulkan: no adapter"},
      {"nothing said", {.out = "", .err = "", .exit_code = 3}, Status::Failed,
       "orvik --list-display-modes exited with exit code: 3"},
      {"no monitors", {.out = R"({"monitors": []})", .err = "", .exit_code = 0}, Status::Skipped,
       "no display: no monitors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    FakeFlythrough fake{.listing = c.listing, .hanging = {}, .ran = {}};
    const auto report = run_flythroughs(fake.client(), "orvik", "/inst", dir.path(), {});
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->status, c.status);
    EXPECT_EQ(report->reason, c.reason);
    EXPECT_TRUE(fake.ran.empty());
  }
  testkit::TempDir dir;
  // A client that exits with 0 but prints broken JSON gives an error, not a failed report. Only
  // the start of the text is compared, because the rest is the parser's own message.
  FakeFlythrough garbled{.listing = {.out = "{", .err = "", .exit_code = 0}, .hanging = {}, .ran = {}};
  const auto report = run_flythroughs(garbled.client(), "orvik", "/inst", dir.path(), {});
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().text().starts_with("cannot parse orvik --list-display-modes output: ")) << report.error().text();
}

}  // namespace
}  // namespace harness::client_flythrough

namespace harness {
namespace {

using Json = nlohmann::json;

TEST(StageHelpers, MonitorsAndModesAsJson) {
  const client_flythrough::Monitor monitor{.name = "DP-1",
                                           .primary = true,
                                           .native = {2560, 1440, 144'000},
                                           .modes = {{1920, 1080, 60'000}, {2560, 1440, 144'000}}};
  const Json expected = Json::parse(R"([{"name": "DP-1", "primary": true,
      "native": {"width": 2560, "height": 1440, "refresh_mhz": 144000},
      "modes": [{"width": 1920, "height": 1080, "refresh_mhz": 60000},
                {"width": 2560, "height": 1440, "refresh_mhz": 144000}]}])");
  EXPECT_EQ(client_flythrough::monitors_json(std::vector{monitor}), expected);
  // No monitors must give an empty array. A default JSON value would be null, which a reader
  // expecting a list could not walk.
  EXPECT_EQ(client_flythrough::monitors_json({}), Json::array());
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

TEST(ListHelpers, CsvNumbersOneLineACall) {
  // Five lines: the third ends in a carriage return and the last has no line feed. Each call below
  // takes one line off the cursor, so the order of the checks matters.
  client_flythrough::LineCursor lines("1,x,2.5,,3\n 4\n-1e3,+inf,NaN,Infinity,5.\r\n,\nlast");
  // Fields that are no numbers drop out and the rest close up, so a position in the result is not
  // a column number: 2.5 is the third field but the second value.
  EXPECT_EQ(client_flythrough::csv_numbers(lines), (std::vector<double>{1, 2.5, 3}));
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "no trimming: \" 4\" is no number";
  EXPECT_EQ(client_flythrough::csv_numbers(lines), (std::vector<double>{-1000, 5}))
      << "inf, nan and infinity are no figures; the carriage return before the line feed is not part of the last "
         "field";
  // The line "," holds two empty fields. An empty list means a line without numbers, while no
  // value, as after "last", means that no line is left. A loop over the rows has to tell these
  // apart.
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{});
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::vector<double>{}) << "\"last\" is a line without numbers";
  EXPECT_EQ(client_flythrough::csv_numbers(lines), std::nullopt);

  client_flythrough::LineCursor ended("7\n");
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::vector<double>{7});
  EXPECT_EQ(client_flythrough::csv_numbers(ended), std::nullopt) << "no empty line after the last line feed";
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// The same reading of fields as above, but for one line given directly and with a separator of the
// caller's choice.
TEST(SelectionHelpers, LineNumbersSkipFieldsThatDoNotRead) {
  using Numbers = std::vector<double>;
  struct Case {
    std::string_view line;
    std::string_view separator;
    Numbers numbers;
  };
  // The separator may be several characters and is matched as a whole. A field must be a number
  // from end to end, so "ms: 4.5" is dropped and only 6 remains. 1e999 is too large for a double
  // and is dropped, like the infinities and nan.
  const Case cases[] = {
      {"1,2.5,-3e2", ",", {1, 2.5, -300}},
      {"1,x,3,", ",", {1, 3}},
      {"ms: 4.5 ; 6", " ; ", {6}},
      {",,7", ",", {7}},
      {"", ",", {}},
      {"inf,2,nan,-Infinity,1e999", ",", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(client_flythrough::line_numbers(c.line, c.separator), c.numbers);
  }
}

}  // namespace
}  // namespace harness::selection_helpers
