// The script VM against Lua 5.4 on the same small programs: recursive fib(27), a 10-million-iteration integer
// loop, array fill and sum, string concatenation, field access on an object, and 10,000 threads that each
// wait one frame. Each pair is written the same way in both languages (C-style loops become while loops in
// Lua); compare the times of a pair, not across pairs.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "gsc/vm.h"
#include "util/check.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// The program names are the interface here: run_gsc looks each function up by name. Every total
// stays inside a 32-bit integer. int_loop adds 0 to 7, or 28, for each 8 steps, so 10,000,000
// steps give 35,000,000; arrays adds 49,995,000 a round and ends at 499,950,000.
constexpr const char* kScript = R"(
fib(n) {
  if (n < 2)
    return n;
  return fib(n - 1) + fib(n - 2);
}

int_loop() {
  sum = 0;
  for (i = 0; i < 10000000; i++)
    sum += i & 7;
  return sum;
}

arrays() {
  total = 0;
  for (round = 0; round < 10; round++) {
    a = [];
    for (i = 0; i < 10000; i++)
      a[i] = i;
    for (i = 0; i < 10000; i++)
      total += a[i];
  }
  return total;
}

strings() {
  count = 0;
  for (i = 0; i < 100000; i++) {
    s = "item" + i + "x";
    count += s.size;
  }
  return count;
}

fields() {
  o = spawnstruct();
  o.x = 0;
  o.y = 1;
  for (i = 0; i < 1000000; i++)
    o.x = o.x + o.y;
  return o.x;
}

waiter() {
  wait 0.05;
}

spawner() {
  for (i = 0; i < 10000; i++)
    thread waiter();
}
)";

// Running this chunk defines the functions as globals, which is how run_lua finds them; waiter can
// stay local because only threads uses it. In threads the first resume runs a coroutine up to its
// yield and the second finishes it, and the waiting table keeps all 10,000 suspended at the same
// time.
constexpr const char* kLua = R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

function int_loop()
  local sum = 0
  local i = 0
  while i < 10000000 do
    sum = sum + (i & 7)
    i = i + 1
  end
  return sum
end

function arrays()
  local total = 0
  local round = 0
  while round < 10 do
    local a = {}
    local i = 0
    while i < 10000 do a[i] = i; i = i + 1 end
    i = 0
    while i < 10000 do total = total + a[i]; i = i + 1 end
    round = round + 1
  end
  return total
end

function strings()
  local count = 0
  local i = 0
  while i < 100000 do
    local s = "item" .. i .. "x"
    count = count + #s
    i = i + 1
  end
  return count
end

function fields()
  local o = {}
  o.x = 0
  o.y = 1
  local i = 0
  while i < 1000000 do
    o.x = o.x + o.y
    i = i + 1
  end
  return o.x
end

local function waiter()
  coroutine.yield()
end

function threads()
  local waiting = {}
  for i = 1, 10000 do
    local co = coroutine.create(waiter)
    coroutine.resume(co)
    waiting[i] = co
  end
  for i = 1, 10000 do coroutine.resume(waiting[i]) end
end
)";

class BenchHost final : public gsc::ScriptHost {
 public:
  // The builtin id is ignored, so a script calling another builtin would also get a new struct and
  // no error. A new builtin in kScript needs a dispatch on the id here.
  gsc::HostResult call_function(gsc::Vm&, std::uint16_t, std::span<const gsc::Value>) override {
    return gsc::value::new_struct();  // the script calls only spawnstruct
  }
  gsc::HostResult call_method(gsc::Vm&, std::uint16_t, std::uint16_t, std::uint8_t,
                              std::span<const gsc::Value>) override {
    return gsc::Value();
  }
  std::optional<gsc::Value> get_field(std::uint16_t, std::uint8_t, std::string_view) override { return {}; }
  gsc::HostStore set_field(std::uint16_t, std::uint8_t, std::string_view, const gsc::Value&) override {
    return gsc::HostStoreKind::NotHandled;
  }
};

// Builds a VM ready to call, or panics, so callers need no error path. The source name "bench"
// must match the one the callers pass to find_function.
gsc::Vm load_vm() {
  const gsc::ScriptSource source{"bench", kScript};
  const gsc::BuiltinNames names = gsc::builtins::standard_names();
  auto program = gsc::compiler::compile(std::span(&source, 1), names, false);
  if (!program) util::panic("benchmark script does not compile: " + program.error().front().text());
  auto vm = gsc::vm::load_program(std::move(*program));
  if (!vm) util::panic(vm.error().text());
  // At 20 frames a second a frame lasts 0.05 s, so the script's wait 0.05 spans one frame.
  // Changing either number changes how many frames BM_Gsc_Threads10k must run.
  gsc::vm::set_frame_rate(*vm, 20);
  return std::move(*vm);
}

// Compiling and loading happen before the timed loop, so only the calls are measured. One VM and
// one argument list serve all iterations.
void run_gsc(benchmark::State& state, const char* name, std::vector<gsc::Value> args = {}) {
  gsc::Vm vm = load_vm();
  BenchHost host;
  // The lookup is dereferenced without a test, so name must be a function in kScript.
  const std::uint32_t id = *gsc::bytecode::find_function(*vm.program, "bench", name);
  for (auto _ : state) {
    auto result = gsc::vm::call_function(vm, host, id, std::nullopt, args);
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}

// A negative arg means the function is called without arguments, so only zero and above can be
// passed on.
void run_lua(benchmark::State& state, const char* name, int arg = -1) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, kLua) != LUA_OK) {
    // The message is a string owned by the Lua state, so it has to be handed over before lua_close
    // frees it.
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  for (auto _ : state) {
    // lua_pcall expects the function below its arguments on the stack, so it is pushed first. The
    // call removes both and leaves exactly one result; for threads, which returns nothing, that
    // result is nil and reads as 0.
    lua_getglobal(lua, name);
    if (arg >= 0) lua_pushinteger(lua, arg);
    if (lua_pcall(lua, arg >= 0 ? 1 : 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(lua, -1));
      // Leaves by break, not return, so that lua_close below still runs.
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(lua, -1));
    // Without this pop each iteration would leave a value behind and the Lua stack would overflow.
    lua_pop(lua, 1);
  }
  lua_close(lua);
}

// fib(27) is 196,418 and takes 635,621 calls, so this pair mostly weighs the cost of a call.
void BM_Gsc_Fib27(benchmark::State& state) { run_gsc(state, "fib", {gsc::Value::make_int(27)}); }
void BM_Lua_Fib27(benchmark::State& state) { run_lua(state, "fib", 27); }
void BM_Gsc_IntLoop10M(benchmark::State& state) { run_gsc(state, "int_loop"); }
void BM_Lua_IntLoop10M(benchmark::State& state) { run_lua(state, "int_loop"); }
void BM_Gsc_ArrayFillSum(benchmark::State& state) { run_gsc(state, "arrays"); }
void BM_Lua_ArrayFillSum(benchmark::State& state) { run_lua(state, "arrays"); }
void BM_Gsc_StringConcat(benchmark::State& state) { run_gsc(state, "strings"); }
void BM_Lua_StringConcat(benchmark::State& state) { run_lua(state, "strings"); }
void BM_Gsc_FieldAccess(benchmark::State& state) { run_gsc(state, "fields"); }
void BM_Lua_FieldAccess(benchmark::State& state) { run_lua(state, "fields"); }

// Does not go through run_gsc because spawner returns while its threads are still waiting. The
// frames that finish them belong inside the timed loop; otherwise threads from one iteration would
// pile up in the next.
void BM_Gsc_Threads10k(benchmark::State& state) {
  gsc::Vm vm = load_vm();
  BenchHost host;
  const std::uint32_t id = *gsc::bytecode::find_function(*vm.program, "bench", "spawner");
  for (auto _ : state) {
    auto result = gsc::vm::call_function(vm, host, id, std::nullopt, {});
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    gsc::vm::run_frame(vm, host);  // the waits were made for the next tick
    gsc::vm::run_frame(vm, host);
  }
}
void BM_Lua_Threads10k(benchmark::State& state) { run_lua(state, "threads"); }

// Each script benchmark is registered just before its Lua partner, so the two times of a pair
// print next to each other.
BENCHMARK(BM_Gsc_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_IntLoop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_IntLoop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_FieldAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_FieldAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsc_Threads10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Threads10k)->Unit(benchmark::kMillisecond);

}  // namespace
