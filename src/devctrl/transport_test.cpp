/*
 * Runs the loopback listener and the standard-I/O transport against real sockets, pipes and
 * threads. Lines cross from a reader thread to the test through a queue, so expectations on
 * incoming lines go through a polling helper with a deadline, and table changes made by other
 * threads are awaited the same way. Replies travel back through send on the test's own thread and
 * are read at the peer's end. Connections are numbered from 1 in the order they are accepted,
 * which is why literal numbers appear in the expectations. Objects a transport borrows, such as
 * pipe descriptors or a clock, are declared before it so that they are destroyed after it.
 */
#include "devctrl/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "platform/clock.h"
#include "testkit/child.h"
#include "testkit/line_client.h"
#include "testkit/temp_dir.h"

namespace devctrl::transport {
namespace {

using namespace std::chrono_literals;

ReceivedLine line(std::uint64_t conn, std::string text) { return {conn, std::move(text), false}; }
// ReceivedLine compares all three fields, so matching this also proves that no text was kept.
ReceivedLine too_long(std::uint64_t conn) { return {conn, {}, true}; }

// Takes lines until `count` have arrived or the time is up.
std::vector<ReceivedLine> take(ReplySink& sink, std::size_t count, std::chrono::milliseconds patience = 2s) {
  // The result can hold more than `count` lines, because one take_lines may hand over several. A
  // surplus line taken this way fails the caller's comparison, and on time-out the short result
  // does.
  std::vector<ReceivedLine> lines;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& l : sink.take_lines()) lines.push_back(std::move(l));
    if (lines.size() < count) std::this_thread::sleep_for(1ms);
  }
  return lines;
}

// The predicate runs before the deadline is looked at, so a condition that already holds costs no
// sleep. Use it for state that a listener thread changes.
template <class Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::unique_ptr<ListenerTransport> listen(const std::optional<std::filesystem::path>& file = std::nullopt,
                                          const platform::Clock& clock = platform::system_clock()) {
  auto listener = start_listener(0, file, clock);
  // EXPECT is used because ASSERT can only return from a void function. The null result lets each
  // caller stop with its own ASSERT.
  EXPECT_TRUE(listener.has_value()) << (listener ? "" : listener.error().text());
  return listener ? std::move(*listener) : nullptr;
}

// A client can be connected before the accept thread has entered it in the table. A test that
// replies must first take a line from it or wait for connection_count, or the reply is dropped as
// one to an unknown connection.
testkit::LineClient connect(const ListenerTransport& listener) {
  auto client = testkit::LineClient::connect(listener.address());
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

TEST(ControlListener, PortZeroPublishesTheChosenAddress) {
  testkit::TempDir dir;
  const auto file = dir / "control.addr";
  // If the file were opened without truncation, the tail of this longer text would remain after
  // the new address.
  dir.write("control.addr", "an older, longer content that must go entirely\n");
  auto [listener, events] = logging::capture_events([&] { return listen(file); });
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Info);
  EXPECT_EQ(events[0].target, "devctrl::transport::native");
  EXPECT_EQ(events[0].message, "control channel listening");
  EXPECT_EQ(events[0].field("addr"), listener->address());
  EXPECT_TRUE(listener->address().starts_with("127.0.0.1:"));
  EXPECT_NE(listener->address(), "127.0.0.1:0");
  EXPECT_EQ(testkit::read_text(file), listener->address() + "\n");

  auto client = connect(*listener);
  ASSERT_TRUE(client.send("{\"cmd\":\"ping\"}\n"));
  // Taking the line also proves that connection 1 can be answered: the socket enters the table
  // before its reader starts.
  EXPECT_EQ(take(*listener, 1), (std::vector{line(1, "{\"cmd\":\"ping\"}")}));
  listener->send(1, "{\"ok\":true}");
  EXPECT_EQ(client.read_line(), "{\"ok\":true}");
}

TEST(ControlListener, StartFailures) {
  auto first = listen();
  ASSERT_NE(first, nullptr);
  const auto port = static_cast<std::uint16_t>(std::stoi(first->address().substr(10)));
  const auto taken = start_listener(port);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind, ListenErrorKind::Bind);
  EXPECT_TRUE(taken.error().text().starts_with("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "))
      << taken.error().text();

  testkit::TempDir dir;
  // Opening with O_CREAT makes a missing file but not a missing folder, so this fails after the
  // port has been bound.
  const auto unwritable = dir / "no-such-folder" / "control.addr";
  const auto bad_file = start_listener(0, unwritable);
  ASSERT_FALSE(bad_file.has_value());
  EXPECT_TRUE(bad_file.error().text().starts_with("cannot write the control address to " + unwritable.string() + ": "))
      << bad_file.error().text();
  // The port of a listener that failed is free again.
  EXPECT_TRUE(start_listener(0).has_value());
}

TEST(ControlListener, LineEndsAndBlankLines) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  // Pieces split across writes, CR LF, blank and white-space lines (Unicode white space too), two objects
  // on one line, stray CRs.
  ASSERT_TRUE(client.send("{\"cmd\":"));
  std::this_thread::sleep_for(5ms);
  // In the last line the CRs go with the line end but the spaces stay, giving " x ": trimming only
  // decides whether a line is blank.
  ASSERT_TRUE(client.send("\"a\"}\r\n\n  \t \r\n\r\n{\"cmd\":\"b\"} {\"cmd\":\"c\"}\n\u00a0\u3000 \n x \r\r\n"));
  EXPECT_EQ(take(*listener, 3), (std::vector{line(1, "{\"cmd\":\"a\"}"), line(1, "{\"cmd\":\"b\"} {\"cmd\":\"c\"}"),
                                              line(1, " x ")}));
  // No wait is needed. The blank lines precede " x " in the stream, so they were handled before it
  // was queued.
  EXPECT_TRUE(listener->take_lines().empty());
}

TEST(ControlListener, RepliesGoToTheirOwnConnection) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto first = connect(*listener);
  ASSERT_TRUE(first.send("one\n"));
  ASSERT_EQ(take(*listener, 1), (std::vector{line(1, "one")}));
  auto second = connect(*listener);
  ASSERT_TRUE(second.send("two\n"));
  ASSERT_EQ(take(*listener, 1), (std::vector{line(2, "two")}));

  // Replies go out in the opposite order to the connections, so only routing by number can deliver
  // them correctly.
  listener->send(2, "for two");
  listener->send(1, "for one");
  listener->send(7, "for nobody");  // an unknown connection is dropped silently
  EXPECT_EQ(first.read_line(), "for one");
  EXPECT_EQ(second.read_line(), "for two");
  EXPECT_EQ(first.read_line(50ms), std::nullopt);
  EXPECT_EQ(second.read_line(50ms), std::nullopt);
}

TEST(ControlListener, OverlongLineIsOneRefusalNotManyRequests) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  // A request hidden past the limit must not run: the whole line is discarded.
  std::string overlong(kMaxLineBytes + 10, ' ');
  overlong += "{\"cmd\":\"hidden\"}";
  std::thread writer([&] {
    client.send(overlong);
    client.send("\n{\"cmd\":\"after\"}\n");
    // Exactly at the limit (and with a CR before the LF) a line is still a line.
    client.send(std::string(kMaxLineBytes, 'x') + "\r\n");
    client.send(std::string(kMaxLineBytes + 1, 'y') + "\n");
    // Any number of CRs at the end is part of the line end, not of the line.
    client.send(std::string(kMaxLineBytes, 'w') + "\r\r\r\n");
    client.send(std::string(kMaxLineBytes, 'v') + "\r\rv\n");
    client.send("last\n");
  });
  const auto lines = take(*listener, 7);
  // Joined before the first ASSERT, which would leave the test on failure; destroying a joinable
  // std::thread ends the process.
  writer.join();
  ASSERT_EQ(lines.size(), 7u);
  // Byte 4194305 is a space, not a CR, so discarding begins there. The length is judged before
  // blankness, so leading spaces do not get the line skipped.
  EXPECT_EQ(lines[0], too_long(1));
  EXPECT_EQ(lines[1], line(1, "{\"cmd\":\"after\"}"));
  EXPECT_EQ(lines[2].text.size(), kMaxLineBytes);
  EXPECT_FALSE(lines[2].too_long);
  EXPECT_EQ(lines[3], too_long(1));
  // After 4194304 bytes the room is 0 and only CRs lie beyond it, so nothing is appended and the
  // line stands.
  EXPECT_EQ(lines[4].text, std::string(kMaxLineBytes, 'w'));
  EXPECT_FALSE(lines[4].too_long);
  // The final 'v' lies past the limit behind two CRs, so they were not the line end after all and
  // the line is refused.
  EXPECT_EQ(lines[5], too_long(1));
  EXPECT_EQ(lines[6], line(1, "last"));
}

TEST(ControlListener, EndedReadersLeaveTheTable) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto closing = connect(*listener);
  auto garbled = connect(*listener);
  auto staying = connect(*listener);
  ASSERT_TRUE(eventually([&] { return listener->connection_count() == 3; }));

  closing.close();
  // The bad line ends read_lines at once, even if the next line is already in the same buffer.
  ASSERT_TRUE(garbled.send("{\"cmd\":\"\xff\"}\nnever read\n"));  // bytes that are not UTF-8 end the reader
  ASSERT_TRUE(eventually([&] { return listener->connection_count() == 1; }));
  // The reader leaves the table before it shuts the socket, so the count can drop slightly before
  // the peer sees the end.
  EXPECT_TRUE(garbled.closed_by_peer());

  ASSERT_TRUE(staying.send("still here\n"));
  EXPECT_EQ(take(*listener, 1), (std::vector{line(3, "still here")}));
  listener->send(3, "yes");
  EXPECT_EQ(staying.read_line(), "yes");
  EXPECT_TRUE(listener->take_lines().empty());
}

TEST(ControlListener, AReplyToAPeerThatNeverReadsTimesOutAndDropsOnlyThatConnection) {
  // A second passes every time the writer looks at the clock between its waits.
  const platform::SteppingClock clock(1s);
  auto listener = listen(std::nullopt, clock);
  ASSERT_NE(listener, nullptr);
  auto stuck = connect(*listener);
  auto reading = connect(*listener);
  ASSERT_TRUE(eventually([&] { return listener->connection_count() == 2; }));

  // Far more than the loopback socket buffers hold, so the write has to wait for a reader that never comes.
  const std::string flood(32u << 20, 'x');
  const auto start = clock.now();
  const auto events = logging::capture_events([&] { listener->send(1, flood); });
  const auto waited = clock.now() - start;
  // One time-out for the whole reply, however many pieces the peer's buffers took.
  EXPECT_GE(waited, kReplyTimeout);
  // With kReplyTimeout at 5 seconds, the accepted range is 5 up to but not including 8. The slack
  // covers clock readings besides the one that finds the time used up.
  EXPECT_LT(waited, kReplyTimeout + 3s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "control: cannot answer a connection");
  EXPECT_EQ(events[0].field("conn"), "1");
  EXPECT_EQ(events[0].field("error"), "Connection timed out");
  // No waiting here: send removes the failed connection itself before it returns.
  EXPECT_EQ(listener->connection_count(), 1u);

  listener->send(2, "still answered");
  EXPECT_EQ(reading.read_line(), "still answered");
}

TEST(ControlListener, DestroyingClosesConnections) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = connect(*listener);
  // Makes sure the teardown meets a connection with an entry in the table, not one still waiting
  // to be accepted.
  ASSERT_TRUE(eventually([&] { return listener->connection_count() == 1; }));
  // A copy, since address() refers to a member that reset destroys.
  const std::string address = listener->address();
  listener.reset();
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_FALSE(testkit::LineClient::connect(address).has_value());
}

// Owns both ends, as the transport leaves its descriptors open. An end set to -1 is closed
// already, so a test may close one early without the destructor closing that number again.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void put(std::string_view text) const {
    // The write end blocks, so text larger than the pipe's buffer needs a transport already
    // reading the other end.
    while (!text.empty()) {
      const ssize_t n = ::write(write, text.data(), text.size());
      ASSERT_GT(n, 0);
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::string get_available() const {
    std::string out;
    char buffer[4096];
    pollfd pfd{read, POLLIN, 0};
    // Stops after 100 ms without data, or at end of input once the write end is closed.
    while (::poll(&pfd, 1, 100) > 0) {
      const ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

TEST(ControlStdio, LinesAreConnectionOneAndRepliesOnePerLine) {
  Pipe in;
  Pipe out;
  auto stdio = start_stdio({in.read, out.write});
  in.put("{\"cmd\":\"a\"}\r\n\n   \n");
  in.put(std::string(kMaxLineBytes + 1, 'z') + "\nb\n");
  in.put("no line end at the end");
  // End of input is what releases the last line; while the pipe stayed open, the reader would keep
  // waiting for its LF.
  in.close_write();
  EXPECT_EQ(take(*stdio, 4), (std::vector{line(1, "{\"cmd\":\"a\"}"), too_long(1), line(1, "b"),
                                           line(1, "no line end at the end")}));

  stdio->send(1, "{\"id\":1}");
  stdio->send(42, "{\"id\":2}");  // the connection number is ignored
  EXPECT_EQ(out.get_available(), "{\"id\":1}\n{\"id\":2}\n");
}

TEST(ControlStdio, BytesThatAreNotUtf8EndTheInput) {
  Pipe in;
  Pipe out;
  auto stdio = start_stdio({in.read, out.write});
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the line is invalid.
  in.put("first\nbad \xc3\x28\nafter\n");
  // Asks for one line more than expected, so the full 300 ms pass and a wrongly queued "after" has
  // time to show up.
  EXPECT_EQ(take(*stdio, 2, 300ms), (std::vector{line(1, "first")}));
}

TEST(ControlStdio, ClosedOutputIsNotFatal) {
  Pipe in;
  Pipe out;
  auto stdio = start_stdio({in.read, out.write});
  out.close_read();
  const auto events = logging::capture_events([&] {
    stdio->send(1, "nobody reads this");  // would raise SIGPIPE if written carelessly
    stdio->send(1, "nor this");
  });
  // A failed write does not disable the transport, so the second reply is tried and logged too.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.level, logging::Level::Debug);
    EXPECT_EQ(e.target, "devctrl::transport::native");
    EXPECT_EQ(e.message, "control: stdout is gone");
  }
}

TEST(ControlStdio, StandardOutputKeepsOrderWithOtherOutput) {
  // A child process lets the reply go to the real descriptor 1, which selects the branch that
  // locks and flushes stdout.
  const auto result = testkit::run_in_child([] {
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto stdio = start_stdio({nothing, STDOUT_FILENO});
    std::fputs("before ", stdout);  // still buffered when the reply is written
    stdio->send(1, "{\"reply\":1}");
    std::fputs("between\n", stdout);
    stdio->send(1, "{\"reply\":2}");
    // Joins the input reader before the descriptor it was given is closed.
    stdio.reset();
    ::close(nothing);
    return 0;
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "before {\"reply\":1}\nbetween\n{\"reply\":2}\n");
}

}  // namespace
}  // namespace devctrl::transport
