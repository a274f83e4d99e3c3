#include "server/game/weapon_view.h"

#include <algorithm>
#include <cmath>

#include "server/game/angles.h"
#include "sim/pm/damage_kick.h"
#include "sim/pm/sway.h"
#include "sim/skel/view.h"

namespace server::game {
namespace {

sim::skel::BobTable bob_table(const sim::pm::MoveParams& move) {
  const auto pair = [](const sim::pm::FloatPair& p) { return std::array<float, 2>{p.x, p.y}; };
  return {pair(move.bg_bobAmplitudeStanding), pair(move.bg_bobAmplitudeDucked), pair(move.bg_bobAmplitudeProne),
          pair(move.bg_bobAmplitudeSprinting), move.bg_bobMax};
}

}  // namespace

float shock_sway_scale(std::int32_t ms_left, float weapon_scale) { return sim::pm::shock_sway_scale(ms_left, weapon_scale); }

void update_weapon_view(GameClient& client, const WeaponViewDef* weapon, std::int32_t frame_ms,
                        const sim::pm::MoveParams& move) {
  WeaponViewRecord& record = client.weapon_view;
  if (weapon == nullptr) {
    record.aim_valid = 0;
    return;
  }
  const sim::state::PlayerState& ps = client.ps;
  const sim::pm::WeaponViewParams& params = weapon->params;
  const std::int32_t t = ps.command_time;
  sim::pm::damage_kick(record.view, ps);
  const float dt = sim::pm::take_view_time_step(record.view, t);
  if (params.aim_idle_sway) sim::pm::advance_idle_sway(record.view, ps, params, dt);

  const sim::skel::BobTable bob = bob_table(move);
  const float speed = sim::skel::xy_speed(ps, t);
  const sim::Vec3 offset_total = sim::pm::view_offset_total(record.view, ps, params, bob, speed);
  const sim::orient::Vec3 base = {ps.view_angles[0] + offset_total[0], ps.view_angles[1] + offset_total[1],
                             ps.view_angles[2] + offset_total[2]};

  const std::int32_t shock_left =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{client.shellshock_end} - t, INT32_MIN, INT32_MAX));
  sim::pm::view_sway(record.sway, ps, params, shock_sway_scale(shock_left, weapon->shock_sway_scale), frame_ms);
  const sim::pm::ViewModelContext context{ps,
                                          params,
                                          bob,
                                          speed,
                                          static_cast<float>(frame_ms) * 0.001f,
                                          t,
                                          record.view.kick_start,
                                          record.view.kick_pitch,
                                          record.view.kick_yaw};
  // The view model's own offset steers the aim only for a blended weapon without idle sway while aimed.
  // Otherwise its state still moves on, but the angles, which cost most, are not worked out.
  const bool offset_counts = params.ads_view_values && !params.aim_idle_sway && ps.ads_fraction != 0.0f;
  if (offset_counts) {
    const sim::Vec3 offset = sim::pm::view_model_angles(record.sway, context);
    record.aim_offset = sim::orient::Vec3{offset[0], offset[1], offset[2]};
  } else {
    sim::pm::advance_view_model(record.sway, context);
    record.aim_offset.reset();
  }
  record.aim_base = base;
  record.aim_valid = 1;
}

Vec3 composed_aim(const WeaponViewRecord& record) { return compose_angles(record.aim_base, record.aim_offset); }

std::optional<Vec3> weapon_aim(const WeaponViewRecord& record) {
  if (record.aim_valid != 1) return std::nullopt;
  // Weapon values at the edge of the float range can overflow on the way; such an aim would send shots
  // nowhere, so fire takes the plain view angles instead.
  const Vec3 aim = composed_aim(record);
  if (!std::isfinite(aim[0]) || !std::isfinite(aim[1]) || !std::isfinite(aim[2])) return std::nullopt;
  return aim;
}

}  // namespace server::game
