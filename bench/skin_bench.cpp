// skin::skin_surface on a frame of 64 models, each one surface of 4,000 vertices on 16 bones: 2,000 on one
// bone, 2,000 blended over four; all of them go into one byte list, as the frame uploads them. Beside it,
// when the library is there (libcal3d12-dev), Cal3D's software skinning (CalPhysique, positions and normals)
// of the same mesh with the same influences, 64 times. Then render::pack_dynamic_vertex on 100,000 vertices,
// one by one and as one run, beside a plain copy of their bytes. Items are frames or vertices; allocations
// per item must be 0 once the lists have grown.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/skin/dynamic.h"
#include "render/skin/skin.h"
#include "testkit/bench_loop.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "util/byte_list.h"

#if defined(ORVIK_HAVE_CAL3D)
#include <cal3d/cal3d.h>
#endif

namespace {

constexpr std::size_t kModels = 64;
constexpr std::size_t kVertices = 4000;
constexpr std::size_t kBones = 16;
constexpr std::size_t kDynamicVertices = 100000;

// The bone of each weight of vertex v: rigid vertices take bone v mod 16, blended ones it and the next three.
struct Influence {
  std::size_t bone;
  float weight;
};
std::vector<Influence> influences(std::size_t v) {
  if (v < kVertices / 2) return {{v % kBones, 1}};
  return {{v % kBones, 0.4f}, {(v + 1) % kBones, 0.3f}, {(v + 2) % kBones, 0.2f}, {(v + 3) % kBones, 0.1f}};
}

testkit::ModelVertex vertex(std::size_t v) {
  const float a = static_cast<float>(v) * 0.01f;
  return {.position = {std::cos(a) * 10, std::sin(a) * 10, static_cast<float>(v % 50)},
          .normal = {std::cos(a), std::sin(a), 0},
          .tangent = {-std::sin(a), std::cos(a), 0}};
}

const assets::zone::Surface& surface() {
  static const assets::zone::Surface s = [] {
    std::vector<testkit::BlendedVertex> vertices;
    for (std::size_t v = 0; v < kVertices; ++v) {
      testkit::BlendedVertex b{.vertex = vertex(v)};
      for (const auto& [bone, weight] : influences(v)) {
        b.bones.push_back({.bone_offset = static_cast<std::uint16_t>(64 * bone), .weight = static_cast<std::uint16_t>(weight * 65536)});
      }
      vertices.push_back(std::move(b));
    }
    return testkit::surface_of(testkit::blended_surface(vertices, {}));
  }();
  return s;
}

// Bone b of model m: a turn about z and a move.
skin::Mat4 bone_matrix(std::size_t m, std::size_t b) {
  const float a = 0.05f * static_cast<float>(b + m), c = std::cos(a), s = std::sin(a);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, static_cast<float>(b), static_cast<float>(m), 1, 1};
}

void BM_SkinFrame(benchmark::State& state) {
  const auto& s = surface();
  std::vector<skin::Mat4> bones;
  for (std::size_t m = 0; m < kModels; ++m) {
    for (std::size_t b = 0; b < kBones; ++b) bones.push_back(bone_matrix(m, b));
  }
  util::ByteList bytes;
  bytes.reserve(kModels * kVertices * 32);
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    bytes.clear();
    for (std::size_t m = 0; m < kModels; ++m) {
      skin::skin_surface(s, std::span<const skin::Mat4>(bones).subspan(m * kBones, kBones), bytes);
    }
    return bytes[40] != 0;
  });
  state.counters["vertices"] = static_cast<double>(kModels * kVertices);
}
BENCHMARK(BM_SkinFrame)->Unit(benchmark::kMicrosecond);

#if defined(ORVIK_HAVE_CAL3D)
void BM_Cal3dSkinFrame(benchmark::State& state) {
  CalCoreModel core("skin");
  auto* skeleton = new CalCoreSkeleton();
  core.setCoreSkeleton(skeleton);
  for (std::size_t b = 0; b < kBones; ++b) {
    std::string name = "b";
    name += std::to_string(b);
    auto* bone = new CalCoreBone(name);
    bone->setCoreSkeleton(skeleton);
    bone->setParentId(-1);
    const float a = 0.05f * static_cast<float>(b);
    bone->setRotation(CalQuaternion(0, 0, std::sin(a / 2), std::cos(a / 2)));
    bone->setTranslation(CalVector(static_cast<float>(b), 0, 1));
    skeleton->addCoreBone(bone);
  }
  skeleton->calculateState();
  auto* mesh = new CalCoreMesh();
  auto* submesh = new CalCoreSubmesh();
  submesh->reserve(static_cast<int>(kVertices), 0, 0, 0);
  for (std::size_t v = 0; v < kVertices; ++v) {
    const auto in = vertex(v);
    CalCoreSubmesh::Vertex out;
    out.position = CalVector(in.position[0], in.position[1], in.position[2]);
    out.normal = CalVector(in.normal[0], in.normal[1], in.normal[2]);
    for (const auto& [bone, weight] : influences(v)) out.vectorInfluence.push_back({static_cast<int>(bone), weight});
    out.collapseId = -1;
    out.faceCollapseCount = 0;
    submesh->setVertex(static_cast<int>(v), out);
  }
  mesh->addCoreSubmesh(submesh);
  const int mesh_id = core.addCoreMesh(mesh);
  CalModel model(&core);
  model.attachMesh(mesh_id);
  model.getSkeleton()->calculateState();
  CalSubmesh* skinned = model.getMesh(mesh_id)->getSubmesh(0);
  CalPhysique* physique = model.getPhysique();
  std::vector<float> buffer(kModels * kVertices * 6);
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    for (std::size_t m = 0; m < kModels; ++m) {
      physique->calculateVerticesAndNormals(skinned, buffer.data() + m * kVertices * 6);
    }
    return buffer[7] != 0;
  });
  state.counters["vertices"] = static_cast<double>(kModels * kVertices);
}
BENCHMARK(BM_Cal3dSkinFrame)->Unit(benchmark::kMicrosecond);
#endif

std::vector<render::DynamicVertex> dynamic_vertices() {
  std::vector<render::DynamicVertex> out;
  for (std::size_t i = 0; i < kDynamicVertices; ++i) {
    const float a = static_cast<float>(i) * 0.001f;
    out.push_back({.uv = {a, 1 - a},
                   .position = {a, 2 * a, 3 * a},
                   .color = {static_cast<std::uint8_t>(i), 20, 30, 255},
                   .normal = {std::cos(a), std::sin(a), 0},
                   .tangent = {0, 0, 1}});
  }
  return out;
}

void BM_PackDynamicVertices(benchmark::State& state) {
  const auto vertices = dynamic_vertices();
  util::ByteList bytes;
  bytes.reserve(kDynamicVertices * render::kPackedVertexSize);
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    bytes.clear();
    for (const auto& v : vertices) render::pack_dynamic_vertex(v, bytes);
    return bytes[17] != 0;
  });
  state.counters["vertices"] = static_cast<double>(kDynamicVertices);
}
BENCHMARK(BM_PackDynamicVertices)->Unit(benchmark::kMicrosecond);

void BM_PackDynamicVertexRun(benchmark::State& state) {
  const auto vertices = dynamic_vertices();
  util::ByteList bytes;
  bytes.reserve(kDynamicVertices * render::kPackedVertexSize);
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    bytes.clear();
    render::pack_dynamic_vertices(vertices, bytes);
    return bytes[17] != 0;
  });
  state.counters["vertices"] = static_cast<double>(kDynamicVertices);
}
BENCHMARK(BM_PackDynamicVertexRun)->Unit(benchmark::kMicrosecond);

// The floor: the same vertices' 48 bytes copied as they are.
void BM_CopyDynamicVertices(benchmark::State& state) {
  const auto vertices = dynamic_vertices();
  std::vector<std::uint8_t> bytes(kDynamicVertices * sizeof(render::DynamicVertex));
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    benchmark::ClobberMemory();
    return bytes[17] != 0;
  });
}
BENCHMARK(BM_CopyDynamicVertices)->Unit(benchmark::kMicrosecond);

}  // namespace
