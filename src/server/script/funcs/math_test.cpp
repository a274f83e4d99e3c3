/*
 * Checks the math, random and vector builtins by running short script expressions and comparing
 * the value or the exact error text. Three helpers turn an expression into a float, a vector or an
 * error string, and they report a failure without ending the test. The random tests that depend on
 * order share one ScriptRunner, because the generator's state lives in its server and carries over
 * from call to call. The last test calls param_fx_orientation directly from C++ with a hand-made
 * argument list.
 */
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "server/script/args.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::evaluate;
using testing::ScriptRunner;

// Also checks that the result is a float, so a builtin that began to return an int would fail
// here. After an error it returns NAN, which fails the caller's comparison too; gtest's ASSERT
// macros cannot be used in a function that returns a value.
float float_of(std::string_view expr) {
  const auto v = evaluate(expr);
  EXPECT_TRUE(v) << expr << ": " << (v ? "" : v.error());
  if (!v) return NAN;
  EXPECT_EQ(v->kind(), gsc::ValueKind::Float) << expr;
  return v->as_float();
}

// An error or another kind of value gives NAN components, so that nothing reads a vector out of a
// value that holds none.
gsc::Vec3 vector_of(std::string_view expr) {
  const auto v = evaluate(expr);
  EXPECT_TRUE(v && v->kind() == gsc::ValueKind::Vector) << expr;
  return v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : gsc::Vec3{NAN, NAN, NAN};
}

// An unexpected success becomes the text "no error" and shows up in the comparison with the
// expected message.
std::string error_of(std::string_view expr) {
  const auto v = evaluate(expr);
  return v ? std::string("no error") : v.error();
}

TEST(MathBuiltins, TrigonometryInDegrees) {
  EXPECT_FLOAT_EQ(float_of("sin(90)"), 1.0f);
  EXPECT_NEAR(float_of("cos(180)"), -1.0f, 1e-6f);
  EXPECT_NEAR(float_of("tan(45.0)"), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(float_of("asin(-1)"), -90.0f);
  // The tolerance is wider for results in degrees: near 90 neighbouring floats are about 7.6e-6
  // apart, so 1e-6 would demand an exact match.
  EXPECT_NEAR(float_of("acos(0)"), 90.0f, 1e-4f);
  EXPECT_NEAR(float_of("atan(1)"), 45.0f, 1e-4f);
  EXPECT_EQ(error_of("acos(1.5)"), "1.5 out of range");
  EXPECT_EQ(error_of("asin(-2)"), "-2 out of range");
  // Messages count parameters from 1 while the code counts from 0.
  EXPECT_EQ(error_of("sin()"), "parameter 1 does not exist");
  EXPECT_EQ(error_of("sin(\"x\")"), "type string is not a float");
}

TEST(MathBuiltins, AbsMinMaxRounding) {
  const auto abs_int = evaluate("abs(-7)");
  ASSERT_TRUE(abs_int);
  EXPECT_EQ(abs_int->kind(), gsc::ValueKind::Int);
  EXPECT_EQ(abs_int->as_int(), 7);
  // Written as a difference because 2147483648 does not fit an int, so the smallest int cannot be
  // written as one literal.
  EXPECT_EQ(evaluate("abs(-2147483647 - 1)")->as_int(), -2147483647 - 1);
  EXPECT_EQ(float_of("abs(-7.5)"), 7.5f);
  EXPECT_EQ(error_of("abs(\"x\")"), "type string is not a float");
  EXPECT_EQ(error_of("abs()"), "parameter 1 does not exist");
  EXPECT_EQ(float_of("min(2, 3.5)"), 2.0f);
  EXPECT_EQ(float_of("max(2, 3.5)"), 3.5f);
  EXPECT_EQ(float_of("max(sqrt(-1), 4)"), 4.0f);  // NaN loses
  // Rounds down and not towards zero, which would give -1.
  EXPECT_EQ(float_of("floor(-1.5)"), -2.0f);
  EXPECT_EQ(float_of("ceil(1.25)"), 2.0f);
  EXPECT_TRUE(std::isnan(float_of("sqrt(-4)")));
}

TEST(MathBuiltins, RandomNumbersFollowTheServersState) {
  // The first draws after a server starts are the same in every run.
  ScriptRunner run(R"(
    draws() { a = []; a[0] = randomint(1000); a[1] = randomint(1); a[2] = randomintrange(-3, 3); return a; }
    bad() { randomint(0); }
    badrange() { randomintrange(5, 5); }
    badfloat() { randomfloat("x"); }
    range() { for (i = 0; i < 200; i++) { r = randomintrange(-3, 3); if (r < -3 || r > 2) return r; } return 0; }
  )");
  // Read before the first call, as the draws below are worked out from it.
  const std::uint64_t start = run.server().level.random_state;
  EXPECT_EQ(start, 0x9E3779B97F4A7C15ull);
  const auto draws = run.call("draws");
  ASSERT_TRUE(draws);
  const gsc::ScriptArray& entries = draws->array();
  ASSERT_EQ(entries.size(), 3u);
  std::uint64_t s = start;
  // A separate copy of the generator step and of the shift to 31 bits. It must stay in step with
  // next_random, and advances s once per call.
  const auto next = [&s] {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<std::uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 33);
  };
  // The literal pins the sequence itself; the line after it ties the same number to the local
  // copy.
  EXPECT_EQ(entries.value_at(0).as_int(), 537);
  EXPECT_EQ(next() % 1000, 537u);
  EXPECT_EQ(entries.value_at(1).as_int(), 0);
  next();  // randomint(1) still advances
  // Matches only if exactly two draws came before it. The span from -3 to 3 is 6, hence the
  // remainder.
  EXPECT_EQ(entries.value_at(2).as_int(), -3 + static_cast<std::int32_t>(next() % 6));
  EXPECT_EQ(run.server().level.random_state, s);

  run.call("bad");
  run.call("badrange");
  EXPECT_EQ(run.server().level.random_state, s);  // refused calls do not advance
  run.call("badfloat");
  EXPECT_NE(run.server().level.random_state, s);  // randomfloat advances first
  // One message per refused call, in the order of the calls.
  EXPECT_EQ(run.errors, (std::vector<std::string>{"RandomInt parm must be positive integer",
                                                  "RandomIntRange parms must be ordered", "type string is not a float"}));
  // The script returns the first value outside -3..2, or 0 after 200 good draws. Since 0 lies
  // inside the range, it cannot be mistaken for a bad draw.
  EXPECT_EQ(run.call("range")->as_int(), 0);
}

TEST(MathBuiltins, RandomRangesAreWide) {
  // The span is 4294967295; in 32 bits it would wrap to -1 and the call would be refused as
  // unordered.
  const auto v = evaluate("randomintrange(-2147483647 - 1, 2147483647)");
  ASSERT_TRUE(v);
  EXPECT_LT(v->as_int(), 2147483647);
  const float f = float_of("randomfloatrange(10, 0)");  // backwards works
  // Strictly above 0, because the random fraction stays below 1: at most 32767/32768, which leaves
  // about 0.0003.
  EXPECT_GT(f, 0.0f);
  EXPECT_LE(f, 10.0f);
  const float u = float_of("randomfloat(2)");
  EXPECT_GE(u, 0.0f);
  EXPECT_LT(u, 2.0f);
}

TEST(MathBuiltins, Vectors) {
  // The inputs are chosen so that the results are exact in single precision, which allows
  // comparing without a tolerance.
  EXPECT_EQ(float_of("distance((0, 0, 0), (3, 4, 0))"), 5.0f);
  EXPECT_EQ(float_of("distancesquared((1, 1, 1), (2, 2, 2))"), 3.0f);
  EXPECT_EQ(float_of("distance2d((0, 0, 100), (3, 4, -5))"), 5.0f);
  EXPECT_EQ(float_of("length((0, 3, 4))"), 5.0f);
  EXPECT_EQ(float_of("lengthsquared((0, 3, 4))"), 25.0f);
  EXPECT_EQ(float_of("vectordot((1, 2, 3), (4, 5, 6))"), 32.0f);
  EXPECT_EQ(vector_of("vectornormalize((0, 0, 0))"), (gsc::Vec3{0, 0, 0}));
  EXPECT_EQ(vector_of("vectornormalize((0, 0, 5))"), (gsc::Vec3{0, 0, 1}));
  EXPECT_EQ(vector_of("vectorlerp((0, 0, 0), (10, 20, 30), 2)"), (gsc::Vec3{20, 40, 60}));
  EXPECT_EQ(evaluate("closer((0, 0, 0), (1, 0, 0), (2, 0, 0))")->as_int(), 1);
  EXPECT_EQ(evaluate("closer((0, 0, 0), (1, 0, 0), (1, 0, 0))")->as_int(), 0);
  EXPECT_EQ(error_of("vectordot((1, 2, 3), 4)"), "type int is not a vector");
}

TEST(MathBuiltins, AnglesAndDirections) {
  EXPECT_EQ(vector_of("vectortoangles((0, 0, 1))"), (gsc::Vec3{-90, 0, 0}));
  // Straight down is -270 and not 90: the pitch stays in (-360, 0].
  EXPECT_EQ(vector_of("vectortoangles((0, 0, -1))"), (gsc::Vec3{-270, 0, 0}));
  const gsc::Vec3 up45 = vector_of("vectortoangles((1, 0, 1))");
  EXPECT_NEAR(up45.x, -45.0f, 1e-4f);
  const gsc::Vec3 down45 = vector_of("vectortoangles((0, -1, -1))");
  EXPECT_NEAR(down45.x, -315.0f, 1e-3f);
  EXPECT_NEAR(down45.y, 270.0f, 1e-3f);

  const gsc::Vec3 forward = vector_of("anglestoforward((0, 90, 0))");
  EXPECT_NEAR(forward.x, 0.0f, 1e-6f);
  EXPECT_NEAR(forward.y, 1.0f, 1e-6f);
  const gsc::Vec3 right = vector_of("anglestoright((0, 0, 0))");
  // With no rotation y points left, so right is -y.
  EXPECT_NEAR(right.y, -1.0f, 1e-6f);
  const gsc::Vec3 up = vector_of("anglestoup((0, 0, 0))");
  EXPECT_NEAR(up.z, 1.0f, 1e-6f);
  const gsc::Vec3 down = vector_of("anglestoforward((90, 0, 0))");
  EXPECT_NEAR(down.z, -1.0f, 1e-6f);
}

TEST(MathBuiltins, NearestPointsOnLines) {
  // The same three points in both calls: the fraction along the line is 2, kept by the first and
  // clamped to the end by the second.
  EXPECT_EQ(vector_of("vectorfromlinetopoint((0, 0, 0), (10, 0, 0), (20, 5, 0))"), (gsc::Vec3{0, 5, 0}));
  EXPECT_EQ(vector_of("pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (20, 5, 0))"), (gsc::Vec3{10, 0, 0}));
  EXPECT_EQ(vector_of("pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (-5, 5, 0))"), (gsc::Vec3{0, 0, 0}));
  // Both ends meet, so the answer is that point and not NaN.
  EXPECT_EQ(vector_of("pointonsegmentnearesttopoint((1, 2, 3), (1, 2, 3), (9, 9, 9))"), (gsc::Vec3{1, 2, 3}));
}

}  // namespace
}  // namespace server::script

namespace server::script {
namespace {

TEST(MathHelpers, EffectOrientation) {
  // Angles and errors both become text, so one comparison covers either outcome. fmt writes a
  // negative zero as -0, so the signs of the zeros are checked as well. Index 1 skips the effect
  // id in front.
  const auto orientation = [](std::vector<gsc::Value> args, std::optional<std::string_view> effect = "fx/boom") {
    const auto angles = param_fx_orientation({"playfx", args}, 1, effect);
    return angles ? fmt::format("{} {} {}", angles->x, angles->y, angles->z) : angles.error();
  };
  const gsc::Value id = gsc::Value::make_int(3);
  const auto v = [](float x, float y, float z) { return gsc::Value::make_vector(x, y, z); };
  EXPECT_EQ(orientation({id}), "270 0 0");
  // The same direction as the default above, written as -90 because it comes from
  // direction_angles.
  EXPECT_EQ(orientation({id, v(0, 0, 5)}), "-90 0 0");
  // The up vector leans along forward; that part is removed and (0, 0, 1) remains, so there is no
  // roll.
  EXPECT_EQ(orientation({id, v(2, 0, 0), v(1, 0, 1)}), "0 0 0");
  EXPECT_EQ(orientation({id, v(0, 3, 0), v(0, 0, 1)}), "0 90 0");
  EXPECT_EQ(orientation({id, v(0, 0, 0)}), "playfx called with (0 0 0) forward direction (effect = fx/boom)");
  EXPECT_EQ(orientation({id, v(0, 0, 0)}, std::nullopt),
            "playfx called with (0 0 0) forward direction (effect = not successfully loaded)");
  EXPECT_EQ(orientation({id, v(1, 0, 0), v(0, 0, 0)}), "playfx called with (0 0 0) up direction (effect = fx/boom)");
  // Exact opposites: after scaling, up is -forward and nothing is left of it.
  EXPECT_EQ(orientation({id, v(1, 0, 0), v(-2, 0, 0)}),
            "forward and up vectors are the same direction or exact opposite directions");
  EXPECT_EQ(orientation({id, id}), "type int is not a vector");

  // Rolled: up tipped toward the right side.
  const auto rolled = param_fx_orientation({"playfx", std::vector{id, v(1, 0, 0), v(0, -1, 1)}}, 1, "fx/boom");
  // ASSERT, since the next line dereferences the result.
  ASSERT_TRUE(rolled);
  EXPECT_NEAR(rolled->z, 45.0f, 1e-4f);
}

}  // namespace
}  // namespace server::script
