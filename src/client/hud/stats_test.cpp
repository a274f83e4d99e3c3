/*
 * Feeds hand-built views and draw reports to the statistics functions and checks the counters and
 * the JSON they lead to. Most tests start from an empty HudStats and call the same function
 * several times with a slightly changed view, so the expected numbers are totals or maxima over
 * the calls so far. Reading such a test means following the view's state from call to call.
 */
#include "client/hud/stats.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/hud/frame.h"
#include "client/hud/view.h"

namespace {

using Json = nlohmann::json;

// Sets only the type and x; the other fields keep their defaults, which is where the flags value
// of 8 in the summary test comes from.
hud::HudElemView element(std::uint8_t type, float x = 0) {
  hud::HudElemView e;
  e.state.type = type;
  e.state.x = x;
  return e;
}

// Sorting is checked on the keys of the report itself. The list of required names only proves
// presence, so its own order does not matter, and the overflow counters are not among them.
TEST(HudStats, ReportKeysInByteOrder) {
  const Json report = hud::report_stats({});
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  const char* const required[] = {
      "chat", "crosshair_cook_frames", "crosshair_cook_growth_max", "crosshair_due_frames",
      "crosshair_enemy_due_frames", "crosshair_enemy_due_white_frames", "crosshair_enemy_frames",
      "crosshair_enemy_tints", "crosshair_friend_frames", "crosshair_friend_tints", "crosshair_stray_tint_frames",
      "crosshair_team_tints", "debug_lines", "debug_strings", "elems_max", "following_frames",
      "friends_in_sight_frames", "head_icon_materials", "head_icons_max", "intermission_frames", "killcam_frames",
      "killcam_live_text", "killcam_you_frames", "messages", "names_max", "night_vision_frames", "obituaries",
      "sample", "scoreboard_frames", "scoreboard_rows_max", "timer_elems_max", "unresolved", "vote_frames",
      "vote_no_max", "vote_yes_max", "waypoints_max", "window_lines", "crosshair_name_frames"};
  for (const char* key : required) EXPECT_TRUE(report.contains(key)) << key;
  EXPECT_EQ(report["sample"], Json::array());
  EXPECT_EQ(report["elems_max"], 0);

  hud::HudStats stats;
  stats.messages = {2, 1, 0, 0};
  // add_draw_report keeps NaN out of this field, so it is set directly to reach the null output.
  stats.crosshair_cook_growth_max = std::numeric_limits<float>::quiet_NaN();
  const Json filled = hud::report_stats(stats);
  EXPECT_EQ(filled["messages"].dump(), "[2,1,0,0]");
  EXPECT_TRUE(filled["crosshair_cook_growth_max"].is_null());
}

TEST(HudStats, ElementSummaries) {
  EXPECT_EQ(hud::stats::element_summaries({}), Json::array());
  hud::HudElemView e = element(6, std::numeric_limits<float>::quiet_NaN());
  e.state.y = 0.1f;
  e.state.number = 513;
  e.state.align = 9;
  e.state.fontscale = 1.5f;
  e.text = "score";
  const Json summaries = hud::stats::element_summaries({e});
  EXPECT_EQ(summaries.dump(),
            R"([{"align_org":9,"align_screen":0,"flags":8,"font":0,"id":513,"kind":6,"label":"","material":"",)"
            R"("offscreen":"","scale":1.5,"text":"score","x":null,"y":0.10000000149011612}])");
}

TEST(HudStats, SampleIsKeptFromTheLargestFrame) {
  hud::HudStats stats;
  hud::HudView view;
  // One waypoint (13) followed by six timers (8), which gives the expected maxima of 1 and 6.
  for (int i = 0; i < 7; ++i) view.elements.push_back(element(i == 0 ? 13 : 8));
  hud::stats::add_frame(stats, view, false, 0);
  // The second frame has five elements, four of them timers and none a waypoint, so each element
  // maximum and the sample must survive from the first frame. Only the scoreboard numbers come
  // from this frame.
  view.elements.resize(5);
  view.elements[0] = element(1);
  hud::stats::add_frame(stats, view, true, 12);
  EXPECT_EQ(stats.elems_max, 7u);
  EXPECT_EQ(stats.sample.size(), 7u);
  EXPECT_EQ(stats.sample[0]["kind"], 13);
  EXPECT_EQ(stats.waypoints_max, 1u);
  EXPECT_EQ(stats.timer_elems_max, 6u);
  EXPECT_EQ(stats.scoreboard_frames, 1u);
  EXPECT_EQ(stats.scoreboard_rows_max, 12u);
}

// Three frames: the kill-cam is on in the first, intermission in the last two and a followed name
// in all three.
TEST(HudStats, FrameCountersAndVote) {
  hud::HudStats stats;
  hud::HudView view;
  view.killcam = true;
  view.followed_name = "him";
  // The no count of -1 must not pull the maximum below its start of 0; the 2 in the next frame
  // then sets it.
  view.vote = {.text = "kick", .yes = 3, .no = -1};
  hud::stats::add_frame(stats, view, false, 0);
  view.killcam = false;
  view.intermission = true;
  view.vote.yes = 1;
  view.vote.no = 2;
  hud::stats::add_frame(stats, view, false, 0);
  // Without a text the vote is over, so the yes count of 9 set below is ignored and the maximum
  // stays 3.
  view.vote.text.reset();
  view.vote.yes = 9;
  hud::stats::add_frame(stats, view, false, 0);
  EXPECT_EQ(stats.killcam_frames, 1u);
  EXPECT_EQ(stats.intermission_frames, 2u);
  EXPECT_EQ(stats.following_frames, 3u);
  EXPECT_EQ(stats.vote_frames, 2u);
  EXPECT_EQ(stats.vote_yes_max, 3);
  EXPECT_EQ(stats.vote_no_max, 2);
}

TEST(HudStats, CrosshairTints) {
  hud::HudStats stats;
  hud::HudView view;
  hud::HudDrawReport report{.crosshair_present = 1, .crosshair_colour = {1, 0.25f, 0.25f}};
  view.crosshair_target_flags = 16;
  // Three equal frames add 3 to the frame counter but leave one entry in the tint set.
  for (int i = 0; i < 3; ++i) hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_enemy_frames, 3u);
  EXPECT_EQ(hud::report_stats(stats)["crosshair_enemy_tints"], Json::array({"1.000 0.250 0.250"}));

  view.crosshair_target_flags = 8;
  report.crosshair_colour = {0.5f, 1, 0.5f};
  hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_friend_tints.size(), 1u);

  // With no target bit set, the colour alone decides whether the frame is counted as stray.
  view.crosshair_target_flags = 0;
  report.crosshair_colour = {1, 1, 1};
  hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_stray_tint_frames, 0u);  // white over nobody is no stray tint
  // A single channel just off 1 is enough.
  report.crosshair_colour = {1, 1, 0.999f};
  hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_stray_tint_frames, 1u);
  // Black would be a stray tint, but an absent crosshair ends the call before the colour is looked
  // at.
  report.crosshair_present = 0;
  report.crosshair_colour = {0, 0, 0};
  hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_stray_tint_frames, 1u);
}

// Three calls: growth 4, growth NaN, then growth 9 without a crosshair kind. The first two count
// as cook frames, and only the 4 reaches the maximum. Night vision counts in all three, as it does
// not depend on the crosshair.
TEST(HudStats, CookGrowthAndNightVision) {
  hud::HudStats stats;
  hud::HudView view;
  // Any cook time other than 0 counts as cooking. The first two calls also rely on the view's
  // default crosshair_kind not being 2.
  view.grenade_cook_time_ms = 400;
  hud::HudDrawReport report{.crosshair_present = 1, .crosshair_colour = {1, 1, 1}, .crosshair_growth = 4,
                            .night_vision_drawn = 1};
  hud::stats::add_draw_report(stats, report, view);
  report.crosshair_growth = std::numeric_limits<float>::quiet_NaN();
  hud::stats::add_draw_report(stats, report, view);
  view.crosshair_kind = 2;  // no crosshair: no cook frame
  report.crosshair_growth = 9;
  hud::stats::add_draw_report(stats, report, view);
  EXPECT_EQ(stats.crosshair_cook_frames, 2u);
  EXPECT_EQ(stats.crosshair_cook_growth_max, 4);
  EXPECT_EQ(stats.night_vision_frames, 3u);
}

TEST(HudStats, ServerTextListsAreBounded) {
  hud::HudStats stats;
  hud::HudView view;
  hud::HudDrawReport report;
  // 300 distinct texts against a limit of 256 leave 44 over. The head icons are offered once, in
  // this loop, while the element texts wait for the draw reports below.
  for (int i = 0; i < 300; ++i) {
    hud::HudElemView e;
    e.text = "text" + std::to_string(i);
    view.elements.push_back(e);
    report.shown_elements.push_back(static_cast<std::uint64_t>(i));
    hud::stats::note_head_icon(stats, "icon" + std::to_string(i));
  }
  report.shown_elements.push_back(9999);  // not an element: ignored
  hud::stats::add_draw_report(stats, report, view);
  hud::stats::add_draw_report(stats, report, view);  // the same texts again add nothing
  EXPECT_EQ(stats.killcam_live_text.size(), hud::kStatTextLimit);
  // Each of the two passes refuses the same 44 texts, so the overflow is 88 although only 44
  // distinct texts were left out.
  EXPECT_EQ(stats.killcam_live_text_overflow, 2 * (300 - hud::kStatTextLimit));
  EXPECT_EQ(stats.head_icon_materials.size(), hud::kStatTextLimit);
  EXPECT_EQ(stats.head_icon_materials_overflow, 300 - hud::kStatTextLimit);
  const Json report_json = hud::report_stats(stats);
  // The texts kept are the first 256 to arrive, text0 to text255; byte order only decides how they
  // are listed.
  EXPECT_EQ(report_json["killcam_live_text"][0], "text0");
  EXPECT_EQ(report_json["killcam_live_text"][1], "text1");
  EXPECT_EQ(report_json["killcam_live_text"][2], "text10");  // byte order
}

}  // namespace
