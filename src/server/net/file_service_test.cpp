#include "server/net/file_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "logging/capture.h"
#include "net/oob.h"
#include "net/testing/transport.h"
#include "testkit/install_tree.h"

namespace server::netsv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const net::Address kPeer = net::Address::v4({10, 0, 0, 7}, 28960);

struct FileServiceFixture {
  FileServiceFixture() {
    auto recording = std::make_unique<net::testing::RecordingTransport>();
    transport = recording.get();
    server = make(std::move(recording), 4);
  }
  // Every datagram sent so far, decoded; all went to the peer.
  std::vector<net::OobMessage> sent() {
    std::vector<net::OobMessage> out;
    for (const auto& datagram : transport->sent) {
      EXPECT_EQ(datagram.to, kPeer);
      auto message = net::oob::decode(datagram.bytes);
      EXPECT_TRUE(message);
      if (message) out.push_back(std::move(*message));
    }
    transport->sent.clear();
    return out;
  }
  std::uint64_t sent_bytes() const {
    std::uint64_t total = 0;
    for (const auto& datagram : transport->sent) total += datagram.bytes.size();
    return total;
  }
  net::testing::RecordingTransport* transport = nullptr;
  NetServer server;
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}

TEST(FileService, ChunksFromAnOffsetInWindowsOf32KiB) {
  struct Case {
    std::size_t size;
    std::uint64_t offset;
    std::vector<std::pair<std::uint64_t, std::size_t>> chunks;  // offset, data bytes
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> window;
  for (std::uint64_t at = 0; at < 32'768; at += 1024) window.emplace_back(at, 1024);
  const Case cases[] = {
      {2'500, 0, {{0, 1024}, {1024, 1024}, {2048, 452}}},
      {2'500, 2'500, {{2'500, 0}}},
      {2'500, 3'000, {}},
      {100'000, 0, window},
      {0, 0, {{0, 0}}},
  };
  testkit::InstallTree install;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes from {}", c.size, c.offset));
    const std::string contents = pattern(c.size);
    const auto path = install.file(fmt::format("usermaps/mp_x/f{}.zqd", c.size), contents);
    FileServiceFixture f;
    send_file_chunk(f.server, kPeer, path, c.offset);
    EXPECT_EQ(f.server.bytes_sent, f.sent_bytes());
    std::vector<std::pair<std::uint64_t, std::size_t>> got;
    for (const net::OobMessage& message : f.sent()) {
      const auto& chunk = std::get<net::oob::FileChunk>(message);
      EXPECT_EQ(chunk.total, c.size);
      EXPECT_EQ(std::string(chunk.data.begin(), chunk.data.end()), contents.substr(chunk.offset, chunk.data.size()));
      got.emplace_back(chunk.offset, chunk.data.size());
    }
    EXPECT_EQ(got, c.chunks);
  }
}

TEST(FileService, AFileGoneSinceTheListAnswersWithAnError) {
  testkit::InstallTree install;
  const auto path = install.file("mods/m/a.zqd", "abc");
  std::filesystem::remove(path);
  FileServiceFixture f;
  const auto events = logging::capture_events([&] {
    send_file_chunk(f.server, kPeer, path, 0);
    send_file_chunk(f.server, kPeer, path, 0);
  });
  const auto sent = f.sent();
  ASSERT_EQ(sent.size(), 2u);
  const auto& error = std::get<net::oob::Error>(sent[0]);
  EXPECT_THAT(error.text, ::testing::StartsWith("Cannot read the file: "));
  EXPECT_THAT(error.text, ::testing::HasSubstr("No such file"));
  ASSERT_EQ(events.size(), 2u);  // the 1st and 2nd of the key
  EXPECT_EQ(events[0].message, "download file unreadable");
  EXPECT_EQ(events[0].field("to"), "10.0.0.7:28960");
  EXPECT_EQ(events[1].field("seen"), "2");
}

TEST(FileService, ManifestsAnnounceAtMost64Files) {
  struct Case {
    std::size_t offered;
    std::size_t messages;
    std::uint16_t count;
  };
  const Case cases[] = {{130, 64, 64}, {3, 3, 3}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    std::vector<net::File> files;
    for (std::size_t i = 0; i < c.offered; ++i) files.push_back({fmt::format("mods/m/f{}.zqd", i), i, static_cast<std::uint32_t>(i * 3)});
    FileServiceFixture f;
    answer_manifest(f.server, kPeer, files, "http://dl.example/q4");
    EXPECT_EQ(f.server.bytes_sent, f.sent_bytes());
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), c.messages);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto& manifest = std::get<net::oob::Manifest>(sent[i]);
      EXPECT_EQ(manifest.index, i);
      EXPECT_EQ(manifest.count, c.count);
      EXPECT_EQ(manifest.www, "http://dl.example/q4");
      EXPECT_EQ(manifest.file, c.offered ? files[i] : net::File{});
    }
  }
}

}  // namespace
}  // namespace server::netsv
