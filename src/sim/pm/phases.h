// The phases of a movement sub-step, for code that plugs further phases into the step (ladders, mantles,
// sprint) and for tests that run one phase alone. Each works on the context and the sub-step's frame; every
// trace goes through pm::trace unless said otherwise.
#pragma once

#include <cstdint>

#include "sim/cm/trace_world.h"
#include "sim/pm/move.h"

namespace sim::pm {

// ---- Ground, friction, acceleration and jumping ----

// Decides `ground_entity` and the frame's walking, ground-plane and near-ground marks; lands the player.
void ground_trace(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void friction(MoveContext& context, const StepFrame& frame);
void accelerate(PlayerState& player_state, const MoveParams& params, const StepFrame& frame, const Vec3& wish_dir,
                float wish_speed, float acceleration);
// True when the player jumped in this sub-step.
bool check_jump(MoveContext& context, StepFrame& frame);
void jump(MoveContext& context, StepFrame& frame, float jump_height);
void jump_event(PlayerState& player_state, std::uint32_t surface_flags);
void ladder_push(PlayerState& player_state, const StepFrame& frame, float push_speed);
void walk_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void air_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
// Degrees −90 to 90 of the movement direction relative to the view, stored in `move_dir` and returned.
std::int8_t set_move_dir(MoveContext& context, const StepFrame& frame);

// ---- Slide and step moves ----

// True when the move did not run its full length freely.
bool slide_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame, bool gravity);
// The slide move that also climbs steps (18 units, 10 prone) and steps down onto ground close below.
void step_slide_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame, bool gravity);

// ---- Stances and view height ----

void stance(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
void change_stance(MoveContext& context, const cm::TraceWorld& world);
// The fraction 0 to 1 of the running stance change from one eye height to another; 0 when that change does
// not run. With both heights 0 the running change's own duration is used.
float stance_blend(const PlayerState& player_state, std::int32_t command_time, std::int32_t from, std::int32_t to);
void update_view_height(PlayerState& player_state, std::int32_t command_time, float frame_time);

// ---- The prone body ----

// A prone body lies behind the origin along its yaw and follows the ground.
struct ProneFitRequest {
  float half_width = 15;
  float body_length = 30;
  float body_yaw = 0;  // degrees; the body lies toward yaw - 180
  float reach = 50;
  bool quick = false;      // skip the clearance test above the origin
  bool adjust = false;     // the body may bend over steps and must find walkable ground
  bool on_ground = false;
};
// What a fit leaves for the body's pose: the pitch of the body line and the pitch from the origin to the
// ground under the body, or zeros when the body fits without being laid on ground.
struct ProneFitCache {
  float body_pitch = 0;
  float ground_pitch = 0;
};
bool prone_fits(const cm::TraceWorld& world, std::uint16_t pass_entity, const Vec3& origin,
                const ProneFitRequest& request, ProneFitCache* cache);
// The player's own body at a yaw, reaching shorter the further the yaw is from the view.
bool prone_fits_at_yaw(MoveContext& context, const cm::TraceWorld& world, float yaw);
bool prone_fits_plain(MoveContext& context, const cm::TraceWorld& world, float yaw, bool quick, bool on_ground,
                      float reach, bool use_cache);

// ---- Ladders ----

// Catches, keeps or leaves a ladder in front of (or, airborne, behind) the player.
void check_ladder(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
// Climbs along the ladder instead of walking.
void ladder_move(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
// Keeps the view yaw within the tunable cap of the direction into the ladder.
void ladder_yaw_cap(MoveContext& context);

// ---- Bob cycle, footsteps and foliage ----

void footstep_phase(MoveContext& context, const cm::TraceWorld& world, const StepFrame& frame);
// Advances the cycle as a step would, footsteps allowed: the step move's climb.
void advance_bob(MoveContext& context, const cm::TraceWorld& world, const StepFrame& frame, float amount);
// Raises the footstep of a step point passed between the two cycles.
void footstep_events(MoveContext& context, const cm::TraceWorld& world, const StepFrame& frame,
                     std::uint32_t surface_flags, std::uint8_t old_cycle, std::uint8_t new_cycle, bool allowed);
void foliage_phase(MoveContext& context, const cm::TraceWorld& world);

// ---- View ----

// The view angles from the command's angles and the player's delta angles, pitch held inside the limits.
void update_view_angles(MoveContext& context, const cm::TraceWorld& world, std::int32_t msec);

// Whether the player aims down the sight in this sub-step (`ADS`, and `PRONE_BLOCK` when aiming prone).
void update_ads(MoveContext& context, const StepFrame& frame);
// Blends `ads_fraction` toward aimed or hip.
void update_ads_fraction(MoveContext& context, const StepFrame& frame);
// Moves the lean toward the held lean button's side, or back, and keeps the leaned eye out of walls.
// Returns the side asked for: -1 left, 1 right, 0 neither.
int update_lean(MoveContext& context, const cm::TraceWorld& world, float msec);

// ---- Weapon ----

// What the weapon lends movement for the sub-step (`weapon_move`).
void copy_weapon_move(MoveContext& context);
// The weapon state machine for one sub-step; nothing without weapon settings, a table and an inventory.
void weapon_step(MoveContext& context, StepFrame& frame);

// Writes an event into the next of the four slots of the player state.
void add_event(PlayerState& player_state, std::uint8_t code, std::uint8_t parm);

}  // namespace sim::pm
