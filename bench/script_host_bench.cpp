// Builtin calls from a script loop through the real host (binding, handler, argument readers, the pending
// call run after every handler) against Lua 5.4 calling C functions of the same work: isdefined,
// vectordot, randomint and getsubstr, 100,000 rounds. Also counts heap allocations per builtin call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gsc/vm.h"
#include "server/script/testing/script_runner.h"
#include "testkit/counted_new.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// Runs the same two loops as game script and as Lua, where one iteration is one call of kRounds
// rounds. run_gsc loads kScript through the runner and calls a function by id; run_lua registers
// the C functions below as globals, loads kLua and calls by name. Loading lies outside the timed
// loop on both sides, and allocations are counted for the script side alone.
constexpr int kRounds = 100000;

constexpr const char* kScript = R"(
calls(n) {
  sum = 0;
  v = (1, 2, 3);
  s = "abcdefghij";
  for (i = 0; i < n; i++) {
    if (isdefined(v))
      sum += vectordot(v, v);
    sum += randomint(10);
    t = getsubstr(s, 2, 5);
  }
  return sum;
}

defined(n) {
  sum = 0;
  for (i = 0; i < n; i++)
    sum += isdefined(i);
  return sum;
}
)";

// Uses while and not a numeric for, so that Lua also runs the comparison and the increment as
// ordinary code in every round, like the script loop.
constexpr const char* kLua = R"(
function calls(n)
  local sum = 0
  local v = {1, 2, 3}
  local s = "abcdefghij"
  local i = 0
  while i < n do
    if isdefined(v) then
      sum = sum + vectordot(v, v)
    end
    sum = sum + randomint(10)
    local t = getsubstr(s, 2, 5)
    i = i + 1
  end
  return sum
end

function defined(n)
  local sum = 0
  local i = 0
  while i < n do
    sum = sum + isdefined(i)
    i = i + 1
  end
  return sum
end
)";

// State of the xorshift generator in lua_randomint, carried from call to call. It must not be
// zero, since xorshift maps zero to zero.
std::uint64_t g_lua_random = 0x9E3779B97F4A7C15ull;

int lua_isdefined(lua_State* lua) {
  // An integer and not a boolean, because defined() adds the result to its sum.
  lua_pushinteger(lua, lua_isnoneornil(lua, 1) ? 0 : 1);
  return 1;
}

int lua_vectordot(lua_State* lua) {
  double dot = 0;
  for (int k = 1; k <= 3; ++k) {
    lua_rawgeti(lua, 1, k);
    lua_rawgeti(lua, 2, k);
    // After the two pushes, -1 is the second vector's component and -2 the first's. Products are
    // taken in float and summed in double: 1 + 4 + 9 = 14 for the script's vector.
    dot += static_cast<float>(lua_tonumber(lua, -1)) * static_cast<float>(lua_tonumber(lua, -2));
    lua_pop(lua, 2);
  }
  lua_pushnumber(lua, static_cast<float>(dot));
  return 1;
}

int lua_randomint(lua_State* lua) {
  const lua_Integer n = luaL_checkinteger(lua, 1);
  if (n <= 0) return luaL_error(lua, "RandomInt parm must be positive integer");
  std::uint64_t& s = g_lua_random;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  // The shift by 33 leaves 31 bits, so the cast cannot go negative and the remainder lies in 0 to
  // n - 1, which is 0 to 9 for the script's 10.
  lua_pushinteger(lua, static_cast<lua_Integer>(((s * 0x2545F4914F6CDD1Dull) >> 33) % static_cast<std::uint64_t>(n)));
  return 1;
}

int lua_getsubstr(lua_State* lua) {
  std::size_t size = 0;
  const char* text = luaL_checklstring(lua, 1, &size);
  // The range is clamped to the text and its end is exclusive: 2 and 5 on "abcdefghij" give "cde".
  // A missing end means the full length.
  const lua_Integer start = std::max<lua_Integer>(luaL_checkinteger(lua, 2), 0);
  const lua_Integer end = std::min<lua_Integer>(luaL_optinteger(lua, 3, static_cast<lua_Integer>(size)),
                                                static_cast<lua_Integer>(size));
  // Also catches a negative end or a start past the text, where end - start would turn into a huge
  // size_t.
  if (start >= end) {
    lua_pushliteral(lua, "");
  } else {
    lua_pushlstring(lua, text + start, static_cast<std::size_t>(end - start));
  }
  return 1;
}

void run_gsc(benchmark::State& state, const char* name, int calls_per_round) {
  server::script::testing::ScriptRunner run(kScript);
  const std::vector<gsc::Value> args = {gsc::Value::make_int(kRounds)};
  const std::uint32_t id = run.function(name);
  // All 100,000 rounds run inside a single call, so the limit is set to an hour to keep it from
  // cutting the loop short.
  run.vm().watchdog_limit = std::chrono::hours(1);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    auto result = gsc::vm::call_function(run.vm(), *run.host, id, std::nullopt, args);
    allocations += testkit::allocation_count() - before;
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  // Two iterations of "calls" make 2 * 100,000 * 4 = 800,000 builtin calls, so 400,000 allocations
  // would show as 0.5.
  state.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kRounds * calls_per_round));
}

void run_lua(benchmark::State& state, const char* name) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  lua_register(lua, "isdefined", lua_isdefined);
  lua_register(lua, "vectordot", lua_vectordot);
  lua_register(lua, "randomint", lua_randomint);
  lua_register(lua, "getsubstr", lua_getsubstr);
  if (luaL_dostring(lua, kLua) != LUA_OK) {
    // The message belongs to the Lua state, so it has to be handed over before lua_close.
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(lua, name);
    lua_pushinteger(lua, kRounds);
    if (lua_pcall(lua, 1, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(lua, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(lua, -1));
    // lua_pcall has consumed the function and its argument and left one result; unpopped, results
    // would pile up on the stack.
    lua_pop(lua, 1);
  }
  lua_close(lua);
}

// The last argument must match the builtin calls in one round of the script function: four in
// calls, one in defined.
void BM_Gsc_BuiltinCalls(benchmark::State& state) { run_gsc(state, "calls", 4); }
void BM_Lua_BuiltinCalls(benchmark::State& state) { run_lua(state, "calls"); }
void BM_Gsc_IsDefined(benchmark::State& state) { run_gsc(state, "defined", 1); }
void BM_Lua_IsDefined(benchmark::State& state) { run_lua(state, "defined"); }

BENCHMARK(BM_Gsc_BuiltinCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_BuiltinCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_IsDefined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_IsDefined)->Unit(benchmark::kMillisecond);

}  // namespace
