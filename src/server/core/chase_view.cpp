/*
 * Hangs a player's view behind and below the first helicopter in use. The camera is worked out
 * from the helicopter's origin and yaw, then written to the client, its player state and, if in
 * use, its body entity, which is linked again at the new place. The view angles are set last.
 */
#include <cmath>

#include "server/core/client.h"
#include "server/core/server.h"

namespace server {
namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr std::uint32_t kTeleportToggle = 2;  // of the player state's flags

}  // namespace

void follow_helicopter(Server& server) {
  LevelState& level = server.level;
  const Server::HeliView& view = server.heli_view;
  if (view.mode != 1 || level.entities.empty()) return;
  const GameEntity* heli = nullptr;
  for (const GameEntity& entity : level.entities) {
    if (entity.in_use() && entity.is_helicopter) {
      heli = &entity;
      break;
    }
  }
  if (heli == nullptr) return;

  // Behind the helicopter's heading turned 50 degrees, 120 units down, looking at a point 60 below it.
  const float a = (heli->angles[1] - 50.0f) * kRadiansPerDegree;
  const float d = view.distance;
  // From camera to target. Heading 0 and distance 400 give about (257, -306, 60), hence yaw -50
  // and pitch about -8.5; negative pitch looks up.
  const Vec3 aim{std::cos(a) * d, std::sin(a) * d, 60.0f};
  const Vec3 camera{heli->origin[0] - aim[0], heli->origin[1] - aim[1], heli->origin[2] - 120.0f};
  const float yaw = std::atan2(aim[1], aim[0]) * kDegreesPerRadian;
  const float pitch = -std::atan2(aim[2], std::sqrt(aim[0] * aim[0] + aim[1] * aim[1])) * kDegreesPerRadian;

  if (view.slot >= level.clients.size()) return;
  GameClient& client = level.clients[view.slot];
  client.origin = camera;
  for (int axis = 0; axis < 3; ++axis) {
    client.ps.origin[axis] = camera[axis];
    client.ps.velocity[axis] = 0.0f;
  }
  // Flipped, so every call changes the bit.
  client.ps.player_flags ^= kTeleportToggle;
  if (view.slot < level.entities.size() && level.entities[view.slot].in_use()) {
    GameEntity& body = level.entities[view.slot];
    body.origin = camera;
    body.teleport_toggle = !body.teleport_toggle;
    game::link_entity(level, *server.game, view.slot);
  }
  client.noclip = true;
  client::set_view_angles(server, view.slot, {pitch, yaw, 0.0f});
}

}  // namespace server
