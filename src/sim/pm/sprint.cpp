// The sprint phase and its budget. Times are whole milliseconds of command time; sums are taken in 64 bits
// so a state carried over from a long match (or made up by a hostile client) cannot wrap into a budget.
#include "sim/pm/sprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "util/check.h"

namespace sim::pm::sprint {
namespace {

using detail::has;

constexpr std::uint32_t kLongerSprintPerk = 0x400;
// A move flag that forbids starting a sprint and is dropped when one starts.
constexpr std::uint32_t kNoSprintFlag = 0x40000;
// Buttons that stop a running sprint: the fire buttons, prone, crouch and jump.
constexpr std::uint32_t kStopButtons = 0xC735;
// Buttons that keep a sprint from starting: the same less prone and crouch, which the sprint overrides.
constexpr std::uint32_t kNoStartButtons = 0xC435;

// Weapon states a sprint gives way to: raising, reloading, switching, and the grenade's last states.
bool weapon_busy(std::uint8_t weapon_state) {
  return (weapon_state >= 12 && weapon_state <= 20) || weapon_state == 25 || weapon_state == 26;
}

std::int32_t ms_of_seconds(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f); }

std::int32_t saturate(float t) {
  if (std::isnan(t)) return 0;
  if (t >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (t <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

std::int32_t weapon_max_time(const MoveContext& context) {
  return max_time(*context.params, context.weapon_move.sprint_duration_scale, context.player_state.perks);
}

void stop(PlayerState& ps, const UserCmd& cmd, std::int32_t now) {
  ps.sprint_exhausted = false;
  ps.sprint_end = now;
  ps.move_flags &= ~MoveFlags::SPRINT;
  ps.sprint_held = has(cmd.buttons, Buttons::SPRINT);
}

bool forward_enough(const MoveContext& context) {
  return context.cmd.forward_move > context.params->player_sprintForwardMinimum &&
         context.player_state.lean == 0;
}

void keep_or_end(MoveContext& context, std::int32_t now) {
  PlayerState& ps = context.player_state;
  const UserCmd& cmd = context.cmd;
  if (static_cast<std::int64_t>(now) - ps.sprint_start >= ps.sprint_budget) {
    ps.sprint_end = now;
    ps.move_flags &= ~MoveFlags::SPRINT;
    ps.sprint_held = has(cmd.buttons, Buttons::SPRINT);
    ps.sprint_exhausted = true;
    return;
  }
  const bool goes_on = !has(ps.move_flags, MoveFlags::ADS | MoveFlags::LADDER | MoveFlags::SLOW_WALK) &&
                       !has(cmd.buttons, kStopButtons) && forward_enough(context) && !weapon_busy(ps.weapon_state);
  if (!goes_on) {
    stop(ps, cmd, now);
    return;
  }
  const bool fresh_press = has(cmd.buttons, Buttons::SPRINT) && !has(context.old_cmd.buttons, Buttons::SPRINT);
  if (!fresh_press) return;
  // Pressed again: the player stops by choice and keeps what is left of the budget.
  ps.sprint_end = now;
  ps.move_flags &= ~(MoveFlags::SPRINT | MoveFlags::ADS | MoveFlags::LADDER | MoveFlags::SLOW_WALK);
  ps.sprint_held = true;
  ps.sprint_exhausted = false;
}

void maybe_start(MoveContext& context, const cm::TraceWorld& world, std::int32_t now, bool latched) {
  PlayerState& ps = context.player_state;
  const UserCmd& cmd = context.cmd;
  const MoveParams& params = *context.params;
  if (ps.sprint_exhausted &&
      static_cast<std::int64_t>(now) - ps.sprint_end < ms_of_seconds(params.player_sprintRechargePause)) {
    return;
  }
  if (!has(cmd.buttons, Buttons::SPRINT) || latched ||
      has(ps.move_flags, kNoSprintFlag | MoveFlags::LADDER | MoveFlags::MANTLE | MoveFlags::SLOW_WALK) ||
      has(cmd.buttons, kNoStartButtons)) {
    return;
  }
  if (!forward_enough(context)) return;
  const bool jump_air_time = has(ps.move_flags, MoveFlags::JUMPED) && ps.move_time == 0;
  if (!jump_air_time && weapon_busy(ps.weapon_state)) return;
  if (!room_to_stand(context, world)) return;
  const std::int32_t budget = time_left_now(context, now);
  if (budget <= ms_of_seconds(params.player_sprintMinTime)) return;
  ps.sprint_budget = budget;
  ps.sprint_start = now;
  add_event(ps, MoveEvent::ACTION_INTERRUPT, 0);
  ps.move_flags &= ~(kNoSprintFlag | MoveFlags::SLOW_WALK | MoveFlags::ADS | MoveFlags::LADDER | MoveFlags::MANTLE);
  ps.move_flags |= MoveFlags::SPRINT;
}

}  // namespace

std::int32_t max_time(const MoveParams& params, float fraction, std::uint32_t perks) {
  float t = params.player_sprintTime * 1000.0f * fraction;
  if (has(perks, kLongerSprintPerk)) t *= params.perk_sprintMultiplier;
  // A negative scale from a damaged weapon file grants nothing rather than a negative limit.
  return std::clamp(saturate(t), 0, kLongestSprintMs);
}

std::int32_t time_left(const PlayerState& ps, const MoveParams& params, std::int32_t now, std::int32_t limit) {
  ORVIK_CHECK(limit >= 0, "sprint time limit below zero");
  if (ps.sprint_start == 0) return limit;
  std::int64_t left;
  if (ps.sprint_end < ps.sprint_start) {
    left = static_cast<std::int64_t>(ps.sprint_start) + ps.sprint_budget - now;
  } else {
    // What was left when the sprint ended, plus the time since.
    left = static_cast<std::int64_t>(now) + ps.sprint_start + ps.sprint_budget - 2 * static_cast<std::int64_t>(ps.sprint_end);
    if (ps.sprint_exhausted) left -= ms_of_seconds(params.player_sprintRechargePause);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, limit));
}

std::int32_t time_left_now(const MoveContext& context, std::int32_t now) {
  return time_left(context.player_state, *context.params, now, weapon_max_time(context));
}

bool room_to_stand(const MoveContext& context, const cm::TraceWorld& world) {
  const PlayerState& ps = context.player_state;
  if (!has(ps.move_flags, MoveFlags::PRONE | MoveFlags::CROUCH)) return true;
  const Vec3 origin = detail::load(ps.origin);
  return !world.trace_box(origin, origin, {-15, -15, 0}, {15, 15, 70}, ps.client_num, context.content_mask & ~0x200C000u)
              .all_solid;
}

void update(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  const std::int32_t now = ps.command_time;
  if (ps.sprint_held && !has(context.cmd.buttons, Buttons::SPRINT)) ps.sprint_held = false;
  const bool latched = ps.sprint_held;

  const bool sprint_type = ps.move_type == static_cast<std::uint8_t>(MoveType::Normal) ||
                           ps.move_type == static_cast<std::uint8_t>(MoveType::Frozen);
  if (!sprint_type || weapon_max_time(context) <= 0) {
    if (has(ps.move_flags, MoveFlags::SPRINT)) stop(ps, context.cmd, now);
    return;
  }
  if (has(ps.move_flags, MoveFlags::SPRINT)) {
    keep_or_end(context, now);
  } else {
    maybe_start(context, world, now, latched);
  }
}

}  // namespace sim::pm::sprint

namespace sim::pm::detail {

void sprint(MoveContext& context, const cm::TraceWorld& world, StepFrame&) { sprint::update(context, world); }

}  // namespace sim::pm::detail
