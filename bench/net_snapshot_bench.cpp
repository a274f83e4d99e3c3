// Snapshot frames as a server writes one per client per frame and a client reads it back: 64 entities,
// a HUD list and the inventory, against a base in which about one field in ten changed. Deep-copying the
// frame (what keeping it as a base costs anyway) is the reference the times are read against. A demo
// records the same frames into a file through its scratch buffer, which must allocate nothing per record
// once warm. Server commands are parsed beside the argument splitter of connectionless messages.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "net/demo.h"
#include "net/field_tables.h"
#include "net/info.h"
#include "net/testing/random_rows.h"
#include "net/server_command.h"
#include "net/snapshot.h"
#include "testkit/counted_new.h"

namespace {

using net::SnapshotFrame;


struct Frames {
  SnapshotFrame base;
  SnapshotFrame next;
};

Frames make_frames() {
  std::mt19937 rng(64);
  SnapshotFrame base = net::snapshot::new_frame();
  base.number = 1000;
  for (int i = 0; i < 64; ++i) {
    net::EntityState state = net::snapshot::new_entity_state(static_cast<std::uint16_t>(i * 3));
    net::change_random_rows(rng, net::field::entity_state_fields(), state, 0.5);
    base.entities.push_back(state);
  }
  for (int i = 0; i < 8; ++i) {
    net::HudElemState element;
    element.number = static_cast<std::uint16_t>(i);
    net::change_random_rows(rng, net::field::hud_elem_fields(), element, 0.3);
    net::field::quantize(net::field::hud_elem_fields(), element);
    base.hud_elems.push_back(element);
  }
  net::change_random_rows(rng, net::field::player_state_fields(), base.player_state, 0.5);
  for (std::size_t i = 0; i < base.inventory.size(); i += 5) base.inventory[i] = static_cast<std::int32_t>(rng() % 300);
  base = net::snapshot::quantize_frame(std::move(base));
  SnapshotFrame next = base;
  next.number = 1001;
  next.server_time = base.server_time + 50;
  for (auto& state : next.entities) net::change_random_rows(rng, net::field::entity_state_fields(), state, 0.1);
  net::change_random_rows(rng, net::field::player_state_fields(), next.player_state, 0.1);
  next.inventory[10] -= 1;
  return {base, net::snapshot::quantize_frame(std::move(next))};
}

void report(benchmark::State& state, std::size_t bytes, std::size_t allocations) {
  state.counters["bytes/frame"] = static_cast<double>(bytes);
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_CopyFrame(benchmark::State& state) {
  const Frames f = make_frames();
  SnapshotFrame kept = f.base;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    kept = f.next;  // into a frame that already holds lists of that size
    benchmark::DoNotOptimize(kept.entities.data());
  }
  report(state, sizeof(SnapshotFrame) + f.next.entities.size() * sizeof(net::EntityState), testkit::allocation_count() - before);
}
BENCHMARK(BM_CopyFrame);

void BM_WriteFrame(benchmark::State& state) {
  const Frames f = make_frames();
  net::BitWriter writer;
  net::snapshot::write_frame(writer, &f.base, f.next);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    writer.clear();
    net::snapshot::write_frame(writer, &f.base, f.next);
    benchmark::DoNotOptimize(writer.data().data());
  }
  report(state, writer.size(), testkit::allocation_count() - before);
}
BENCHMARK(BM_WriteFrame);

void BM_ReadSnapshot(benchmark::State& state) {
  const Frames f = make_frames();
  net::BitWriter writer;
  net::snapshot::write_frame(writer, &f.base, f.next);
  auto ring = std::make_unique<net::SnapshotRing>();
  (*ring)[f.base.number % net::kSnapshotRingSize] = f.base;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    net::BitReader reader(writer.data());
    auto frame = net::client::read_snapshot(reader, *ring);
    if (!frame) state.SkipWithError("the frame did not decode");
    benchmark::DoNotOptimize(frame->entities.data());
  }
  report(state, writer.size(), testkit::allocation_count() - before);
}
BENCHMARK(BM_ReadSnapshot);

void BM_DemoWriteSnapshot(benchmark::State& state) {
  Frames f = make_frames();
  auto writer = net::snapshot::create_demo("/dev/null");
  if (!writer) {
    state.SkipWithError("/dev/null cannot be opened");
    return;
  }
  (void)net::snapshot::demo_write_snapshot(*writer, 0, f.base);
  (void)net::snapshot::demo_write_snapshot(*writer, 0, f.next);
  const std::size_t before = testkit::allocation_count();
  std::uint32_t number = f.next.number;
  for (auto _ : state) {
    // The two frames take turns, so every record is a delta of the same changes against the one before.
    SnapshotFrame& frame = number % 2 == 0 ? f.base : f.next;
    frame.number = ++number;
    if (!net::snapshot::demo_write_snapshot(*writer, 0, frame)) state.SkipWithError("the write failed");
  }
  report(state, writer->scratch.size(), testkit::allocation_count() - before);
}
BENCHMARK(BM_DemoWriteSnapshot);

const std::string kScores =
    R"(scores "0" "12" "40" "37" "100" "0,10,50,2,9,1,3,1,0" "1,8,40,3,7,0,3,1,0" "2,7,45,4,6,2,3,2,0" "3,5,80,5,5,1,3,2,0")";

void BM_ParseServerCommand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(net::ui::parse_server_command(kScores));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kScores.size()));
}
BENCHMARK(BM_ParseServerCommand);

void BM_SplitArgs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(net::oob::split_args(kScores));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kScores.size()));
}
BENCHMARK(BM_SplitArgs);

}  // namespace
