// Server commands and the client's game state: the input is command texts, one per line, as the reliable
// stream hands them to a client. A text that parses must write again and parse back to the same command,
// and a map command names a plain map name; each command is then applied to a game state. The state stays
// inside its bounds, its readers answer for every index, and the commands that rebuild it for a demo must
// rebuild its config strings, statistics and (once it is not loading) settings on an empty state.
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "input.h"
#include "net/game_state.h"
#include "net/server_command.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool is_bare_config_strings(const net::ui::ServerCommand& command) {
  const auto* strings = std::get_if<net::ui::command::ConfigStrings>(&command);
  return strings != nullptr && strings->strings.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  net::ui::GameState state = net::ui::new_game_state();
  for (const std::string_view text : fuzz::split(fuzz::as_text(std::span(data, size)), '\n', 64)) {
    auto command = net::ui::parse_server_command(text);
    if (!command) continue;
    if (const auto* map = std::get_if<net::ui::command::Map>(&*command)) require(net::ui::is_plain_map_name(map->name));
    if (!is_bare_config_strings(*command)) {
      const auto again = net::ui::parse_server_command(net::ui::encode_server_command(*command));
      require(again && *again == *command);
    }
    net::ui::apply_server_command(state, std::move(*command));
  }
  require(state.config_strings.size() == net::ui::kConfigStringCount);
  require(state.events.size() <= net::ui::kEventLimit);
  for (std::uint32_t n = 0; n < 512; ++n) {
    (void)net::ui::model_name(state, n);
    (void)net::ui::localized_name(state, n);
    (void)net::ui::material_name(state, n);
  }
  for (std::uint32_t client = 0; client <= net::ui::kClientLimit; ++client) (void)net::ui::client_info(state, client);
  (void)net::ui::config_int(state);
  (void)net::ui::server_id(state);

  net::ui::GameState rebuilt = net::ui::new_game_state();
  for (net::ui::ServerCommand& command : net::ui::gamestate_commands(state, "mp_fuzz")) {
    net::ui::apply_server_command(rebuilt, std::move(command));
  }
  require(rebuilt.config_strings == state.config_strings);
  require(rebuilt.stats == state.stats);
  // The rebuilding commands end with the game state's end, so for a state still loading the settings of
  // its setting slots already apply: the load's own end would apply them too.
  if (!state.loading) require(rebuilt.dvars == state.dvars);
  return 0;
}
