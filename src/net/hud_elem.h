// What a snapshot carries for the HUD: the script HUD elements a client sees and the 16 compass objectives.
// Times are milliseconds of server time.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace net {

// What a HUD element shows: the script's set methods choose it and the client draws the element by it.
namespace hud_elem_type {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kValue = 2;
inline constexpr std::uint8_t kPlayerName = 3;
inline constexpr std::uint8_t kMapName = 4;
inline constexpr std::uint8_t kGameType = 5;
inline constexpr std::uint8_t kMaterial = 6;
inline constexpr std::uint8_t kTimer = 7;
inline constexpr std::uint8_t kTimerUp = 8;
inline constexpr std::uint8_t kTenthsTimer = 9;
inline constexpr std::uint8_t kTenthsTimerUp = 10;
inline constexpr std::uint8_t kClock = 11;
inline constexpr std::uint8_t kClockUp = 12;
inline constexpr std::uint8_t kWaypoint = 13;
}  // namespace hud_elem_type

struct HudElemState {
  float x = 0;
  float y = 0;
  float z = 0;
  float fontscale = 0;
  std::uint32_t color = 0xFFFF'FFFF;  // bytes red, green, blue, alpha, lowest first
  std::uint32_t from_color = 0;       // the colour where the current fade starts
  std::int32_t fade_start_time = 0;
  std::int32_t fade_time = 0;  // below 1: no fade
  std::int32_t scale_start_time = 0;
  std::int32_t scale_time = 0;
  float from_x = 0;
  float from_y = 0;
  std::int32_t move_start_time = 0;
  std::int32_t move_time = 0;
  std::int32_t time = 0;      // timers and clocks: their reference time
  std::int32_t duration = 0;  // clocks: their total time
  float value = 0;
  float sort = 0;
  std::uint32_t glowcolor = 0;
  std::int32_t pulse_start_time = 0;
  std::int32_t pulse_speed = 0;
  std::int32_t pulse_decay_start = 0;
  std::int32_t pulse_decay_duration = 0;
  std::uint16_t number = 0;  // 0 to 1023; the key of the element list, not in the table
  std::uint16_t target_entity = 1023;
  std::uint16_t label = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t material = 0;
  std::uint16_t material2 = 0;
  std::uint16_t from_width = 0;
  std::uint16_t from_height = 0;
  std::uint16_t text = 0;
  std::uint8_t type = 0;  // a hud_elem_type
  std::uint8_t font = 0;
  std::uint8_t align = 0;         // bits 0-1 aligny, 2-3 alignx
  std::uint8_t screen_align = 0;  // bits 0-2 vertalign, 3-5 horzalign
  std::uint8_t from_align = 0;
  std::uint8_t from_screen_align = 0;
  std::uint8_t flags = 8;  // bit 0 foreground, 1 hidewhendead, 2 hidewheninmenu, 3 archived
};

static_assert(std::is_trivially_copyable_v<HudElemState>);

struct Objective {
  float origin[3] = {};
  std::uint16_t entity = 0;  // the entity it follows, 1023 none
  std::uint16_t icon = 0;
  std::uint8_t state = 0;  // 0 for an unused slot
};

static_assert(std::is_trivially_copyable_v<Objective>);

inline constexpr std::size_t kObjectiveCount = 16;
using Objectives = std::array<Objective, kObjectiveCount>;

}  // namespace net
