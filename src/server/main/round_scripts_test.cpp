// The synthetic install's game scripts on the script VM alone, frame by frame: what the Search and Destroy
// rounds ask of the server after each round, and when; the prompt of the team match's kill-cam; the damage a
// concussion grenade deals.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"
#include "testkit/install/game_scripts.h"

namespace {

// The install's game scripts, compiled and loaded; none (with the failure reported) when they do not compile.
std::optional<gsc::Vm> game_scripts_vm() {
  std::vector<gsc::ScriptSource> sources;
  for (const testkit::GameScript& script : testkit::game_scripts()) sources.push_back({script.path, script.text});
  auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
  EXPECT_TRUE(program.has_value()) << program.error().front().text();
  if (!program) return std::nullopt;
  auto loaded = gsc::vm::load_program(std::move(*program));
  EXPECT_TRUE(loaded.has_value());
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

// A round that leaves the match going restarts the map at once; the last one holds the final scores for 10 s
// more before the rotation goes on, whose next level starts everybody afresh as a spectator with the team
// menu: a slow client must still find the scores up.
TEST(SearchAndDestroyRounds, TheLastRoundHoldsTheFinalScoresBeforeTheRotation) {
  auto loaded = game_scripts_vm();
  ASSERT_TRUE(loaded.has_value());
  gsc::Vm& vm = *loaded;
  gsc::testing::FakeHost host;
  host.functions["isdefined"] = [](gsc::Vm&, std::span<const gsc::Value> args) -> gsc::HostResult {
    return gsc::Value::make_int(!args.empty() && !args[0].is_undefined() ? 1 : 0);
  };
  host.functions["getdvarint"] = [](gsc::Vm&, std::span<const gsc::Value> args) -> gsc::HostResult {
    return gsc::Value::make_int(args[0].text().view() == "scr_sd_roundlimit" ? 3 : 0);
  };
  const auto next_round = gsc::bytecode::find_function(*vm.program, "maps/mp/gametypes/sd.gsc", "nextRound");
  ASSERT_TRUE(next_round.has_value());
  const auto asked = [&](std::string_view name) {
    std::vector<std::int32_t> arguments;
    for (const gsc::testing::FakeHost::Call& call : host.calls) {
      if (call.name == name) arguments.push_back(call.args.empty() ? -1 : call.args[0].as_int());
    }
    return arguments;
  };
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) EXPECT_TRUE(gsc::vm::run_frame(vm, host).empty());
  };

  for (const char* winner : {"allies", "axis"}) {
    const gsc::Value arguments[] = {gsc::value::new_string(winner)};
    ASSERT_TRUE(gsc::vm::call_function(vm, host, *next_round, std::nullopt, arguments));
  }
  EXPECT_EQ(asked("map_restart"), (std::vector<std::int32_t>{1, 1}));
  EXPECT_TRUE(asked("exitlevel").empty());

  const gsc::Value third[] = {gsc::value::new_string("tie")};
  ASSERT_TRUE(gsc::vm::call_function(vm, host, *next_round, std::nullopt, third));
  frames(297);  // 9.9 s at 30 ticks
  EXPECT_TRUE(asked("exitlevel").empty());
  frames(6);
  EXPECT_EQ(asked("exitlevel"), std::vector<std::int32_t>{0});
  EXPECT_EQ(asked("map_restart").size(), 2U);
}


// A new HUD element is archived, and the client shows archived elements of the killer's view of then, never
// the viewer's own: the skip prompt must be made live (not archived) and given a size to be drawn over the
// replay at all.
TEST(WarKillcam, TheSkipPromptIsTheViewersOwnAndDrawn) {
  auto loaded = game_scripts_vm();
  ASSERT_TRUE(loaded.has_value());
  gsc::Vm& vm = *loaded;
  constexpr std::uint16_t kPrompt = 2048 + 3;
  constexpr std::uint8_t kHudClass = 1;
  gsc::testing::FakeHost host;
  host.host_fields = {"archived", "fontscale", "x", "y"};
  host.keeping_class = kHudClass;
  host.functions["newclienthudelem"] = [](gsc::Vm& vm, std::span<const gsc::Value>) -> gsc::HostResult {
    return gsc::Value::make_object(gsc::vm::entity_object(vm, kPrompt, kHudClass));
  };
  const auto killcam = gsc::bytecode::find_function(*vm.program, "maps/mp/gametypes/war.gsc", "killcam");
  ASSERT_TRUE(killcam.has_value());
  const gsc::Value attacker[] = {gsc::Value::make_int(3)};
  ASSERT_TRUE(gsc::vm::call_function(vm, host, *killcam, gsc::vm::entity_object(vm, 5, 0), attacker));
  for (int frame = 0; frame < 30; ++frame) EXPECT_TRUE(gsc::vm::run_frame(vm, host).empty());

  const auto field = [&](const char* name) -> std::optional<gsc::Value> {
    const auto found = host.fields.find({kPrompt, kHudClass, name});
    if (found == host.fields.end()) return std::nullopt;
    return found->second;
  };
  ASSERT_TRUE(field("archived").has_value()) << "the prompt stays archived";
  EXPECT_EQ(field("archived")->as_int(), 0);
  ASSERT_TRUE(field("fontscale").has_value()) << "a prompt of size 0 draws nothing";
  EXPECT_GT(field("fontscale")->as_float(), 0.0f);
  bool texted = false;
  for (const gsc::testing::FakeHost::Call& call : host.calls) texted = texted || (call.name == "settext" && call.entity == kPrompt);
  EXPECT_TRUE(texted);
}

// A concussion grenade shocks whom it hurts and leaves him alive: a player it would kill keeps a point of
// health (one with a point left takes no damage), while a frag deals all it has.
TEST(WarDamage, AConcussionGrenadeShocksAndNeverKills) {
  struct Case {
    const char* weapon;
    std::int32_t health;
    std::int32_t damage;
    std::optional<std::int32_t> dealt;  // none: no damage dealt
    bool shocked;
  };
  const Case cases[] = {
      {"concussion_grenade_mp", 100, 20, 20, true},
      {"concussion_grenade_mp", 10, 20, 9, true},
      {"concussion_grenade_mp", 1, 20, std::nullopt, true},
      {"frag_grenade_mp", 10, 20, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weapon) + " at health " + std::to_string(c.health));
    auto loaded = game_scripts_vm();
    ASSERT_TRUE(loaded.has_value());
    gsc::Vm& vm = *loaded;
    constexpr std::uint16_t kVictim = 5;
    gsc::value::set_field(*vm.level, "gameended", gsc::Value::make_int(0));
    gsc::value::set_field(*vm.level, "freeforall", gsc::Value::make_int(0));
    gsc::testing::FakeHost host;
    host.host_fields = {"health"};
    host.fields[{kVictim, 0, "health"}] = gsc::Value::make_int(c.health);
    host.functions["isalive"] = [](gsc::Vm&, std::span<const gsc::Value>) -> gsc::HostResult {
      return gsc::Value::make_int(1);
    };
    host.functions["isplayer"] = [](gsc::Vm&, std::span<const gsc::Value>) -> gsc::HostResult {
      return gsc::Value::make_int(0);
    };
    const auto damage = gsc::bytecode::find_function(*vm.program, "maps/mp/gametypes/war.gsc", "onPlayerDamage");
    ASSERT_TRUE(damage.has_value());
    const gsc::Value arguments[] = {gsc::Value(),
                                    gsc::Value(),
                                    gsc::Value::make_int(c.damage),
                                    gsc::Value::make_int(0),
                                    gsc::value::new_string("MOD_GRENADE_SPLASH"),
                                    gsc::value::new_string(c.weapon),
                                    gsc::Value(),
                                    gsc::Value(),
                                    gsc::value::new_string("none"),
                                    gsc::Value::make_int(0)};
    const auto called = gsc::vm::call_function(vm, host, *damage, gsc::vm::entity_object(vm, kVictim, 0), arguments);
    ASSERT_TRUE(called) << called.error().text();
    std::optional<std::int32_t> dealt;
    bool shocked = false;
    for (const gsc::testing::FakeHost::Call& call : host.calls) {
      if (call.name == "finishplayerdamage" && call.args.size() > 2) dealt = call.args[2].as_int();
      shocked = shocked || call.name == "shellshock";
    }
    EXPECT_EQ(dealt, c.dealt);
    EXPECT_EQ(shocked, c.shocked);
  }
}

}  // namespace
