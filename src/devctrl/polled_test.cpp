#include "devctrl/polled.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/line_client.h"
#include "testkit/temp_dir.h"

namespace devctrl::transport {
namespace {

using namespace std::chrono_literals;

ReceivedLine line(std::uint64_t conn, std::string text) { return {conn, std::move(text), false}; }

std::unique_ptr<PolledListener> listen(const std::optional<std::filesystem::path>& file = std::nullopt) {
  auto listener = start_polled_listener(0, file);
  EXPECT_TRUE(listener.has_value()) << (listener ? "" : listener.error().text());
  return listener ? std::move(*listener) : nullptr;
}

testkit::LineClient connect(const PolledListener& listener) {
  auto client = testkit::LineClient::connect(listener.address());
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// Polls, as a run loop would, until `count` lines have come or the time is up. Loopback peers have their
// bytes delivered by the time their send returns, so this mostly takes one poll.
std::vector<ReceivedLine> poll_for(PolledListener& listener, std::size_t count, std::chrono::seconds patience = 10s) {
  std::vector<ReceivedLine> lines;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& l : listener.take_lines()) lines.push_back(std::move(l));
  }
  return lines;
}

TEST(PolledListener, PortZeroPublishesTheChosenAddress) {
  testkit::TempDir dir;
  const auto file = dir.write("control.addr", "an older, longer content that must go entirely\n");
  auto [listener, events] = logging::capture_events([&] { return listen(file); });
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(listener->address().starts_with("127.0.0.1:"));
  EXPECT_NE(listener->address(), "127.0.0.1:0");
  EXPECT_EQ(testkit::read_text(file), listener->address() + "\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Info);
  EXPECT_EQ(events[0].target, "devctrl::transport::native");
  EXPECT_EQ(events[0].message, "control channel listening");
  EXPECT_EQ(events[0].field("addr"), listener->address());
}

TEST(PolledListener, StartFailures) {
  auto first = listen();
  ASSERT_NE(first, nullptr);
  const auto port = static_cast<std::uint16_t>(std::stoi(first->address().substr(10)));
  const auto taken = start_polled_listener(port);
  ASSERT_FALSE(taken.has_value());
  EXPECT_TRUE(taken.error().text().starts_with("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "))
      << taken.error().text();

  testkit::TempDir dir;
  const auto unwritable = dir / "no-such-folder" / "control.addr";
  const auto bad_file = start_polled_listener(0, unwritable);
  ASSERT_FALSE(bad_file.has_value());
  EXPECT_EQ(bad_file.error().text(), "cannot write the control address to " + unwritable.string() +
                                         ": No such file or directory");
}

TEST(PolledListener, CutsLines) {
  // Each step is what the peer sends before one poll, and the lines that poll returns.
  struct Step {
    std::string sent;
    std::vector<std::string> lines;
  };
  const std::vector<Step> steps = {
      {"{\"cmd\":", {}},                                // a request split over segments waits for its LF
      {"\"ping\"}\n", {"{\"cmd\":\"ping\"}"}},
      {"crlf\r\n", {"crlf"}},
      {"crs\r\r\r\n", {"crs"}},                         // every CR before the LF goes
      {"in\rside\n", {"in\rside"}},                     // only those at the end
      {"   \n\t\n\n\xc2\xa0\r\n", {}},                  // blank lines, Unicode white space too, are skipped
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"bad \xff utf\n", {"bad \xef\xbf\xbd utf"}},     // replaced, not refused
  };
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sent);
    ASSERT_TRUE(client.send(step.sent));
    std::vector<ReceivedLine> expected;
    for (const std::string& text : step.lines) expected.push_back(line(1, text));
    EXPECT_EQ(poll_for(*listener, expected.size()), expected);
  }
}

TEST(PolledListener, LineLimit) {
  // The limit counts the bytes before the LF. An over-long line is answered once and its bytes are
  // dropped, whether its LF comes in the read that passes the limit or many reads later.
  struct Case {
    std::string name;
    std::size_t length;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", kMaxLineBytes, true},
      {"one byte more", kMaxLineBytes + 1, false},
      {"a mebibyte more", kMaxLineBytes + (1u << 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    auto client = connect(*listener);
    std::jthread sender([&client, &c] { client.send(std::string(c.length, 'x') + "\nnext\n"); });
    const auto lines = poll_for(*listener, c.accepted ? 2 : 1);
    sender.join();
    if (c.accepted) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].text.size(), c.length);
      EXPECT_EQ(lines[1], line(1, "next"));
    } else {
      EXPECT_EQ(lines, (std::vector{line(1, "next")}));
      listener->send(1, "the reply to next");
      EXPECT_EQ(client.read_line(), "{\"error\":\"the request is longer than 4194304 bytes\",\"id\":null,\"ok\":false}");
      EXPECT_EQ(client.read_line(), "the reply to next");
    }
  }
}

TEST(PolledListener, ConnectionNumbersAndOrder) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto first = connect(*listener);
  auto second = connect(*listener);
  ASSERT_TRUE(second.send("from two\n"));
  ASSERT_TRUE(first.send("from one\n"));
  auto [lines, events] = logging::capture_events([&] { return poll_for(*listener, 2); });
  // Lower numbers first, whatever arrived first.
  EXPECT_EQ(lines, (std::vector{line(1, "from one"), line(2, "from two")}));
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].level, logging::Level::Debug);
    EXPECT_EQ(events[i].message, "control: a connection opened");
    EXPECT_EQ(events[i].field("conn"), std::to_string(i + 1));
    EXPECT_TRUE(events[i].field("peer")->starts_with("127.0.0.1:"));
  }

  // A closed peer whose requests are answered goes without an event, and its number is not given again.
  listener->send(1, "to one");
  listener->send(2, "to two");
  EXPECT_EQ(first.read_line(), "to one");
  first.close();
  auto third = connect(*listener);
  ASSERT_TRUE(third.send("from three\n"));
  auto [later, closing] = logging::capture_events([&] { return poll_for(*listener, 1); });
  EXPECT_EQ(later, (std::vector{line(3, "from three")}));
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0].field("conn"), "3");
  EXPECT_EQ(listener->connection_count(), 2u);

  // A reply to a connection that has gone is dropped quietly; the others are answered.
  const auto quiet = logging::capture_events([&] {
    listener->send(1, "to nobody");
    listener->send(3, "to three");
  });
  EXPECT_TRUE(quiet.empty());
  EXPECT_EQ(third.read_line(), "to three");
}

TEST(PolledListener, HalfClosedPeerGetsItsReplies) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  ASSERT_TRUE(client.send("one\ntwo\n"));
  client.shutdown_send();
  EXPECT_EQ(poll_for(*listener, 2), (std::vector{line(1, "one"), line(1, "two")}));
  // The end of input is seen by now; the connection waits for its two replies.
  (void)listener->take_lines();
  EXPECT_EQ(listener->connection_count(), 1u);
  listener->send(1, "reply one");
  EXPECT_EQ(listener->connection_count(), 1u);
  listener->send(1, "reply two");
  EXPECT_EQ(listener->connection_count(), 0u);
  EXPECT_EQ(client.read_line(), "reply one");
  EXPECT_EQ(client.read_line(), "reply two");
  EXPECT_TRUE(client.closed_by_peer());

  // With nothing asked, a half-close ends the connection at the next poll.
  auto idle = connect(*listener);
  idle.shutdown_send();
  (void)listener->take_lines();
  EXPECT_EQ(listener->connection_count(), 0u);
  EXPECT_TRUE(idle.closed_by_peer());
}

TEST(PolledListener, DropsAPeerThatDoesNotRead) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  ASSERT_TRUE(client.send("hello\n"));
  ASSERT_EQ(poll_for(*listener, 1).size(), 1u);
  const std::string reply(1u << 20, 'r');
  const auto events = logging::capture_events([&] {
    // The kernel's buffers take some megabytes first; the listener holds at most the backlog beyond them.
    for (int i = 0; i < 256 && listener->connection_count() == 1; ++i) listener->send(1, reply);
  });
  EXPECT_EQ(listener->connection_count(), 0u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "control: dropping a connection that does not read its replies");
  EXPECT_EQ(events[0].field("conn"), "1");
  EXPECT_EQ(events[0].field("limit"), "8388608");
  EXPECT_GT(std::stoull(std::string(*events[0].field("pending"))), kReplyBacklog);
}

}  // namespace
}  // namespace devctrl::transport
