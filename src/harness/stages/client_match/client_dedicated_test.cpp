// The client-dedicated stage's judgements: the client's report, the server's player list, and the join
// and clean leave the server must show.
#include "harness/stages/client_match/client_dedicated.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/common/dedicated_server.h"
#include "testkit/match_report.h"

namespace harness::client_dedicated {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Each case places one line after a map line and asks whether the player counts as listed. The
// name has to be a whole word, so DedicatedTest2 and xDedicatedTest are no match, while a tab
// separates words as well as a blank does. A line holding " bot " is refused even where the name
// stands in it, on either side of that word.
TEST(ClientDedicated, StatusListsThePlayerOnlyAsAPerson) {
  struct Case {
    std::string line;
    bool lists;
  };
  const Case cases[] = {
      {"  0   120    45 DedicatedTest     0 127.0.0.1:5000", true},
      {"0\tDedicatedTest\t50", true},
      {"DedicatedTest", true},
      {"  1     0     0 DedicatedTest bot 0 bot", false},
      {"x bot DedicatedTest", false},
      {"  1     0     0 DedicatedTest2     0 127.0.0.1:5000", false},
      {"  1     0     0 xDedicatedTest", false},
      {"map: mp_ruins", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Texts lines = {"map: mp_ruins", c.line};
    EXPECT_EQ(status_lists_player(lines, kPlayerName), c.lists);
  }
  EXPECT_FALSE(status_lists_player(Texts{}, kPlayerName));
  // The end-of-output line counts only as the last one: with "x" after it the output is still
  // taken as open, and no lines at all are not a closed output.
  EXPECT_TRUE(output_closed(Texts{"x", std::string(stages::kEndOfOutput)}));
  EXPECT_FALSE(output_closed(Texts{std::string(stages::kEndOfOutput), "x"}));
  EXPECT_FALSE(output_closed(Texts{}));
  // Name and text have to share one line. Split over two neighbouring lines they prove nothing
  // about who left.
  EXPECT_TRUE(log_mentions_player(Texts{"a", "DedicatedTest left the game"}, "left the game"));
  EXPECT_FALSE(log_mentions_player(Texts{"DedicatedTest", "left the game"}, "left the game"));
}

// Each case changes one passing report and names the whole list of failures in order, so an extra
// failure or a swapped order breaks the test as surely as a missing one.
TEST(ClientDedicated, TheClientsReport) {
  const Json base = testkit::passing_match_report();
  struct Case {
    std::string label;
    std::function<void(Json&)> change;
    Texts failures;
  };
  // The pairs of neighbouring numbers pin the limits: 450 snapshots in 45 s are ten a second and
  // pass, 449 do not; 100 corrections of 700 are one in seven and pass, 101 do not. Zero
  // predictions fail although nothing was corrected, and a small `moved` is forgiven when the
  // walked path is long.
  const Case cases[] = {
      {"as it is", [](Json&) {}, {}},
      {"450 snapshots are enough", [](Json& r) { r["net"]["snapshots"] = 450; }, {}},
      {"449 are not", [](Json& r) { r["net"]["snapshots"] = 449; }, {"only 449 snapshots in 45 s"}},
      {"100 of 700 corrected", [](Json& r) { r["net"]["prediction_corrections"] = 100; }, {}},
      {"101 of 700 corrected", [](Json& r) { r["net"]["prediction_corrections"] = 101; },
       {"the server corrected 101 of 700 predictions"}},
      {"no predictions", [](Json& r) { r["net"]["predictions"] = 0; r["net"]["prediction_corrections"] = 0; },
       {"the server corrected 0 of 0 predictions"}},
      {"moved little, walked far", [](Json& r) { r["net"]["moved"] = 50; r["net"]["path"] = 600; }, {}},
      {"moved little, walked little", [](Json& r) { r["net"]["moved"] = 50; r["net"]["path"] = 400; },
       {"the player barely moved (400 units walked)"}},
      {"never fired, saw nobody", [](Json& r) { r["net"]["attack_cmds"] = 0; r["net"]["players_seen_max"] = 0; },
       {"the player never fired", "none of the 3 bots was ever seen"}},
      {"snapshots missing", [](Json& r) { r["net"].erase("snapshots"); },
       {"the client report lacks the counter(s) net.snapshots"}},
      {"no render record, clock jumps",
       [](Json& r) { r.erase("render"); r["net"]["clock_jumps"] = {4}; },
       {"the run reported no render record, so material and image failures were not checked",
        "the view's clock jumped 4 times to catch up with the server's: the server runs off the client's pace"}},
      {"no net section", [](Json& r) { r.erase("net"); },
       {"the client never connected", "the server never gave the player a body",
        "the client report lacks the counter(s) net.snapshots, net.predictions, net.prediction_corrections, "
        "net.moved, net.path, net.attack_cmds, net.bytes_in, net.players_seen_max"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, so that an erased section or a changed counter does not leak
    // into the next one.
    Json report = base;
    c.change(report);
    const ClientVerdict verdict = check_client_report(report, {}, client_match::read_phase_table("", {}));
    EXPECT_EQ(verdict.failures, c.failures);
  }
  Json report = base;
  report["net"].erase("snapshots");
  const ClientVerdict verdict = check_client_report(report, {}, client_match::read_phase_table("", {}));
  // A counter that is missing becomes NaN, not 0, so it cannot pass for a measured zero, and the
  // other counters are still filled in.
  EXPECT_TRUE(std::isnan(verdict.snapshots));
  EXPECT_EQ(verdict.bytes, 2700000);
}

TEST(ClientDedicated, HitchesAreNotAskedOfTheDedicatedClient) {
  std::vector<double> costs(10, 4);
  // Nine frames cost 4 and the last costs 100, a spike of 25 times the rest that this stage has to
  // let pass.
  costs[9] = 100;
  const auto verdict =
      check_client_report(testkit::passing_match_report(), costs, client_match::read_phase_table("", costs));
  EXPECT_TRUE(verdict.failures.empty());
}

TEST(ClientDedicated, TheDropIsAwaitedUntilTheListLetsThePlayerGo) {
  const Texts listed = {"  0 50 DedicatedTest 0", "end-of-3"};
  const Texts freed = {"  1 0 bot0 bot 0", "end-of-5"};
  struct Case {
    std::string label;
    std::vector<std::optional<Texts>> answers;
    bool gone;
    Texts last;
    std::size_t asked;
  };
  // `asked` is the number of questions the watch must have put; 0 stands for no exact number. The
  // freed list must end the watch before the third answer is used, and a closed output must end it
  // although another answer is waiting.
  const Case cases[] = {
      {"gone at the second answer", {listed, freed, listed}, true, freed, 2},
      {"no answer", {std::nullopt}, false, {}, 1},
      {"the output closed", {Texts{"  0 50 DedicatedTest 0", std::string(stages::kEndOfOutput)}, listed}, false,
       Texts{"  0 50 DedicatedTest 0", std::string(stages::kEndOfOutput)}, 1},
      {"still listed at the deadline", std::vector<std::optional<Texts>>(50, listed), false, listed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every reading of the clock moves it a second: the 20 s limit is met after about ten questions.
    const platform::SteppingClock clock(std::chrono::seconds(1));
    std::size_t asked = 0;
    // Past the scripted answers the query gives none, which itself ends a watch. The deadline case
    // therefore holds 50 answers, far more than the limit leaves time for, so that the clock is
    // what stops it.
    const DropWatch watch = await_drop(
        [&]() -> std::optional<Texts> { return asked < c.answers.size() ? c.answers[asked++] : std::nullopt; },
        kDropLimit, clock);
    EXPECT_EQ(watch.gone, c.gone);
    EXPECT_EQ(watch.last_answer, c.last);
    // The deadline case checks only an upper bound, since the exact number of questions depends on
    // how often the clock is read for each one.
    if (c.asked != 0) EXPECT_EQ(asked, c.asked);
    else EXPECT_LT(asked, 20u);
  }
}

TEST(ClientDedicated, TheServerSawTheJoinAndACleanLeave) {
  const Texts joined = {"ClientConnect: 0 MP_CONNECTED DedicatedTest", "DedicatedTest left the game"};
  struct Case {
    std::string label;
    Texts lines;
    bool gone;
    std::optional<std::int32_t> exit;
    Texts failures;
  };
  // The slot's state and the log are judged apart: a freed slot without the "left the game" line
  // is a timeout or a kick, and a slot still listed fails although the log has that line. An exit
  // of none, shown as None, means the server had to be killed.
  const Case cases[] = {
      {"clean", joined, true, 0, {}},
      {"never announced, timed out", {"DedicatedTest timed out"}, true, 0,
       {"the server never announced the player joining",
        "the player's slot was freed, but not by the player leaving (a timeout or a kick)"}},
      {"still listed, killed", joined, false, std::nullopt,
       {"the server still lists the player 20 s after the client quit: not a clean disconnect",
        "orvik-server did not exit cleanly on `quit`: None"}},
      {"exit code 1", joined, true, 1, {"orvik-server did not exit cleanly on `quit`: Some(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_server_side(c.lines, {.gone = c.gone, .last_answer = {}}, c.exit), c.failures);
  }
}

}  // namespace
}  // namespace harness::client_dedicated
