// Compile throughput of the script compiler on a synthetic multi-file script set of about 1 MB: files that
// include a shared utility file and their neighbours, with loops, switches, thread calls, events, field
// stores and developer blocks, as the game's scripts have them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "gsc/parser.h"

namespace {

// Each pass appends one function, util_0 up to util_(function_count - 1). The number i goes into
// the name, the arithmetic and the array key, so no two bodies are the same text. Doubled braces
// in the template come out of fmt as single ones.
std::string utility_file(int function_count) {
  std::string out = "#using_animtree(\"multiplayer\");\n";
  for (int i = 0; i < function_count; ++i) {
    out += fmt::format(
        "util_{0}(a, b)\n"
        "{{\n"
        "  if (!isdefined(a))\n"
        "    return b;\n"
        "  result = a * {0} + b - (a % 7);\n"
        "  level.util_calls[\"u{0}\"] += 1;\n"
        "  return result;\n"
        "}}\n\n",
        i);
  }
  return out;
}

// The text depends only on the arguments, so each run gets the same scripts. utility_count must be
// above zero, being a divisor, and no larger than the count given to utility_file, or the calls
// would name functions that file does not define.
std::string game_file(int file, int function_count, int utility_count) {
  std::string out = "#include maps\\mp\\_utility;\n";
  // File 0 has no predecessor to include. Later files include just the one before them, so the
  // chain runs backwards and cannot form a cycle.
  if (file > 0) out += fmt::format("#include maps\\mp\\gen\\file{};\n", file - 1);
  for (int i = 0; i < function_count; ++i) {
    // Neighbouring files call overlapping but shifted ranges: file 0 uses util_0 to util_19 and
    // file 1 util_7 to util_26. The remainder wraps the index, so file 30 with i = 0 gives 210 %
    // 200 = 10.
    const int util = (file * 7 + i) % utility_count;
    out += fmt::format(
        "f{0}_{1}(player, count)\n"
        "{{\n"
        "  player endon(\"disconnect\");\n"
        "  level endon(\"game_ended\");\n"
        "  total = 0;\n"
        "  for (i = 0; i < count; i++)\n"
        "  {{\n"
        "    switch (i % 4)\n"
        "    {{\n"
        "      case 0: total += util_{2}(i, total); break;\n"
        "      case 1: total -= 1; continue;\n"
        "      case \"x\": break;\n"
        "      default: total = total << 1;\n"
        "    }}\n"
        "    if (total > 1000 && isalive(player) || player.pers[\"team\"] == \"allies\")\n"
        "      player.score = total;\n"
        "  }}\n"
        "  while (isdefined(player) && player.health > 0)\n"
        "  {{\n"
        "    player waittill(\"damage\", amount, attacker, direction);\n"
        "    attacker thread maps\\mp\\_utility::util_{2}(amount, (1.5, -2, direction[2]));\n"
        "    level notify(\"hit_{0}\", player, attacker, amount);\n"
        "    /# println(\"hit \" + amount); #/\n"
        "    wait 0.05;\n"
        "  }}\n"
        "  player iprintln(&\"MP_DONE\", total);\n"
        "  return total;\n"
        "}}\n\n",
        file, i, util);
  }
  return out;
}

struct ScriptSet {
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  std::vector<gsc::ScriptSource> sources;
  std::size_t bytes = 0;
  std::size_t functions = 0;
};

ScriptSet make_set(std::size_t target_bytes) {
  ScriptSet set;
  constexpr int kUtilities = 200;
  constexpr int kFunctionsPerFile = 20;
  set.paths.push_back("maps/mp/_utility.gsc");
  set.texts.push_back(utility_file(kUtilities));
  set.functions += kUtilities;
  // bytes is still 0 at the first check, so a nonzero target yields at least one game file. The
  // loop stops at the first total that reaches the target, overshooting by less than one file.
  for (int file = 0; set.bytes < target_bytes; ++file) {
    set.paths.push_back(fmt::format("maps/mp/gen/file{}.gsc", file));
    set.texts.push_back(game_file(file, kFunctionsPerFile, kUtilities));
    // The total is summed afresh over all texts, which also counts the utility file.
    set.bytes = 0;
    for (const auto& t : set.texts) set.bytes += t.size();
    set.functions += kFunctionsPerFile;
  }
  // Filled only once paths and texts have stopped growing, as a push_back could move the strings
  // an entry was built from.
  for (std::size_t i = 0; i < set.texts.size(); ++i) set.sources.push_back({set.paths[i], set.texts[i]});
  return set;
}

void BM_CompileScriptSet(benchmark::State& state) {
  // Built before the timed loop, so generating the text does not count towards the result.
  const ScriptSet set = make_set(1 << 20);
  const gsc::BuiltinNames names = gsc::builtins::standard_names();
  for (auto _ : state) {
    auto program = gsc::compiler::compile(set.sources, names, false);
    if (!program) {
      state.SkipWithError(program.error().front().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(program->functions.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
  state.counters["files"] = static_cast<double>(set.sources.size());
  // This counter type multiplies the value by the iteration count before dividing by time, so it
  // takes the functions of a single pass: three game files would give 200 + 3 * 20 = 260.
  state.counters["functions/s"] =
      benchmark::Counter(static_cast<double>(set.functions), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileScriptSet)->Unit(benchmark::kMillisecond);

// The parsing alone, to tell the compiler's own share of the time above.
void BM_ParseScriptSet(benchmark::State& state) {
  // The same target as in BM_CompileScriptSet gives identical input, which makes the two times
  // comparable.
  const ScriptSet set = make_set(1 << 20);
  for (auto _ : state) {
    for (const gsc::ScriptSource& source : set.sources) {
      auto tree = gsc::parser::parse_file(source.text);
      benchmark::DoNotOptimize(tree);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}
BENCHMARK(BM_ParseScriptSet)->Unit(benchmark::kMillisecond);

}  // namespace
