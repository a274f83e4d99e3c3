// The crosshair: what the client game state keeps of the current weapon's reticle, and the quads and alpha it
// makes. The background layer draws the layout; the app's `crosshair_alpha` query reports its alpha.
//
//   const hud::CrosshairLayout layout = hud::crosshair_layout(view.reticle);
//   const std::string shown = hud::crosshair_alpha_text(view.reticle.visibility != 2, layout.alpha);  // "0.76"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "util/fixed_vector.h"

namespace hud {

// The reticle fields of the current weapon's definition; materials by name.
struct ReticleWeapon {
  std::optional<std::string> centre_material{};
  std::optional<std::string> side_material{};
  std::int32_t centre_size = 0;
  std::int32_t side_size = 0;
  std::int32_t minimum_offset = 0;
  std::uint32_t weapon_type = 0;  // 1: grenades, whose centre can grow while cooked
  bool cook_grows = false;
  float side_offset_factor = 0;
};

struct ReticleState {
  std::optional<ReticleWeapon> weapon{};
  float spread = 0;  // degrees
  float fade_value = 0;     // 0 to 255
  float fade_fraction = 0;  // 0 to 1
  // Turns tan(spread) · 240 into 480-line units. Nothing supplies it yet, so the crosshair stays undrawn at 0.
  float projection_scale = 0;
  float base_alpha = 0;
  float minimum_alpha = 0;
  std::int32_t cook_time_ms = 0;
  std::array<float, 3> colour{1, 1, 1};
  std::uint8_t visibility = 0;  // 2: hidden
};

enum class PieceKind : std::uint8_t { Centre, Side };

// One quad, its top-left corner relative to the screen centre, in 480-line units.
struct CrosshairPiece {
  float x = 0, y = 0, width = 0, height = 0;
  float angle = 0;  // degrees
  PieceKind kind = PieceKind::Centre;
  bool operator==(const CrosshairPiece&) const = default;
};

struct CrosshairLayout {
  float alpha = 0;
  util::FixedVector<CrosshairPiece, 5> pieces;
};

// The centre piece's size after a cooked grenade's growth; 0 without a centre material.
float reticle_centre_size(const ReticleState& reticle);
CrosshairLayout crosshair_layout(const ReticleState& reticle);
// The alpha with two decimals while shown, else "hidden".
std::string crosshair_alpha_text(bool shown, float alpha);

}  // namespace hud
