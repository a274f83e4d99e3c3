/*
 * Ties a child entity to a parent or to one of its tags and carries it along each frame. link_to
 * stores the child's pose in the parent's frame as twelve floats; step then sends a linked entity
 * through follow_parent, which walks up to the first ancestor that needs no carrying, runs its
 * mover if it is unlinked, and places the chain downwards from there. A link whose parent or tag
 * is gone is dropped during that placing. Players need extra care throughout: their move type
 * follows the link, and their view angles stay their own.
 */
#include "server/game/link/link.h"

#include <array>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "server/core/game.h"
#include "server/game/mover/run.h"
#include "server/game/mover/tags.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace server::link {
namespace {

// Each linked type has its unlinked partner; linking and unlinking swap between the two and leave
// any other move type alone.
constexpr std::uint8_t kMoveNormal = 0;
constexpr std::uint8_t kMoveNormalLinked = 1;
constexpr std::uint8_t kMoveDead = 7;
constexpr std::uint8_t kMoveDeadLinked = 8;

bool live(const Server& server, std::uint16_t n) { return game::entity_in_use(server, n); }
// Both bounds are needed: the count tells which numbers are clients, the vector's size guards the
// indexing that follows.
bool is_client(const Server& server, std::uint16_t n) {
  return n < server.level.client_count && n < server.level.clients.size();
}

// Wraps an angle into -180 (included) to 180 (excluded): 190 gives 190 - 360 * floor(1.03) = -170,
// and 180 gives -180.
float centred(float x) { return x - 360.0f * std::floor(x / 360.0f + 0.5f); }

// Runs the tag check again for the sake of its error. When the check finds nothing wrong, the
// refusal had another reason, such as a loop, and becomes the plain Failed.
LinkError diagnosis(const Server& server, std::uint16_t parent, std::optional<std::string_view> tag) {
  return std::visit(
      [](auto&& found) -> LinkError {
        if constexpr (std::is_same_v<std::decay_t<decltype(found)>, mover::TagOk>) {
          return Failed{};
        } else {
          return std::move(found);
        }
      },
      mover::check_tag(server, parent, tag));
}

// The order forward, left, up, origin is the one offset_of reads back; change both together.
std::array<float, 12> pack(const sim::orient::Orientation& o) {
  const sim::orient::Axes& a = o.axes;
  return {a.forward[0], a.forward[1], a.forward[2], a.left[0], a.left[1], a.left[2],
          a.up[0],      a.up[1],      a.up[2],      o.origin[0], o.origin[1], o.origin[2]};
}

// The frame the child's offset is kept in: the parent's tag, or the parent itself.
std::optional<sim::orient::Orientation> link_base(const Server& server, std::uint16_t parent,
                                             const std::optional<std::string>& tag) {
  const GameEntity& p = server.level.entities[parent];
  const sim::orient::Orientation frame = sim::orient::from_angles(p.angles, p.origin);
  if (!tag) return frame;
  // The tag's pose is relative to the parent, so it is carried on through the parent's frame into
  // the world. A missing tag gives none, on which the caller unlinks or refuses.
  const auto pose = mover::find_tag(server, parent, *tag);
  if (!pose) return std::nullopt;
  return sim::orient::compose_transposed(*pose, frame);
}

// Places a linked child from its parent's pose of this frame; a parent that is gone, or no longer
// carries the tag, ends the link.
void place_from_parent(Server& server, std::uint16_t n) {
  if (!live(server, n) || !server.level.entities[n].link) return;
  const EntityLink link = *server.level.entities[n].link;
  if (!live(server, link.parent)) {
    unlink(server, n);
    return;
  }
  const auto base = link_base(server, link.parent, link.tag);
  if (!base) {
    unlink(server, n);
    return;
  }
  const sim::orient::Orientation offset = offset_of(link);
  // A player is only moved, not turned: his origin goes into the player state, the client and the
  // entity, and the angles are left alone.
  if (is_client(server, n)) {
    GameClient& client = server.level.clients[n];
    // Leaves before the move type and origin are touched, but keeps the link, so the player is
    // carried again once noclip ends.
    if (client.noclip) return;
    // Set anew each frame from the dead flag, so a player who dies while linked goes from 1 to 8
    // without a new link.
    client.ps.move_type = client.dead ? kMoveDeadLinked : kMoveNormalLinked;
    const Vec3 origin = sim::orient::transform_point(offset.origin, *base);
    for (int axis = 0; axis < 3; ++axis) client.ps.origin[axis] = origin[axis];
    client.origin = origin;
    set_entity_pose(server, n, origin, std::nullopt);
    return;
  }
  // The stored offset taken through the base gives the child's world pose, the reverse of what
  // link_to does when it keeps the child in place.
  const sim::orient::Orientation world = sim::orient::compose_transposed(offset, *base);
  set_entity_pose(server, n, world.origin, sim::orient::relative_angles(world.axes));
}

}  // namespace

std::string link_error_text(const LinkError& error) {
  if (std::holds_alternative<NoModel>(error)) return "failed to link entity since parent has no model";
  if (const auto* m = std::get_if<ModelNotLoaded>(&error)) {
    return fmt::format("failed to link entity since parent model '{}' is invalid", m->model);
  }
  if (const auto* m = std::get_if<TagMissing>(&error)) {
    return fmt::format("failed to link entity since tag '{}' does not exist in parent model '{}'", m->tag, m->model);
  }
  return "failed to link entity";
}

sim::orient::Orientation offset_of(const EntityLink& link) {
  const auto& o = link.offset;
  return {{{o[0], o[1], o[2]}, {o[3], o[4], o[5]}, {o[6], o[7], o[8]}}, {o[9], o[10], o[11]}};
}

std::optional<LinkError> link_to(Server& server, std::uint16_t c, std::uint16_t p, std::optional<std::string_view> tag,
                                 std::optional<LinkOffset> offset) {
  unlink(server, c);
  std::optional<std::string> folded;
  // An empty tag counts as no tag: folded stays unset and the link goes to the parent itself.
  if (tag && !tag->empty()) {
    folded = util::to_lower(*tag);
    if (!std::holds_alternative<mover::TagOk>(mover::check_tag(server, p, *folded))) {
      return diagnosis(server, p, *folded);
    }
  }
  // A chain deeper than the walk is refused too: it cannot be told from a loop.
  bool loop = p == c;
  // Climbs from the parent to see whether the child is among its ancestors. With b linked to a,
  // linking a to b starts at b, steps to a and finds the loop.
  std::uint16_t at = p;
  for (std::size_t steps = 0; !loop && live(server, at) && server.level.entities[at].link; ++steps) {
    // A parent with 1024 links above it still passes; with one more, this stops the walk.
    if (steps == kMaxChainWalk) {
      loop = true;
      break;
    }
    at = server.level.entities[at].link->parent;
    loop = at == c;
  }
  // Asks without a tag, so a parent lacking a usable model is reported as such before the loop
  // itself is.
  if (loop) return diagnosis(server, p, std::nullopt);
  if (!live(server, p)) return Failed{};
  const auto base = link_base(server, p, folded);
  if (!base) return Failed{};
  sim::orient::Orientation kept;
  if (offset) {
    kept = {sim::orient::axes_from_angles(offset->angles), offset->origin};
  } else {
    if (!live(server, c)) return Failed{};
    const GameEntity& child = server.level.entities[c];
    // The child's world pose seen from the base, so placing it again from an unmoved parent puts
    // it back where it stands. A given offset is used as it is instead.
    kept = sim::orient::compose_transposed(sim::orient::from_angles(child.angles, child.origin), sim::orient::inverse(*base));
  }
  // With a given offset the child has not been checked yet, and its slot is written next.
  if (!live(server, c)) return Failed{};
  server.level.entities[c].link = EntityLink{folded, pack(kept), p};
  if (is_client(server, c)) {
    std::uint8_t& type = server.level.clients[c].ps.move_type;
    if (type == kMoveNormal) type = kMoveNormalLinked;
    if (type == kMoveDead) type = kMoveDeadLinked;
  }
  return std::nullopt;
}

void unlink(Server& server, std::uint16_t n) {
  if (!live(server, n)) return;
  // Clears the link and tells whether there was one. Without this early return a second unlink
  // would rebase a player's delta angles although nothing had changed.
  if (!std::exchange(server.level.entities[n].link, std::nullopt)) return;
  if (!is_client(server, n)) return;
  GameClient& client = server.level.clients[n];
  const auto command = [&](int i) {
    // Command angles count 65536 to the full turn: 16384 becomes 90 degrees.
    return static_cast<float>(static_cast<std::int32_t>(client.command.angles[i])) * (360.0f / 65536.0f);
  };
  // Chosen so that command plus delta gives the present view: a view yaw of 200 with a command of
  // 90 needs a delta of 110.
  client.ps.delta_angles[0] = centred(client.view_angles[0] - command(0));
  client.ps.delta_angles[1] = centred(client.view_angles[1] - command(1));
  // Roll is brought to zero, not kept: the delta cancels the command's roll, and both stored view
  // rolls are cleared below.
  client.ps.delta_angles[2] = centred(0.0f - command(2));
  client.view_angles[2] = 0.0f;
  client.ps.view_angles[2] = 0.0f;
  server.level.entities[n].angles = {0.0f, client.view_angles[1], 0.0f};
  std::uint8_t& type = client.ps.move_type;
  if (type == kMoveNormalLinked) type = kMoveNormal;
  if (type == kMoveDeadLinked) type = kMoveDead;
}

void unlink_with_children(Server& server, std::uint16_t n) {
  unlink(server, n);
  std::vector<GameEntity>& entities = server.level.entities;
  for (std::size_t c = 0; c < entities.size(); ++c) {
    if (entities[c].in_use() && entities[c].link && entities[c].link->parent == n) {
      unlink(server, static_cast<std::uint16_t>(c));
    }
  }
}

void set_entity_pose(Server& server, std::uint16_t n, const Vec3& origin, const std::optional<Vec3>& angles) {
  if (!live(server, n)) return;
  GameEntity& e = server.level.entities[n];
  e.origin = origin;
  // Replaces any motion under way, so the trajectory agrees with the new origin. Without given
  // angles, the angles and their trajectory stay untouched.
  e.pos_motion.trajectory = sim::world::stationary_trajectory(origin);
  if (angles) {
    e.angles = *angles;
    e.angle_motion.trajectory = sim::world::stationary_trajectory(*angles);
  }
  if (server.game) game::link_entity(server.level, *server.game, n);
}

void place_spawn_point(Server& server, std::uint16_t n) {
  if (!live(server, n) || !server.game || !server.game->has_world()) return;
  // The box stands on its origin, as its lowest z is 0, so the end of the drop is where the feet
  // rest.
  constexpr Vec3 kMins{-15.0f, -15.0f, 0.0f};
  constexpr Vec3 kMaxs{15.0f, 15.0f, 70.0f};
  constexpr std::uint32_t kMask = 0x2810011;
  const EntityWorld& world = *server.game;
  const Vec3 o = server.level.entities[n].origin;
  const Vec3 lifted{o[0], o[1], o[2] + 128.0f};
  const float up = world.trace_box(o, lifted, kMins, kMaxs, n, kMask);
  // The trace gives the fraction of the way that is free: 0.5 means a lift of 64 units. The drop
  // below is scaled the same way.
  const Vec3 p1{o[0], o[1], o[2] + up * 128.0f};
  const Vec3 dropped{p1[0], p1[1], p1[2] - 262144.0f};
  const float down = world.trace_box(p1, dropped, kMins, kMaxs, n, kMask);
  const Vec3 p2{p1[0], p1[1], p1[2] - down * 262144.0f};
  if (world.test_position(p2, kMins, kMaxs, n, kMask).solid) {
    // Names the point's place before the lift and drop, the one to look for in the map.
    server::print(server, fmt::format("WARNING: Spawn point entity {} is in solid at ({}, {}, {})\n", n,
                                      util::saturating_int(o[0]), util::saturating_int(o[1]), util::saturating_int(o[2])));
  }
  set_entity_pose(server, n, p2, std::nullopt);
}

void follow_parent(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t n) {
  Server& server = ctx.server;
  if (!live(server, n) || !server.level.entities[n].link) return;
  // The chain from the entity up to the first ancestor that has had this frame's step or carries itself;
  // each entity on it is marked as it is met, so a loop ends the walk.
  std::array<std::uint16_t, kMaxChainWalk> chain;
  std::size_t depth = 0;
  std::uint16_t at = n;
  // The marking test comes last because it has an effect: an unlinked root ends the loop on the
  // link test and is not marked here.
  while (depth < chain.size() && live(server, at) && server.level.entities[at].link &&
         mover::take_frame_step(server, at)) {
    chain[depth++] = at;
    at = server.level.entities[at].link->parent;
  }
  // Only an unlinked root has a mover step of its own. If the walk ended at a linked ancestor
  // already marked, no mover is run, and the chain is placed from that ancestor's present pose.
  if (live(server, at) && !server.level.entities[at].link) mover::run_mover(ctx, hooks, at);
  // Top down, each placed from its parent's pose of this frame. A notify of the root's step may have
  // run scripts, so every entity and parent is looked up again by number.
  while (depth > 0) place_from_parent(server, chain[--depth]);
}

void step(game::GameContext& ctx, game::EntityRunHooks& hooks, std::uint16_t n) {
  if (!live(ctx.server, n)) return;
  if (ctx.server.level.entities[n].link) {
    follow_parent(ctx, hooks, n);
  } else {
    mover::run_mover(ctx, hooks, n);
  }
}

}  // namespace server::link
