// The client-sd-rounds stage's round steps against a fake client's state document, its judgement of the
// run record, and its start against the fake client program.
#include "harness/stages/client_match/client_sd_rounds.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/match_report.h"
#include "testkit/temp_dir.h"

namespace harness::client_sd_rounds {
namespace {

using Json = nlohmann::json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

// Members are built in the order they are declared, and the session needs the program's address,
// the folder and a pointer to the clock, so it must stay last. Being last also means it is
// destroyed first, while everything it refers to still exists. Tests change `client.document`
// after the connection is made, and the session sees the new state.
struct Fixture {
  // The session's timing points at this clock, so the steps' limits, such as 60 s or 150 s, are
  // counted on it.
  platform::SteppingClock clock{std::chrono::seconds(1)};
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));
};

// Folds success and failure into one string, so a table row needs a single expected column: a
// value of 2 gives "ok 2", and an error gives its message alone.
template <class T>
std::string outcome_text(const util::Result<T>& result) {
  if (!result) return result.error().message;
  // This has to be decided at compile time: for a void result `*result` has no value to hand to
  // the formatter, and an ordinary `if` would not compile.
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    return fmt::format("ok {}", *result);
  }
}

TEST(SdRoundSteps, TheSavedTeamIsOneOrTwo) {
  struct Case {
    Json team;  // discarded: no hud section at all
    std::string outcome;
  };
  // The JSON type counts as well as the number: the text "1" and the floating 1.0 are refused
  // although both look like team 1. The refused value is quoted as JSON, so the string keeps its
  // quotes and 1.0 its fraction.
  const Case cases[] = {
      {1u, "ok 1"},
      {2u, "ok 2"},
      {0u, "team=save: the player is on no playing team: 0"},
      {3u, "team=save: the player is on no playing team: 3"},
      {"1", R"(team=save: the player is on no playing team: "1")"},
      {1.0, "team=save: the player is on no playing team: 1.0"},
      {-1, "team=save: the player is on no playing team: -1"},
      {Json::value_t::discarded, "team=save: the player is on no playing team: null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Fixture f;
    // The discarded row leaves the hud section out altogether, and the missing team is then
    // reported as null.
    if (!c.team.is_discarded()) f.client.document["hud"] = {{"live", {{"own_team", c.team}}}};
    // The body runs through `check_step` under the step's name, and the expected failures carry
    // that name in front.
    EXPECT_EQ(outcome_text(control::check_step(f.session, "team=save", [&] { return save_team(f.session); })), c.outcome);
  }
}

TEST(SdRoundSteps, TheObjectiveTextIsComparedByteForByte) {
  struct Case {
    std::string label;
    Json value;
    Sense sense;
    std::string outcome;
  };
  // The saved text is "Attack" in each row. A single trailing space already makes "Attack "
  // different, so nothing may be trimmed before comparing. The empty text gets a message of its
  // own instead of "not the same", because a cvar without text is no objective at all.
  const Case cases[] = {
      {"a new role", "Defend", Sense::Different, "ok Defend"},
      {"one byte longer", "Attack ", Sense::Different, "ok Attack "},
      {"still the same role", "Attack", Sense::Different,
       R"(cg_objectiveText is "Attack"; expected different from the first round's "Attack")"},
      {"back to the first role", "Attack", Sense::Same, "ok Attack"},
      {"not back", "Say \"x\"", Sense::Same,
       R"(cg_objectiveText is "Say \"x\""; expected the same as the first round's "Attack")"},
      {"empty", "", Sense::Same, R"(cg_objectiveText is empty: {"id":1,"name":"cg_objectiveText","ok":true,"value":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh client and session for each row keep one row's cvars and request count out of the
    // next, which matters where the expected text quotes a reply with its id.
    Fixture f;
    f.client.document["cvars"] = {{"cg_objectiveText", c.value}};
    EXPECT_EQ(outcome_text(compare_cvar(f.session, "Attack", c.sense)), c.outcome);
  }
}

TEST(SdRoundSteps, RoundsStayOnTheFirstMapAndTheClientFollows) {
  {
    Fixture f;
    // Answers only the "server" request, with a fixed map and a count of 3 level loads; for other
    // requests it returns nothing and so gives no answer of its own.
    f.client.hook = [](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") != "server") return std::nullopt;
      return Json{{"ok", true}, {"map", "mp_other"}, {"level_loads", 3}};
    };
    // Count 3 is past 2, so a level did load, but on mp_other instead of mp_first: a new level
    // alone is not enough to be the next round.
    EXPECT_EQ(outcome_text(next_round(f.session, 2, "mp_first", "three")),
              "round three changed the map: mp_first -> mp_other");
    // Here the map matches and the count is the obstacle: 3 is not past 3, so no new level was
    // loaded.
    EXPECT_EQ(outcome_text(next_round(f.session, 3, "mp_other", "two")),
              "the server's level-load count stayed 3 in mp_other");
    // Both conditions hold, and the new count 3 is returned, ready to be the `level_loads` of the
    // following round.
    EXPECT_EQ(outcome_text(next_round(f.session, 2, "mp_other", "two")), "ok 3");
  }
  {
    Fixture f;
    f.client.document["net"] = {{"levels", 1u}, {"spawned", true}};
    f.client.document["player"] = {{"alive", true}};
    // The client's count must go past the one given: with 1 already seen, a steady 1 means the
    // round never began, while the next call starts from 0 and accepts the same 1.
    EXPECT_EQ(outcome_text(in_game(f.session, 1, "two")),
              R"(the client never began round two (net.levels stayed 1): not within 60 s; observed {"net.levels":1})");
    EXPECT_EQ(outcome_text(in_game(f.session, 0, "two")), "ok 1");
    f.client.document["player"]["alive"] = false;
    // The level has begun (1 is past 0) and `net.spawned` is still true, so only `player.alive`
    // can show that the player is not back in this round.
    EXPECT_EQ(outcome_text(in_game(f.session, 0, "three")),
              R"(the player did not spawn in round three: not within 120 s; observed {"net.spawned":true,"player.alive":false})");
    f.client.document["menu"] = {{"open", {"team_marinesopfor"}}};
    EXPECT_EQ(outcome_text(no_menu(f.session, "three")),
              R"(a menu blocked the automatic round-three spawn: not within 5 s; observed {"menu.open":["team_marinesopfor"]})");
  }
}

TEST(SdRoundSteps, TheFinalScoreboardIsKept) {
  Fixture f;
  // The document meets the conditions for level count 3 from the start. The extra pair of braces
  // around the row makes `rows` an array holding one object; with one pair fewer it would be the
  // object itself.
  f.client.document = {{"hud", {{"intermission", true}, {"live", {{"own_team", 2u}}}}},
                       {"net", {{"levels", 3u}}},
                       {"menu", {{"open", {"scoreboard"}}}},
                       {"scoreboard", {{"rows", {{{"name", "p"}}}}}}};
  // Only the level count is wrong here, 3 against the 4 asked for, so an intermission belonging to
  // another level must not be accepted.
  const std::string missed = outcome_text(final_scoreboard(f.session, 2, 4));
  EXPECT_TRUE(missed.starts_with("the final intermission of round three's level did not show the scoreboard with "
                                 "player rows and the player's team: not within 150 s"))
      << missed;
  // This has to be checked before the matching call below, which writes the file into the same
  // folder.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "end-scoreboard.json"));
  ASSERT_EQ(outcome_text(final_scoreboard(f.session, 2, 3)), "ok");
  // The kept file holds the matched values under their dotted paths, next to the client's reply.
  const Json kept = Json::parse(testkit::read_text(f.dir / "end-scoreboard.json"));
  EXPECT_EQ(kept["matched"]["net.levels"], 3);
  EXPECT_EQ(kept["reply"]["ok"], true);
}

TEST(SdRoundsJudge, EveryRoundStepAsOftenAsTheRoundsRunIt) {
  // Builds a passing record with the given steps and moves `gpu_health` under `client`, where
  // `judge_run` looks for it. The copy must come before the erase.
  const auto record = [](std::initializer_list<const char*> steps) {
    Json document = testkit::passing_run_document(steps);
    document["client"] = {{"gpu_health", document["gpu_health"]}};
    document.erase("gpu_health");
    return document;
  };
  // Three rounds have two restarts, hence two `round=next` and two `team=same` steps; the text
  // changes once, returns once, and the scoreboard comes once at the end.
  const auto all = {"round=next:150", "team=same:5", "cvar=other cg_objectiveText:5", "round=next:150", "team=same:5",
                    "cvar=same cg_objectiveText:5", "menu=scoreboard:150"};
  struct Case {
    std::string label;
    Json run;
    std::optional<std::string> failure;
  };
  Json unspawned = record(all);
  unspawned["net"]["spawned"] = false;
  Json gpu = record(all);
  gpu["client"]["gpu_health"]["errors"] = {"device lost"};
  // Steps are counted by the name before the colon, without their time limit: three
  // `round=next:150` entries count as 3 `round=next`. The two failing step lists are grouped by
  // kind, yet only the count is complained of, not the order.
  const Case cases[] = {
      {"three rounds", record(all), std::nullopt},
      {"a third round=next",
       record({"round=next:150", "round=next:150", "round=next:150", "team=same:5", "team=same:5",
               "cvar=other cg_objectiveText:5", "cvar=same cg_objectiveText:5", "menu=scoreboard:150"}),
       "the run has 3 `round=next` steps, not 2: the rounds were not all checked"},
      {"no final scoreboard",
       record({"round=next:150", "round=next:150", "team=same:5", "team=same:5", "cvar=other cg_objectiveText:5",
               "cvar=same cg_objectiveText:5"}),
       "the run has 0 `menu=scoreboard` steps, not 1: the rounds were not all checked"},
      {"not spawned", unspawned, "the player never spawned (left floating as a spectator)"},
      {"graphics errors", gpu, "graphics errors: device lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(judge_run(c.run), c.failure);
  }
}

TEST(SdRoundsStage, AStopInTheFirstRoundStillWritesTheRecordAndListsEveryFile) {
  const testkit::TempDir dir;
  testkit::FakeControl control;
  control.mode = "listen";
  // The stage runs in a child process so that the fake client's settings can be given as
  // environment variables, and its report comes back as JSON on standard output.
  const testkit::ChildResult child = testkit::run_in_child(
      [&] {
        const auto report = play(ORVIK_FAKE_CLIENT, dir / "install", dir / "stage");
        const std::string text = report ? report->to_pretty_json() : "error: " + report.error().message;
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
      },
      testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control));
  ASSERT_EQ(child.exit_code, 0) << child.err;
  const auto report = StageReport::from_json(child.out);
  // If `play` returned an error, the output is "error: ..." and does not parse as a report, so the
  // text printed here tells the cause.
  ASSERT_TRUE(report.has_value()) << child.out;
  EXPECT_EQ(report->name, "client-sd-rounds");
  EXPECT_EQ(report->status, Status::Failed);
  // The fake client reads the first limit back as null, and that ends the step without trying the
  // other five.
  EXPECT_EQ(report->reason, "set round limits: set scr_sd_roundlimit 3: the client reports null");
  // The list is the same however far the run got: the round pictures are named although the run
  // stopped before the first round was joined.
  EXPECT_EQ(report->files, (std::vector<std::string>{"control-run.json", "end-scoreboard.json", "round1.png",
                                                     "round2.png", "round3.png", "end.png"}));
  // Only the channel note is present, since the closing note on the three rounds is added only
  // when there is no failure. The port differs between runs, so just the start is compared.
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_TRUE(report->notes[0].starts_with("channel 127.0.0.1:")) << report->notes[0];
  const Json record = Json::parse(testkit::read_text(dir / "stage" / "control-run.json"));
  EXPECT_EQ(record["steps"][0]["step"], "set round limits");
  EXPECT_EQ(record["steps"][0]["ok"], false);
}

}  // namespace
}  // namespace harness::client_sd_rounds
