#include "sim/world.h"

#include <algorithm>
#include <cmath>

#include "sim/cm/query.h"
#include "sim/detail/world_walk.h"
#include "util/check.h"

namespace sim::world {
namespace {

constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;
// An angle this close to a whole degree (squared difference) is stored as that degree.
constexpr float kSnapEpsilon = 1e-6f;

float snap_angle(float a) {
  const float r = std::round(a);
  return (r - a) * (r - a) < kSnapEpsilon ? r : a;
}

// The bounds of an entity before the one-unit margin: a box never turns; a brush model grows by the radius
// of its bounds where it turns.
void absolute_bounds(WorldEntity& e) {
  const bool turned = e.angles[0] != 0 || e.angles[1] != 0 || e.angles[2] != 0;
  if (e.kind == EntityKind::Box || !turned) {
    e.absmin = add(e.origin, e.mins);
    e.absmax = add(e.origin, e.maxs);
  } else {
    const float mx = std::max(std::fabs(e.mins[0]), std::fabs(e.maxs[0]));
    const float my = std::max(std::fabs(e.mins[1]), std::fabs(e.maxs[1]));
    if (e.angles[0] == 0 && e.angles[2] == 0) {
      const float r = std::sqrt(mx * mx + my * my);
      e.absmin = {e.origin[0] - r, e.origin[1] - r, e.origin[2] + e.mins[2]};
      e.absmax = {e.origin[0] + r, e.origin[1] + r, e.origin[2] + e.maxs[2]};
    } else {
      const float mz = std::max(std::fabs(e.mins[2]), std::fabs(e.maxs[2]));
      const float r = std::sqrt(mx * mx + my * my + mz * mz);
      e.absmin = {e.origin[0] - r, e.origin[1] - r, e.origin[2] - r};
      e.absmax = {e.origin[0] + r, e.origin[1] + r, e.origin[2] + r};
    }
  }
  for (int a = 0; a < 3; ++a) {
    e.absmin[a] -= 1;
    e.absmax[a] += 1;
  }
}

std::uint16_t entry_of(std::uint16_t number) { return static_cast<std::uint16_t>(number + 1); }

// Inserts into a node's list, which stays sorted by entity number.
void insert_sorted(World& world, std::uint16_t node, std::uint16_t number) {
  std::uint16_t* link = &world.nodes[node].first;
  while (*link != 0 && *link - 1 < number) link = &world.entities[*link - 1u].next;
  world.entities[number].next = *link;
  *link = entry_of(number);
  world.entities[number].node = node;
}

void remove_from_list(World& world, std::uint16_t node, std::uint16_t number) {
  std::uint16_t* link = &world.nodes[node].first;
  while (*link != 0 && *link != entry_of(number)) link = &world.entities[*link - 1u].next;
  ORVIK_CHECK(*link != 0, "a linked entity is missing from its node's list");
  *link = world.entities[number].next;
  world.entities[number].next = 0;
  world.entities[number].node = kNoNode;
}

void recompute_masks(World& world, std::uint16_t n) {
  for (; n != kNoNode; n = world.nodes[n].parent) {
    AreaNode& node = world.nodes[n];
    node.contents_mask = world.nodes[node.above].contents_mask | world.nodes[node.below].contents_mask;
    node.link_mask = world.nodes[node.above].link_mask | world.nodes[node.below].link_mask;
    for (std::uint16_t e = node.first; e != 0; e = world.entities[e - 1u].next) {
      const WorldEntity& entity = world.entities[e - 1u];
      if (entity.kind != EntityKind::Free) node.contents_mask |= static_cast<std::uint32_t>(entity.contents);
      node.link_mask |= entity.link_mask;
    }
  }
}

// Moves the entities of a node that lie wholly on one side of its split into the child on that side, making
// the child when the region is worth splitting and a node is free. One level per link.
void push_down(World& world, std::uint16_t n, const AreaRegion& region) {
  const int axis = region.max[1] - region.min[1] >= region.max[0] - region.min[0] ? 1 : 0;
  const float split = (region.max[axis] + region.min[axis]) * 0.5f;
  const float extent = region.max[axis] - region.min[axis];
  // The list link that leads to the entity at hand, so that moving it out of the list costs nothing.
  std::uint16_t* link = &world.nodes[n].first;
  while (*link != 0) {
    const auto number = static_cast<std::uint16_t>(*link - 1u);
    WorldEntity& entity = world.entities[number];
    const AreaNode& node = world.nodes[n];
    const bool is_above = entity.absmin[node.axis] > node.dist;
    const bool is_below = entity.absmax[node.axis] < node.dist;
    std::uint16_t child = is_above ? node.above : is_below ? node.below : kNoNode;
    if ((is_above || is_below) && child == kNoNode && world.free_node != kNoNode && extent > kSmallestSplitRegion) {
      child = world.free_node;
      AreaNode& made = world.nodes[child];
      world.free_node = made.parent;
      made = AreaNode{};
      made.dist = split;
      made.axis = static_cast<std::uint8_t>(axis);
      made.parent = n;
      (is_above ? world.nodes[n].above : world.nodes[n].below) = child;
    }
    if (child == kNoNode) {
      link = &entity.next;
      continue;
    }
    *link = entity.next;
    entity.next = 0;
    insert_sorted(world, child, number);
    world.nodes[child].contents_mask |= static_cast<std::uint32_t>(entity.contents);
    world.nodes[child].link_mask |= entity.link_mask;
  }
}

}  // namespace

std::expected<World, WorldError> new_world(std::shared_ptr<const cm::Clipmap> clip_map) {
  ORVIK_CHECK(clip_map != nullptr, "a world needs a clip map");
  auto grid = props::build_grid(*clip_map);
  if (!grid) return std::unexpected(WorldError{grid.error().text()});
  auto collision = cm::collision_world(std::move(clip_map));
  if (!collision) return std::unexpected(WorldError{collision.error().text()});

  World world;
  world.collision = std::move(*collision);
  world.props = std::move(*grid);
  world.entities.assign(kEntitySlots, WorldEntity{});
  world.nodes.assign(kAreaNodeCount, AreaNode{});
  for (std::size_t n = 2; n < kAreaNodeCount; ++n) {
    world.nodes[n].parent = n + 1 < kAreaNodeCount ? static_cast<std::uint16_t>(n + 1) : kNoNode;
  }
  world.free_node = 2;
  const auto& models = *world.collision.clip_map->sub_models;
  if (!models.empty()) {
    const auto mins = models[0].mins();
    const auto maxs = models[0].maxs();
    world.bounds = {{mins[0], mins[1]}, {maxs[0], maxs[1]}};
  }
  const AreaRegion& b = world.bounds;
  AreaNode& root = world.nodes[kRootNode];
  root.axis = b.max[1] - b.min[1] >= b.max[0] - b.min[0] ? 1 : 0;
  root.dist = (b.max[root.axis] + b.min[root.axis]) * 0.5f;
  return world;
}

FoundNode find_area_node(World& world, const Vec3& absmin, const Vec3& absmax, std::uint32_t contents,
                         std::uint32_t link_mask) {
  FoundNode found{kRootNode, world.bounds};
  for (;;) {
    AreaNode& node = world.nodes[found.node];
    node.contents_mask |= contents;
    node.link_mask |= link_mask;
    const int axis = node.axis;
    std::uint16_t child;
    if (absmax[axis] < node.dist) {
      found.region.max[axis] = node.dist;
      child = node.below;
    } else if (absmin[axis] > node.dist) {
      found.region.min[axis] = node.dist;
      child = node.above;
    } else {
      // Straddling or touching the split, or bounds that compare with nothing.
      return found;
    }
    if (child == kNoNode) return found;
    found.node = child;
  }
}

void link_entity(World& world, std::uint16_t number, const LinkParams& params) {
  if (number > kLastLinkable) return;
  WorldEntity& e = world.entities[number];
  const auto& models = *world.collision.clip_map->sub_models;
  e.kind = params.kind == EntityKind::BrushModel ? EntityKind::BrushModel : EntityKind::Box;
  e.model = params.model;
  e.contents = params.contents;
  e.origin = params.origin;
  e.angles = {snap_angle(params.angles[0]), snap_angle(params.angles[1]), snap_angle(params.angles[2])};
  if (e.kind == EntityKind::Box) {
    e.mins = params.mins;
    e.maxs = params.maxs;
  } else if (params.model < models.size()) {
    const auto mins = models[params.model].mins();
    const auto maxs = models[params.model].maxs();
    e.mins = {mins[0], mins[1], mins[2]};
    e.maxs = {maxs[0], maxs[1], maxs[2]};
  } else {
    e.mins = e.maxs = {};
  }
  e.owner = params.owner;
  absolute_bounds(e);

  const std::uint32_t link_mask =
      e.kind == EntityKind::Box ? kAllBits : static_cast<std::uint32_t>(cm::model_contents(world.collision, e.model));
  if (link_mask == 0 || e.contents == 0) {
    unlink_entity(world, number);
    return;
  }
  const auto contents = static_cast<std::uint32_t>(e.contents);
  const FoundNode looked = find_area_node(world, e.absmin, e.absmax, 0, 0);
  FoundNode found;
  if (e.node == looked.node && (e.link_mask & ~link_mask) == 0) {
    // It stays where it is listed: the masks on the way only grow.
    found = find_area_node(world, e.absmin, e.absmax, contents, link_mask);
    e.link_mask = link_mask;
  } else {
    unlink_entity(world, number);
    found = find_area_node(world, e.absmin, e.absmax, contents, link_mask);
    insert_sorted(world, found.node, number);
    e.link_mask = link_mask;
  }
  push_down(world, found.node, found.region);
}

void unlink_entity(World& world, std::uint16_t number) {
  if (number > kLastLinkable) return;
  const std::uint16_t listed_in = world.entities[number].node;
  if (listed_in == kNoNode) return;
  remove_from_list(world, listed_in, number);
  std::uint16_t n = listed_in;
  // Empty childless nodes go back to the free chain, up to the first that still holds something.
  while (world.nodes[n].first == 0 && world.nodes[n].above == kNoNode && world.nodes[n].below == kNoNode &&
         n != kRootNode) {
    AreaNode& node = world.nodes[n];
    const std::uint16_t parent = node.parent;
    node.contents_mask = node.link_mask = 0;
    node.parent = world.free_node;
    world.free_node = n;
    AreaNode& up = world.nodes[parent];
    if (up.above == n) up.above = kNoNode;
    if (up.below == n) up.below = kNoNode;
    n = parent;
  }
  recompute_masks(world, n);
}

void area_entities(const World& world, const Vec3& mins, const Vec3& maxs, std::int32_t mask,
                   std::vector<std::uint16_t>& out) {
  walk_area(world, mins, maxs, mask, [&](std::uint16_t number, const WorldEntity&) { out.push_back(number); });
}

std::int32_t point_contents(const World& world, const Vec3& point, std::uint16_t pass_entity, std::int32_t mask) {
  std::int32_t contents = cm::shape_point_contents(world.collision, point, cm::TraceShape::world());
  walk_area(world, point, point, mask, [&](std::uint16_t number, const WorldEntity& e) {
    if (number == pass_entity) return;
    contents |= cm::placed_shape_contents(world.collision, point, entity_shape(e), e.origin, e.angles);
  });
  return contents & mask;
}

cm::Trace World::trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::int32_t mask) const {
  return world::trace_box(*this, start, end, mins, maxs, pass_entity, mask);
}

std::int32_t World::point_contents(const Vec3& point, std::uint16_t pass_entity, std::int32_t mask) const {
  return world::point_contents(*this, point, pass_entity, mask);
}

}  // namespace sim::world
