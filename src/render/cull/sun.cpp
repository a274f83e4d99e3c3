#include "render/cull/sun.h"

#include <cmath>
#include <limits>

namespace sun {
namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 normalised(const Vec3& a) { return scaled(a, 1.0f / std::sqrt(dot(a, a))); }

// One output row of a matrix: coefficients of (x, y, z) and the constant.
struct Row {
  Vec3 coefficients{};
  float constant = 0;
};

render::Mat4 matrix_of(const Row& x, const Row& y, const Row& z, const Row& w) {
  render::Mat4 m{};
  const Row* rows[] = {&x, &y, &z, &w};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * c + r] = rows[r]->coefficients[c];
    m[12 + r] = rows[r]->constant;
  }
  return m;
}

}  // namespace

SunShadowSetup shadow_projection(const ShadowInputs& in) {
  // The light frame: s toward the sun, r and v across it.
  const Vec3 s = scaled(in.sun, -1.0f / std::sqrt(dot(in.sun, in.sun)));
  const Vec3 up_hint = s[0] * s[0] + s[1] * s[1] < 0.1f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  const Vec3 r = normalised(cross(up_hint, s));
  const Vec3 v = cross(s, r);
  const auto light_x = [&](const Vec3& p) { return -dot(p, r); };
  const auto light_y = [&](const Vec3& p) { return dot(p, v); };

  // The footprint of the near plane and the eye in the light's X and Y.
  Vec3 c{in.forward[1], -in.forward[0], 0};
  const float inverse_length = 1.0f / std::sqrt(c[0] * c[0] + c[1] * c[1]);
  if (inverse_length > 0 && std::isfinite(inverse_length)) {
    c = scaled(c, inverse_length);
  } else {
    c = {0, 1, 0};  // looking straight up or down
  }
  const Vec3 a = cross(c, in.forward);
  const Vec3 m = plus(in.eye, scaled(in.forward, in.near_distance));
  const float half_w = in.tan_x * in.near_distance;
  const float half_h = in.tan_y * in.near_distance;
  const Vec3 cw = scaled(c, half_w), ah = scaled(a, half_h);
  const Vec3 points[] = {minus(minus(m, cw), ah), minus(plus(m, cw), ah), plus(plus(m, cw), ah),
                         plus(minus(m, cw), ah), in.eye};
  float min_x = light_x(points[0]), max_x = min_x, min_y = light_y(points[0]), max_y = min_y;
  for (const Vec3& p : points) {
    min_x = std::fmin(min_x, light_x(p));
    max_x = std::fmax(max_x, light_x(p));
    min_y = std::fmin(min_y, light_y(p));
    max_y = std::fmax(max_y, light_y(p));
  }
  const float extent = std::fmax(std::fmax(max_x - min_x, max_y - min_y), 0.001f);
  const float k = 1023.0f / extent;

  // The eye in texels, placed toward the edge that leaves the footprint in the cascade.
  const float ex = light_x(in.eye), ey = light_y(in.eye);
  const float ox = (min_x + max_x) / 2 <= ex ? 1023.0f - (max_x - ex) * k : (ex - min_x) * k + 1.0f;
  const float oy = ey <= (min_y + max_y) / 2 ? 1023.0f - (ey - min_y) * k : (max_y - ey) * k + 1.0f;

  // Texel edges on whole units (far) and quarter units (near) of X and Y.
  const float gx = std::floor(ex), gy = std::floor(ey);
  const float fx = ex - gx, fy = ey - gy;
  const float tx = std::floor(ox - fx) / 1024.0f, ty = std::floor(oy + fy) / 1024.0f;
  const float nx = std::floor(ox - 4.0f * fx) / 1024.0f, ny = std::floor(oy + 4.0f * fy) / 1024.0f;

  // The depth range of the world's box along s, with a unit of room at either end.
  float z_min = std::numeric_limits<float>::max(), z_max = -std::numeric_limits<float>::max();
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{(corner & 1) ? in.world_maxs[0] : in.world_mins[0], (corner & 2) ? in.world_maxs[1] : in.world_mins[1],
                 (corner & 4) ? in.world_maxs[2] : in.world_mins[2]};
    z_min = std::fmin(z_min, dot(p, s));
    z_max = std::fmax(z_max, dot(p, s));
  }
  const float zs = 1.0f / (z_max - z_min + 2.0f);
  const Row depth{scaled(s, zs), (1.0f - z_min) * zs};
  const Row w{{0, 0, 0}, 1};

  // A cascade half_width world units from its centre to each edge, with its texel offsets.
  struct Cascade {
    ShadowCascade record;
    Row x, y;
  };
  const auto cascade = [&](float half_width, float offset_x, float offset_y) {
    const Row x{scaled(r, -1.0f / half_width), 2.0f * offset_x - gx / half_width - 1.0f};
    const Row y{scaled(v, 1.0f / half_width), 1.0f - gy / half_width - 2.0f * offset_y};
    return Cascade{{matrix_of(x, y, depth, w), {zs / 8.0f, 2, 0, 0, 2.0f * zs, 0, 0, 0}, 2.0f * half_width}, x, y};
  };
  const Cascade near_cascade = cascade(128, nx, ny);
  SunShadowSetup out;
  out.cascades[kNearCascade] = near_cascade.record;
  out.cascades[kFarCascade] = cascade(512, tx, ty).record;
  // u = (x + 1) / 2 and v = (1 − y) / 4 of the near cascade; then depth and the distance along the view
  // in units of the footprint.
  const Row u{scaled(near_cascade.x.coefficients, 0.5f), (near_cascade.x.constant + 1.0f) / 2.0f};
  const Row lookup_v{scaled(near_cascade.y.coefficients, -0.25f), (1.0f - near_cascade.y.constant) / 4.0f};
  const float view_scale = 1.0f / (in.near_distance * k / 4.0f);
  const Row view{scaled(in.forward, view_scale), -dot(in.eye, in.forward) * view_scale};
  out.lookup = matrix_of(u, lookup_v, depth, view);
  out.far_from_near = {tx - nx / 4.0f, ((ty - ny / 4.0f) + 1.0f) / 2.0f, 0, 0.25f, 16, 32, 0, 0};
  out.light_dir = s;
  out.light_right = r;
  out.light_up = v;
  return out;
}

}  // namespace sun
