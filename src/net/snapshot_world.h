// The collision world the client predicts its own player in: the map's collision data with the solid
// entities of the newest snapshot linked into it (movers as their brush models, other players as boxes).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "net/snapshot.h"
#include "sim/world.h"

namespace net {

struct SnapshotWorld {
  sim::world::World world;
  std::vector<std::uint16_t> linked;  // what link_entities put in, taken out again by the next call
};

namespace snapshot {

std::expected<SnapshotWorld, sim::world::WorldError> new_entity_world(std::shared_ptr<const sim::cm::Clipmap> clip_map);
// Replaces the entities linked before with the frame's solid ones; the own player is never linked.
void link_entities(SnapshotWorld& world, const SnapshotFrame& frame, std::uint16_t own_client);

}  // namespace snapshot
}  // namespace net
