// Client think and end frame. The server frame runs `think` once for every command a client sent (once a
// frame for a bot) and `end_frame` once a frame for every slot after the world moved. Think guards the
// command's time, watches for idle players, moves the player (`run_move`), turns the player state's events
// into notifies and damage, fires the weapon and delivers touches, use presses and location choices. End
// frame derives what follows from the game state, keeps spectators on whom they follow, pushes apart
// players stuck in each other and raises the weapon, night-vision, firing and sprint notifies.
//
//   client::think(ctx, hooks, n, command);   // the command's time may be clamped, its weapon byte set
//   client::end_frame(ctx, hooks, n);
//
// Parts of play that live elsewhere (weapon fire, the weapon view, grenade throw-backs, use triggers and
// hints, turrets, player animation, the collision world) are reached through ThinkHooks; the defaults do
// nothing, and without a trace world nobody moves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "server/game/context.h"
#include "sim/cm/trace_world.h"
#include "sim/pm/run_move.h"
#include "sim/weapon/events.h"

namespace server::client {

using sim::pm::kMaxTouched;
inline constexpr std::uint32_t kActivityButtons = 0x401;  // attack and jump count as activity
inline constexpr std::int32_t kInactivityWarningMs = 10'000;
inline constexpr std::int32_t kCommandLeadMs = 200;
inline constexpr std::int32_t kCommandLagMs = 1'000;
inline constexpr std::uint8_t kModFalling = 11;
inline constexpr std::int32_t kEjectMs = 300;
inline constexpr std::uint32_t kEjectContents = 0x06000000;
inline constexpr std::string_view kInactiveWarning = "&GAME_INACTIVEDROPWARNING";

using sim::pm::MoveResult;

class ThinkHooks {
 public:
  virtual ~ThinkHooks() = default;
  // What movement traces against; none: nobody moves.
  virtual const sim::cm::TraceWorld* trace_world(const Server& /*server*/) const { return nullptr; }
  virtual void update_weapon_view(game::GameContext& /*ctx*/, std::uint16_t /*client*/, std::int32_t /*msec*/) {}
  virtual void fire_weapon(game::GameContext& /*ctx*/, std::uint16_t /*client*/,
                           const sim::weapon::WeaponEventList& /*events*/) {}
  // Player-state event 34: a grenade in reach taken back into the hand.
  virtual void take_back_grenade(game::GameContext& /*ctx*/, std::uint16_t /*client*/, std::uint8_t /*weapon*/) {}
  virtual void client_use(game::GameContext& /*ctx*/, std::uint16_t /*client*/) {}
  virtual void run_turret_user(game::GameContext& /*ctx*/, std::uint16_t /*client*/) {}
  virtual void find_use_hint(game::GameContext& /*ctx*/, std::uint16_t /*client*/) {}
  virtual void update_player_anims(game::GameContext& /*ctx*/, std::uint16_t /*client*/) {}
};

ThinkHooks& no_think_hooks();

void think(game::GameContext& ctx, ThinkHooks& hooks, std::uint16_t client, UserCmd& command);

// One movement step of the player, shared with the client's prediction.
using sim::pm::run_move;

void end_frame(game::GameContext& ctx, ThinkHooks& hooks, std::uint16_t client);

}  // namespace server::client
