/*
 * Starts a demo by writing the commands that rebuild the current game state, then hands the writer
 * to the connection. Refusals are checked before the file is created, so a refused request touches
 * nothing on disk. The userinfo command is stored on the same connection.
 */
#include "client/netplay/recording.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "net/demo.h"
#include "net/game_state.h"
#include "net/info.h"
#include "net/server_command.h"

namespace netplay {

std::expected<void, std::string> record_demo(Netplay& netplay, std::string_view path) {
  net::ServerConnection& connection = netplay.connection;
  if (connection.demo) return std::unexpected(std::string(kAlreadyRecording));
  const auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (connected == nullptr || !connected->session) return std::unexpected(std::string(kNotConnected));
  if (connection.map_name.empty()) return std::unexpected(std::string(kNoLevelYet));

  const std::uint64_t started = net::client::now_ms(connection);
  auto writer = net::snapshot::create_demo(std::filesystem::path(path));
  if (!writer) return std::unexpected(writer.error().text());
  for (const auto& command : net::ui::gamestate_commands(connected->session->game_state, connection.map_name)) {
    // The writer closes with what it holds when it goes out of scope here.
    if (auto written = net::snapshot::demo_write_command(*writer, 0, net::ui::encode_server_command(command)); !written)
      return std::unexpected(written.error().text());
  }
  // The connection receives the writer after the opening commands have all been written. From here
  // on its demo member is set, which is also what makes a second record_demo refuse.
  connection.demo = std::move(*writer);
  connection.demo_started = started;
  return {};
}

void userinfo_text(Netplay& netplay, std::string_view player_name, std::int32_t rate, std::int32_t snaps) {
  netplay.connection.userinfo = net::oob::userinfo_command(player_name, rate, snaps);
}

}  // namespace netplay
