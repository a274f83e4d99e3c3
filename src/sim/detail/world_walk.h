// What the entity world's queries and traces share: the shape an entity is clipped as, and the walk of
// the area tree for a box.
#pragma once

#include <cstdint>

#include "sim/world.h"
#include "util/check.h"

namespace sim::world {

// A brush model is its inline model; a box is its bounds with its contents.
inline cm::TraceShape entity_shape(const WorldEntity& e) {
  return e.kind == EntityKind::BrushModel ? cm::TraceShape::inline_model(e.model)
                                          : cm::TraceShape::box(e.mins, e.maxs, e.contents);
}

// The entity of a list entry (its number + 1); no list may hold a free slot.
inline const WorldEntity& listed_entity(const World& world, std::uint16_t entry) {
  const WorldEntity& e = world.entities[entry - 1u];
  ORVIK_CHECK(e.kind != EntityKind::Free, "a listed entity has data");
  return e;
}

// Calls visit(number, entity) for each entity listed in a node, in list order, until it returns false;
// false when it stopped early.
template <class Visit>
bool for_each_listed(const World& world, const AreaNode& node, Visit&& visit) {
  for (std::uint16_t entry = node.first; entry != 0;) {
    const WorldEntity& e = listed_entity(world, entry);
    const auto number = static_cast<std::uint16_t>(entry - 1u);
    entry = e.next;
    if (!visit(number, e)) return false;
  }
  return true;
}

// Calls visit(number, entity) for every linked entity whose contents meet the mask and whose absolute
// bounds touch [mins, maxs], in list order along the walk. Whole subtrees are skipped by their masks.
template <class Visit>
void walk_area_node(const World& world, std::uint16_t n, const Vec3& mins, const Vec3& maxs, std::int32_t mask,
                    Visit& visit) {
  const auto query = static_cast<std::uint32_t>(mask);
  while (n != kNoNode) {
    const AreaNode& node = world.nodes[n];
    if ((node.contents_mask & query) == 0) return;
    for_each_listed(world, node, [&](std::uint16_t number, const WorldEntity& e) {
      if ((e.contents & mask) != 0 && mins[0] <= e.absmax[0] && e.absmin[0] <= maxs[0] && mins[1] <= e.absmax[1] &&
          e.absmin[1] <= maxs[1] && mins[2] <= e.absmax[2] && e.absmin[2] <= maxs[2]) {
        visit(number, e);
      }
      return true;
    });
    const int axis = node.axis;
    if (maxs[axis] <= node.dist && node.dist <= mins[axis]) return;
    if (maxs[axis] <= node.dist) {
      n = node.below;
    } else if (mins[axis] >= node.dist) {
      n = node.above;
    } else {
      walk_area_node(world, node.above, mins, maxs, mask, visit);
      n = node.below;
    }
  }
}

template <class Visit>
void walk_area(const World& world, const Vec3& mins, const Vec3& maxs, std::int32_t mask, Visit&& visit) {
  walk_area_node(world, kRootNode, mins, maxs, mask, visit);
}

}  // namespace sim::world
