// The entity world of one loaded map: the collision world, the map's props, 1024 entity slots and a tree of
// area nodes that sorts the linked entities by where they lie, so that traces, sight tests and area queries
// look only at entities near them. Entity numbers 0 to 1021 can be linked; kWorldEntity (1022) stands for
// the map itself in a trace's answer and kNoEntity (1023) for none.
//
//   auto world = sim::world::new_world(clip_map);
//   if (!world) return std::unexpected(world.error().text());
//   sim::world::link_entity(*world, number, {.kind = sim::world::EntityKind::Box, .contents = body, ...});
//   const sim::cm::Trace t = sim::world::trace_box(*world, from, to, mins, maxs, number, mask);
//
// Everything is allocated by new_world; linking, unlinking, traces and walks allocate nothing (an area
// query appends to its caller's list). A World belongs to the thread that made it and has no locks.
//
// Beside it: trajectories (trajectory.h) and the static props that line traces stop on (props.h).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "sim/cm/map.h"
#include "sim/cm/trace.h"
#include "sim/cm/trace_world.h"
#include "sim/props.h"

namespace sim::world {

using cm::kNoEntity;
using cm::kWorldEntity;

inline constexpr std::size_t kEntitySlots = 1024;
inline constexpr std::uint16_t kLastLinkable = 1021;
inline constexpr std::size_t kAreaNodeCount = 1024;
// Node 0 means "no node" and is never used; node 1 is the root.
inline constexpr std::uint16_t kNoNode = 0;
inline constexpr std::uint16_t kRootNode = 1;
// A region this long or shorter on its longer side is never split.
inline constexpr float kSmallestSplitRegion = 512;

enum class EntityKind : std::uint16_t { Box = 0, BrushModel = 1, Free = 2 };

// Horizontal bounds: min x, min y, then max x, max y, indexed by axis.
struct AreaRegion {
  std::array<float, 2> min{};
  std::array<float, 2> max{};
};

struct WorldEntity {
  EntityKind kind = EntityKind::Free;
  std::uint16_t model = 0;  // the inline model of a brush model
  std::int32_t contents = 0;
  Vec3 origin{};
  Vec3 angles{};  // degrees, snapped to whole degrees within 0.001
  Vec3 mins{};    // relative to the origin; a brush model's are its inline model's bounds
  Vec3 maxs{};
  std::uint16_t owner = kNoEntity;
  Vec3 absmin{};  // the world-space bounds it is sorted and culled by
  Vec3 absmax{};
  // What the traces may meet in it: all bits for a box, the inline model's contents for a brush model.
  std::uint32_t link_mask = 0;
  std::uint16_t node = kNoNode;  // the node whose list holds it
  std::uint16_t next = 0;        // the next entity of that list as number + 1, 0 at the end
};

struct AreaNode {
  // Never smaller than the OR of what is listed at or below this node.
  std::uint32_t contents_mask = 0;
  std::uint32_t link_mask = 0;
  float dist = 0;
  std::uint16_t above = kNoNode;  // for entities whose absmin on the axis is greater than dist
  std::uint16_t below = kNoNode;  // for entities whose absmax on the axis is less than dist
  std::uint16_t first = 0;        // first listed entity as number + 1, 0 when empty
  // While the node is free, the next free node.
  std::uint16_t parent = kNoNode;
  std::uint8_t axis = 0;  // 0 x or 1 y: nodes never split on z
};

struct LinkParams {
  EntityKind kind = EntityKind::Box;
  std::uint16_t model = 0;
  std::int32_t contents = 0;
  Vec3 origin{};
  Vec3 angles{};
  Vec3 mins{};  // boxes only
  Vec3 maxs{};
  std::uint16_t owner = kNoEntity;
};

struct WorldError {
  std::string detail;
  std::string text() const { return detail; }
};

struct World final : cm::TraceWorld {
  cm::CollisionWorld collision;
  props::PropGrid props;
  std::vector<WorldEntity> entities;  // kEntitySlots, by entity number
  std::vector<AreaNode> nodes;        // kAreaNodeCount, by node number
  AreaRegion bounds;
  std::uint16_t free_node = kNoNode;  // head of the free-node chain

  cm::Trace trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                      std::uint16_t pass_entity, std::int32_t mask) const override;
  std::int32_t point_contents(const Vec3& point, std::uint16_t pass_entity, std::int32_t mask) const override;
};

// Builds the collision world and the props of the clip map; a map either refuses is refused.
std::expected<World, WorldError> new_world(std::shared_ptr<const cm::Clipmap> clip_map);

// (Re)links an entity. Numbers above kLastLinkable are ignored; zero contents, or a brush model without
// contents or beyond the clip map's models, leave it unlinked.
void link_entity(World& world, std::uint16_t number, const LinkParams& params);
// Removes an entity from the area tree; the slot keeps its other fields. Numbers above kLastLinkable and
// unlinked entities are ignored.
void unlink_entity(World& world, std::uint16_t number);

struct FoundNode {
  std::uint16_t node = kRootNode;
  AreaRegion region;  // the node's own region, or the half on the box's side where the node lacks a child
};
// The node that holds a box with those absolute bounds. Every node on the way takes contents and link mask
// into its masks (zeros look without marking).
FoundNode find_area_node(World& world, const Vec3& absmin, const Vec3& absmax, std::uint32_t contents,
                         std::uint32_t link_mask);

// Appends the number of every linked entity whose contents meet the mask and whose absolute bounds touch the
// box (both sides inclusive), in the order of the area walk.
void area_entities(const World& world, const Vec3& mins, const Vec3& maxs, std::int32_t mask,
                   std::vector<std::uint16_t>& out);

// The map's and the linked entities' contents at a point (the pass entity's own excluded), ANDed with the mask.
std::int32_t point_contents(const World& world, const Vec3& point, std::uint16_t pass_entity, std::int32_t mask);

// A box swept through the map and then the entities along its way. The pass entity, every entity it owns
// and every entity its owner owns are not hit (kNoEntity skips nothing). The answer's entity is the one hit,
// kWorldEntity for the map, kNoEntity for nothing.
cm::Trace trace_box(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                    std::uint16_t pass_entity, std::int32_t mask);
// A point swept the same way that also stops on props; a hit entity reports its contents and material −1.
cm::Trace trace_line(const World& world, const Vec3& start, const Vec3& end, std::uint16_t pass_entity,
                     std::int32_t mask);

struct PositionTest {
  bool is_solid = false;
  std::uint16_t entity = kNoEntity;
};
// Is a box at a point stuck, and in what?
PositionTest test_position(const World& world, const Vec3& point, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::int32_t mask);

// The blocker id of the map (cm::sight_trace, with the hint) or cm::kBlockedByShape for an entity. Entities
// that are either skip entity or owned by one never block.
std::int32_t sight_trace(const World& world, std::int32_t hint, const Vec3& start, const Vec3& end, const Vec3& mins,
                         const Vec3& maxs, std::uint16_t pass_entity, std::uint16_t second_skip_entity,
                         std::int32_t mask);
bool sight_trace_passed(const World& world, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                        std::uint16_t pass_entity, std::uint16_t second_skip_entity, std::int32_t mask);
// Does that one entity block a point segment? False for a number that names no linked-kind slot.
bool sight_trace_entity(const World& world, std::uint16_t number, const Vec3& start, const Vec3& end,
                        std::int32_t mask);

}  // namespace sim::world
