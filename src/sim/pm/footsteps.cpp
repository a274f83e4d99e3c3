// The bob cycle and the sounds of moving: the cycle byte advances with the distance walked (scaled by gait
// and stance) or climbed on a ladder, a footstep event marks each pass of its two step points, and a rustle
// marks moving through foliage at a pace that quickens with speed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {
namespace {

using detail::has;
using detail::load;

constexpr std::uint8_t kSprintStep = 72;
constexpr std::uint8_t kRunStep = MoveEvent::STEP_RUN;  // also a ladder rung
constexpr std::uint8_t kSlowStep = MoveEvent::STEP_SLOW;
constexpr std::uint8_t kProneStep = 75;
constexpr std::uint8_t kFoliageRustle = 1;
// Sent as the parm of a rung when the trace finds nothing or a surface without a type.
constexpr std::uint8_t kLadderWithoutSurface = 21;
// Silences steps on the ground; the ladder branch does not look at it.
constexpr std::uint32_t kNoFootstepSurface = 0x2000;
constexpr std::uint32_t kFoliageContents = 2;

// The type sits in bits 20 to 24, so it runs from 0 to 31, and 0 counts as no type.
std::uint8_t surface_type(std::uint32_t surface_flags) { return static_cast<std::uint8_t>((surface_flags >> 20) & 0x1F); }

// Adds to the cycle and keeps the low byte, so it wraps both ways: 250 + 10 gives 4, and 3 - 5
// gives 254. The fraction is dropped at each call.
std::uint8_t advance_cycle(std::uint8_t cycle, double amount) {
  const double sum = static_cast<double>(cycle) + amount;
  if (std::isnan(sum)) return 0;
  // Converting a double outside the 32-bit range is undefined, so the sum is held inside it first;
  // an infinite sum ends as byte 255.
  const double held = std::clamp(sum, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                  static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(held)) & 0xFF);
}

// Leaning counts as slow as much as slow aiming does; the cycle step, the pace, the climb rate and
// the event code all ask here.
bool slow_gait(const PlayerState& ps) { return ps.lean != 0 || has(ps.move_flags, MoveFlags::SLOW_ADS); }

// 0 standing, 1 prone, 2 crouched.
int stance_index(std::int32_t view_height_target) {
  if (view_height_target == kProneHeight) return 1;
  if (view_height_target == kDownedHeight || view_height_target == kCrouchedHeight) return 2;
  return 0;
}

// Cycle advance per unit of pace, by direction, stance and gait.
constexpr float kCycleStep[2][3][2] = {
    {{0.335f, 0.305f}, {0.25f, 0.24f}, {0.34f, 0.315f}},
    {{0.36f, 0.325f}, {0.25f, 0.24f}, {0.34f, 0.315f}},
};

float cycle_step(const MoveContext& context) {
  const PlayerState& ps = context.player_state;
  const bool backward = has(ps.move_flags, MoveFlags::BACKWARD);
  const int stance = stance_index(ps.view_height_target);
  // Sprinting has its own step only when standing and not going backward; otherwise the table
  // applies, sprint flag or not.
  if (has(ps.move_flags, MoveFlags::SPRINT) && !backward && stance == 0) return context.params->player_sprintCameraBob;
  return kCycleStep[backward ? 1 : 0][stance][slow_gait(ps) ? 1 : 0];
}

// The pace the cycle is measured against: the speed the command asks for.
float pace(const MoveContext& context) {
  const PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const bool backward = has(ps.move_flags, MoveFlags::BACKWARD);
  // With a strafe scale of 0.8 this is -0.15: moving straight sideways keeps 0.85 of the speed,
  // and a diagonal, halfway to forward, keeps 0.925.
  const float strafe = (params.player_strafeSpeedScale - 1) * 0.75f;
  float r = static_cast<float>(ps.speed);
  if (context.cmd.forward_move != 0 && context.cmd.right_move != 0) {
    r *= (strafe + 2) * 0.5f;
    if (backward) r *= (params.player_backSpeedScale + 1) * 0.5f;
  } else if (context.cmd.forward_move != 0) {
    if (backward) r *= params.player_backSpeedScale;
  } else {
    r *= strafe + 1;
  }
  // The slow gait wins over the sprint flag, so the two scales are not multiplied together.
  if (slow_gait(ps)) {
    r *= 0.4f;
  } else if (has(ps.move_flags, MoveFlags::SPRINT)) {
    r *= params.player_sprintSpeedScale;
  }
  if (ps.weapon != 0) {
    const WeaponMove& weapon = context.weapon_move;
    // The aiming scale also stands in for a hip scale that is not positive. If neither can be used
    // the pace stays as it is, so a weapon cannot bring it to 0 or below.
    if (has(ps.move_flags, MoveFlags::SLOW_ADS) || weapon.hip_speed_scale <= 0) {
      if (weapon.ads_speed_scale > 0) r *= weapon.ads_speed_scale;
    } else {
      r *= weapon.hip_speed_scale;
    }
  }
  return r;
}

// What the pace is multiplied by for the stance. A smaller value makes the same ground speed turn
// the cycle faster.
struct StanceDivisor {
  float v;
  bool quiet;  // lying down: no footsteps
};

StanceDivisor stance_divisor(const PlayerState& ps) {
  // Going down to prone blends 0.65 into 0.15 over 400 ms: after 100 ms w is 0.25 and the divisor
  // 0.525. The subtraction is done in 64 bits so that it cannot overflow.
  if (ps.view_height_lerp_time != 0 && ps.view_height_lerp_to == kProneHeight) {
    const float w =
        std::clamp(static_cast<float>(static_cast<std::int64_t>(ps.command_time) - ps.view_height_lerp_time) / 400.0f,
                   0.0f, 1.0f);
    if (w > 0) return {(1 - w) * 0.65f + w * 0.15f, false};
  }
  const float w = stance_blend(ps, ps.command_time, kProneHeight, kCrouchedHeight);
  // The blend between prone and crouched: w of 0.5 gives 0.4. At 0 the fixed values below decide.
  if (w != 0) return {(1 - w) * 0.15f + 0.65f * w, false};
  if (ps.view_height_target == kProneHeight) return {0.15f, true};
  if (ps.view_height_target == kDownedHeight || ps.view_height_target == kCrouchedHeight) return {0.65f, false};
  return {1, false};
}

}  // namespace

// Adds at most one event per call, and takes the surface from the caller on the ground but from
// its own trace on a ladder. The caller has already moved the cycle, so a step point passed while
// not allowed is not made up for later.
void footstep_events(MoveContext& context, const cm::TraceWorld& world, const StepFrame&, std::uint32_t surface_flags,
                     std::uint8_t old_cycle, std::uint8_t new_cycle, bool allowed) {
  // Step points at 64 and 192: where bit 7 of the cycle shifted by a quarter turns over.
  const auto shifted = [](std::uint8_t c) { return static_cast<std::uint8_t>(c + 64); };
  // 60 to 70 shifts to 124 and 134, where bit 7 turns over; 250 to 10 shifts to 58 and 74, where
  // it does not. Direction does not matter, so climbing down sounds too.
  if (((shifted(old_cycle) ^ shifted(new_cycle)) & 0x80) == 0) return;
  PlayerState& ps = context.player_state;
  if (ps.ground_entity == cm::kNoEntity) {
    if (!allowed || !has(ps.move_flags, MoveFlags::LADDER)) return;
    const Vec3 origin = load(ps.origin);
    const Vec3 mins{context.mins[0] + 6, context.mins[1] + 6, 8};
    // Held at 8 or more so that the box does not turn inside out when the player's own top is
    // lower than its raised bottom.
    const Vec3 maxs{context.maxs[0] - 6, context.maxs[1] - 6, std::max(8.0f, context.maxs[2])};
    // Goes 31 units against the ladder's normal, that is from the player into the ladder.
    const cm::Trace rung = trace(context, world, origin, mins, maxs, add_scaled(origin, -31, load(ps.ladder_normal)),
                                 context.content_mask & ~0x2010000u);
    const std::uint8_t type = surface_type(rung.surface_flags);
    add_event(ps, kRunStep, rung.fraction == 1 || type == 0 ? kLadderWithoutSurface : type);
    return;
  }
  const std::uint8_t type = surface_type(surface_flags);
  if (!allowed || type == 0 || has(surface_flags, kNoFootstepSurface)) return;
  std::uint8_t code = kRunStep;
  // The order decides when several hold: prone comes before the slow gait, and the slow gait
  // before the sprint, so a leaning sprinter makes the slow step.
  if (has(ps.move_flags, MoveFlags::PRONE)) {
    code = kProneStep;
  } else if (slow_gait(ps)) {
    // A sprint is running while its start is later than its end: 2000 and 1000 sprint, 1000 and
    // 2000 do not.
    code = kSlowStep;
  } else if (ps.sprint_start != 0 && ps.sprint_end < ps.sprint_start) {
    code = kSprintStep;
  }
  add_event(ps, code, type);
}

// Moves the cycle by an amount the caller chose, with steps allowed whatever the speed or stance.
void advance_bob(MoveContext& context, const cm::TraceWorld& world, const StepFrame& frame, float amount) {
  PlayerState& ps = context.player_state;
  const std::uint8_t old_cycle = ps.bob_cycle;
  ps.bob_cycle = advance_cycle(old_cycle, amount);
  footstep_events(context, world, frame, frame.ground_trace.surface_flags, old_cycle, ps.bob_cycle, true);
}

void footstep_phase(MoveContext& context, const cm::TraceWorld& world, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) return;
  // Stored before the mounted return, so a mounted player's speed is also brought up to date in
  // the context, where foliage_phase reads it.
  context.xy_speed = detail::horizontal_length(load(ps.velocity));
  if (detail::is_mounted(ps)) return;
  const bool frozen = ps.move_type == static_cast<std::uint8_t>(MoveType::Frozen);
  const std::uint8_t old_cycle = ps.bob_cycle;
  if (!frozen && ps.ground_entity == cm::kNoEntity) {
    // In the air the cycle moves only on a ladder, and not within 300 ms of a jump.
    if (!has(ps.move_flags, MoveFlags::LADDER) ||
        static_cast<std::int64_t>(ps.command_time) - ps.jump_time < 300) {
      return;
    }
    // Cycle per millisecond: climbing at 95.25 gives 0.45, so 50 ms add 22.5. Climbing down makes
    // it negative and runs the cycle backward.
    const float climb = slow_gait(ps) ? ps.velocity[2] / 38.1f * 0.35f : ps.velocity[2] / 95.25f * 0.45f;
    ps.bob_cycle = advance_cycle(old_cycle, static_cast<double>(climb) * frame.msec);
    footstep_events(context, world, frame, frame.ground_trace.surface_flags, old_cycle, ps.bob_cycle, true);
    return;
  }
  // Below the threshold the cycle holds its place, and it goes back to 0 only once the speed is
  // under 1.
  if (frozen || context.xy_speed < params.player_moveThreshhold) {
    if (context.xy_speed < 1) ps.bob_cycle = 0;
    return;
  }
  if (context.cmd.forward_move == 0 && context.cmd.right_move == 0) return;

  const StanceDivisor divisor = stance_divisor(ps);
  // Upright, forward and at exactly the pace asked for, this is 0.335 per millisecond, so a cycle
  // of 256 with its two steps lasts about 764 ms.
  const float advance = context.xy_speed / (pace(context) * divisor.v) * cycle_step(context);
  // Holds back the sound alone; the cycle below advances either way. Leaning does not forbid
  // steps, it makes them slow ones.
  const bool allowed = !divisor.quiet && stance_index(ps.view_height_target) == 0 &&
                       !has(ps.move_flags, MoveFlags::SLOW_ADS) &&
                       context.xy_speed >= params.player_footstepsThreshhold;
  ps.bob_cycle = advance_cycle(old_cycle, static_cast<double>(advance) * frame.msec);
  footstep_events(context, world, frame, frame.ground_trace.surface_flags, old_cycle, ps.bob_cycle, allowed);
}

void foliage_phase(MoveContext& context, const cm::TraceWorld& world) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  const std::int64_t now = ps.command_time;
  if (context.xy_speed < params.bg_foliagesnd_minspeed) {
    // Clearing waits for the reset interval, so a short slowdown does not cut the wait for the
    // next rustle.
    if (static_cast<std::int64_t>(params.bg_foliagesnd_resetinterval) + ps.foliage_time < now) ps.foliage_time = 0;
    return;
  }
  const float span = params.bg_foliagesnd_maxspeed - params.bg_foliagesnd_minspeed;
  // 0 at the lowest speed and 1 from the highest up. An empty or reversed span counts as full
  // speed instead of dividing by it.
  const float f = span > 0 ? std::min((context.xy_speed - params.bg_foliagesnd_minspeed) / span, 1.0f) : 1.0f;
  const float slow = static_cast<float>(params.bg_foliagesnd_slowinterval);
  // With 1000 slow and 500 fast, a fraction of 0.5 waits 750 ms.
  const float interval = slow + (static_cast<float>(params.bg_foliagesnd_fastinterval) - slow) * f;
  if (static_cast<std::int64_t>(interval) + ps.foliage_time >= now) return;
  const Vec3 origin = load(ps.origin);
  const Vec3 mins = scale(context.mins, 0.75f);
  const Vec3 maxs{context.maxs[0] * 0.75f, context.maxs[1] * 0.75f, context.maxs[2] * 0.9f};
  // Start and end are the same point, so this asks whether the shrunken box stands in foliage now;
  // touching it with the outer edge is not enough.
  if (!trace(context, world, origin, mins, maxs, origin, kFoliageContents).start_solid) return;
  add_event(ps, kFoliageRustle, 0);
  // Set only after a rustle, so a player outside foliage is tested again at the next call.
  ps.foliage_time = ps.command_time;
}

namespace detail {

void footstep_phase(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  // The pm:: is needed: with a frame that is not const, a plain call would pick this overload
  // again and recurse without end.
  pm::footstep_phase(context, world, frame);
}
void foliage_phase(MoveContext& context, const cm::TraceWorld& world, StepFrame&) { pm::foliage_phase(context, world); }

}  // namespace detail
}  // namespace sim::pm
