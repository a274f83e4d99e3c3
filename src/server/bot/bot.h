// Bot think: once a frame the server frame hands each bot's state to `think`, which picks the mode that
// applies (not playing, commanded press, idle, holding use, fighting, travelling), turns the view toward
// where it wants to look at its turn rate and builds the UserCmd that ordinary client think then runs, as
// if a player had sent it. Travel picks goals (objective triggers, the last enemy position, spawn points,
// roaming nodes) and follows a path on the map's navigation graph; combat finds the nearest visible enemy
// five times a second, circles it and fires in bursts. Every choice draws from the bot's own xorshift
// state, and nothing reads a clock or a hash map's order, so a match replays the same from the same slots.
//
//   UserCmd command = bot::think(*client.bot, server, bot::default_bot_world(), server.nav_search, n, time);
//
// The play loop's rules run it for every bot with the level's world and the use triggers' teams; BotWorld
// (world.h) is all it reads beyond the server's records. testing/bot_match.h plays a recorded, digested
// match on the navigation arena.
//
// Belongs to the bots (src/server/bot/): above the server core and navigation (nav/), below the play loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "server/bot/world.h"
#include "server/core/bot_state.h"
#include "nav/search.h"
#include "server/core/server.h"

namespace server::bot {

using sim::state::UserCmd;

// Command buttons a bot presses.
inline constexpr std::uint32_t kAttack = 0x1;
inline constexpr std::uint32_t kSprint = 0x2;
inline constexpr std::uint32_t kUse = 0x8;
inline constexpr std::uint32_t kReload = 0x10;
inline constexpr std::uint32_t kCrouch = 0x200;
inline constexpr std::uint32_t kJump = 0x400;
inline constexpr std::uint32_t kAds = 0x800;
inline constexpr std::uint32_t kFrag = 0x4000;
inline constexpr std::uint32_t kLocationPick = 0x10000;
inline constexpr std::uint32_t kLocationSelect = 0x100000;

inline constexpr std::uint32_t kSightMask = 0x2801803;
inline constexpr float kSightRange = 2200.0f;
inline constexpr float kPitchLimit = 80.0f;
inline constexpr float kFrameSeconds = 0.033f;  // the turn step is sized for this, whatever sv_fps is
inline constexpr std::int32_t kScanMs = 200;
inline constexpr std::int32_t kGoalCheckMs = 1500;
inline constexpr std::int32_t kUseHoldMs = 9000;
inline constexpr std::int32_t kIgnoreMs = 20000;
inline constexpr std::int32_t kPressFallbackMs = 5000;

// One xorshift step of the bot's state, and the uniform draw u in [0, 1) taken from it.
std::uint32_t next_random(BotState& bot);
float draw(BotState& bot);

inline constexpr float kDegreesPerRadian = 57.2957795f;
inline constexpr float kRadiansPerDegree = 0.0174532925f;

// An angle in [-180, 180).
float normalize180(float degrees);

// A new path is followed from its start: index 0, best distance infinite, no stall.
void reset_follow(BotState& bot);

UserCmd think(BotState& bot, Server& server, const BotWorld& world, std::optional<nav::NavSearch>& search,
              std::uint16_t slot, std::int32_t time);

// Whether to press use this frame on the use-hint entity `hint` (kNoEntity: none).
bool use_hold(BotState& bot, std::uint16_t hint, std::int32_t time);

// The entity is in use, its classname longer than 10 and starting "trigger_use", its team the given one.
bool is_team_use_trigger(const Server& server, const BotWorld& world, std::uint8_t team, std::uint16_t entity);

// devbotfire: press `buttons` for `duration_ms` once `weapon` (0: none) is in hand.
void start_press(BotState& bot, std::uint32_t buttons, std::int32_t duration_ms, std::uint32_t weapon);

// Travel.

struct BotTriggerItem {
  std::uint16_t entity = 0;
  std::array<float, 3> centre{};
};

struct BotTriggerList {
  std::vector<BotTriggerItem> items;  // available pickups, own-team use triggers, neutral use triggers
  std::uint32_t preferred_count = 0;  // the pickups, or without any the own-team use triggers
  std::uint32_t pickup_count = 0;
  std::uint32_t own_end = 0;        // pickups plus own-team use triggers
  std::uint8_t pickup_state = 0;    // 1 a pickup is available, 2 pickups exist but none is, else 0
};

BotTriggerList collect_triggers(const Server& server, const BotWorld& world, std::uint16_t slot);

struct TravelStep {
  std::array<float, 3> move{};  // horizontal, unit length or zero
  bool crouch = false;
  bool on_path = false;
};

TravelStep travel(BotState& bot, Server& server, const BotWorld& world, std::optional<nav::NavSearch>& search,
                  const std::array<float, 3>& position, std::int32_t time);

// Combat.

void find_enemy(BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot,
                const std::array<float, 3>& eye, std::int32_t time);

// Whether the bot fights this frame (before the use hold and the enemy's liveness are checked).
bool is_engaged(const BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot, std::int32_t time);

struct CombatAim {
  std::array<float, 2> move{};
  float yaw = 0.0f;    // target, degrees
  float pitch = 0.0f;
  float distance = 0.0f;  // eye to aim point
};

CombatAim steer(BotState& bot, const Server& server, std::uint16_t enemy, const std::array<float, 3>& eye,
                std::int32_t time);

struct AmmoState {
  std::int32_t clip = 0;
  bool reserve = false;
};

// The fire buttons after the turn, with the bot's new yaw and pitch.
std::uint32_t fire_buttons(BotState& bot, const Server& server, const BotWorld& world, std::uint16_t slot,
                           const CombatAim& aim, const AmmoState& ammo, std::int32_t time);

}  // namespace server::bot
