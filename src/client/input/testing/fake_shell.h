// Display modes, refresh rates, game types and maps for tests of what the option and map menus offer.
//
//   input::testing::FakeShell shell;   // modes 1920x1080, 800x600; rates 60, 144
//   input::cvar::choices("r_mode", shell);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/cvar.h"

namespace input::testing {

class FakeShell : public ShellTables {
 public:
  std::vector<DisplayMode> modes = {{1920, 1080}, {800, 600}};
  std::vector<std::uint32_t> rates = {60, 144};
  std::vector<std::string> game_types = {"dm", "war", "sd"};
  std::vector<std::vector<std::string>> maps = {{}, {"sd"}, {"war", "dm"}, {"dm"}};

  std::span<const DisplayMode> display_modes() const override { return modes; }
  std::span<const std::uint32_t> refresh_rates() const override { return rates; }
  std::size_t game_type_count() const override { return game_types.size(); }
  std::string_view game_type_name(std::size_t row) const override { return game_types[row]; }
  std::size_t map_count() const override { return maps.size(); }
  std::span<const std::string> map_game_types(std::size_t row) const override { return maps[row]; }
};

}  // namespace input::testing
