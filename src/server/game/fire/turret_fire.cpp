/*
 * Runs a turret for its user frame by frame: run_turret_user settles whether the use goes on, then
 * aims, mounts and fires. Aiming writes the pose, and the tag positions that mounting and firing
 * look up are worked out from it, so the order matters. The use is noted twice, in the client's
 * turret_use and turret_entity and in the turret's in_use and user, and the two can disagree.
 * Firing counts its timer down by one frame duration per call, so it has to run once a frame.
 */
#include "server/game/fire/turret_fire.h"

#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "server/game/entity.h"
#include "server/game/turret.h"
#include "server/game/tempev/tempev.h"
#include "sim/skel/math.h"
#include "sim/skel/rig.h"
#include "sim/skel/trace.h"

namespace server::game {
namespace {

// While this is set a held attack does not fire and trigger_held is cleared, so a single-shot
// weapon still held down fires once the flag is gone.
constexpr std::uint32_t kNoFireMoveFlag = 0x800;

// Null for a number out of range, a free entity or one without a turret. The entity owns the
// result, which must not be kept past it.
TurretInfo* turret_of(LevelState& level, std::uint16_t number) {
  if (number >= level.entities.size() || !level.entities[number].in_use()) return nullptr;
  return level.entities[number].turret.get();
}

Vec3 eye_of(const Server& server, const sim::state::PlayerState& ps) {
  if (server.game) return server.game->view_origin(ps);
  return {ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height};
}

}  // namespace

std::optional<Vec3> turret_tag(const Server& server, std::uint16_t turret, std::string_view tag) {
  const LevelState& level = server.level;
  if (turret >= level.entities.size() || !level.entities[turret].in_use() || !level.entities[turret].turret) {
    return std::nullopt;
  }
  const content::ContentRegistry* registry = server.content ? server.content->content_registry() : nullptr;
  if (registry == nullptr) return std::nullopt;
  const GameEntity& entity = level.entities[turret];
  const auto tags = content::find_slot4_asset(*registry, entity.model);
  if (!tags || !tags->rig) return std::nullopt;
  const Vec3& pose = entity.turret->pose;
  return sim::skel::rig::tag_position(*tags->rig, {pose[0], pose[1], pose[0]}, tag, entity.origin, entity.angles);
}

void turret_mount(Server& server, std::uint16_t turret, std::uint16_t client, const sim::cm::TraceWorld* world) {
  if (!is_client_number(server, client)) return;
  auto point = turret_tag(server, turret, "tag_player");
  if (!point) return;
  if (world != nullptr) *point = sim::skel::skel_trace::find_ground(*world, *point, 0.0f, client);
  LevelState& level = server.level;
  sim::state::PlayerState& ps = level.clients[client].ps;
  for (int axis = 0; axis < 3; ++axis) {
    ps.origin[axis] = (*point)[axis];
    ps.velocity[axis] = 0.0f;
  }
  // Player state and entity hold the origin separately, so both are set and the entity is linked
  // again at its new place.
  if (client < level.entities.size() && level.entities[client].in_use()) {
    level.entities[client].origin = *point;
    if (server.game) link_entity(level, *server.game, client);
  }
}

void turret_fire(fire::FireContext& ctx, std::uint16_t turret, std::uint16_t client) {
  Server& server = ctx.game.server;
  LevelState& level = server.level;
  TurretInfo* info = turret_of(level, turret);
  if (info == nullptr || !ctx.weapons.contains(info->weapon) || !is_client_number(server, client)) return;
  GameClient& user = level.clients[client];
  const sim::weapon::WeaponDef& def = ctx.weapons.def(info->weapon);
  // With a fire time of 100 and frames of 50, a held trigger gives -50 (shot, timer set to 100),
  // 50 (wait), 0 (shot): every second frame.
  std::int32_t timer = info->fire_timer - level.frame_duration;
  bool shot = false;
  if ((user.command.buttons & 0x1u) == 0) {
    if (timer <= 0) {
      timer = 0;
      info->trigger_held = 0;
    }
  } else if (timer <= 0) {
    if ((user.ps.move_flags & kNoFireMoveFlag) != 0) {
      timer = 0;
      info->trigger_held = 0;
    } else {
      const bool single = def.fire_type == sim::weapon::FireType::Single;
      shot = !(single && info->trigger_held != 0);
      timer = shot ? def.fire_time : 0;
      info->trigger_held = 1;
    }
  }
  // Stored before the return, or the countdown would stand still in frames without a shot.
  info->fire_timer = timer;
  if (!shot) return;

  const sim::state::PlayerState& ps = user.ps;
  const Vec3 eye = eye_of(server, ps);
  const Vec3 angles = {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]};
  sim::pm::FireFrame frame = sim::pm::fire_frame(eye, angles);
  float distance = 0.0f;
  if (const auto flash = turret_tag(server, turret, "tag_flash")) {
    const Vec3 d = {(*flash)[0] - eye[0], (*flash)[1] - eye[1], (*flash)[2] - eye[2]};
    distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  // The shot starts on the user's line of sight, as far from the eye as the flash tag but not at
  // the tag itself. A tag at (30, 40, 0) from the eye puts it 50 units along the aim; without a
  // tag it starts at the eye.
  for (int axis = 0; axis < 3; ++axis) frame.origin[axis] = eye[axis] + frame.forward[axis] * distance;
  ++level.counters.shots;
  ++user.shots_fired;
  tempev::turret_fire(level.temp_events, level.level_time,
                      {.origin = frame.origin, .angles = angles, .weapon = info->weapon, .shooter = turret,
                       .gunner = client});
  // Fired as the client, while the event above names the turret as shooter. The shot time is the
  // current level time, so the shot has no age.
  fire::fire_bullets(ctx, client, info->weapon, frame, info->player_spread, level.level_time);
}

void aim_turret(Server& server, std::uint16_t turret, std::uint16_t client) {
  LevelState& level = server.level;
  TurretInfo* info = turret_of(level, turret);
  if (info == nullptr || !is_client_number(server, client)) return;
  const float* view = level.clients[client].ps.view_angles;
  // Offsets wrapped about the turret's angles: a view across north must not swing the gun the long way. The
  // arcs come from map keys and scripts: a NaN holds the gun at the centre rather than trip the clamp.
  const auto arc = [](float a) { return std::isnan(a) ? 0.0f : a; };
  const float top = arc(info->top_arc);
  const float bottom = arc(info->bottom_arc);
  const float right = arc(info->right_arc);
  const float left = arc(info->left_arc);
  // Sorting each pair makes a valid range whichever way round the arcs are given.
  const sim::skel::Arcs arcs{.min = {std::min(top, bottom), std::min(right, left)},
                             .max = {std::max(top, bottom), std::max(right, left)}};
  // The pose is an offset from the turret's own angles: with the turret at yaw 10, a view of 90
  // gives 80, held at a left arc of 30.
  info->pose = sim::skel::clamp_angles_to_arcs({view[0], view[1], view[2]}, level.entities[turret].angles, arcs);
}

void run_turret_user(fire::FireContext& ctx, std::uint16_t client, const sim::cm::TraceWorld* world) {
  Server& server = ctx.game.server;
  LevelState& level = server.level;
  if (!is_client_number(server, client)) return;
  GameClient& record = level.clients[client];
  if (record.turret_use == 0) return;
  const std::uint16_t turret = record.turret_entity;
  TurretInfo* info = turret_of(level, turret);
  if (info == nullptr) return;
  if (info->in_use == 0) {
    record.turret_use = 0;
    return;
  }
  if (info->user != client) {
    // A stale mark: the turret belongs to another user now.
    record.turret_use = 0;
    // turret_dismount takes the turret and not the client, so it would act on the present user;
    // the old user's marks are cleared by hand.
    record.turret_leave_request = false;
    record.ps.player_flags &= ~kTurretStanceBits;
    return;
  }
  const bool gone = record.dead || record.connection_state != GameClient::kInGame || record.ps.move_type == 6 ||
                    client >= level.entities.size() || !level.entities[client].in_use() ||
                    level.entities[client].health <= 0;
  // Tested before the leave request, so a dead user stays where he is even if he had asked to
  // leave.
  if (gone) return turret_dismount(server, turret, false);
  if (record.turret_leave_request) return turret_dismount(server, turret, true);
  aim_turret(server, turret, client);
  turret_mount(server, turret, client, world);
  turret_fire(ctx, turret, client);
}

}  // namespace server::game
