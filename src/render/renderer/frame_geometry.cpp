/*
 * Turns a frame's model and mesh lists into one run of vertex bytes, plus draw records that point
 * into it by byte offset. Models go first: a level of detail is chosen, the bones are computed,
 * and each visible surface is skinned onto the end of the bytes, then cut off again if it fails
 * the bounds check. Meshes follow, packed in chunks, while clouds become records over a shared
 * template. Light places come from a source that can run out, so earlier entries are served first
 * and later ones fall back to the sun light.
 */
#include "render/renderer/frame_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "logging/log.h"
#include "render/skin/skin.h"

namespace render::renderer {
namespace {

constexpr float kLodFovFactor = 2.118673f;
// Floor for the scale that a distance is divided by, so a zero or negative scale cannot cause a
// division by zero.
constexpr float kMinScale = 1.1920929e-7f;
constexpr float kStretchEpsilon = 0.001f;
constexpr std::string_view kTarget = "render::renderer";

using Quat = sim::skel::Quat;

Quat normalised(const Quat& q) {
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Written as a negation so that a NaN length takes the identity branch together with zero.
  if (!(length > 0)) return sim::skel::kIdentityQuat;
  return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// Rows of the quaternion's rotation: r[i][j] is row i, column j.
using Rotation = std::array<std::array<float, 3>, 3>;
// Expects a unit quaternion in x, y, z, w order. A quarter turn about z has z = w = 0.7071, giving
// r[1][0] = 1 and r[0][1] = -1, so +X goes to +Y.
Rotation rotation_of(const Quat& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

float length_of(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec4 lighting_vector(const LightingPlace& place) { return {place.uv[0], place.uv[1], 0.5f, 1.0f}; }

void log_skin_fault(const assets::zone::XModel& model, std::size_t surface) {
  // One site shared by all calls, so sightings of a name add up across frames; models without a
  // name share the key "?".
  static logging::dedup::DedupSite site;
  const std::string_view name = model.name ? std::string_view(*model.name) : std::string_view("?");
  logging::warn(site, name, kTarget, "skinning fault: surface left the model",
                {{"surface", std::to_string(surface)}, {"model", std::string(name)}});
}

void add_model(const ModelDraw& draw, std::size_t index, const FrameGeometryInputs& inputs, LightingSource& lighting,
               FrameGeometry& out) {
  if (!draw.model) return;
  const assets::zone::XModel& model = *draw.model;
  const auto lod = model_lod(draw, inputs.eye, inputs.lod);
  if (!lod) return;
  // The bones are scratch that each model overwrites, so its surfaces must be skinned before the
  // next model is added.
  bone_matrices(draw.pose, *model.base_mat, out.bones);
  // Requested only once a level is chosen, so a model that is too far away does not use up an
  // entry.
  const auto place = lighting.request(draw.lighting_origin, inputs.light_grid_flag);
  const LightingPlace where = place.value_or(LightingPlace{.primary_light = inputs.sun_light});
  const Mat4 placement = placement_matrix(draw.origin, draw.angles, draw.scale);
  const auto& info = model.lod_info[*lod];
  const auto& surfaces = *model.surfs;
  for (std::size_t s = info.surf_index; s < std::size_t{info.surf_index} + info.surf_count; ++s) {
    // The level's surface range may run past the model's list; the excess is skipped.
    if (s >= surfaces.size()) continue;
    const assets::zone::Surface& surface = surfaces[s];
    if (surface.verts->bytes.empty() || surface.tri_indices->bytes.empty()) continue;
    // One bit in common in one of the four words is enough to hide the surface.
    bool hidden = false;
    for (std::size_t k = 0; k < 4; ++k)
      hidden = hidden || (static_cast<std::uint32_t>(surface.part_bits[k]) & draw.hidden_parts[k]) != 0;
    if (hidden) continue;
    // Remembered before skinning appends, both to find the new bytes and to cut them back on a
    // fault. The span over them is taken afterwards, because appending may move the storage.
    const std::size_t first = out.bytes.size();
    skin::skin_surface(surface, out.bones, out.bytes);
    const auto added = std::span<const std::uint8_t>(out.bytes).subspan(first);
    // The check sees vertices in the model's own space: placement is not in the bytes but travels
    // in the record.
    if (!surface_in_bounds(added, model.radius, draw.view_model != 0)) {
      skin::count_fault();
      log_skin_fault(model, s);
      out.bytes.resize(first);
      continue;
    }
    out.skinned.push_back({.start = first,
                           .length = added.size(),
                           .placement = placement,
                           .lighting = lighting_vector(where),
                           .model = index,
                           .surface = s,
                           .primary_light = where.primary_light});
  }
}

void add_cloud(const DynamicMesh& mesh, std::size_t index, const FrameGeometryInputs& inputs,
               std::optional<std::uint64_t>& template_start, FrameGeometry& out) {
  // The first cloud of a build appends the template; later ones reuse its offset and add no bytes.
  if (!template_start) {
    template_start = out.bytes.size();
    out.bytes.insert(out.bytes.end(), inputs.point_quads.begin(), inputs.point_quads.end());
  }
  DynamicDraw draw{.start = *template_start, .length = inputs.point_quads.size()};
  // Each axis row fills one column of the column-major matrix, scaled; the centre goes into the
  // translation at 12 to 14.
  for (std::size_t row = 0; row < 3; ++row)
    for (std::size_t k = 0; k < 3; ++k) draw.matrix[4 * row + k] = mesh.cloud_axes[3 * row + k] * mesh.cloud_scale;
  draw.matrix[12] = mesh.cloud_centre[0];
  draw.matrix[13] = mesh.cloud_centre[1];
  draw.matrix[14] = mesh.cloud_centre[2];
  const auto axes = cloud_axes(mesh, inputs.view);
  const auto& c = mesh.cloud_colour;
  draw.cloud_axes_a = {axes[0], axes[1], axes[2]};
  draw.cloud_axes_b = {axes[3], c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
  draw.cloud_alpha = c[3] / 255.0f;
  draw.lighting = {0, 0, 0.5f, 1.0f};
  draw.mesh = index;
  draw.vertex_count = kCloudVertices;
  draw.primary_light = inputs.sun_light;
  out.dynamic.push_back(draw);
}

void add_mesh(const DynamicMesh& mesh, std::size_t index, const FrameGeometryInputs& inputs, LightingSource& lighting,
              FrameGeometry& out) {
  LightingPlace where{.primary_light = inputs.sun_light};
  if ((mesh.lighting_kind & 1) != 0) {
    // When the source has run out, the sun light set above stays in place.
    if (const auto place = lighting.request(mesh.lighting_origin, inputs.light_grid_flag)) where = *place;
  }
  std::array<Vec4, 2> fade{};
  // Without the flag both fade vectors stay zero. With it, the first point is stored relative to
  // the eye, and the two divisions are done here once for the whole mesh.
  if ((mesh.fade_flag & 1) != 0) {
    Vec3 span{};
    for (std::size_t k = 0; k < 3; ++k) span[k] = mesh.fade_p2[k] - mesh.fade_p1[k];
    const float span_squared = span[0] * span[0] + span[1] * span[1] + span[2] * span[2];
    fade[0] = {mesh.fade_p1[0] - inputs.eye[0], mesh.fade_p1[1] - inputs.eye[1], mesh.fade_p1[2] - inputs.eye[2],
               1.0f / mesh.fade_distance};
    fade[1] = {span[0], span[1], span[2], 1.0f / span_squared};
  }
  const std::span<const DynamicVertex> vertices(mesh.vertices);
  // The chunk limit of 65535 is a multiple of 3, so no triangle is split between chunks. The last
  // chunk packs all its vertices, but its count is rounded down to whole triangles. An empty mesh
  // yields no draw.
  for (std::size_t first = 0; first < vertices.size(); first += kMaxChunkVertices) {
    const auto chunk = vertices.subspan(first, std::min(kMaxChunkVertices, vertices.size() - first));
    const std::size_t start = out.bytes.size();
    pack_dynamic_vertices(chunk, out.bytes);
    out.dynamic.push_back({.start = start,
                           .length = out.bytes.size() - start,
                           .fade = fade,
                           .lighting = lighting_vector(where),
                           .mesh = index,
                           .vertex_count = static_cast<std::uint32_t>(chunk.size() / 3 * 3),
                           .primary_light = where.primary_light});
  }
}

}  // namespace

LodFactors lod_factors(const RenderSettings& settings, float fov_x, float aspect) {
  // At 80 degrees on 16:9 this is 0.8391 / 1.7778 × 2.118673, about 1. A narrower view gives a
  // smaller factor, so models keep their finer levels farther out.
  const float f = std::tan(fov_x / 2) / aspect * kLodFovFactor;
  return {settings.lod_scale_rigid * f, settings.lod_bias_rigid * f, settings.lod_scale_skinned * f,
          settings.lod_bias_skinned * f};
}

std::optional<std::size_t> model_lod(const ModelDraw& draw, const Vec3& eye, const LodFactors& factors) {
  // A forced level skips the distance test, so such a model is never dropped for being far away.
  if (draw.forced_lod) return static_cast<std::size_t>(std::min(draw.forced_lod_index, kLastLod));
  const assets::zone::XModel& model = *draw.model;
  const std::size_t count = std::clamp<std::size_t>(model.num_lods, 1, model.lod_info.size());
  const float scale = draw.scale > kMinScale ? draw.scale : kMinScale;
  const bool rigid = model.lod_ramp_type == 0;
  Vec3 gap{};
  for (std::size_t k = 0; k < 3; ++k) gap[k] = draw.origin[k] - eye[k];
  // Dividing by the scale makes a model twice as large switch levels at twice the distance.
  const float d = length_of(gap) / scale * (rigid ? factors.rigid_scale : factors.skinned_scale) +
                  (rigid ? factors.rigid_bias : factors.skinned_bias);
  for (std::size_t k = 0; k < count; ++k) {
    const float switch_distance = model.lod_info[k].dist;
    // A distance of 0 marks a level without an end. With levels at 100 and 300, d = 200 picks
    // level 1 and d = 400 picks none.
    if (switch_distance == 0 || switch_distance > d) return k;
  }
  return std::nullopt;
}

void bone_matrices(std::span<const sim::skel::BoneTransform> pose, std::span<const assets::zone::BaseMat> base,
                   std::vector<Mat4>& out) {
  // Sized by the base pose, so entries the pose has beyond it are ignored.
  out.assign(base.size(), kIdentity);
  for (std::size_t b = 0; b < base.size() && b < pose.size(); ++b) {
    const Rotation posed = rotation_of(normalised(pose[b].quat));
    const Rotation rest = rotation_of(normalised(base[b].quat));
    // R(posed) · R(rest)⁻¹, the inverse of a rotation being its transpose.
    Rotation m{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        m[i][j] = posed[i][0] * rest[j][0] + posed[i][1] * rest[j][1] + posed[i][2] * rest[j][2];
    Mat4& out_m = out[b];
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) out_m[4 * j + i] = m[i][j];
      const auto& t = base[b].trans;
      // Subtracting the turned base position makes the base point land on the posed one. With base
      // (1, 0, 0), pose (0, 5, 0) and a quarter turn about z, the translation is (0, 5, 0) - (0,
      // 1, 0) = (0, 4, 0).
      out_m[12 + i] = pose[b].trans[i] - (m[i][0] * t[0] + m[i][1] * t[1] + m[i][2] * t[2]);
    }
  }
}

std::array<float, 4> cloud_axes(const DynamicMesh& mesh, const Mat4& view) {
  const float a = mesh.cloud_radius_a, b = mesh.cloud_radius_b;
  const std::array<float, 4> unstretched{a, 0, 0, b};
  if (a == b) return unstretched;
  Vec3 gap{};
  float largest = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    gap[k] = mesh.cloud_stretch_end[k] - mesh.cloud_centre[k];
    largest = std::max(largest, std::abs(gap[k]));
  }
  if (largest <= kStretchEpsilon) return unstretched;
  const float gap_length = length_of(gap);
  Vec3 w{};
  // The stretch direction gets length b in the world, so its projection below is shorter the more
  // it points along the view.
  for (std::size_t k = 0; k < 3; ++k) w[k] = b * gap[k] / gap_length;
  const float vx = view[0] * w[0] + view[4] * w[1] + view[8] * w[2];
  const float vy = view[1] * w[0] + view[5] * w[1] + view[9] * w[2];
  if (vx < kStretchEpsilon && vy < kStretchEpsilon) return unstretched;
  const float l = std::sqrt(vx * vx + vy * vy);
  if (l < kStretchEpsilon) return unstretched;
  // The first axis is the projection turned a quarter and set to length a. With a = 1 and a
  // projection of (3, 4), l is 5 and the axes are (0.8, -0.6) and (3, 4).
  const float across = a / l;
  // Keeps the stretched axis from getting shorter than the width: with a = 8 and l = 4 it is
  // doubled to 8.
  const float along = l >= a ? 1.0f : a / l;
  return {across * vy, -across * vx, along * vx, along * vy};
}

bool surface_in_bounds(std::span<const std::uint8_t> vertices, float radius, bool view_model) {
  const float bound = radius * 4 + 256;
  std::array<float, 3> low{}, high{};
  low.fill(std::numeric_limits<float>::infinity());
  high.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t at = 0; at + assets::zone::Surface::kVertexSize <= vertices.size();
       at += assets::zone::Surface::kVertexSize) {
    std::array<float, 3> p{};
    // The position is the first three floats of a vertex; copying them out avoids relying on the
    // alignment of the bytes.
    std::memcpy(p.data(), vertices.data() + at, sizeof p);
    for (std::size_t k = 0; k < 3; ++k) {
      if (!std::isfinite(p[k])) return false;
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
  if (vertices.size() < assets::zone::Surface::kVertexSize) return true;
  // A view model is judged by its extent on each axis, not by its distance from the origin.
  if (view_model) {
    for (std::size_t k = 0; k < 3; ++k)
      if (high[k] - low[k] > bound) return false;
    return true;
  }
  return *std::min_element(low.begin(), low.end()) >= -bound && *std::max_element(high.begin(), high.end()) <= bound;
}

void build_frame_geometry(std::span<const ModelDraw> models, std::span<const DynamicMesh> meshes,
                          const FrameGeometryInputs& inputs, LightingSource& lighting, FrameGeometry& out) {
  out.bytes.clear();
  out.skinned.clear();
  out.dynamic.clear();
  for (std::size_t i = 0; i < models.size(); ++i) add_model(models[i], i, inputs, lighting, out);
  // Lives for one build only, since the offset means nothing once the bytes are cleared.
  std::optional<std::uint64_t> template_start;
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    if (meshes[i].point_cloud)
      add_cloud(meshes[i], i, inputs, template_start, out);
    else
      add_mesh(meshes[i], i, inputs, lighting, out);
  }
}

}  // namespace render::renderer
