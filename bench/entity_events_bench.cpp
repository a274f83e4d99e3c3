// events::scan_snapshot over 1,024 entities (62 temp events, 200 timed general entities, the rest ordinary)
// once every event is known, so each snapshot finds nothing new: the steady state of a busy match. Beside
// it, a walk that only reads each entity's type and sequence, the least any scan must do. Neither may
// allocate: the scan's records and its present set are fixed arrays, and its output list keeps its room.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/events/events.h"
#include "testkit/bench_loop.h"
#include "testkit/net/snapshot_sequence.h"

namespace {

net::SnapshotFrame busy_snapshot(std::int32_t now) {
  testkit::SnapshotSequence seq;
  seq.next(now);
  for (std::uint16_t n = 0; n < 1024; ++n) {
    if (n >= 960 && n < 1022) {
      seq.temp_event(n, 135, static_cast<std::uint8_t>(n % 255 + 1));
    } else if (n < 200) {
      seq.timed_event(n, 129, 3, now - 50, now + 1000);
    } else {
      seq.slots(n, n % 2 == 0 ? net::entity_type::kPlayer : net::entity_type::kMissile, 9, {{146, 1}, {135, 0}});
    }
  }
  return seq.frame();
}

void BM_ScanSnapshot(benchmark::State& state) {
  const net::SnapshotFrame snapshot = busy_snapshot(100000);
  events::EventState events_state;
  events_state.effect_names = {"fx/a"};
  events_state.effect_tags.slots[1] = "01tag_flash";
  std::vector<events::EntityEvent> out;
  out.reserve(512);
  events::scan_snapshot(events_state, snapshot, out);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    out.clear();
    events::scan_snapshot(events_state, snapshot, out);
    benchmark::DoNotOptimize(out.data());
  }
  testkit::count_allocations(state, before);
  state.counters["events"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ScanSnapshot);

void BM_BareWalk(benchmark::State& state) {
  const net::SnapshotFrame snapshot = busy_snapshot(100000);
  std::vector<std::uint8_t> sequences(1024);
  for (auto _ : state) {
    std::uint32_t changed = 0;
    for (const net::EntityState& e : snapshot.entities) {
      changed += e.event_sequence != sequences[e.number] ? 1 : 0;
      sequences[e.number] = e.event_sequence;
    }
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_BareWalk);

}  // namespace
