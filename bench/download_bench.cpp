// The in-game download's per-chunk paths. Client: taking a 1 MiB file's chunks into its state and sink,
// beside decoding the same datagrams alone (the part no client can skip). Server: answering one request
// with a window of chunks, beside a bare pread of the same 32 KiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "net/download.h"
#include "net/oob.h"
#include "platform/clock.h"

namespace {

// Both pairs work on a file of this size. It has to be a whole multiple of kChunkBytes, because
// chunk_datagrams copies a full chunk at each offset, and of kWindowBytes, so that the server
// benchmarks' offset wraps to exactly 0.
constexpr std::size_t kFileBytes = 1 << 20;
const net::Address kServer = net::Address::v4({127, 0, 0, 1}, 28960);

std::vector<std::uint8_t> file_bytes() {
  std::vector<std::uint8_t> bytes(kFileBytes);
  // The shift term moves the pattern on by one every 512 bytes; without it the bytes would repeat
  // every 256. Byte 0 is 0, while byte 512 is 67072 + 1, whose low eight bits are 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

std::vector<std::vector<std::uint8_t>> chunk_datagrams() {
  const auto bytes = file_bytes();
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t at = 0; at < bytes.size(); at += net::download::kChunkBytes) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    datagrams.push_back(net::oob::encode(net::oob::FileChunk{
        kFileBytes, at, std::vector<std::uint8_t>(begin, begin + net::download::kChunkBytes)}));
  }
  return datagrams;
}

// Hands out the prepared datagrams in order, as if the server's answers were all waiting.
class Replay final : public net::Transport {
 public:
  // Keeps a reference, so the datagrams must outlive the Replay.
  explicit Replay(const std::vector<std::vector<std::uint8_t>>& datagrams) : datagrams_(datagrams) {}
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t>) override {}
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout) override {
    // Once the list is used up, every further call returns nothing. The position never goes back,
    // so one Replay serves one download.
    if (next_ == datagrams_.size()) return std::nullopt;
    const auto& d = datagrams_[next_++];
    std::copy(d.begin(), d.end(), buffer.begin());
    return net::Received{d.size(), kServer};
  }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

 private:
  const std::vector<std::vector<std::uint8_t>>& datagrams_;
  std::size_t next_ = 0;
};

class NullSink final : public net::download::FileSink {
 public:
  std::expected<void, std::string> begin(std::uint64_t) override { return {}; }
  std::expected<void, std::string> write(std::uint64_t, std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return {};
  }
  std::expected<void, std::string> finish() override { return {}; }
};

void BM_ClientTakesChunks(benchmark::State& state) {
  const auto datagrams = chunk_datagrams();
  platform::ManualClock clock;
  for (auto _ : state) {
    // Wire, sink and progress are made anew for each iteration, since the last download has used
    // them up. Making them is part of the measured time.
    Replay wire(datagrams);
    NullSink sink;
    net::download::Progress progress;
    auto download = net::download::start(wire, kServer, "usermaps/mp_x/mp_x.ff", clock);
    // The wire holds file chunks and nothing else, and send drops what it is given, so the phase
    // is set by hand to the one that waits for chunks.
    download.phase = net::download::WaitChunks{};
    net::download::StepResult step = net::download::Step::Continue;
    // An error ends the loop as well as a finished step; step is tested first because an error
    // leaves no value to compare.
    while (step && *step == net::download::Step::Continue) {
      step = net::download::take_chunk(download, wire, sink, progress, std::chrono::milliseconds(0));
    }
    if (!step) state.SkipWithError(step.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_DecodeChunksAlone(benchmark::State& state) {
  const auto datagrams = chunk_datagrams();
  for (auto _ : state) {
    for (const auto& d : datagrams) benchmark::DoNotOptimize(net::oob::decode(d));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

struct ServedFile {
  // The process id keeps two running benchmarks apart. Within one process the path is the same for
  // each ServedFile, so only one may live at a time: the destructor removes the file.
  ServedFile() : path(std::filesystem::temp_directory_path() / ("orvik_download_bench_" + std::to_string(::getpid()))) {
    const auto bytes = file_bytes();
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ~ServedFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

void BM_ServerReadsWindow(benchmark::State& state) {
  const ServedFile file;
  std::uint64_t at = 0;
  for (auto _ : state) {
    auto chunks = net::download::open_served_file(file.path, at);
    benchmark::DoNotOptimize(chunks);
    // Walks the file window by window and starts again at the end: with 32 KiB windows, 32
    // iterations cover the 1 MiB.
    at = (at + net::download::kWindowBytes) % kFileBytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * net::download::kWindowBytes));
}

void BM_PlainPreadOfWindow(benchmark::State& state) {
  const ServedFile file;
  std::vector<std::uint8_t> window(net::download::kWindowBytes);
  std::uint64_t at = 0;
  for (auto _ : state) {
    // Opening and closing are timed too, so the floor covers a request that starts from a path,
    // not the read alone.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(::pread(fd, window.data(), window.size(), static_cast<off_t>(at)));
    ::close(fd);
    at = (at + net::download::kWindowBytes) % kFileBytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * net::download::kWindowBytes));
}

BENCHMARK(BM_ClientTakesChunks);
BENCHMARK(BM_DecodeChunksAlone);
BENCHMARK(BM_ServerReadsWindow);
BENCHMARK(BM_PlainPreadOfWindow);

}  // namespace
