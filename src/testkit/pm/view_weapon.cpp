/*
 * Fills one view definition with fixed nonzero values, the springs and sways through a reference
 * to its params and the shock scale on the definition itself, and returns it by value.
 */
#include "testkit/pm/view_weapon.h"

namespace testkit {

sim::weapon::WeaponViewDef swaying_view_weapon() {
  sim::weapon::WeaponViewDef def;
  sim::weapon::WeaponViewParams& p = def.params;
  p.ads_view_values = true;
  p.spring_pull = {400, 400};
  p.spring_speed_limit = {200, 200};
  p.spring_damping = {4, 4};
  p.spring_friction = {1, 1};
  p.spring_limit = {8, 8};
  p.idle_amplitude = {20, 10};
  p.idle_rate = {1, 1};
  p.sway_max = {4, 2};
  p.sway_lerp = {6, 6};
  p.sway_pitch_scale = {1, 0.5f};
  p.sway_yaw_scale = {1, 0.5f};
  p.ads_pitch_offset = 2;
  def.shock_sway_scale = 3;
  return def;
}

}  // namespace testkit
