// The culling's and the shadow projection's matrices checked against the GPU: lavapipe clips and rasterises
// one-pixel points placed by the same matrices the CPU side reasons about.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "render/cull/cull.h"
#include "render/cull/sun.h"
#include "render/gpuapi/gpuapi.h"
#include "testkit/gpu/gpu.h"

namespace cull {
namespace {

namespace gpuapi = render::gpuapi;
using Vec3 = std::array<float, 3>;

// Result of one draw, keyed by the point's index in the list given to draw(). A point the GPU
// clipped away has no entry, so absence is itself a result the tests compare.
struct Drawn {
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> at;  // point number → pixel
};

// Fixture shared by both tests. draw() is the GPU's side of each comparison: it numbers points by
// their position in the list, so callers look results up with the same index they use for their
// own expectations.
class ClipPoints : public testkit::gpu::GpuTest {
 protected:
  // Draws every point with the matrix into a width × height target cleared to zero, each in a colour that
  // names it, and reads back where each one landed.
  Drawn draw(const render::Mat4& clip, const std::vector<Vec3>& points, std::uint32_t width, std::uint32_t height) {
    const gpuapi::Device& device = context->device;
    std::vector<float> vertices;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Numbering starts at 1 because the cleared target reads back as 0, which has to mean "no
      // point here". The number is split over three 8-bit channels: index 299 becomes 300, stored
      // as 44, 1, 0, and is read back as 44 + 1·256 = 300. Each byte divided by 255 survives the
      // 8-bit unorm target exactly, for up to 2^24 − 1 points.
      const std::uint32_t name = static_cast<std::uint32_t>(i) + 1;
      vertices.insert(vertices.end(), {points[i][0], points[i][1], points[i][2], static_cast<float>(name & 0xFF) / 255.0f,
                                       static_cast<float>((name >> 8) & 0xFF) / 255.0f,
                                       static_cast<float>((name >> 16) & 0xFF) / 255.0f, 1});
    }
    auto vertex_buffer = device.create_buffer({.label = "points", .size = vertices.size() * 4,
                                               .usage = gpuapi::BufferUsage::Vertex | gpuapi::BufferUsage::CopyDst});
    // 64 bytes hold the sixteen floats of the matrix.
    auto uniform = device.create_buffer({.label = "clip", .size = 64,
                                         .usage = gpuapi::BufferUsage::Uniform | gpuapi::BufferUsage::CopyDst});
    EXPECT_TRUE(vertex_buffer && uniform);
    context->queue.write_buffer(*vertex_buffer, 0, std::as_bytes(std::span(vertices)));
    context->queue.write_buffer(*uniform, 0, std::as_bytes(std::span(clip)));
    auto group_layout = device.create_bind_group_layout(
        {.label = "clip", .entries = {{.binding = 0, .visibility = gpuapi::ShaderStages::Vertex, .buffer = gpuapi::BufferBindingLayout{}}}});
    EXPECT_TRUE(group_layout);
    auto group = device.create_bind_group({.label = "clip", .layout = *group_layout,
                                           .entries = {{.binding = 0, .buffer = gpuapi::BufferBinding{.buffer = *uniform}}}});
    EXPECT_TRUE(group) << group.error().message;
    auto layout = device.create_pipeline_layout({.label = "clip", .bind_group_layouts = {*group_layout}});
    EXPECT_TRUE(layout);
    gpuapi::RenderPipelineDescriptor d;
    d.label = "clip points";
    d.layout = *layout;
    d.vertex.module = testkit::gpu::shader_module(device, "clip_point.vert");
    // The layout has to match the seven floats written per point above: three for the position (12
    // bytes), then four for the colour, 28 bytes in all.
    d.vertex.buffers = {{.array_stride = 28,
                         .attributes = {{.format = gpuapi::VertexFormat::Float32x3, .offset = 0, .shader_location = 0},
                                        {.format = gpuapi::VertexFormat::Float32x4, .offset = 12, .shader_location = 1}}}};
    d.primitive.topology = gpuapi::PrimitiveTopology::PointList;
    d.fragment = gpuapi::FragmentState{.module = testkit::gpu::shader_module(device, "colour.frag"),
                                       .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
    auto pipeline = device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline) << pipeline.error().message;
    auto target = device.create_texture({.label = "points", .size = {width, height, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                         .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    EXPECT_TRUE(target);
    auto view = target->create_view({});
    EXPECT_TRUE(view);
    auto encoder = device.create_command_encoder("points");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {
        gpuapi::RenderPassColorAttachment{.view = *view, .load_op = gpuapi::LoadOp::Clear, .clear_value = {0, 0, 0, 0}}};
    {
      // The enclosing block ends the pass object's lifetime before the encoder is finished and
      // submitted below.
      gpuapi::RenderPass pass = encoder.begin_render_pass({.label = "points", .color_attachments = colors});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group);
      pass.set_vertex_buffer(0, *vertex_buffer);
      pass.draw(static_cast<std::uint32_t>(points.size()));
    }
    context->queue.submit(encoder.finish());
    const testkit::Image image = testkit::gpu::read_image(device, *target);
    Drawn drawn;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* px = &image.rgba[4 * (std::size_t{y} * width + x)];
        const std::uint32_t name = px[0] | (px[1] << 8) | (px[2] << 16);
        if (name == 0) continue;
        // Undoes the + 1 of the numbering. The insertion fails if the same number turns up at a
        // second pixel, so this also checks that a point covers one pixel only.
        EXPECT_TRUE(drawn.at.emplace(name - 1, std::pair{x, y}).second) << "point " << name - 1 << " drawn twice";
      }
    }
    return drawn;
  }
};

// Positive on the inner side. For planes from frustum_planes, whose normals have unit length, the
// value is the distance in world units, which lets the caller use it as a margin.
float plane_value(const Plane& p, const Vec3& v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3]; }

// A camera at `eye` looking along yaw and pitch, 90 by 70 degrees, near 1 and far 100, depth 0 to 1.
render::Mat4 view_projection(const Vec3& eye, float yaw, float pitch, Vec3& right, Vec3& up, Vec3& forward) {
  // Positive pitch looks down. At yaw 0 and pitch 0 forward is (1, 0, 0), right is (0, −1, 0) and
  // up, their cross product right × forward, is (0, 0, 1).
  forward = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
  right = {std::sin(yaw), -std::cos(yaw), 0};
  up = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
        right[0] * forward[1] - right[1] * forward[0]};
  const float sx = 1.0f, sy = 1.0f / std::tan(0.6108652f);  // half angles 45 and 35 degrees
  // With w equal to the view depth z, clip depth is a·(z − n) / z: 0 at z = 1, and (100/99)·99 /
  // 100 = 1 at z = 100.
  const float n = 1, f = 100, a = f / (f - n);
  const auto dot3 = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  // Rows: sx · right, sy · up, a · forward − a n, forward; each with the eye taken off.
  const std::array<std::array<float, 4>, 4> rows = {{
      {sx * right[0], sx * right[1], sx * right[2], -sx * dot3(right, eye)},
      {sy * up[0], sy * up[1], sy * up[2], -sy * dot3(up, eye)},
      {a * forward[0], a * forward[1], a * forward[2], -a * dot3(forward, eye) - a * n},
      {forward[0], forward[1], forward[2], -dot3(forward, eye)},
  }};
  render::Mat4 m{};
  for (int r = 0; r < 4; ++r) {
    // Stored column by column: the element in row r and column c goes to index 4c + r, so the eye
    // terms of the four rows end up in elements 12 to 15.
    for (int c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
  }
  return m;
}

// The planes decide on the CPU which points are inside, the GPU clips the same points with the
// matrix the planes came from, and the two answers must agree for every point, in both directions.
TEST_F(ClipPoints, APointIsDrawnExactlyWhenAllSixFrustumPlanesAcceptIt) {
  constexpr std::uint32_t kSize = 256;
  const Vec3 eye{100, -50, 30};
  Vec3 right, up, forward;
  const render::Mat4 m = view_projection(eye, 0.7f, 0.3f, right, up, forward);
  const std::vector<Plane> planes = frustum_planes(m);
  ASSERT_EQ(planes.size(), 6u);

  // Points all around the view volume in view space, some in front of the eye and some behind it; those
  // close to a plane, or to another point's pixel, are left out so that no rounding decides.
  std::vector<Vec3> points;
  // Runs parallel to points; both are appended together, so a candidate has to be dropped before
  // either push.
  std::vector<bool> accepted;
  std::set<std::pair<int, int>> taken;
  for (int i = -12; i <= 12; ++i) {
    for (int j = -12; j <= 12; ++j) {
      for (int k = -3; k <= 24; ++k) {
        // Depths run from −13.5 to about 109, past the near plane at 1 and the far plane at 100 on
        // both sides.
        const float z = static_cast<float>(k) * 4.5f + 0.37f * static_cast<float>(i & 3);
        // Scaling by the depth's size spreads the points evenly over the view angle: x / |z|
        // reaches about ±1.36, while the side planes sit at ±1. At z = 0 the point is the eye
        // itself, which lies on the four side planes and is dropped by the margin below.
        const float x = (static_cast<float>(i) / 10.0f + 0.013f * static_cast<float>(j)) * std::fabs(z);
        const float y = (static_cast<float>(j) / 10.0f - 0.011f * static_cast<float>(k)) * std::fabs(z) * 0.8f;
        Vec3 p;
        for (int c = 0; c < 3; ++c) p[c] = eye[c] + x * right[c] + y * up[c] + z * forward[c];
        bool near_a_plane = false, inside = true;
        for (const Plane& plane : planes) {
          const float v = plane_value(plane, p);
          // The margin is 0.05 world units.
          near_a_plane = near_a_plane || std::fabs(v) < 0.05f;
          inside = inside && v >= 0;
        }
        if (near_a_plane) continue;
        if (inside) {
          const auto clip = render::transform(m, {p[0], p[1], p[2], 1});
          // The viewport mapping, with y flipped because row 0 is at the top: x / w = 0.5 gives
          // 192 and y / w = 0.5 gives 64. Dividing is fine here, as an inside point has w of at
          // least the near distance.
          const float px = (clip[0] / clip[3] + 1) / 2 * kSize, py = (1 - clip[1] / clip[3]) / 2 * kSize;
          const int cx = static_cast<int>(px), cy = static_cast<int>(py);
          bool crowded = std::fabs(px - std::round(px)) < 0.02f || std::fabs(py - std::round(py)) < 0.02f;
          // The pixel and its eight neighbours must be free. Two points on one pixel would leave
          // only one colour to read back, and the other would look clipped.
          for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) crowded = crowded || taken.contains({cx + dx, cy + dy});
          }
          if (crowded) continue;
          taken.insert({cx, cy});
        }
        points.push_back(p);
        accepted.push_back(inside);
      }
    }
  }
  const auto in_view = std::ranges::count(accepted, true);
  // Both groups must be well filled, or the comparison below could pass while testing little.
  ASSERT_GT(in_view, 200);
  ASSERT_GT(static_cast<std::ptrdiff_t>(points.size()) - in_view, 2000);

  const Drawn drawn = draw(m, points, kSize, kSize);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(drawn.at.contains(static_cast<std::uint32_t>(i)), accepted[i])
        << "point " << i << " at " << points[i][0] << ", " << points[i][1] << ", " << points[i][2];
  }
}

// The clip matrix decides where the GPU puts a point in a cascade, and the lookup matrix names the
// texel to read for it. The test computes the texel from the lookup and expects the drawn pixel to
// be the same.
TEST_F(ClipPoints, ACascadesClipMatrixPutsAPointOnTheTexelTheLookupNames) {
  sun::ShadowInputs in;
  in.tan_x = 1;
  in.tan_y = 0.75f;
  in.eye = {100.25f, -40.5f, 300};
  in.forward = {0.8f, 0, -0.6f};
  in.near_distance = 4;
  in.sun = {-0.3f, -0.2f, -0.93f};
  in.world_mins = {-2000, -2000, -500};
  in.world_maxs = {2000, 2000, 1500};
  const sun::SunShadowSetup setup = sun::shadow_projection(in);
  const float cascade = sun::kCascadeTexels;

  // Points scattered round the eye, within the near cascade's 256 units; the far cascade sees them too.
  std::vector<Vec3> points;
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      // Offsets run from −57 to about 56 and from −61 to about 60; the sloped height below keeps
      // the points from all lying in one horizontal plane.
      const float a = static_cast<float>(i) * 2.9f - 57, b = static_cast<float>(j) * 3.1f - 61;
      points.push_back({in.eye[0] + a, in.eye[1] + b, in.eye[2] - 20 + 0.5f * a - 0.25f * b});
    }
  }
  for (const std::size_t c : {sun::kNearCascade, sun::kFarCascade}) {
    SCOPED_TRACE(c == sun::kNearCascade ? "near" : "far");
    // The 1024 × 1024 target has to be as large as kCascadeTexels, since pixels are compared
    // directly with columns and rows scaled by it.
    const Drawn drawn = draw(setup.cascades[c].clip, points, 1024, 1024);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto looked = render::transform(setup.lookup, {points[i][0], points[i][1], points[i][2], 1});
      float u = looked[0], v = looked[1];  // in the atlas: the near cascade's rows 0 to 1,023
      if (c == sun::kFarCascade) {
        // The lookup gives near-cascade coordinates; element 3 of far_from_near scales both and
        // elements 0 and 1 shift them into the far cascade's.
        u = u * setup.far_from_near[3] + setup.far_from_near[0];
        v = v * setup.far_from_near[3] + setup.far_from_near[1];
      }
      // The atlas is one cascade wide and two high, so v is scaled by twice the cascade, and the
      // far cascade's rows start one cascade down. With 1,024 texels, v = 0.25 is row 512 of the
      // near cascade and v = 0.75 is row 1536 − 1024 = 512 of the far one.
      const float column = u * cascade, row = v * 2 * cascade - (c == sun::kFarCascade ? cascade : 0);
      if (std::fabs(column - std::round(column)) < 0.01f || std::fabs(row - std::round(row)) < 0.01f) continue;
      const auto it = drawn.at.find(static_cast<std::uint32_t>(i));
      // A texel outside the cascade's square means the GPU must have clipped the point.
      if (column < 0 || row < 0 || column >= cascade || row >= cascade) {
        EXPECT_EQ(it, drawn.at.end()) << "point " << i;
        continue;
      }
      ++checked;
      // Stops the test when the point is absent, because the iterator is dereferenced next.
      ASSERT_NE(it, drawn.at.end()) << "point " << i;
      // Negative values were handled above, so the cast rounds down to the texel that contains the
      // point.
      EXPECT_EQ(it->second.first, static_cast<std::uint32_t>(column)) << "point " << i;
      EXPECT_EQ(it->second.second, static_cast<std::uint32_t>(row)) << "point " << i;
    }
    // Counted per cascade out of 1,600 points, so that skipped and outside points cannot leave the
    // check nearly empty.
    EXPECT_GT(checked, 500u);
  }
}

}  // namespace
}  // namespace cull
