// What a bot keeps between its thinks: the path it follows and the goal it heads for, the triggers it
// holds or ignores, a commanded press, the enemy it remembers with its aim and fire timers, and its
// personality (aim error, turn rate and reaction time) with the random state all its choices draw from.
// The bot-add code makes it from the slot number alone (`bot_spread`), so a slot's bot behaves the same
// on every run; bot think (server/bot) defines what the fields mean.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "nav/search.h"

namespace server {

struct BotState {
  static constexpr std::uint32_t kPressRequested = 0;
  static constexpr std::uint32_t kPressRunning = 1;
  static constexpr std::uint32_t kPressNone = 2;
  static constexpr std::int32_t kNeverSeen = -1073741824;

  // Travel.
  std::vector<std::uint32_t> path;                                // node numbers
  std::optional<std::vector<std::uint16_t>> known_use_triggers;  // own-team use triggers at the last goal check
  std::uint32_t stored_goal_set = 0;
  std::array<float, 3> stored_goal{};  // where the last enemy was
  std::array<float, 2> aim_jitter{};   // pitch, yaw offsets, degrees
  nav::PathFollow path_follow;

  // Use triggers.
  bool holding_use = false;
  std::uint16_t held_trigger = 0;
  std::int32_t hold_start = 0;
  bool ignoring_trigger = false;
  std::uint16_t ignored_trigger = 0;
  std::int32_t ignore_until = 0;

  // A commanded press (devbotfire): requested, running, none.
  std::uint32_t press_mode = kPressNone;
  std::int32_t press_end = 0;
  std::uint32_t press_buttons = 0;
  std::int32_t press_duration = 0;
  std::uint16_t press_weapon = 0;  // 0: none to select first
  std::uint8_t press_weapon_ready = 0;

  std::uint16_t has_enemy = 0;
  std::uint16_t enemy = 0;
  std::uint16_t goal_kind = 0;  // 1: the goal is a trigger
  std::uint16_t goal_trigger = 0;

  // Personality.
  std::uint32_t random_state = 0;
  std::int32_t reaction_time = 0;  // ms, 250..599
  float aim_error = 0.0f;          // degrees, 1.5..5.5
  float turn_rate = 0.0f;          // degrees per second, 420..780

  float yaw = 0.0f;
  float pitch = 0.0f;

  // Timers, level times in ms.
  std::int32_t enemy_last_seen = kNeverSeen;
  std::int32_t enemy_acquired = 0;
  std::int32_t next_enemy_scan = 0;  // 7 ms apart by slot
  std::int32_t next_jitter = 0;
  std::int32_t next_goal_check = 0;
  std::int32_t travel_wait_until = 0;
  float strafe_side = 0.0f;  // -1, 0, +1
  std::int32_t next_strafe_change = 0;
  std::int32_t burst_end = 0;
  std::int32_t next_burst = 0;
  std::int32_t throw_until = 0;
  std::int32_t next_throw = 5000;
  std::uint32_t stuck_count = 0;
  std::int32_t jump_until = 0;
  std::int32_t spawn_time = -1;  // -1 while not playing
  std::int32_t trigger_focus_until = 0;

  std::uint16_t slot = 0;
  std::uint8_t pickups_seen = 0;
  std::uint8_t pickup_state = 0;  // 0 none, 1 one available, 2 all pending
};

}  // namespace server
