/*
 * Script methods called on a helicopter: each reads its arguments, checks the entity it is called
 * on, and reads or writes that entity's VehicleState. The setters do no movement themselves; they
 * leave speeds, goals, targets and limits in the state, and fireweapon alone hands over to the
 * game code at once. Failures come back as error text, and the order of the checks decides which
 * text a script sees when several things are wrong. A goal position is refused until speed,
 * acceleration and deceleration are nonzero, so setspeed normally comes before setvehgoalpos.
 * Speeds given in miles per hour are stored multiplied by kMilesPerHour.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "server/game/context.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/vehicle/vehicle.h"
#include "server/game/vehicle/state.h"
#include "server/game/vehicle/vehicle.h"
#include "sim/weapon/table.h"
#include "util/ascii.h"

namespace server::script::vehicle {
namespace {

using gsc::HostResult;
using gsc::Value;

std::unexpected<std::string> error(std::string_view text) { return std::unexpected(std::string(text)); }

// The entity and vehicle checks every method makes.
Param<VehicleState*> self_vehicle(Server& server, std::uint16_t self, std::uint8_t kind) {
  // The entity check comes first, so a freed number reports its own error and "entity is not a
  // helicopter" is left for a valid entity that has no vehicle state.
  const auto number = self_entity(server, self, kind);
  if (!number) return std::unexpected(number.error());
  // A borrowed pointer: the entity keeps ownership, and the pointer dies when freehelicopter
  // resets the state.
  VehicleState* state = server.level.entities[*number].vehicle.get();
  if (!state) return error("entity is not a helicopter");
  return state;
}

// The health check of the methods that steer the vehicle, made before the entity check.
bool has_health(const Server& server, std::uint16_t self) {
  // The in-use test must stay on the left, since it keeps a bad number from indexing the entity
  // list. A freed entity therefore counts as having no health, while a plain entity with health
  // passes here and is turned away later by self_vehicle.
  return game::entity_in_use(server, self) && server.level.entities[self].health > 0;
}

// Reads a speed or acceleration in miles per hour and scales it to the stored unit; with the
// factor of 17.6 the tests rely on, 60 becomes 1056. An argument error passes through unscaled.
Param<float> mph(const BuiltinCall& call, std::size_t index) {
  const auto value = param_float(call, index);
  if (!value) return value;
  return *value * kMilesPerHour;
}

// An optional trailing argument: none when the call has no argument there.
template <class Read>
auto optional_arg(const BuiltinCall& call, std::size_t index, Read read) -> Param<std::optional<float>> {
  // Only an argument that is absent counts as none. One that is present but unreadable is an
  // error, so a wrong type does not quietly turn into the default.
  if (call.args.size() <= index) return std::optional<float>();
  const auto value = read(call, index);
  if (!value) return std::unexpected(value.error());
  return std::optional<float>(*value);
}

// The methods that check the vehicle first and then store their one float.
template <class Field>
HostResult store_float(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                       Field VehicleState::* field) {
  // The vehicle is checked before the argument, the reverse of the with_vehicle callers that take
  // arguments. Field is deduced from the member, so the same assignment also fills an optional
  // such as goal_yaw and makes it set.
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  const auto value = param_float(call, 0);
  if (!value) return fail(value);
  (*s)->*field = *value;
  return Value();
}

// A method that writes one field from nothing but the checks.
template <class Write>
HostResult with_vehicle(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, Write write) {
  // Write runs only after the vehicle check has passed. Callers validate their arguments before
  // coming here, so an argument error wins over a vehicle error and a refused call changes
  // nothing.
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  write(**s);
  return Value();
}

}  // namespace

// Takes the vehicle part off and leaves the entity in use as a plain one. A second call then fails
// in self_vehicle, because the state is gone.
HostResult freehelicopter(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  GameEntity& entity = host.server.level.entities[self];
  // The pointer held in s dangles from here on, so nothing below may go through it.
  entity.vehicle.reset();
  entity.is_helicopter = false;
  return Value();
}

// All arguments are read before the vehicle is looked up, so an unreadable one leaves the state
// untouched. Acceleration and deceleration are optional: the first keeps its stored value when
// left out, the second is worked out again from the acceleration.
HostResult setspeed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call) {
  const auto speed = mph(call, 0);
  if (!speed) return fail(speed);
  // Tested before the later arguments are read, so a negative speed is reported even if the
  // acceleration is unreadable too.
  if (*speed < 0.0f) return error("Cannot set negative speed on vehicle");
  const auto given_accel = optional_arg(call, 1, mph);
  if (!given_accel) return fail(given_accel);
  const auto given_decel = optional_arg(call, 2, mph);
  if (!given_decel) return fail(given_decel);
  const auto checked = self_vehicle(host.server, self, kind);
  if (!checked) return fail(checked);
  VehicleState& s = **checked;
  s.speed = *speed;
  if (*given_accel) s.accel = **given_accel;
  // Speeding up never takes an acceleration beyond the new speed.
  if (s.speed > s.current_speed && s.accel > s.speed) s.accel = s.speed;
  // The default is half the acceleration after the cut above, so the order matters: from rest, 10
  // mph with an acceleration of 100 mph gives 176 and then 88, not 880.
  s.decel = given_decel->value_or(0.5f * s.accel);
  // Written as "not greater than zero" so that a NaN is caught as well as zero and negatives. A
  // vehicle whose acceleration is still 0 lands here when only a speed is given.
  if (!(s.accel > 0.0f) || !(s.decel > 0.0f)) {
    // The speed stays set; the vehicle keeps moving with the least acceleration.
    s.accel = kMilesPerHour;
    // Both values become nonzero here, so setvehgoalpos accepts the vehicle afterwards if the
    // speed is nonzero, even though this call reports an error.
    s.decel = kMilesPerHour;
    return error("Acceleration/deceleration must be > 0");
  }
  return Value();
}

// Gives the speed the vehicle has now, in stored units, not the speed asked for with setspeed.
HostResult getspeed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  return Value::make_float((*s)->current_speed);
}

// The inverse of the scaling in mph: a current speed of 176 comes back as 10.
HostResult getspeedmph(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  return Value::make_float((*s)->current_speed / kMilesPerHour);
}

// The argument is an acceleration in miles per hour, and only accel is written; the target speed
// and the deceleration stay as they were.
HostResult resumespeed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  const auto accel = mph(call, 0);
  if (!accel) return fail(accel);
  // Zero passes this check, but setvehgoalpos refuses new goals while the acceleration is zero.
  if (*accel < 0.0f) return error("Cannot set negative acceleration on vehicle");
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.accel = *accel; });
}

// Yaw values are stored as given, without the miles-per-hour scaling. The sign and range checks
// wait until all four arguments have been read, so a type error in a later argument is reported
// before a negative speed.
HostResult setyawspeed(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                       const BuiltinCall& call) {
  const auto speed = param_float(call, 0);
  if (!speed) return fail(speed);
  const auto accel = param_float(call, 1);
  if (!accel) return fail(accel);
  const auto given_decel = optional_arg(call, 2, param_float);
  if (!given_decel) return fail(given_decel);
  // Without a third argument the vehicle slows its turn at the rate it speeds it up. A given value
  // is stored as it comes, so -2 stays -2.
  const float decel = given_decel->value_or(*accel);
  const auto given_overshoot = optional_arg(call, 3, param_float);
  if (!given_overshoot) return fail(given_overshoot);
  const std::optional<float> overshoot = *given_overshoot;
  if (*speed < 0.0f) return error("Cannot set negative yaw speed on vehicle");
  if (*accel < 0.0f) return error("Cannot set negative yaw acceleration on vehicle");
  // The negated range test also refuses NaN, for which both comparisons are false. The ends 0 and
  // 1 are allowed.
  if (overshoot && !(*overshoot >= 0.0f && *overshoot <= 1.0f)) return error("Overshoot must be in 0 to 1 range");
  return with_vehicle(host, self, kind, [&](VehicleState& s) {
    s.yaw_speed = *speed;
    s.yaw_accel = *accel;
    s.yaw_decel = decel;
    // An overshoot that was not given keeps the stored one, unlike the deceleration, which is
    // replaced on each call.
    if (overshoot) s.overshoot = *overshoot;
  });
}

// Both limits are checked before either is stored, so a bad roll cannot leave a new pitch beside
// the old roll. Zero is accepted for both.
HostResult setmaxpitchroll(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  const auto pitch = param_float(call, 0);
  if (!pitch) return fail(pitch);
  const auto roll = param_float(call, 1);
  if (!roll) return fail(roll);
  if (*pitch < 0.0f) return error("Cannot set negative max pitch");
  if (*roll < 0.0f) return error("Cannot set negative max roll");
  return with_vehicle(host, self, kind, [&](VehicleState& s) {
    s.max_pitch = *pitch;
    s.max_roll = *roll;
  });
}

HostResult setturningability(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  const auto value = param_float(call, 0);
  if (!value) return fail(value);
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.turning_ability = *value; });
}

// The value goes through the miles-per-hour scaling, unlike the turning ability above, which is
// stored as given.
HostResult setairresistance(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  const auto value = mph(call, 0);
  if (!value) return fail(value);
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.air_resistance = *value; });
}

// The radius is required and is replaced each time; hover speed and acceleration change only when
// given. None of the three is scaled, so a hover speed of 2 is stored as 2.
HostResult sethoverparams(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  const auto radius = param_float(call, 0);
  if (!radius) return fail(radius);
  const auto speed = optional_arg(call, 1, param_float);
  if (!speed) return fail(speed);
  const auto accel = optional_arg(call, 2, param_float);
  if (!accel) return fail(accel);
  return with_vehicle(host, self, kind, [&](VehicleState& s) {
    s.hover_radius = *radius;
    if (*speed) s.hover_speed = **speed;
    if (*accel) s.hover_accel = **accel;
  });
}

HostResult setneargoalnotifydist(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                   const BuiltinCall& call) {
  return store_float(host, self, kind, call, &VehicleState::near_goal_notify_distance);
}

// Sets a new goal and puts the vehicle in ToGoal flight. The second argument is read as an
// integer, nonzero meaning stop at the goal; leaving it out means false rather than keeping the
// previous choice.
HostResult setvehgoalpos(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                         const BuiltinCall& call) {
  const auto point = param_vector(call, 0);
  if (!point) return fail(point);
  bool stop = false;
  if (call.args.size() >= 2) {
    const auto v = param_int(call, 1);
    if (!v) return fail(v);
    stop = *v != 0;
  }
  const auto checked = self_vehicle(host.server, self, kind);
  if (!checked) return fail(checked);
  VehicleState& s = **checked;
  // Checked before the first write, so a refused call leaves the earlier goal and flight mode in
  // force.
  if (s.speed == 0.0f || s.accel == 0.0f || s.decel == 0.0f) {
    return error("Speed and acceleration must not be zero before setting goal pos");
  }
  s.goal_position = to_floats(*point);
  s.stop_at_goal = stop;
  s.flight_mode = FlightMode::ToGoal;
  // Each new goal starts with arrival cleared, whatever the goal before it left there.
  s.arrival = false;
  return Value();
}

HostResult setgoalyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                   const BuiltinCall& call) {
  return store_float(host, self, kind, call, &VehicleState::goal_yaw);
}

// Resetting the optional means no goal yaw at all, which is different from a goal yaw of 0.
HostResult cleargoalyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return with_vehicle(host, self, kind, [](VehicleState& s) { s.goal_yaw.reset(); });
}

HostResult settargetyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                   const BuiltinCall& call) {
  return store_float(host, self, kind, call, &VehicleState::target_yaw);
}

HostResult cleartargetyaw(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  return with_vehicle(host, self, kind, [](VehicleState& s) { s.target_yaw.reset(); });
}

// The checks run target, health, vehicle, and the first failure decides the text.
HostResult setlookatent(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                        const BuiltinCall& call) {
  const auto target = param_entity(call, 0);
  // A value that is no entity, an object of another kind and an entity not in use all get the same
  // text; the argument reader's own error is dropped.
  if (!target || target->kind != 0 || !game::entity_in_use(host.server, target->number)) {
    return error("Invalid entity");
  }
  if (!has_health(host.server, self)) return error("Vehicle must have health to control");
  // The state keeps the entity's number, not a pointer to it.
  const std::uint16_t number = target->number;
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.look_at_entity = number; });
}

HostResult clearlookatent(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall&) {
  return with_vehicle(host, self, kind, [](VehicleState& s) { s.look_at_entity.reset(); });
}

// The name is turned into a table index here, so the state holds a number and firing needs no name
// lookup from the script. The name "none" is stored as 0.
HostResult setvehweapon(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                        const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(host.server.weapons, *name);
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.weapon = weapon; });
}

// Arguments are an optional tag, an optional target entity and an optional offset from it. Unlike
// most setters, the vehicle is checked first; the shot itself goes by the entity number, so s
// serves only as that check.
HostResult fireweapon(ScriptHostContext& host, gsc::Vm& vm, std::uint16_t self, std::uint8_t kind,
                      const BuiltinCall& call) {
  const auto s = self_vehicle(host.server, self, kind);
  if (!s) return fail(s);
  std::optional<std::string_view> tag;
  if (!call.args.empty()) {
    const auto t = param_string(call, 0);
    if (!t) return fail(t);
    tag = *t;
  }
  std::optional<game::VehicleShotTarget> target;
  // A second argument that is not a live entity of class 0 is no error: the shot is simply fired
  // without a target.
  if (call.args.size() >= 2 && call.args[1].kind() == gsc::ValueKind::Object &&
      gsc::is_live_entity(call.args[1].object()) && call.args[1].object().cls == 0) {
    target = game::VehicleShotTarget{.entity = call.args[1].object().number, .offset = {}};
    // If no vector can be read from the third argument, the offset stays zero and the target still
    // counts.
    if (const auto offset = param_vector(call, 2)) target->offset = to_floats(*offset);
  }
  game::GameContext ctx = game_context(host, vm);
  const auto fired = game::vehicle_fire_weapon(ctx, self, tag, target);
  if (!fired) return std::unexpected(fired.error());
  // A shot that made an entity, such as a rocket, gives that entity to the script; otherwise the
  // result is undefined.
  return game::entity_or_undefined(ctx, *fired);
}

HostResult setturrettargetvec(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  const auto point = param_vector(call, 0);
  if (!point) return fail(point);
  if (!has_health(host.server, self)) return error("Vehicle must have health to control the turret");
  return with_vehicle(host, self, kind,
                      [&](VehicleState& s) { s.turret_target = to_floats(*point); });
}

// Health is checked before the arguments here, while setturrettargetvec reads its point first. A
// vehicle without health thus reports that even when the call would only clear the target.
HostResult setturrettargetent(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                              const BuiltinCall& call) {
  if (!has_health(host.server, self)) return error("Vehicle must have health to control the turret");
  const auto target = param_entity_opt(call, 0);
  if (!target) return fail(target);
  // None is let through on purpose, since an undefined argument is the way to clear the target.
  if (!target->is_none() && target->kind != 0) return error("not an entity");
  Vec3 offset{};
  if (call.args.size() >= 2) {
    const auto v = param_vector(call, 1);
    if (!v) return fail(v);
    offset = to_floats(*v);
  }
  return with_vehicle(host, self, kind, [&](VehicleState& s) {
    if (target->is_none()) {
      // The empty alternative means no target, the same state clearturrettarget leaves.
      s.turret_target = std::monostate{};
    } else {
      s.turret_target = TurretEntityTarget{.entity = target->number, .offset = offset};
    }
  });
}

HostResult clearturrettarget(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall&) {
  return with_vehicle(host, self, kind, [](VehicleState& s) { s.turret_target = std::monostate{}; });
}

HostResult setvehicleteam(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  const auto name = param_string(call, 0);
  if (!name) return fail(name);
  // Case is folded first, so "AXIS" is accepted here, whereas team_by_word in the UI family wants
  // the exact word.
  const std::string team = util::to_lower(*name);
  std::uint8_t number = 0;
  if (team == "axis") {
    number = 1;
  } else if (team == "allies") {
    number = 2;
  } else if (team != "none") {
    // The line break at the end belongs to the error text, and the tests compare it.
    return error("setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'\n");
  }
  return with_vehicle(host, self, kind, [&](VehicleState& s) { s.team = number; });
}

HostResult setdamagestage(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  const auto stage = param_int(call, 0);
  if (!stage) return fail(stage);
  const auto checked = self_vehicle(host.server, self, kind);
  if (!checked) return fail(checked);
  VehicleState& s = **checked;
  // Must run before the stage is overwritten. A crash is counted only on the step from a nonzero
  // stage to zero or below: from 3, a call with 0 adds one, and a following -2 adds none.
  if (s.damage_stage != 0 && *stage <= 0) ++host.server.level.counters.heli_crashes;
  // Clamped before the narrowing cast, because -2 cast directly to eight bits would become 254. A
  // 5 is stored as 3.
  s.damage_stage = static_cast<std::uint8_t>(std::clamp(*stage, 0, 3));
  return Value();
}

}  // namespace server::script::vehicle
