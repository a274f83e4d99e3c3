// The host console checks against a fake client whose listen server keeps a list of client records and
// answers the console's cheat verbs.
#include "harness/stages/client_menu/client_host_console.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_host_console {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::ConsoleScript;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using control::testing::print_line;

// Lets a poll loop run on without real waiting; a wait that never succeeds still ends, because the
// session's own clock moves and reaches the limit.
void no_sleep(std::chrono::nanoseconds) {}

// A listen host that behaves as the stock one; a case changes one thing.
struct Host {
  Json bots = Json::array({Json{{"bot", true}, {"name", "bot0"}}, Json{{"bot", true}, {"name", "bot1"}}});
  std::size_t kick_removes = 1;
  // A Json rather than an integer, so that a case can answer 2.0, which the stage must read as 0.
  Json level_loads_after = 2;       // what the map reports after map_restart (1 before)
  bool raw_key_too = false;         // a refusal also printed as its localization key
  std::int64_t health = 100;
  std::size_t give_all_weapons = 20;
  // Used only while falls is false. The halves lie inside the tolerance of the setviewpos check,
  // which takes 100.5 for 100 but not 101.
  Json viewpos = Json{100.5, 199.5, 300};
  bool capture_has_path = true;
  // A listen server as a loaded client shows it: every read of its clients is a 150 ms round trip and
  // answers the state at its end, and the player teleported by setviewpos falls under gravity 800 onto the
  // floor at 0. The test's clock moves only by those reads and the stage's sleeps.
  bool falls = false;
};

constexpr auto kReadTrip = 150ms;
// setviewpos reaches the server one frame after the console line, after the first read has left.
constexpr auto kTeleportLag = 160ms;

// Sleep is a plain function pointer and can capture nothing, so clock_sleep reaches its clock and
// its record through these globals. A test that passes clock_sleep must first point this at its
// own fixture's clock and empty slept, which keeps its entries from one test to the next.
platform::ManualClock* sleeping_clock = nullptr;
std::vector<std::chrono::nanoseconds> slept;

void clock_sleep(std::chrono::nanoseconds duration) {
  slept.push_back(duration);
  sleeping_clock->advance(duration);
}

// Feet 300 - 60 + 1 above the floor, falling from rest.
Json fallen_origin(std::chrono::nanoseconds since_teleport) {
  // Half of gravity 800 gives the 400. At 0.19 s the height is 241 - 14.44 = 226.56, at 0.34 s it
  // is 241 - 46.24 = 194.76, and from about 0.78 s on the clamp holds the player at 0.125.
  const double t = std::chrono::duration<double>(since_teleport).count();
  return Json{100, 200, std::max(241.0 - 400.0 * t * t, 0.125)};
}

// One test's whole world: the document holds the client's screen state and, under "listen", the
// server's record. Console lines change it through on_line, requests read or change it through
// on_request, and the session drives both as the real stage would. The hook captures this, so a
// fixture must stay where it was built.
struct HostFixture {
  explicit HostFixture(Host host_in) : host(std::move(host_in)) {
    // The human has to be the first record: human() takes index 0, and a kick erases from the end.
    Json clients = Json::array({Json{{"bot", false}, {"name", "player"}, {"noclip", false}, {"ufo", false},
                                     {"godmode", false}, {"health", host.health}, {"weapons", Json{"m16_mp"}},
                                     {"origin", Json{0, 0, 0}}}});
    for (const Json& bot : host.bots) clients.push_back(bot);
    client.document = Json{{"player", Json{{"alive", true}}}, {"net", Json{{"motd", ""}}},
                           {"menu", Json{{"open", Json::array()}, {"items", Json::array()}}},
                           {"listen", Json{{"clients", clients}, {"level_loads", 1}, {"cheats", "0"}}}};
    client.hook = control::testing::console_hook({.on_line = [this](const std::string& line, Json& d) { on_line(line, d); },
                                                  .next = [this](const Json& r, Json& d) { return on_request(r, d); }});
  }

  Json& human(Json& d) { return d["listen"]["clients"][0]; }
  const platform::Clock* session_clock() const {
    // The cast gives both arms of the conditional one pointer type, since the two clocks are
    // different classes. The choice is made once, while session is initialised, so falls has to be
    // set before the fixture is built.
    return host.falls ? static_cast<const platform::Clock*>(&manual) : &clock;
  }

  void on_line(const std::string& line, Json& d) {
    Json& listen = d["listen"];
    // Read before any branch changes it, so devmap switches the verbs on for the lines after it,
    // not for itself.
    const bool cheats = listen["cheats"] == "1";
    if (line == "status") {
      print_line(d, "hostname: orvik");
      print_line(d, "map: mp_ruins");
    } else if (line.starts_with("kick ")) {
      Json& clients = listen["clients"];
      // The name in the line is ignored and the last records go first, so "kick bot0" takes bot1
      // away; the stage can only judge by the number of clients left. The size test keeps the
      // human even when kick_removes exceeds the bots.
      for (std::size_t i = 0; i < host.kick_removes && clients.size() > 1; ++i) clients.erase(clients.size() - 1);
    } else if (line == "map_restart") {
      listen["level_loads"] = host.level_loads_after;
      // The message of the day reaches the client's side only here, so it must have been set on
      // the server before the restart to be seen after it.
      d["net"]["motd"] = listen.value("motd", "");
    } else if (line == "devmap mp_ruins") {
      listen["cheats"] = "1";
      // After devmap the player is not in the game yet: the team menu is open, and two clicks,
      // answered in on_request, lead through it and the class menu.
      d["menu"]["open"] = Json{"team_marinesopfor"};
      d["menu"]["items"] = Json::array({Json{{"menu", "team_marinesopfor"}, {"name", "auto_assign"}, {"text", "Auto-Assign"},
                                     {"visible", true}, {"rect", Json{0, 0, 10, 10}}}});
    } else if (!cheats) {
      // What the earlier branches did not take counts as a refused cheat verb while cheats are
      // off, one printed line for each.
      print_line(d, "Cheats are not enabled on this server");
      if (host.raw_key_too) print_line(d, "GAME_CHEATSNOTENABLED");
    } else {
      Json& me = human(d);
      if (line == "noclip") me["noclip"] = !me["noclip"].get<bool>();
      if (line == "ufo") me["ufo"] = !me["ufo"].get<bool>();
      if (line == "god") me["godmode"] = true;
      // Health stops at 1: 100 becomes 40, but 50 becomes 1 and not -10.
      if (line == "take health 60") me["health"] = std::max<std::int64_t>(me["health"].get<std::int64_t>() - 60, 1);
      if (line == "give health") me["health"] = host.health;
      if (line == "take weapons") me["weapons"] = Json::array();
      if (line == "give rpg_mp") me["weapons"].push_back("rpg_mp");
      if (line == "give all") {
        // The list is replaced, not extended, so the count afterwards is exactly give_all_weapons,
        // whatever was held before.
        me["weapons"] = Json::array();
        for (std::size_t i = 0; i < host.give_all_weapons; ++i) me["weapons"].push_back(fmt::format("w{}", i));
      }
      // Only the moment is noted, 160 ms ahead; the origin changes when a later read of the
      // clients passes it.
      if (line.starts_with("setviewpos 100") && host.falls) teleported_at = manual.now() + kTeleportLag;
      if (line.starts_with("setviewpos 100") && !host.falls) me["origin"] = host.viewpos;
    }
  }

  std::optional<Json> on_request(const Json& request, Json& d) {
    const std::string cmd = request.value("cmd", "");
    Json& listen = d["listen"];
    if (cmd == "server") {
      const std::string op = request.value("op", "");
      if (op == "state" && request.value("what", "") == "clients") {
        if (host.falls) {
          // The trip is added before the state is worked out. With the line typed at 0, the first
          // read ends at 150 ms, before the teleport at 160 ms, and shows the old origin; a read
          // started at 200 ms ends at 350 ms, 190 ms into the fall.
          manual.advance(kReadTrip);
          if (teleported_at && manual.now() >= *teleported_at) {
            human(d)["origin"] = fallen_origin(manual.now() - *teleported_at);
          }
        }
        return Json{{"clients", listen["clients"]}};
      }
      if (op == "state" && request.value("what", "") == "map") return Json{{"level_loads", listen["level_loads"]}};
      // Whatever line the server is told to run, the same text is stored, and the general cvar
      // answer below gives it back. sv_cheats therefore has to be matched before that answer.
      if (op == "exec") listen["motd"] = "harness motd 523";
      if (op == "cvar" && request.value("name", "") == "sv_cheats") return Json{{"value", listen["cheats"]}};
      if (op == "cvar") return Json{{"value", listen.value("motd", "")}};
      return Json::object();
    }
    // The release alone counts as the click; where the pointer stands is not looked at.
    if (cmd == "button" && request.value("action", "") == "up") {
      // A click in the team menu opens the class menu, and one in the class menu spawns.
      Json& open = d["menu"]["open"];
      if (open == Json{"team_marinesopfor"}) {
        open = Json{"changeclass"};
        d["menu"]["items"] = Json::array({Json{{"menu", "changeclass"}, {"name", "assault"}, {"text", "Assault"},
                                       {"visible", true}, {"rect", Json{0, 0, 10, 10}}}});
      } else {
        open = Json::array();
      }
    }
    if (cmd == "capture") return host.capture_has_path ? Json{{"path", "/tmp/cfg/screenshots/shot0001.png"}} : Json::object();
    return std::nullopt;
  }

  // Members are initialised in this order, before the constructor's body: session needs host to
  // choose its clock, the clocks to point at, and program for its address, and program needs
  // client. The body then fills in the document and the hook with the session already connected.
  Host host;
  platform::SteppingClock clock{1s};
  platform::ManualClock manual;
  std::optional<std::chrono::nanoseconds> teleported_at;
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = session_clock()}));
  StageReport report = StageReport::make("client-host-console", Status::Passed);

  std::string checks() {
    const auto checked = check_host_console(session, report, no_sleep);
    return checked ? "ok" : checked.error().message;
  }
  std::vector<std::string> typed_lines() const {
    std::vector<std::string> lines;
    for (const Json& request : program.requests()) {
      // Only lines typed at the client's console; a line run on the server arrives as "server"
      // with the op "exec" and is left out.
      if (request.value("cmd", "") == "exec") lines.push_back(request.value("line", ""));
    }
    return lines;
  }
};

TEST(HostConsole, TheStockHostPassesEveryCheck) {
  HostFixture f({});
  ASSERT_EQ(f.checks(), "ok");
  EXPECT_EQ(f.report.metrics.at("kicked"), 1);
  EXPECT_EQ(f.report.metrics.at("weapons_after_give_all"), 20);
  EXPECT_EQ(f.report.files, std::vector<std::string>{"host-console/shot0001.png"});
  ASSERT_EQ(f.report.notes.size(), 1u);
  EXPECT_TRUE(f.report.notes[0].starts_with("status, kick and map_restart reached the listen server"));
  // The checks themselves end by asking the client to quit.
  EXPECT_EQ(f.program.requests().back().value("cmd", ""), "quit");
}

TEST(HostConsole, FaultsEndTheChecksWithTheirText) {
  Host unnamed;
  // The second bot has a usable name, yet the outcome is "no bot to kick": the stage looks at the
  // first bot only and does not go on to the next.
  unnamed.bots = Json::array({Json{{"bot", true}, {"name", 7}}, Json{{"bot", true}, {"name", "bot1"}}});
  Host raw;
  raw.raw_key_too = true;
  Host float_loads;
  float_loads.level_loads_after = 2.0;
  Host ten_weapons;
  // Ten is the largest count that still fails; give all needs more than ten weapons.
  ten_weapons.give_all_weapons = 10;
  Host kick_ignored;
  kick_ignored.kick_removes = 0;
  struct Case {
    std::string label;
    Host host;
    std::string outcome;
  };
  const Case cases[] = {
      {"a first bot without a text name", unnamed, "no bot to kick"},
      {"a kick that removes nobody", kick_ignored, "kick \"bot0\": the server still has 3 clients"},
      {"a float level_loads counts 0", float_loads, "map_restart: level_loads stayed 0"},
      {"the raw key printed too", raw, "the refusal reached the console as the raw key GAME_CHEATSNOTENABLED"},
      {"ten weapons after give all", ten_weapons, "give all: the server's client is "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFixture f(c.host);
    const std::string outcome = f.checks();
    // Compared by its start, since the give all text goes on with the client's record.
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
  }
  // A second run, to see that without a name no kick line is typed at all, not merely that the
  // check fails.
  HostFixture f(unnamed);
  f.checks();
  for (const std::string& line : f.typed_lines()) EXPECT_FALSE(line.starts_with("kick")) << line;
}

TEST(HostConsole, ReadsComeEveryPeriodFromTheLastReadsStartNotAfterIt) {
  Host host;
  host.falls = true;
  HostFixture f(host);
  sleeping_clock = &f.manual;
  slept.clear();
  // Reads 0.2 s from start to start see the player 0.19 s into his fall (z 226); reads 0.2 s after the
  // last one's end would first see him at 0.34 s, already below 200, and then on the floor.
  const auto checked = check_host_console(f.session, f.report, clock_sleep);
  ASSERT_TRUE(checked) << checked.error().message;
  // A period of 200 ms less a trip of 150 ms leaves 50 ms to sleep. Exactly one such sleep means
  // that the setviewpos check passed on its second read and that no other check of the clients had
  // to poll again.
  EXPECT_EQ(std::ranges::count(slept, std::chrono::nanoseconds(50ms)), 1) << "one read before the teleport";
  for (const auto duration : slept) {
    if (duration != 500ms) EXPECT_EQ(duration, 50ms);
  }
}

TEST(HostConsole, AKickOfTwoClientsCountsTwo) {
  Host host;
  host.kick_removes = 2;
  HostFixture f(host);
  ASSERT_EQ(f.checks(), "ok");
  // The metric is the drop in the server's client count, here from 3 to 1, not the number of kick
  // lines typed.
  EXPECT_EQ(f.report.metrics.at("kicked"), 2);
}

TEST(HostConsole, ACaptureWithoutAPathAddsNoFile) {
  Host host;
  host.capture_has_path = false;
  HostFixture f(host);
  ASSERT_EQ(f.checks(), "ok");
  EXPECT_TRUE(f.report.files.empty());
}

TEST(HostConsole, RefusalsAlreadyShownDoNotCount) {
  Host host;
  HostFixture f(host);
  {
    // The fake's document is shared with the side that answers requests, so it is changed under
    // the mutex, and the block releases it before the wait sends its first request.
    std::lock_guard lock(f.client.mutex);
    // Six refusals from before, and a console that answers nothing now: the minimum is baseline + 6.
    for (int i = 0; i < 6; ++i) print_line(f.client.document, "Cheats are not enabled on this server");
  }
  const auto waited = wait_console_lines(f.session, "Cheats are not enabled", 12, "refusals", no_sleep);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "refusals: 6 console lines with \"Cheats are not enabled\", want 12");
}

TEST(HostConsole, CheatConditionsReadTheServersRecord) {
  const auto check = [](std::string_view label) {
    for (const CheatCheck& c : cheat_checks()) {
      if (c.label == label) return c;
    }
    ADD_FAILURE() << label;
    // ADD_FAILURE does not leave the lambda, so an unknown label still needs some check to return.
    return cheat_checks().front();
  };
  struct Case {
    std::string_view label;
    Json client;
    std::int64_t base;
    bool holds;
  };
  const std::string_view viewpos = "setviewpos 100 200 300 90";
  // The pairs mark the edges. From 50, take health must leave 1; from 100 it must leave the
  // integer 40, and 40.0 is refused. A missing key is never taken for an empty list or for false.
  // For setviewpos a height of 300 passes while 301 and 200 fail, which leaves room for a player
  // already falling.
  const Case cases[] = {
      {"take health 60", Json{{"health", 1}}, 50, true},
      {"take health 60", Json{{"health", -10}}, 50, false},
      {"take health 60", Json{{"health", 40}}, 100, true},
      {"take health 60", Json{{"health", 40.0}}, 100, false},
      {"give health", Json{{"health", 100}}, 100, true},
      {"give all", Json{{"weapons", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}, 0, false},
      {"give all", Json{{"weapons", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}}, 0, true},
      {"give rpg_mp", Json{{"weapons", Json{"m16_mp", "rpg_mp"}}}, 0, true},
      {"take weapons", Json{{"weapons", Json::array()}}, 0, true},
      {"take weapons", Json::object(), 0, false},
      {viewpos, Json{{"origin", Json{100.5, 199.5, 300}}}, 0, true},
      {viewpos, Json{{"origin", Json{101, 200, 300}}}, 0, false},
      {viewpos, Json{{"origin", Json{100, 200, 301}}}, 0, false},
      {viewpos, Json{{"origin", Json{100, 200, 200}}}, 0, false},
      {viewpos, Json{{"origin", Json{100, 200}}}, 0, false},
      {"noclip off", Json{{"noclip", false}}, 0, true},
      {"noclip off", Json::object(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.label, c.client.dump()));
    EXPECT_EQ(check(c.label).holds(c.client, c.base), c.holds);
  }
}

TEST(HostConsole, TheExitDecidesAPassedRun) {
  struct Case {
    control::ExitOutcome exit;
    std::optional<std::string> reason;
  };
  // A false first field means there is no exit code, so the 0 beside it is ignored and the text
  // says None.
  const Case cases[] = {
      {{true, 0}, std::nullopt},
      {{true, 1}, "the client did not exit successfully: Some(1)"},
      {{false, 0}, "the client did not exit successfully: None"},
  };
  for (const Case& c : cases) {
    StageReport report = StageReport::make("client-host-console", Status::Passed);
    settle(report, {}, c.exit);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.status, c.reason ? Status::Failed : Status::Passed);
  }
  StageReport report = StageReport::make("client-host-console", Status::Passed);
  // Both the checks and the exit failed here; the checks' text wins, as the earlier cause.
  settle(report, util::fail("no bot to kick"), {true, 1});
  EXPECT_EQ(report.reason, "no bot to kick");
}

TEST(HostConsole, TheStageNeedsAnInstall) {
  // A failed precondition comes back as a report with a reason, not as an error, so the result can
  // be dereferenced. An install that was not given and one whose path does not exist have
  // different texts.
  EXPECT_EQ(run(StageCtx{.stage_dir = "/nonexistent", .install = std::nullopt})->reason, "no install");
  EXPECT_EQ(run(StageCtx{.stage_dir = "/nonexistent", .install = "/nonexistent/install"})->reason, "install not found");
}

}  // namespace
}  // namespace harness::client_host_console
