// render::load_world of a synthetic map beside the zone driver alone: the same three zones read with the
// same filters and one asset database, the wanted assets handed to a handler that drops them. The world
// load adds its collector, the art settings and the index checks; the ratio of the two is what they cost
// (the aim: at most 5 % more). The zones: code_post_gfx_mp with post-processing materials and images with
// pixels, common_mp with materials, technique sets, models, images and the vision file, and the map with
// its clip map of 2,000 brushes, the grid world of 512 rooms and 2,000 static models, its com world and
// materials.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "render/world/world.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"
#include "testkit/zone_writer.h"

namespace {

namespace zone = assets::zone;
using W = testkit::ZoneWriter;

constexpr std::string_view kMap = "mp_bench";

W::Image image(std::string name, std::size_t pixels) {
  return {.name = std::move(name), .width = 64, .height = 64,
          .load_def = W::Ref<W::LoadDef>::of({.format = 21, .pixels = std::vector<std::uint8_t>(pixels, 0x3C)})};
}

W::TechniqueSet technique_set(std::string name) {
  W::TechniqueSet set{.name = std::move(name)};
  for (std::size_t t = 0; t < 4; ++t) {
    set.techniques[t] = W::Ref<W::Technique>::of(
        {.name = std::to_string(t),
         .passes = {{.vertex_decl = W::Ref<W::VertexDecl>::of({.stream_count = 2}),
                     .vertex_shader = W::Ref<W::Shader>::of({.name = "vs", .program = std::vector<std::uint32_t>(300, 7)}),
                     .pixel_shader = W::Ref<W::Shader>::of({.name = "ps", .program = std::vector<std::uint32_t>(200, 9)}),
                     .per_prim = 1,
                     .args = {{.kind = 3, .payload = 0x0302'0001}}}}});
  }
  return set;
}

W::Material material(std::string name) {
  return {.name = name,
          .technique_set = W::Ref<W::TechniqueSet>::of(technique_set(name + "_set")),
          .textures = {{.image = W::Ref<W::Image>::of(image(name + "_colour", 256))},
                       {.image = W::Ref<W::Image>::of(image(name + "_normal", 256))}},
          .constants = {{.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "d"}},
          .state_bits = {{1, 2}, {3, 4}}};
}

testkit::SyntheticInstall bench_install() {
  testkit::SyntheticInstall install;
  testkit::ZoneBuilder& code = install.zone("code_post_gfx_mp");
  for (int i = 0; i < 100; ++i) {
    code.entry(W::kImage, [i](W& zw) { zw.image(image("post_image" + std::to_string(i), 16384)); });
  }
  for (int i = 0; i < 200; ++i) code.entry(W::kMaterial, [i](W& zw) { zw.material(material("postfx" + std::to_string(i))); });
  for (int i = 0; i < 20; ++i) code.entry(W::kLightDef, [i](W& zw) { zw.light_def({.name = "light" + std::to_string(i)}); });

  testkit::ZoneBuilder& common = install.zone("common_mp");
  for (int i = 0; i < 300; ++i) common.entry(W::kMaterial, [i](W& zw) { zw.material(material("common" + std::to_string(i))); });
  for (int i = 0; i < 200; ++i) common.entry(W::kTechset, [i](W& zw) { zw.technique_set(technique_set("set" + std::to_string(i))); });
  for (int i = 0; i < 200; ++i) {
    common.entry(W::kImage, [i](W& zw) { zw.image(image("common_image" + std::to_string(i), 16384)); });
    common.model("prop" + std::to_string(i), {"tag_origin", "joint"});
  }
  common.raw_file("vision/default.vision", "r_glow 1\nr_glowBloomIntensity0 0.4\n");

  testkit::ZoneBuilder& map = install.zone(kMap);
  map.clip_map(testkit::brush_field(2000).builder.build());
  map.entry(W::kComWorld, [](W& zw) { zw.com_world({.name = "maps/mp/mp_bench.d3dbsp", .lights = std::vector<W::WorldLight>(2)}); });
  for (int i = 0; i < 200; ++i) map.entry(W::kMaterial, [i](W& zw) { zw.material(material("map" + std::to_string(i))); });
  map.entry(testkit::kGfxWorld, [](W& zw) { testkit::emit_gfx_world(zw, testkit::cell_grid_world(512, 2000)); });
  map.raw_file("maps/createart/mp_bench_art.gsc", "main() { setexpfog(100, 2000, 0.5, 0.5, 0.5, 0); }");
  return install;
}

const testkit::TempDir& install_dir() {
  static const testkit::TempDir dir;
  static const bool written = (bench_install().write(dir.path()), true);
  (void)written;
  return dir;
}

void BM_LoadWorld(benchmark::State& state) {
  const auto& root = install_dir().path();
  for (auto _ : state) {
    auto world = render::load_world(root, "", kMap);
    if (!world) {
      state.SkipWithError(world.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(world->gfx_world.get());
  }
}
BENCHMARK(BM_LoadWorld)->Unit(benchmark::kMillisecond);

void BM_ZoneDriverAlone(benchmark::State& state) {
  const auto& root = install_dir().path();
  for (auto _ : state) {
    zone::AssetDb db;
    std::size_t delivered = 0;
    for (const render::RenderZone& z : render::render_zones(kMap)) {
      auto loaded = zone::open_fastfile(root / "zone/english" / (std::string(z.name) + ".ff"));
      if (!loaded) {
        state.SkipWithError(loaded.error().text().c_str());
        return;
      }
      const render::ZoneFilter filter(z.name);
      auto summary = zone::decode_assets_with_db(std::move(*loaded), db, z.tag, filter, [&](zone::ZoneAsset a) {
        ++delivered;
        benchmark::DoNotOptimize(a.record);
      });
      if (!summary) {
        state.SkipWithError(summary.error().text().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(delivered);
  }
}
BENCHMARK(BM_ZoneDriverAlone)->Unit(benchmark::kMillisecond);

}  // namespace
