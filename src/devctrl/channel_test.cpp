/*
 * Drives the channel first over FakeSink, where a test fills the incoming lines and reads back
 * what was sent, and at the end over real loopback connections. EchoHandler puts each request's
 * number into its reply and leaves the commands in held pending, so the sent lines show both the
 * order of the answers and how the lines were numbered. Requests move only when a test polls or
 * calls answer_head, which lets it set up the state between two passes.
 */
#include "devctrl/channel.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "devctrl/testing/fake_sink.h"
#include "testkit/line_client.h"

namespace devctrl {
namespace {

using namespace std::chrono_literals;

using testing::FakeSink;

// Answers with the command word and the request number, except while a command is held.
class EchoHandler final : public ControlHandler {
 public:
  // Compared with the command after parsing, which is in lower case: "A" arrives as "a".
  std::set<std::string> held;
  std::vector<std::uint64_t> offered;  // seq of every request offered, in order

  std::optional<ControlReply> handle(const ControlRequest& request) override {
    // Recorded before the check, so a request that stays pending appears once for each time it was
    // offered.
    offered.push_back(request.seq);
    if (held.contains(request.cmd)) return std::nullopt;
    return protocol::make_reply(request.id, Json::object({{"cmd", request.cmd}, {"seq", request.seq}}));
  }
};

struct Fixture {
  FakeSink* sink;
  ControlChannel channel;
  EchoHandler handler;

  Fixture() : Fixture(std::make_unique<FakeSink>()) {}
  // sink is declared before channel and so is set first, while owned still holds the object; in
  // the other order the move would have left owned empty and sink null. The pointer stays valid
  // because the channel owns the transport.
  explicit Fixture(std::unique_ptr<FakeSink> owned) : sink(owned.get()), channel(std::move(owned)) {}

  void arrive(std::uint64_t conn, std::string text) { sink->incoming.push_back({conn, std::move(text), false}); }
  std::size_t poll() { return channel::poll_requests(channel, handler); }
};

using Sent = std::vector<std::pair<std::uint64_t, std::string>>;

TEST(ControlChannel, AnswersInArrivalOrderToTheAskingConnection) {
  Fixture f;
  f.arrive(1, R"({"cmd":"A","id":1})");
  f.arrive(2, R"({"cmd":"b","id":"x"})");
  f.arrive(1, "not json");
  f.arrive(2, R"({"id":5})");
  f.sink->incoming.push_back({1, {}, true});
  f.arrive(1, R"({"cmd":"c"})");
  const auto [answered, events] = logging::capture_events([&] { return f.poll(); });
  EXPECT_EQ(answered, 3u);
  // Three lines are refused but only two are logged: an over-long line gets its reply without a
  // warning.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.target, "devctrl::channel");
    EXPECT_EQ(e.message, "control: a request could not be read");
  }
  EXPECT_EQ(events[1].field("error"), "the request has no cmd");

  // Lines that do not read are answered at once, before the requests that wait in the queue; they
  // still consume a request number, an over-long line does not.
  ASSERT_EQ(f.sink->sent.size(), 6u);
  EXPECT_EQ(f.sink->sent[0].first, 1u);
  EXPECT_TRUE(f.sink->sent[0].second.starts_with(R"({"error":"the request is not JSON: )")) << f.sink->sent[0].second;
  EXPECT_TRUE(f.sink->sent[0].second.ends_with(R"(","id":null,"ok":false})")) << f.sink->sent[0].second;
  const Sent rest(f.sink->sent.begin() + 1, f.sink->sent.end());
  // Numbers are given in arrival order: "A" gets 1, "b" 2, the line that is no JSON 3, the one
  // without cmd 4 and the over-long one none, so "c" gets 5. A reply returns the id as it was
  // sent, or null without one.
  EXPECT_EQ(rest, (Sent{
                      {2, R"({"error":"the request has no cmd","id":null,"ok":false})"},
                      {1, R"({"error":"the request is longer than 4194304 bytes","id":null,"ok":false})"},
                      {1, R"({"cmd":"a","id":1,"ok":true,"seq":1})"},
                      {2, R"({"cmd":"b","id":"x","ok":true,"seq":2})"},
                      {1, R"({"cmd":"c","id":null,"ok":true,"seq":5})"},
                  }));
  EXPECT_EQ(f.channel.answered(), 3u);
  EXPECT_EQ(f.channel.request_count(), 5u);
  EXPECT_EQ(f.poll(), 0u);
}

TEST(ControlChannel, PendingRequestHoldsBackEveryLaterOne) {
  Fixture f;
  f.handler.held = {"wait"};
  f.arrive(1, R"({"cmd":"first"})");
  f.arrive(1, R"({"cmd":"wait"})");
  f.arrive(2, R"({"cmd":"other"})");
  EXPECT_EQ(f.poll(), 1u);
  f.arrive(1, R"({"cmd":"later"})");
  EXPECT_EQ(f.poll(), 0u);
  EXPECT_EQ(f.poll(), 0u);
  EXPECT_EQ(f.channel.queued(), 3u);
  // The held request is offered again at each poll; nothing behind it is offered meanwhile.
  EXPECT_EQ(f.handler.offered, (std::vector<std::uint64_t>{1, 2, 2, 2}));

  f.handler.held.clear();
  EXPECT_EQ(f.poll(), 3u);
  EXPECT_EQ(f.sink->sent, (Sent{
                              {1, R"({"cmd":"first","id":null,"ok":true,"seq":1})"},
                              {1, R"({"cmd":"wait","id":null,"ok":true,"seq":2})"},
                              {2, R"({"cmd":"other","id":null,"ok":true,"seq":3})"},
                              {1, R"({"cmd":"later","id":null,"ok":true,"seq":4})"},
                          }));
  EXPECT_EQ(f.channel.answered(), 4u);
  EXPECT_EQ(f.channel.queued(), 0u);
}

TEST(ControlChannel, AnsweringTheHeadTakesNoLinesAndOffersNothingBehindIt) {
  Fixture f;
  EXPECT_EQ(channel::head(f.channel), nullptr);
  EXPECT_FALSE(channel::answer_head(f.channel, f.handler)) << "an empty queue has no head";

  f.handler.held = {"wait"};
  f.arrive(1, R"({"cmd":"wait","id":1})");
  f.arrive(2, R"({"cmd":"other","id":2})");
  EXPECT_EQ(f.poll(), 0u);
  // Arrives after the poll, so it sits in the transport, and answer_head must leave it there.
  f.arrive(1, R"({"cmd":"later","id":3})");
  ASSERT_NE(channel::head(f.channel), nullptr);
  EXPECT_EQ(channel::head(f.channel)->cmd, "wait");

  // Still held: offered once more, nothing sent.
  EXPECT_FALSE(channel::answer_head(f.channel, f.handler));
  EXPECT_TRUE(f.sink->sent.empty());

  // Met between two polls: only the head is answered; the line that arrived since stays with the transport
  // and the request behind waits for the next poll.
  f.handler.held.clear();
  EXPECT_TRUE(channel::answer_head(f.channel, f.handler));
  EXPECT_EQ(f.sink->sent, (Sent{{1, R"({"cmd":"wait","id":1,"ok":true,"seq":1})"}}));
  EXPECT_EQ(f.handler.offered, (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_EQ(f.sink->incoming.size(), 1u);
  EXPECT_EQ(f.channel.queued(), 1u);
  EXPECT_EQ(f.channel.answered(), 1u);

  // The poll first takes "later" from the transport, then answers "other" and "later". Lines are
  // numbered when the channel takes them, so "later" gets its 3 only now.
  EXPECT_EQ(f.poll(), 2u);
  EXPECT_EQ(f.sink->sent.back(), (std::pair<std::uint64_t, std::string>{1, R"({"cmd":"later","id":3,"ok":true,"seq":3})"}));
  EXPECT_EQ(f.channel.answered(), 3u);
}

TEST(ControlChannel, HandlerErrorsAndTransportsThatSendOverlongText) {
  class Refuser final : public ControlHandler {
   public:
    std::optional<ControlReply> handle(const ControlRequest& request) override {
      // An error is still an answer: the request leaves the queue and counts in what poll_requests
      // returns.
      return protocol::make_reply(request.id, std::unexpected(std::string("unknown command")));
    }
  };
  Fixture f;
  Refuser refuser;
  f.arrive(4, R"({"cmd":"nope","id":[1]})");
  // too_long is false here, so the channel's own size check has to catch the line, which is one
  // byte over the limit. It is refused while lines are taken in, so its reply goes out before that
  // of the earlier request.
  f.arrive(4, std::string(kMaxLineBytes + 1, ' '));  // a transport that hands over the whole line
  EXPECT_EQ(channel::poll_requests(f.channel, refuser), 1u);
  EXPECT_EQ(f.sink->sent, (Sent{
                              {4, R"({"error":"the request is longer than 4194304 bytes","id":null,"ok":false})"},
                              {4, R"({"error":"unknown command","id":[1],"ok":false})"},
                          }));
  EXPECT_EQ(f.channel.request_count(), 1u);
}

TEST(ControlChannel, StopsTakingLinesWhileTooManyWait) {
  Fixture f;
  f.sink->batch = 100;
  f.handler.held = {"wait"};
  f.arrive(1, R"({"cmd":"wait"})");
  for (int i = 0; i < 2000; ++i) f.arrive(1, R"({"cmd":"more"})");
  // Each poll takes 100 lines while fewer than 1024 wait: ten polls bring 1000, the eleventh 1100,
  // and from then on none are taken. 30 polls are enough to get there, and 901 of the 2001 lines
  // stay behind.
  for (int i = 0; i < 30; ++i) f.poll();
  EXPECT_GE(f.channel.queued(), kMaxQueuedRequests);
  EXPECT_LT(f.channel.queued(), kMaxQueuedRequests + 100);
  EXPECT_FALSE(f.sink->incoming.empty());  // the rest waits in the transport, nothing is lost

  f.handler.held.clear();
  std::size_t answered = 0;
  // The first poll still finds 1100 waiting, so it takes nothing and only answers. The 901 lines
  // left then need ten more polls, well within the 40.
  for (int i = 0; i < 40; ++i) answered += f.poll();
  EXPECT_EQ(answered, 2001u);
  EXPECT_EQ(f.sink->sent.size(), 2001u);
}

// Polls until the channel has answered `count` requests in all, or two seconds pass.
bool poll_until(ControlChannel& channel, ControlHandler& handler, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (channel.answered() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    channel::poll_requests(channel, handler);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ControlChannel, OverLoopbackConnections) {
  auto listener = transport::start_listener(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  // Read before the move below, which leaves listener without an object.
  const std::string address = (*listener)->address();
  ControlChannel channel(std::move(*listener));
  EchoHandler handler;

  auto one = testkit::LineClient::connect(address);
  auto two = testkit::LineClient::connect(address);
  ASSERT_TRUE(one && two);

  // Arrival order across connections decides the order of answers.
  ASSERT_TRUE(one->send("{\"cmd\":\"a\",\"id\":1}\r\n"));
  // The first answer is awaited before the second connection sends; otherwise nothing would fix
  // which connection's line is taken first.
  ASSERT_TRUE(poll_until(channel, handler, 1));
  // The empty line in front is skipped and uses up no number: "b" still gets 2.
  ASSERT_TRUE(two->send("\n{\"cmd\":\"b\",\"id\":2}\n"));
  ASSERT_TRUE(poll_until(channel, handler, 2));
  ASSERT_TRUE(one->send("{oops\n"));
  ASSERT_TRUE(one->send("{\"cmd\":\"c\",\"id\":3}\n"));
  // The broken line gets a reply but is not counted as answered, so 3 means that "c" was answered.
  // It did use up number 3, so "c" carries 4.
  ASSERT_TRUE(poll_until(channel, handler, 3));
  EXPECT_EQ(one->read_line(), R"({"cmd":"a","id":1,"ok":true,"seq":1})");
  EXPECT_EQ(two->read_line(), R"({"cmd":"b","id":2,"ok":true,"seq":2})");
  const auto refused = one->read_line();
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->starts_with(R"({"error":"the request is not JSON: )")) << *refused;
  EXPECT_EQ(one->read_line(), R"({"cmd":"c","id":3,"ok":true,"seq":4})");

  // A held request on one connection holds back the other connection too.
  handler.held = {"hold"};
  ASSERT_TRUE(one->send("{\"cmd\":\"hold\"}\n"));
  ASSERT_TRUE(poll_until(channel, handler, 3));
  // A held request does not change the answered count, so this wait watches the queue length.
  // "ping" is sent only after "hold" is queued, which puts it behind.
  const auto wait_for_queue = std::chrono::steady_clock::now() + 2s;
  while (channel.queued() < 1 && std::chrono::steady_clock::now() < wait_for_queue) {
    channel::poll_requests(channel, handler);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(two->send("{\"cmd\":\"ping\"}\n"));
  const auto wait_for_second = std::chrono::steady_clock::now() + 2s;
  while (channel.queued() < 2 && std::chrono::steady_clock::now() < wait_for_second) {
    channel::poll_requests(channel, handler);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(channel.queued(), 2u);
  // No reply may come while "hold" is pending, and only a read that runs out of time can show
  // that.
  EXPECT_EQ(two->read_line(50ms), std::nullopt);
  handler.held.clear();
  ASSERT_TRUE(poll_until(channel, handler, 5));
  EXPECT_EQ(one->read_line(), R"({"cmd":"hold","id":null,"ok":true,"seq":5})");
  EXPECT_EQ(two->read_line(), R"({"cmd":"ping","id":null,"ok":true,"seq":6})");
}

}  // namespace
}  // namespace devctrl
