// A dedicated server that a client stage starts prints every join, frame warning and status row, and one
// reader thread puts each line into the store the stage waits on and into the server's log. The reader must
// keep up with a chatty server (at least 200,000 lines a second), shown beside std::getline doing the same
// work over the same kind of pipe; and a stage waiting for its marker must wake within a millisecond of the
// server printing it.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/stages/common/dedicated_server.h"
#include "platform/descriptor.h"
#include "testkit/temp_dir.h"

namespace {

using harness::stages::LineStore;

constexpr int kLines = 200'000;

// Lines as a server with bots prints them, short and long.
std::string server_output() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    switch (i % 4) {
      case 0: text += "Bot" + std::to_string(i % 18) + " joined the game\n"; break;
      case 1: text += "  " + std::to_string(i % 18) + "   120   48 Bot7                 0 127.0.0.1:28960      0 25000\n"; break;
      case 2: text += "frame " + std::to_string(i) + " took 3 ms\n"; break;
      default: text += "\"g_gametype\" is: \"war\" default: \"war\"\r\n"; break;
    }
  }
  return text;
}

std::pair<platform::Fd, platform::Fd> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  return {platform::Fd(ends[0]), platform::Fd(ends[1])};
}

// Writes all of `text` into the pipe's write end from a thread of its own, then closes it.
std::jthread feed(platform::Fd write_end, const std::string& text) {
  return std::jthread([write_end = std::move(write_end), &text]() mutable {
    (void)platform::write_all(write_end.get(), text, platform::Sink::Pipe);
    write_end.reset();
  });
}

platform::Fd open_log(const std::filesystem::path& path) {
  return platform::Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

void BM_ReadServerOutput(benchmark::State& state) {
  const std::string text = server_output();
  const testkit::TempDir dir;
  for (auto _ : state) {
    auto [read_end, write_end] = make_pipe();
    auto store = std::make_shared<LineStore>();
    std::jthread writer = feed(std::move(write_end), text);
    harness::stages::read_server_output(store, std::move(read_end), open_log(dir / "server.log"));
    benchmark::DoNotOptimize(store->lines.size());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadServerOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work written the first way that comes to mind: std::getline on a stream over the pipe, the CR
// cut, the line into the store under its lock with a wake-up, and into an ofstream log.
void BM_GetlineOverPipe(benchmark::State& state) {
  const std::string text = server_output();
  const testkit::TempDir dir;
  for (auto _ : state) {
    auto [read_end, write_end] = make_pipe();
    LineStore store;
    std::jthread writer = feed(std::move(write_end), text);
    __gnu_cxx::stdio_filebuf<char> buffer(read_end.release(), std::ios::in, 8192);
    std::istream in(&buffer);
    std::ofstream log(dir / "server.log", std::ios::trunc);
    std::string line;
    while (std::getline(in, line)) {
      if (line.ends_with('\r')) line.pop_back();
      log << line << '\n';
      {
        const std::lock_guard lock(store.mutex);
        store.lines.push_back(line);
      }
      store.added.notify_all();
    }
    benchmark::DoNotOptimize(store.lines.size());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GetlineOverPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the marker's write into the pipe to the waiter holding it: the reader's read, the append under the
// lock, the wake-all and the waiter's turn, as server_command waits. Each iteration's time is that delay.
void BM_WaiterWakesOnItsMarker(benchmark::State& state) {
  const testkit::TempDir dir;
  auto [read_end, write_end] = make_pipe();
  auto store = std::make_shared<LineStore>();
  std::jthread reader(harness::stages::read_server_output, store, std::move(read_end), open_log(dir / "server.log"));
  std::size_t marker = 0;
  std::vector<double> delays;
  for (auto _ : state) {
    const std::string line = "end-of-" + std::to_string(marker++);
    const std::string written = line + "\n";
    const auto began = std::chrono::steady_clock::now();
    (void)platform::write_all(write_end.get(), written, platform::Sink::Pipe);
    {
      std::unique_lock lock(store->mutex);
      store->added.wait(lock, [&] { return !store->lines.empty() && store->lines.back() == line; });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    delays.push_back(took.count());
    state.SetIterationTime(took.count());
  }
  std::ranges::sort(delays);
  if (!delays.empty()) {
    state.counters["p99_us"] = delays[delays.size() * 99 / 100] * 1e6;
    state.counters["slowest_us"] = delays.back() * 1e6;
  }
  write_end.reset();
}
BENCHMARK(BM_WaiterWakesOnItsMarker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20'000);

}  // namespace
