// Demo files, read from memory record by record as playback reads them: every command record is parsed as
// a server command and applied to a game state, every snapshot's HUD taken into it. A demo ends in an
// error, or at its end; the level name a demo gives is always a plain map name.
#include <cstdint>
#include <span>
#include <variant>

#include "net/demo.h"
#include "net/game_state.h"
#include "net/server_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto reader = net::snapshot::open_demo_bytes(bytes)) {
    if (auto level = net::snapshot::demo_level_name(*reader)) {
      if (!net::ui::is_plain_map_name(*level)) __builtin_trap();
    }
  }
  auto reader = net::snapshot::open_demo_bytes(bytes);
  if (!reader) return 0;
  net::ui::GameState state = net::ui::new_game_state();
  // Every record holds at least its header, so the demo runs out.
  while (true) {
    auto record = net::snapshot::read_demo_record(*reader);
    if (!record) {
      (void)record.error().text();
      break;
    }
    if (!*record) break;
    if (const auto* command = std::get_if<net::demo::Command>(&**record)) {
      if (auto parsed = net::ui::parse_server_command(command->text)) net::ui::apply_server_command(state, std::move(*parsed));
    } else if (const auto* snapshot = std::get_if<net::demo::Snapshot>(&**record)) {
      net::ui::take_snapshot_hud(state, snapshot->frame);
    }
  }
  if (state.events.size() > net::ui::kEventLimit) __builtin_trap();
  return 0;
}
