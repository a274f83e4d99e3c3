/*
 * Builds demo files byte by byte and starts playback from them, by path and from a reader in
 * memory. Damaged input must give its exact error and leave the live connection connecting with
 * its socket. Good input must replace the connection, and a demo being recorded must first reach
 * its file whole.
 */
#include "client/netplay/demo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/netplay/testing/fakes.h"
#include "testkit/temp_dir.h"

namespace netplay {
namespace {

// The magic is followed by the protocol in four bytes, lowest first, so 28 becomes 1c 00 00 00.
// The explicit length of 8 keeps the magic's closing zero byte, where a view made from the bare
// literal would stop.
std::string header(std::uint32_t protocol, std::string_view magic = std::string_view("OVKDEMO\0", 8)) {
  std::string bytes(magic);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(protocol >> (8 * i)));
  return bytes;
}

// The length is written as given and not taken from the payload, so a test can announce more bytes
// than follow.
std::string record(std::uint8_t kind, std::uint32_t time, std::uint32_t length, std::string_view payload = {}) {
  std::string bytes(1, static_cast<char>(kind));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(time >> (8 * i)));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i)));
  return bytes + std::string(payload);
}

// The netplay is built from the services and the clock, so they are declared before it and
// destroyed after it.
struct Fixture {
  testing::Services services;
  platform::ManualClock clock;
  testkit::TempDir dir;
  std::unique_ptr<Netplay> netplay = *new_netplay(testing::weapons_registry(), testing::stairs_map(),
                                                  net::Address::v4({127, 0, 0, 1}, 28960), clock, {}, services,
                                                  services.sound());
};

TEST(NetplayDemo, RefusesDamagedDemosAndKeepsTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The last case announces 4194305 bytes, one more than 4 MiB, with no payload behind them.
  const Case cases[] = {
      {"another magic", header(28, std::string_view("QMKDEMO\0", 8)), "not a demo file"},
      {"an older protocol", header(27), "demo uses protocol 27, this client uses 28"},
      {"a record too large", header(28) + record(0, 10, 4 * 1024 * 1024 + 1), "a record is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto path = f.dir.write("bad.demo", c.bytes);
    auto started = start_demo_playback(*f.netplay, path);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_TRUE(std::holds_alternative<net::connection::Connecting>(f.netplay->connection.state));
    EXPECT_TRUE(f.netplay->connection.socket);

    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto in_memory = net::snapshot::open_demo_bytes(bytes);
    // Damage may show when the demo is opened or only when playback reads the first record. Either
    // way the text must match the one given for the file.
    if (in_memory) {
      auto again = start_demo_playback(*f.netplay, std::move(*in_memory));
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), c.error);
    } else {
      EXPECT_EQ(in_memory.error().text(), c.error);
    }
  }
  Fixture f;
  auto missing = start_demo_playback(*f.netplay, f.dir / "missing.demo");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(NetplayDemo, AHeaderAlonePlaysAndAnyRecordingIsFinishedFirst) {
  Fixture f;
  const auto recording = f.dir / "recording.demo";
  auto writer = net::snapshot::create_demo(recording);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(net::snapshot::demo_write_command(*writer, 5, "say recorded"));
  f.netplay->connection.demo = std::move(*writer);
  // A frame in the old view makes the empty view checked below proof that the connection was
  // replaced.
  f.netplay->connection.view.frames.push_back({});

  ASSERT_TRUE(start_demo_playback(*f.netplay, f.dir.write("empty.demo", header(28))));
  const auto* playing = std::get_if<net::connection::PlayingDemo>(&f.netplay->connection.state);
  ASSERT_TRUE(playing);
  EXPECT_FALSE(playing->playback->pending) << "the end marker is pending";
  EXPECT_TRUE(f.netplay->connection.view.frames.empty());
  EXPECT_FALSE(f.netplay->connection.demo);

  // The recording reached its file whole.
  auto reread = net::snapshot::open_demo(recording);
  ASSERT_TRUE(reread);
  auto first = net::snapshot::read_demo_record(*reread);
  ASSERT_TRUE(first && *first);
  const auto* command = std::get_if<net::demo::Command>(&**first);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->text, "say recorded");
}

}  // namespace
}  // namespace netplay
