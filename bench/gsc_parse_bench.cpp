// Script front end and value costs: lexing and parsing throughput on a 1 MB synthetic game-mode script,
// copying values of each shared kind, and the copy-on-write of a shared array on its first store.
#include <benchmark/benchmark.h>

#include "gsc/lexer.h"
#include "gsc/parser.h"
#include "gsc/value.h"
#include "testkit/scripts.h"

namespace {

const std::string& script() {
  static const std::string text = testkit::synthetic_script(1 << 20).text;
  return text;
}

void BM_Lex(benchmark::State& state) {
  const std::string& text = script();
  for (auto _ : state) {
    auto tokens = gsc::lexer::tokenize(text);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
  const std::string& text = script();
  for (auto _ : state) {
    auto file = gsc::parser::parse_file(text);
    if (!file) state.SkipWithError(file.error().text().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

gsc::Value sample(int kind) {
  switch (kind) {
    case 0: return gsc::Value::make_int(42);
    case 1: return gsc::Value::make_vector(1, 2, 3);
    case 2: return gsc::value::new_string("a script string");
    case 3: return gsc::value::new_array();
    case 4: return gsc::value::new_struct();
    default: {
      gsc::RefTarget target;
      target.path = {gsc::ArrayKey::from_int(1), gsc::ArrayKey::from_int(2)};
      return gsc::Value::make_reference(std::move(target));
    }
  }
}

// Copy and drop one value of the kind: int, vector, string, array, object, reference (with a two-key path).
void BM_ValueCopy(benchmark::State& state) {
  const gsc::Value original = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    gsc::Value copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ValueCopy)->DenseRange(0, 5)->ArgName("kind");

// A variable shares an array of n entries with another; the first store through it copies the array.
void BM_ArrayCopyOnWrite(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  gsc::Value shared = gsc::value::new_array();
  for (std::int32_t i = 0; i < n; ++i) {
    gsc::value::array_set(gsc::value::make_unique_array(shared), gsc::ArrayKey::from_int(i), gsc::Value::make_int(i));
  }
  const gsc::ArrayKey key = gsc::ArrayKey::from_int(0);
  for (auto _ : state) {
    gsc::Value mine = shared;
    auto stored = gsc::value::assign_path(mine, std::span(&key, 1), gsc::Value::make_int(-1));
    benchmark::DoNotOptimize(stored);
    benchmark::DoNotOptimize(mine);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ArrayCopyOnWrite)->Arg(4)->Arg(64)->Arg(1024);

// The same store into an array that is not shared: no copy.
void BM_ArrayStoreUnique(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  gsc::Value mine = gsc::value::new_array();
  for (std::int32_t i = 0; i < n; ++i) {
    gsc::value::array_set(gsc::value::make_unique_array(mine), gsc::ArrayKey::from_int(i), gsc::Value::make_int(i));
  }
  const gsc::ArrayKey key = gsc::ArrayKey::from_int(n / 2);
  std::int32_t v = 0;
  for (auto _ : state) {
    auto stored = gsc::value::assign_path(mine, std::span(&key, 1), gsc::Value::make_int(++v));
    benchmark::DoNotOptimize(stored);
  }
}
BENCHMARK(BM_ArrayStoreUnique)->Arg(4)->Arg(64)->Arg(1024);

}  // namespace
