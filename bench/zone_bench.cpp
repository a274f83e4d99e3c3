// Loading 64 MiB zones against ISA-L (the loader's inflater) inflating the same body alone: the loader
// cannot be faster than its inflater, so the ratio of the two is what its own work costs. Beside them,
// zlib inflating alone and the load through zlib, what the loader used before ISA-L. Two zones: string
// tables and raw files in a chosen proportion, and the common records (materials sharing technique sets
// and images, fonts, localized strings, alias lists sharing curves and loaded samples, skinned models with
// their vertices, animations). A third zone holds a world's collision (clip maps of scattered brushes and a
// mesh floor) and a weapon table.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/stringtable.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"
#include "testkit/zone_writer.h"

namespace {

constexpr std::size_t kBodyTarget = 64u << 20;

const char* const kWords[] = {"self",   "level", "thread", "waittill", "notify", "if",     "else",   "for",
                              "return", "wait",  "player", "weapon",   "origin", "angles", "health", "team",
                              "allies", "axis",  "spawn",  "endon",    "0.05",   "1",      "true",   "undefined"};

std::string words(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 16);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> line(4, 12);
  int left = line(rng);
  while (out.size() < bytes) {
    out += kWords[pick(rng)];
    if (--left == 0) {
      out += ";\n\t";
      left = line(rng);
    } else {
      out += ' ';
    }
  }
  out.resize(bytes);
  return out;
}

// Raw files (script-like text of 2 KiB to 256 KiB) and string tables (8 to 64 rows of 4 to 12 short cells,
// each cell its own inline string) in a chosen proportion.
struct Zone {
  std::vector<std::uint8_t> file;
  std::size_t body_size = 0;
  std::size_t assets = 0;
};

Zone build_zone(std::size_t table_percent) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> raw_size(2 << 10, 256 << 10);
  std::uniform_int_distribution<int> columns(4, 12), rows(8, 64), cell_kind(0, 9);
  std::uniform_int_distribution<int> number(0, 5000);

  // The asset list comes first, so plan the entries before writing them.
  struct Planned {
    bool raw;
    std::string name;
    std::string contents;
    int columns = 0, rows = 0;
    std::vector<std::string> cells;
  };
  std::vector<Planned> plan;
  std::size_t total = 0, table_bytes = 0;
  while (total < kBodyTarget) {
    Planned p;
    p.raw = table_bytes * 100 >= total * table_percent;
    p.name =
        (p.raw ? "maps/mp/gametypes/script_" : "mp/table_") + std::to_string(plan.size()) + (p.raw ? ".gsc" : ".csv");
    std::size_t size = p.name.size() + 14;
    if (p.raw) {
      p.contents = words(rng, raw_size(rng));
      size += p.contents.size();
    } else {
      p.columns = columns(rng);
      p.rows = rows(rng);
      for (int i = 0; i < p.columns * p.rows; ++i) {
        const int kind = cell_kind(rng);
        p.cells.push_back(kind < 4 ? std::to_string(number(rng)) : kind < 8 ? words(rng, 6 + kind) : "");
        size += p.cells.back().size() + 5;
      }
      table_bytes += size;
    }
    total += size;
    plan.push_back(std::move(p));
  }

  testkit::ZoneWriter zw;
  std::vector<std::uint32_t> types;
  for (const auto& p : plan) types.push_back(p.raw ? testkit::ZoneWriter::kRawFile : testkit::ZoneWriter::kStringTable);
  zw.begin({}, types);
  for (const auto& p : plan) {
    if (p.raw) {
      zw.raw_file(p.name, p.contents);
    } else {
      zw.string_table(p.name, p.columns, p.rows, p.cells);
    }
  }
  const auto body = zw.body();
  return {testkit::make_fastfile(body), body.size(), plan.size()};
}

using W = testkit::ZoneWriter;
constexpr std::size_t kMaterialsPerGroup = 8;
constexpr std::size_t kLocalizePerGroup = 12;

// Bytes that compress about as well as real textures and samples: smooth runs with some noise.
std::vector<std::uint8_t> texture_like(std::mt19937& rng, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uniform_int_distribution<int> noise(-3, 3);
  int v = 128;
  for (std::size_t i = 0; i < size; ++i) {
    v = std::clamp(v + noise(rng), 0, 255);
    out[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : v);
  }
  return out;
}

std::vector<std::uint32_t> program_like(std::mt19937& rng, std::size_t words) {
  std::vector<std::uint32_t> out{0xFFFE0300u};
  std::uniform_int_distribution<std::uint32_t> reg(0, 15), op(1, 40);
  while (out.size() < words) out.push_back(op(rng) | (reg(rng) << 16) | 0x80000000u);
  return out;
}

W::TechniqueSet technique_set(std::mt19937& rng, std::size_t group) {
  W::TechniqueSet set{.name = "techset_" + std::to_string(group)};
  // The passes of one set share their declaration, shaders and literal through address words, which the
  // writer learns while writing the first technique; a set of its own later names them.
  for (std::size_t t = 0; t < 4; ++t) {
    W::Technique tech{.name = "technique_" + std::to_string(t)};
    for (int p = 0; p < 2; ++p) {
      tech.passes.push_back({.vertex_decl = W::Ref<W::VertexDecl>::of({.stream_count = 2}),
                             .vertex_shader = W::Ref<W::Shader>::of(
                                 {.name = "vs_" + std::to_string(group * 8 + t), .program = program_like(rng, 240)}),
                             .pixel_shader = W::Ref<W::Shader>::of(
                                 {.name = "ps_" + std::to_string(group * 8 + t), .program = program_like(rng, 160)}),
                             .per_prim = 2,
                             .stable = 2,
                             .args = {{.kind = 3, .payload = 0x00040000u},
                                      {.kind = 1, .literal = W::Ref<W::Literal>::of({1, 0.5f, 0.25f, 0})},
                                      {.kind = 4, .payload = 2},
                                      {.kind = 0, .payload = 0x1234u}}});
    }
    set.techniques[t * 3] = W::Ref<W::Technique>::of(std::move(tech));
  }
  return set;
}

Zone build_records_zone() {
  std::mt19937 rng(11);
  // One group: a technique set, an image with pixels, materials naming both by their entry slots, a
  // font on one of those materials, localized strings and an alias list with its samples and curves.
  std::vector<std::uint32_t> group_types = {W::kTechset, W::kImage};
  group_types.insert(group_types.end(), kMaterialsPerGroup, W::kMaterial);
  group_types.push_back(W::kFont);
  group_types.insert(group_types.end(), kLocalizePerGroup, W::kLocalize);
  group_types.push_back(W::kSound);
  group_types.push_back(W::kSound);
  group_types.push_back(W::kXModel);
  group_types.push_back(W::kXAnimParts);
  // Pixels, samples and vertices are most of a real zone's bytes; about 250 KiB of them per group.
  constexpr std::size_t kGroupBytes = 280 << 10;
  const std::size_t groups = kBodyTarget / kGroupBytes;
  std::vector<std::uint32_t> types;
  for (std::size_t g = 0; g < groups; ++g) types.insert(types.end(), group_types.begin(), group_types.end());

  W zw;
  zw.begin({}, types);
  std::size_t entry = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::string n = std::to_string(g);
    const W::Place techset_slot = zw.entry_slot(entry++);
    zw.technique_set(technique_set(rng, g));
    const W::Place image_slot = zw.entry_slot(entry++);
    zw.image({.name = "images/diffuse_" + n,
              .width = 128,
              .height = 96,
              .load_def = W::Ref<W::LoadDef>::of({.format = 1, .pixels = texture_like(rng, 128 << 10)})});
    W::Place first_material;
    for (std::size_t m = 0; m < kMaterialsPerGroup; ++m) {
      if (m == 0) first_material = zw.entry_slot(entry);
      ++entry;
      zw.material(
          {.name = "mc/material_" + n + "_" + std::to_string(m),
           .sort_key = 4,
           .technique_set = W::Ref<W::TechniqueSet>::at(techset_slot.word()),
           .textures = {{.name_hash = 0xA1u, .image = W::Ref<W::Image>::at(image_slot.word())},
                        {.name_hash = 0xB2u,
                         .semantic = 5,
                         .image = W::Ref<W::Image>::of(
                             {.name = "images/normal_" + n + "_" + std::to_string(m), .width = 64, .height = 64})}},
           .constants = {{.name_hash = 9, .name = "colorTint", .literal = {1, 1, 1, 1}},
                         {.name_hash = 10, .name = "detailScale", .literal = {4, 4, 0, 0}}},
           .state_bits = {{0x0F00u, 0x0044u}}});
    }
    ++entry;
    W::Font font{
        .name = "fonts/font_" + n, .pixel_height = 16, .material = W::Ref<W::Material>::at(first_material.word())};
    for (std::uint16_t c = 32; c < 128; ++c) {
      font.glyphs.push_back(
          {.code_point = c, .advance = 9, .width = 8, .height = 14, .tex_rect = {c / 128.0f, 0, (c + 1) / 128.0f, 1}});
    }
    zw.font(font);
    for (std::size_t l = 0; l < kLocalizePerGroup; ++l) {
      ++entry;
      zw.localize({.text = "Press the use key to pick up the item number " + std::to_string(l),
                   .key = "MENU_" + n + "_" + std::to_string(l)});
    }
    // The first alias list carries the samples and the curve; the second names them by address.
    entry += 2;
    W::Place curve_field, file_at;
    W::SoundAlias first{.texts = {"alias_" + n, std::nullopt, std::nullopt, std::nullopt}};
    first.sound_file = W::Ref<W::SoundFile>::of(
        {.kind = 1,
         .loaded = W::Ref<W::LoadedSound>::of({.name = "loaded_" + n + ".wav", .data = texture_like(rng, 64 << 10)})},
        &file_at);
    first.curve = W::Ref<W::SoundCurve>::of({.name = "curve_" + n, .knots = {{{0, 1}, {1, 0}}}}, &curve_field);
    zw.sound({.name = "sounds_" + n, .aliases = {first}});
    W::Sound more{.name = "more_sounds_" + n};
    for (std::size_t a = 0; a < 8; ++a) {
      W::SoundAlias alias{.texts = {"alias_" + n + "_" + std::to_string(a), std::nullopt, std::nullopt, std::nullopt}};
      alias.values[1] = 0x3F800000u;
      alias.sound_file =
          a % 2 == 0 ? W::Ref<W::SoundFile>::at(file_at.word())
                     : W::Ref<W::SoundFile>::of(
                           {.kind = 2, .folder = "ambient", .file = "wind_" + n + "_" + std::to_string(a) + ".mp3"});
      alias.curve = W::Ref<W::SoundCurve>::at(curve_field.word());
      more.aliases.push_back(std::move(alias));
    }
    zw.sound(more);
    // A skinned model of 30 bones with two surfaces on the group's first material, and its animation.
    entry += 2;
    std::vector<W::Bone> bones(30);
    for (std::size_t b = 1; b < bones.size(); ++b) {
      bones[b].name = static_cast<std::uint16_t>(b);
      bones[b].parent = static_cast<std::uint8_t>(b - 1);
      bones[b].trans = {0, 0, 4, 0};
    }
    W::XModel model = testkit::model_of("mc/model_" + n, std::move(bones), {-16, -16, 0}, {16, 16, 72});
    for (int s = 0; s < 2; ++s) {
      model.surfaces.push_back({.vert_count = 500,
                                .tri_count = 800,
                                .blend_counts = {400, 100, 0, 0},
                                .blends = std::vector<std::uint16_t>(700, 1),
                                .vert_list = {{.vert_count = 500, .tri_count = 800}},
                                .verts = {.bytes = texture_like(rng, 500 * 32)},
                                .tri_indices = {.bytes = texture_like(rng, 800 * 6)}});
      model.materials.push_back(W::Ref<W::Material>::at(first_material.word()));
    }
    model.coll_surfs = {{.tris = std::vector<W::CollisionTri>(12), .contents = 1}};
    zw.xmodel(model);
    W::XAnimParts anim = testkit::animation_of("mc/anim_" + n, 60, std::vector<std::uint16_t>(30, 1),
                                               std::vector<std::int16_t>(30 * 60 * 4, 7), true);
    anim.indices = std::vector<std::uint16_t>(60, 3);
    zw.xanim(anim);
  }
  const auto body = zw.body();
  return {testkit::make_fastfile(body), body.size(), types.size()};
}

// Clip maps of 4,000 brushes each with a mesh floor, render worlds of 512 cells, and the standard weapons
// many times over.
Zone build_world_zone() {
  constexpr std::size_t kMaps = 8;
  constexpr std::size_t kRenderWorlds = 4;
  constexpr std::size_t kWeaponCopies = 100;
  testkit::BrushField field = testkit::brush_field(4000);
  field.builder.mesh(testkit::flat_mesh({-2048, -2048, 0}, {2048, 2048, 0}, 32, 0));
  const assets::zone::Clipmap map = field.builder.build();
  const auto weapons = testkit::standard_weapons();
  const testkit::GfxWorldZone render_world = testkit::cell_grid_world(512);
  std::vector<std::uint32_t> types(kMaps, testkit::kClipMapMp);
  types.insert(types.end(), kRenderWorlds, testkit::kGfxWorld);
  types.insert(types.end(), kWeaponCopies * weapons.size(), testkit::kWeapon);
  testkit::ZoneWriter zw;
  zw.begin({}, types);
  for (std::size_t m = 0; m < kMaps; ++m) testkit::emit_clip_map(zw, map);
  for (std::size_t m = 0; m < kRenderWorlds; ++m) testkit::emit_gfx_world(zw, render_world);
  for (std::size_t c = 0; c < kWeaponCopies; ++c) {
    for (const auto& w : weapons) testkit::emit_weapon(zw, *w);
  }
  const auto body = zw.body();
  return {testkit::make_fastfile(body), body.size(), types.size()};
}

// The argument of each benchmark: the share of the body, in percent, that string tables take in the first
// zone; -1 for the zone of records, -2 for the world's.
constexpr std::int64_t kRecords = -1;
constexpr std::int64_t kWorld = -2;

const Zone& zone(std::int64_t table_percent) {
  static std::map<std::int64_t, Zone> zones;
  auto it = zones.find(table_percent);
  if (it == zones.end()) {
    it = zones
             .emplace(table_percent, table_percent == kRecords ? build_records_zone()
                                     : table_percent == kWorld ? build_world_zone()
                                                               : build_zone(static_cast<std::size_t>(table_percent)))
             .first;
  }
  return it->second;
}

void zones(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(10)->Arg(25)->Arg(kRecords)->Arg(kWorld)->Unit(benchmark::kMillisecond);
}

class KeepAll final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

void BM_InflateBodyAlone(benchmark::State& state) {
  const auto& z = zone(state.range(0));
  std::vector<std::uint8_t> out(64 * 1024);
  for (auto _ : state) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.file.data() + 12);
    s.avail_in = static_cast<uInt>(z.file.size() - 12);
    std::size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&s, Z_NO_FLUSH);
      total += out.size() - s.avail_out;
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END || total != z.body_size) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
}
BENCHMARK(BM_InflateBodyAlone)->Apply(zones);

void BM_InflateBodyIsalAlone(benchmark::State& state) {
  const auto& z = zone(state.range(0));
  std::vector<std::uint8_t> out(64 * 1024);
  auto st = std::make_unique<inflate_state>();
  for (auto _ : state) {
    isal_inflate_init(st.get());
    st->crc_flag = ISAL_ZLIB;
    st->next_in = const_cast<std::uint8_t*>(z.file.data() + 12);
    st->avail_in = static_cast<std::uint32_t>(z.file.size() - 12);
    std::size_t total = 0;
    while (st->block_state != ISAL_BLOCK_FINISH) {
      st->next_out = out.data();
      st->avail_out = static_cast<std::uint32_t>(out.size());
      if (isal_inflate(st.get()) != ISAL_DECOMP_OK) break;
      total += out.size() - st->avail_out;
    }
    if (total != z.body_size) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
}
BENCHMARK(BM_InflateBodyIsalAlone)->Apply(zones);

void load_zone(benchmark::State& state, assets::zone::Inflater inflater) {
  const auto& z = zone(state.range(0));
  const KeepAll filter;
  for (auto _ : state) {
    auto loaded = assets::zone::load_fastfile(assets::zone::MemorySource::borrow(z.file), inflater);
    if (!loaded) {
      state.SkipWithError(loaded.error().text().c_str());
      break;
    }
    std::size_t delivered = 0;
    auto summary = assets::zone::decode_assets(std::move(*loaded), filter, [&](assets::zone::ZoneAsset a) {
      ++delivered;
      benchmark::DoNotOptimize(a.record);
    });
    if (!summary || delivered != z.assets) {
      state.SkipWithError(summary ? "assets missing" : summary.error().text().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
  state.counters["assets"] = static_cast<double>(z.assets);
}

void BM_LoadZone(benchmark::State& state) { load_zone(state, assets::zone::Inflater::Isal); }
BENCHMARK(BM_LoadZone)->Apply(zones);
// The load as a consumer waits for it: the default timer counts the calling thread's processor time alone, and
// misses what the load does on other threads. Here Time is wall time and CPU the whole process's.
BENCHMARK(BM_LoadZone)->Apply(zones)->MeasureProcessCPUTime()->UseRealTime();

void BM_LoadZoneThroughZlib(benchmark::State& state) { load_zone(state, assets::zone::Inflater::Zlib); }
BENCHMARK(BM_LoadZoneThroughZlib)->Apply(zones);

}  // namespace
