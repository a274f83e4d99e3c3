/*
 * Exercises open_channel through real loopback sockets and pipes: no option, a free port, a port
 * already held, and standard input replaced by a pipe. The tests that expect a channel send it one
 * line and collect it through take, which polls the transport. The tests that expect none also
 * check what was logged while the channel was being opened.
 */
#include "client/control/channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/capture.h"
#include "testkit/line_client.h"
#include "testkit/temp_dir.h"

namespace control {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFailure = "the control channel did not open";

// The lines the channel's transport took within two seconds, once `count` have arrived.
std::vector<devctrl::ReceivedLine> take(devctrl::ControlChannel& channel, std::size_t count) {
  std::vector<devctrl::ReceivedLine> lines;
  // A steady clock keeps the limit at two seconds even if the wall clock is set meanwhile. At the
  // deadline the lines so far are returned, so callers check the size before indexing.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& line : channel.transport().take_lines()) lines.push_back(std::move(line));
    if (lines.size() < count) std::this_thread::sleep_for(1ms);
  }
  return lines;
}

// A file that is missing or empty gives an empty string, which the caller's check of the address
// prefix then rejects.
std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(OpenChannel, NoOptionNoChannelAndNoLog) {
  std::unique_ptr<devctrl::ControlChannel> channel;
  const auto events = logging::capture_events([&] { channel = open_channel({}); });
  EXPECT_EQ(channel, nullptr);
  EXPECT_TRUE(events.empty());
}

TEST(OpenChannel, ListenerWinsOverStdioAndWritesItsAddress) {
  testkit::TempDir dir;
  const auto file = dir / "control.addr";
  // Standard input is the test runner's: were the stdio transport started it would read it.
  auto channel = open_channel({.port = 0, .address_file = file, .stdio = true, .stdio_fds = {-1, -1}});
  ASSERT_NE(channel, nullptr);
  const std::string address = first_line(file);
  ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
  EXPECT_NE(dynamic_cast<devctrl::transport::ListenerTransport*>(&channel->transport()), nullptr);
  EXPECT_EQ(channel->queued(), 0u);

  auto client = testkit::LineClient::connect(address);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send("{\"id\":1,\"cmd\":\"ping\"}\n"));
  const auto lines = take(*channel, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "{\"id\":1,\"cmd\":\"ping\"}");
  channel->transport().send(lines[0].conn, "pong");
  EXPECT_EQ(client->read_line(), "pong");
}

TEST(OpenChannel, TakenPortLogsOnceAndLeavesNoChannel) {
  auto held = devctrl::transport::bind_loopback(0, std::nullopt);
  ASSERT_TRUE(held) << held.error().text();
  const auto port = static_cast<std::uint16_t>(std::stoi(held->address.substr(held->address.rfind(':') + 1)));

  std::unique_ptr<devctrl::ControlChannel> channel;
  const auto events = logging::capture_events([&] { channel = open_channel({.port = port, .stdio = true}); });
  EXPECT_EQ(channel, nullptr) << "no fallback to standard input";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].target, "orvik::control");
  EXPECT_EQ(events[0].message, kFailure);
  EXPECT_FALSE(events[0].field("error").value_or("").empty());
}

TEST(OpenChannel, StdioReadsItsInput) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The channel gets the read end of one pipe and the write end of the other; the test writes its
  // request into in[1].
  auto channel = open_channel({.stdio = true, .stdio_fds = {in[0], out[1]}});
  ASSERT_NE(channel, nullptr);
  const std::string_view request = "{\"id\":7}\n";
  ASSERT_EQ(::write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::close(in[1]);
  const auto lines = take(*channel, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "{\"id\":7}");
  // The channel is destroyed before the descriptors it was given are closed.
  channel.reset();
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

}  // namespace
}  // namespace control
