// The net-triggers stage: a server inside this process runs team deathmatch on mp_ruins with two bots; the
// stage spawns trigger volumes of its own around a playing bot and holds the bot in them. A trigger_once
// must free itself after the first touch, a trigger_hurt must cost the bot health, and a one-shot
// trigger_damage must go off when a bullet passes through it. No network client takes part.
//
//   auto report = harness::net_triggers::run(ctx);
//
// The checks run against a `Level`, so that a planted level shows each verdict without a live map.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "platform/clock.h"
#include "sim/cm/vec3.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness::net_triggers {

inline constexpr float kTriggerHalfSize = 100;
inline constexpr std::uint32_t kOnceContents = 0x40000000;
inline constexpr std::uint32_t kTriggerContents = 0x405C0008;
inline constexpr std::int32_t kHurtDamage = 10;
inline constexpr std::int32_t kDamageTriggerHealth = 32000;
// The stage's own flag asking for a damage trigger that frees itself once set off.
inline constexpr std::int32_t kOneShot = 1;
inline constexpr std::chrono::seconds kBotWait{120};

// A trigger of that classname with the stage's bounds, contents and damage, spawned, set up by the trigger
// rules and linked; the entity number, or "free entity" when the level has no free slot.
std::expected<std::uint16_t, std::string> spawn_trigger(server::Server& server, std::string_view classname,
                                                        const sim::Vec3& origin, std::int32_t spawnflags);

struct Bot {
  std::uint16_t slot = 0;
  sim::Vec3 origin{};
};

// What the checks do to the level.
class Level {
 public:
  virtual ~Level() = default;
  // Runs the level for that long.
  virtual void run(std::chrono::milliseconds slice) = 0;
  // The first bot in slot order that is playing.
  virtual std::optional<Bot> playing_bot() = 0;
  virtual std::expected<std::uint16_t, std::string> spawn(std::string_view classname, const sim::Vec3& origin,
                                                          std::int32_t spawnflags) = 0;
  // The bot back at the point, still, then 50 ms of the level.
  virtual void hold(const Bot& bot) = 0;
  // The bot entity's health; 0 when its slot is free.
  virtual std::int32_t health(std::uint16_t slot) = 0;
  // Beyond the entity list or its slot free.
  virtual bool gone(std::uint16_t entity) = 0;
  // Marked to be freed on the next entity pass.
  virtual void free_soon(std::uint16_t entity) = 0;
  virtual void enable_cheats() = 0;
  virtual std::optional<std::string> exec(std::string_view line) = 0;
  virtual std::vector<std::string> script_errors() = 0;
};

// The bot wait, the three checks and the verdict.
StageReport check_triggers(Level& level, const platform::Clock& clock = platform::system_clock());

util::Result<StageReport> run(const StageCtx& ctx);

// A Failed report of the stage with that reason and nothing else.
StageReport failed(std::string reason);

}  // namespace harness::net_triggers
