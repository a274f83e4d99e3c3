/*
 * Turns snapshot entities into parts and placements to draw. Script models are sampled slightly in
 * the past, then pass through model lookup, prop simulation, attachments and posing before their
 * bolted effects and laser are placed on the finished parts. Brush models are instead carried
 * forward from the newest snapshot, and item weapons are drawn where the given entities say.
 * Counters and scratch lists live in the netplay's bodies and last from frame to frame. An entity
 * whose model or weapon data is missing is warned about and skipped, and the rest of the frame
 * goes on.
 */
#include "client/netplay/script_models.h"

#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "net/game_state.h"
#include "net/view.h"
#include "sim/orient/orient.h"
#include "sim/weapon/table.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
// Sampling this far back leaves room for a later snapshot to interpolate towards: at server time
// 5000 the entities are taken at 4900.
constexpr std::int32_t kRenderDelayMs = 100;

// Looks up by view first, so a string is built only for a name that is new to the set. The same
// names come back each frame.
void insert_name(NameSet& set, std::string_view name) {
  if (!set.contains(name)) set.emplace(name);
}

// The laser starts at "tag_laser", else at "tag_flash"; a model with neither casts none.
void cast_laser(Netplay& netplay, ScriptModelServices& services, const net::EntityState& entity,
                std::span<const PartInstance> parts) {
  std::optional<TagPlacement> tag = services.tag_transform(parts, "tag_laser");
  if (!tag) tag = services.tag_transform(parts, "tag_flash");
  if (!tag) return;
  // The first axis is forward, the order in which single_part fills them.
  const Vec3& forward = tag->axes[0];
  const Vec3 end{tag->origin[0] + forward[0] * kLaserRange, tag->origin[1] + forward[1] * kLaserRange,
                 tag->origin[2] + forward[2] * kLaserRange};
  const sim::cm::Trace hit =
      netplay.entity_world.world.trace_box(tag->origin, end, {}, {}, entity.number, kLaserMask);
  // The fraction sets both length and brightness: a hit at 0.4 gives a beam of 600 units with
  // alpha 153. A miss has fraction 1 and still adds a beam, at the full 1500 units with alpha 0
  // and no mark.
  const float length = kLaserRange * hit.fraction;
  netplay.beams.push_back(Beam{
      .start = tag->origin,
      .end = {tag->origin[0] + forward[0] * length, tag->origin[1] + forward[1] * length,
              tag->origin[2] + forward[2] * length},
      .length = length,
      .alpha = std::round(255.0f * (1.0f - hit.fraction)),
      .marked = hit.fraction < 1.0f && hit.surface_flags != 0,
  });
}

// Bolted effects on this entity are placed on its fresh parts.
void place_bolted(ScriptModelServices& services, const net::EntityState& entity, std::span<const PartInstance> parts) {
  services.update_bolted(entity.number, entity.model, parts);
}

}  // namespace

// The axes go in as forward, left, up. cast_laser reads the first one as its direction, so the
// order must hold.
PartInstance single_part(std::shared_ptr<const void> model, const Placement& at) {
  const sim::orient::Axes axes = sim::orient::axes_from_angles(at.angles);
  return PartInstance{.model = std::move(model), .origin = at.origin, .axes = {axes.forward, axes.left, axes.up},
                      .scale = 1.0f};
}

std::vector<PartInstance> script_models(Netplay& netplay, ScriptModelServices& services, float frame_time,
                                        std::int32_t server_time, std::uint16_t local_client, bool night_vision) {
  std::vector<PartInstance> out;
  // This return and the one below leave before the stats are touched and before prop_upkeep runs,
  // so the counters keep their last values and unseen props do not age meanwhile.
  if (!netplay.play.script_models_drawn) return out;
  const net::ui::GameState* state = game_state_of(netplay.connection);
  // A game state still arriving has not all its model names yet: the snapshots that come with it would name
  // none of their models.
  if (state == nullptr || state->loading) return out;
  ScriptModelStats& stats = netplay.bodies.script_stats;
  // Emptied each frame, so it lists what is missing now. The drawn names and the parts maximum are
  // not reset here and build up.
  stats.unloaded.clear();
  const std::vector<net::EntityState> entities =
      net::view::entity_lerped(netplay.connection.view, server_time - kRenderDelayMs, true, local_client);
  // This list and the two scratch lists belong to the netplay so that their storage is reused;
  // each is refilled before it is read.
  std::vector<std::uint16_t>& used = netplay.bodies.props_used;
  used.clear();
  std::vector<ModelAttachment>& attached = netplay.bodies.scratch_attached;
  std::vector<PartInstance>& parts = netplay.bodies.scratch_parts;
  std::uint64_t seen = 0;
  std::uint64_t drawn = 0;
  for (const net::EntityState& entity : entities) {
    if (entity.type != net::entity_type::kClientModel && entity.type != net::entity_type::kScriptModel) continue;
    const std::string_view name = net::ui::model_name(*state, entity.model);
    // Counted before the lookup, so seen minus drawn is the number of entities skipped for a
    // missing model or an unplaced prop.
    ++seen;
    const auto model = content::find_xmodel(netplay.content_registry, name);
    if (!model) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "script-model", kTarget, "script model not loaded", {{"model", name}});
      insert_name(stats.unloaded, name);
      continue;
    }
    Placement at{sim::to_vec3(entity.origin), sim::to_vec3(entity.angles)};
    // A physics prop is drawn where the client's simulation has it, not where the snapshot says.
    // One without a placement is skipped before it joins the used list, so the upkeep treats it as
    // unseen.
    if ((entity.flags & kEntityPhysicsProp) != 0) {
      const std::optional<Placement> prop = services.simulate_prop(entity, frame_time, netplay.entity_world.world);
      if (!prop) continue;
      at = *prop;
      used.push_back(entity.number);
    }
    services.attachments(entity, attached);
    // The attachment list is replaced by its service, but the parts are appended to, so the last
    // entity's parts must go first.
    parts.clear();
    auto posed = services.posed_instance(model, attached);
    if (!posed) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "script-pose", kTarget, "script model rest pose failed", {{"model", name}, {"error", posed.error()}});
      // Without a pose the model is drawn alone at its placement, and its attachments are left out
      // for this frame.
      parts.push_back(single_part(model, at));
    } else {
      const Vec3 pose_angles = sim::to_vec3(entity.angles2);
      // Pose angles are tested first because they need the posed instance even for a model with no
      // attachments. Only a model with neither takes the short way as one part.
      if (pose_angles != Vec3{}) {
        services.angled_parts(posed->get(), at, pose_angles, parts);
      } else if (attached.empty()) {
        parts.push_back(single_part(model, at));
      } else {
        services.part_instances(posed->get(), at, parts);
      }
    }
    stats.parts_max = std::max<std::uint64_t>(stats.parts_max, parts.size());
    place_bolted(services, entity, parts);
    if ((entity.flags & kEntityLaser) != 0 && night_vision && netplay.play.settings.night_vision_effects) {
      cast_laser(netplay, services, entity, parts);
    }
    insert_name(stats.names, name);
    // Copied, not moved: the scratch list serves the next entity as well.
    out.insert(out.end(), parts.begin(), parts.end());
    ++drawn;
  }
  stats.seen = seen;
  stats.drawn = drawn;
  // Has to wait for the end of the loop. With the list half filled, props drawn this frame would
  // age as if unseen.
  services.prop_upkeep(frame_time, used);
  return out;
}

std::vector<BrushModelPlacement> brush_models(Netplay& netplay, const net::SnapshotFrame& newest,
                                              std::int32_t server_time) {
  std::vector<BrushModelPlacement> out;
  // The offset stops at the move's end and at 250 ms past the frame.
  const std::int32_t elapsed = server_time - newest.server_time;
  std::uint64_t announced = 0;
  for (const net::EntityState& entity : newest.entities) {
    if (entity.type != net::entity_type::kBrushMover) continue;
    ++announced;
    // The range check comes first and guards the lookup; an index past the list counts as having
    // no surfaces.
    if (entity.model >= netplay.brush_model_has_surfaces.size() || !netplay.brush_model_has_surfaces[entity.model]) {
      continue;
    }
    // Adds the movement since the frame: at 100 units a second, 100 ms after it, the offset is 10
    // units.
    const Vec3 offset = net::view::mover_offset(entity, elapsed);
    out.push_back({{entity.origin[0] + offset[0], entity.origin[1] + offset[1], entity.origin[2] + offset[2]},
                   sim::to_vec3(entity.angles),
                   entity.model});
  }
  // What the renderer then draws of them is counted by note_brush_models_drawn: one without surfaces is
  // seen and missed.
  netplay.bodies.script_stats.brush_seen = announced;
  return out;
}

void note_brush_models_drawn(Netplay& netplay, std::uint64_t drawn) {
  ScriptModelStats& stats = netplay.bodies.script_stats;
  stats.brush_max = std::max(stats.brush_max, drawn);
}

std::vector<PartInstance> item_weapons(Netplay& netplay, ScriptModelServices& services,
                                       std::span<const net::EntityState> entities) {
  std::vector<PartInstance> out;
  for (const net::EntityState& entity : entities) {
    if (entity.type != net::entity_type::kWeaponItem) continue;
    const std::string_view name = sim::weapon::weapon_table::weapon_name(netplay.weapons, entity.weapon);
    const auto weapon = content::find_weapon(netplay.content_registry, name);
    if (!weapon) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "item-weapon", kTarget, "item weapon data missing", {{"weapon", name}});
      continue;
    }
    const auto& models = assets::zone::weapon_roles::world_models(weapon->refs);
    // An index past the list or an empty slot falls back to the first model, so index 200 in a
    // short list draws model 0. That one may be empty too, hence the check that follows.
    std::shared_ptr<const assets::zone::XModel> model =
        entity.model < models.size() && models[entity.model] ? models[entity.model] : models[0];
    if (!model) continue;
    out.push_back(single_part(model, {sim::to_vec3(entity.origin), sim::to_vec3(entity.angles)}));
    // Hands over just the part added above; the list also holds the weapons before it, whose parts
    // belong to other entities.
    place_bolted(services, entity, std::span(out).last(1));
  }
  return out;
}

}  // namespace netplay
