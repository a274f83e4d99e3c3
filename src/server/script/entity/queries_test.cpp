// Tag, touch and placement queries and the animation deltas through the script host.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/game/link/link.h"
#include "server/game/link/testing/mover_scene.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"

namespace server::script {
namespace {

using link::testing::MoverScene;
using testing::integer;
using testing::num;
using testing::str;
using testing::vec;

// Drives the entity queries from script: each function in this text wraps one builtin, and the
// tests call them by name through a mover scene. They then check the returned value, the changed
// entity fields or the last error text. The fixture builds a fresh scene for each test, so
// entities and errors don't carry over between tests. Within a test, order does matter, since
// later calls see the state left by earlier ones.
constexpr std::string_view kScript = R"(
tagOrigin(t) { return self gettagorigin(t); }
tagAngles(t) { return self gettagangles(t); }
touching(e) { return self istouching(e); }
toWorld(p) { return self localtoworldcoords(p); }
launch0() { self physicslaunch(); }
launch1(p) { self physicslaunch(p); }
launch2(p, f) { self physicslaunch(p, f); }
health() { return self getnormalhealth(); }
setHealth(v) { self setnormalhealth(v); }
centre(e) { return getbrushmodelcenter(e); }
combine(a, b) { return combineangles(a, b); }
moveDelta0() { return getmovedelta(); }
moveDelta(a) { return getmovedelta(a); }
moveDelta3(a, s, e) { return getmovedelta(a, s, e); }
angleDelta2(a, s) { return getangledelta(a, s); }
)";

// The kind is asserted before the value is read as a vector. A failed ASSERT leaves only this
// helper, so the calling test goes on to its next line. The tolerance absorbs rounding from turned
// axes.
void expect_vector(const std::optional<gsc::Value>& v, const Vec3& want, float tolerance = 1e-3f) {
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->kind(), gsc::ValueKind::Vector);
  const gsc::Vec3 got = v->as_vector();
  EXPECT_NEAR(got.x, want[0], tolerance);
  EXPECT_NEAR(got.y, want[1], tolerance);
  EXPECT_NEAR(got.z, want[2], tolerance);
}

struct Queries : ::testing::Test {
  Queries() : s(kScript) {}
  // Gives an empty string when nothing has failed, so that an expected but absent error shows up
  // as a mismatch and not as a read from an empty list.
  std::string last_error() { return s.run.errors.empty() ? std::string() : s.run.errors.back(); }
  gsc::Value ent(std::uint16_t n) { return game::entity_value(s.run.vm(), n); }
  MoverScene s;
};

TEST_F(Queries, TagsInTheWorld) {
  const std::uint16_t origin = s.place({.classname = "script_origin"});
  // An entity without a model must fail on the model, before the tag name is looked up.
  s.call_on(origin, "tagOrigin", {str("tag_top")});
  EXPECT_EQ(last_error(), "entity has no model defined (classname 'script_origin')");
  const std::uint16_t crate = s.tagged_model({100, 200, 300});
  s.entity(crate).angles = {0, 90, 0};
  // tag_top rests at (1, 0, 2): turned a quarter, it lies along world y.
  expect_vector(s.call_on(crate, "tagOrigin", {str("TAG_TOP")}), {100, 201, 302});
  // The offset from the crate is (0, 2, 4) after the quarter turn, so the tag rests 2 along x and
  // 4 up.
  expect_vector(s.call_on(crate, "tagOrigin", {str("tag_flag_tip")}), {100, 202, 304});
  expect_vector(s.call_on(crate, "tagAngles", {str("tag_top")}), {0, 90, 0});
  // Mixed case goes in and the message shows lower case, which proves the name was lowered before
  // the lookup.
  s.call_on(crate, "tagOrigin", {str("TAG_None")});
  EXPECT_EQ(last_error(), "tag 'tag_none' does not exist in model 'crate_mp' (or any attached submodels)");
}

TEST_F(Queries, LocalToWorldAndCombinedAngles) {
  const std::uint16_t e = s.place({.origin = {100, 200, 300}, .angles = {0, 90, 0}});
  expect_vector(s.call_on(e, "toWorld", {vec(10, 0, 0)}), {100, 210, 300});
  // A yaw of 90 carries local y to negative world x: 100 - 10 = 90.
  expect_vector(s.call_on(e, "toWorld", {vec(0, 10, 0)}), {90, 200, 300});
  expect_vector(s.run.call("combine", {vec(0, 90, 0), vec(30, 0, 0)}), {30, 90, 0});
  // The script function passes its own unset parameter on, so the builtin sees an undefined second
  // argument and complains of its type, not of a missing parameter.
  s.run.call("combine", {vec(0, 90, 0)});
  EXPECT_EQ(last_error(), "type undefined is not a vector");
}

TEST_F(Queries, Touching) {
  const std::uint16_t radius = s.place({.classname = "trigger_radius", .origin = {0, 0, 0}, .mins = {-50, -50, 0},
                                        .maxs = {50, 50, 100}});
  // Serves only for the refusal of two shape entities; the classname alone decides that, not the
  // distance of 500.
  const std::uint16_t disk = s.place({.classname = "trigger_disk", .origin = {500, 0, 0}, .mins = {-50, -50, -1e5f},
                                      .maxs = {50, 50, 1e5f}});
  const std::uint16_t near = s.place({.origin = {55, 0, 10}});
  const std::uint16_t far = s.place({.origin = {300, 0, 10}});
  // The entity stands 55 from the centre of a trigger that reaches 50, so the contact comes from
  // its own box and not from its origin. The next line swaps the roles and must give the same
  // answer.
  EXPECT_EQ(s.call_on(near, "touching", {ent(radius)})->as_int(), 1);
  EXPECT_EQ(s.call_on(radius, "touching", {ent(near)})->as_int(), 1);
  EXPECT_EQ(s.call_on(far, "touching", {ent(radius)})->as_int(), 0);
  s.call_on(radius, "touching", {ent(disk)});
  EXPECT_EQ(last_error(), "istouching cannot be called on 2 brush/cylinder entities");
  // A value that is no entity at all is refused while the argument is parsed, with a message that
  // names its type.
  s.call_on(near, "touching", {integer(1)});
  EXPECT_EQ(last_error(), "type int is not an entity");
  // A box 10 wide and 4 tall is tested as 10 tall: it reaches the trigger's top from 3 above.
  const std::uint16_t flat = s.place({.origin = {0, 0, 102}, .mins = {-5, -5, 0}, .maxs = {5, 5, 4}});
  EXPECT_EQ(s.call_on(flat, "touching", {ent(radius)})->as_int(), 1);
  // Boxes against another box trigger's own box.
  const std::uint16_t box = s.place({.classname = "trigger_multiple", .origin = {-300, 0, 0}});
  const std::uint16_t inside = s.place({.origin = {-305, 0, 0}});
  EXPECT_EQ(s.call_on(inside, "touching", {ent(box)})->as_int(), 1);
  EXPECT_EQ(s.call_on(far, "touching", {ent(box)})->as_int(), 0);
}

TEST_F(Queries, PhysicsLaunch) {
  // Contents here and takes_damage below start at 1 so that their clearing by the launch can be
  // seen.
  const std::uint16_t light = s.place({.classname = "light", .contents = 1});
  s.entity(light).takes_damage = 1;
  // A lone point is not taken as a launch with a force: the launch is stored, but its force stays
  // zero.
  s.call_on(light, "launch1", {vec(1, 2, 3)});
  ASSERT_TRUE(s.entity(light).physics_launch);
  EXPECT_EQ(s.entity(light).physics_launch->force, (Vec3{}));
  EXPECT_EQ(s.entity(light).contents, 0u);
  EXPECT_EQ(s.entity(light).takes_damage, 0);
  s.call_on(light, "launch2", {vec(1, 2, 3), vec(4, 5, 6)});
  EXPECT_EQ(s.entity(light).physics_launch->force, (Vec3{4, 5, 6}));
  // The launch accepts only the classes named in the message, so a vehicle is turned away.
  const std::uint16_t vehicle = s.place({.classname = "script_vehicle"});
  s.call_on(vehicle, "launch0");
  EXPECT_EQ(last_error(), fmt::format("entity {} is not a script_brushmodel, script_model, script_origin, or light", vehicle));
}

TEST_F(Queries, NormalHealth) {
  s.lift();  // player 0
  // With health and maximum both 0, a plain division would give NaN; the answer has to be 0.
  s.entity(0).health = 0;
  s.server().level.clients[0].max_health = 0;
  EXPECT_EQ(s.call_on(0, "health")->as_float(), 0.0f);
  s.server().level.clients[0].max_health = 100;
  struct Case {
    float given;
    std::int32_t health;
  };
  // The cases share one player, so their order counts. 0.5 sets 50; 0.004 rounds to 0 and is
  // refused, which leaves that 50 in place; 2 is capped to 100; 0.125 gives 12.5, which rounds to
  // the even 12; NaN counts as 1 and gives 100.
  for (const Case c : {Case{0.5f, 50}, Case{0.004f, 50}, Case{2.0f, 100}, Case{0.125f, 12},
                       Case{std::numeric_limits<float>::quiet_NaN(), 100}}) {
    SCOPED_TRACE(c.given);
    s.call_on(0, "setHealth", {num(c.given)});
    EXPECT_EQ(s.entity(0).health, c.health);
  }
  // Still the last console line, because the cases after the refused one print nothing.
  EXPECT_EQ(s.run.console().back(), "ERROR: Cannot setnormalhealth to 0 or below.");
  // The NaN case left health at 100 of 100.
  EXPECT_FLOAT_EQ(s.call_on(0, "health")->as_float(), 1.0f);
  const std::uint16_t crate = s.place({});
  s.entity(crate).health = 40;
  EXPECT_FLOAT_EQ(s.call_on(crate, "health")->as_float(), 40.0f);
  // The crate is no player, so 7 is capped to 1 and stored without scaling by a maximum.
  s.call_on(crate, "setHealth", {num(7)});
  EXPECT_EQ(s.entity(crate).health, 1);
}

TEST_F(Queries, EntitiesByNumberAndBrushModelCentres) {
  const std::uint16_t crate = s.place({.origin = {5, 6, 7}});
  // A developer function: its value reaches scripts only inside developer blocks, so the handler is called.
  const auto by_number = [&](std::int32_t n) {
    const gsc::Value args[] = {integer(n)};
    return entity::getentbynum(*s.run.host, s.run.vm(), BuiltinCall{"getentbynum", args});
  };
  EXPECT_EQ(by_number(crate)->kind(), gsc::ValueKind::Object);
  // The first two numbers lie just outside the valid range of 0 to 1023; 900 is inside it but
  // names a free slot. All three give undefined.
  for (const std::int32_t n : {-1, 1024, 900}) EXPECT_TRUE(by_number(n)->is_undefined()) << n;
  // Linked into the world: the centre of its linked box.
  s.run.testing_game().bounds_from_links = true;
  expect_vector(s.run.call("centre", {ent(crate)}), {5, 6, 7});
  // This box is off centre from the origin on purpose: (5, 10, 15) can come only from the bounds,
  // while the check before it gives the same point either way.
  s.run.testing_game().bounds[crate] = WorldBounds{{0, 0, 0}, {10, 20, 30}};
  expect_vector(s.run.call("centre", {ent(crate)}), {5, 10, 15});
  // Never linked: its origin.
  s.run.testing_game().bounds.clear();
  s.run.testing_game().bounds_from_links = false;
  expect_vector(s.run.call("centre", {ent(crate)}), {5, 6, 7});
}

TEST_F(Queries, AnimationDeltas) {
  // Registers an animation that moves 30 along x and has no turn, so both kinds of delta have a
  // known answer.
  testkit::RegistryFiller(s.run.registry, content::zone_tag::kCommon)
      .anim(testkit::AnimSpec{.name = "walk", .bones = {"tag_origin"}, .move = std::array<float, 3>{30, 0, 0}});
  const gsc::Value walk = gsc::Value::make_text(gsc::ValueKind::Animation, gsc::value::make_text("walk"));
  const auto whole = s.run.call("moveDelta", {walk});
  const auto explicit_range = s.run.call("moveDelta3", {walk, num(0), num(1)});
  ASSERT_TRUE(whole && explicit_range);
  // Compared exactly, since leaving out the range must mean the same as giving 0 and 1.
  EXPECT_EQ(whole->as_vector(), explicit_range->as_vector());
  EXPECT_NEAR(whole->as_vector().x, 30.0f, 0.5f);
  // An empty range, with start equal to end, covers no movement.
  expect_vector(s.run.call("moveDelta3", {walk, num(0.5f), num(0.5f)}), {0, 0, 0});
  // Two arguments set only the start, and an animation without a turn gives an angle of exactly 0.
  EXPECT_EQ(s.run.call("angleDelta2", {walk, num(0.5f)})->as_float(), 0.0f);
  s.run.call("moveDelta3", {walk, num(0), num(1.5f)});
  EXPECT_EQ(last_error(), "end time must be between 0 and 1");
  s.run.call("angleDelta2", {walk, num(-0.1f)});
  EXPECT_EQ(last_error(), "start time must be between 0 and 1");
  s.run.call("moveDelta", {integer(1)});
  EXPECT_EQ(last_error(), "type int is not an anim");
  // The text matches a loaded animation, but the kind of the value decides, so a string is
  // refused.
  s.run.call("moveDelta", {str("walk")});
  EXPECT_EQ(last_error(), "type string is not an anim");
  s.run.call("moveDelta", {gsc::Value::make_text(gsc::ValueKind::Animation, gsc::value::make_text("run"))});
  EXPECT_EQ(last_error(), "animation 'run' is not loaded");
  // Without arguments the end time is the first thing read, so the message is about parameter 3
  // and not about the animation.
  s.run.call("moveDelta0");
  EXPECT_EQ(last_error(), "parameter 3 does not exist");
}

}  // namespace
}  // namespace server::script
