/*
 * Times a compiled menu expression against the same calculation as a Lua closure, and separately
 * the cell texts of a server list. Both expression benchmarks prepare outside the loop, by
 * compiling the entries or running the Lua chunk once, so their loops hold evaluation alone. The
 * list benchmark asks for 20 * 11 = 220 cells per iteration.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "client/input/state.h"
#include "client/shell/feeders.h"
#include "client/shell/testing/fake_browser.h"
#include "client/ui/expr/expr.h"
#include "client/ui/expr/testing/fake_env.h"
#include "client/ui/expr/testing/infix.h"
#include "testkit/bench_loop.h"

namespace {

// 15 nodes: eight constants, the dvar call, six operators.
constexpr std::string_view kExpr = "!(f28('ui_x') * 2 + 3 - 4 * 5 + 6 > 7)";
// The brackets matter: 12 * 2 + (3 - (4 * 5 + 6)) is 24 - 23 = 1, not above 7, so the result is
// true. Grouped from left to right the sum would be 13 and the result false.
constexpr const char* kLua = R"(
local dvars = {ui_x = "12"}
return function()
  return not ((math.tointeger(tonumber(dvars.ui_x)) * 2 + (3 - (4 * 5 + 6))) > 7)
end
)";

// The dvar read is one short text copy, as the shell's dvar table answers.
class OneDvar final : public ui::testing::FakeExprEnv {
 public:
  std::string dvar_text(std::string_view) const override { return value; }
  std::string value = "12";
};

void BM_MenuExprEval(benchmark::State& state) {
  const auto compiled = ui::expr::compile_entries(ui::testing::entries(kExpr));
  if (!compiled) {
    state.SkipWithError("the expression does not compile");
    return;
  }
  const OneDvar env;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(ui::expr::eval(*compiled, env));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_MenuExprEval);

void BM_LuaSameExpression(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, kLua) != LUA_OK) {
    // The message belongs to the Lua state, so it has to be used before lua_close.
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  const int function = lua_gettop(lua);
  for (auto _ : state) {
    // lua_call takes the function off the stack, so a copy is pushed each time and the original
    // keeps its index. The pop below keeps the stack level.
    lua_pushvalue(lua, function);
    lua_call(lua, 0, 1);
    benchmark::DoNotOptimize(lua_toboolean(lua, -1));
    lua_pop(lua, 1);
  }
  lua_close(lua);
}
BENCHMARK(BM_LuaSameExpression);

// One painted frame of a 20-row, 11-column server list over 256 servers: every cell rebuilds the rows.
void BM_ServerFeederFrame(benchmark::State& state) {
  shell::Shell shell;
  input::InputState input;
  shell::testing::FakeBrowser browser;
  for (int i = 0; i < 256; ++i) {
    browser.rows.push_back(shell::testing::answered_server("Server number " + std::to_string(i), "mp_alpha"));
  }
  shell.browser = &browser;
  shell.tables.maps = {{"mp_alpha", "Alpha", "", {}}};
  shell.tables.game_types = {{"war", "Team Deathmatch", "", ""}};
  const shell::ShellUiEnv env(shell, input);
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < 20; ++row) {
      for (std::uint32_t column = 0; column < 11; ++column) {
        benchmark::DoNotOptimize(shell::feeder_item_text(env, 2, row, column));
      }
    }
  }
}
BENCHMARK(BM_ServerFeederFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
