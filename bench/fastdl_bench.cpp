// The server's download answers. A pass of 64 file requests (32 KiB windows from the page cache) through
// send_file_chunk, beside bare preads of the same windows (the floor: reading without encoding or sending).
// A manifest request on a finished 64-file list (its staleness check and 64 manifest messages), beside
// rebuilding the list (reading and checksumming every file), which the staleness check saves.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/transport.h"
#include "server/net/fastdl/fastdl.h"
#include "server/net/file_service.h"
#include "testkit/install_tree.h"

namespace {

constexpr int kFiles = 64;
constexpr std::size_t kFileBytes = 256 * 1024;
// Divides the file size evenly, so eight passes read a file from end to end and the offset then
// returns to 0.
constexpr std::size_t kWindow = 32 * 1024;
const net::Address kPeer = net::Address::v4({10, 0, 0, 7}, 28960);

class NullTransport final : public net::Transport {
 public:
  net::Address local_addr() const override { return {}; }
  // Drops the datagram and keeps only its size. The byte rate below comes from the server's own
  // bytes_sent, not from this sum.
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override { sent += bytes.size(); }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }
  std::uint64_t sent = 0;
};

struct Install {
  Install() {
    std::string bytes(kFileBytes, '\0');
    // All 64 files get these same bytes; only their names differ, f00 to f63.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int i = 0; i < kFiles; ++i) paths.push_back(tree.file(fmt::format("mods/bench/f{:02}.zqd", i), bytes));
    // Has to follow the writing of the files, since it lists what is in the directory.
    list = server::fastdl::build_list(tree.root(), "mods/bench", std::nullopt);
  }
  testkit::InstallTree tree;
  std::vector<std::filesystem::path> paths;
  server::fastdl::DownloadList list;
};

// Built on the first call and shared by all the benchmarks here, which fetch it before their timed
// loops so that writing the files is not measured. They must leave it unchanged, or the later ones
// would measure something else.
Install& install() {
  static Install shared;
  return shared;
}

void BM_FileRequestPass(benchmark::State& state) {
  Install& files = install();
  server::NetServer net = server::netsv::make(std::make_unique<NullTransport>(), 4);
  std::uint64_t offset = 0;
  for (auto _ : state) {
    for (const auto& path : files.paths) server::netsv::send_file_chunk(net, kPeer, path, offset);
    // The offset moves on after a whole pass, so all 64 requests of one pass ask for the same
    // window of their own file.
    offset = (offset + kWindow) % kFileBytes;
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  // The server is made anew for each run, so its total covers just the iterations of that run.
  state.SetBytesProcessed(static_cast<std::int64_t>(net.bytes_sent));
}
BENCHMARK(BM_FileRequestPass)->Unit(benchmark::kMillisecond);

void BM_BarePreadPass(benchmark::State& state) {
  Install& files = install();
  std::vector<char> window(kWindow);
  std::uint64_t offset = 0;
  for (auto _ : state) {
    for (const auto& path : files.paths) {
      // Each window opens its file afresh, so the floor includes 64 opens and closes per pass.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(::pread(fd, window.data(), window.size(), static_cast<off_t>(offset)));
      ::close(fd);
    }
    offset = (offset + kWindow) % kFileBytes;
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BarePreadPass)->Unit(benchmark::kMillisecond);

void BM_ManifestWithStalenessCheck(benchmark::State& state) {
  Install& files = install();
  server::NetServer net = server::netsv::make(std::make_unique<NullTransport>(), 4);
  for (auto _ : state) {
    // The answer is kept only so that the check is not optimised away; the manifest is sent
    // whatever it says.
    benchmark::DoNotOptimize(server::fastdl::is_stale(files.list));
    server::netsv::answer_manifest(net, kPeer, files.list.entries, "http://dl.example/q4");
  }
  // Items are files, not requests: one iteration answers one request and counts 64.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ManifestWithStalenessCheck)->Unit(benchmark::kMicrosecond);

void BM_RebuildList(benchmark::State& state) {
  Install& files = install();
  for (auto _ : state) {
    // The new list is thrown away and the shared one stays as it was, so the order of the
    // benchmarks does not matter.
    benchmark::DoNotOptimize(server::fastdl::build_list(files.tree.root(), "mods/bench", std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMillisecond);

}  // namespace
