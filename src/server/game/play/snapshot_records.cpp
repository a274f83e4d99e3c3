/*
 * Turns the game's records about an entity into the network state sent for it. record_state picks
 * one record and hands a copy of the caller's state to the matching helper, which overwrites the
 * fields that record owns and leaves the rest, such as the origin, as given. None means the entity
 * has no state from here. The other methods edit the caller's state in place or look up a model's
 * radius, and nothing here changes the server.
 */
#include "server/game/play/snapshot_records.h"

#include <algorithm>

#include "logging/dedup.h"
#include "logging/log.h"
#include "content/registry.h"
#include "server/game/turret.h"
#include "server/game/items/items.h"
#include "server/game/link/corpse.h"
#include "server/game/link/attach.h"
#include "server/game/missile/missile.h"
#include "server/game/mover/tags.h"
#include "server/game/play/player_anims.h"
#include "sim/playeranim/numbers.h"
#include "server/core/server.h"
#include "server/game/vehicle/state.h"
#include "sim/trajectory.h"

namespace server::play {
namespace {

constexpr std::string_view kTarget = "server::netsv";

constexpr std::uint8_t kBodyMoveType = 7;
constexpr std::uint32_t kBodyFlag = net::entity_flags::kDead;
constexpr std::uint8_t kSmokeEvent = 129;
constexpr std::int32_t kSmokeLifeMs = 61'000;
constexpr std::uint32_t kSmokeFlag = net::entity_flags::kPersistentSmoke;
constexpr std::uint32_t kTurretUsedFlag = 0x40;
constexpr std::uint8_t kLoopedFx = 1;  // effect modes: 0 one-shot, 1 looped, above: no effect
// Keeps a time within 24 bits of a field: 0x1234567 is sent as 0x234567, so larger times wrap.
constexpr std::uint32_t kLow24 = 0xFFFFFF;
constexpr std::uint32_t kLow21 = 0x1FFFFF;
constexpr float kBodyRadius = 48.0f;
constexpr float kSmallRadius = 32.0f;

void copy3(float (&to)[3], const Vec3& from) { std::copy(from.begin(), from.end(), std::begin(to)); }

// A corpse looks like the player it was cloned from. Its one-shot travels where a player's does, so a
// client reads both alike.
RecordState body_state(const Server& server, const GameEntity& entity, const CorpseState& corpse, net::EntityState s) {
  s.type = entity_type::kBody;
  // An index of 0, given for a model that was not precached, does not stop a body: it is sent
  // without a model, where a vehicle would be dropped.
  s.model = netsv::model_index(server, entity.model);
  s.other_num = corpse.source;
  s.legs_anim = corpse.animation_index;
  s.legs_anim_aux = corpse.animation_byte;
  s.event_sequence = corpse.sequence;
  s.move_type = kBodyMoveType;
  s.flags = kBodyFlag | team_bits(corpse.team);
  return {s, kBodyRadius, false};
}

// None for a hidden vehicle or one whose model has no precache index. The hidden check comes
// first, so a hidden vehicle logs no warning about its model.
std::optional<RecordState> vehicle_state(const Server& server, std::uint16_t number, const GameEntity& entity,
                                         const VehicleState& vehicle, net::EntityState s) {
  if (entity.hidden) return std::nullopt;
  const std::uint16_t model = netsv::model_index(server, entity.model);
  if (model == 0) {
    // Static, so what has already been warned about is remembered from one snapshot to the next.
    static logging::dedup::DedupSite site;
    logging::warn(site, entity.model, kTarget, "vehicle not drawn: model was never precached",
                  {{"model", entity.model}, {"entity", number}});
    return std::nullopt;
  }
  s.type = entity_type::kVehicle;
  s.model = model;
  s.other_num = vehicle.owner;
  s.move_type = vehicle.damage_stage;
  copy3(s.velocity, vehicle.velocity);
  const auto& clients = server.level.clients;
  // The owner may be a number that is no client slot; the bounds check then sends no team bits
  // instead of reading past the client list.
  s.flags = vehicle.owner < clients.size() ? team_bits(clients[vehicle.owner].team) : 0u;
  return RecordState{s, std::nullopt, false};
}

RecordState smoke_state(const ExplosionState& smoke, net::EntityState s) {
  s.type = entity_type::kGeneral;
  s.event = kSmokeEvent;
  s.event_parm = smoke.surface;
  // The cloud has one event, so the sequence is fixed at 1 and stays the same in every snapshot.
  s.event_sequence = 1;
  s.weapon = smoke.weapon;
  s.param_a = static_cast<std::uint32_t>(smoke.start_time);
  // The end time is absolute, not a duration: a cloud started at 900 carries 900 and 61900.
  s.param_b = static_cast<std::uint32_t>(smoke.start_time + kSmokeLifeMs);
  s.flags = kSmokeFlag;
  return {s, std::nullopt, false};
}

// A one-shot effect plays again each time its trigger count changes; a looped one repeats on the client.
RecordState effect_state(const GameEntity& entity, net::EntityState s) {
  s.model = entity.fx_id;
  if (entity.fx_mode == kLoopedFx) {
    s.type = entity_type::kLoopedEffect;
    s.move_word = static_cast<std::uint32_t>(entity.fx_time) & kLow21;
    // An effect entity sends no velocity of its own here, so the first component carries the cull
    // distance.
    s.velocity[0] = entity.fx_cull_distance;
  } else {
    s.type = entity_type::kEffect;
    s.event_sequence = entity.fx_trigger_count;
    s.flags = static_cast<std::uint32_t>(entity.fx_time) & kLow24;
  }
  return {s, std::nullopt, false};
}

RecordState missile_state(const Server& server, const MissileRecord& missile, net::EntityState s) {
  s.type = entity_type::kMissile;
  // The velocity is worked out for the current level time, so it follows the trajectory instead of
  // repeating its launch value.
  copy3(s.velocity, sim::world::evaluate_trajectory_delta(missile.pos, server.level.level_time));
  s.flags = static_cast<std::uint32_t>(missile.steer_time) & kLow24;
  s.weapon = missile.weapon;
  // Owner 0 is a valid number, so a missing owner is sent as kNoEntity, not as zero.
  s.other_num = missile.owner.value_or(kNoEntity);
  return {s, kSmallRadius, false};
}

std::optional<RecordState> item_state(const GameEntity& entity, const WeaponItem& item, net::EntityState s) {
  if (entity.hidden) return std::nullopt;
  s.type = entity_type::kWeaponItem;
  s.weapon = item.weapon;
  s.model = item.model_option;
  s.other_num = entity.owner.value_or(kNoEntity);
  return RecordState{s, kSmallRadius, false};
}

}  // namespace

std::optional<RecordState> PlaySnapshotRecords::record_state(const Server& server, std::uint16_t number,
                                                             const net::EntityState& state) const {
  // The number is not checked: the caller must pass an index within the entity list.
  const GameEntity& entity = server.level.entities[number];
  switch (entity.kind) {
    case EntityKind::General:
      // The order decides when an entity has several records: corpse, vehicle, smoke, then effect,
      // and a missile last.
      if (entity.corpse) return body_state(server, entity, *entity.corpse, state);
      if (entity.vehicle) return vehicle_state(server, number, entity, *entity.vehicle, state);
      if (entity.explosion) return smoke_state(*entity.explosion, state);
      // Both effect modes, 0 and 1, end here, so an entity that is no effect must hold a mode
      // above 1 or it would be sent as one and its missile record never reached.
      if (entity.fx_mode <= kLoopedFx) return effect_state(entity, state);
      break;
    case EntityKind::Item:
      if (entity.item) return item_state(entity, *entity.item, state);
      break;
    default:
      break;
  }
  // Reached by the breaks above and by the other entity kinds, so a missile record counts whatever
  // the kind.
  if (entity.missile) return missile_state(server, *entity.missile, state);
  return std::nullopt;
}

void PlaySnapshotRecords::attach_models(const Server& server, std::uint16_t number, net::EntityState& state) const {
  link::model_and_attachments(server, number, state);
}

void PlaySnapshotRecords::script_model(const Server& server, std::uint16_t number, net::EntityState& state) const {
  const GameEntity& entity = server.level.entities[number];
  if (!entity.turret) return;
  const TurretInfo& turret = *entity.turret;
  copy3(state.angles2, turret.pose);
  // The aim is sent for an idle turret too. Only a turret in use adds its flag, beside the flags
  // already set, and replaces other_num; an idle one leaves both alone.
  if (turret.in_use != 0) {
    state.flags |= kTurretUsedFlag;
    state.other_num = turret.user;
  }
}

std::optional<float> PlaySnapshotRecords::model_radius(const Server& server, std::string_view model) const {
  const content::ContentRegistry* registry = mover::registry_of(server);
  // None covers both a missing registry and an unknown model; a known model of radius 0 still
  // returns 0.
  if (registry == nullptr) return std::nullopt;
  const auto asset = content::find_xmodel(*registry, model);
  if (!asset) return std::nullopt;
  return asset->radius;
}

void PlaySnapshotRecords::player_anims(const Server& /*server*/, std::uint16_t client, net::EntityState& state) const {
  if (anims == nullptr) return;
  // A slot the animation list does not reach yet gives null, and the state keeps the numbers the
  // caller put in it.
  if (const sim::playeranim::PlayerAnimState* anim = anims->state(client)) {
    sim::playeranim::write_anim_numbers(sim::playeranim::anim_numbers(*anim), state);
  }
}

}  // namespace server::play
