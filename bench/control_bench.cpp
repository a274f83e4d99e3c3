// The control channel's transports on loopback: requests in, replies out. The polled listener of the
// dedicated server beside the threaded one of the client, for a burst of requests on one connection, and
// the poll the run loop pays on every pass while connections sit idle. Beside them the driver's end: one
// exchange of a ping with a program that answers at once, and a long reply line read through the session's
// line reader against a bare loop of recv calls up to the line feed on the same socket.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devctrl/polled.h"
#include "devctrl/transport.h"
#include "harness/control/session.h"
#include "harness/control/testing/fake_program.h"
#include "platform/descriptor.h"
#include "testkit/line_client.h"

namespace {

constexpr std::size_t kBurst = 64;
constexpr std::string_view kRequest = "{\"cmd\":\"ping\",\"id\":1}\n";
constexpr std::string_view kReply = "{\"id\":1,\"ok\":true,\"server\":\"orvik-server\",\"ticks\":0}";

// Sends a burst, answers every line as it is taken, reads every reply back.
void round_trips(benchmark::State& state, devctrl::transport::ListenerTransport& listener) {
  auto client = testkit::LineClient::connect(listener.address());
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::string burst;
  for (std::size_t i = 0; i < kBurst; ++i) burst += kRequest;
  for (auto _ : state) {
    client->send(burst);
    std::size_t answered = 0;
    while (answered < kBurst) {
      for (const auto& line : listener.take_lines()) {
        listener.send(line.conn, kReply);
        ++answered;
      }
    }
    for (std::size_t i = 0; i < kBurst; ++i) benchmark::DoNotOptimize(client->read_line());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBurst));
}

void BM_PolledRoundTrips(benchmark::State& state) {
  auto listener = devctrl::transport::start_polled_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  round_trips(state, **listener);
}
BENCHMARK(BM_PolledRoundTrips)->UseRealTime();

void BM_ThreadedRoundTrips(benchmark::State& state) {
  auto listener = devctrl::transport::start_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  round_trips(state, **listener);
}
BENCHMARK(BM_ThreadedRoundTrips)->UseRealTime();

// One run-loop pass's poll with this many connections open and silent.
void BM_PolledIdlePoll(benchmark::State& state) {
  auto listener = devctrl::transport::start_polled_listener(0);
  if (!listener) return state.SkipWithError("cannot listen");
  std::vector<testkit::LineClient> clients;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    auto client = testkit::LineClient::connect((*listener)->address());
    if (!client) return state.SkipWithError("cannot connect");
    clients.push_back(std::move(*client));
  }
  (void)(*listener)->take_lines();
  for (auto _ : state) benchmark::DoNotOptimize((*listener)->take_lines());
}
BENCHMARK(BM_PolledIdlePoll)->Arg(0)->Arg(1)->Arg(16);

// One ping exchanged with a program that answers every line at once: the cost a stage pays per request
// beyond the client's own frame.
void BM_ExchangePing(benchmark::State& state) {
  using harness::control::testing::FakeAnswer;
  harness::control::testing::FakeProgram program(
      [](const std::string&) { return FakeAnswer::reply(R"({"client":"orvik","frame":1,"ok":true})"); });
  auto session = harness::control::connect(program.address(), std::filesystem::temp_directory_path());
  if (!session) return state.SkipWithError(session.error().message.c_str());
  for (auto _ : state) {
    auto reply = harness::control::exchange(*session, harness::control::Json{{"cmd", "ping"}});
    if (!reply) return state.SkipWithError(reply.error().message.c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ExchangePing)->UseRealTime();

// A stream pair whose far end answers each request byte with one reply line of `bytes` bytes.
class LongReplies {
 public:
  explicit LongReplies(std::size_t bytes) : reply_(std::string(bytes - 1, 'x') + "\n") {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    near_.reset(ends[0]);
    far_.reset(ends[1]);
    answering_ = std::jthread([this] {
      char asked = 0;
      while (::read(far_.get(), &asked, 1) == 1) {
        if (!platform::write_all(far_.get(), reply_, platform::Sink::Socket)) return;
      }
    });
  }
  ~LongReplies() {
    ::shutdown(near_.get(), SHUT_RDWR);
    answering_.join();
  }
  LongReplies(const LongReplies&) = delete;
  LongReplies& operator=(const LongReplies&) = delete;

  bool ready() const { return static_cast<bool>(near_); }
  platform::Fd& near() { return near_; }
  void ask() const { (void)::write(near_.get(), "?", 1); }

 private:
  std::string reply_;
  platform::Fd near_;
  platform::Fd far_;
  std::jthread answering_;
};

constexpr std::size_t kLongReply = 100 * 1024;

void BM_LongReplyThroughTheReader(benchmark::State& state) {
  LongReplies replies(kLongReply);
  if (!replies.ready()) return state.SkipWithError("no socket pair");
  harness::control::LineReader reader;
  const platform::Clock& clock = platform::system_clock();
  for (auto _ : state) {
    replies.ask();
    auto line = reader.read_line(replies.near(), clock.now() + std::chrono::seconds(10));
    if (!line || line->size() != kLongReply) return state.SkipWithError("short line");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLongReply));
}
BENCHMARK(BM_LongReplyThroughTheReader)->UseRealTime();

// What the reader is measured against: recv into the line until it ends in a line feed.
void BM_LongReplyBareRecv(benchmark::State& state) {
  LongReplies replies(kLongReply);
  if (!replies.ready()) return state.SkipWithError("no socket pair");
  for (auto _ : state) {
    replies.ask();
    std::string line;
    char chunk[harness::control::kReadBufferBytes];
    while (line.empty() || line.back() != '\n') {
      const ssize_t got = ::recv(replies.near().get(), chunk, sizeof chunk, 0);
      if (got <= 0) return state.SkipWithError("the stream ended");
      line.append(chunk, static_cast<std::size_t>(got));
    }
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLongReply));
}
BENCHMARK(BM_LongReplyBareRecv)->UseRealTime();

}  // namespace
