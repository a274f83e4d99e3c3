// The effect pool's frame: fx::update over a full pool (1,024 effects holding 2,048 living elements) with
// the tests' stand-in emission step, beside a plain pool doing the same work the obvious way (a vector of
// structs, swap-remove, a std::unordered_set of handles rebuilt each frame). Compare items per second
// (effects updated) within the pair; `allocs_per_frame` says what a steady frame allocates.
//
// A frame of effects: fx::update and fx::build_draws over 2,048 elements in flight (sprites with keyed
// size, colour and velocity and atlas frames; half of them collide with the fake floor and bounce or come
// to rest) and 2,048 trail points of moving trails, at 16 ms frames and at 100 ms ones, beside a plain
// particle pool doing the same work the obvious way (an Euler step with gravity, a plane test against the
// same floor, a camera-facing quad of linearly blended size and colour, a two-vertex ribbon per trail
// point). Items are elements and trail points; `allocs_per_frame` says what a warm frame allocates. After
// the runs, each step's frame is printed beside the plain frame of the same step, with their ratio.
//
// Rigid bodies: 100 boxes dropped apart onto a floor and stepped at 1/60 s for two seconds (falling,
// landing, settling, asleep), ours with point traces through the box room's brushes, Bullet's
// btDiscreteDynamicsWorld on a static box, its bodies falling asleep on our terms; items are body-steps.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fx/body.h"
#include "fx/draw.h"
#include "fx/place.h"
#include "fx/system.h"
#include "fx/testing/defs.h"
#include "fx/testing/step.h"
#include "fx/testing/world.h"
#include "sim/cm/trace.h"
#include "testkit/bullet_bodies.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/counted_new.h"
#include "util/siphash.h"

namespace {

constexpr int kFrameMsec = 16;

void BM_FxUpdate(benchmark::State& state) {
  const auto def = fx::testing::make_def({.name = "bench", .one_shot = {{.spawn = {2, 0}, .life = {1000000000, 0}}}});
  fx::FxSystem system = fx::new_system(fx::testing::make_library({def}), fx::testing::simple_step);
  for (std::size_t i = 0; i < fx::kMaxEffects; ++i) {
    fx::spawn(system, def, {{static_cast<float>(i), 0, 0}}, 0);
  }
  fx::testing::FakeWorld world;
  std::int32_t now = 0;
  fx::update(system, now += kFrameMsec, world);  // the working lists reach their size
  if (system.live_elements != 2 * fx::kMaxEffects) std::abort();
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0;
  for (auto _ : state) {
    fx::update(system, now += kFrameMsec, world);
    benchmark::DoNotOptimize(system.live_elements);
    ++frames;
  }
  const std::size_t allocations = testkit::allocation_count() - before;
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(fx::kMaxEffects));
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_FxUpdate);

// What a first attempt would write: the same element rules, swap-remove, a node-based handle set.
struct PlainElem {
  std::int32_t birth = 0;
  float life = 0;
  bool started = false, dead = false;
};
struct PlainEffect {
  std::uint64_t handle = 0;
  std::int32_t loop_end = 0;
  std::vector<PlainElem> elems;
};

void BM_PlainPoolUpdate(benchmark::State& state) {
  std::vector<PlainEffect> effects;
  std::unordered_set<std::uint64_t> handles;
  for (std::size_t i = 0; i < fx::kMaxEffects; ++i) {
    effects.push_back({i + 1, 0, {{0, 1e9f}, {0, 1e9f}}});
  }
  std::int32_t now = 0;
  const auto frame = [&] {
    now += kFrameMsec;
    for (PlainEffect& e : effects) {
      for (PlainElem& elem : e.elems) {
        if (elem.dead || now < elem.birth) continue;
        elem.started = true;
        if (static_cast<float>(now - elem.birth) >= elem.life) elem.dead = true;
      }
    }
    for (std::size_t i = 0; i < effects.size();) {
      PlainEffect& e = effects[i];
      for (std::size_t j = 0; j < e.elems.size();) {
        if (e.elems[j].dead) {
          e.elems[j] = e.elems.back();
          e.elems.pop_back();
        } else {
          ++j;
        }
      }
      if (e.elems.empty() && now > e.loop_end) {
        effects[i] = std::move(effects.back());
        effects.pop_back();
      } else {
        ++i;
      }
    }
    handles.clear();
    for (const PlainEffect& e : effects) handles.insert(e.handle);
  };
  frame();
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(handles.size());
    ++frames;
  }
  const std::size_t allocations = testkit::allocation_count() - before;
  state.SetItemsProcessed(frames * static_cast<std::int64_t>(fx::kMaxEffects));
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_PlainPoolUpdate);


constexpr int kSprayEffects = 32;
constexpr int kTrailEffects = 16;
constexpr std::int32_t kSprayLife = 1024;
constexpr std::int32_t kSprayInterval = 16;
constexpr float kTrailSpeed = 625;  // units per second: one 10-unit point every 16 ms
constexpr std::int32_t kTrailLife = 2048;

namespace z = assets::zone;
using fx::operator+;
using fx::operator-;
using fx::operator*;

std::vector<z::VisSample> spray_keys() {
  std::vector<z::VisSample> keys(3);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const float t = static_cast<float>(k);
    keys[k].base = {.color = {200, 180, 160, 255}, .rotation_delta = 0.001f, .size = {2 + 4 * t, 2 + 4 * t}, .scale = 1};
    keys[k].amplitude = {.color = {255, 255, 255, static_cast<std::uint8_t>(255 - 100 * k)}, .size = {1, 1}};
  }
  return keys;
}

std::vector<z::VelSample> spray_velocity() {
  std::vector<z::VelSample> keys(2);
  for (z::VelSample& k : keys) k.world.velocity = {{-0.1f, -0.1f, 0.2f}, {0.2f, 0.2f, 0.1f}};
  return keys;
}

fx::testing::ElemSpec spray(bool collides) {
  return {.type = fx::testing::kSprite,
          .flags = 0x2000000u | (collides ? 0x100u : 0u),
          .spawn = {kSprayInterval, fx::kForever},
          .life = {kSprayLife, 0},
          .gravity = {collides ? 1.0f : 0.0f, 0},
          .visuals = {"spark"},
          .atlas = {4, 0, 0, 0, 2, 2},
          .vis = spray_keys(),
          .vel = spray_velocity(),
          .reflection = {0.5f, 0.2f},
          .atlas_count = 16};
}

struct FxScene {
  fx::FxSystem system;
  fx::testing::FakeWorld world;
  fx::FxDrawLists lists;
  fx::FxCamera camera;
  std::vector<fx::Handle> trails;
  std::int32_t now = 0;

  FxScene() {
    const auto bouncing = fx::testing::make_def({.name = "bouncing", .looping = {spray(true)}});
    const auto drifting = fx::testing::make_def({.name = "drifting", .looping = {spray(false)}});
    fx::testing::TrailSpec shape{.repeat_dist = 64, .split_dist = 10};
    shape.verts = {{0, 1, 0, 1, 0}, {0, 0, 0, 1, 0.5f}, {0, -1, 0, -1, 1}};
    shape.indices = {0, 1, 1, 2};
    const auto trail = fx::testing::make_def(
        {.name = "streak",
         .one_shot = {{.type = fx::testing::kTrail, .life = {kTrailLife, 0}, .visuals = {"smoke"}, .trail = shape,
                       .vis = spray_keys()}}});
    system = fx::new_system(fx::testing::make_library({bouncing, drifting, trail}));
    for (int i = 0; i < kSprayEffects; ++i) {
      fx::spawn_forever(system, i % 2 ? drifting : bouncing, {{static_cast<float>(40 * i), 0, 50}});
    }
    for (int i = 0; i < kTrailEffects; ++i) {
      trails.push_back(fx::spawn_now(system, trail, {{0, static_cast<float>(40 * i), 30}}));
    }
    camera.kind = fx::CameraKind::Frustum;
    camera.position = {-200, 300, 100};
    camera.planes = fx::frustum_planes(camera.position, fx::kWorldAxes, 2, 2);
  }

  void frame(std::int32_t msec) {
    now += msec;
    const float x = kTrailSpeed * static_cast<float>(now) * 0.001f;
    for (std::size_t i = 0; i < trails.size(); ++i) {
      fx::move_to(system, trails[i], {{x, static_cast<float>(40 * i), 30}});
    }
    fx::update(system, now, world);
    lists.clear();
    fx::build_draws(system, camera, lists, nullptr, nullptr);
  }
};

void BM_FxFrame(benchmark::State& state) {
  const auto msec = static_cast<std::int32_t>(state.range(0));
  FxScene scene;
  // Until the emitters and trails are full and every list has grown to its size.
  while (scene.now < 4000) scene.frame(msec);
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0, items = 0;
  for (auto _ : state) {
    scene.frame(msec);
    items += static_cast<std::int64_t>(scene.system.live_elements + scene.system.live_trails);
    benchmark::DoNotOptimize(scene.lists.sprites.data());
    ++frames;
  }
  const std::size_t allocations = testkit::allocation_count() - before;
  state.SetItemsProcessed(items);
  state.counters["elements"] = static_cast<double>(scene.system.live_elements);
  state.counters["trail_points"] = static_cast<double>(scene.system.live_trails);
  state.counters["sprites"] = static_cast<double>(scene.lists.sprites.size());
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_FxFrame)->Arg(16)->Arg(100)->Unit(benchmark::kMicrosecond);

// What a frame of effects produced, to the bit: every draw list (ribbon vertices and indices included), the
// sight blockers and the live counts of 400 frames from a fresh scene. A change meant only to make the frame
// faster must leave these digests as they are; one that changes what is drawn updates them on purpose.
class FrameDigest {
 public:
  void put(std::span<const std::uint8_t> bytes) { frame_.insert(frame_.end(), bytes.begin(), bytes.end()); }
  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>);
    put(std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
  }
  void put(float value) { put(std::bit_cast<std::uint32_t>(value)); }
  void put(const fx::Vec3& v) {
    for (const float x : v) put(x);
  }
  void put(const assets::zone::SharedText& text) {
    const std::string_view name = text ? std::string_view(*text) : "";
    put(name.size());
    put(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  }
  void put(const fx::MaterialHandle& material) { put(material ? material->name : nullptr); }
  void put(const fx::MaterialRef& material) { put(material ? material->name : nullptr); }
  void put(const fx::Axes& axes) {
    for (const fx::Vec3& a : axes) put(a);
  }
  void end_frame() {
    frames_.push_back(util::siphash_1_3({}, frame_));
    frame_.clear();
  }
  std::uint64_t value() const {
    return util::siphash_1_3({}, std::span(reinterpret_cast<const std::uint8_t*>(frames_.data()),
                                           frames_.size() * sizeof(std::uint64_t)));
  }

 private:
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint64_t> frames_;
};

std::uint64_t scene_digest(std::int32_t msec, int frame_count) {
  FxScene scene;
  FrameDigest digest;
  for (int i = 0; i < frame_count; ++i) {
    scene.frame(msec);
    const fx::FxDrawLists& l = scene.lists;
    digest.put(scene.system.live_elements);
    digest.put(scene.system.live_trails);
    digest.put(scene.system.effects.size());
    for (const fx::FxSpriteDraw& s : l.sprites) {
      digest.put(s.material);
      for (const fx::Vec3& c : s.corners) digest.put(c);
      for (const fx::TexCoord& t : s.tex_coords) digest.put(t[0]), digest.put(t[1]);
      digest.put(s.color), digest.put(s.normal), digest.put(s.tangent), digest.put(s.depth), digest.put(s.sort_order);
    }
    for (const fx::FxCloudDraw& c : l.clouds) {
      digest.put(c.material), digest.put(c.size[0]), digest.put(c.size[1]), digest.put(c.position), digest.put(c.axes);
      digest.put(c.scale), digest.put(c.tail), digest.put(c.color), digest.put(c.depth), digest.put(c.sort_order);
    }
    digest.put(l.decals.size()), digest.put(l.models.size());
    for (const fx::FxDecalDraw& c : l.decals) {
      digest.put(c.material), digest.put(c.serial), digest.put(c.second_material), digest.put(c.size[0]);
      digest.put(c.size[1]), digest.put(c.position), digest.put(c.normal), digest.put(c.tangent), digest.put(c.color);
    }
    for (const fx::FxModelDraw& m : l.models) {
      digest.put(m.model ? m.model->name : nullptr), digest.put(m.position), digest.put(m.axes), digest.put(m.scale);
    }
    for (const fx::FxLightDraw& light : l.lights) {
      digest.put(light.kind), digest.put(light.direction), digest.put(light.position), digest.put(light.radius);
      digest.put(light.color);
    }
    for (const fx::FxTrailDraw& t : l.trails) {
      digest.put(t.material), digest.put(t.depth), digest.put(t.sort_order);
      digest.put(t.vertices.size()), digest.put(t.indices.size());
      for (const fx::FxTrailVertex& v : t.vertices) {
        digest.put(v.tex_coord[0]), digest.put(v.tex_coord[1]), digest.put(v.position), digest.put(v.normal);
        digest.put(v.tangent), digest.put(v.color);
      }
      for (const std::uint32_t index : t.indices) digest.put(index);
    }
    for (const fx::FxSightBlocker& b : scene.system.sight_blockers) {
      digest.put(b.position), digest.put(b.radius), digest.put(b.transparency);
    }
    digest.end_frame();
  }
  return digest.value();
}

// Not a timing: the frame's output digests at four frame lengths, checked against those the frame gave when
// they were taken (a release build of x86-64 with SSE2, the module's own floating-point flags).
void BM_FxFrameDigest(benchmark::State& state) {
  struct Expected {
    std::int32_t msec;
    std::uint64_t digest;
  };
  constexpr Expected kExpected[] = {
      {7, 0x076f2bd010e360b7}, {16, 0x3767ba7c5880b545}, {33, 0x1f0982e5fe05189a}, {100, 0xb67a73c1a7359326}};
  for (auto _ : state) {
    std::string label;
    bool same = true;
    for (const Expected& e : kExpected) {
      const std::uint64_t got = scene_digest(e.msec, 400);
      label += fmt::format(" {} ms {:#018x}", e.msec, got);
      same = same && got == e.digest;
    }
    if (!same) {
      state.SkipWithError(("the frames draw something else:" + label).c_str());
    } else {
      state.SetLabel("as before:" + label);
    }
  }
}
BENCHMARK(BM_FxFrameDigest)->Iterations(1)->Unit(benchmark::kMillisecond);

// The obvious particle system: one struct per particle, linear curves, no sub-steps.
struct PlainParticle {
  fx::Vec3 position{}, velocity{};
  float birth = 0;
  bool collides = false, resting = false;
};
struct PlainQuad {
  std::array<fx::Vec3, 4> corners{};
  std::uint32_t color = 0;
};
struct PlainVertex {
  fx::Vec3 position{};
  float u = 0;
};

void BM_PlainParticleFrame(benchmark::State& state) {
  const auto msec = static_cast<std::int32_t>(state.range(0));
  const int per_emitter = kSprayLife / kSprayInterval;
  std::vector<PlainParticle> particles;
  std::vector<std::vector<fx::Vec3>> trails(kTrailEffects);
  std::vector<PlainQuad> quads;
  std::vector<PlainVertex> ribbon;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(0, 1);
  const fx::Vec3 right{0, -1, 0}, up{0, 0, 1};
  float now = 0;
  const auto emit = [&](int emitter, float birth) {
    particles.push_back({{static_cast<float>(40 * emitter), 0, 50},
                         {-100 + 200 * spread(random), -100 + 200 * spread(random), 200 + 100 * spread(random)},
                         birth, emitter % 2 == 0, false});
  };
  for (int e = 0; e < kSprayEffects; ++e) {
    for (int k = 0; k < per_emitter; ++k) emit(e, static_cast<float>(-k * kSprayInterval));
  }
  const auto frame = [&] {
    now += static_cast<float>(msec);
    const float dt = static_cast<float>(msec) * 0.001f;
    quads.clear();
    for (std::size_t i = 0; i < particles.size(); ++i) {
      PlainParticle& p = particles[i];
      if (now - p.birth >= kSprayLife) {
        // Reborn at its emitter: the count stays what the emitters keep alive.
        p = {{static_cast<float>(40 * (i / per_emitter)), 0, 50},
             {-100 + 200 * spread(random), -100 + 200 * spread(random), 200 + 100 * spread(random)},
             now, (i / per_emitter) % 2 == 0, false};
      }
      if (!p.resting) {
        const float g = p.collides ? fx::kGravity : 0;
        fx::Vec3 next = p.position + dt * p.velocity;
        next[2] -= 0.5f * g * dt * dt;
        p.velocity[2] -= g * dt;
        if (p.collides && next[2] < 0) {
          next[2] = 0;
          p.velocity = 0.5f * fx::Vec3{p.velocity[0], p.velocity[1], -p.velocity[2]};
          p.resting = std::fabs(p.velocity[2]) < 1;
        }
        p.position = next;
      }
      const float a = (now - p.birth) / kSprayLife;
      const float size = 2 + 8 * a;
      const auto alpha = static_cast<std::uint32_t>(255 - 200 * a);
      const fx::Vec3 r = size * right, u = size * up;
      quads.push_back({{p.position - r + u, p.position - r - u, p.position + r - u, p.position + r + u},
                       0x00A0B4C8u | alpha << 24});
    }
    ribbon.clear();
    const float x = kTrailSpeed * now * 0.001f;
    for (std::size_t t = 0; t < trails.size(); ++t) {
      std::vector<fx::Vec3>& points = trails[t];
      while (points.empty() || points.back()[0] + 10 <= x) {
        points.push_back({points.empty() ? 0 : points.back()[0] + 10, static_cast<float>(40 * t), 30});
      }
      const std::size_t keep = static_cast<std::size_t>(kTrailLife / 16);
      if (points.size() > keep) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(keep));
      for (const fx::Vec3& p : points) {
        ribbon.push_back({p + fx::Vec3{0, 0, 1}, p[0] / 64});
        ribbon.push_back({p - fx::Vec3{0, 0, 1}, p[0] / 64});
      }
    }
  };
  for (int i = 0; i < 4000 / msec; ++i) frame();
  const std::size_t before = testkit::allocation_count();
  std::int64_t frames = 0, items = 0;
  for (auto _ : state) {
    frame();
    items += static_cast<std::int64_t>(particles.size() + ribbon.size() / 2);
    benchmark::DoNotOptimize(quads.data());
    ++frames;
  }
  const std::size_t allocations = testkit::allocation_count() - before;
  state.SetItemsProcessed(items);
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_PlainParticleFrame)->Arg(16)->Arg(100)->Unit(benchmark::kMicrosecond);

constexpr int kBodies = 100;
constexpr int kSteps = 120;
constexpr float kDt = 1.0f / 60;
constexpr float kHalf = 8;

struct Start {
  fx::Vec3 origin;
  fx::Axes axes;
};

// Ten by ten, 80 units apart, 20 to 60 units up, each turned a little.
const std::vector<Start>& starts() {
  static const std::vector<Start> made = [] {
    std::vector<Start> s;
    std::mt19937 random(61);
    std::uniform_real_distribution<float> height(20, 60), tilt(-0.3f, 0.3f);
    for (int i = 0; i < kBodies; ++i) {
      const float a = tilt(random);
      const fx::Axes axes{fx::Vec3{std::cos(a), 0, -std::sin(a)}, fx::Vec3{0, 1, 0}, fx::Vec3{std::sin(a), 0, std::cos(a)}};
      s.push_back({{-360.0f + 80.0f * static_cast<float>(i % 10), -360.0f + 80.0f * static_cast<float>(i / 10),
                    height(random)},
                   axes});
    }
    return s;
  }();
  return made;
}

void BM_FxBodiesSettle(benchmark::State& state) {
  auto room = sim::cm::collision_world(testkit::box_room().shared());
  if (!room) std::abort();
  const auto trace = [&](const fx::Vec3& s, const fx::Vec3& e, const fx::Vec3& lo, const fx::Vec3& hi) {
    sim::cm::Trace t;
    sim::cm::trace_brushes(*room, t, s, e, lo, hi, sim::cm::TraceShape::world(), 1);
    return fx::FxTrace{t.fraction < 1, t.fraction, t.normal};
  };
  assets::zone::PhysPreset preset;
  preset.mass = 10;
  preset.bounce = 0.3f;
  preset.friction = 0.6f;
  const fx::BodyHull hull = fx::hull_from_bounds({-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}, nullptr);
  std::vector<fx::RigidBody> bodies;
  for (const Start& s : starts()) bodies.push_back(fx::body_from_frame(preset, hull, s.origin, s.axes, {}));
  const std::vector<fx::RigidBody> initial = bodies;
  std::size_t asleep = 0, before = 0;
  std::int64_t episodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      fx::RigidBody& b = bodies[i];
      b.position = initial[i].position;
      b.orientation = initial[i].orientation;
      b.velocity = b.angular_velocity = {};
      b.rest_time = 0;
      b.asleep = false;
    }
    if (episodes == 1) before = testkit::allocation_count();
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) {
      for (fx::RigidBody& b : bodies) fx::step_body(b, kDt, trace);
    }
    ++episodes;
    asleep = 0;
    for (const fx::RigidBody& b : bodies) asleep += b.asleep;
  }
  state.SetItemsProcessed(episodes * kBodies * kSteps);
  state.counters["asleep_at_end"] = static_cast<double>(asleep);
  state.counters["allocs_per_body_step"] =
      episodes > 1 ? static_cast<double>(testkit::allocation_count() - before) /
                         static_cast<double>((episodes - 1) * kBodies * kSteps)
                   : 0.0;
}
BENCHMARK(BM_FxBodiesSettle)->Unit(benchmark::kMillisecond);

void BM_BulletBodiesSettle(benchmark::State& state) {
  testkit::BulletBodyScene scene(btVector3(0, 0, -fx::kGravity));
  gDeactivationTime = fx::kSleepAfterSeconds;
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(512, 512, 16)));
  btRigidBody& floor = scene.add_body(*scene.shapes.back(), 0, btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -16)));
  floor.setRestitution(1);
  floor.setFriction(1);
  scene.shapes.push_back(std::make_unique<btBoxShape>(btVector3(kHalf, kHalf, kHalf)));
  btCollisionShape& box = *scene.shapes.back();
  std::vector<btTransform> initial;
  std::vector<btRigidBody*> bodies;
  for (const Start& s : starts()) {
    const btMatrix3x3 basis(s.axes[0][0], s.axes[1][0], s.axes[2][0], s.axes[0][1], s.axes[1][1], s.axes[2][1],
                            s.axes[0][2], s.axes[1][2], s.axes[2][2]);
    initial.emplace_back(basis, testkit::bt(s.origin));
    btRigidBody& body = scene.add_body(box, 10, initial.back());
    body.setRestitution(0.3f);
    body.setFriction(0.6f);
    // Asleep on the same terms as ours: below 20 units/s and 1 rad/s for 0.9 s.
    body.setSleepingThresholds(20, 1);
    bodies.push_back(&body);
  }
  std::size_t asleep = 0;
  std::int64_t episodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      btRigidBody& b = *bodies[i];
      b.setWorldTransform(initial[i]);
      b.setLinearVelocity({0, 0, 0});
      b.setAngularVelocity({0, 0, 0});
      b.clearForces();
      b.activate(true);
    }
    scene.world.getBroadphase()->resetPool(scene.world.getDispatcher());
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) scene.world.stepSimulation(kDt, 0);
    ++episodes;
    asleep = 0;
    for (const btRigidBody* b : bodies) asleep += !b->isActive();
  }
  state.SetItemsProcessed(episodes * kBodies * kSteps);
  state.counters["asleep_at_end"] = static_cast<double>(asleep);
}
BENCHMARK(BM_BulletBodiesSettle)->Unit(benchmark::kMillisecond);

// The console's report, then each step's frame of effects beside the plain particle frame of that step:
// the one figure the effect frame is held to, read without pairing lines by hand. The median of
// repetitions stands for a benchmark run more than once.
class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  SideBySideReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool stands = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
      if (run.error_occurred || !stands) continue;
      Times* times = nullptr;
      if (run.run_name.function_name == "BM_FxFrame") times = &step(run.run_name.args).effects;
      if (run.run_name.function_name == "BM_PlainParticleFrame") times = &step(run.run_name.args).plain;
      if (times) *times = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
    }
  }

  void Finalize() override {
    for (const auto& [step, pair] : frames_) {
      const Times& a = pair.effects;
      const Times& b = pair.plain;
      if (a.unit.empty() || b.unit.empty()) continue;
      fmt::print(GetOutputStream(),
                 "BM_FxFrame/{0} beside BM_PlainParticleFrame/{0}: CPU {1:.1f} {2} / {3:.1f} {4} = {5:.2f} x, "
                 "wall {6:.1f} {2} / {7:.1f} {4} = {8:.2f} x\n",
                 step, a.cpu, a.unit, b.cpu, b.unit, a.cpu / b.cpu, a.real, b.real, a.real / b.real);
    }
    ConsoleReporter::Finalize();
  }

 private:
  struct Times {
    double cpu = 0, real = 0;
    std::string unit;
  };
  struct Pair {
    Times effects, plain;
  };
  // The pair of a step, the steps in the order their first run came.
  Pair& step(const std::string& args) {
    const auto found = std::ranges::find(frames_, args, &std::pair<std::string, Pair>::first);
    return found != frames_.end() ? found->second : frames_.emplace_back(args, Pair{}).second;
  }
  std::vector<std::pair<std::string, Pair>> frames_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
