// The synthetic install's Search and Destroy rounds on the script VM alone, frame by frame: what the script
// asks of the server after each round, and when.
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

// A round that leaves the match going restarts the map at once; the last one holds the final scores for 10 s
// more before the rotation goes on, whose next level starts everybody afresh as a spectator with the team
// menu: a slow client must still find the scores up.
TEST(SearchAndDestroyRounds, TheLastRoundHoldsTheFinalScoresBeforeTheRotation) {
  std::vector<gsc::ScriptSource> sources;
  for (const testkit::GameScript& script : testkit::game_scripts()) sources.push_back({script.path, script.text});
  auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
  ASSERT_TRUE(program.has_value()) << program.error().front().text();
  auto loaded = gsc::vm::load_program(std::move(*program));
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

}  // namespace
