// The content registry's hot paths. Lookups among 20,000 names, asked in mixed case, through the registry
// (map index, then common index, no folding copy) beside the map a user would write instead (a string map
// probed with a lower-cased copy of the name). Sampling of an animation delta. And a 64 MiB zone read into
// a server's registry beside the zone reader alone decoding the same file with a handler that keeps
// nothing: their ratio is what the hand-off costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/zone/load.h"
#include "content/registry.h"
#include "content/zones.h"
#include "sim/delta/delta.h"
#include "testkit/bench_loop.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"
#include "util/ascii.h"

namespace {

namespace delta = sim::delta;

constexpr std::size_t kNames = 20'000;

struct Names {
  std::vector<std::string> stored;  // as the zones spell them
  std::vector<std::string> asked;   // in other letter cases, one in eight absent
};

// Built once, on the first call, and shared by both lookup benchmarks, so they answer the same
// questions. The fixed seed makes the names repeat from run to run.
const Names& names() {
  static const Names n = [] {
    Names out;
    std::mt19937 rng(7);
    const char* const kFolders[] = {"maps/mp/", "ui_mp/", "mp/", "weapons/mp/", "animtrees/"};
    for (std::size_t i = 0; i < kNames; ++i) {
      // The index at the end keeps the names distinct even when two random numbers collide:
      // entries 3 and 8 share a folder but end in _3.cfg and _8.cfg.
      out.stored.push_back(std::string(kFolders[i % 5]) + "Asset_" + std::to_string(rng() % 1000000) + "_" +
                           std::to_string(i) + ".cfg");
    }
    for (std::size_t i = 0; i < 4096; ++i) {
      std::string name = out.stored[rng() % kNames];
      for (char& c : name) {
        // Only lower-case letters change, each with an even chance; capitals, digits, slashes and
        // dots stay. A stored name is thus still matched by a lookup that ignores case.
        if (rng() % 2) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      // Stored names all end in .cfg, so a name ending in .cfgx or .CFGx can match none of them.
      // That gives 512 sure misses among the 4,096 questions.
      if (i % 8 == 0) name += "x";
      out.asked.push_back(std::move(name));
    }
    return out;
  }();
  return n;
}

void BM_RegistryLookup(benchmark::State& state) {
  content::ContentRegistry registry = content::new_registry();
  const auto text = std::make_shared<const std::string>("x");
  for (std::size_t i = 0; i < kNames; ++i) {
    // Every fourth name goes to the map index, 5,000 in all, and the other 15,000 to the common
    // one. Five folders against a step of four spread each folder over both.
    auto& index = i % 4 == 0 ? registry.map : registry.common;
    content::insert_tagged(index.raw_files, i % 4 == 0 ? 8 : 4, names().stored[i], content::SharedText(text));
  }
  const auto& asked = names().asked;
  testkit::run_in_turn(state, asked.size(), [&](std::size_t i) {
    return content::find_in(registry, &content::ZoneIndex::raw_files, asked[i]) != nullptr;
  });
}
BENCHMARK(BM_RegistryLookup);

void BM_LowerCopyStringMap(benchmark::State& state) {
  std::unordered_map<std::string, std::shared_ptr<const std::string>> map, common;
  const auto text = std::make_shared<const std::string>("x");
  // The split must stay the same as in BM_RegistryLookup, so that a name is found at the same
  // stage in both benchmarks.
  for (std::size_t i = 0; i < kNames; ++i) (i % 4 == 0 ? map : common)[util::to_lower(names().stored[i])] = text;
  const auto& asked = names().asked;
  testkit::run_in_turn(state, asked.size(), [&](std::size_t i) {
    const std::string key = util::to_lower(asked[i]);
    // The common map is probed only after the first one misses, so about three quarters of the
    // present names, and all the absent ones, cost two probes. The key is folded once for both.
    return map.contains(key) || common.contains(key);
  });
}
BENCHMARK(BM_LowerCopyStringMap);

void BM_RelativeDelta(benchmark::State& state) {
  sim::delta::TranslationTrack trans;
  std::vector<std::uint16_t> frames;
  std::vector<std::array<std::uint16_t, 3>> keys;
  // Keys at frames 0, 3, 6 up to 300 make 101 entries; frames and keys must grow together, since
  // entry i of one belongs to entry i of the other.
  for (std::uint16_t f = 0; f <= 300; f += 3) {
    frames.push_back(f);
    keys.push_back({f, static_cast<std::uint16_t>(f / 2), 0});
  }
  // The index of the last key, not the count: 100 for 101 keys.
  trans.last = static_cast<std::uint16_t>(keys.size() - 1);
  trans.frames = frames;
  trans.keys = keys;
  trans.size = {0.5f, 0.5f, 0.5f};
  // Two keys, at frames 0 and 300. 23170 is about 32767 divided by the square root of two, so both
  // pairs have nearly the same length.
  sim::delta::RotationTrack rot{std::vector<std::uint16_t>{0, 300}, {{0, 32767}, {23170, 23170}}, {}, 1};
  const sim::delta::AnimDelta anim{trans, rot, 300, 1};
  std::vector<std::pair<float, float>> spans;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  // The two fractions are drawn independently, so about half the spans have a start later than
  // their end.
  for (int i = 0; i < 1024; ++i) spans.emplace_back(fraction(rng), fraction(rng));
  testkit::run_in_turn(state, spans.size(), [&](std::size_t i) {
    const auto d = sim::delta::relative_delta(anim, spans[i].first, spans[i].second);
    return d.move[0] > 0;
  });
}
BENCHMARK(BM_RelativeDelta);

// About 64 MiB of body: raw files of 4 to 64 KiB, with models and moving animations among them.
struct BigZone {
  // Owns the directory that path points into, so it has to live as long as the file is read;
  // big_zone keeps both in a static.
  testkit::TempDir dir;
  std::filesystem::path path;
  BigZone() {
    testkit::ZoneBuilder zone;
    std::mt19937 rng(11);
    std::size_t bytes = 0;
    // Only the raw text counts towards the 64 MiB, and the last file may overshoot it by less than
    // 64 KiB. Models and animations come on top.
    for (std::size_t i = 0; bytes < (64u << 20); ++i) {
      const std::size_t size = 4096 + rng() % (60 * 1024);
      std::string text(size, ' ');
      for (char& c : text) c = static_cast<char>('a' + rng() % 26);
      zone.raw_file("maps/mp/file_" + std::to_string(i) + ".gsc", std::move(text));
      bytes += size;
      if (i % 8 == 0) zone.model("model_" + std::to_string(i), {"tag_origin", "pelvis", "tag_aim"});
      // Remainder 4 here against 0 for the models, so no step adds both.
      if (i % 8 == 4) zone.anim(zone.moving_anim("pb_anim_" + std::to_string(i), 60, {}, {64, 0, 0}, 2));
    }
    path = dir.path() / "big.ff";
    const auto file = zone.fastfile();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    // Closing flushes the buffered tail, which must reach the file before a reader opens it.
    std::fclose(out);
  }
};

const BigZone& big_zone() {
  static const BigZone zone;
  return zone;
}

void BM_ZoneReaderAlone(benchmark::State& state) {
  const auto& zone = big_zone();
  for (auto _ : state) {
    auto loaded = assets::zone::open_fastfile(zone.path);
    assets::zone::AssetDb db;
    // The handler takes each asset by value and lets it go on return; DoNotOptimize keeps the
    // compiler from dropping the work that made it.
    auto summary = assets::zone::decode_assets_with_db(std::move(*loaded), db, 4, content::ContentFilter(false, false),
                                                       [](assets::zone::ZoneAsset asset) { benchmark::DoNotOptimize(asset); });
    if (!summary) state.SkipWithError(summary.error().text().c_str());
  }
  // A nominal 64 MiB per pass, a little under the real body. BM_ZoneIntoRegistry uses the same
  // figure, so the ratio of the two rates holds.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_ZoneReaderAlone)->Unit(benchmark::kMillisecond);

void BM_ZoneIntoRegistry(benchmark::State& state) {
  const auto& zone = big_zone();
  for (auto _ : state) {
    // A new registry for each pass, so every read starts from an empty one; creating and
    // destroying it is part of the measured time.
    content::ContentRegistry registry = content::new_registry();
    registry.client_assets = false;
    auto loaded = content::read_zone(registry, zone.path, "big", content::zone_tag::kCommon);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_ZoneIntoRegistry)->Unit(benchmark::kMillisecond);

}  // namespace
