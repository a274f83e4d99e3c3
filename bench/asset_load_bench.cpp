// The asset-load stage's readers over one zone of 2,000 materials and, last, one localized string: the
// localized look-up beside the drain of the same body (inflating only, the floor of any reader) and beside
// the same decoding passing over through the readers, and the whole sweep beside them, each in body bytes a
// second; the look-up and the drain again over a zone whose materials are each unlike the one before, and
// over one whose materials are of two kinds in turn. Then the sweep's sampling of one 10-frame, 64-bone
// animation, which reuses one pose buffer: its allocations a sample are the figure to watch.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/zone/drain.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "harness/stages/server/asset_load.h"
#include "testkit/anim_encoder.h"
#include "testkit/bench_loop.h"
#include "testkit/install/synthetic_install.h"

namespace {

namespace z = assets::zone;
using harness::asset_load::AssetSweep;
using harness::asset_load::ZoneRow;

constexpr int kMaterials = 2000;

// A fastfile of kMaterials materials, the m-th as `vary` leaves drawable_material's, then the localized
// string.
template <class Vary>
std::vector<std::uint8_t> materials_fastfile(Vary vary) {
  testkit::ZoneBuilder zone;
  for (int m = 0; m < kMaterials; ++m) {
    zone.entry(testkit::ZoneWriter::kMaterial, [m, vary](testkit::ZoneWriter& zw) {
      auto material = testkit::drawable_material(fmt::format("mc/material_{}", m));
      vary(material, m);
      zw.material(material);
    });
  }
  zone.localize("MENU_START", "Start");
  return zone.fastfile();
}

const std::vector<std::uint8_t>& materials_zone() {
  static const std::vector<std::uint8_t> file = materials_fastfile([](testkit::ZoneWriter::Material&, int) {});
  return file;
}

// The same zone with each material's fixed part unlike the one before it (its hash index): no entry can be
// taken by replaying the walk of the one before, and what trying costs shows.
const std::vector<std::uint8_t>& unlike_materials_zone() {
  static const std::vector<std::uint8_t> file = materials_fastfile([](testkit::ZoneWriter::Material& material, int m) {
    material.hash_index = static_cast<std::uint16_t>(m);
  });
  return file;
}

// The same zone with materials of two kinds in turn, unlike in a byte their walk reads (the number of their
// state entries): half can be taken by replaying the walk of the one before the one before, as zones whose
// materials come in kinds allow.
const std::vector<std::uint8_t>& materials_in_turn_zone() {
  static const std::vector<std::uint8_t> file = materials_fastfile([](testkit::ZoneWriter::Material& material, int m) {
    material.state_bits = std::vector<std::array<std::uint32_t, 2>>(1 + m % 2, {1, 2});
  });
  return file;
}

// Opens the zone from memory for one pass; the body size is what every side reports its rate over.
std::optional<z::LoadedZone> open_zone(benchmark::State& state,
                                       const std::vector<std::uint8_t>& file = materials_zone()) {
  auto zone = z::load_fastfile(z::MemorySource::borrow(file));
  if (!zone) {
    state.SkipWithError(zone.error().text().c_str());
    return std::nullopt;
  }
  return std::move(*zone);
}

void report_bytes(benchmark::State& state, std::uint64_t body) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body));
}

void drain_alone(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  std::uint64_t body = 0;
  for (auto _ : state) {
    auto zone = open_zone(state, file);
    if (!zone) return;
    body = zone->header.size;
    auto drained = z::zone_stream::drain(zone->stream);
    if (!drained) return state.SkipWithError(drained.error().text().c_str());
    benchmark::DoNotOptimize(*drained);
  }
  report_bytes(state, body);
}

void BM_DrainAlone(benchmark::State& state) { drain_alone(state, materials_zone()); }
BENCHMARK(BM_DrainAlone)->Unit(benchmark::kMillisecond);

void lookup_localized(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  const std::vector<std::string> names = {"MENU_START"};
  std::uint64_t body = 0;
  for (auto _ : state) {
    auto zone = open_zone(state, file);
    if (!zone) return;
    body = zone->header.size;
    auto found = harness::asset_load::lookup_localized(std::move(*zone), names);
    if (!found || found->size() != 1) return state.SkipWithError("the localized string was not found");
    benchmark::DoNotOptimize(found->begin()->second.data());
  }
  report_bytes(state, body);
}

void BM_LookupLocalized(benchmark::State& state) { lookup_localized(state, materials_zone()); }
BENCHMARK(BM_LookupLocalized)->Unit(benchmark::kMillisecond);

void BM_DrainUnlike(benchmark::State& state) { drain_alone(state, unlike_materials_zone()); }
BENCHMARK(BM_DrainUnlike)->Unit(benchmark::kMillisecond);

void BM_LookupLocalizedUnlike(benchmark::State& state) { lookup_localized(state, unlike_materials_zone()); }
BENCHMARK(BM_LookupLocalizedUnlike)->Unit(benchmark::kMillisecond);

void BM_DrainInTurn(benchmark::State& state) { drain_alone(state, materials_in_turn_zone()); }
BENCHMARK(BM_DrainInTurn)->Unit(benchmark::kMillisecond);

void BM_LookupLocalizedInTurn(benchmark::State& state) { lookup_localized(state, materials_in_turn_zone()); }
BENCHMARK(BM_LookupLocalizedInTurn)->Unit(benchmark::kMillisecond);

// The look-up's decoding with the other entries passed over through their readers instead of through their
// records' layouts: what the layouts save.
void BM_LookupLocalizedThroughReaders(benchmark::State& state) {
  struct LocalizeOnly final : z::AssetFilter {
    bool wants(z::AssetType type) const override { return type == z::AssetType::Localize; }
    bool keep_data() const override { return true; }
    bool wants_nested(z::AssetType) const override { return false; }
    bool passes_over(z::AssetType) const override { return true; }
  } filter;
  std::uint64_t body = 0;
  for (auto _ : state) {
    auto zone = open_zone(state);
    if (!zone) return;
    body = zone->header.size;
    zone->stream.walk_layouts = false;
    std::size_t found = 0;
    auto decoded = z::decode_assets(std::move(*zone), filter, [&](z::ZoneAsset) { ++found; });
    if (!decoded || found != 1) return state.SkipWithError("the localized string was not found");
    benchmark::DoNotOptimize(found);
  }
  report_bytes(state, body);
}
BENCHMARK(BM_LookupLocalizedThroughReaders)->Unit(benchmark::kMillisecond);

void BM_WalkAssetsWithSweep(benchmark::State& state) {
  std::uint64_t body = 0;
  for (auto _ : state) {
    auto zone = open_zone(state);
    if (!zone) return;
    body = zone->header.size;
    ZoneRow row;
    AssetSweep sweep(row);
    auto walked = harness::asset_load::walk_assets(std::move(*zone), sweep);
    if (!walked) return state.SkipWithError(walked.error().text().c_str());
    benchmark::DoNotOptimize(walked->asset_count);
  }
  report_bytes(state, body);
}
BENCHMARK(BM_WalkAssetsWithSweep)->Unit(benchmark::kMillisecond);

// The decoded record of a 10-frame animation over 64 bones, as the sweep meets it in a zone.
std::shared_ptr<const z::XAnimParts> busy_animation() {
  testkit::ZoneBuilder zone;
  std::vector<std::uint16_t> names;
  for (int b = 0; b < 64; ++b) names.push_back(zone.name(fmt::format("bone_{}", b)));
  zone.anim(testkit::encode_animation("walk", 10, testkit::benchmark_tracks(names, 10, 6, 0.3f)));
  std::shared_ptr<const z::XAnimParts> anim;
  struct All final : z::AssetFilter {
    bool wants(z::AssetType) const override { return true; }
    bool keep_data() const override { return true; }
    bool wants_nested(z::AssetType) const override { return false; }
  } all;
  auto loaded = z::load_fastfile(std::make_unique<z::MemorySource>(zone.fastfile()));
  if (loaded) {
    (void)z::decode_assets(std::move(*loaded), all, [&](z::ZoneAsset asset) {
      if (auto parts = asset.get<z::XAnimParts>()) anim = std::move(parts);
    });
  }
  return anim;
}

void BM_SampleAnimation(benchmark::State& state) {
  const auto anim = busy_animation();
  if (!anim) return state.SkipWithError("the animation did not decode");
  ZoneRow row;
  AssetSweep sweep(row);
  sweep.sample_animation(*anim);  // warm
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    sweep.sample_animation(*anim);
    benchmark::DoNotOptimize(row.xanim_samples);
  }
  if (sweep.failure) return state.SkipWithError(sweep.failure->c_str());
  const auto samples_per_pass = static_cast<std::int64_t>(2 * anim->num_frames + 1);
  state.SetItemsProcessed(state.iterations() * samples_per_pass);
  state.counters["allocs_per_sample"] = static_cast<double>(testkit::allocation_count() - before) /
                                        static_cast<double>(state.iterations() * samples_per_pass);
}
BENCHMARK(BM_SampleAnimation);

}  // namespace

BENCHMARK_MAIN();
