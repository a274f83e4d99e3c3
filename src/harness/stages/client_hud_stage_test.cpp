// The client-HUD stage: its run-summary rules, its helpers' readings of the HUD's report, how it settles
// its report, and its chain against a fake client up to the first step that is not built.
#include "harness/stages/client_hud_stage.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_hud_helpers.h"
#include "testkit/temp_dir.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

// A run summary every rule passes, as the client reports it (counts are unsigned, as read from a file).
Json good_summary() {
  // Parsing from text makes the whole numbers unsigned, which the count rules need. Several values
  // sit right at a limit: death_view_range_max is exactly 8.0 and scoreboard_rows_max exactly 4.
  // The tables below change one value at a time, so this must keep passing as a whole, or their
  // expected errors would gain extra text.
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

// Every case starts from a fresh good summary and replaces one value, and the whole error text is
// compared. A rule that fires when it should stay quiet therefore fails the case too, as its
// message would be joined on after a comma.
TEST(ClientHudSummary, TheRulesOnTheHudCounters) {
  struct Case {
    std::string_view what;
    std::string_view pointer;  // a JSON pointer into the summary
    Json value;
    std::string error;  // empty: passes
  };
  // The number cases pin down which types count. A counter must be an unsigned whole number, so -3
  // and 1.0 both read as nothing arrived. The death camera's range may be whole or fractional: 8
  // passes, 7.99 fails and text fails. In the last case a single missing picture breaks two rules,
  // so both messages appear, joined by a comma.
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
    Json summary = good_summary();
    // Indexing with a pointer adds a member that is not there yet. A misspelt path would leave the
    // good value in place, so it has to match a name in good_summary exactly.
    summary[Json::json_pointer(std::string(c.pointer))] = c.value;
    const auto checked = check_run_summary(summary);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      // ASSERT leaves the test at once, since a passing result has no error to read in the next
      // line.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(ClientHudSummary, KillcamRulesFollowItsFrames) {
  // Without kill-cam frames only its own rule fails; the death view's range still counts.
  Json summary = good_summary();
  // The skip prompt is taken away together with the frames, to show that its rule stays silent
  // when there was no kill-cam to draw it over.
  summary["hud_draw"]["killcam_frames"] = 0u;
  summary["hud_draw"]["killcam_live_text"] = Json::array();
  // 2.0 is under the limit of 8, so this rule has to fire although the kill-cam rules are quiet.
  summary["net"]["view"]["death_view_range_max"] = 2.0;
  auto checked = check_run_summary(summary);
  ASSERT_FALSE(checked);
  // Messages come in the order of the rules and not of the changes above, joined by a comma and a
  // space.
  EXPECT_EQ(checked.error().message, "no killcam frame, the death camera hung at the head instead of behind it");
  // The viewer's body seen without a kill-cam and without the marker.
  summary = good_summary();
  summary["hud_draw"]["killcam_frames"] = 0u;
  // The head icon rule depends on the frames with the viewer's body in sight, not on the kill-cam
  // frames: 5 of the former and 0 of the latter still demand an icon.
  summary["hud_draw"]["killcam_you_frames"] = 5u;
  summary["hud_draw"]["head_icon_materials"] = Json::array();
  checked = check_run_summary(summary);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "no killcam frame, the killcam drew no head icon over the viewer's body");
}

TEST(ClientHudSummary, BuiltFromTheControlRun) {
  // The input is damaged on purpose: steps is text, and both render and the list of missing images
  // are absent.
  const Json run = Json::parse(R"({"steps": "oops", "hud": {"stats": {"chat": 1}, "report": {"x": 2}},
                                   "net": {"view": {"dof_frames": 3}, "other": 1}})");
  // Steps that are not a list become an empty list, and absent parts become null, so the rules can
  // report them as not checked. The HUD's stats move to hud_draw, its report becomes hud, and of
  // net only the view is kept.
  EXPECT_EQ(run_summary(run), Json::parse(R"({"steps": [], "hud_draw": {"chat": 1}, "hud": {"x": 2},
                                              "missing_images": null, "net": {"view": {"dof_frames": 3}},
                                              "render": null})"));
}

TEST(ClientHudHelpers, TintsAreWhiteOrTheSidesColour) {
  struct Case {
    Json stats;
    std::string_view key;
    // The entry of crosshair_team_tints that is allowed besides white: 0 goes with the friend
    // tints here and 1 with the enemy tints.
    std::size_t index;
    bool ok;
  };
  // A value that is no list has nothing to object to and passes. With a single team tint, index 1
  // has no colour, so an enemy tint equal to entry 0 fails. In the last case \"b\" matches entry
  // 1, the number 4 is passed over and white is allowed anyway.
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
    // The allowed colours come from the same stats as the tints under test, so a case without
    // crosshair_team_tints leaves only white.
    EXPECT_EQ(tints_ok(c.stats, team_tints(c.stats), c.key, c.index), c.ok);
  }
}

TEST(ClientHudHelpers, TheViewersScoreboardLine) {
  struct Case {
    std::string_view live;
    std::string outcome;  // the line, or the error
  };
  // In the first case client 7 is the fourth row overall but the third of team 1, and the answer
  // is 3, so rows of the other team do not count. The next two have no own number and still get a
  // line. Teams other than 1 and 2 are refused, and an absent team is printed as None.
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
    // Folding the line number and the error into one string lets a single column hold either
    // outcome.
    EXPECT_EQ(line ? std::to_string(*line) : line.error().message, c.outcome);
  }
}

TEST(ClientHudHelpers, VisionSettingsInSectionAndKeyOrder) {
  // The film section holds a text and a boolean, and there is a section called other; none of
  // these may show up in the result.
  const Json look = Json::parse(R"({"film": {"tint": [1, "x", 2.5], "on": true, "bright": 0.25},
                                    "glow": {"radius": 4}, "other": {"a": 1}})");
  // Glow comes before film although the JSON has them the other way round, while keys inside a
  // section are sorted, so bright precedes tint. List entries keep their original index: with the
  // text at 1 dropped, the tint yields tint.0 and tint.2.
  const std::vector<std::pair<std::string, double>> want = {
      {"glow.radius", 4.0}, {"film.bright", 0.25}, {"film.tint.0", 1.0}, {"film.tint.2", 2.5}};
  EXPECT_EQ(vision_settings(look), want);
}

TEST(ClientHudStage, TheVoiceCvarsNote) {
  // The two replies differ in id, 4 against 9, which must not be listed because it belongs to the
  // reply and is no cvar. A cvar found only in the later reply, voice_global, does count as
  // changed.
  const Json before = Json::parse(R"({"ok": true, "id": 4, "sv_voice": "0", "cl_voice": "1"})");
  const Json after = Json::parse(R"({"ok": true, "id": 9, "sv_voice": "1", "cl_voice": "1", "voice_global": "0"})");
  EXPECT_EQ(changed_cvars_note(changed_cvars(before, after)),
            R"(cvars the voice steps changed: ["sv_voice", "voice_global"])");
  EXPECT_EQ(changed_cvars_note(changed_cvars(before, before)), "cvars the voice steps changed: []");
}

TEST(ClientHudStage, SettlesTheReasonInItsOrder) {
  // This puts the good summary back into the shape of a control run, with stats and report under
  // hud, so that settling it has to go through the same conversion as a real run.
  const Json good_run{{"steps", good_summary()["steps"]},
                      {"hud", Json{{"stats", good_summary()["hud_draw"]}, {"report", good_summary()["hud"]},
                                   {"missing_images", Json::array()}}},
                      {"net", Json{{"view", good_summary()["net"]["view"]}}},
                      {"render", good_summary()["render"]}};
  Json bad_run = good_run;
  // One broken counter is enough to give the summary an error of its own, which the last case sets
  // against a bad exit code.
  bad_run["hud"]["stats"]["chat"] = 0u;
  // The first member says whether the client quit by itself, the second is its exit code.
  const control::ExitOutcome clean{true, 0};
  struct Case {
    std::string_view what;
    util::Result<void> chain;
    util::Result<Json> run;
    control::ExitOutcome exit;
    // Empty when the stage is expected to pass.
    std::optional<std::string> reason;
  };
  // Where two things go wrong at once the order decides: a failed step wins over a killed client,
  // and a summary error wins over exit code 2. An unreadable run record is a failure even after a
  // clean exit.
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
    // The pictures are written in the opposite order to the list expected below, which shows that
    // the report uses an order of its own. The run record is listed although no case writes it.
    dir.write("hud/killcam.png", "png");
    dir.write("hud/scoreboard.png", "png");
    StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
    settle(report, Outcome{c.chain, c.run, c.exit}, dir / "hud");
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
    EXPECT_EQ(report.files,
              (std::vector<std::string>{"hud/control-run.json", "hud/scoreboard.png", "hud/killcam.png"}));
    // The closing note has to come last, whatever the outcome.
    EXPECT_EQ(report.notes.back(), kClosingNote);
    // Metrics only for a passing chain with a run record.
    EXPECT_EQ(report.metrics.contains("hud.killcam_frames"), c.chain && c.run.has_value());
    // The stats hold no waypoint counter, and a metric without its counter is left out, not
    // reported as 0.
    EXPECT_FALSE(report.metrics.contains("hud.waypoints_max"));
  }
}

// A client that joins, spawns and talks at once; its console opens and closes with its key.
TEST(ClientHudStage, TheChainRunsInOrderAndStopsAtItsFirstFailure) {
  control::testing::FakeClient client;
  // The document already shows a living, spawned player and one talker mark, so those waits are
  // met at once. Only the menus have to change while the chain runs.
  client.document = Json{{"console", Json{{"open", false}}},
                         {"menu", Json{{"open", Json{"team_marinesopfor"}},
                                       {"items", Json{Json{{"menu", "team_marinesopfor"},
                                                           {"name", "auto_assign"},
                                                           {"visible", true},
                                                           {"rect", Json{0, 0, 8, 8}}}}}}},
                         {"net", Json{{"spawned", true}}},
                         {"player", Json{{"alive", true}}},
                         {"client", Json{{"seconds", 31.5}}},
                         {"hud", Json{{"report", Json{{"local_talker_marks", 1}}}}}};
  // A click takes effect when the button is released. The first release swaps the team menu for
  // the class menu, and the next one closes everything, which is what the two menu steps wait for.
  client.hook = [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("cmd", "") == "button" && request.value("action", "") == "up") {
      Json& menu = document["menu"];
      // The comparison must build its list with the same braces as the document above, so that
      // both sides have the same JSON shape.
      const bool on_team = menu["open"] == Json{"team_marinesopfor"};
      menu = on_team ? Json{{"open", Json{"changeclass"}},
                            {"items", Json{Json{{"menu", "changeclass"},
                                                {"name", "Assault"},
                                                {"visible", true},
                                                {"rect", Json{0, 0, 8, 8}}}}}}
                     : Json{{"open", Json::array()}, {"items", Json::array()}};
    }
    return std::nullopt;
  };
  control::testing::FakeProgram program(control::testing::client_script(client));
  testkit::TempDir dir;
  auto session = control::connect(program.address(), dir.path());
  ASSERT_TRUE(session);
  std::vector<std::string> notes;
  const auto chain = run_chain(*session, dir.path(), notes);
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().message, "received voice talker ownerdraws: not built yet");
  std::vector<std::string> names;
  // A failed step is recorded as well, so the last name is that of the step which stopped the
  // chain.
  for (const Json& step : session->steps()) names.push_back(step["step"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"team menu", "class menu", "spawn", "voice talking ownerdraw",
                                             "received voice talker ownerdraws"}));
  // The cvars snapshot goes out right before the voice talker step.
  const auto words = control::testing::request_words(program.requests());
  ASSERT_GE(words.size(), 1u);
  EXPECT_EQ(words.back(), "cvars");
  // The session was connected with the temporary directory, so the run record must land there.
  ASSERT_TRUE(control::write_run(*session, control::kRunFile, {}));
  EXPECT_TRUE(std::filesystem::exists(dir / "control-run.json"));
}

}  // namespace
}  // namespace harness::client_hud
