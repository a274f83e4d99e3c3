// The names floated over players' heads and the head icons, rebuilt every client frame from the players the
// netplay frame gathered. Teammates' names fade in after they have been in sight a while and fade out after
// they were last seen; the player under the crosshair gets its name too, enemies only after a short hold.
//
//   const auto settings = netplay::name_draw_settings(dvars);
//   hud::names::update(state, frame, settings, {my_team_colour, enemy_colour});
//   for (const auto& name : state.names) draw(name);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/cvar.h"

namespace hud::names {

struct NameSettings {
  bool draw_friendly = true;
  bool draw_crosshair = true;
  std::int32_t friendly_fade_in = 0;  // ms
  std::int32_t friendly_fade_out = 1500;
  std::int32_t enemy_fade_in = 250;
  std::int32_t enemy_fade_out = 250;
  float max_distance = 10000;
  float near_distance = 256;
  float far_distance = 1024;
  float far_scale = 0.6f;
  float name_size = 0.5f;
  float icon_size = 0.7f;
  float rank_size = 0.5f;
  std::int32_t font = 2;
  bool through_walls = false;
  float icon_min_screen_radius = 0.02f;
  float script_icon_size = 0;
  bool constant_size_icons = false;
  float killcam_icon_size = 6;
  float connection_icon_size = 0;
  float voice_icon_size = 0;
  bool operator==(const NameSettings&) const = default;
};

// One player of the frame as the name-label gathering saw it.
struct NamePlayer {
  std::array<float, 3> position{};
  std::uint16_t has_script_icon = 0;
  std::uint16_t script_icon = 0;
  std::uint8_t team = 0;  // the head-icon team
  std::uint16_t client = 0;
  std::uint8_t state = 0;  // 1: can be seen
  bool in_sight = false;
  bool talking = false;
  bool lost_connection = false;
  bool in_killcam = false;
};

inline constexpr std::uint32_t kEnemyTarget = 16;

struct CrosshairTarget {
  std::uint16_t client = 0;
  std::uint32_t kind = 0;  // kEnemyTarget for an enemy
};

struct NameFrame {
  std::span<const NamePlayer> players{};
  std::span<const std::string> names{};               // by client number
  std::span<const std::uint8_t> teams{};              // by client number
  std::span<const std::array<std::uint8_t, 2>> ranks{};  // rank and prestige by client number
  std::uint8_t local_team = 0;                        // 0 no teams, 3 spectator
  std::array<float, 3> view_origin{};
  std::int32_t now = 0;  // ms
  bool enabled = true;
  bool hidden = false;
  std::optional<CrosshairTarget> crosshair{};
};

struct NameEntry {
  std::string name{};
  std::array<float, 3> colour{};
  float alpha = 0;
  std::array<float, 2> position{};
  float height = 0;
  std::uint16_t client = 0;
  bool crosshair = false;
  std::uint8_t rank = 0;
  std::uint8_t prestige = 0;
  bool operator==(const NameEntry&) const = default;
};

struct HeadIcon {
  std::optional<std::string_view> material{};  // none for a script icon
  std::uint16_t script_icon = 0;
  std::array<float, 2> position{};
  float height = 0;
  float size = 0;
  bool constant_size = false;
  bool operator==(const HeadIcon&) const = default;
};

struct Seen {
  bool visible = false;
  std::int32_t since = 0;  // start of the current visible stretch
  std::int32_t last = 0;   // last visible time
  bool operator==(const Seen&) const = default;
};

struct NameState {
  std::vector<NameEntry> names;
  std::vector<HeadIcon> head_icons;
  std::map<std::uint16_t, Seen> seen;
  std::int32_t names_visible = 0;
  std::int32_t crosshair_since = 0;
  std::int32_t crosshair_last = 0;
  std::uint16_t crosshair_client = 0;
};

// Own team's colour first, the enemy's second.
using TeamColours = std::array<std::array<float, 3>, 2>;

// The dvar as a float, trimmed (infinities and NaN spellings read too); missing gives `fallback`, a text that
// is no number warns once a while per dvar and gives `fallback`.
float dvar_number(const input::DvarTable& dvars, std::string_view name, float fallback);
// Milliseconds and whole numbers: toward zero, saturated at the 32-bit limits, NaN 0.
std::int32_t dvar_whole(const input::DvarTable& dvars, std::string_view name, std::int32_t fallback);

void update(NameState& state, const NameFrame& frame, const NameSettings& settings, const TeamColours& colours);

// Adds the player's name, or merges into its entry: the larger alpha kept, the crosshair flag added.
void push_name(const NameFrame& frame, std::uint8_t own_team, NameState& state, const NamePlayer& player, float alpha,
               bool crosshair, const TeamColours& colours);

}  // namespace hud::names

namespace netplay {

hud::names::NameSettings name_draw_settings(const input::DvarTable& dvars);

}  // namespace netplay
