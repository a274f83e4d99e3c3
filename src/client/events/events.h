// The one-off happenings a snapshot announces (bullet hits, explosions, weapon fire, effects on tags,
// physics pushes, earthquakes), read out of its entity states: temp-event entities, general entities that
// carry a timed event, and the event slots of ordinary entities. The event state remembers, per entity
// number, the sequence it last accepted, so that each event is handed on once however many snapshots
// repeat it. Only the client links this module.
//
//   events::load_game_state(netplay.events, game_state);              // whenever a new game state arrives
//   events::scan_snapshot(netplay.events, snapshot, frame_events);    // after each applied snapshot
//   for (const events::EntityEvent& e : frame_events) count(events::kind_name(e)), effects, sound ...
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/entity_state.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "net/temp_event.h"
#include "sim/cm/vec3.h"

namespace events {

using sim::Vec3;

// Where a general entity keeps its timed event: the flag, and the start and end times (signed ms) in the
// two spare words of its state.
inline constexpr std::uint32_t kTimedEventFlag = 0x10000;
inline std::int32_t timed_start(const net::EntityState& e) { return static_cast<std::int32_t>(e.param_a); }
inline std::int32_t timed_end(const net::EntityState& e) { return static_cast<std::int32_t>(e.param_b); }
bool is_timed(const net::EntityState& e);

// Events of a timed entity older than this when first seen are dropped.
inline constexpr std::int32_t kTimedEventWindowMs = 200;
// The config strings that hold the effect-tag entries.
using net::ui::kEffectTagBase;
using net::ui::kEffectTagSlots;
// The effect names: effect n (1 first) is config string kEffectNameBase + n, up to the script menus.
inline constexpr std::size_t kEffectNameBase = net::ui::kEffectBase;
inline constexpr std::size_t kEffectNameEnd = net::ui::kScriptMenuBase;

// What several impact-like events carry.
struct Hit {
  Vec3 position{};
  Vec3 forward{};
  std::uint8_t parameter = 0;
  std::uint16_t weapon = 0;
  std::uint16_t other = 0;
  bool operator==(const Hit&) const = default;
};

// The source tags of a bullet impact.
enum ImpactFrom : std::uint32_t { kNetworkImpact = 0, kFleshHitImpact = 1, kPropImpact = 2, kSelfTestImpact = 3 };

struct BulletImpact {
  static constexpr std::string_view kKind = "bullet_impact";
  std::uint16_t entity = 0;
  Hit hit;
  bool flag0 = false;  // the flags' bit 0: impact only
  bool flag1 = false;  // the flags' bit 1: a head hit
  // Where the impact came from, as the impact log names it: one of the ImpactFrom tags below. The shooter is
  // `hit.other`.
  std::uint32_t source = 0;
  bool operator==(const BulletImpact&) const = default;
};
struct Explosion {
  static constexpr std::string_view kKind = "explosion";
  Hit hit;
  bool timed = false;  // raised by a general entity's timed event
  // The weapon's own explosion effect is withheld: a smoke entity's timed explosion, whose smoke the client
  // keeps drawing as persistent smoke.
  bool suppress = false;
  bool operator==(const Explosion&) const = default;
};
struct MissileBounce {
  static constexpr std::string_view kKind = "missile_bounce";
  Hit hit;
  bool operator==(const MissileBounce&) const = default;
};
struct PlayFx {
  static constexpr std::string_view kKind = "play_fx";
  Vec3 position{};
  Vec3 forward{};
  Vec3 up{};
  std::string effect;  // empty when the index names no effect
  bool operator==(const PlayFx&) const = default;
};
struct PlayerDeath {
  static constexpr std::string_view kKind = "player_death";
  Vec3 position{};
  Vec3 extra{};
  std::uint16_t other = 0;
  bool operator==(const PlayerDeath&) const = default;
};
struct Physics {
  static constexpr std::string_view kKind = "physics";
  Vec3 position{};
  net::tempev::PhysicsRequest request;
  bool operator==(const Physics&) const = default;
};
struct WeaponFire {
  static constexpr std::string_view kKind = "weapon_fire";
  Vec3 position{};
  std::uint16_t weapon = 0;
  bool vehicle_present = false;  // the shooter is a vehicle of the same snapshot
  bool parameter_one = false;
  Vec3 angles{};  // the view angles the shot was fired along, degrees
  std::uint16_t shooter = 0;
  // Who decides whether the shot is seen from the view: 0 the shooter (a player's own shot), 1 nobody (a
  // vehicle's weapon), any other value the second entity (a turret's gunner).
  std::uint16_t source_kind = 0;
  std::uint16_t second = 0;
  bool alternative_eject = false;  // the clip's last round: the weapon's alternative brass
  bool operator==(const WeaponFire&) const = default;
};
struct Earthquake {
  static constexpr std::string_view kKind = "earthquake";
  Vec3 position{};
  float scale = 0;
  std::int32_t duration_ms = 0;
  float radius = 0;
  bool operator==(const Earthquake&) const = default;
};
struct Dud {
  static constexpr std::string_view kKind = "dud";
  Hit hit;
  bool alone = false;  // code 141
  bool suppress = false;  // the dud of a resting grenade (code 141): no weapon effect, the default surface
  bool operator==(const Dud&) const = default;
};
struct EjectBrass {
  static constexpr std::string_view kKind = "eject_brass";
  std::uint16_t weapon = 0;
  std::uint16_t other = 0;
  bool operator==(const EjectBrass&) const = default;
};
struct MeleeHit {
  static constexpr std::string_view kKind = "melee_hit";
  Vec3 position{};
  std::uint16_t weapon = 0;
  std::uint16_t other = 0;
  std::uint16_t index = 0;
  bool player = false;  // code 143
  bool parameter_set = false;
  bool operator==(const MeleeHit&) const = default;
};
// A turret's shot: counted as weapon fire, with where its shooter stands.
struct TurretFire {
  static constexpr std::string_view kKind = "weapon_fire";
  Vec3 position{};
  Vec3 shooter_position{};  // the event's own position without a script model of that number
  std::uint16_t index = 0;
  std::uint16_t weapon = 0;
  std::uint16_t other = 0;
  Vec3 angles{};  // the aim, degrees
  std::uint16_t source_kind = 2;  // the gunner (`index`) decides whether the shot is seen from the view
  bool operator==(const TurretFire&) const = default;
};
struct PlayFxOnTag {
  static constexpr std::string_view kKind = "play_fx_on_tag";
  std::uint16_t entity = 0;
  std::string effect;
  std::string tag;
  std::uint16_t model_index = 0;  // the carrying entity's model
  bool operator==(const PlayFxOnTag&) const = default;
};

using EntityEvent = std::variant<BulletImpact, Explosion, MissileBounce, PlayFx, PlayerDeath, Physics, WeaponFire,
                                 Earthquake, Dud, EjectBrass, MeleeHit, TurretFire, PlayFxOnTag>;

// The name the netplay counts the event under.
std::string_view kind_name(const EntityEvent& event);

// Slot s holds the entry of config string 2379 + s; slot 0 is never used.
struct EffectTagTable {
  std::array<std::string, kEffectTagSlots + 1> slots;
};

// What was accepted last for one entity number.
struct EventRecord {
  bool held = false;
  bool timed = false;
  std::uint8_t sequence = 0;
  std::int32_t start = 0;  // timed records only
};

struct EventState {
  std::array<EventRecord, net::snapshot::kEntityLimit> records{};
  bool kill_cam = false;
  EffectTagTable effect_tags;
  std::vector<std::string> effect_names;  // effect 1 first
  std::bitset<net::snapshot::kEntityLimit> present;  // scratch of one scan
};

// Clears the table and stores each pair whose index is 2380 to 2634; a later pair of an index wins.
void load_effect_tags(EffectTagTable& table, std::span<const std::pair<std::size_t, std::string_view>> config_strings);
// The effect-tag table and the effect names of a new game state.
void load_game_state(EventState& state, const net::ui::GameState& game_state);

// The new events of one applied snapshot, appended to `out` in the order found.
void scan_snapshot(EventState& state, const net::SnapshotFrame& snapshot, std::vector<EntityEvent>& out);
std::vector<EntityEvent> scan_snapshot(EventState& state, const net::SnapshotFrame& snapshot);

// The entity's current event; `entities` is the snapshot's list, for the shooters of weapon fire.
std::optional<EntityEvent> decode(const EventState& state, const net::EntityState& entity,
                                  std::span<const net::EntityState> entities);

}  // namespace events
