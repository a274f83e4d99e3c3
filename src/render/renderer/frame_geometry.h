// The frame's CPU-built geometry: each listed model placed, its level of detail chosen, its bones posed and
// its surfaces skinned, and each dynamic mesh packed, all into one byte list that goes to the GPU in one
// write. Skinned surfaces that leave their model's bounds are dropped, counted and logged once per model
// name as the log's deduplication allows. Point clouds share one copy of the renderer's quad template.
//
//   render::renderer::build_frame_geometry(models, meshes, inputs, lighting, geometry);
//   queue.write_buffer(skinned_vertices, 0, geometry.bytes);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/xmodel.h"
#include "render/cull/matrix.h"
#include "render/renderer/frame.h"
#include "render/skin/dynamic.h"
#include "util/byte_list.h"

namespace render::renderer {

using Vec4 = std::array<float, 4>;

// Rigid scale and bias, skinned scale and bias, with the frame's field of view folded in.
struct LodFactors {
  float rigid_scale = 1;
  float rigid_bias = 0;
  float skinned_scale = 1;
  float skinned_bias = 0;
};
// f = tan(fov_x / 2) / aspect × 2.118673: 1 at an 80-degree field of view on 16:9.
LodFactors lod_factors(const RenderSettings& settings, float fov_x, float aspect);
// None when the model is past its last level's distance.
std::optional<std::size_t> model_lod(const ModelDraw& draw, const Vec3& eye, const LodFactors& factors);

// One matrix per bone of the model's base pose: the pose's rotation and translation relative to the base;
// bones the pose does not cover stay put.
void bone_matrices(std::span<const sim::skel::BoneTransform> pose, std::span<const assets::zone::BaseMat> base,
                   std::vector<Mat4>& out);

// Where a drawn thing samples the model lighting atlas: its texture coordinates and primary light.
struct LightingPlace {
  std::array<float, 2> uv{};
  std::uint8_t primary_light = 0;
};
class LightingSource {
 public:
  virtual ~LightingSource() = default;
  // None once the frame's entries are used up.
  virtual std::optional<LightingPlace> request(const Vec3& point, std::uint8_t light_flag) = 0;
};

struct SkinnedSurface {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  Mat4 placement = kIdentity;
  std::array<Vec4, 2> fade{};
  Vec4 lighting{};
  std::uint64_t model = 0;
  std::uint64_t surface = 0;
  std::uint8_t primary_light = 0;
};

struct DynamicDraw {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  Mat4 matrix = kIdentity;
  std::array<float, 3> cloud_axes_a{};  // t1, t2, t3
  Vec4 cloud_axes_b{};                  // t4, red, green, blue
  float cloud_alpha = 0;
  std::array<Vec4, 2> fade{};
  Vec4 lighting{};
  std::uint64_t mesh = 0;
  std::uint32_t vertex_count = 0;
  std::uint8_t primary_light = 0;
};

// Counting indices are 16-bit.
inline constexpr std::size_t kMaxChunkVertices = 65535;
inline constexpr std::uint32_t kCloudVertices = 6144;

// The two screen-plane axes (t1, t2), (t3, t4) of a cloud's quads; `view` is the main view's rotation.
std::array<float, 4> cloud_axes(const DynamicMesh& mesh, const Mat4& view);

struct FrameGeometryInputs {
  Vec3 eye{};
  Mat4 view = kIdentity;
  LodFactors lod{};
  std::uint8_t light_grid_flag = 0;
  std::uint8_t sun_light = 0;  // the world's sun light index
  std::span<const std::uint8_t> point_quads{};
};

// Emptied at the start of each build, its storage kept.
struct FrameGeometry {
  util::ByteList bytes{};
  std::vector<SkinnedSurface> skinned{};
  std::vector<DynamicDraw> dynamic{};
  std::vector<Mat4> bones{};  // scratch
};

// The bound a skinned surface must stay within: 4 × radius + 256.
bool surface_in_bounds(std::span<const std::uint8_t> vertices, float radius, bool view_model);

void build_frame_geometry(std::span<const ModelDraw> models, std::span<const DynamicMesh> meshes,
                          const FrameGeometryInputs& inputs, LightingSource& lighting, FrameGeometry& out);

}  // namespace render::renderer
