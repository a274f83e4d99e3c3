// Delta coding of one snapshot's states: 64 entity states and a player state, each against a base in
// which about one field in ten changed, as the server writes them for every client every frame. Figures:
// fields (table rows walked) per second, bytes per snapshot, and heap allocations per snapshot, which
// must be 0 once the writer's buffer has grown. Copying the raw records into a buffer, the full state
// with no coding at all, is the reference the times are read against.
#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "net/field_tables.h"
#include "net/testing/random_rows.h"
#include "testkit/counted_new.h"

namespace {

using net::EntityState;
using net::PlayerState;

constexpr int kEntities = 64;

struct Snapshot {
  std::vector<EntityState> base;
  std::vector<EntityState> next;
  PlayerState base_player;
  PlayerState next_player;
};

template <class Record>
void change_rows(std::mt19937& rng, const net::FieldTable<Record>& table, Record& record, double share) {
  net::change_random_rows(rng, table, record, share);
  net::field::quantize(table, record);
}

Snapshot make_snapshot() {
  std::mt19937 rng(64);
  Snapshot s;
  for (int i = 0; i < kEntities; ++i) {
    EntityState state = net::snapshot::new_entity_state(static_cast<std::uint16_t>(i * 3));
    change_rows(rng, net::field::entity_state_fields(), state, 0.5);
    s.base.push_back(state);
    change_rows(rng, net::field::entity_state_fields(), state, 0.1);
    s.next.push_back(state);
  }
  change_rows(rng, net::field::player_state_fields(), s.base_player, 0.5);
  s.next_player = s.base_player;
  change_rows(rng, net::field::player_state_fields(), s.next_player, 0.1);
  return s;
}

void write_snapshot(net::BitWriter& writer, const Snapshot& s) {
  net::field::write_player_state_delta(writer, s.base_player, s.next_player);
  for (int i = 0; i < kEntities; ++i) net::field::write_entity_delta(writer, s.base[i], s.next[i]);
}

constexpr double kRows = kEntities * 74.0 + 122.0;

void report(benchmark::State& state, std::size_t bytes, std::size_t allocations) {
  state.counters["fields/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/snapshot"] = static_cast<double>(bytes);
  state.counters["allocs/snapshot"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_CopyRecords(benchmark::State& state) {
  const Snapshot s = make_snapshot();
  std::vector<std::uint8_t> buffer(sizeof(PlayerState) + kEntities * sizeof(EntityState));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::memcpy(buffer.data(), &s.next_player, sizeof(PlayerState));
    std::memcpy(buffer.data() + sizeof(PlayerState), s.next.data(), kEntities * sizeof(EntityState));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  report(state, buffer.size(), testkit::allocation_count() - before);
}
BENCHMARK(BM_CopyRecords);

// With `unchanged` every record equals its base and costs its count field alone.
void BM_DeltaEncode(benchmark::State& state, bool unchanged) {
  Snapshot s = make_snapshot();
  if (unchanged) {
    s.next = s.base;
    s.next_player = s.base_player;
  }
  net::BitWriter writer;
  write_snapshot(writer, s);  // grows the buffer once
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    writer.clear();
    write_snapshot(writer, s);
    benchmark::DoNotOptimize(writer.data().data());
  }
  report(state, writer.size(), testkit::allocation_count() - before);
}
BENCHMARK_CAPTURE(BM_DeltaEncode, ten_percent_changed, false);
BENCHMARK_CAPTURE(BM_DeltaEncode, unchanged, true);

void BM_DeltaDecode(benchmark::State& state) {
  const Snapshot s = make_snapshot();
  net::BitWriter writer;
  write_snapshot(writer, s);
  std::vector<EntityState> entities(kEntities);
  PlayerState player;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    net::BitReader reader(writer.data());
    player = s.base_player;
    bool ok = net::field::read_delta(reader, net::field::player_state_fields(), player);
    for (int i = 0; i < kEntities; ++i) {
      entities[i] = s.base[i];
      ok = net::field::read_delta(reader, net::field::entity_state_fields(), entities[i]) && ok;
    }
    if (!ok) state.SkipWithError("the snapshot did not decode");
    benchmark::DoNotOptimize(entities.data());
    benchmark::DoNotOptimize(player);
  }
  report(state, writer.size(), testkit::allocation_count() - before);
}
BENCHMARK(BM_DeltaDecode);

// The server quantises every entity state it puts into a snapshot, once per frame.
void BM_QuantizeEntityStates(benchmark::State& state) {
  const Snapshot s = make_snapshot();
  std::vector<EntityState> states = s.next;
  for (auto _ : state) {
    for (auto& e : states) e = net::field::quantize_entity_state(e);
    benchmark::DoNotOptimize(states.data());
  }
  state.counters["fields/s"] = benchmark::Counter(kEntities * 74.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QuantizeEntityStates);

}  // namespace
