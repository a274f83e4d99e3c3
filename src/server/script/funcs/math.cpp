// Math, random and vector builtins: single precision, degrees in scripts.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "gsc/float_format.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "sim/orient/orient.h"
#include "server/script/host.h"
#include "util/xorshift.h"

namespace server::script::funcs {
namespace {

using gsc::HostResult;
using gsc::Value;
using gsc::Vec3;

// Scripts work in degrees and <cmath> in radians, so every angle crosses one of these two factors
// exactly once on its way in or out.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 add_scaled(Vec3 a, float s, Vec3 d) { return {a.x + s * d.x, a.y + s * d.y, a.z + s * d.z}; }

// The order of the operands sets the sign: up x forward gives left, (0, 0, 1) x (1, 0, 0) = (0, 1,
// 0), which param_fx_orientation relies on.
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// vectortoangles: the pitch comes back in (-360, 0].
Vec3 direction_angles(Vec3 v) {
  float pitch = 0.0f, yaw = 0.0f;
  // A vector without a horizontal part has no heading, so the yaw stays 0. The zero vector fails
  // the z > 0 test and comes back like straight down, as (-270, 0, 0).
  if (v.x == 0.0f && v.y == 0.0f) {
    pitch = v.z > 0.0f ? 90.0f : 270.0f;
  } else {
    yaw = std::atan2(v.y, v.x) * kRadToDeg;
    if (yaw < 0.0f) yaw += 360.0f;
    pitch = std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y)) * kRadToDeg;
    // The wrap comes before the sign flip on return, which is what keeps the pitch at or below 0.
    // For (0, -1, -1) atan2 gives -45, wrapped to 315 and returned as -315; (1, 0, 1) gives 45 and
    // returns as -45.
    if (pitch < 0.0f) pitch += 360.0f;
  }
  return {-pitch, yaw, 0.0f};
}

// The level's xorshift64* step; the upper 31 bits of the output.
std::uint32_t next_random(ScriptHostContext& host) {
  // With 31 bits the value also fits a signed int, so the remainders taken from it never turn
  // negative when cast.
  return static_cast<std::uint32_t>(util::xorshift64_star(host.server.level.random_state) >> 33);
}

// Uses the low 15 bits, so the result is one of 32768 even steps from 0 to 32767/32768 and never
// reaches 1.
float unit_fraction(std::uint32_t r31) { return static_cast<float>(r31 & 0x7FFF) / 32768.0f; }

// Shared body of the one-number builtins. The plain function pointer accepts lambdas only while
// they capture nothing.
HostResult unary(const BuiltinCall& call, float (*op)(float)) {
  const auto x = param_float(call, 0);
  if (!x) return fail(x);
  return Value::make_float(op(*x));
}

HostResult arc(const BuiltinCall& call, float (*op)(float)) {
  const auto x = param_float(call, 0);
  if (!x) return fail(x);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too; testing for x < -1 or x > 1 would let it through.
  if (!(*x >= -1.0f && *x <= 1.0f)) return std::unexpected(fmt::format("{} out of range", gsc::format_float(*x)));
  return Value::make_float(op(*x) * kRadToDeg);
}

// Reads the arguments in order, so when both are bad the error is about the first.
HostResult two_vectors(const BuiltinCall& call, float (*op)(Vec3, Vec3)) {
  const auto a = param_vector(call, 0);
  if (!a) return fail(a);
  const auto b = param_vector(call, 1);
  if (!b) return fail(b);
  return Value::make_float(op(*a, *b));
}

HostResult one_vector(const BuiltinCall& call, float (*op)(Vec3)) {
  const auto a = param_vector(call, 0);
  if (!a) return fail(a);
  return Value::make_float(op(*a));
}

// The unit axes of an orientation. The second one points right, not left: at zero angles the three
// are (1, 0, 0), (0, -1, 0) and (0, 0, 1).
struct Axes {
  Vec3 forward, right, up;
};

// Takes pitch in x, yaw in y and roll in z. A positive pitch looks down, since forward.z is
// -sin(pitch): (90, 0, 0) gives a forward of about (0, 0, -1). This is why direction_angles
// negates its pitch; the two together lead a direction back to itself.
Axes angle_axes(Vec3 angles) {
  const float p = angles.x * kDegToRad, y = angles.y * kDegToRad, r = angles.z * kDegToRad;
  const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
  return {{cp * cy, cp * sy, -sp},
          {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp},
          {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

// The member pointer picks which of the three axes to return, so the three anglesto builtins share
// one matrix and cannot drift apart.
HostResult axis(const BuiltinCall& call, Vec3 Axes::*which) {
  const auto angles = param_vector(call, 0);
  if (!angles) return fail(angles);
  return Value::make_vector(angle_axes(*angles).*which);
}

// The position along a-b nearest to p, as a fraction of d = b - a (0 when a and b meet).
struct LinePoint {
  Vec3 a, d, p;
  // Not limited to 0..1; a caller that wants the segment and not the whole line clamps it.
  float s;
};

Param<LinePoint> line_point(const BuiltinCall& call) {
  const auto a = param_vector(call, 0);
  if (!a) return std::unexpected(a.error());
  const auto b = param_vector(call, 1);
  if (!b) return std::unexpected(b.error());
  const auto p = param_vector(call, 2);
  if (!p) return std::unexpected(p.error());
  const Vec3 d = sub(*b, *a);
  const float q = dot(d, d);
  // Projects p - a onto d. For a = (0, 0, 0), b = (10, 0, 0), p = (20, 5, 0) this is 200 / 100 =
  // 2, beyond b. The test on q keeps a segment of no length from dividing 0 by 0 and passing NaN
  // on to the result.
  return LinePoint{*a, d, *p, q != 0.0f ? dot(sub(*p, *a), d) / q : 0.0f};
}

}  // namespace

HostResult sin(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::sin(x * kDegToRad); });
}
HostResult cos(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::cos(x * kDegToRad); });
}
HostResult tan(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::tan(x * kDegToRad); });
}
HostResult asin(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return arc(call, [](float x) { return std::asin(x); });
}
HostResult acos(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return arc(call, [](float x) { return std::acos(x); });
}
HostResult atan(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::atan(x) * kRadToDeg; });
}

HostResult abs(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  // args[0] is looked at below before param_float could report it missing, so the count has to be
  // checked here.
  if (call.args.empty()) return std::unexpected(missing_parameter(0));
  // An int stays an int; other kinds go through unary, which gives a float or the type error.
  if (call.args[0].kind() == gsc::ValueKind::Int) {
    const std::int32_t i = call.args[0].as_int();
    // The smallest int has no positive twin and stays as it is.
    return Value::make_int(i < 0 && i != std::numeric_limits<std::int32_t>::min() ? -i : i);
  }
  return unary(call, [](float x) { return std::fabs(x); });
}

HostResult min(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto a = param_float(call, 0);
  if (!a) return fail(a);
  const auto b = param_float(call, 1);
  if (!b) return fail(b);
  // fmin and fmax return the other operand when one is NaN, which a plain comparison would not do
  // in both orders. The result is a float even for two ints.
  return Value::make_float(std::fmin(*a, *b));
}
HostResult max(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto a = param_float(call, 0);
  if (!a) return fail(a);
  const auto b = param_float(call, 1);
  if (!b) return fail(b);
  return Value::make_float(std::fmax(*a, *b));
}
HostResult floor(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::floor(x); });
}
HostResult ceil(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return unary(call, [](float x) { return std::ceil(x); });
}
HostResult sqrt(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  // A negative argument is not an error: the script gets NaN.
  return unary(call, [](float x) { return std::sqrt(x); });
}

HostResult randomint(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto n = param_int(call, 0);
  if (!n) return fail(n);
  // Checked before the draw, so a refused call leaves the random state alone and the remainder
  // below never divides by 0.
  if (*n <= 0) return std::unexpected(std::string("RandomInt parm must be positive integer"));
  // Gives 0 to n - 1. randomint(1) can only be 0 but still moves the state, which shifts later
  // draws.
  return Value::make_int(static_cast<std::int32_t>(next_random(host) % static_cast<std::uint32_t>(*n)));
}

HostResult randomintrange(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto lo = param_int(call, 0);
  if (!lo) return fail(lo);
  const auto hi = param_int(call, 1);
  if (!hi) return fail(hi);
  // In 64 bits: the span of the two extreme ints does not fit in 32.
  const std::int64_t span = std::int64_t{*hi} - *lo;
  // The upper bound is excluded, so equal bounds leave nothing to pick and are refused as well.
  // Like randomint, this refuses before drawing.
  if (span <= 0) return std::unexpected(std::string("RandomIntRange parms must be ordered"));
  // For -3 and 3 the span is 6, the remainder 0 to 5 and the result -3 to 2. The sum is made in 64
  // bits and lies below hi, so the cast back loses nothing.
  return Value::make_int(static_cast<std::int32_t>(*lo + static_cast<std::int64_t>(next_random(host) % span)));
}

HostResult randomfloat(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // The state moves before the argument is read, also when the read then fails.
  const float u = unit_fraction(next_random(host));
  const auto max = param_float(call, 0);
  if (!max) return fail(max);
  // A negative maximum is accepted and gives values from it up towards 0.
  return Value::make_float(u * *max);
}

HostResult randomfloatrange(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto lo = param_float(call, 0);
  if (!lo) return fail(lo);
  const auto hi = param_float(call, 1);
  if (!hi) return fail(hi);
  // Drawn only after both reads have succeeded, unlike in randomfloat: a failing call here does
  // not move the state.
  const float u = unit_fraction(next_random(host));
  // The bounds need no order: with 10 and 0 and u = 0.25 the result is -10 * 0.25 + 10 = 7.5.
  return Value::make_float((*hi - *lo) * u + *lo);
}

HostResult distance(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return two_vectors(call, [](Vec3 a, Vec3 b) {
    const Vec3 d = sub(a, b);
    return std::sqrt(dot(d, d));
  });
}
HostResult distancesquared(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return two_vectors(call, [](Vec3 a, Vec3 b) {
    const Vec3 d = sub(a, b);
    return dot(d, d);
  });
}
HostResult distance2d(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return two_vectors(call, [](Vec3 a, Vec3 b) {
    // The heights are ignored, but both arguments must still be full vectors: (0, 0, 100) and (3,
    // 4, -5) are 5 apart.
    const float x = a.x - b.x, y = a.y - b.y;
    return std::sqrt(x * x + y * y);
  });
}
HostResult length(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return one_vector(call, [](Vec3 a) { return std::sqrt(dot(a, a)); });
}
HostResult lengthsquared(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  return one_vector(call, [](Vec3 a) { return dot(a, a); });
}
HostResult vectordot(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) { return two_vectors(call, dot); }

HostResult closer(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto ref = param_vector(call, 0);
  if (!ref) return fail(ref);
  const auto a = param_vector(call, 1);
  if (!a) return fail(a);
  const auto b = param_vector(call, 2);
  if (!b) return fail(b);
  const Vec3 da = sub(*ref, *a), db = sub(*ref, *b);
  // Squared distances order the same way as distances, so no root is needed. The comparison is
  // strict: on a tie the answer is 0, as if the second point were nearer.
  return Value::make_int(dot(da, da) < dot(db, db) ? 1 : 0);
}

HostResult vectornormalize(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto v = param_vector(call, 0);
  if (!v) return fail(v);
  const float len = std::sqrt(dot(*v, *v));
  // The zero vector comes back unchanged; dividing would make each component NaN.
  if (len == 0.0f) return Value::make_vector(*v);
  return Value::make_vector(v->x / len, v->y / len, v->z / len);
}

HostResult vectortoangles(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto v = param_vector(call, 0);
  if (!v) return fail(v);
  return Value::make_vector(direction_angles(*v));
}

HostResult vectorlerp(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto a = param_vector(call, 0);
  if (!a) return fail(a);
  const auto b = param_vector(call, 1);
  if (!b) return fail(b);
  const auto t = param_float(call, 2);
  if (!t) return fail(t);
  // The fraction is not clamped, so it extrapolates: 2 between (0, 0, 0) and (10, 20, 30) gives
  // (20, 40, 60).
  return Value::make_vector(add_scaled(*a, *t, sub(*b, *a)));
}

HostResult anglestoforward(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) { return axis(call, &Axes::forward); }
HostResult anglestoright(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) { return axis(call, &Axes::right); }
HostResult anglestoup(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) { return axis(call, &Axes::up); }

HostResult vectorfromlinetopoint(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto line = line_point(call);
  if (!line) return fail(line);
  // Uses the unclamped fraction, so the foot may lie outside a-b. For p = (20, 5, 0) and the line
  // through (0, 0, 0) and (10, 0, 0) the foot is (20, 0, 0) and the result (0, 5, 0).
  return Value::make_vector(sub(line->p, add_scaled(line->a, line->s, line->d)));
}

HostResult pointonsegmentnearesttopoint(ScriptHostContext&, gsc::Vm&, const BuiltinCall& call) {
  const auto line = line_point(call);
  if (!line) return fail(line);
  // Clamping holds the point between the ends: a fraction of 2 becomes 1 and gives b, -0.5 becomes
  // 0 and gives a.
  const float s = line->s < 0.0f ? 0.0f : line->s > 1.0f ? 1.0f : line->s;
  return Value::make_vector(add_scaled(line->a, s, line->d));
}

}  // namespace server::script::funcs

namespace server::script {

// Builds an effect's angles from an optional forward at index and an optional up right after it.
// With neither it faces straight up, with forward alone the roll is 0, and with both the roll
// follows from up. The funcs helpers it borrows sit in an unnamed namespace, so it must stay in
// the same source file as they do.
Param<gsc::Vec3> param_fx_orientation(const BuiltinCall& call, std::size_t index, std::optional<std::string_view> effect) {
  using funcs::dot;
  // A pitch of 270 is straight up, as -sin(270) = 1; direction_angles would write the same
  // direction as -90.
  if (index >= call.args.size()) return gsc::Vec3{270.0f, 0.0f, 0.0f};
  // Reads one vector and scales it to length 1. A zero vector has no direction and is an error
  // here, where vectornormalize lets it pass; role and effect only serve that message.
  const auto direction = [&](std::size_t at, std::string_view role) -> Param<gsc::Vec3> {
    const auto v = param_vector(call, at);
    if (!v) return v;
    const float length = std::sqrt(dot(*v, *v));
    if (length == 0.0f) {
      return std::unexpected(fmt::format("{} called with (0 0 0) {} direction (effect = {})", call.name, role,
                                         effect.value_or("not successfully loaded")));
    }
    return gsc::Vec3{v->x / length, v->y / length, v->z / length};
  };
  const auto forward = direction(index, "forward");
  if (!forward) return forward;
  if (index + 1 >= call.args.size()) return funcs::direction_angles(*forward);
  const auto up = direction(index + 1, "up");
  if (!up) return up;
  // Takes out of up its share along forward, which is right only because forward has length 1.
  // Forward (1, 0, 0) with up (0.707, 0, 0.707) leaves (0, 0, 0.707), scaled below to (0, 0, 1).
  const gsc::Vec3 upright = funcs::add_scaled(*up, -dot(*forward, *up), *forward);
  const float length = std::sqrt(dot(upright, upright));
  // Parallel or opposite vectors leave nothing over, so the roll is undefined and the division
  // below would be by 0.
  if (length == 0.0f) {
    return std::unexpected(std::string("forward and up vectors are the same direction or exact opposite directions"));
  }
  const gsc::Vec3 u{upright.x / length, upright.y / length, upright.z / length};
  // u and forward are perpendicular and of length 1, so their product is too and needs no scaling.
  // The axes are then handed over as forward, left, up.
  const gsc::Vec3 l = funcs::cross(u, *forward);
  const sim::orient::Vec3 angles = sim::orient::relative_angles(
      {{forward->x, forward->y, forward->z}, {l.x, l.y, l.z}, {u.x, u.y, u.z}});
  return gsc::Vec3{angles[0], angles[1], angles[2]};
}

}  // namespace server::script
