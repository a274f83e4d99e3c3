/*
 * Keeps a collision world in step with the newest snapshot. new_entity_world wraps the map's
 * collision data with nothing linked, and each link_entities call then takes out what the previous
 * call put in, using the numbers remembered in linked, before it adds the new frame's solid
 * entities.
 */
#include "net/snapshot_world.h"

#include <utility>

namespace net {
namespace {

constexpr std::int32_t kPlayerBodyContents = 0x2000000;
constexpr std::uint32_t kProneBit = 1u << 0;
constexpr std::uint32_t kCrouchedBit = 1u << 1;

// Players that block nobody: dead, spectating, in a cut-scene and the like.
bool is_passable_move_type(std::uint8_t move_type) {
  switch (move_type) {
    case 2: case 3: case 4: case 5: case 7: case 8:
      return true;
    default:
      return false;
  }
}

float body_height(std::uint32_t move_word) {
  // Prone is tested first, so a word with both bits set gives 30 and not 50.
  if ((move_word & kProneBit) != 0) return 30;
  if ((move_word & kCrouchedBit) != 0) return 50;
  return 70;
}

}  // namespace

std::expected<SnapshotWorld, sim::world::WorldError> snapshot::new_entity_world(
    std::shared_ptr<const sim::cm::Clipmap> clip_map) {
  auto world = sim::world::new_world(std::move(clip_map));
  if (!world) return std::unexpected(world.error());
  return SnapshotWorld{std::move(*world), {}};
}

void snapshot::link_entities(SnapshotWorld& world, const SnapshotFrame& frame, std::uint16_t own_client) {
  // Unlinking comes first, so entities that have left the frame or stopped being solid do not stay
  // behind as obstacles.
  for (const std::uint16_t number : world.linked) sim::world::unlink_entity(world.world, number);
  world.linked.clear();
  for (const EntityState& state : frame.entities) {
    sim::world::LinkParams params;
    params.owner = sim::world::kNoEntity;
    params.origin = {state.origin[0], state.origin[1], state.origin[2]};
    if (state.type == entity_type::kBrushMover) {
      params.kind = sim::world::EntityKind::BrushModel;
      params.model = state.model;
      // For a brush mover the flags field carries its contents.
      params.contents = static_cast<std::int32_t>(state.flags);
      params.angles = {state.angles[0], state.angles[1], state.angles[2]};
    } else if (state.type == entity_type::kPlayer) {
      // Skipped players are never added to linked, so the next call does not try to unlink them.
      if (is_passable_move_type(state.move_type) || state.other_num == own_client) continue;
      params.kind = sim::world::EntityKind::Box;
      params.contents = kPlayerBodyContents;
      params.mins = {-15, -15, 0};
      // The box starts at the origin and grows upwards, 70 units for a standing player.
      params.maxs = {15, 15, body_height(state.move_word)};
    } else {
      continue;
    }
    sim::world::link_entity(world.world, state.number, params);
    world.linked.push_back(state.number);
  }
}

}  // namespace net
