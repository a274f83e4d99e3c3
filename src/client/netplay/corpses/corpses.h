// The corpses the client keeps, one per corpse entity number: created with the death pose, or a ragdoll
// started from the player's last pose or from that death pose; drawn where they lie; settled once out of
// sight for long enough and forgotten after ten minutes. A reused entity number with a new event sequence
// is a new corpse. At most the tuning's `max_simulating` ragdolls simulate; further ones start settled.
//
//   std::vector<PartInstance> parts;
//   if (netplay::update_corpse(table, sources, models, step, entity, parts)) ++drawn;
//   netplay::settle_unseen(table, now, world);
//   netplay::expire_corpses(table, now);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/events/events.h"
#include "client/netplay/corpses/bodies.h"
#include "client/ragdoll/config.h"
#include "net/entity_state.h"
#include "sim/cm/trace_world.h"
#include "sim/playeranim/choice.h"

namespace netplay {

struct Corpse {
  std::unique_ptr<BodyInstance> instance;
  std::unique_ptr<Ragdoll> ragdoll;  // none: drawn in its death pose
  ModelDesc desc;
  bool settled = false;
  bool aged = false;  // out of the snapshot for kCorpseAgeTime
  Vec3 spawn_origin{};
  std::uint8_t creation_sequence = 0;
  std::chrono::nanoseconds last_seen{};
};

// A sound of something striking a surface, for the effects to play.
struct ImpactSound {
  std::string alias;
  Vec3 point{};
  std::uint8_t surface = 0;  // 5 bits
};

struct CorpseTable {
  std::unordered_map<std::uint16_t, Corpse> corpses;  // by entity number
  std::vector<ImpactSound> impact_sounds;             // appended; the effects take them
  std::uint64_t ragdolls = 0;                         // ragdolls ever started
};

// What a corpse update asks of the rest of the netplay.
class CorpseSources {
 public:
  virtual ~CorpseSources() = default;
  virtual std::optional<ModelDesc> describe(const net::EntityState& entity) = 0;
  virtual void model_failed(std::uint16_t client, std::string_view error) = 0;
  // The death vector of the client's latest death, removed; none when there is none.
  virtual std::optional<Vec3> take_death(std::uint16_t client) = 0;
  // The player's posed body when it is built from the body model named.
  virtual const BodyInstance* live_pose(std::uint16_t client, std::string_view body) = 0;
  virtual sim::playeranim::AnimInput dead_anim_input(const net::EntityState& entity) = 0;
  // The surface type under a point, traced along its normal.
  virtual std::uint8_t surface_under(const Vec3& point, const Vec3& normal) = 0;
};

struct CorpseStep {
  std::chrono::nanoseconds now{};
  float frame_time = 0;  // seconds
  bool ragdoll_enabled = true;
  ragdoll::RagdollTuning tuning;
  const sim::cm::TraceWorld* world = nullptr;
};

inline constexpr int kDeathPoseSteps = 12;
inline constexpr float kDeathPoseStep = 0.25f;  // s
inline constexpr std::chrono::seconds kCorpseAgeTime{5};
inline constexpr std::chrono::seconds kCorpseLifetime{600};
inline constexpr int kSettleSteps = 64;
inline constexpr float kSettleStep = 0.1f;  // s
inline constexpr std::string_view kCorpseImpactAlias = "physics_wood";

// Appends the corpse's parts; false when the entity was skipped (no describable or buildable body).
bool update_corpse(CorpseTable& table, CorpseSources& sources, BodyModels& models, const CorpseStep& step,
                   const net::EntityState& entity, std::vector<PartInstance>& out);

// Corpses unseen for kCorpseAgeTime age, their ragdolls run to rest.
void settle_unseen(CorpseTable& table, std::chrono::nanoseconds now, const sim::cm::TraceWorld& world);

void expire_corpses(CorpseTable& table, std::chrono::nanoseconds now);

// Where an explosion event goes off and how it pushes ragdolls: weapon explosions (by the weapon's radius)
// and the physics explosions and jolts; none for other events or an unknown weapon.
struct RagdollBlast {
  Vec3 centre{};
  ragdoll::RagdollExplosion explosion;
};
using BlastWeapons = std::function<std::shared_ptr<const assets::zone::ZoneWeaponDef>(std::uint16_t)>;
std::optional<RagdollBlast> ragdoll_explosion_of_event(const events::EntityEvent& event, const BlastWeapons& weapons);

// Every simulating ragdoll takes the blast; a settled one too while fewer than `limit` simulate, and one the
// blast wakes counts towards the limit from then on.
void explode_ragdolls(CorpseTable& table, const RagdollBlast& blast, std::uint32_t limit);

}  // namespace netplay
