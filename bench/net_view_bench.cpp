// What the client does every rendered frame: the entity states at a server time between two snapshots of
// 64 moving entities, beside merely copying the newest frame's list (what a client that does not
// interpolate would do). And one snapshot through both sessions (server message written, netchan,
// client message read and its frame kept), beside writing and reading the bare frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "net/session.h"
#include "net/snapshot.h"
#include "net/view.h"

namespace {

net::SnapshotFrame frame_at(std::int32_t time, float shift) {
  net::SnapshotFrame frame = net::snapshot::new_frame();
  frame.server_time = time;
  for (int i = 0; i < 64; ++i) {
    net::EntityState state = net::snapshot::new_entity_state(static_cast<std::uint16_t>(i * 3));
    state.type = 1;
    state.origin[0] = static_cast<float>(i) * 40 + shift;
    state.angles[1] = static_cast<float>(i * 5) + shift;
    state.velocity[0] = 100;
    frame.entities.push_back(state);
  }
  return net::snapshot::quantize_frame(std::move(frame));
}

void BM_EntityLerped(benchmark::State& state) {
  net::ViewFrames view;
  net::view::push_frame(view, 0, frame_at(1'000, 0));
  net::view::push_frame(view, 50, frame_at(1'050, 5));
  for (auto _ : state) benchmark::DoNotOptimize(net::view::entity_lerped(view, 1'025, true, 7));
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_EntityLerped);

void BM_NewestListCopied(benchmark::State& state) {
  net::ViewFrames view;
  net::view::push_frame(view, 0, frame_at(1'000, 0));
  net::view::push_frame(view, 50, frame_at(1'050, 5));
  for (auto _ : state) {
    std::vector<net::EntityState> copy = view.frames.back().frame.entities;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_NewestListCopied);

// Keeps the last datagram for the client end to read.
class Loopback final : public net::Transport {
 public:
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { last.assign(bytes.begin(), bytes.end()); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }
  std::vector<std::uint8_t> last;
};

void BM_SnapshotThroughSessions(benchmark::State& state) {
  Loopback wire;
  net::ServerSession server = net::session::new_server_session({}, 1);
  net::ClientSession client = net::session::new_client_session({}, 1);
  std::int32_t time = 0;
  for (auto _ : state) {
    time += 50;
    net::SnapshotFrame frame = frame_at(time, static_cast<float>(time % 400));
    net::session::send_snapshot(server, wire, std::move(frame));
    auto message = net::session::receive_server_message(client, wire.last);
    server.acked_snapshot = client.last_snapshot;
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_SnapshotThroughSessions);

void BM_BareSnapshotWriteRead(benchmark::State& state) {
  net::SnapshotRing ring;
  net::BitWriter writer;
  std::int32_t time = 0;
  std::uint32_t number = 0;
  for (auto _ : state) {
    time += 50;
    net::SnapshotFrame frame = frame_at(time, static_cast<float>(time % 400));
    frame.number = ++number;
    writer.clear();
    const auto& base = ring[(number - 1) % net::kSnapshotRingSize];
    net::snapshot::write_frame(writer, base && base->number == number - 1 ? &*base : nullptr, frame);
    net::BitReader reader(writer.data());
    auto read = net::client::read_snapshot(reader, ring);
    if (read) ring[read->number % net::kSnapshotRingSize] = net::snapshot::copy_frame(*read);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_BareSnapshotWriteRead);

}  // namespace

BENCHMARK_MAIN();
