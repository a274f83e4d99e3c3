#include "client/netplay/live/services.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "audio/engine/engine.h"
#include "client/effects/bolted.h"
#include "client/effects/event_effects.h"
#include "client/effects/mapfx.h"
#include "client/effects/update.h"
#include "client/look/beam_light.h"
#include "client/look/beams.h"
#include "client/look/shock.h"
#include "client/netplay/aim.h"
#include "client/netplay/attach.h"
#include "client/netplay/autoplay/driver.h"
#include "client/netplay/lookups.h"
#include "client/netplay/predict.h"
#include "client/netplay/vehicles.h"
#include "client/props/physics_model.h"
#include "client/viewmodel/view_model.h"
#include "content/registry.h"
#include "fx/system.h"
#include "fx/world.h"
#include "net/connection.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "sim/orient/orient.h"

namespace netplay::live {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The game state's sound names as the loops read them (index n names entry n - 1); most frames change none.
void copy_alias_names(std::span<const std::string> names, std::vector<std::string>& out) {
  if (out.size() != names.size()) out.resize(names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (out[n] != names[n]) out[n] = names[n];
  }
}

constexpr std::uint32_t kBreathHeldFlag = 0x4;     // of the player state's weapon flags
constexpr std::uint32_t kExtraBreathPerk = 0x10;

// Seconds as whole milliseconds, saturated to 32 bits: a tunable may be as large as a float allows.
std::int64_t saturated_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  return static_cast<std::int64_t>(std::clamp(ms, double{INT32_MIN}, double{INT32_MAX}));
}

// The longest the player may hold its breath, as the weapon step reckons it: the hold time, longer with the
// extra-breath perk. Past it the release is a gasp.
std::int32_t longest_breath_ms(const sim::pm::MoveParams& params, std::uint32_t perks) {
  std::int64_t hold = saturated_ms(params.player_breath_hold_time);
  if ((perks & kExtraBreathPerk) != 0) hold += saturated_ms(params.perk_extraBreath);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(hold, INT32_MIN, INT32_MAX));
}
// A physics script model unseen this long is forgotten; seen again, it is launched afresh.
constexpr float kPropUnseenSeconds = 5.0f;
constexpr std::int32_t kSolid = 1;

fx::FxPlacement placement_of(const TagPlacement& tag) {
  return {.origin = tag.origin, .axes = tag.axes};
}

effects::TagPlacement tag_slot(const std::optional<TagPlacement>& tag) {
  if (!tag) return {};
  return {.present = 1, .placement = placement_of(*tag)};
}

bool connected(const Netplay& netplay) {
  return std::holds_alternative<net::connection::Connected>(netplay.connection.state) ||
         std::holds_alternative<net::connection::PlayingDemo>(netplay.connection.state);
}

// Only these kinds make the sounds handed over with the frame's events: a shot's own sound is the shooter's
// entity event, played with the other entity sounds.
bool makes_impact_sound(const events::EntityEvent& event) {
  return std::holds_alternative<events::BulletImpact>(event) || std::holds_alternative<events::Explosion>(event) ||
         std::holds_alternative<events::Dud>(event) || std::holds_alternative<events::MissileBounce>(event) ||
         std::holds_alternative<events::MeleeHit>(event);
}

std::string text_of(const assets::zone::SharedText& text) { return text ? *text : std::string(); }

sound::WeaponSounds weapon_sounds_of(std::shared_ptr<const assets::zone::ZoneWeaponDef> definition) {
  namespace roles = assets::zone::weapon_roles;
  const assets::zone::ZoneWeaponRefs& refs = definition->refs;
  sound::WeaponSounds sounds{.impact_type = definition->numbers.impact_type,
                             .explosion_kind = definition->numbers.proj_explosion,
                             .explosion = text_of(roles::explosion_sound(refs)),
                             .dud = text_of(roles::dud_sound(refs)),
                             .pickup = {text_of(roles::pickup_sound(refs, false)), text_of(roles::pickup_sound(refs, true))},
                             .ammo_pickup = {text_of(roles::ammo_pickup_sound(refs, false)),
                                             text_of(roles::ammo_pickup_sound(refs, true))}};
  if (const auto& bounces = roles::bounce_sounds(refs)) {
    sounds.bounce.reserve(bounces->size());
    for (const assets::zone::SharedText& bounce : *bounces) sounds.bounce.push_back(text_of(bounce));
  }
  sounds.definition = std::move(definition);
  return sounds;
}

}  // namespace

const sound::WeaponSounds* WeaponSoundTable::find(std::uint16_t index) {
  // Indices come from the server: only the table's own get an entry.
  if (!netplay_.weapons.contains(index)) return nullptr;
  const std::string_view name = sim::weapon::weapon_table::weapon_name(netplay_.weapons, index);
  auto it = entries_.find(index);
  if (it == entries_.end() || it->second.name != name) {
    Entry entry{.name = std::string(name), .sounds = std::nullopt};
    if (auto definition = content::find_weapon(netplay_.content_registry, name)) {
      entry.sounds = weapon_sounds_of(std::move(definition));
    }
    it = entries_.insert_or_assign(index, std::move(entry)).first;
  }
  return it->second.sounds ? &*it->second.sounds : nullptr;
}

// ---- the snapshot application and the script models ----

bool LiveScene::reset_bolted(std::uint16_t entity) {
  if (parts_.effects == nullptr) return false;
  effects::clear_bolt_marks(*parts_.effects);
  return std::ranges::any_of(parts_.effects->bolt_requests,
                             [&](const effects::BoltRequest& request) { return request.entity == entity; });
}

void LiveScene::update_bolted(std::uint16_t entity, std::uint16_t model_index, std::span<const PartInstance> parts) {
  if (parts_.effects == nullptr || parts_.library == nullptr) return;
  const auto& requests = parts_.effects->bolt_requests;
  // Most entities carry no bolted effect: the tag lookup is made only for those that do.
  if (std::ranges::none_of(requests, [&](const effects::BoltRequest& r) { return r.entity == entity; })) return;
  effects::update_bolted(*parts_.effects, entity, model_index, [&](std::string_view tag) -> std::optional<fx::FxPlacement> {
    const auto place = tag_transform(parts, tag);
    if (!place) return std::nullopt;
    return placement_of(*place);
  });
}

void LiveScene::weapon_points(const std::unordered_map<std::uint16_t, WeaponPoints>& points) {
  if (parts_.effects == nullptr) return;
  // The other players' weapon tags, which muzzle flashes and brass of their shots are placed at; a player
  // this application did not place keeps no tags.
  auto& tags = parts_.effects->tags;
  tags.clear();
  for (const auto& [client, point] : points) {
    effects::TagRecord& record = tags[client];
    record.slots[effects::kFlashTag] = tag_slot(point.flash);
    record.slots[effects::kBrassTag] = tag_slot(point.brass);
  }
}

void LiveScene::play_item_sound(const ItemSoundContext& context, std::uint8_t event, std::uint8_t parameter,
                                std::uint8_t sequence) {
  if (parts_.sound == nullptr) return;
  sound::EntityEventContext played;
  // A pickup's parameter names the weapon picked up, whose pickup sounds it plays.
  if (weapon_sounds_ != nullptr) played.weapons = [this](std::uint16_t index) { return weapon_sounds_->find(index); };
  if (context.weapon != nullptr) {
    played.held = content::find_weapon(context.content, context.weapon->refs.name ? *context.weapon->refs.name : "");
  }
  played.origin = context.origin;
  played.entity = context.entity;
  sound::play_entity_event(*parts_.sound, played, event, parameter, sequence);
  // The game state tracks a burst by the voice its shot started: it reads the record back by sequence.
  const auto record = parts_.sound->fire_records.find(context.entity);
  if (netplay_.sound_state && record != parts_.sound->fire_records.end()) {
    netplay_.sound_state->shots[context.entity] = {.sequence = record->second.sequence,
                                                   .present = record->second.status == sound::PlayStatus::Started,
                                                   .value = static_cast<std::int32_t>(record->second.value)};
  }
}

void LiveScene::attachments(const net::EntityState& entity, std::vector<ModelAttachment>& out) {
  const net::ui::GameState* state = game_state_of(netplay_.connection);
  std::size_t count = 0;
  if (state != nullptr) {
    const std::string_view own = net::ui::model_name(*state, entity.model);
    count = attach::resolve_tag_into(*state, netplay_.content_registry, entity.slots, own, resolved_);
  }
  // Entries leave `out` for the spare list and come back from it, their texts' room with them: entities
  // with more and fewer attachments take turns in one list every frame.
  while (out.size() > count) {
    spare_.push_back(std::move(out.back()));
    out.pop_back();
  }
  while (out.size() < count) {
    if (spare_.empty()) {
      out.emplace_back();
    } else {
      out.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i].model.assign(resolved_[i].model);
    out[i].tag.assign(resolved_[i].tag);
  }
}

std::optional<std::string_view> LiveScene::weapon_world_model(const assets::zone::ZoneWeaponDef& weapon,
                                                              std::uint8_t option) {
  auto name = weapon_model_name(weapon, option);
  if (!name) return std::nullopt;
  weapon_model_ = std::move(*name);
  return weapon_model_;
}

std::optional<std::string_view> LiveScene::melee_model(const assets::zone::ZoneWeaponDef&) {
  // No row of the weapon record holds a melee model (see weapon_roles): a melee swing shows the weapon alone.
  return std::nullopt;
}

bool LiveScene::held_weapon_visible(const sim::cm::TraceWorld& world, const assets::zone::XModel& weapon,
                                    const TagPlacement& tag, const std::optional<Vec3>& eye, std::uint16_t entity) {
  // The weapon reaches from its bounds' back to their front along the tag's forward axis.
  const float start = weapon.mins[0];
  const float extent = weapon.maxs[0] - weapon.mins[0];
  if (!std::isfinite(start) || !std::isfinite(extent)) return true;
  return segment_clear(world, eye, entity, Ray{.origin = tag.origin, .direction = tag.axes[0]}, start, extent);
}

std::uint8_t LiveScene::surface_under(const Vec3& point, const Vec3& normal) {
  constexpr float kProbe = 8.0f;
  const Vec3 start{point[0] + normal[0] * kProbe, point[1] + normal[1] * kProbe, point[2] + normal[2] * kProbe};
  const Vec3 end{point[0] - normal[0] * kProbe, point[1] - normal[1] * kProbe, point[2] - normal[2] * kProbe};
  const sim::cm::Trace trace =
      netplay_.entity_world.world.trace_box(start, end, {0, 0, 0}, {0, 0, 0}, sim::cm::kNoEntity, kSolid);
  return static_cast<std::uint8_t>((trace.surface_flags >> 20) & 0x1F);
}

std::optional<Placement> LiveScene::simulate_prop(const net::EntityState& entity, float frame_time,
                                                 const sim::cm::TraceWorld&) {
  const net::ui::GameState* state = game_state_of(netplay_.connection);
  const auto model = state == nullptr
                         ? nullptr
                         : content::find_xmodel(netplay_.content_registry, net::ui::model_name(*state, entity.model));
  if (model == nullptr) return std::nullopt;
  // The props' own push settings, so that a launched script model flies as a struck prop does.
  static const props::Props kDefaults;
  const props::Props& settings = parts_.props != nullptr ? *parts_.props : kDefaults;
  fx::ClientFxWorld world(netplay_.entity_world.world);
  const auto at =
      props::update_physics_model(physics_, entity, *model, frame_time, world, settings.lift, settings.lever);
  if (!at) return std::nullopt;
  physics_unseen_[entity.number] = 0;
  return Placement{at->origin, at->angles};
}

void LiveScene::prop_upkeep(float frame_time, std::span<const std::uint16_t> used) {
  // The script models' last step of the frame: what no model asked for this frame is let go.
  forget_unused();
  for (auto it = physics_unseen_.begin(); it != physics_unseen_.end();) {
    float& unseen = it->second;
    unseen = std::ranges::find(used, it->first) != used.end() ? 0.0f : unseen + frame_time;
    if (unseen >= kPropUnseenSeconds) {
      physics_.erase(it->first);
      it = physics_unseen_.erase(it);
    } else {
      ++it;
    }
  }
}

std::expected<std::shared_ptr<const void>, std::string> LiveScene::posed_instance(
    const std::shared_ptr<const assets::zone::XModel>& model, std::span<const ModelAttachment> attached) {
  if (parts_.library == nullptr) return std::unexpected(std::string("no model library"));
  if (model == nullptr || model->name == nullptr) return std::unexpected(std::string("the model has no name"));
  // The library's cache is keyed by a text made for each question: the instances already handed out this
  // way are found here without one.
  std::vector<PosedEntry>& entries = posed_cache_[model.get()];
  for (PosedEntry& entry : entries) {
    if (std::ranges::equal(entry.attached, attached)) {
      entry.used = true;
      return entry.posed;
    }
  }
  posed_list_.clear();
  for (const ModelAttachment& a : attached) posed_list_.push_back({a.model, a.tag});
  auto posed = models::posed_instance(*parts_.library, *model->name, posed_list_);
  if (!posed) return std::unexpected(std::move(posed.error()));
  std::shared_ptr<const void> handle(std::move(*posed));
  entries.push_back({.model = model, .attached = {attached.begin(), attached.end()}, .posed = handle, .used = true});
  return handle;
}

void LiveScene::part_instances(const void* posed, const Placement& at, std::vector<PartInstance>& out) {
  // A model that stands where it stood last frame draws the parts it drew then.
  std::vector<PartsEntry>& entries = parts_cache_[posed];
  for (PartsEntry& entry : entries) {
    if (entry.at.origin == at.origin && entry.at.angles == at.angles) {
      entry.used = true;
      out.insert(out.end(), entry.parts.begin(), entry.parts.end());
      return;
    }
  }
  const auto& model = *static_cast<const models::PosedModel*>(posed);
  PartsEntry entry{.at = at, .parts = {}, .used = true};
  for (models::ModelPart& part : models::part_instances(model, at.origin, at.angles, {})) {
    entry.parts.push_back(part_instance(std::move(part)));
  }
  out.insert(out.end(), entry.parts.begin(), entry.parts.end());
  entries.push_back(std::move(entry));
}

void LiveScene::forget_unused() {
  for (auto it = posed_cache_.begin(); it != posed_cache_.end();) {
    // The parts of an instance let go go with it: a later instance may be made at the same address.
    for (const PosedEntry& e : it->second) {
      if (!e.used) parts_cache_.erase(e.posed.get());
    }
    std::erase_if(it->second, [](const PosedEntry& e) { return !e.used; });
    for (PosedEntry& e : it->second) e.used = false;
    it = it->second.empty() ? posed_cache_.erase(it) : std::next(it);
  }
  for (auto it = parts_cache_.begin(); it != parts_cache_.end();) {
    std::erase_if(it->second, [](const PartsEntry& e) { return !e.used; });
    for (PartsEntry& e : it->second) e.used = false;
    it = it->second.empty() ? parts_cache_.erase(it) : std::next(it);
  }
}

void LiveScene::angled_parts(const void* posed, const Placement& at, const Vec3&, std::vector<PartInstance>& out) {
  // The model library poses no model by a second set of angles yet: the model is drawn at rest.
  part_instances(posed, at, out);
}

std::optional<TagPlacement> LiveScene::tag_transform(std::span<const PartInstance> parts, std::string_view tag) {
  if (parts_.library == nullptr) return std::nullopt;
  for (const PartInstance& part : parts) {
    if (part.model == nullptr) continue;
    if (part.posed) {
      if (auto place = tag_among(std::span(&part, 1), *parts_.library, tag)) return place;
      continue;
    }
    // A plain model at rest: its rest pose from the library's cache, placed where the part stands.
    const auto model = std::static_pointer_cast<const assets::zone::XModel>(part.model);
    if (model->name == nullptr) continue;
    auto posed = models::posed_instance(*parts_.library, *model->name, {});
    if (!posed) continue;
    const Vec3 angles = body_angles(part.axes[0], part.axes[2]);
    const auto placed = models::part_instances(**posed, part.origin, angles, {});
    if (auto place = models::tag_transform(placed, *parts_.library, tag)) {
      return TagPlacement{.origin = place->origin, .axes = place->axes};
    }
  }
  return std::nullopt;
}

// ---- the world presentation ----

std::shared_ptr<const assets::zone::ZoneWeaponDef> LiveWorld::weapon(std::uint16_t index) const {
  const std::string_view name = sim::weapon::weapon_table::weapon_name(netplay_.weapons, index);
  if (name.empty()) return nullptr;
  return content::find_weapon(netplay_.content_registry, name);
}

void LiveWorld::effect_settings(const EffectSettings& settings) {
  if (parts_.effects == nullptr) return;
  effects::ClientEffects& fx = *parts_.effects;
  fx.local_client = static_cast<std::int16_t>(settings.local_client);
  fx.tracer.chance = settings.tuning[0];
  fx.tracer.first_person_chance = settings.tuning[1];
  fx.tracer.scale = settings.tuning[2];
  fx.tracer.scale_min_dist = settings.tuning[3];
  fx.tracer.scale_dist_range = settings.range;
  fx.marks = settings.flags[0];
  fx.blood = settings.flags[1];
  fx.brass = settings.flags[2];
  fx.blood_limit = settings.blood_limit;
  fx.blood_limit_ms = settings.blood_limit_ms;
}

void LiveWorld::handle_event(const events::EntityEvent& event) {
  if (parts_.effects == nullptr) return;
  effects::handle_event(*parts_.effects, event, [this](std::uint16_t index) { return weapon(index); });
}

void LiveWorld::play_effect_at(std::string_view name, const Vec3& origin, float yaw, float pitch) {
  if (parts_.effects != nullptr) effects::play_at(*parts_.effects, name, origin, yaw, pitch);
}

void LiveWorld::update_missile_trails(std::span<const MissileTrail> trails) {
  if (parts_.effects == nullptr) return;
  std::vector<effects::Missile> missiles;
  missiles.reserve(trails.size());
  for (const MissileTrail& t : trails) {
    const float speed = std::sqrt(t.velocity[0] * t.velocity[0] + t.velocity[1] * t.velocity[1] + t.velocity[2] * t.velocity[2]);
    const Vec3 direction = speed > 0 ? Vec3{t.velocity[0] / speed, t.velocity[1] / speed, t.velocity[2] / speed}
                                     : Vec3{0, 0, 1};
    missiles.push_back({.position = t.position, .direction = direction, .entity = t.entity, .weapon = t.weapon});
  }
  effects::update_missile_trails(*parts_.effects, missiles, [this](std::uint16_t index) { return weapon(index); });
}

void LiveWorld::follow_model(std::uint16_t entity, const ModelDraw& draw) {
  if (parts_.effects == nullptr || draw.model == nullptr) return;
  const auto& requests = parts_.effects->bolt_requests;
  if (std::ranges::none_of(requests, [&](const effects::BoltRequest& r) { return r.entity == entity; })) return;
  // A projectile is drawn at rest: its tags are those of its rest pose where it flies.
  PartInstance part{.model = draw.model, .origin = draw.origin, .axes = {}, .scale = draw.scale};
  const sim::orient::Axes axes = sim::orient::axes_from_angles(draw.angles);
  part.axes = {axes.forward, axes.left, axes.up};
  LiveScene scene(netplay_, parts_);
  scene.update_bolted(entity, 0, std::span(&part, 1));
}

void LiveWorld::persistent_smoke(std::span<const net::EntityState> entities, std::int32_t now) {
  if (parts_.effects == nullptr) return;
  effects::update_persistent_smoke(*parts_.effects, entities, [this](std::uint16_t index) { return weapon(index); }, now);
}

void LiveWorld::apply_map_fx(std::span<const net::EntityState> entities, MapEffectBook&, const Vec3& view_origin,
                             std::int32_t now) {
  if (parts_.effects == nullptr) return;
  effects::apply_map_fx(*parts_.effects, entities, netplay_.events.effect_names, view_origin, now);
}

void LiveWorld::flush_pending(std::int32_t now) {
  if (parts_.effects == nullptr || netplay_.connection.view.frames.empty()) return;
  effects::flush_pending(*parts_.effects, netplay_.connection.view.frames.back().frame.entities, now);
}

void LiveWorld::update_effects(std::int32_t now, const sim::cm::TraceWorld& world) {
  if (parts_.effects == nullptr) return;
  fx::FxSystem& system = parts_.effects->system;
  effects::update(*parts_.effects, now, netplay_.entity_world.world, world);
  // The pool's queues are emptied after every update whether or not a sound state listens: they would grow.
  for (const fx::FxSoundRequest& request : std::exchange(system.pending_sounds, {})) {
    if (parts_.sound == nullptr || !request.alias || request.alias->empty()) continue;
    sound::play_alias(*parts_.sound, *request.alias, {.position = request.position, .entity = -1, .volume = 1.0f});
  }
  for (const fx::FxBodyImpact& impact : system.pending_impacts) {
    if (!impact.prefix || impact.prefix->empty()) continue;
    // Traced from in front of the surface to behind it: against the impact's normal.
    body_impacts_.push_back({.position = impact.position,
                             .direction = {-impact.normal[0], -impact.normal[1], -impact.normal[2]},
                             .prefix = *impact.prefix});
  }
  system.pending_impacts.clear();
}

std::vector<SurfaceSound> LiveWorld::take_impact_sounds() { return std::exchange(body_impacts_, {}); }

void LiveWorld::spawn_named(std::string_view name, const Vec3& origin) {
  if (parts_.effects == nullptr) return;
  if (parts_.effects->system.library == nullptr) return;
  const fx::EffectDefRef def = fx::find_def(*parts_.effects->system.library, name);
  effects::spawn_kind(*parts_.effects, name, def, fx::FxPlacement{.origin = origin});
}

void LiveWorld::collect_draws(const Vec3& view_origin, const Vec3& view_angles, PresentedWorld&) {
  view_origin_ = view_origin;
  if (parts_.effects == nullptr) return;
  // The world step's angles are radians: yaw, then elevation (up positive); the effects take a pitch that
  // looks down positive.
  effects::collect_draws(*parts_.effects, view_origin, view_angles[0], -view_angles[1], view_angles[2], draws_);
}

EffectCounts LiveWorld::effect_counts() {
  EffectCounts counts;
  if (parts_.effects == nullptr) return counts;
  const effects::ClientEffects& fx = *parts_.effects;
  counts.looped_alive = effects::live_looped_count(fx);
  // The second list is the map's placed ambient effects: alive while the pool still holds them.
  counts.second_alive = static_cast<std::size_t>(
      std::ranges::count_if(parts_.ambient_effects, [&](const ambient::AmbientPlacement& placed) {
        return placed.handle != 0 && fx::find_slot(fx.system, placed.handle);
      }));
  // Of this frame's collection: sprite quads, tracers, decals, and the elements the pool holds.
  counts.draws_and_pools = {static_cast<std::size_t>(draws_.counts.sprites), fx.tracers.size(),
                            static_cast<std::size_t>(draws_.counts.decal_batches),
                            static_cast<std::size_t>(fx.system.live_elements)};
  return counts;
}

void LiveWorld::props_event(const events::EntityEvent& event, const sim::cm::TraceWorld& world) {
  if (parts_.props == nullptr) return;
  props::step(*parts_.props, event, [this](std::uint16_t index) { return weapon(index); }, world);
}

PropStep LiveWorld::advance_props(float seconds) {
  PropStep step;
  if (parts_.props == nullptr) return step;
  props::Props& props = *parts_.props;
  fx::ClientFxWorld fx_world(netplay_.entity_world.world);
  props::step_bodies(props, seconds, fx_world, netplay_.entity_world.world);
  // Bullets that hit props come back as events for the effects and sounds; destroyed props as places.
  step.events = std::exchange(props.surface_hits, {});
  // The props' own impacts know their surface: they join the netplay's queue of surface sounds.
  for (auto& impact : props.impact_sounds) {
    if (!impact.prefix) continue;
    netplay_.surface_sounds.push_back({.position = impact.position, .surface = impact.surface, .prefix = *impact.prefix});
  }
  props.impact_sounds.clear();
  for (const props::PropDestroyFx& destroyed : std::exchange(props.destroy_fx, {})) {
    step.destroyed.push_back(destroyed.frame.origin);
  }
  return step;
}
void LiveWorld::ragdoll_event(const events::EntityEvent& event, std::uint32_t simulating_limit) {
  const auto blast = ragdoll_explosion_of_event(event, [this](std::uint16_t index) { return weapon(index); });
  if (blast) explode_ragdolls(netplay_.bodies.corpses, *blast, simulating_limit);
}

std::optional<std::string_view> LiveWorld::projectile_sound(const assets::zone::ZoneWeaponDef& weapon) {
  const assets::zone::SharedText& name = assets::zone::weapon_roles::projectile_sound(weapon.refs);
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

bool LiveWorld::loop_playing(std::uint16_t entity) { return std::ranges::find(loops_, entity) != loops_.end(); }

bool LiveWorld::sound_ready() { return parts_.sound != nullptr && sound::ready_engine(*parts_.sound) != nullptr; }

void LiveWorld::move_entity_sounds(std::uint16_t entity, const Vec3& position) {
  if (parts_.sound == nullptr) return;
  if (audio::AudioEngine* engine = sound::ready_engine(*parts_.sound)) {
    audio::engine::move_entity_sounds(*engine, entity, position);
  }
}

void LiveWorld::play_alias(std::string_view alias, std::optional<std::uint16_t> entity, const Vec3& position,
                           float volume) {
  if (parts_.sound == nullptr) return;
  sound::play_alias(*parts_.sound, alias,
                    {.position = position, .entity = entity ? std::int32_t{*entity} : -1, .volume = volume});
  if (entity && std::ranges::find(loops_, *entity) == loops_.end()) loops_.push_back(*entity);
}

void LiveWorld::stop_loops_except(std::span<const std::uint16_t> kept) {
  std::erase_if(loops_, [&](std::uint16_t e) { return std::ranges::find(kept, e) == kept.end(); });
}

void LiveWorld::impact_sounds(std::span<const events::EntityEvent> events) {
  if (parts_.sound == nullptr || events.empty()) return;
  const sound::WeaponSoundLookup weapons = [this](std::uint16_t index) { return weapon_sounds_.find(index); };
  // A shooter's place, for the whiz of a bullet passing the listener: where the newest snapshot has it.
  const sound::EntityPositionLookup positions = [this](std::uint16_t number) -> std::optional<std::array<float, 3>> {
    if (netplay_.connection.view.frames.empty()) return std::nullopt;
    const net::EntityState* entity = net::snapshot::find_entity(netplay_.connection.view.frames.back().frame, number);
    if (entity == nullptr) return std::nullopt;
    return std::array<float, 3>{entity->origin[0], entity->origin[1], entity->origin[2]};
  };
  for (const events::EntityEvent& event : events) {
    if (makes_impact_sound(event)) sound::play_event_sounds(*parts_.sound, std::span(&event, 1), weapons, positions);
  }
}

void LiveWorld::play_surface_sound(const SurfaceSound& sound) {
  if (parts_.sound == nullptr || sound.prefix.empty()) return;
  sound::play_surface_alias(*parts_.sound, sound.prefix, sound.surface, sound.position);
}

void LiveWorld::take_lasers(std::span<const Beam> beams) {
  lasers_.clear();
  for (const Beam& beam : beams) {
    const Vec3 d{beam.end[0] - beam.start[0], beam.end[1] - beam.start[1], beam.end[2] - beam.start[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const Vec3 direction = length > 0 ? Vec3{d[0] / length, d[1] / length, d[2] / length} : Vec3{1, 0, 0};
    const float alpha = std::isnan(beam.alpha) ? 0.0f : std::clamp(beam.alpha, 0.0f, 255.0f);
    lasers_.push_back({.start = beam.start,
                       .end = beam.end,
                       .direction = direction,
                       .length = beam.length,
                       .alpha = static_cast<std::uint8_t>(alpha),
                       .hit = beam.marked});
  }
}

void LiveWorld::laser_beams(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) {
  take_lasers(beams);
  // The quads are seen from the view of this frame's draw collection, which runs just before.
  if (auto mesh = look::laser_quads(material, lasers_, view_origin_)) {
    out.beam_quads.push_back({.model = std::make_shared<const render::DynamicMesh>(std::move(*mesh))});
  }
}

void LiveWorld::laser_lights(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) {
  take_lasers(beams);
  for (render::SegmentLightDraw& light : look::laser_lights(material, view_origin_, lasers_)) {
    out.beam_lights.push_back({.model = std::make_shared<const render::SegmentLightDraw>(std::move(light))});
  }
}

// ---- the view model ----

namespace {

class ModuleViewModel final : public BuiltViewModel {
 public:
  explicit ModuleViewModel(viewmodel::ViewModel view) : view_(std::move(view)) {}
  void restart_animation() override { view_.has_previous = false; }
  void update(const ViewModelInputs&, const sim::state::PlayerState& ps, const sim::Vec3& eye, const sim::Vec3& angles,
              float frame_time, std::vector<PartInstance>& parts, std::vector<std::string>& sounds) override {
    viewmodel::update(view_, {ps, eye, angles}, frame_time, parts_);
    for (const models::ModelPart& part : parts_) parts.push_back(part_instance(part));
    for (std::string& alias : view_.pending_sounds) sounds.push_back(std::move(alias));
    view_.pending_sounds.clear();
  }
  ViewModelMotion motion() const override { return {}; }
  ViewModelOverlay overlay() const override {
    const viewmodel::AdsOverlay ads = viewmodel::ads_overlay(view_);
    return {.material = ads.material, .values = ads.values, .fraction = ads.alpha};
  }

 private:
  viewmodel::ViewModel view_;
  std::array<models::ModelPart, 2> parts_{};
};

}  // namespace

std::expected<std::unique_ptr<BuiltViewModel>, std::string> LiveViewModels::load_weapon(
    const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon, std::optional<std::string_view> hands) {
  if (parts_.library == nullptr) return std::unexpected(std::string("no model library"));
  auto view = viewmodel::load_weapon(*parts_.library, weapon, hands);
  if (!view) return std::unexpected(std::move(view.error()));
  return std::make_unique<ModuleViewModel>(std::move(*view));
}

void LiveViewModels::play_alias(std::string_view alias, float volume) {
  if (parts_.sound != nullptr) sound::play_alias(*parts_.sound, alias, {.volume = volume});
}

// ---- the frame ----

namespace {

// The look's handler of the server's vision and shock commands.
class LookHandler final : public LookCommands {
 public:
  LookHandler(look::LookState* look, const content::ContentRegistry& registry) : look_(look), files_(registry) {}
  bool server_command(const net::ui::ServerCommand& command, ShockFiles&, std::int32_t now) override {
    return look_ != nullptr && look::apply_command(*look_, command, now, files_);
  }

 private:
  look::LookState* look_;
  look::ZoneFileSource files_;
};

// The channel volumes of a shock file among the loaded zones' raw files; none when no zone has the file.
class ZoneShockFiles final : public ShockFiles {
 public:
  explicit ZoneShockFiles(const content::ContentRegistry& registry) : files_(registry) {}
  std::optional<std::vector<std::pair<std::string, float>>> channel_volumes(std::string_view path) override {
    const std::optional<std::string> text = files_.read(path);
    if (!text) return std::nullopt;
    std::vector<std::pair<std::string, float>> out;
    for (look::ChannelVolume& volume : look::parse_shock(*text).volumes) {
      out.emplace_back(std::move(volume.channel), volume.volume);
    }
    return out;
  }

 private:
  look::ZoneFileSource files_;
};

}  // namespace

LiveFrame::LiveFrame(Netplay& netplay, GameParts parts)
    : netplay_(netplay),
      parts_(parts),
      scene_(netplay, parts),
      world_(netplay, parts),
      view_models_(parts),
      weapon_sounds_(netplay) {
  if (parts_.library != nullptr) bodies_.emplace(*parts_.library);
  scene_.set_weapon_sounds(&weapon_sounds_);
}

void LiveFrame::decode_voice(const net::ServerVoice& record, std::chrono::nanoseconds now) {
  if (parts_.voice != nullptr && parts_.sound != nullptr) {
    voice::decode(*parts_.voice, {.sequence = record.sequence, .speaker = record.talker, .block = record.block}, 1.0f,
                  now, *parts_.sound);
  }
}

void LiveFrame::expire_talkers(std::chrono::nanoseconds now) {
  if (parts_.voice != nullptr && parts_.sound != nullptr) voice::expire_speakers(*parts_.voice, now, *parts_.sound);
}

std::size_t LiveFrame::stop_props() {
  if (parts_.props == nullptr) return 0;
  std::size_t stopped = 0;
  for (props::Prop& prop : parts_.props->props) {
    if (!prop.body) continue;
    // It stays where it came to rest.
    prop.placement = props::current_frame(prop);
    prop.body.reset();
    ++stopped;
  }
  return stopped;
}

MeleeStep LiveFrame::melee(const MeleeQuery& query) { return melee_step(netplay_, query); }

void LiveFrame::reset_melee() { netplay_.play.melee_lock = {}; }

std::expected<std::shared_ptr<const void>, std::string> LiveFrame::turret_pose(std::string_view model) {
  if (parts_.library == nullptr) return std::unexpected(std::string("no model library"));
  auto posed = models::posed_instance(*parts_.library, model, {});
  if (!posed) return std::unexpected(std::move(posed.error()));
  return std::shared_ptr<const void>(std::move(*posed));
}

std::optional<PartInstance> LiveFrame::view_model(const EyeContext& eye) {
  view_model_rest_.clear();
  if (eye.player == nullptr) return std::nullopt;
  std::vector<PartInstance> parts = netplay::view_model(netplay_, view_models_, eye.dt, *eye.player, eye.eye,
                                                        eye.angles, false);
  if (parts.empty()) return std::nullopt;
  // The frame draws one part as the view model, after the others: the hands go in with the models.
  PartInstance gun = std::move(parts.back());
  parts.pop_back();
  view_model_rest_ = std::move(parts);
  return gun;
}

void LiveFrame::hear(const EyeContext& eye) {
  record_.events.assign(eye.events.begin(), eye.events.end());
  if (parts_.sound == nullptr) return;
  sound::SoundState& sound = *parts_.sound;
  sound.local_entity = eye.client;
  if (netplay_.sound_state) copy_alias_names(netplay_.sound_state->sound_names, sound.alias_names);
  // The listener and the engine's step first, then the entities' loops and the map's own; the server's
  // sound commands of the frame follow with its events.
  sound::update(sound, eye.eye, eye.angles[1] * kDegreesToRadians, eye.dt);
  loops_.clear();
  if (!netplay_.connection.view.frames.empty()) {
    for (const net::EntityState& entity : netplay_.connection.view.frames.back().frame.entities) {
      // Players never carry a loop; the server puts an entity's loop sound index there.
      if (entity.type == net::entity_type::kPlayer || entity.index10 == 0) continue;
      loops_.push_back({.entity = entity.number,
                        .loop_index = entity.index10,
                        .origin = {entity.origin[0], entity.origin[1], entity.origin[2]}});
    }
  }
  sound::update_entity_loops(sound, loops_);
  sound::sync_static_loops(sound, parts_.static_loops);
  if (eye.player != nullptr && netplay_.move_params) {
    sound::sniper_breath(sound, static_cast<std::int32_t>(saturated_ms(eye.dt)),
                         (eye.player->weapon_flags & kBreathHeldFlag) != 0,
                         longest_breath_ms(*netplay_.move_params, eye.player->perks));
  }
  if (eye.player == nullptr || eye.events.empty()) return;
  // The local player's own events, which the snapshot's entities never play for it.
  sound::EntityEventContext own;
  own.weapons = [this](std::uint16_t index) { return weapon_sounds_.find(index); };
  if (const sound::WeaponSounds* held = weapon_sounds_.find(static_cast<std::uint16_t>(eye.player->weapon))) {
    own.held = held->definition;
  }
  own.origin = eye.eye;
  own.entity = eye.client;
  own.local = true;
  for (const net::view::PlayerEvent& event : eye.events) sound::play_entity_event(sound, own, event.code, event.parm, 0);
}

void LiveFrame::submit_sound_commands(std::span<const std::string> commands) {
  if (parts_.sound == nullptr) return;
  // In the server's order: a text queued while the tables load runs before any later one.
  for (const std::string& text : commands) {
    if (sound::is_sound_command(text)) sound::submit_command(*parts_.sound, text);
  }
}

void LiveFrame::effect_event(const events::EntityEvent& event) {
  ++record_.effect_events;
  world_.handle_event(event);
}

void LiveFrame::impact_sounds(std::span<const events::EntityEvent> events, const sim::weapon::WeaponTable&) {
  // The table handed in is the netplay's own, which the world's weapon sounds read.
  world_.impact_sounds(events);
}

LookStep LiveFrame::events_and_look(const EyeContext& eye) {
  events_.clear();
  LookStep step;
  if (!netplay_.connection.view.frames.empty()) {
    LookHandler look(parts_.look, netplay_.content_registry);
    ZoneShockFiles shocks(netplay_.content_registry);
    CommandsAndEvents out =
        server_commands_and_events(netplay_, *this, look, shocks, netplay_.connection.view.frames.back().frame);
    events_ = std::move(out.events);
    submit_sound_commands(out.commands);
  }
  step.turn_limits = update_look(eye);
  if (look_frame_) step.view_kick = look_frame_->view_kick;
  return step;
}

std::array<float, 2> LiveFrame::update_look(const EyeContext& eye) {
  look_frame_.reset();
  if (parts_.look == nullptr) return {};
  // The player state's night-vision bit says the goggles are on and switched on.
  parts_.look->goggles = night_vision_on(eye.player);
  parts_.look->night_vision = night_vision_shown(eye.player, netplay_.play.settings.night_vision_effects);
  look_frame_ = look::update(*parts_.look, eye.server_time);
  return look_frame_->speed_limits;
}

void LiveFrame::apply_snapshot(const EyeContext& eye, std::vector<PartInstance>& draws) {
  if (!bodies_) return;
  const bool include_self = eye.player != nullptr && eye.player->move_type >= 7;
  std::vector<PartInstance> parts =
      netplay::apply_snapshot(netplay_, *bodies_, scene_, eye.dt, eye.server_time, eye.client, include_self);
  draws.insert(draws.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
}

void LiveFrame::script_models(const EyeContext& eye, std::vector<PartInstance>& draws) {
  const bool night_vision = night_vision_on(eye.player);
  std::vector<PartInstance> parts =
      netplay::script_models(netplay_, scene_, eye.dt, eye.server_time, eye.client, night_vision);
  draws.insert(draws.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  brush_placements_.clear();
  if (!netplay_.connection.view.frames.empty()) {
    brush_placements_ = netplay::brush_models(netplay_, netplay_.connection.view.frames.back().frame, eye.server_time);
    std::vector<PartInstance> items =
        netplay::item_weapons(netplay_, scene_, netplay_.connection.view.frames.back().frame.entities);
    draws.insert(draws.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  // The vehicles, drawn at rest where the snapshots put them; `drawvehicles` switches them.
  netplay_.vehicles_drawn_enabled = netplay_.play.vehicles_drawn;
  for (const ModelDraw& vehicle : netplay::present_vehicles(netplay_, eye.dt, eye.server_time, eye.client)) {
    if (vehicle.model) draws.push_back(netplay::single_part(vehicle.model, {vehicle.origin, vehicle.angles}));
  }
  for (PartInstance& part : std::exchange(view_model_rest_, {})) draws.push_back(std::move(part));
}

DepthOfField LiveFrame::depth_of_field(const EyeContext& eye) { return netplay::depth_of_field(netplay_, eye); }

void LiveFrame::effects(const EyeContext& eye) {
  // The eye's angles are degrees (pitch down positive, yaw, roll); the world step casts the laser along yaw
  // and an upward elevation in radians.
  const Vec3 angles{eye.angles[1] * kDegreesToRadians, -eye.angles[0] * kDegreesToRadians,
                    eye.angles[2] * kDegreesToRadians};
  presented_ = present_world(netplay_, world_, eye.dt, eye.server_time, eye.client, events_, eye.eye, angles);
}

Vec3 LiveFrame::death_camera(const EyeContext& eye) {
  if (!parts_.death_camera) return eye.eye;
  constexpr std::int32_t kUnknownYaw = 999;
  std::optional<float> yaw;
  if (eye.player != nullptr && eye.player->death_yaw != kUnknownYaw) yaw = static_cast<float>(eye.player->death_yaw);
  const auto trace = [&](const Vec3& start, const Vec3& end) {
    return trace_fraction(netplay_.entity_world.world, 4, eye.client, start, end);
  };
  return parts_.death_camera(eye.eye, eye.angles, yaw, netplay_.pair_c[0], netplay_.pair_c[1], trace);
}

bool LiveFrame::follow(const EyeContext& eye, std::vector<PartInstance>& draws) {
  record_.events.clear();
  events_.clear();
  if (!netplay_.connection.view.frames.empty()) {
    LookHandler look(parts_.look, netplay_.content_registry);
    ZoneShockFiles shocks(netplay_.content_registry);
    CommandsAndEvents out =
        server_commands_and_events(netplay_, *this, look, shocks, netplay_.connection.view.frames.back().frame);
    events_ = std::move(out.events);
    submit_sound_commands(out.commands);
  }
  update_look(eye);
  apply_snapshot(eye, draws);
  script_models(eye, draws);
  effects(eye);
  return false;
}

void LiveFrame::props(std::vector<PartInstance>& draws) {
  if (parts_.props == nullptr) return;
  prop_parts_.clear();
  props::draw_entities(*parts_.props, prop_parts_);
  for (models::ModelPart& part : prop_parts_) draws.push_back(part_instance(std::move(part)));
}

GameInput LiveFrame::autoplay(Netplay& netplay, float dt, const GameInput& input, std::int32_t server_time) {
  return autoplay_input(netplay, dt, input, server_time);
}

void LiveFrame::refresh_hud(std::int32_t now_ms) {
  if (parts_.hud == nullptr) return;
  const net::ui::GameState* state = game_state_of(netplay_.connection);
  const net::SnapshotFrame* snapshot =
      netplay_.connection.view.frames.empty() ? nullptr : &netplay_.connection.view.frames.back().frame;
  hudstate::RefreshInput input;
  input.connected = connected(netplay_);
  input.game_state = state;
  input.snapshot = snapshot;
  input.player = netplay_.play.shown_player ? &*netplay_.play.shown_player : nullptr;
  input.server_time = netplay_.play.server_time;
  input.spawn_count = static_cast<std::int32_t>(netplay_.play.spawn_count);
  input.weapons = &netplay_.weapons;
  input.move = netplay_.move_params.get();
  input.events = record_.events;
  input.muted = parts_.muted;
  // Voice arrivals in the HUD's frame milliseconds, which count on the connection's clock like `now_ms`.
  voice_.clear();
  const auto& heard = netplay_.play.voice_heard;
  for (std::size_t client = 0; client < heard.size(); ++client) {
    if (!heard[client]) continue;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(*heard[client] - netplay_.connection.clock_start).count();
    voice_.push_back({static_cast<std::uint8_t>(client), static_cast<std::int32_t>(ms)});
  }
  input.voice = voice_;
  // The compass's fire pings: whose shots it shows, and the sound each player's latest shot started.
  if (snapshot != nullptr) input.fire_shown = hudstate::fire_shown_clients(snapshot->entities, netplay_.weapons);
  fire_sounds_.assign(net::ui::kClientLimit, std::nullopt);
  if (netplay_.sound_state) {
    for (const auto& [entity, shot] : netplay_.sound_state->shots) {
      if (entity >= fire_sounds_.size()) continue;
      fire_sounds_[entity] = hudstate::FireSound{.sequence = shot.sequence, .played = shot.present, .time_ms = shot.value};
    }
  }
  input.fire_sounds = fire_sounds_;
  input.voice_receive = netplay_.play.voice_playback;
  input.voice_sending = netplay_.play.voice_sending;
  input.pick_cursor = netplay_.play.cursor;
  hudstate::refresh(*parts_.hud, now_ms, input);
}

void LiveFrame::hand_messages() {
  if (parts_.messages == nullptr) return;
  std::vector<net::ui::UiEvent>& waiting = netplay_.play.menu_pending;
  namespace ev = net::ui::event;
  const auto for_feeds = [](const net::ui::UiEvent& event) {
    return std::holds_alternative<ev::Print>(event) || std::holds_alternative<ev::Chat>(event) ||
           std::holds_alternative<ev::Obituary>(event);
  };
  if (std::ranges::none_of(waiting, for_feeds)) return;
  // Printed texts share the kill feed's window with the obituaries: a run of obituaries goes before the next
  // text, so that the window keeps the server's order.
  const auto flush = [&] {
    if (obituaries_.empty()) return;
    parts_.messages->obituaries(obituaries_);
    obituaries_.clear();
  };
  for (net::ui::UiEvent& event : waiting) {
    if (auto* obituary = std::get_if<ev::Obituary>(&event)) {
      obituaries_.push_back(std::move(*obituary));
    } else if (const auto* print = std::get_if<ev::Print>(&event)) {
      flush();
      parts_.messages->print(*print);
    } else if (const auto* chat = std::get_if<ev::Chat>(&event)) {
      flush();
      parts_.messages->chat(*chat);
    }
  }
  flush();
  std::erase_if(waiting, for_feeds);
}

NetplayView& run_frame(NetplayView& view, Netplay& netplay, float dt, const GameInput& input, LiveFrame& services) {
  frame(view, netplay, dt, input, services);
  services.hand_messages();
  services.refresh_hud(static_cast<std::int32_t>(net::client::now_ms(netplay.connection)));
  return view;
}

}  // namespace netplay::live
