// The client-menu-match stage's steps against a fake client's state document, its final judgement, and the
// stage's start against the fake client program.
#include "harness/stages/client_match/client_menu_match.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"
#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_match/client_menu_match_steps.h"
#include "harness/stages/client_match/client_sd_rounds.h"
#include "platform/clock.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/match_report.h"
#include "testkit/temp_dir.h"

namespace harness::client_menu_match {
namespace {

using Json = nlohmann::json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

// A fake client whose clock moves a second at each reading, so that a wait past its window ends at once.
struct Fixture {
  // Members are built in this order and destroyed in reverse. The session takes the clock's
  // address, the program's address and the folder's path, so it has to be declared after them and
  // is gone before they are.
  platform::SteppingClock clock{std::chrono::seconds(1)};
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));
};

// Only the cvar's JSON value changes from row to row. The number 77 and the text with a leading
// space show that neither the type nor the spacing is forgiven.
TEST(MenuMatchSteps, TheProfileStatMustReadBackAsTheText77) {
  struct Case {
    std::string label;
    Json value;  // null: the client names no value
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"the text", "77", std::nullopt},
      {"a number", 77, "profile stat readback: profile stat 2301 read back as 77, not 77"},
      {"spaces around it", " 77", R"(profile stat readback: profile stat 2301 read back as " 77", not 77)"},
      {"no value", nullptr, "profile stat readback: profile stat 2301 read back as null, not 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // For the null row the document stays an empty object, so the reply has no text to compare and
    // the failure prints null.
    Json document = Json::object();
    if (!c.value.is_null()) document["cvars"]["harness_profile_stat"] = c.value;
    control::testing::ConsoleFixture f({}, document);
    const auto read = control::check_step(f.session, "profile stat readback", [&] { return profile_stat_readback(f.session); });
    // The body's own message starts at "profile stat 2301"; the step name in front of it comes
    // from check_step. A success and a missing failure text both become nullopt, so one comparison
    // serves every row.
    EXPECT_EQ(read ? std::nullopt : std::optional(read.error().message), c.failure);
    const auto& lines = f.client.document["console"]["lines"];
    ASSERT_FALSE(lines.empty());
    // The command has to be in the console even in the rows that fail, which shows that the
    // failure comes from the value and not from a command that was never typed.
    EXPECT_EQ(lines.back(), "] statgetindvar 2301 harness_profile_stat");
  }
}

// The cvars are fixed in the fake's document and typing a set command does not change them. The
// two limits therefore read back as wanted, while the game type still reads "dm" after "war" was
// typed.
TEST(MenuMatchSteps, MatchLimitsAreTypedAndReadBack) {
  control::testing::ConsoleFixture f(
      {}, {{"cvars", {{"scr_war_scorelimit", "3"}, {"scr_war_timelimit", "4"}, {"ui_netGametypeName", "dm"}}}});
  const auto set = set_match_limits(f.session);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, R"(set ui_netGametypeName war: the client reports "dm")");
  // The third command is listed although its step failed, because the readback comes after the
  // typing.
  EXPECT_EQ(f.client.document["console"]["lines"],
            (Json{"] set scr_war_scorelimit 3", "] set scr_war_timelimit 4", "] set ui_netGametypeName war"}));
}

// A listen server whose map state walks through `states`, staying at the last one.
FakeClient::Hook server_maps(std::vector<Json> states) {
  // The position is kept inside the closure, which is why the lambda is mutable. Only "server"
  // requests move it on; for other commands the hook returns nothing and uses up no state.
  return [states = std::move(states), at = std::size_t{0}](const Json& request, Json&) mutable -> std::optional<Json> {
    if (request.value("cmd", "") != "server") return std::nullopt;
    // The index stops at the last state: with three states the fourth request gets the third
    // again. The list must hold at least one state, since size() - 1 would wrap round on an empty
    // one.
    Json reply = states[std::min(at, states.size() - 1)];
    ++at;
    reply["ok"] = true;
    return reply;
  };
}

// Each row starts from one level load in mp_a. The wait ends on the count and the map name is
// judged only afterwards, so a repeated map fails on its name, whereas a count that stays at 1
// fails in the wait itself.
TEST(MenuMatchSteps, TheRotationWaitsForALevelLoadOntoAnotherMap) {
  const Json a1 = {{"map", "mp_a"}, {"level_loads", 1}};
  struct Case {
    std::string label;
    std::vector<Json> states;
    std::string result;  // the map, or the failure
  };
  const Case cases[] = {
      {"a new map", {a1, a1, {{"map", "mp_b"}, {"level_loads", 2}}}, "mp_b"},
      {"the same map again", {a1, {{"map", "mp_a"}, {"level_loads", 2}}},
       "map rotation: the server did not rotate to another map: mp_a -> mp_a"},
      {"no mp_ map", {{{"map", "xx_b"}, {"level_loads", 2}}},
       "map rotation: the server did not rotate to another map: mp_a -> xx_b"},
      {"the count stays", {a1}, "map rotation: the server's level-load count stayed 1 in mp_a"},
      {"no count", {{{"map", "mp_b"}, {"level_loads", -1}}},
       R"(map rotation: the server reported no level-load count: {"id":1,"level_loads":-1,"map":"mp_b","ok":true})"},
      {"no map", {{{"level_loads", 2}}}, R"(map rotation: the server reported no map name: {"id":1,"level_loads":2,"ok":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fixture for each row starts the session's request numbers again, and the expected
    // texts that print a whole reply rely on "id" being 1.
    Fixture f;
    f.client.hook = server_maps(c.states);
    const auto rotated = control::check_step(f.session, "map rotation", [&] { return map_rotation_step(f.session, 1, "mp_a"); });
    // The map name and the failure message share one expected string, so a row that should fail
    // cannot pass by returning a map.
    EXPECT_EQ(rotated ? *rotated : rotated.error().message, c.result);
  }
}

// The document offers the main menu and its one visible item but never changes, so createserver
// does not open. The failure must name the menu that was waited for and the menus seen open
// instead.
TEST(MenuMatchSteps, TheMenuRoadClicksItsItemsInTurn) {
  Fixture f;
  f.client.document["menu"] = {{"open", {"main"}},
                               {"items", {{{"menu", "main"}, {"visible", true}, {"name", "new"}, {"text", "Start New Server"},
                                           {"rect", {10, 10, 100, 20}}}}}};
  const auto started = start_new_server(f.session);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            R"(Start New Server did not open createserver: not within 20 s; observed {"menu.open":["main"]})");
}

TEST(MenuMatchJudge, TheWholeMatchOnceAndTheRotatedMapAtTheEnd) {
  // Rearranges a passing run document into the shape judge_match reads: the net part becomes
  // "report", the hud part is nested one level deeper, and the GPU health sits beside the client's
  // final map.
  const auto record = [](std::initializer_list<const char*> steps, Json client_map) {
    const Json document = testkit::passing_run_document(steps);
    return Json{{"steps", document["steps"]},
                {"report", document["net"]},
                {"hud", {{"report", document["hud"]}}},
                {"render", document["render"]},
                {"client", {{"gpu_health", document["gpu_health"]}, {"map", std::move(client_map)}}}};
  };
  // The type deduced here is std::initializer_list<const char*>, which is what record takes; the
  // array behind it lives as long as this variable.
  const auto all = {"set match limits", "end-of-match scoreboard", "map rotation", "join rotated map"};
  struct Case {
    std::string label;
    Json run;
    std::string first;
    std::string rotated;
    std::optional<std::string> failure;
  };
  // The rows also fix the order of the checks: an empty record fails in the run checks before any
  // step is counted. In the last row the client does end on the rotated map, but that map equals
  // the first one, so it still counts as no rotation.
  const Case cases[] = {
      {"a whole match", record(all, "mp_b"), "mp_a", "mp_b", std::nullopt},
      {"the rotation twice",
       record({"end-of-match scoreboard", "map rotation", "map rotation", "join rotated map"}, "mp_b"), "mp_a", "mp_b",
       "the run has 2 `map rotation` steps, not 1: the whole match was not exercised"},
      {"no scoreboard", record({"map rotation", "join rotated map"}, "mp_b"), "mp_a", "mp_b",
       "the run has 0 `end-of-match scoreboard` steps, not 1: the whole match was not exercised"},
      {"no steps at all: the run checks say so first", Json::object(), "mp_a", "mp_b",
       "the run reported no render record, so material and image failures were not checked"},
      {"no second map", record(all, "mp_b"), "mp_a", "", "the rotation does not name two maps: mp_a -> "},
      {"the client stayed", record(all, "mp_a"), "mp_a", "mp_b", R"(the map did not rotate (mp_a -> mp_b, ended in "mp_a"))"},
      {"the same map", record(all, "mp_a"), "mp_a", "mp_a", R"(the map did not rotate (mp_a -> mp_a, ended in "mp_a"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(judge_match(c.run, c.first, c.rotated), c.failure);
  }
  EXPECT_EQ(exit_debug_text({.exited = true, .code = 1}), "Some(1)");
  // A process that did not exit shows "None" even though its code field is 0, so it cannot be
  // mistaken for one that ended with code 0.
  EXPECT_EQ(exit_debug_text({.exited = false, .code = 0}), "None");
}

TEST(MenuMatchStage, AProfileStatNotReadBackEndsTheStageBeforeTheMatch) {
  const testkit::TempDir dir;
  testkit::FakeControl control;
  control.mode = "listen";
  // The stage runs in a child process with the fake client's settings in its environment, and its
  // report travels back as JSON on the child's standard output.
  const testkit::ChildResult child = testkit::run_in_child(
      [&] {
        const auto report = play(ORVIK_FAKE_CLIENT, dir / "install", dir / "stage");
        const std::string text = report ? report->to_pretty_json() : "error: " + report.error().message;
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The child returns 0 even when play fails with an error. The error text then stands where
        // the JSON should be, and the parse check below prints it.
        return 0;
      },
      testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control));
  ASSERT_EQ(child.exit_code, 0) << child.err;
  const auto report = StageReport::from_json(child.out);
  ASSERT_TRUE(report.has_value()) << child.out;
  EXPECT_EQ(report->status, Status::Failed);
  // The prefix names the run that failed. The stat is read back within the writing run already, so
  // a stat that did not take effect stops the stage there.
  EXPECT_EQ(report->reason, "profile-write: profile stat readback: profile stat 2301 read back as null, not 77");
  EXPECT_TRUE(report->files.empty());
  // The client's log is on disk even though the report lists no files.
  EXPECT_TRUE(std::filesystem::exists(dir / "stage" / "profile" / "client.log"));
}

// The rotation and the rounds stages close with a note of what they saw, only when nothing failed.
TEST(MatchNotes, ClosingNotesOnlyWithoutAFailure) {
  // The entry already present shows two things: a failure leaves the notes as they were, and a
  // success appends to them instead of replacing them.
  std::vector<std::string> notes = {"earlier"};
  EXPECT_EQ(rotation_note("the scoreboard never showed", notes, "mp_ruins", "mp_yard"),
            "the scoreboard never showed");
  EXPECT_EQ(client_sd_rounds::rounds_note("round 2 did not start", notes, 2, "attack", "defend", "attack"),
            "round 2 did not start");
  EXPECT_EQ(notes, std::vector<std::string>{"earlier"});

  EXPECT_EQ(rotation_note(std::nullopt, notes, "mp_ruins", "mp_yard"), std::nullopt);
  EXPECT_EQ(client_sd_rounds::rounds_note(std::nullopt, notes, 1, "attack", "defend", "attack"), std::nullopt);
  // Both closing notes went into the same vector, so their order here is the order of the two
  // calls above.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "earlier",
                       "played to the score limit, saw the scoreboard, rotated from mp_ruins into mp_yard and spawned again",
                       "three rounds on team 1: objective role attack -> defend -> attack"}));
}

}  // namespace
}  // namespace harness::client_menu_match
