/*
 * Turns a dying player into a separate corpse entity and moves it from then on. clone_player
 * copies the player's look and motion into one of a fixed range of slots, evicting a corpse if
 * they are all taken. run_corpse then advances it one step per call, switching between falling
 * under gravity and sliding along the ground by the movement in its death animation. The state,
 * velocity and end time that link the two live in the entity's CorpseState.
 */
#include "server/game/link/corpse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/registry.h"
#include "server/core/cvar.h"
#include "sim/delta/delta.h"
#include "server/game/entity.h"
#include "server/game/mover/tags.h"
#include "sim/orient/orient.h"
#include "sim/playeranim/names.h"
#include "sim/cm/vec3.h"
#include "sim/skel/math.h"
#include "util/saturate.h"

namespace server::link {
namespace {

// While this bit is in the corpse's contents, run_corpse will swap them for the settled ones once
// the end time has passed.
constexpr std::uint32_t kAnimatingBit = 0x4000;
constexpr std::uint32_t kCorpseMask = 0x810011;
// The unstick mask lacks the 0x10000 bit of the corpse mask, so the second sweep passes through
// contents that may have blocked the first.
constexpr std::uint32_t kUnstickMask = 0x800011;
// Contents that swallow a corpse that lands in them.
constexpr std::uint32_t kRemovingContents = 0x80000000;
constexpr float kUnstickLift = 32.0f;
constexpr std::string_view kMaxVelocityCvar = "g_clonePlayerMaxVelocity";

using sim::add;
using sim::add_scaled;
using sim::cross;
using sim::normalized;
using sim::scale;
using sim::sub;

// A slot beyond the end of the entity list counts as free, so clone_player may have to grow the
// list.
bool live(const Server& server, std::uint16_t n) {
  return n < server.level.entities.size() && server.level.entities[n].in_use();
}

// Needed after each change of origin or contents, so that the world finds the entity where it now
// is; does nothing without a game.
void relink(Server& server, std::uint16_t n) {
  if (server.game) game::link_entity(server.level, *server.game, n);
}

// The corpse slot to fill: the first free one, else the one farthest from the first player in game.
std::uint16_t corpse_slot(Server& server) {
  LevelState& level = server.level;
  for (std::uint16_t s = kFirstCorpseSlot; s < kFirstCorpseSlot + kCorpseSlots; ++s) {
    if (!live(server, s)) return s;
  }
  // Stays at the world origin when no client is in game, and distances are then measured from
  // there.
  Vec3 reference{};
  const std::size_t clients = std::min<std::size_t>(level.client_count, level.clients.size());
  for (std::size_t c = 0; c < clients; ++c) {
    if (level.clients[c].connection_state != GameClient::kInGame) continue;
    const auto& o = level.clients[c].ps.origin;
    reference = {o[0], o[1], o[2]};
    break;
  }
  std::uint8_t farthest = 0;
  for (std::uint8_t k = 1; k < kCorpseSlots; ++k) {
    // Equal distances go to the higher slot.
    if (corpse_distance_order(server, reference, k, farthest) >= 0) farthest = k;
  }
  const auto s = static_cast<std::uint16_t>(kFirstCorpseSlot + farthest);
  // Frees the old corpse before the slot is filled again. From here on the caller must not rely on
  // anything it read from that slot.
  if (server.game) game::free_entity(level, *server.game, s);
  return s;
}

struct Landing {
  Vec3 origin{};
  std::optional<Vec3> angles;
};

// Builds axes that lie on the surface while facing as near to forward as it allows. On flat
// ground, normal (0, 0, 1) and forward (1, 0, 0) give left (0, 1, 0) and forward unchanged. The
// second cross product makes forward perpendicular to the normal on a slope.
Vec3 lying_angles(const Vec3& normal, const Vec3& forward) {
  sim::orient::Axes axes;
  axes.left = normalized(cross(normal, forward));
  axes.forward = normalized(cross(axes.left, normal));
  axes.up = normal;
  return sim::orient::relative_angles(axes);
}

}  // namespace

// An unknown name gives 0.
std::uint8_t special_animation_index(std::string_view name) {
  const auto id = sim::playeranim::find_anim(name);
  return id ? sim::playeranim::legs_number_of(*id) : 0;
}

// Picks the animation from the direction of travel relative to the view. Below 40 units a second
// (1600 is its square) the direction is not used. The heading difference is wrapped into -180 to
// 180: heading -170 with view yaw 170 gives -340, then -160 after adding 180, 200 after the
// correction, and finally 20, which is forward.
std::string_view death_animation(const Vec3& velocity, float view_yaw) {
  const float speed_squared = velocity[0] * velocity[0] + velocity[1] * velocity[1];
  if (speed_squared < 1600.0f) return "pb_death_run_onfront";
  const auto heading = static_cast<float>(sim::skel::atan2(velocity[1], velocity[0]) * (180.0 / sim::skel::kPi));
  float r = std::fmod(heading - view_yaw + 180.0f, 360.0f);
  // fmod keeps the sign of its first argument, so a negative remainder has to be moved up.
  if (r < 0.0f) r += 360.0f;
  r -= 180.0f;
  if (std::fabs(r) < 45.0f) return "pb_death_run_forward_crumple";
  if (std::fabs(r) > 135.0f) return "pb_death_run_back";
  return r > 0.0f ? "pb_death_run_left" : "pb_death_run_right";
}

// A slot without a live entity counts as distance 0. strong_order gives floats a total order, so
// even a NaN distance has a defined place.
std::strong_ordering corpse_distance_order(const Server& server, const Vec3& point, std::uint8_t a, std::uint8_t b) {
  const auto distance = [&](std::uint8_t k) {
    const std::uint16_t n = kFirstCorpseSlot + k;
    if (!live(server, n)) return 0.0f;
    return sim::length_squared(sub(server.level.entities[n].origin, point));
  };
  return std::strong_order(distance(a), distance(b));
}

// Returns the slot of the new corpse, or nullopt when the number is not a live player entity with
// a client. The player's entity is only read.
std::optional<std::uint16_t> clone_player(Server& server, const game::GameHooks& hooks, std::uint16_t player,
                                          std::int32_t duration_ms, std::string_view animation) {
  LevelState& level = server.level;
  if (player >= level.client_count || player >= level.clients.size() || !live(server, player) ||
      level.entities[player].kind != EntityKind::Player) {
    return std::nullopt;
  }
  const GameClient& client = level.clients[player];
  const auto& ps = client.ps;
  const Vec3 origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
  const float yaw = ps.view_angles[1];

  const std::uint16_t slot = corpse_slot(server);
  ++level.corpse_counter;

  // This refers into the entity list, which may be reallocated when it grows below. All reads of
  // body must therefore stay ahead of that resize.
  const GameEntity& body = level.entities[player];
  GameEntity corpse = game::new_entity(EntityKind::General, "");
  corpse.model = body.model;
  corpse.origin = origin;
  corpse.angles = {0.0f, yaw, 0.0f};
  // Both trajectories get the corpse's present origin and angles as their base, so they agree with
  // the entity's own fields from the start.
  corpse.pos_motion.trajectory.base = origin;
  corpse.angle_motion.trajectory.base = corpse.angles;
  corpse.mins = body.mins;
  corpse.maxs = body.maxs;
  corpse.contents = kLiveCorpseContents;
  corpse.attachments = body.attachments;
  corpse.hidden_parts = body.hidden_parts;

  const float limit =
      cvar::exists(server.cvars, kMaxVelocityCvar) ? cvar::get_float(server.cvars, kMaxVelocityCvar) : kDefaultCloneMaxVelocity;
  // Only speeds above the limit are cut; a NaN limit cuts nothing.
  const auto cut = [limit](float v) { return v > limit ? limit : v; };
  auto record = std::make_shared<CorpseState>();
  record->animation = std::string(animation);
  // The x and y speeds are compared with the limit one by one; the vertical speed is taken over
  // whole.
  record->velocity = {cut(ps.velocity[0]), cut(ps.velocity[1]), ps.velocity[2]};
  // Added as doubles and then saturated, so a very long duration ends at the largest integer
  // instead of overflowing to a time in the past.
  record->end_time = util::saturating_int(static_cast<double>(level.level_time) + duration_ms);
  record->start_time = level.level_time;
  record->source = player;
  record->animation_index = special_animation_index(hooks.special_animation(server, player));
  record->animation_byte = client.anim_byte;
  // Only the low byte is kept, so the sequence returns to 0 after 255.
  record->sequence = static_cast<std::uint8_t>(level.corpse_counter & 0xFF);
  record->team = client.team;
  record->state = CorpseState::kFalling;
  corpse.corpse = std::move(record);

  // Resizing here also covers a slot that corpse_slot found free because it lay past the end.
  if (slot >= level.entities.size()) level.entities.resize(slot + 1);
  ++level.spawn_serial_counter;
  corpse.spawn_serial = level.spawn_serial_counter;
  level.entities[slot] = std::move(corpse);
  level.entity_high_water = std::max<std::uint64_t>(level.entity_high_water, slot + 1u);
  relink(server, slot);
  return slot;
}

// Moves a corpse by one frame. It returns early, leaving the corpse where it is, when the number
// is no live corpse, the animation data is not there, the slide is tiny or there is no world to
// trace in.
void run_corpse(game::GameContext& ctx, std::uint16_t n) {
  Server& server = ctx.server;
  if (!live(server, n) || !server.level.entities[n].corpse) return;
  LevelState& level = server.level;
  GameEntity& e = level.entities[n];
  CorpseState& corpse = *e.corpse;
  const std::int32_t now = level.level_time;
  const float dt = static_cast<float>(level.frame_duration) * 0.001f;

  // Past its end time the corpse gets its settled contents and is relinked, and this step does not
  // move it.
  if (now >= corpse.end_time && (e.contents & kAnimatingBit) != 0) {
    e.contents = game::kCorpseContents;
    relink(server, n);
    return;
  }

  const Vec3 start = e.origin;
  // Only the yaw is used, so the slide stays horizontal even after landing on a slope has tilted
  // the corpse.
  const sim::skel::Axes axes = sim::skel::angle_vectors({0.0f, e.angles[1], 0.0f});
  const Vec3& forward = axes.forward;
  const Vec3& right = axes.right;
  const bool falling = corpse.state == CorpseState::kFalling;
  Vec3 velocity = corpse.velocity;
  Vec3 target{};
  std::array<float, 2> slide{};
  if (falling) {
    // Gravity is added before the move, so the new speed already counts: with gravity 800 and a
    // 0.05 s frame, a corpse at rest reaches -40 and drops 2 units.
    velocity[2] -= cvar::get_float(server.cvars, "g_gravity") * dt;
    target = {start[0] + velocity[0] * dt, start[1] + velocity[1] * dt, start[2] + velocity[2] * dt};
  } else {
    const content::ContentRegistry* registry = mover::registry_of(server);
    if (registry == nullptr) return;
    const auto delta = content::find_anim_delta(*registry, corpse.animation);
    const auto info = content::find_slot5_asset(*registry, corpse.animation);
    if (!delta || !info) return;
    // The lower bound keeps the division in fraction() away from zero.
    const float length = std::max(info->length, 0.001f);
    const auto fraction = [&](std::int64_t ms) {
      return std::clamp(static_cast<float>(ms) / 1000.0f / length, 0.0f, 1.0f);
    };
    const std::int64_t played = std::int64_t{now} - corpse.start_time;
    // The movement between the previous frame and now. For a 2 s animation, 100 ms played and 50
    // ms frames, it runs from fraction 0.025 to 0.05. Once the animation is over both fractions
    // are clamped to 1.
    const sim::delta::RelativeDelta d =
        sim::delta::relative_delta(*delta, fraction(played - level.frame_duration), fraction(played));
    slide = d.move;
    // Moves of at most one unit are dropped, and with them the sweep and the check for ground
    // below.
    if (slide[0] * slide[0] + slide[1] * slide[1] <= 1.0f) return;
    target = sub(add_scaled(start, slide[0], forward), scale(right, slide[1]));
  }
  if (!server.game || !server.game->has_world()) return;
  EntityWorld& world = *server.game;

  const WorldTrace trace = world.sweep_box(start, target, e.mins, e.maxs, n, kCorpseMask);
  const Vec3 stop = add_scaled(start, trace.fraction, sub(target, start));
  Vec3 origin = stop;
  std::optional<Vec3> landed_angles;
  // Puts the corpse to rest at a point: no speed, on the ground and tilted to the surface.
  const auto land = [&](const Vec3& at, const Vec3& normal) {
    origin = at;
    velocity = {};
    corpse.state = CorpseState::kOnGround;
    landed_angles = lying_angles(normal, forward);
  };

  if (trace.fraction >= 1.0f) {
    if (!falling) {
      // After an unhindered slide the box is tried one unit further down; a clear sweep means
      // there is no ground beneath.
      const WorldTrace below = world.sweep_box(stop, {stop[0], stop[1], stop[2] - 1.0f}, e.mins, e.maxs, n, kCorpseMask);
      if (below.fraction >= 1.0f && !below.start_solid) {
        // The ground ran out: it falls on with the speed its slide had.
        const float inverse = dt > 0.0f ? 1.0f / dt : 0.0f;
        // Dividing the slide by the frame time turns it into a speed: 5 units in 0.05 s become 100
        // units a second.
        velocity = sub(scale(forward, slide[0] * inverse), scale(right, slide[1] * inverse));
        corpse.state = CorpseState::kFalling;
      }
    }
  } else {
    if ((world.point_contents(stop, kNoEntity, kRemovingContents) & kRemovingContents) != 0) {
      game::free_entity(level, world, n);
      // The entity is gone, and e and corpse with it, so nothing below may run.
      return;
    }
    if (!falling) {
      corpse.state = CorpseState::kOnGround;
    } else if (!trace.start_solid) {
      // A surface that faces upwards at all counts as ground. Against a wall or ceiling the corpse
      // is set off by the length of the normal and loses its speed, but stays in the falling
      // state, so gravity takes it on the next step.
      if (trace.normal[2] > 0.0f) {
        land(stop, trace.normal);
      } else {
        origin = add(stop, trace.normal);
        velocity = {};
      }
    } else {
      // The corpse began inside something solid, so the sweep is repeated from 32 units higher
      // towards the same target. If that start is solid too, it stays put and counts as lying on
      // the ground.
      const Vec3 lifted = {start[0], start[1], start[2] + kUnstickLift};
      const WorldTrace again = world.sweep_box(lifted, target, e.mins, e.maxs, n, kUnstickMask);
      if (again.start_solid) {
        velocity = {};
        corpse.state = CorpseState::kOnGround;
      } else {
        const Vec3 at = add_scaled(lifted, again.fraction, sub(target, lifted));
        if (again.normal[2] > 0.0f) {
          land(at, again.normal);
        } else {
          origin = add(at, again.normal);
          velocity = {};
        }
      }
    }
  }

  corpse.velocity = velocity;
  e.origin = origin;
  // The trajectory restarts at the new origin with the present time, so the position derived from
  // it matches e.origin.
  e.pos_motion.trajectory = sim::world::Trajectory{.time = now, .base = origin};
  // Angles change only on a landing; sliding and falling leave them as they are.
  if (landed_angles) e.angles = *landed_angles;
  relink(server, n);
}

}  // namespace server::link
