// What the game rules' entity side works with besides the Server: the VM and the host that runs the threads
// a notify wakes, the queue of script callbacks, the callback ids of the running program, the lag history,
// and the hooks into the parts of the game that are not here (posed player bodies, item drops, the weapon
// table).
//
//   game::GameContext ctx{server, vm, host, state.game, state.pending_calls};
//   combat::damage(ctx, target, args);
//
// What the entity side holds: the entity fields scripts read and write, the line trace that tests the world and then
// the player bodies that pass a box rejection, and instant moves (entity.h); connect and disconnect with the mantle
// blocker (connect.h); damage, death and radius damage (combat.h), a player's death raising its temporary event
// itself; lag compensation (lagcomp.h); the level's random source (random.h); chat and "where" (chat.h); client think
// and end frame (think.h); the weapon view with its aim (weapon_view.h) and angle composition (angles.h); turrets,
// developer teleports, the take cheat's ammunition rule (ammo.h) and the entity run (entity_run.h). Script callbacks
// go onto the host's pending list and are never run here.
//
// Belongs to the game rules (src/server/game/): the entity side the rule modules in its subfolders build on; above
// the server core and temporary events, below those modules and the script host.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gsc/bytecode.h"
#include "gsc/host.h"
#include "gsc/value.h"
#include "gsc/vm.h"
#include "server/core/server.h"
#include "sim/pm/spread.h"

namespace server::game {

// One queued call of a script function of the running program.
struct PendingScriptCall {
  std::vector<gsc::Value> arguments;  // owned until the call has run
  std::optional<std::uint16_t> self;  // none: the level object is self
  std::uint32_t function = 0;
};

// The game's callbacks the game rules queue, found in the running program at map load.
struct Callbacks {
  std::optional<std::uint32_t> player_connect;
  std::optional<std::uint32_t> player_disconnect;
  std::optional<std::uint32_t> player_damage;
  std::optional<std::uint32_t> player_killed;
  std::optional<std::uint32_t> player_last_stand;
};

inline constexpr std::string_view kCallbackScript = "maps/mp/gametypes/_callbacksetup";
Callbacks find_callbacks(const gsc::Program& program);

inline constexpr std::size_t kHitLocationCount = 19;
using LocationMultipliers = std::array<float, kHitLocationCount>;

struct BodyHit {
  float fraction = 1.0f;
  Vec3 normal{};
  std::uint8_t location = 0;
};

struct GameContext;

// The parts of the game these rules call but do not hold. The defaults stand for a game without them: no
// player hit model (traces use the stance box), no items to drop, no weapons beyond "none".
class GameHooks {
 public:
  virtual ~GameHooks() = default;
  // Builds the player hit model from the two stock models; false while it cannot.
  virtual bool load_player_hit_model(Server& /*server*/) { return false; }
  // The line against the client's posed body, with the hit model loaded; a hit nearer than `best` or none.
  virtual std::optional<BodyHit> trace_posed_body(const Server& /*server*/, std::uint16_t /*client*/,
                                                  const Vec3& /*start*/, const Vec3& /*end*/, bool /*body_table*/,
                                                  float /*best*/) const {
    return std::nullopt;
  }
  // The length of the death animation the client's animation state chooses.
  virtual std::optional<std::int32_t> death_anim_ms(const Server& /*server*/, std::uint16_t /*client*/) const {
    return std::nullopt;
  }
  // The body one-shot the client's animation plays now (a jump, landing, stance change, mantle or death);
  // empty while its legs are free.
  virtual std::string_view special_animation(const Server& /*server*/, std::uint16_t /*client*/) const { return {}; }
  // What a dying player lets go of (a cooked grenade, the death-grenade perk's).
  virtual void drop_items(GameContext& /*ctx*/, std::uint16_t /*client*/, bool /*suicide*/) {}
  // Whether an item entity carries weapon data, and the ammunition of one of its two weapon slots: the
  // clip limited to that weapon's clip size; an empty slot is left alone.
  virtual bool item_has_weapon(const Server& /*server*/, std::uint16_t /*item*/) const { return false; }
  virtual void set_item_ammo(Server& /*server*/, std::uint16_t /*item*/, std::int32_t /*clip*/, std::int32_t /*stock*/,
                             std::uint8_t /*slot*/) {}
  // A hit on a "trigger_damage" entity, for the damage trigger.
  virtual void hit_damage_trigger(Server& /*server*/, std::uint16_t /*trigger*/, std::uint16_t /*attacker*/,
                                  std::int32_t /*damage*/, std::uint8_t /*means_of_death*/) {}
  // Damage along start..end (a point when they are equal) for the damage triggers it crosses.
  virtual void notify_damage_triggers(Server& /*server*/, gsc::Vm& /*vm*/, std::uint16_t /*attacker*/,
                                      const Vec3& /*start*/, const Vec3& /*end*/, std::int32_t /*damage*/,
                                      std::uint8_t /*means_of_death*/, bool /*grenade_only*/) {}
  // The client that drives the vehicle the entity carries; none without a vehicle record.
  virtual std::optional<std::uint16_t> vehicle_owner_client(const Server& /*server*/, std::uint16_t /*entity*/) const {
    return std::nullopt;
  }
  virtual std::string_view weapon_name(std::uint16_t index) const { return index == 0 ? "none" : ""; }
  // 0 when unknown.
  virtual std::uint16_t weapon_index(std::string_view /*name*/) const { return 0; }
  // The weapon's per-location multipliers when it is a bullet weapon that is not a turret.
  virtual const LocationMultipliers* bullet_location_multipliers(std::uint16_t /*index*/) const { return nullptr; }
  // The player-state weapon the client holds.
  virtual std::uint16_t held_weapon(const Server& server, std::uint16_t client) const;
};

GameHooks& no_hooks();

inline constexpr std::size_t kLagSamples = 32;

struct PositionSample {
  std::int32_t time = 0;
  Vec3 origin{};
};

// One ring of samples, oldest first.
struct LagRing {
  std::array<PositionSample, kLagSamples> samples{};
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  const PositionSample& at(std::uint32_t i) const { return samples[(first + i) % kLagSamples]; }
};

// One ring per client slot; made with room for every slot so that sampling allocates nothing.
struct LagHistory {
  std::vector<LagRing> rings;
};

struct MovedClient {
  std::uint16_t client = 0;
  Vec3 origin{};
};

// The game rules' share of the state kept for the server's life beside the script host's.
struct GameState {
  GameState();
  Callbacks callbacks;
  LagHistory lag;
  // All 1 but "gun" 0; used for weapons without their own table.
  LocationMultipliers default_multipliers{};
  bool player_hit_model = false;
  // The map's bullet penetration depths, read at the first shot and shared by the shots.
  std::shared_ptr<const sim::pm::PenetrationTable> bullet_penetration;
  GameHooks* hooks = &no_hooks();
};

struct GameContext {
  Server& server;
  gsc::Vm& vm;
  gsc::ScriptHost& host;
  GameState& game;
  std::vector<PendingScriptCall>& calls;
  // Freed after the outermost run of the pending calls; none: nothing waits to be freed.
  std::vector<std::uint16_t>* entities_to_free = nullptr;
};

// Notifies the entity's object; the woken threads run at once unless a thread runs already (then they run
// with the VM's next pass). Their errors become script faults.
void notify(GameContext& ctx, std::uint16_t entity, std::string_view event, std::span<const gsc::Value> args);
// The entity's object when its slot is in use, else undefined.
gsc::Value entity_or_undefined(GameContext& ctx, std::optional<std::uint16_t> number);
bool entity_in_use(const Server& server, std::uint16_t number);
bool is_client_number(const Server& server, std::uint16_t number);

}  // namespace server::game
