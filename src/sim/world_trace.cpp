/*
 * Sweeps a box or line through the world and reports the first thing it meets, or just whether
 * sight is blocked. Both queries test the map first, then walk a tree of area nodes whose lists
 * hold the linked entities, near side before far. A trace carries one result through the whole
 * walk, and each hit shortens it, so later tests have less to beat. A sight query needs no nearest
 * hit and ends at its first blocker.
 */
#include <algorithm>

#include "sim/cm/entity.h"
#include "sim/cm/sight.h"
#include "sim/cm/sweep.h"
#include "sim/detail/world_walk.h"
#include "sim/world.h"

namespace sim::world {
namespace {

// What the entity pass of one trace shares.
struct EntityTraceParams {
  Vec3 start{};
  Vec3 end{};
  Vec3 mins{};
  Vec3 maxs{};
  std::int32_t mask = 0;
  // How far the swept box reaches past its centre line, and a unit more; nothing for a point.
  Vec3 pad{};
  // The node walk and the bounds test use this prepared form; the shape tests take the raw start,
  // end and box above.
  cm::TraceWork work;
  std::uint16_t pass_entity = kNoEntity;
  // Stays kNoEntity if there is no pass entity, its slot is Free, or it has no owner.
  std::uint16_t pass_owner = kNoEntity;
  bool point = false;
};

EntityTraceParams entity_trace_params(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins,
                                      const Vec3& maxs, std::uint16_t pass_entity, std::int32_t mask) {
  EntityTraceParams p;
  p.start = start;
  p.end = end;
  p.mins = mins;
  p.maxs = maxs;
  p.mask = mask;
  p.work = cm::setup_trace(start, end, mins, maxs, mask);
  p.point = (maxs[0] - mins[0]) + (maxs[1] - mins[1]) + (maxs[2] - mins[2]) == 0;
  if (!p.point) {
    // A box 30 wide gets 30 * 0.5 + 1 = 16.
    for (int a = 0; a < 3; ++a) p.pad[a] = (maxs[a] - mins[a]) * 0.5f + 1;
  }
  p.pass_entity = pass_entity;
  // The range test must come first: pass_entity may be kNoEntity, which is no slot to read.
  if (pass_entity <= kLastLinkable && world.entities[pass_entity].kind != EntityKind::Free) {
    p.pass_owner = world.entities[pass_entity].owner;
  }
  return p;
}

// Boxes never turn.
Vec3 entity_angles(const WorldEntity& e) { return e.kind == EntityKind::BrushModel ? e.angles : Vec3{}; }

// With pass entity 10 owned by 20, this skips 10, anything 10 owns and anything else 20 owns, but
// not 20 itself. Both kNoEntity checks matter: without them, unowned entities would match a
// missing pass entity or a missing owner.
bool skipped_for_pass(const EntityTraceParams& p, std::uint16_t number, const WorldEntity& e) {
  if (p.pass_entity == kNoEntity) return false;
  return number == p.pass_entity || e.owner == p.pass_entity || (e.owner != kNoEntity && e.owner == p.pass_owner);
}

// The entity itself and what it owns; kNoEntity skips nothing.
bool skipped_for_sight(std::uint16_t skip, std::uint16_t number, const WorldEntity& e) {
  return skip != kNoEntity && (number == skip || e.owner == skip);
}

// Both walks drop the whole branch on a miss, so a node's masks must also cover everything below
// it.
bool node_misses(const AreaNode& node, std::int32_t mask) {
  const auto m = static_cast<std::uint32_t>(mask);
  return (node.contents_mask & m) == 0 || (node.link_mask & m) == 0;
}

// How a segment meets a node's split, its box reaching pad past it on either side: wholly on one side (the
// next node is that child), or across it (near first, up to parts.f1, then far from parts.f2).
struct NodeCrossing {
  bool is_split = false;
  std::uint16_t next = kNoNode;
  std::uint16_t near = kNoNode;
  std::uint16_t far = kNoNode;
  cm::SplitParts parts{};
};

// d1 and d2 are the signed distances of the segment's ends from the split. With pad 16, ends at 20
// and 40 stay above, while 20 and 10 cross, since the box reaches 6 past the split at its far end.
NodeCrossing cross(const AreaNode& node, float pad, float d1, float d2) {
  if (pad <= std::min(d1, d2)) return {false, node.above};
  if (-pad >= std::max(d1, d2)) return {false, node.below};
  NodeCrossing c;
  c.is_split = true;
  // Only an exactly even segment walks both sides whole.
  c.parts = cm::split_parts(d1, d2, pad, 0.0f);
  c.near = c.parts.near == 0 ? node.above : node.below;
  c.far = c.parts.near == 0 ? node.below : node.above;
  return c;
}

// Recurses into the near side and loops on into the far side, so a hit found near already limits
// the far walk.
void trace_entities(const World& world, const EntityTraceParams& p, std::uint16_t n, cm::SweepPoint p1,
                    cm::SweepPoint p2, cm::Trace& trace) {
  while (n != kNoNode) {
    const AreaNode& node = world.nodes[n];
    if (node_misses(node, p.mask)) return;
    for_each_listed(world, node, [&](std::uint16_t number, const WorldEntity& e) {
      if ((e.link_mask & static_cast<std::uint32_t>(p.mask)) == 0 || (e.contents & p.mask) == 0) return true;
      if (skipped_for_pass(p, number, e)) return true;
      // Growing the entity's bounds by the sweep's size lets a plain segment stand for the box.
      // Passing the current fraction also drops entities that lie beyond the best hit so far.
      if (cm::segment_misses_box(p.work, sub(e.absmin, p.work.size), add(e.absmax, p.work.size), trace.fraction)) {
        return true;
      }
      // Only a strictly nearer hit changes the entity, so on a tie the earlier one, map included,
      // keeps the result.
      const float before = trace.fraction;
      cm::trace_model(world.collision, trace, p.start, p.end, p.mins, p.maxs, entity_shape(e), p.mask, e.origin,
                      entity_angles(e));
      if (trace.fraction < before) {
        trace.entity = number;
        if (p.point) {
          trace.contents = e.contents;
          trace.material = -1;
        }
      }
      return true;
    });
    const NodeCrossing c =
        cross(node, p.pad[node.axis], p1.at[node.axis] - node.dist, p2.at[node.axis] - node.dist);
    if (!c.is_split) {
      n = c.next;
      continue;
    }
    // What is left starts no nearer than the best hit, so it cannot improve the result.
    if (p1.fraction >= trace.fraction) return;
    trace_entities(world, p, c.near, p1, cm::lerp(p1, p2, c.parts.f1), trace);
    p1 = cm::lerp(p1, p2, c.parts.f2);
    n = c.far;
  }
}

cm::Trace trace_world(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                      std::uint16_t pass_entity, std::int32_t mask, bool is_line) {
  cm::Trace trace;
  cm::trace_brushes(world.collision, trace, start, end, mins, maxs, cm::TraceShape::world(), mask);
  trace.entity = trace.fraction == 1 ? kNoEntity : kWorldEntity;
  if (is_line && trace.fraction != 0) props::trace(world.props, start, end, mask, trace);
  // Nothing can be nearer than a stop at the start, so the map or prop result stands even if an
  // entity overlaps that point.
  if (trace.fraction == 0) return trace;
  EntityTraceParams p = entity_trace_params(world, start, end, mins, maxs, pass_entity, mask);
  if (is_line) p.point = true;
  // The end point is the full one but carries the fraction reached so far, so fractions in the
  // walk never exceed the true ones. After a map hit at 0.8, the midpoint carries 0.4: an entity
  // hit at 0.3 prunes the far half, one at 0.45 does not. The pruning can thus be late but not
  // early.
  trace_entities(world, p, kRootNode, {p.work.start, 0.0f}, {p.work.end, trace.fraction}, trace);
  return trace;
}

// The shared blocked flag ends the loops of all callers up the recursion once one node finds a
// blocker.
void sight_trace_entities(const World& world, const EntityTraceParams& p, std::uint16_t second_skip,
                          std::uint16_t n, Vec3 p1, Vec3 p2, bool& blocked) {
  while (n != kNoNode && !blocked) {
    const AreaNode& node = world.nodes[n];
    if (node_misses(node, p.mask)) return;
    const bool is_clear = for_each_listed(world, node, [&](std::uint16_t number, const WorldEntity& e) {
      if ((e.contents & p.mask) == 0) return true;
      if (skipped_for_sight(p.pass_entity, number, e) || skipped_for_sight(second_skip, number, e)) return true;
      // Returning false here stops the listing, which is how is_clear learns of a blocker.
      return cm::sight_trace_rotated(world.collision, cm::kSightClear, p.start, p.end, p.mins, p.maxs,
                                     entity_shape(e), p.mask, e.origin, entity_angles(e)) == cm::kSightClear;
    });
    if (!is_clear) {
      blocked = true;
      return;
    }
    const NodeCrossing c = cross(node, p.pad[node.axis], p1[node.axis] - node.dist, p2[node.axis] - node.dist);
    if (!c.is_split) {
      n = c.next;
      continue;
    }
    sight_trace_entities(world, p, second_skip, c.near, p1, cm::lerp(p1, p2, c.parts.f1), blocked);
    p1 = cm::lerp(p1, p2, c.parts.f2);
    n = c.far;
  }
}

}  // namespace

cm::Trace trace_box(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                    std::uint16_t pass_entity, std::int32_t mask) {
  return trace_world(world, start, end, mins, maxs, pass_entity, mask, false);
}

// Unlike trace_box, this also stops on props.
cm::Trace trace_line(const World& world, const Vec3& start, const Vec3& end, std::uint16_t pass_entity,
                     std::int32_t mask) {
  return trace_world(world, start, end, {}, {}, pass_entity, mask, true);
}

// A sweep of no length: the box is solid if it already starts inside something. Entities are
// skipped by the same pass rules as in a trace.
PositionTest test_position(const World& world, const Vec3& point, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::int32_t mask) {
  const cm::Trace t = trace_box(world, point, point, mins, maxs, pass_entity, mask);
  return {t.start_solid || t.all_solid, t.entity};
}

// A map blocker returns its own nonzero id, such as a brush's index plus one; an entity gives only
// kBlockedByShape. The hint serves the map test alone.
std::int32_t sight_trace(const World& world, std::int32_t hint, const Vec3& start, const Vec3& end, const Vec3& mins,
                         const Vec3& maxs, std::uint16_t pass_entity, std::uint16_t second_skip_entity,
                         std::int32_t mask) {
  if (const std::int32_t id =
          cm::sight_trace(world.collision, hint, start, end, mins, maxs, cm::TraceShape::world(), mask)) {
    return id;
  }
  const EntityTraceParams p = entity_trace_params(world, start, end, mins, maxs, pass_entity, mask);
  bool blocked = false;
  sight_trace_entities(world, p, second_skip_entity, kRootNode, p.work.start, p.work.end, blocked);
  return blocked ? cm::kBlockedByShape : cm::kSightClear;
}

bool sight_trace_passed(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                        std::uint16_t pass_entity, std::uint16_t second_skip_entity, std::int32_t mask) {
  return sight_trace(world, cm::kSightClear, start, end, mins, maxs, pass_entity, second_skip_entity, mask) ==
         cm::kSightClear;
}

// True means blocked, the reverse of sight_trace_passed. It reads the slot directly, without the
// node tree, so an unlinked entity still counts; a number out of range or a Free slot blocks
// nothing.
bool sight_trace_entity(const World& world, std::uint16_t number, const Vec3& start, const Vec3& end,
                        std::int32_t mask) {
  if (number >= world.entities.size()) return false;
  const WorldEntity& e = world.entities[number];
  if (e.kind == EntityKind::Free || (e.contents & mask) == 0) return false;
  return cm::sight_trace_rotated(world.collision, cm::kSightClear, start, end, {}, {}, entity_shape(e), mask, e.origin,
                                 entity_angles(e)) != cm::kSightClear;
}

}  // namespace sim::world
