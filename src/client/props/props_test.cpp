// Spawning, stepping, damage and debris, striking and the status text of the map's props.
#include "client/props/props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/props/testing/room.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "logging/capture.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/clipmap/props.h"

namespace props {
namespace {

namespace z = assets::zone;
using fx::operator+;

// Compares component by component and does not stop at a mismatch, so one run reports each
// component that is off.
void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// A quaternion turning by `degrees` about the unit axis.
std::array<float, 4> turn(const Vec3& axis, float degrees) {
  // A quaternion holds half the angle, and dividing by 360 instead of 180 does the halving: 30
  // degrees give about 0.262 rad, so a turn about z is (0, 0, 0.259, 0.966).
  const float half = degrees * std::numbers::pi_v<float> / 360;
  return {axis[0] * std::sin(half), axis[1] * std::sin(half), axis[2] * std::sin(half), std::cos(half)};
}

// The lists are a temporary that lasts until spawn_dynents returns; the props hold their models
// and presets through shared pointers and so outlive it.
Props room_props() { return spawn_dynents(testkit::box_room_props()); }

TEST(Spawn, WalksBothListsAndKeepsThePlacementsConvention) {
  testkit::PropLists lists = testkit::box_room_props();
  const Props props = spawn_dynents(lists);
  ASSERT_EQ(props.props.size(), 3u);
  EXPECT_EQ(props.props[0].placement.origin, (Vec3{-128, 0, 0}));
  EXPECT_EQ(props.props[2].placement.origin, (Vec3{0, 128, 0}));
  // Unturned: the images of +x, −y and +z.
  EXPECT_EQ(props.props[0].placement.axes, (fx::Axes{Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}}));
  EXPECT_FALSE(props.props[0].destructible);
  EXPECT_TRUE(props.props[2].destructible);
  EXPECT_EQ(props.props[2].health, testkit::kBreakableHealth);
  EXPECT_EQ(props.props[0].surface, 21);  // the wood of the model's first material
  EXPECT_FALSE(props.props[0].body);
  // Comes from the definition by way of hull_with_mass, whereas the hull's shape is built from the
  // model.
  EXPECT_EQ(props.props[0].hull.center_of_mass, (Vec3{0, 0, 16}));
  EXPECT_EQ(status_text(props), "0 0 -");
  // A quaternion that is not of unit length is normalised first.
  auto turned = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {}, {.quat = {0, 0, 2, 2}})});
  // The length is the root of 8, which leaves (0, 0, 0.707, 0.707), a quarter turn about z: +x
  // goes to +y and -y goes to +x.
  const Props one = spawn_dynents(turned);
  expect_near(one.props[0].placement.axes[0], {0, 1, 0});
  expect_near(one.props[0].placement.axes[1], {1, 0, 0});
  // A damaged definition's zero quaternion stands unturned rather than on axes of NaN.
  auto zero = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {}, {.quat = {0, 0, 0, 0}})});
  EXPECT_EQ(spawn_dynents(zero).props[0].placement.axes, props.props[0].placement.axes);
}

// Accepts each asset type with its data but no nested ones; read_clip_map then picks the clip map
// out of whatever is delivered.
class EveryAsset final : public z::AssetFilter {
 public:
  bool wants(z::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(z::AssetType) const override { return false; }
};

// Returns null when the zone does not load or holds no clip map. Failures are recorded with
// ADD_FAILURE because the ASSERT macros need a function returning void, and that is also why the
// return is a statement of its own.
std::shared_ptr<const z::Clipmap> read_clip_map(const std::vector<std::uint8_t>& file) {
  auto zone = z::load_fastfile(std::make_unique<z::MemorySource>(file));
  if (!zone) ADD_FAILURE() << zone.error().text();
  if (!zone) return nullptr;
  std::shared_ptr<const z::Clipmap> map;
  const auto summary = z::decode_assets(std::move(*zone), EveryAsset{}, [&](z::ZoneAsset asset) {
    // The get yields null for other asset types, so they pass by; if several clip maps came, the
    // last would be kept.
    if (auto m = asset.get<z::Clipmap>()) map = std::move(m);
  });
  if (!summary) ADD_FAILURE() << summary.error().text();
  return map;
}

// Compares props spawned from a written and reread zone with props spawned straight from the same
// room's definitions, so a field lost on the way through the file shows up as a difference.
TEST(Spawn, TheBoxRoomsPropsReadBackFromAZone) {
  const auto map = read_clip_map(testkit::clip_map_zone(testkit::box_room_with_props(), testkit::box_room_prop_refs()));
  ASSERT_NE(map, nullptr);
  const Props read = spawn_dynents(map->dyn_entity_defs);
  const Props built = room_props();
  // Fatal, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(read.props.size(), built.props.size());
  for (std::size_t i = 0; i < read.props.size(); ++i) {
    SCOPED_TRACE(i);
    const Prop& a = read.props[i];
    const Prop& b = built.props[i];
    EXPECT_EQ(*a.model->name, *b.model->name);
    EXPECT_EQ(a.placement.origin, b.placement.origin);
    EXPECT_EQ(a.placement.axes, b.placement.axes);
    EXPECT_EQ(a.health, b.health);
    EXPECT_EQ(a.destructible, b.destructible);
    // Must hold before the next lines dereference the preset.
    ASSERT_TRUE(a.preset);
    EXPECT_EQ(a.preset->mass, b.preset->mass);
    EXPECT_EQ(*a.preset->snd_alias_prefix, *b.preset->snd_alias_prefix);
    EXPECT_EQ(a.hull.center_of_mass, b.hull.center_of_mass);
    EXPECT_EQ(a.hull.points->size(), b.hull.points->size());  // the barrel's cylinder among them
    EXPECT_EQ(a.destroy_pieces != nullptr, b.destroy_pieces != nullptr);
    EXPECT_EQ(a.destroy_fx != nullptr, b.destroy_fx != nullptr);
  }
  // The breakable one breaks the same way.
  Props broken = read;
  // Works on a copy, so the props read from the zone stay whole. The breakable prop has 25 health,
  // and 30 damage takes it below 1.
  damage(broken, 2, {0, 128, 16}, {0, 1, 0}, 30);
  EXPECT_EQ(broken.pieces.size(), 2u);
  ASSERT_EQ(broken.destroy_fx.size(), 1u);
  EXPECT_EQ(*broken.destroy_fx[0].effect->name, "fx/crate_break");
}

TEST(Spawn, SkipsDefinitionsWithoutAModelLoudlyAndFlatModelsSilently) {
  z::DynamicEntityDef no_model;
  // Ten units wide and deep but with no height, so the smallest side is 0.
  const auto flat = testkit::prop_model({.name = "sheet", .mins = {-5, -5, 0}, .maxs = {5, 5, 0}});
  // The first list holds only definitions to skip and the second one good prop, which shows that a
  // skip ends neither its list nor the walk.
  const auto lists = testkit::prop_lists({no_model, testkit::prop_def(flat, {})},
                                         {testkit::prop_def(testkit::prop_model(), {1, 2, 3})});
  Props props;
  const auto events = logging::capture_events([&] { props = spawn_dynents(lists); });
  ASSERT_EQ(props.props.size(), 1u);
  EXPECT_EQ(props.props[0].placement.origin, (Vec3{1, 2, 3}));
  // One event for two skipped definitions: the missing model warns and the flat one says nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "orvik::props");
  EXPECT_EQ(events[0].message, "dynamic entity without a model skipped");
}

TEST(Status, CountsAwakeBodiesActivationsAndTheLastStruck) {
  Props props = room_props();
  // Gives two props bodies directly instead of striking them, which leaves activations and
  // last_struck untouched.
  for (std::size_t i : {0u, 1u}) {
    props.props[i].body = fx::body_from_frame(*props.props[i].preset, props.props[i].hull, {}, fx::kWorldAxes, {});
  }
  props.activations = 5;
  EXPECT_EQ(status_text(props), "2 5 -");
  // The point lies closest to prop 2 at (0, 128, 0). It has no body yet, so the strike raises the
  // awake count from 2 to 3 and the activations from 5 to 6.
  ASSERT_TRUE(strike_nearest(props, {0, 120, 10}));
  EXPECT_EQ(props.last_struck, 2u);
  EXPECT_EQ(status_text(props), "3 6 1");
  props.props[2].body->asleep = true;
  // Sleeping lowers the awake count and turns the last field to 0, but the activations never go
  // back.
  EXPECT_EQ(status_text(props), "2 6 0");
}

TEST(Strike, PushesTheNearestMovablePropAwayFromThePoint) {
  Props props = room_props();
  // Prop 0 stands at x = -128, so a point at x = -200 is nearest to it and pushes it towards +x.
  ASSERT_TRUE(strike_nearest(props, {-200, 0, 16}));
  ASSERT_TRUE(props.props[0].body);
  EXPECT_FALSE(props.props[1].body);
  EXPECT_GT(props.props[0].body->velocity[0], 0);  // away from the point, along +x
  EXPECT_EQ(props.activations, 1u);
  // A second strike of the same prop makes no new body.
  ASSERT_TRUE(strike_nearest(props, {-200, 0, 16}));
  EXPECT_EQ(props.activations, 1u);

  auto unmovable = testkit::prop_lists({testkit::prop_def(testkit::prop_model({.preset = nullptr}), {})});
  Props still = spawn_dynents(unmovable);
  // A prop without a preset is passed over even when it is the only one, and a failed strike must
  // leave last_struck unset.
  EXPECT_FALSE(strike_nearest(still, {0, 0, 0}));
  EXPECT_FALSE(still.last_struck);
  EXPECT_EQ(status_text(still), "0 0 -");
}

// The placement's second axis is mirrored; the body must take the proper rotation, or the prop would turn
// round the moment it is first pushed.
TEST(Strike, APushKeepsTheDrawnFrame) {
  struct Case {
    std::string_view name;
    std::array<float, 4> quat;
  };
  const Case cases[] = {
      {"unturned", {0, 0, 0, 1}},
      {"yawed", turn({0, 0, 1}, 30)},
      {"tipped over", turn(fx::normalise(Vec3{1, 2, 0.5f}), 75)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lists = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {40, 50, 60}, {.quat = c.quat})});
    Props props = spawn_dynents(lists);
    // Before the strike the frame comes from the placement and afterwards from the new body. No
    // step runs in between, so the two must agree.
    const models::ModelPart before = draw_entity(props.props[0]);
    const Bounds box = world_bounds(props.props[0]);
    ASSERT_TRUE(strike_nearest(props, {0, 0, 0}));
    const models::ModelPart after = draw_entity(props.props[0]);
    expect_near(after.origin, before.origin);
    // Looser than the positions: these are degrees that have passed through the body's rotation
    // and the inverse trigonometric functions.
    expect_near(after.angles, before.angles, 1e-2f);
    // The box also depends on the frame's second axis, which the drawn angles ignore because they
    // are taken from forward and up only.
    expect_near(world_bounds(props.props[0]).min, box.min);
    expect_near(world_bounds(props.props[0]).max, box.max);
  }
}

TEST(StepBodies, APushedPropSleepsWithin12SecondsWithZeroVelocities) {
  testing::Room room;
  // Outside the room nothing stops its fall, so only the forced sleep can end it.
  auto lists = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {2000, 0, 0})});
  Props props = spawn_dynents(lists);
  ASSERT_TRUE(strike_nearest(props, {1900, 0, 16}));
  int frames = 0;
  // The frame limit ends the loop even if the body never falls asleep.
  while (!props.props[0].body->asleep && frames < 200) {
    step_bodies(props, 0.1f, room.fx, room.world);
    ++frames;
    // Twelve seconds are 120 frames of 0.1 s, so at 11.9 s the prop must still be awake; the bound
    // of 121 further down leaves one frame for rounding in the summed steps.
    if (frames == 119) {
      EXPECT_FALSE(props.props[0].body->asleep);
    }
  }
  EXPECT_LE(frames, 121);
  EXPECT_TRUE(props.props[0].body->asleep);
  EXPECT_EQ(props.props[0].body->velocity, Vec3{});
  EXPECT_EQ(props.props[0].body->angular_velocity, Vec3{});
  // A new push wakes it and starts the twelve seconds again.
  ASSERT_TRUE(strike_nearest(props, {0, 0, 0}));
  EXPECT_FALSE(props.props[0].body->asleep);
  EXPECT_EQ(props.props[0].age, 0);
}

TEST(StepBodies, LongFramesAdvanceATenthOfASecondInSixtiethSteps) {
  testing::Room room;
  Props props = room_props();
  ASSERT_TRUE(strike_nearest(props, {-200, 0, 16}));
  // Copied after the strike, so both bodies start from the same pushed state.
  fx::RigidBody alone = *props.props[0].body;
  step_bodies(props, 0.5f, room.fx, room.world);
  for (int i = 0; i < 6; ++i) {
    fx::step_body(alone, kStepSeconds, [&](const Vec3& s, const Vec3& e, const Vec3& lo, const Vec3& hi) {
      return room.fx.trace_body(s, e, lo, hi);
    });
  }
  // Exact equality is intended: the same six steps of the same size with the same trace must give
  // identical results, and a seventh step or another step length would show.
  EXPECT_EQ(props.props[0].body->position, alone.position);
  EXPECT_EQ(props.props[0].body->orientation, alone.orientation);
  // The age is a sum of six float steps and can miss 0.1 by a rounding error.
  EXPECT_NEAR(props.props[0].age, 0.1f, 1e-5f);
}

TEST(StepBodies, AFallingPropGivesOneImpactSoundAFrameWithTheFloorsSurface) {
  testing::Room room;
  auto lists = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {0, 0, 100})});
  Props props = spawn_dynents(lists);
  // The point is above the prop's centre and the push leads away from it, hence downwards.
  ASSERT_TRUE(strike_nearest(props, {0, 0, 200}));  // straight down
  std::size_t frames_with_sound = 0;
  for (int frame = 0; frame < 40; ++frame) {
    const std::size_t before = props.impact_sounds.size();
    step_bodies(props, 0.1f, room.fx, room.world);
    // A frame of 0.1 s holds about six steps, several of which may strike the floor, yet at most
    // one sound may come out.
    EXPECT_LE(props.impact_sounds.size() - before, 1u) << "frame " << frame;
    frames_with_sound += props.impact_sounds.size() > before;
  }
  ASSERT_GE(frames_with_sound, 1u);
  EXPECT_EQ(*props.impact_sounds[0].prefix, "physics_wood");
  EXPECT_EQ(props.impact_sounds[0].surface, 5);  // the room's concrete
  EXPECT_NEAR(props.impact_sounds[0].position[2], 0, 1);

  // Without a sound prefix the impact makes no sound.
  auto quiet = testkit::prop_lists(
      {testkit::prop_def(testkit::prop_model({.preset = testkit::prop_preset({.sound_prefix = ""})}), {0, 0, 100})});
  Props silent = spawn_dynents(quiet);
  ASSERT_TRUE(strike_nearest(silent, {0, 0, 200}));
  for (int frame = 0; frame < 40; ++frame) step_bodies(silent, 0.1f, room.fx, room.world);
  EXPECT_TRUE(silent.impact_sounds.empty());
}

TEST(Damage, DestroysOnceDropsTheBodyQueuesTheEffectAndThrowsThePieces) {
  Props props = room_props();
  // Gives the prop a body first, so the later check that damage drops it has something to drop.
  ASSERT_TRUE(strike_nearest(props, {0, 100, 16}));
  ASSERT_TRUE(props.props[2].body);
  // Has to be read before the damage; without its body the prop would report its original
  // placement.
  const Frame frame = current_frame(props.props[2]);
  damage(props, 2, {0, 128, 16}, {0, 1, 0}, 30);
  const Prop& prop = props.props[2];
  EXPECT_TRUE(prop.destroyed);
  // 25 health minus 30 damage; the value is not held at zero.
  EXPECT_EQ(prop.health, -5);
  EXPECT_FALSE(prop.body);
  ASSERT_EQ(props.destroy_fx.size(), 1u);
  EXPECT_EQ(*props.destroy_fx[0].effect->name, "fx/crate_break");
  expect_near(props.destroy_fx[0].frame.origin, frame.origin);
  ASSERT_EQ(props.pieces.size(), 2u);
  // The pieces stand at their offsets in the prop's frame (y mirrored) and fly.
  expect_near(fx::body_point_to_world(props.pieces[1].body), frame.origin + Vec3{8, 0, 16}, 1e-2f);
  for (const DebrisPiece& piece : props.pieces) EXPECT_GT(fx::length(piece.body.velocity), 0);
  // Throwing the pieces draws random numbers, which moves the state on from its seed.
  EXPECT_NE(props.random, kRandomSeed);

  // A second hit on a destroyed prop returns at once: health, effects and pieces all stay as they
  // were.
  damage(props, 2, {0, 128, 16}, {0, 1, 0}, 30);
  EXPECT_EQ(prop.health, -5);
  EXPECT_EQ(props.destroy_fx.size(), 1u);
  EXPECT_EQ(props.pieces.size(), 2u);
  std::vector<models::ModelPart> draws;
  draw_entities(props, draws);
  ASSERT_EQ(draws.size(), 4u);  // two standing props, then the two pieces
  // Props 0 and 1 fill the first two entries, so entry 2 is the first piece.
  EXPECT_EQ(draws[2].model, props.pieces[0].model);
}

TEST(Damage, OnlyDestructiblePropsAndPositiveAmountsCount) {
  Props props = room_props();
  // Less than the 50 damage that follows, so only the missing destructible flag keeps this prop
  // whole.
  props.props[0].health = 10;
  damage(props, 0, {}, {0, 0, 1}, 50);
  EXPECT_EQ(props.props[0].health, 10);
  EXPECT_FALSE(props.props[0].destroyed);
  damage(props, 2, {}, {0, 0, 1}, 0);
  // Subtracting a negative amount would raise the health, so it must be turned away like zero.
  damage(props, 2, {}, {0, 0, 1}, -4);
  EXPECT_EQ(props.props[2].health, testkit::kBreakableHealth);
  // 25 minus 24 leaves 1, the lowest health at which a prop still stands.
  damage(props, 2, {}, {0, 0, 1}, 24);
  EXPECT_EQ(props.props[2].health, 1);
  EXPECT_FALSE(props.props[2].destroyed);
  EXPECT_TRUE(props.destroy_fx.empty());
}

TEST(Damage, PiecesStopAtAHundred) {
  auto lists = testkit::prop_lists(
      {testkit::prop_def(testkit::prop_model(), {}, {.health = 1, .kind = 2, .destroy_pieces = testkit::prop_pieces(3)})});
  Props props = spawn_dynents(lists);
  // Filled to one below the limit: of the three pieces the break would throw, the first fits and
  // the loop stops before the second.
  props.pieces.resize(99, DebrisPiece{fx::body_from_frame(*props.props[0].preset, props.props[0].hull, {},
                                                          fx::kWorldAxes, {}),
                                      props.props[0].model, 0});
  damage(props, 0, {}, {1, 0, 0}, 5);
  EXPECT_EQ(props.pieces.size(), kMaxPieces);
  // A piece model without a preset is passed over.
  auto bare = std::make_shared<z::XModelPieces>();
  bare->pieces = std::make_shared<const std::vector<z::ModelPiece>>(
      std::vector<z::ModelPiece>{{testkit::prop_model({.preset = nullptr}), {}}, {nullptr, {}}});
  auto second = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {}, {.health = 1, .kind = 2, .destroy_pieces = bare})});
  Props other = spawn_dynents(second);
  damage(other, 0, {}, {1, 0, 0}, 5);
  // The prop counts as destroyed even though no piece could be thrown.
  EXPECT_TRUE(other.props[0].destroyed);
  EXPECT_TRUE(other.pieces.empty());
}

TEST(Draw, AnglesFromTheFrameAxes) {
  struct Case {
    std::string_view name;
    Vec3 forward, up;
    Vec3 angles;
  };
  // Pitch, yaw and roll in that order. In the two upright cases forward has no horizontal part, so
  // the yaw is 0 and the turn about the vertical appears as roll.
  const Case cases[] = {
      {"level", {1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
      {"facing +y", {0, 1, 0}, {0, 0, 1}, {0, 90, 0}},
      {"rolled a quarter", {1, 0, 0}, {0, 1, 0}, {0, 0, -90}},
      // Straight up: the roll is measured against the fixed horizontal (0, 1, 0).
      {"straight up, back down the x axis", {0, 0, 1}, {-1, 0, 0}, {-90, 0, 0}},
      {"straight up, up along +y", {0, 0, 1}, {0, 1, 0}, {-90, 0, -90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(angles_of(c.forward, c.up), c.angles, 1e-3f);
  }
}

}  // namespace
}  // namespace props
