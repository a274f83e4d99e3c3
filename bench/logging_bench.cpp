// The cost of a log call site: an event the filter rejects (it should cost only the level and target
// check) and an event that is written (formatted once into the thread's buffer, masked, one write).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

#include "logging/consumer.h"
#include "logging/log.h"
#include "logging/setup.h"

namespace {

// Stands in for the standard-error and file writers: the masked line, in one write, to /dev/null.
class NullWriter final : public logging::Consumer {
 public:
  NullWriter() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  void on_event(const logging::Event& event) override {
    const std::string_view line = event.masked_line();
    benchmark::DoNotOptimize(::write(fd_, line.data(), line.size()));
  }

 private:
  int fd_;
};

void set_up() {
  static const bool ready = [] {
    ::unsetenv("ORVIK_LOG");
    ::unsetenv("LOG_FILTER");
    ::unsetenv("ORVIK_LOG_DIR");
    logging::init(logging::LogConfig{.extra_layers = {std::make_shared<NullWriter>()},
                                     .log_dir = {},
                                     .app = "bench",
                                     .echo = false});
    return true;
  }();
  benchmark::DoNotOptimize(ready);
}

// Below every directive of the default filter: decided by the level alone.
void BM_RejectedByLevel(benchmark::State& state) {
  set_up();
  int n = 0;
  for (auto _ : state) logging::debug("server::netsv", "dropped packet", {{"reason", "frag-short"}, {"n", ++n}});
}
BENCHMARK(BM_RejectedByLevel);

// An info event of a library target: the level passes for the own targets, so the target decides.
void BM_RejectedByTarget(benchmark::State& state) {
  set_up();
  int n = 0;
  for (auto _ : state) logging::info("hyper::client::pool", "reusing connection", {{"n", ++n}});
}
BENCHMARK(BM_RejectedByTarget);

void BM_AcceptedEvent(benchmark::State& state) {
  set_up();
  int n = 0;
  for (auto _ : state) {
    logging::warn("server::netsv", "dropped packet",
                  {{"reason", "frag-short"}, {"from", logging::Display{"192.168.1.20:28960"}}, {"n", ++n}});
  }
}
BENCHMARK(BM_AcceptedEvent);

void BM_AcceptedEventInSpans(benchmark::State& state) {
  set_up();
  const logging::Span frame("server_frame", {{"frame", 1234}});
  const logging::Span client("client", {{"slot", 3}});
  int n = 0;
  for (auto _ : state) logging::warn("server::netsv", "dropped packet", {{"reason", "frag-short"}, {"n", ++n}});
}
BENCHMARK(BM_AcceptedEventInSpans);

// A deduplicated warning whose key has been seen: the site's lock, one lookup, no line.
void BM_DeduplicatedSuppressed(benchmark::State& state) {
  set_up();
  static logging::dedup::DedupSite site;
  for (auto _ : state) logging::warn(site, "frag-short", "server::netsv", "dropped packet", {{"n", 1}});
}
BENCHMARK(BM_DeduplicatedSuppressed);

// The floor for an accepted event: the same line written to /dev/null without any logging.
void BM_RawWriteOfTheLine(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string_view line =
      "2024-03-05T06:07:08.000009Z  WARN server::netsv: dropped packet reason=\"frag-short\" "
      "from=192.168.1.20:28960 n=12345\n";
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  ::close(fd);
}
BENCHMARK(BM_RawWriteOfTheLine);

}  // namespace
