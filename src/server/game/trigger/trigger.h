// Map triggers: invisible volumes that tell the scripts what enters or damages them. Every frame each
// player is tested against the triggers near it ("touch"; "trigger" for the firing kinds), hurt triggers
// damage what stands in them and damage triggers fire on hits along a shot's line. "trigger" events wait
// in the level's queue so that one trigger hears at most one of them per script pass; a full queue
// notifies at once rather than lose one. Whether a box touches a trigger depends on its shape: a cylinder
// ("trigger_radius"), a disk without height ("trigger_disk"), or its own box or brush model. Using things
// (use targets, cursor hints, the use hold) is use.h.
//
//   trigger::run_touch_triggers(ctx, reach, client);         // each client, after client think
//   while (trigger::deliver_trigger_events(ctx, taken)) run_ready_threads();
//   if (trigger::touches_box(server, mins, maxs, t)) ...
//
// Belongs to the game rules (src/server/game/): above weapon fire and the items, below the script host.
#pragma once

#include <cstdint>
#include <vector>

#include "server/game/context.h"
#include "server/core/server.h"
#include "sim/world.h"

namespace server::trigger {

inline constexpr std::uint32_t kTouchContents = 0x405C0008;
inline constexpr std::uint32_t kDamageContents = 0x400000;
inline constexpr std::size_t kQueuedEventLimit = 256;
inline constexpr std::int32_t kOnceTouchBit = 0x10;
inline constexpr std::int32_t kOnceDamageBit = 0x200;
inline constexpr std::int32_t kHurtStartsOff = 0x1;
inline constexpr std::int32_t kHurtSlow = 0x10;
inline constexpr std::int32_t kHurtOnce = 0x20;
inline constexpr std::uint8_t kModTriggerHurt = 13;
inline constexpr std::uint32_t kGrenadeTouchFlag = 0x4000;
// The health a damage trigger is reset to; what it lost since counts toward its accumulate.
inline constexpr std::int32_t kDamageTriggerHealth = 32000;

struct ScoredCandidate {
  std::uint16_t entity = 0;
  float score = 0.0f;
};

// The level world the triggers query, and the lists each pass reuses so that a frame allocates nothing.
struct TriggerReach {
  const sim::world::World* world = nullptr;  // none: no area query finds anything
  std::vector<std::uint16_t> found;
  std::vector<ScoredCandidate> scored;
  std::vector<std::uint16_t> candidates;
};

// Spawn-time set-up from the map keys "wait", "accumulate" and "threshold".
void init_spawned_trigger(Server& server, std::uint16_t entity, bool wait_given, float wait, std::int32_t accumulate,
                          std::int32_t threshold);

// Against the shapes of the map's collision data when the game has it, else against the trigger's bounds.
bool touches_box(const Server& server, const Vec3& mins, const Vec3& maxs, std::uint16_t trigger);
// The same against the shapes of the level world the passes were given.
bool touches_box(const Server& server, const TriggerReach& reach, const Vec3& mins, const Vec3& maxs,
                 std::uint16_t trigger);

// The touch pass of one client: items in reach, touch triggers, hurt triggers and anything else it touches.
void run_touch_triggers(game::GameContext& ctx, TriggerReach& reach, std::uint16_t client);

// Queues "trigger" on the trigger with the activator, or notifies at once when the queue is full.
void notify_trigger(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t activator);

// One delivery pass over the taken queue: stale events are dropped, the first event of each trigger is
// notified and the others stay in `events`, in order. True when some were held back for the next pass.
bool deliver_trigger_events(game::GameContext& ctx, std::vector<TouchPair>& events);

void hurt_touch(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t activator);

// Damage along start..end for the "trigger_damage" entities the line crosses.
void notify_damage_triggers(game::GameContext& ctx, const sim::world::World* world, std::uint16_t attacker,
                            const Vec3& start, const Vec3& end, std::int32_t damage, std::uint8_t means_of_death,
                            bool grenade_only);
void damage_trigger_hit(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t attacker, std::int32_t damage,
                        std::uint8_t means_of_death);
// The rule for a damage trigger that took real damage; its health is reset when it does not accumulate.
void hit_damage_trigger(game::GameContext& ctx, std::uint16_t trigger, std::uint16_t attacker, std::int32_t damage,
                        std::uint8_t means_of_death);

// A scripted use: toggles a hurt trigger, fires a damage trigger as a hit would.
void use_entity(Server& server, std::uint16_t entity, std::uint16_t user);

}  // namespace server::trigger
