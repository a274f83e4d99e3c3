// The frame's CPU-built geometry: 64 models, each one rigid surface of 4,000 vertices in runs over 16 bones
// posed from their base, and 200 dynamic meshes of 600 vertices, into one byte list, as
// render::renderer::build_frame_geometry does it every frame (level of detail, bone matrices, bound test,
// records). Beside it the floor: the same surfaces skinned with ready bone matrices and the same meshes
// packed, with nothing else. Then 5,000 draw records sorted by the draw order beside a stable sort of their
// bare 64-bit keys. Items are frames or sorts; allocations per item must be 0 once the lists have grown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/renderer/draws.h"
#include "render/renderer/frame_geometry.h"
#include "render/skin/dynamic.h"
#include "render/skin/skin.h"
#include "sim/skel/rig.h"
#include "testkit/bench_loop.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "util/byte_list.h"

namespace {

// Makes two sets of input and times the renderer's own code on each beside a bare floor.
// model_draws and meshes feed the geometry pair: one benchmark gives them to build_frame_geometry,
// the other calls the skinner and the packer directly. draw_records feeds the sorting pair, which
// sorts either whole records or one integer made from each. Inputs are made before the measured
// loop, and the output containers live outside it so that rounds can reuse their storage.
constexpr std::size_t kModels = 64;
constexpr std::size_t kVertices = 4000;
constexpr std::size_t kBones = 16;
constexpr std::size_t kMeshes = 200;
constexpr std::size_t kMeshVertices = 600;
constexpr std::size_t kDraws = 5000;

std::shared_ptr<const assets::zone::XModel> model() {
  std::vector<testkit::ModelVertex> vertices;
  for (std::size_t v = 0; v < kVertices; ++v) {
    // The ring has radius 10 and the height runs from 0 to 49, so the farthest vertex lies
    // sqrt(100 + 2401), about 50, from the origin, within the model radius of 64 set below.
    const float a = static_cast<float>(v) * 0.01f;
    vertices.push_back({.position = {std::cos(a) * 10, std::sin(a) * 10, static_cast<float>(v % 50)},
                        .normal = {std::cos(a), std::sin(a), 0}});
  }
  std::vector<testkit::ZoneWriter::RigidVertList> runs;
  // The runs have to add up to the vertex count: 4000 / 16 = 250 vertices each, at bone offsets 0,
  // 64 and so on to 960. A kVertices that 16 does not divide would leave the last vertices outside
  // every run.
  for (std::size_t b = 0; b < kBones; ++b)
    runs.push_back({.bone_offset = static_cast<std::uint16_t>(64 * b), .vert_count = static_cast<std::uint16_t>(kVertices / kBones)});
  const std::vector<testkit::Triangle> triangles{{0, 1, 2}};
  auto out = std::make_shared<assets::zone::XModel>();
  out->radius = 64;
  out->num_lods = 1;
  out->lod_info[0].surf_count = 1;
  out->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(
      std::vector<assets::zone::Surface>{testkit::surface_of(testkit::rigid_surface(vertices, triangles, runs))});
  out->base_mat = std::make_shared<const std::vector<assets::zone::BaseMat>>(
      std::vector<assets::zone::BaseMat>(kBones, assets::zone::BaseMat{.quat = {0, 0, 0, 1}}));
  return out;
}

std::vector<render::renderer::ModelDraw> model_draws() {
  const auto shared = model();
  std::vector<render::renderer::ModelDraw> draws(kModels);
  for (std::size_t m = 0; m < kModels; ++m) {
    auto& d = draws[m];
    d.model = shared;
    d.origin = {static_cast<float>(m) * 40, 0, 0};
    for (std::size_t b = 0; b < kBones; ++b) {
      // (0, 0, sin a, cos a) is a unit quaternion that turns by 2a about z. The angle depends on b
      // + m, so models differ in pose: bone 15 of model 63 gets a = 0.025 * 78 = 1.95.
      const float a = 0.025f * static_cast<float>(b + m);
      d.pose.push_back({.quat = {0, 0, std::sin(a), std::cos(a)}, .trans = {static_cast<float>(b), 0, 1}});
    }
  }
  return draws;
}

std::vector<render::DynamicMesh> meshes() {
  std::vector<render::DynamicMesh> out(kMeshes);
  for (std::size_t m = 0; m < kMeshes; ++m) {
    out[m].vertices.resize(kMeshVertices);
    for (std::size_t v = 0; v < kMeshVertices; ++v)
      out[m].vertices[v].position = {static_cast<float>(v), static_cast<float>(m), 1};
  }
  return out;
}

class NoLighting final : public render::renderer::LightingSource {
 public:
  std::optional<render::renderer::LightingPlace> request(const render::renderer::Vec3&, std::uint8_t) override {
    return std::nullopt;
  }
};

void BM_FrameGeometry(benchmark::State& state) {
  const auto models = model_draws();
  const auto dynamic = meshes();
  NoLighting lighting;
  render::renderer::FrameGeometry out;
  const render::renderer::FrameGeometryInputs inputs{};
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    render::renderer::build_frame_geometry(models, dynamic, inputs, lighting, out);
    // Expects one entry per model in every round; entries left in the reused out from the round
    // before would make 128.
    return out.skinned.size() == kModels;
  });
  state.counters["vertices"] = static_cast<double>(kModels * kVertices + kMeshes * kMeshVertices);
}
BENCHMARK(BM_FrameGeometry)->Unit(benchmark::kMicrosecond);

void BM_SkinAndPackOnly(benchmark::State& state) {
  const auto models = model_draws();
  const auto dynamic = meshes();
  std::vector<skin::Mat4> bones(kBones, skin::kIdentity);
  util::ByteList bytes;
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    // Without this each round would append behind the last one and the list would keep growing.
    bytes.clear();
    for (const auto& m : models) skin::skin_surface((*m.model->surfs)[0], bones, bytes);
    for (const auto& mesh : dynamic) render::pack_dynamic_vertices(mesh.vertices, bytes);
    return bytes[40] != 0;
  });
}
BENCHMARK(BM_SkinAndPackOnly)->Unit(benchmark::kMicrosecond);

std::vector<render::renderer::DrawRecord> draw_records() {
  std::vector<std::shared_ptr<render::material::PreparedMaterial>> materials(64);
  for (std::size_t i = 0; i < materials.size(); ++i) {
    materials[i] = std::make_shared<render::material::PreparedMaterial>();
    materials[i]->serial = static_cast<std::uint32_t>(i);
  }
  std::vector<render::renderer::DrawRecord> out(kDraws);
  for (std::size_t i = 0; i < kDraws; ++i) {
    out[i].sort_key = static_cast<std::uint8_t>((i * 7) % 48);
    // 7919 and 5000 share no factor, so the order keys are 0 to 4999, once each and shuffled:
    // records 0, 1 and 2 get 0, 2919 and 838.
    out[i].order_key = static_cast<std::uint32_t>((i * 7919) % kDraws);
    out[i].prepared = materials[(i * 13) % materials.size()];
    out[i].is_sky = i % 997 == 0;
  }
  return out;
}

void BM_SortDraws(benchmark::State& state) {
  const auto records = draw_records();
  auto work = records;
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    // The sort works in place, so each round has to start from the shuffled records again;
    // otherwise later rounds would sort a sorted list.
    std::copy(records.begin(), records.end(), work.begin());
    render::renderer::sort_draws(work);
    return work[0].is_sky != 0;
  });
}
BENCHMARK(BM_SortDraws)->Unit(benchmark::kMicrosecond);

void BM_StableSortBareKeys(benchmark::State& state) {
  const auto records = draw_records();
  std::vector<std::uint64_t> keys(records.size()), work(records.size());
  // The order key takes the upper 32 bits and so outranks the sort key in bits 8 to 15. Record 1
  // gives 2919 << 32 | 7 << 8.
  for (std::size_t i = 0; i < records.size(); ++i)
    keys[i] = (std::uint64_t{records[i].order_key} << 32) | (std::uint64_t{records[i].sort_key} << 8);
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    std::copy(keys.begin(), keys.end(), work.begin());
    std::stable_sort(work.begin(), work.end());
    // Record 0 has both keys 0 and the order keys are distinct, so 0 comes first after sorting.
    return work[0] == 0;
  });
}
BENCHMARK(BM_StableSortBareKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
