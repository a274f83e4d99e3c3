// The effect layer's draw collection. `CollectDraws`: one frame's collection of 2,048 sprites over 40
// materials, 300 clouds (256 reach the renderer), the 96 tracers the layer keeps at most and 200 decals on a
// corner of walls, projected in the first frame and kept after (projections/frame must be 0 and
// allocs/frame 0 once warm). `ProjectDecalsEachFrame`: the same 200 decals projected anew every frame, what
// the collection would cost without its cache; quote the ratio. `FrameInputs`: that frame's draws turned
// into the renderer's dynamic meshes and lights, as the frame does before it packs them (allocs/frame must
// be 0 once warm), beside `CollectDraws`.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/decal/decal.h"
#include "client/effects/draws.h"
#include "fx/place.h"
#include "fx/testing/defs.h"
#include "render/frame/effect_inputs.h"
#include "testkit/counted_new.h"
#include "testkit/gfxworld/corner_world.h"

namespace {

namespace z = assets::zone;
using fx::testing::ElemSpec;

// Builds one synthetic frame and times three stages of it: collection from the effect state, decal
// projection alone, and conversion to meshes and lights. Each benchmark makes its own Frame, whose
// constructor fills the state through fill() from definitions made with element() and keys().
// Nothing moves afterwards: the clock stays at kNow and the arguments stay the same, so an
// iteration repeats the one before. Buffers outlive the iterations, and the benchmarks that count
// allocations run the work first so that those buffers have grown.
constexpr std::size_t kMaterials = 40, kSprites = 2048, kClouds = 300, kTracers = 96, kDecals = 200;
constexpr std::int32_t kNow = 1000;

// Two equal samples, so blending from one to the other gives the same size and colour whatever an
// element's age.
std::vector<z::VisSample> keys(float size) {
  z::VisSample s;
  s.base.color = s.amplitude.color = {255, 255, 255, 255};
  s.base.size = {size, size};
  s.base.scale = 1;
  return {s, s};
}

// The life of 1 << 30 is far beyond kNow (1000), so no element runs out while the frame is
// repeated.
ElemSpec element(std::uint8_t type, const std::string& material, float size = 4) {
  return {.type = type, .life = {1 << 30, 0}, .visuals = {material}, .vis = keys(size)};
}

// `count` live elements of one effect: the pool spawns one, the rest are copies with serials of their own
// (a frame's collection reads elements; it never checks the pool's element limit).
void fill(effects::ClientEffects& state, const fx::EffectDefRef& def, std::size_t count,
          const std::function<fx::Vec3(std::size_t)>& where) {
  const fx::Handle handle = fx::spawn(state.system, def, fx::placement_from_dir(where(0), {1, 0, 0}), 0);
  fx::FxEffect& effect = *fx::find_effect(state.system, handle);
  // Cuts the effect to a single element, so that the loop, which starts at 1, ends with exactly
  // `count`.
  effect.elements.resize(1);
  effect.elements[0].started = 1;
  for (std::size_t i = 1; i < count; ++i) {
    // A copy by value, since push_back may move the vector's storage. Without a new serial every
    // copy would share that of element 0.
    fx::FxElem elem = effect.elements[0];
    elem.serial = state.system.next_serial++;
    elem.origin = where(i);
    effect.elements.push_back(elem);
  }
  effect.elements[0].origin = where(0);
}

// `defs` is indexed by position: 0 to 39 are the sprite materials, 40 (kMaterials) the cloud and
// 41 the scorch mark. The fill calls in the constructor rely on this order, so a new definition
// belongs at the end.
struct Frame {
  effects::ClientEffects state;
  std::vector<fx::EffectDefRef> defs;

  Frame() {
    for (std::size_t m = 0; m < kMaterials; ++m) {
      const std::string n = std::to_string(m);
      defs.push_back(fx::testing::make_def({.name = "fx/s" + n, .one_shot = {element(0, "m" + n)}}));
    }
    defs.push_back(fx::testing::make_def({.name = "fx/cloud", .one_shot = {element(4, "cloud")}}));
    z::DecalMaterials marks;
    marks.materials = {fx::testing::material("scorch"), nullptr};
    ElemSpec mark{.type = 9, .life = {1 << 30, 0}, .vis = keys(8), .decals = {marks}};
    defs.push_back(fx::testing::make_def({.name = "fx/scorch", .one_shot = {mark}}));
    auto library = std::make_shared<fx::FxLibrary>();
    for (const fx::EffectDefRef& def : defs) fx::library_insert(*library, def);
    state.system = fx::new_system(std::move(library));
    state.render_world = testkit::corner_world().world;
    state.tracer_material = fx::testing::material("gfx_tracer");
    // The state and its effect system each hold a time; both get the same one so that they agree
    // on every element's age.
    state.now = kNow;
    state.system.now_msec = kNow;

    for (std::size_t m = 0; m < kMaterials; ++m) {
      // 2048 / 40 is 51 with 8 over, so materials 0 to 7 get 52 sprites and the other 32 get 51:
      // 416 + 1632 = 2048. CollectDraws checks for that exact total.
      fill(state, defs[m], kSprites / kMaterials + (m < kSprites % kMaterials ? 1 : 0), [&](std::size_t i) {
        // A number unique across all materials, which interleaves them along x: sprite 1 of
        // material 3 has f = 43 and stands at x 143, y 43 - 32 = 11. Neighbours in x therefore
        // differ in material.
        const float f = static_cast<float>(i * kMaterials + m);
        return fx::Vec3{100 + f, static_cast<float>(static_cast<int>(f) % 64) - 32, 40};
      });
    }
    fill(state, defs[kMaterials], kClouds, [](std::size_t i) { return fx::Vec3{50 + static_cast<float>(i), 10, 60}; });
    fill(state, defs[kMaterials + 1], kDecals, [](std::size_t i) {
      // A grid of 20 columns and 10 rows, 8 apart: decal 199 has along 19 and up 9, so it lies at
      // y 172, z 92.
      const float along = static_cast<float>(i % 20), up = static_cast<float>(i / 20);
      return fx::Vec3{testkit::CornerWorld::kWallFace, 20 + along * 8, 20 + up * 8};
    });
    for (std::size_t i = 0; i < kTracers; ++i) {
      const float f = static_cast<float>(i);
      state.tracers.push_back({.start = {0, f, 40}, .direction = {1, 0, 0}, .length = 1e6f, .start_time = kNow - 10});
    }
  }
};

void CollectDraws(benchmark::State& bench) {
  Frame frame;
  effects::EffectDraws draws;
  for (int warm = 0; warm < 3; ++warm) effects::collect_draws(frame.state, {0, 0, 40}, 0, 0, 0, draws);
  // Guards the figures: a frame that had lost sprites or decals would merely look faster. For
  // clouds the expected number is the cap, not kClouds, because more are offered than get through.
  if (draws.counts.sprites != kSprites || draws.counts.cloud_batches != effects::kMaxCloudBatches ||
      draws.counts.tracer_segments != kTracers || draws.counts.decal_batches != kDecals) {
    bench.SkipWithError("the frame does not hold what it should");
    return;
  }
  // The projection counter already includes the warm passes, so the report uses the difference
  // from here.
  const std::uint64_t projected = frame.state.draw_scratch.projections;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : bench) {
    effects::collect_draws(frame.state, {0, 0, 40}, 0, 0, 0, draws);
    benchmark::DoNotOptimize(draws.batches.data());
  }
  bench.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                      benchmark::Counter::kAvgIterations);
  bench.counters["projections/frame"] = benchmark::Counter(
      static_cast<double>(frame.state.draw_scratch.projections - projected), benchmark::Counter::kAvgIterations);
  bench.counters["batches"] = static_cast<double>(draws.batches.size());
}
BENCHMARK(CollectDraws)->Unit(benchmark::kMicrosecond);

void ProjectDecalsEachFrame(benchmark::State& bench) {
  Frame frame;
  effects::EffectDraws draws;
  effects::collect_draws(frame.state, {0, 0, 40}, 0, 0, 0, draws);
  // One collection is enough to obtain the decals. `scratch` lives across decals and iterations,
  // so its buffers are reused.
  const std::vector<fx::FxDecalDraw> decals = frame.state.draw_scratch.lists.decals;
  decal::Scratch scratch;
  for (auto _ : bench) {
    for (const fx::FxDecalDraw& d : decals) {
      decal::DecalBatch batch = decal::project(*frame.state.render_world, d, scratch);
      benchmark::DoNotOptimize(batch.vertices.data());
    }
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(decals.size()));
}
BENCHMARK(ProjectDecalsEachFrame)->Unit(benchmark::kMicrosecond);

void FrameInputs(benchmark::State& bench) {
  Frame frame;
  effects::EffectDraws draws;
  effects::collect_draws(frame.state, {0, 0, 40}, 0, 0, 0, draws);
  // A light of each kind per cloud, so the lights' path is measured too.
  for (std::size_t i = 0; i < effects::kMaxCloudBatches; ++i) {
    const float f = static_cast<float>(i);
    // Two lights a step, so a cap of 256 clouds gives 512 lights.
    draws.lights.push_back({.position = {f, 0, 40}, .radius = 30, .color = {255, 128, 0}});
    draws.lights.push_back({.kind = render::renderer::EffectLightKind::Spot, .direction = {0, 0, -1},
                            .position = {f, 0, 80}, .radius = 100, .color = {255, 255, 255}});
  }
  const auto spot = render::renderer::spot_settings(render::renderer::RenderSettings{});
  std::vector<render::DynamicMesh> meshes;
  std::vector<render::dlight::DynamicLight> lights;
  for (int warm = 0; warm < 2; ++warm) {
    render::renderer::effect_meshes(draws.batches, meshes);
    // append_effect_lights adds to the end, so without this the list would grow by a full set
    // every pass. clear() keeps the capacity, which lets the counted passes reuse the storage.
    lights.clear();
    render::renderer::append_effect_lights(draws.lights, spot, lights);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : bench) {
    benchmark::DoNotOptimize(render::renderer::effect_meshes(draws.batches, meshes));
    lights.clear();
    render::renderer::append_effect_lights(draws.lights, spot, lights);
    benchmark::DoNotOptimize(lights.data());
  }
  bench.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                      benchmark::Counter::kAvgIterations);
  bench.counters["meshes"] = static_cast<double>(draws.batches.size());
  bench.counters["lights"] = static_cast<double>(lights.size());
}
BENCHMARK(FrameInputs)->Unit(benchmark::kMicrosecond);

}  // namespace
