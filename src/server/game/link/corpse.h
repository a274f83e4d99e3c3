// Player corpses: the body a dying player leaves behind. A corpse looks like the player (model,
// attachments, hidden parts), falls with the player's velocity until it lands on a surface facing up, lies
// along that surface, and then slides with its death animation's root motion. The eight entity numbers 64
// to 71 hold the corpses and nothing else; a ninth corpse takes the place of the one farthest from the
// first player in game.
//
//   if (const auto corpse = link::clone_player(server, hooks, player, 5000, "pb_death_run_onfront")) ...
//   link::run_corpse(ctx, n);  // once a frame, from the entity's mover step
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/game/context.h"
#include "server/core/server.h"

namespace server {

struct CorpseState {
  static constexpr std::uint8_t kOnGround = 0;
  static constexpr std::uint8_t kFalling = 1;

  std::string animation;  // the death animation
  Vec3 velocity{};        // units per second
  std::int32_t end_time = 0;    // level time at which the death animation is over
  std::int32_t start_time = 0;  // level time at which the corpse was made
  std::uint16_t source = 0;     // the player it was cloned from
  std::uint8_t animation_index = 0;  // the player's special animation then, 1-based; 0 none
  std::uint8_t animation_byte = 0;
  std::uint8_t sequence = 0;  // the low byte of the corpse counter
  std::uint8_t team = 0;
  std::uint8_t state = kFalling;
};

namespace link {

inline constexpr std::uint16_t kFirstCorpseSlot = 64;
inline constexpr std::uint16_t kCorpseSlots = 8;
inline constexpr std::uint32_t kLiveCorpseContents = 0x4004000;
// Without the cvar of that name, a corpse's cloned velocity is cut to this on each horizontal axis.
inline constexpr float kDefaultCloneMaxVelocity = 80.0f;

// The special animations whose 1-based position a corpse records; 0 for none or a name not among them.
std::uint8_t special_animation_index(std::string_view name);

// The corpse's entity number; none when the player number names no player of a client. The hooks tell
// what the player's animation plays at the time.
std::optional<std::uint16_t> clone_player(Server& server, const game::GameHooks& hooks, std::uint16_t player,
                                          std::int32_t duration_ms, std::string_view animation);
// One frame of the corpse's physics: its fall or its slide, landing and the end of its death animation.
void run_corpse(game::GameContext& ctx, std::uint16_t entity);
// The squared distances of two corpse slots (0 to 7) from the point, as ordered floats.
std::strong_ordering corpse_distance_order(const Server& server, const Vec3& point, std::uint8_t a, std::uint8_t b);

// The death animation of a player moving with this velocity and view yaw: by the horizontal direction of
// the motion against the view.
std::string_view death_animation(const Vec3& velocity, float view_yaw);

}  // namespace link
}  // namespace server
