/*
 * Turns the reticle state into positioned quads and one alpha for the crosshair. crosshair_layout
 * settles the alpha first and returns early when nothing would show, then adds the centre piece,
 * sized by reticle_centre_size, and the four sides. The functions keep no state.
 */
#include "client/hud/reticle.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace hud {
namespace {

constexpr float kDegrees = 0.017453292f;
constexpr std::uint32_t kGrenadeType = 1;

}  // namespace

float reticle_centre_size(const ReticleState& reticle) {
  if (!reticle.weapon || !reticle.weapon->centre_material) return 0;
  const ReticleWeapon& weapon = *reticle.weapon;
  auto size = static_cast<float>(weapon.centre_size);
  // Growth restarts each second: 2500 ms adds 500 / 100 = 5, and 3000 ms adds 0.
  if (weapon.weapon_type == kGrenadeType && reticle.cook_time_ms != 0 && weapon.cook_grows) {
    // The remainder keeps the cook time's sign.
    size += static_cast<float>(reticle.cook_time_ms % 1000) / 100;
  }
  return size;
}

CrosshairLayout crosshair_layout(const ReticleState& reticle) {
  CrosshairLayout layout;
  if (!(reticle.projection_scale > 0)) return layout;
  const float faded = (1 - reticle.fade_value / 255) * (1 - reticle.fade_fraction) * reticle.base_alpha;
  const float alpha = std::isnan(reticle.minimum_alpha) ? faded : std::max(faded, reticle.minimum_alpha);
  // Written as a negation so that a NaN alpha also returns the empty layout.
  if (!(alpha >= 0.01f)) return layout;
  layout.alpha = alpha;
  if (!reticle.weapon) return layout;
  const ReticleWeapon& weapon = *reticle.weapon;
  if (weapon.centre_material) {
    const float c = reticle_centre_size(reticle);
    layout.pieces.push_back({-c / 2, -c / 2, c, c, 0, PieceKind::Centre});
  }
  if (weapon.side_material) {
    const auto b = static_cast<float>(weapon.side_size);
    const float spread_offset = std::tan(reticle.spread * kDegrees) * 240 / reticle.projection_scale;
    // A spread of 5 degrees at projection scale 1 gives about 21. With a side size of 16 and a
    // factor of 0.25, o is 21 - 4 = 17, and the top piece starts at -33.
    const float o = std::max(spread_offset, static_cast<float>(weapon.minimum_offset)) - weapon.side_offset_factor * b;
    layout.pieces.push_back({-b / 2, -b - o, b, b, 0, PieceKind::Side});
    layout.pieces.push_back({o, -b / 2, b, b, 90, PieceKind::Side});
    layout.pieces.push_back({-b / 2, o, b, b, 180, PieceKind::Side});
    layout.pieces.push_back({-b - o, -b / 2, b, b, 270, PieceKind::Side});
  }
  return layout;
}

std::string crosshair_alpha_text(bool shown, float alpha) {
  if (!shown) return "hidden";
  return fmt::format("{:.2f}", alpha);
}

}  // namespace hud
