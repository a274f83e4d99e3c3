#include "client/netplay/demo.h"

#include <utility>

#include "net/connection.h"
#include "util/check.h"

namespace netplay {

std::expected<void, std::string> start_demo_playback(Netplay& netplay, const std::filesystem::path& path) {
  auto reader = net::snapshot::open_demo(path);
  if (!reader) return std::unexpected(reader.error().text());
  return start_demo_playback(netplay, std::move(*reader));
}

std::expected<void, std::string> start_demo_playback(Netplay& netplay, net::DemoReader reader) {
  ORVIK_CHECK(netplay.connection.clock != nullptr, "a netplay connection has a clock");
  // The first record is read before anything of the connection goes; its reader closes the file on failure.
  auto playback = net::client::play_demo(std::move(reader), *netplay.connection.clock);
  if (!playback) return std::unexpected(playback.error().text());
  net::client::finish_demo(netplay.connection.demo);
  netplay.connection = std::move(*playback);
  return {};
}

}  // namespace netplay
