// The list feeders the shell serves the menus' list boxes: 2 the servers of the browser, 4 the maps of the
// current game type, 7 and 20 the other players (vote targets, the mute list), 9 the mods, 13 the server
// status lines and 24 the player profiles. Every call rebuilds its list from the shell, so a list follows
// dvar and browser changes at once; selecting a row records the choice in the shell.
//
//   const std::uint32_t rows = shell::feeder_rows(env, 4);
//   const std::string cell = shell::feeder_item_text(env, 4, 0, 0);
//
// Client only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/ui_env.h"

namespace shell {

// A row of feeders 7 and 20: a client other than the local player, its name without colour escapes.
struct OtherPlayer {
  std::uint16_t client = 0;
  std::string name;
  bool operator==(const OtherPlayer&) const = default;
};

std::vector<OtherPlayer> other_players(const Shell& shell);

// An unknown feeder has no rows and leaves a deduplicated debug event.
std::uint32_t feeder_rows(const ShellUiEnv& env, std::int32_t feeder);
std::string feeder_item_text(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row, std::uint32_t column);
void feeder_select(ShellUiEnv& env, std::int32_t feeder, std::int32_t row);
std::string feeder_item_image(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row, std::uint32_t column);
std::optional<std::string_view> feeder_item_icon(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row,
                                                 std::uint32_t column);

}  // namespace shell
