/*
 * Moves a mover by one frame's translation and turn, and settles the players it carries or runs
 * into. push moves and relinks the mover first, collects the riders and the players now
 * overlapping it, then tries to place each one along with the mover. Each player's old origin is
 * recorded before it is touched, so a blocked push can be rolled back. The order matters: the
 * position tests see the mover at its new place, and players placed earlier are already linked at
 * theirs.
 */
#include "server/game/mover/push.h"

#include <algorithm>
#include <array>
#include <optional>

#include "server/game/combat.h"
#include "sim/skel/math.h"

namespace server::mover {
namespace {

constexpr std::size_t kMaxClients = 64;

// What is needed to put one player back if a later candidate blocks the push.
struct Pushed {
  Vec3 origin{};
  float yaw = 0.0f;  // added to the player's delta yaw; 0 when it was not placed
  std::uint16_t player = 0;
};

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
bool any(const Vec3& v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; }

// The entity and the player state each hold an origin, and both must change together. The relink
// makes later position tests in the same push see the player at its new place.
void set_player_origin(Server& server, std::uint16_t p, const Vec3& origin) {
  server.level.entities[p].origin = origin;
  for (int axis = 0; axis < 3; ++axis) server.level.clients[p].ps.origin[axis] = origin[axis];
  game::link_entity(server.level, *server.game, p);
}

bool solid_at(const Server& server, std::uint16_t p, const Vec3& point) {
  const GameEntity& e = server.level.entities[p];
  return server.game->test_position(point, e.mins, e.maxs, p, kPushMask).solid;
}

// Boxes that merely meet at a face count as touching, since only a strict gap on some axis rules
// them apart.
bool touches(const WorldBounds& box, const GameEntity& e) {
  for (int axis = 0; axis < 3; ++axis) {
    if (e.origin[axis] + e.maxs[axis] < box.absmin[axis] || e.origin[axis] + e.mins[axis] > box.absmax[axis]) return false;
  }
  return true;
}

}  // namespace

Vec3 rotate_by_angles(const Vec3& p, const Vec3& angles) {
  const sim::skel::Axes axes = sim::skel::angle_vectors({angles[0], angles[1], angles[2]});
  Vec3 out{};
  for (int axis = 0; axis < 3; ++axis) {
    // The second term is subtracted because right points toward -y when the angles are zero. A yaw
    // of 90 takes (10, 0, 5) to (0, 10, 5).
    out[axis] = p[0] * axes.forward[axis] - p[1] * axes.right[axis] + p[2] * axes.up[axis];
  }
  return out;
}

void move_entity_by(Server& server, std::uint16_t n, const Vec3& move, const Vec3& turn) {
  if (!game::entity_in_use(server, n)) return;
  GameEntity& e = server.level.entities[n];
  e.origin = add(e.origin, move);
  e.angles = add(e.angles, turn);
  if (server.game) game::link_entity(server.level, *server.game, n);
}

PushResult push(game::GameContext& ctx, std::uint16_t m, const PushMove& request) {
  Server& server = ctx.server;
  // The old bounds must be read before the move, which relinks the mover and replaces them.
  const auto old_bounds = server.game && server.game->has_world() ? server.game->linked_bounds(m) : std::nullopt;
  // Without a world or a linked box there is nothing to test players against, so the mover just
  // moves and the result is unblocked.
  if (!old_bounds || !game::entity_in_use(server, m)) {
    move_entity_by(server, m, request.move, request.turn);
    return {};
  }
  move_entity_by(server, m, request.move, request.turn);
  const WorldBounds new_bounds = server.game->linked_bounds(m).value_or(*old_bounds);
  // A mover with none of the pushing contents has already moved at this point and passes through
  // players, riders included.
  if ((server.level.entities[m].contents & kPushMask) == 0) return {};

  WorldBounds swept;
  for (int axis = 0; axis < 3; ++axis) {
    // The box spans the mover's place before and after the move plus one unit on each side. It is
    // a cheap filter ahead of the position test.
    swept.absmin[axis] = std::min(old_bounds->absmin[axis], new_bounds.absmin[axis]) - 1.0f;
    swept.absmax[axis] = std::max(old_bounds->absmax[axis], new_bounds.absmax[axis]) + 1.0f;
  }
  // At most one candidate per client slot, and there are at most 64.
  std::array<std::uint16_t, kMaxClients> candidates{};
  std::size_t candidate_count = 0;
  LevelState& level = server.level;
  for (std::size_t c = 0; c < level.clients.size() && c < level.client_count && c < kMaxClients; ++c) {
    const auto p = static_cast<std::uint16_t>(c);
    const GameClient& client = level.clients[c];
    if (client.connection_state != GameClient::kInGame || !game::entity_in_use(server, p)) continue;
    if (client.session_state != GameClient::kPlaying && client.session_state != GameClient::kDead) continue;
    // Riders are taken without an overlap test, since a platform moving down or sideways need not
    // touch them.
    if (client.ps.ground_entity == m) {
      candidates[candidate_count++] = p;
      continue;
    }
    const GameEntity& e = level.entities[p];
    if (!touches(swept, e)) continue;
    const BoxPlacement in = server.game->test_position(e.origin, e.mins, e.maxs, p, kPushMask);
    // The mover is already at its new place, so this picks players it now overlaps. A player
    // reported stuck in something else is left alone.
    if (in.solid && in.entity == m) candidates[candidate_count++] = p;
  }

  const bool turns = any(request.turn);
  std::array<Pushed, kMaxClients> pushed{};
  std::size_t pushed_count = 0;
  for (std::size_t i = 0; i < candidate_count; ++i) {
    const std::uint16_t p = candidates[i];
    if (!game::entity_in_use(server, p)) continue;
    GameEntity& e = level.entities[p];
    // Recorded with a yaw of 0, and given the real turn only once the player is placed, so that
    // undoing an unplaced player leaves its view alone.
    pushed[pushed_count++] = {e.origin, 0.0f, p};
    Vec3 target = add(e.origin, request.move);
    if (turns) {
      const Vec3& centre = level.entities[m].origin;
      // The mover's origin already includes the move, so the player is shifted first and then
      // turned about the new centre. With a move of 10 along x and a yaw of 90 about the origin, a
      // rider at (32, 0, 128) goes to (42, 0, 128) and then (10, 32, 128).
      target = add(centre, rotate_by_angles(sub(target, centre), request.turn));
    }
    std::optional<Vec3> spot;
    if (!solid_at(server, p, target)) {
      spot = target;
    } else if (e.maxs[0] * 0.5f > 4.0f) {
      // Tries the eight corners 4 units off, the lower four first, with y changing fastest; the
      // first free one wins. A maxs[0] of 8 or less never gets here.
      for (const float dz : {-4.0f, 4.0f}) {
        for (const float dx : {-4.0f, 4.0f}) {
          for (const float dy : {-4.0f, 4.0f}) {
            const Vec3 nudged = add(target, {dx, dy, dz});
            if (spot || solid_at(server, p, nudged)) continue;
            spot = nudged;
          }
        }
      }
    }
    GameClient& client = level.clients[p];
    if (spot) {
      set_player_origin(server, p, *spot);
      client.ps.delta_angles[1] += request.turn[1];
      pushed[pushed_count - 1].yaw = request.turn[1];
      // A shoved player may have been moved off what it stood on, while a rider keeps the mover as
      // its ground.
      if (client.ps.ground_entity != m) client.ps.ground_entity = kNoEntity;
      continue;
    }
    // The player cannot follow, but its old place is free of the moved mover, so it stays there
    // and the mover goes on without it.
    if (!solid_at(server, p, e.origin)) {
      client.ps.ground_entity = kNoEntity;
      continue;
    }
    if (!request.sine) {
      // Players are put back in reverse order, the blocker included, before the mover itself
      // returns. Each loses just the yaw it was given.
      for (std::size_t k = pushed_count; k-- > 0;) {
        const Pushed& undo = pushed[k];
        if (!game::entity_in_use(server, undo.player)) continue;
        set_player_origin(server, undo.player, undo.origin);
        level.clients[undo.player].ps.delta_angles[1] -= undo.yaw;
      }
      move_entity_by(server, m, {-request.move[0], -request.move[1], -request.move[2]},
                     {-request.turn[0], -request.turn[1], -request.turn[2]});
      return {.blocked = true, .blocker = p};
    }
    // A sine mover is never stopped: the player is damaged where it stands and the loop goes on to
    // the next candidate.
    combat::damage(ctx, p,
                   {.inflictor = m, .attacker = m, .damage = kCrushDamage, .means_of_death = kModCrush});
  }
  // Also relinks the players that stayed put or were crushed, for whom set_player_origin did not
  // run in this push.
  for (std::size_t k = 0; k < pushed_count; ++k) game::link_entity(level, *server.game, pushed[k].player);
  return {};
}

}  // namespace server::mover
