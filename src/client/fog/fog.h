// The map's exponential fog as the server publishes it in config string 9 ("start density red green blue
// time_ms"), kept as a transition from the value shown when the text changed to the new one. The netplay
// frame hands the text over every frame; an unchanged text costs one comparison.
//
//   fog::apply_configstring(netplay.fog, net::ui::config_string(game_state, 9), server_time);
//   const fog::FogValues shown = fog::value_at(netplay.fog, server_time);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fog {

// Start distance, density, red, green, blue.
using FogValues = std::array<float, 5>;
inline constexpr std::size_t kStart = 0;
inline constexpr std::size_t kDensity = 1;

struct FogState {
  std::string text;   // the text last applied
  bool seen = false;  // a non-empty text was applied at least once
  FogValues from{};
  FogValues to{};
  std::int32_t start_time = 0;  // server ms
  std::int32_t end_time = 0;
};

void apply_configstring(FogState& state, std::string_view text, std::int32_t server_time);

// The transition's value at a server time: `to` from the end time on, else linear from `from`.
FogValues value_at(const FogState& state, std::int32_t server_time);

// A transition time as a whole number of ms: truncated, NaN 0, saturated to the 32-bit range.
std::int32_t transition_ms(float ms);

}  // namespace fog
