/*
 * Builds the collision world from the server's clip map and translates between the game's records
 * and the sim world's types. make_level_world comes first, and the other functions work on the
 * world or trace they are given and keep no state of their own.
 */
#include "server/game/play/world.h"

#include "logging/log.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "sim/cm/query.h"

namespace server::play {

namespace {

constexpr std::string_view kTarget = "server::game";

}  // namespace

std::optional<sim::world::World> make_level_world(Server& server) {
  auto clip_map = server.content ? server.content->clip_map(server) : nullptr;
  if (!clip_map) return std::nullopt;
  auto world = sim::world::new_world(std::move(clip_map));
  // Only a refused clip map is logged. A missing one returns quietly above, since a map may have
  // no collision data.
  if (!world) {
    logging::warn(kTarget, "collision world refused", {{"map", server.map_name.value_or("")}, {"why", world.error().text()}});
    return std::nullopt;
  }
  return std::move(*world);
}

void link(sim::world::World& world, std::uint16_t number, const LinkRecord& record) {
  sim::world::LinkParams params;
  params.kind = record.brush_model ? sim::world::EntityKind::BrushModel : sim::world::EntityKind::Box;
  // The 0 is only a filler for box entities, whose kind already says that no brush model applies.
  params.model = record.brush_model.value_or(0);
  params.contents = static_cast<std::int32_t>(record.contents);
  params.origin = record.origin;
  params.angles = record.angles;
  params.mins = record.mins;
  params.maxs = record.maxs;
  params.owner = record.owner;
  sim::world::link_entity(world, number, params);
}

std::optional<InlineModel> inline_model(const sim::world::World& world, std::uint16_t index) {
  const auto& models = *world.collision.clip_map->sub_models;
  // The index may come from a model name in the map, so it is checked first: with 3 sub models, 0
  // to 2 pass and 3 gives none.
  if (index >= models.size()) return std::nullopt;
  const auto mins = models[index].mins();
  const auto maxs = models[index].maxs();
  return InlineModel{{mins[0], mins[1], mins[2]},
                     {maxs[0], maxs[1], maxs[2]},
                     static_cast<std::uint32_t>(sim::cm::model_contents(world.collision, index))};
}

WorldTrace world_trace(const sim::cm::Trace& trace) {
  return WorldTrace{.fraction = trace.fraction,
                    .normal = trace.normal,
                    .surface_flags = trace.surface_flags,
                    .contents = static_cast<std::uint32_t>(trace.contents),
                    .entity = trace.entity,
                    .start_solid = trace.start_solid,
                    .all_solid = trace.all_solid};
}

std::optional<WorldBounds> linked_bounds(const sim::world::World& world, std::uint16_t number) {
  // A 16-bit number can lie past the entity array, so this check has to come before the lookup.
  if (number > sim::world::kLastLinkable) return std::nullopt;
  const sim::world::WorldEntity& e = world.entities[number];
  // An entity in no node isn't linked, and its stored bounds would not describe a place in the
  // world.
  if (e.node == sim::world::kNoNode) return std::nullopt;
  return WorldBounds{e.absmin, e.absmax};
}

}  // namespace server::play
