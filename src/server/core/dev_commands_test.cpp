/*
 * Drives the developer commands as console lines against a fixture server and checks the error
 * text, the printed output and the calls that reach a recording game. DevFixture prepares a small
 * match, ConsoleScript runs a line in it, and calls_except_frames picks out the recorded calls
 * whose order matters. DrawingHost stands in as the script host, so the devline script really runs
 * and its draw calls can be read back. The last two tests cover the "expect" and "until" lines,
 * which compare match counters with a minimum.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/builtins.h"
#include "gsc/host.h"
#include "server/core/testing/console_script.h"
#include "server/core/cvar.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ConsoleScript;
using testing::ServerFixture;

// Notes the debug-drawing builtins by name with their argument count and last argument.
class DrawingHost final : public gsc::ScriptHost {
 public:
  std::vector<std::string> calls;
  gsc::HostResult call_function(gsc::Vm&, std::uint16_t builtin, std::span<const gsc::Value> args) override {
    const auto names = gsc::builtins::standard_names();
    // The host is handed a builtin's number, not its name, so the number is compared with those in
    // the standard table. The lookups are dereferenced unchecked, so both names must exist there.
    const std::string name = builtin == *gsc::builtins::function_id(names, "line")      ? "line"
                             : builtin == *gsc::builtins::function_id(names, "print3d") ? "print3d"
                                                                                         : "other";
    // The last argument is read as an integer because the devline script passes the lifetime last
    // to both builtins. An empty list is noted as -1.
    calls.push_back(fmt::format("{} {} frames={}", name, args.size(), args.empty() ? -1 : args.back().as_int()));
    return gsc::Value();
  }
  gsc::HostResult call_method(gsc::Vm&, std::uint16_t, std::uint16_t, std::uint8_t, std::span<const gsc::Value>) override {
    // The devline script calls no methods, so any call that lands here answers with an error
    // instead of passing unnoticed.
    return std::unexpected(std::string("no methods"));
  }
  std::optional<gsc::Value> get_field(std::uint16_t, std::uint8_t, std::string_view) override { return std::nullopt; }
  gsc::HostStore set_field(std::uint16_t, std::uint8_t, std::string_view, const gsc::Value&) override {
    return gsc::HostStoreKind::NotHandled;
  }
};

// A running map at sv_fps 20 (50 ms frames) with two bots (axis, allies) and a human in slot 2.
struct DevFixture {
  // The frame rate is set by begin before the console script is built on the fixture, so the
  // script starts with 50 ms frames.
  DevFixture() : script(begin(f)) {
    script.bots(2);
    // The two bots hold slots 0 and 1, so the team words must resolve to those numbers in the
    // expected calls below.
    f.server->level.clients[0].team = GameClient::kTeamAxis;
    f.server->level.clients[1].team = GameClient::kTeamAllies;
    f.client_in_game(2, "Ann");
    // A weapon's number is its place in this list: "ak47_mp" is 1, "frag_grenade_mp" 2 and
    // "m16_mp" 3. The expected calls below spell out these numbers, so a new name belongs at the
    // end.
    f.game->weapons = {"none", "ak47_mp", "frag_grenade_mp", "m16_mp"};
    f.game->record = true;
    // Clearing the record last keeps calls made during setup out of what the tests compare.
    f.game->calls.clear();
  }
  static ServerFixture& begin(ServerFixture& fixture) {
    cvar::set(fixture.server->cvars, "sv_fps", "20");
    return fixture;
  }
  // Keeps the calls that commands make on purpose and drops the rest, such as those from running
  // frames. A prefix may cover several calls: "set_" takes in both set_objective and
  // set_bot_input. A new kind of call must be added here before a test can see it.
  std::vector<std::string> calls_except_frames() const {
    std::vector<std::string> kept;
    for (const auto& call : f.game->calls) {
      if (call.starts_with("damage") || call.starts_with("teleport") || call.starts_with("devtele") ||
          call.starts_with("launch") || call.starts_with("notify_damage") || call.starts_with("set_") ||
          call.starts_with("give") || call.starts_with("queue") || call == "run_pending_calls") {
        kept.push_back(call);
      }
    }
    return kept;
  }

  // The order of these two members matters: script is built from f, and members are built in the
  // order they are declared.
  ServerFixture f;
  ConsoleScript script;
};

TEST(DevCommands, UsageTexts) {
  DevFixture d;
  // devline and devbotfire test this setting before they count words, so without it their rows
  // would report the setting and not the usage.
  cvar::set(d.f.server->cvars, "developer", "1");
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  // An empty text means the line must succeed. Several rows depend on the order of checks, such as
  // the unknown weapon for slot 0, which is reached only because that slot holds a bot.
  const Case cases[] = {
      {"devrun", "usage: devrun <seconds>"},
      {"devtele human", "usage: devtele <client|human|axis|allies> <x y z | name | near client dist>"},
      {"devline", "usage: devline <client|human> [frames]"},
      {"devperk 1", "usage: devperk <client|human|bot> <0|1>"},
      {"devheli view", "usage: devheli view <client|human> [distance]"},
      {"devkill 1", "usage: devkill <victim> <attacker> [damage] [mod] [weapon]"},
      {"devradar 1", "usage: devradar <client|human> <0|1>"},
      {"devshoot 0 1 2 3 4 5", "usage: devshoot <attacker> <x0 y0 z0> <x1 y1 z1>"},
      {"devgrenade human", "usage: devgrenade <client|human> <weapon> [speed] [fuse_ms]"},
      {"devbotfire 0 frag", "usage: devbotfire <client|axis|allies> <weapon|frag> <ms>"},
      {"devhardpoint bot", "usage: devhardpoint <client|human|bot> <weapon>"},
      {"devobjective 1", "usage: devobjective <index> <state> [x y z [icon]]"},
      {"devobjective -1 active", "number too small to fit in target type"},
      {"devkill 1 2 50 MOD_NOPE", "devkill: unknown means of death MOD_NOPE"},
      {"devtele axis near 3 64", ""},
      {"devradar 64 1", "devradar: no such client"},
      {"devgrenade 70 m16_mp", "devgrenade: no such client"},
      {"devbotfire 2 m16_mp 100", "devbotfire: no such bot"},
      {"devbotfire 0 rocket 100", "devbotfire: unknown weapon rocket"},
      {"devhardpoint 99 x", "devhardpoint: no such client is connected"},
      {"devhardpoint bot radar_mp", "devhardpoint: no hardpoint script"},
  };
  // All rows share one fixture, so a line that succeeds leaves its effects for those after it.
  for (const Case& c : cases) {
    const auto error = d.script.run(c.line).error;
    EXPECT_EQ(error.value_or(""), c.error) << c.line;
  }
}

TEST(DevCommands, TargetWordsFindTheirClients) {
  DevFixture d;
  // No bot on allies once the allies bot is gone; no human once Ann is.
  d.f.server->level.clients[1].connection_state = GameClient::kFree;
  EXPECT_EQ(d.script.run("devtele ALLIES near 3 64").error, "devtele: no bot on ALLIES");
  // With slot 2 freed as well, the fixture has no human left, and the word "human" has nothing to
  // resolve to.
  d.f.server->level.clients[2].connection_state = GameClient::kFree;
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  // Only devtele lowers its word, hence "Human" in its row. devhardpoint looks its client up by
  // itself and so has a text of its own.
  const Case cases[] = {
      {"devtele Human 1 2 3", "devtele: no human is connected"},
      {"devradar human 1", "devradar: no human is connected"},
      {"devheli view human", "devheli: no human is connected"},
      {"devperk human 1", "devperk: no human is connected"},
      {"devgrenade human m16_mp", "devgrenade: no human is connected"},
      {"devhardpoint human m16_mp", "devhardpoint: no such client is connected"},
  };
  for (const Case& c : cases) EXPECT_EQ(d.script.run(c.line).error, c.error) << c.line;
}

TEST(DevCommands, DevteleForms) {
  DevFixture d;
  // The four lines that succeed take the three forms: a point, a trigger by name (twice) and a
  // place near another client. "NEAR" shows that this word matches in any case.
  EXPECT_FALSE(d.script.run("devtele human 100 200 300").error);
  EXPECT_FALSE(d.script.run("devtele axis trigger_flag").error);
  EXPECT_FALSE(d.script.run("devtele 1 NEAR 2 64.5").error);
  EXPECT_FALSE(d.script.run("devtele 65538 x 1").error);  // 65,538 is slot 2
  EXPECT_EQ(d.script.run("devtele 63 1 2 3").error, "devtele: no such client");
  // Four calls for five lines: the refused slot 63 must not reach the game at all.
  EXPECT_THAT(d.calls_except_frames(), ElementsAre("teleport 2 100 200 300", "devtele_trigger 0 trigger_flag",
                                                   "devtele 1 2 64.5", "devtele_trigger 2 x"));
}

TEST(DevCommands, DevrunRunsWholeFramesOfTheBudget) {
  struct Case {
    std::string_view line;
    std::uint64_t frames;
  };
  // Two seconds make 2000 / 50 = 40 frames. The other rows come to 0: a negative number is raised
  // to it, "0.9" has the leading integer 0, and "x" has no digits.
  const Case cases[] = {{"devrun 2", 40}, {"devrun -3", 0}, {"devrun 0.9", 0}, {"devrun x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The frame count adds up over a server's life, so each row needs a fresh fixture.
    DevFixture d;
    EXPECT_FALSE(d.script.run(c.line).error);
    EXPECT_EQ(d.f.server->frames_run, c.frames);
  }
}

TEST(DevCommands, PerksRadarAndHelicopterView) {
  DevFixture d;
  EXPECT_FALSE(d.script.run("devperk bot 1").error);
  EXPECT_EQ(d.f.server->level.clients[0].perks & 1u, 1u);
  EXPECT_EQ(d.f.server->level.clients[1].perks & 1u, 1u);
  // The human stays without the perk, which shows that "bot" reaches only bots.
  EXPECT_EQ(d.f.server->level.clients[2].perks & 1u, 0u);
  EXPECT_FALSE(d.script.run("devperk 0 0").error);
  EXPECT_EQ(d.f.server->level.clients[0].perks & 1u, 0u);
  EXPECT_EQ(d.script.run("devperk 99 1").error, "devperk: no such client");

  EXPECT_FALSE(d.script.run("devradar human 7").error);
  EXPECT_TRUE(d.f.server->level.clients[2].has_radar);

  // With no helicopter the console stays empty, without even a blank line.
  EXPECT_THAT(d.script.run("devheli").console, IsEmpty());
  d.f.game->helicopters = {"heli 80: origin 1 2 3, 0.0 mph, angles 0 0 0, stage 1, flying\n"};
  // "list" has no meaning of its own; any word but "view" gives the status.
  EXPECT_THAT(d.script.run("devheli list").console, ElementsAre("heli 80: origin 1 2 3, 0.0 mph, angles 0 0 0, stage 1, flying"));
  EXPECT_FALSE(d.script.run("devheli view human").error);
  EXPECT_EQ(d.f.server->heli_view.mode, 1u);
  EXPECT_EQ(d.f.server->heli_view.slot, 2);
  // No distance was typed, so this is the default. The next line replaces it with 250 and names
  // slot 1.
  EXPECT_EQ(d.f.server->heli_view.distance, 700.0f);
  EXPECT_FALSE(d.script.run("devheli view 1 250").error);
  EXPECT_EQ(d.f.server->heli_view.distance, 250.0f);
}

TEST(DevCommands, KillsShotsGrenadesAndObjectivesGoThroughTheGame) {
  DevFixture d;
  cvar::set(d.f.server->cvars, "sv_cheats", "1");
  // Raising the origin to 10 puts the expected eye height at 70, so the grenade call shows that it
  // starts from the eyes and not from the feet.
  d.f.server->level.clients[2].ps.origin[2] = 10.0f;
  EXPECT_FALSE(d.script.run("devkill 1 2").error);
  EXPECT_FALSE(d.script.run("devkill 65537 0 50 MOD_MELEE m16_mp").error);
  EXPECT_FALSE(d.script.run("devkill 1 2 50 MOD_MELEE nosuch").error);
  EXPECT_FALSE(d.script.run("devkill 5000 2").error);  // past the entity table: nothing
  EXPECT_FALSE(d.script.run("devshoot 70000 1 2 3 x 5 6").error);
  EXPECT_FALSE(d.script.run("devgrenade human frag_grenade_mp 100 1500").error);
  EXPECT_FALSE(d.script.run("devobjective 3 active 1 2 3 compass_flag").error);
  EXPECT_FALSE(d.script.run("devobjective 4 done").error);
  // Damage reads as victim, attacker, amount, means and weapon. Victim 65537 wraps to 1, MOD_MELEE
  // is 7 and "nosuch" becomes weapon 0. In the shot, attacker 70000 stops at 65535 and the
  // coordinate "x" reads as 0. The kill with victim 5000 leaves no entry, not even a run of
  // pending calls.
  EXPECT_THAT(d.calls_except_frames(),
              ElementsAre("damage 1 2 1000 2 1", "run_pending_calls", "damage 1 0 50 7 3", "run_pending_calls",
                          "damage 1 2 50 7 0", "run_pending_calls", "notify_damage_triggers 65535 1 2 3 0 5 6 100 2",
                          "run_pending_calls", "launch_grenade 2 2 0 0 70 100 0 -0 1500",
                          "set_objective 3 active true compass_flag", "set_objective 4 done false -"));
}

TEST(DevCommands, ChecksThatNeedARunningMapOrSettings) {
  DevFixture d;
  cvar::set(d.f.server->cvars, "sv_cheats", "0");
  EXPECT_EQ(d.script.run("devshoot 0 1 2 3 4 5 6").error, "devshoot needs sv_cheats 1");
  cvar::set(d.f.server->cvars, "developer", "0");
  // The line has too few words as well, yet the setting is named: that check comes before the
  // usage, and the warning comes before both.
  const auto fire = d.script.run("devbotfire");
  EXPECT_EQ(fire.error, "devbotfire needs developer 1");
  EXPECT_THAT(fire.console, ElementsAre("WARNING: devbotfire development-only bot input override requested"));
  EXPECT_EQ(d.script.run("devline 0").error, "devline needs developer 1");
  // devhardpoint looks for its script function before it looks for a running map. Without this
  // number it would stop with "no hardpoint script" and never reach the check under test.
  d.f.server->scripts.emplace().give_hardpoint_item = 7;
  d.f.server->vm.reset();
  // devshoot tests sv_cheats first, so the setting must be on again before the missing map can be
  // reported.
  cvar::set(d.f.server->cvars, "sv_cheats", "1");
  EXPECT_EQ(d.script.run("devkill 1 2").error, "Server is not running.");
  EXPECT_EQ(d.script.run("devshoot 0 1 2 3 4 5 6").error, "Server is not running.");
  EXPECT_EQ(d.script.run("devgrenade 2 m16_mp").error, "Server is not running.");
  EXPECT_EQ(d.script.run("devhardpoint bot radar_mp").error, "Server is not running.");
}

TEST(DevCommands, BotfireOverridesTheBotsInput) {
  DevFixture d;
  cvar::set(d.f.server->cvars, "developer", "1");
  EXPECT_FALSE(d.script.run("devbotfire axis m16_mp 500").error);
  // "m16_mp" is weapon 3 in the fixture's list. The client's weapon in hand changes at once, apart
  // from the input that is recorded for the bot.
  EXPECT_EQ(d.f.server->level.clients[0].ps.weapon, 3u);
  EXPECT_FALSE(d.script.run("devbotfire 1 FRAG -20").error);
  EXPECT_EQ(d.script.run("devbotfire Allies2 m16_mp 1").error, std::nullopt);  // leading integer 0: the axis bot
  std::vector<std::string> inputs;
  for (const auto& call : d.f.game->calls) {
    if (call.starts_with("set_bot_input") || call.starts_with("give_weapon")) inputs.push_back(call);
  }
  // The frag line gives weapon 2 but leaves the input's weapon at 0 and sets the throw button,
  // 16384, where a weapon line sets 1. Its time of -20 is raised to 0.
  EXPECT_THAT(inputs, ElementsAre("give_weapon 0 3 false", "set_bot_input 0 buttons=1 ms=500 weapon=3",
                                  "give_weapon 1 2 true", "set_bot_input 1 buttons=16384 ms=0 weapon=0",
                                  "give_weapon 0 3 false", "set_bot_input 0 buttons=1 ms=1 weapon=3"));
}

TEST(DevCommands, HardpointQueuesTheScriptCallAndRunsIt) {
  DevFixture d;
  // The number is arbitrary; the expected calls show it being handed on unchanged as the function
  // to call.
  d.f.server->scripts.emplace().give_hardpoint_item = 7;
  EXPECT_FALSE(d.script.run("devhardpoint bot radar_mp").error);
  EXPECT_FALSE(d.script.run("devhardpoint human helicopter_mp").error);
  // A queue entry is followed directly by a run of pending calls, so the first hardpoint is dealt
  // with before the second command begins.
  EXPECT_THAT(d.calls_except_frames(), ElementsAre("queue_hardpoint_call 7 0 radar_mp", "run_pending_calls",
                                                   "queue_hardpoint_call 7 2 helicopter_mp", "run_pending_calls"));
}

TEST(DevCommands, DevlineCompilesOnceAndDrawsAheadOfTheEyes) {
  DevFixture d;
  DrawingHost host;
  cvar::set(d.f.server->cvars, "developer", "1");
  d.f.game->other_host = &host;
  // Slot 40 is refused before the script is compiled, so the next line is the one that fills the
  // cache.
  EXPECT_EQ(d.script.run("devline 40").error, "devline: no such client");
  EXPECT_FALSE(d.script.run("devline human").error);
  EXPECT_THAT(host.calls, ElementsAre("line 6 frames=400", "print3d 6 frames=400"));
  // The second run finds the program made by the first.
  const auto before = d.f.clock.now();
  EXPECT_FALSE(d.script.run("devline 0 12").error);
  EXPECT_EQ(d.f.clock.now(), before);
  // The list grows over both runs. The second pair carries 12, so the kept program takes new
  // arguments and does not repeat the old ones.
  EXPECT_THAT(host.calls, ElementsAre("line 6 frames=400", "print3d 6 frames=400", "line 6 frames=12", "print3d 6 frames=12"));
}

TEST(StageChecks, ExpectReadsACounterNow) {
  DevFixture d;
  d.f.server->level.counters.kills = 2;
  struct Case {
    std::string_view line;
    std::optional<std::string> error;
  };
  // The minimum is inclusive: with 2 kills, 2 passes and 3 fails. A negative minimum is met by any
  // count, and the statistic's name must match in lower case.
  const Case cases[] = {
      {"expect kills 0", std::nullopt},
      {"expect kills 2", std::nullopt},
      {"expect kills -5", std::nullopt},
      {"expect kills 3", "expect kills 3: only 2"},
      {"expect Kills 1", "unknown statistic Kills"},
      {"expect kills",
       "usage: expect <kills|deaths|spawns|respawns|shots|hits|rounds|plants|defuses|hardpoints|airstrikes|helicopters|"
       "heli_shots|heli_hits|heli_crashes|playing> <minimum>"},
  };
  for (const Case& c : cases) EXPECT_EQ(d.script.run(c.line).error, c.error) << c.line;
}

TEST(StageChecks, UntilRunsRoundsOfFifteenFramesWithinTheBudget) {
  struct Case {
    std::string_view line;
    std::uint64_t kill_frame;  // 0: no kill
    std::optional<std::string> error;
    std::uint64_t frames;
  };
  // The counter is looked at after whole rounds of 15 frames, so a kill in frame 40 is noticed
  // after the third round, at 45. A budget of 0.7 s holds 14 frames, too few for one round, and
  // none run. Sixty seconds hold 1200 frames, which is 80 rounds. A minimum of 0 is met before any
  // frame.
  const Case cases[] = {
      {"until kills 1 60", 40, std::nullopt, 45},
      {"until kills 1 0", 0, "until kills 1: only 0 after 0 s", 0},
      {"until kills 5 0.7", 0, "until kills 5: only 0 after 0.7 s", 0},
      {"until rounds 1 60", 0, "until rounds 1: only 0 after 60 s", 1200},
      {"until rounds 1 1", 0, "until rounds 1: only 0 after 1 s", 15},  // 20 frames: one whole round
      {"until kills 0 60", 0, std::nullopt, 0},
      {"until nope 1 5", 0, "unknown statistic nope", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DevFixture d;
    // The counter has to rise while "until" is running, so the kill is tied to a frame number in
    // advance.
    if (c.kill_frame != 0) d.script.count_at(&MatchCounters::kills, c.kill_frame);
    EXPECT_EQ(d.script.run(c.line).error, c.error);
    EXPECT_EQ(d.f.server->frames_run, c.frames);
  }
  DevFixture d;
  // Unlike "expect", "until" needs a time as its third argument, and leaving it out gives the
  // usage text.
  EXPECT_EQ(d.script.run("until kills 1").error,
            "usage: until <kills|deaths|spawns|respawns|shots|hits|rounds|plants|defuses|hardpoints|airstrikes|"
            "helicopters|heli_shots|heli_hits|heli_crashes|playing> <minimum> <seconds>");
}

}  // namespace
}  // namespace server
