// Mover push: when a script mover (a brush model or model moved by moveto, rotateyaw and the like) advances
// one frame, the mover code hands the frame's translation and rotation here. The mover moves and carries
// its riders or shoves the players in its way; a player that cannot be placed stops the mover (the whole
// move is undone) or, for a swinging (sine) mover, is crushed. Only players are pushed.
//
//   const mover::PushResult r = mover::push(ctx, door, {.move = {0, 0, 4}});
//   if (r.blocked) ... r.blocker ...
#pragma once

#include <cstdint>

#include "server/game/context.h"

namespace server::mover {

inline constexpr std::uint32_t kPushMask = 0x810011;
inline constexpr std::int32_t kCrushDamage = 99999;
inline constexpr std::uint8_t kModCrush = 9;

struct PushMove {
  Vec3 move{};
  Vec3 turn{};  // pitch, yaw, roll change, degrees
  // The mover's position or angle trajectory is a sine: players it cannot place are crushed.
  bool sine = false;
};

struct PushResult {
  bool blocked = false;
  std::uint16_t blocker = kNoEntity;
};

PushResult push(game::GameContext& ctx, std::uint16_t mover, const PushMove& move);
// origin += move, angles += turn, relinked; nothing for a free or out-of-range slot.
void move_entity_by(Server& server, std::uint16_t entity, const Vec3& move, const Vec3& turn);
// The point turned by the Euler angles (pitch, yaw, roll in degrees).
Vec3 rotate_by_angles(const Vec3& point, const Vec3& angles);

}  // namespace server::mover
