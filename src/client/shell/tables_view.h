// The shell's display, map and game-type lists as the input host's menu dvar writes and choice lists read
// them. Made for one call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/cvar.h"
#include "client/shell/shell.h"

namespace shell {

class TablesView final : public input::ShellTables {
 public:
  explicit TablesView(const Shell& shell);
  std::span<const input::DisplayMode> display_modes() const override { return modes_; }
  std::span<const std::uint32_t> refresh_rates() const override { return rates_; }
  std::size_t game_type_count() const override { return shell_.tables.game_types.size(); }
  std::string_view game_type_name(std::size_t row) const override { return shell_.tables.game_types[row].name; }
  std::size_t map_count() const override { return shell_.tables.maps.size(); }
  std::span<const std::string> map_game_types(std::size_t row) const override {
    return shell_.tables.maps[row].gametypes;
  }

 private:
  const Shell& shell_;
  std::vector<input::DisplayMode> modes_;
  std::vector<std::uint32_t> rates_;
};

}  // namespace shell
