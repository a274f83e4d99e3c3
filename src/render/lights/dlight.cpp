/*
 * Builds spot lights, chooses which dynamic lights to draw, bounds what they can reach, and fades
 * their shadows. make_spot moves the cone's apex behind the given position and stores an axis
 * pointing against the beam; the touch tests rely on that form, and spot_view_projection takes the
 * same apex, axis and cosine. select culls through visible_lights before it sorts and cuts the
 * list. No state is held here: the fade list belongs to the caller and must be passed back to
 * update_shadow_fades on each call.
 */
#include "render/lights/dlight.h"

#include <algorithm>
#include <cmath>

namespace render::dlight {
namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalise(const Vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0 ? scale(v, 1.0f / length) : v;
}
float squared_distance(const Vec3& a, const Vec3& b) {
  const auto d = sub(a, b);
  return dot(d, d);
}

// a sorts before b: spots first, then by distance relative to radius, cross-multiplied so that a radius of 0
// needs no division.
bool draws_before(const DynamicLight& a, const DynamicLight& b, const Vec3& camera) {
  const bool a_spot = a.kind == LightKind::Spot;
  const bool b_spot = b.kind == LightKind::Spot;
  if (a_spot != b_spot) return a_spot;
  // Distance 10 with radius 5 beats distance 6 with radius 2, since 100 * 4 = 400 is less than 36
  // * 25 = 900. Equal products give false both ways, which keeps the sort stable.
  return squared_distance(a.origin, camera) * (b.radius * b.radius) <
         squared_distance(b.origin, camera) * (a.radius * a.radius);
}

}  // namespace

// Makes a cone that is start wide at position and end wide at radius beyond it. With start 10, end
// 60 and radius 100 the slope is 0.5, so the apex lies 20 behind position and the stored radius is
// 120. A radius that is not positive, or a direction without a finite, positive length, gives no
// light.
std::optional<DynamicLight> make_spot(const Vec3& position, const Vec3& direction, float radius, const Vec3& color,
                                      const SpotSettings& settings) {
  if (!(radius > 0)) return std::nullopt;
  const float length = std::sqrt(dot(direction, direction));
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const float start = std::max(settings.start_radius, 0.0f);
  float end = settings.end_radius;
  // A cone that would not widen, or widen past the light's reach, is kept just open.
  if (end <= start) end = start + 0.1f;
  if (radius + start <= end) end = radius + start - 0.1f;
  const float half_angle = std::atan((end - start) / radius);
  // Reached when the radius is too small for the 0.1 margin: radius 0.05 with start 0 and end 1
  // sets end to -0.05, and the angle turns negative.
  if (!(half_angle > 0)) return std::nullopt;
  const auto d = scale(direction, 1.0f / length);
  DynamicLight light;
  light.kind = LightKind::Spot;
  light.apex_back = start / std::tan(half_angle);
  light.origin = sub(position, scale(d, light.apex_back));
  // Points from the light back toward its source, so users of the beam direction have to negate
  // it.
  light.axis = scale(d, -1.0f);
  light.cos_outer = std::cos(half_angle);
  light.cos_inner = std::cos(settings.inner_fraction * half_angle);
  light.color = scale(color, settings.brightness);
  // Measured from the moved apex, so the reach still ends radius beyond the original position.
  light.radius = radius + light.apex_back;
  return light;
}

// Tests the box around the light's sphere, taking for each plane the corner farthest along its
// normal; if even that corner is behind, the whole box is. The test can keep a light that is
// really outside, but a light whose box reaches inside all planes is not dropped. An empty plane
// list accepts everything.
bool inside_planes(const DynamicLight& light, std::span<const cull::Plane> planes) {
  for (const auto& plane : planes) {
    Vec3 corner{};
    for (std::size_t axis = 0; axis < 3; ++axis)
      corner[axis] = light.origin[axis] + (plane[axis] >= 0 ? light.radius : -light.radius);
    if (plane[0] * corner[0] + plane[1] * corner[1] + plane[2] * corner[2] + plane[3] < 0) return false;
  }
  return true;
}

void visible_lights(std::size_t begin, std::size_t end, std::span<const DynamicLight> lights,
                    std::span<const cull::Plane> planes, std::vector<std::size_t>& out) {
  out.clear();
  end = std::min(end, lights.size());
  for (std::size_t i = begin; i < end; ++i)
    if (inside_planes(lights[i], planes)) out.push_back(i);
}

void select(std::span<const DynamicLight> lights, const Vec3& camera, std::span<const cull::Plane> planes,
            std::uint64_t limit, std::vector<std::size_t>& out) {
  out.clear();
  if (limit == 0) return;
  // Only the first kConsideredLights entries can compete, however near a later light is. Culling
  // comes before the cut below so that lights out of view take no drawing places.
  visible_lights(0, std::min(lights.size(), kConsideredLights), lights, planes, out);
  // Insertion sort: stable, and the list is at most 32 long.
  for (std::size_t i = 1; i < out.size(); ++i) {
    const auto moving = out[i];
    std::size_t j = i;
    for (; j > 0 && draws_before(lights[moving], lights[out[j - 1]], camera); --j) out[j] = out[j - 1];
    out[j] = moving;
  }
  out.resize(std::min<std::size_t>(out.size(), std::min<std::uint64_t>(limit, kDrawnLights)));
}

std::vector<std::size_t> select(std::span<const DynamicLight> lights, const Vec3& camera,
                                std::span<const cull::Plane> planes, std::uint64_t limit) {
  std::vector<std::size_t> out;
  select(lights, camera, planes, limit, out);
  return out;
}

std::optional<PixelRect> scissor_rect(const Mat4& view_projection, const Vec3& centre, float radius,
                                      std::uint32_t width, std::uint32_t height) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // The three low bits of corner pick the sign on each axis, so corner 5 is +x, -y, +z.
  for (std::uint32_t corner = 0; corner < 8; ++corner) {
    const std::array<float, 4> point{centre[0] + ((corner & 1) ? radius : -radius),
                                     centre[1] + ((corner & 2) ? radius : -radius),
                                     centre[2] + ((corner & 4) ? radius : -radius), 1.0f};
    const auto clip = render::transform(view_projection, point);
    // A corner at or behind the camera plane projects nowhere useful: the light may cover anything.
    if (clip[3] <= 0.001f) return PixelRect{0, 0, width, height};
    const float x = clip[0] / clip[3];
    const float y = clip[1] / clip[3];
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  if (x0 > 1 || y0 > 1 || x1 < -1 || y1 < -1) return std::nullopt;
  const double w = width;
  const double h = height;
  // Edges round outward so that partly covered pixels stay in. At width 200, x0 = -0.5 gives left
  // = 50. Pixel rows count downward, so the top comes from the largest y: at height 100, y1 = 0.5
  // gives 25.
  const double left = x0 < -1 ? 0.0 : std::floor((x0 + 1.0) / 2.0 * w);
  const double right = x1 > 1 ? w : std::min(w, std::ceil((x1 + 1.0) / 2.0 * w));
  const double top = y1 > 1 ? 0.0 : std::max(0.0, std::floor(h - (y1 + 1.0) / 2.0 * h));
  const double bottom = y0 < -1 ? h : std::min(h, std::ceil(h - (y0 + 1.0) / 2.0 * h));
  // Catches a box that only meets the screen's edge, such as x0 = 1, where left and right both
  // equal the width.
  if (!(left < right) || !(top < bottom)) return std::nullopt;
  return PixelRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

bool touches_box(const DynamicLight& light, const Vec3& box_min, const Vec3& box_max) {
  float distance = 0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // The gap is 0 on an axis where the origin lies between the box's faces, so the sum is the
    // squared distance to the box's nearest point.
    const float gap = std::max({box_min[axis] - light.origin[axis], light.origin[axis] - box_max[axis], 0.0f});
    distance += gap * gap;
  }
  if (distance > light.radius * light.radius) return false;
  if (light.kind != LightKind::Spot) return true;
  Vec3 centre{};
  Vec3 half{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    centre[axis] = (box_min[axis] + box_max[axis]) * 0.5f;
    half[axis] = (box_max[axis] - box_min[axis]) * 0.5f;
  }
  const float bound = std::sqrt(dot(half, half));
  const auto v = sub(centre, light.origin);
  const float u = std::sqrt(dot(v, v));
  // The apex inside the box's bounding sphere: the cone starts inside the box.
  if (bound >= u) return true;
  // Compares angles seen from the apex: theta is how far the box's centre is off the beam, alpha
  // how wide its bounding sphere appears. With bound / u = 0.5, alpha is 30 degrees, so a 20
  // degree cone reaches centres up to 50 degrees off. The clamp matters because rounding just past
  // 1 would make acos return NaN and the comparison fail.
  const float theta = std::acos(std::clamp(dot(scale(light.axis, -1.0f), v) / u, -1.0f, 1.0f));
  const float alpha = std::asin(std::min(bound / u, 1.0f));
  return theta - alpha <= std::acos(std::clamp(light.cos_outer, -1.0f, 1.0f));
}

bool touches_sphere(const DynamicLight& light, const Vec3& centre, float radius) {
  const Vec3 lo{centre[0] - radius, centre[1] - radius, centre[2] - radius};
  const Vec3 hi{centre[0] + radius, centre[1] + radius, centre[2] + radius};
  if (!touches_box(light, lo, hi)) return false;
  // Drops lights that reach only a corner of the cube used above, which extends beyond the sphere.
  const float reach = radius + light.radius;
  return reach * reach >= squared_distance(centre, light.origin);
}

Mat4 spot_view_projection(const Vec3& apex, const Vec3& axis, float cos_outer, float far_distance, float apex_back) {
  const auto d = normalise(scale(axis, -1.0f));
  const Vec3 reference = std::abs(d[2]) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  const auto right = normalise(cross(d, reference));
  const auto up = cross(right, d);
  // The cotangent of the half angle, so points on the cone's edge land at distance 1 from the clip
  // centre; at 45 degrees k is 1.
  const float k = cos_outer / std::sqrt(std::max(1.0f - cos_outer * cos_outer, 0.0f));
  // The near plane sits one unit in front of the light's own position, as the apex is apex_back
  // behind it. Depth is 0 there and 1 at far_distance, which must be greater than n.
  const float n = apex_back + 1.0f;
  const float q = far_distance / (far_distance - n);
  const std::array<std::array<float, 4>, 4> rows{{
      {k * right[0], k * right[1], k * right[2], -k * dot(right, apex)},
      {k * up[0], k * up[1], k * up[2], -k * dot(up, apex)},
      {q * d[0], q * d[1], q * d[2], -q * dot(d, apex) - n * q},
      {d[0], d[1], d[2], -dot(d, apex)},
  }};
  Mat4 m{};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
  return m;
}

void update_shadow_fades(std::vector<ShadowFade>& fades, std::span<const std::uint32_t> candidates,
                         std::span<const std::uint32_t> last_candidates, float elapsed, float fade_time,
                         std::uint64_t limit) {
  const auto contains = [](std::span<const std::uint32_t> list, std::uint32_t light) {
    return std::find(list.begin(), list.end(), light) != list.end();
  };
  // The share of a full fade covered by this call: elapsed 0.5 of fade_time 2 gives 0.25, so a
  // full shadow that leaves the candidates is gone after four calls. A fade_time of 0 switches at
  // once.
  float step = fade_time > 0 ? std::clamp(elapsed / fade_time, 0.0f, 1.0f) : 1.0f;
  for (auto& entry : fades)
    entry.fade = contains(candidates, entry.light) ? std::min(entry.fade + step, 1.0f) : entry.fade - step;
  // Erasing comes before adding so that finished fades free their places for new candidates in the
  // same call.
  std::erase_if(fades, [](const ShadowFade& entry) { return entry.fade < 0.01f; });
  // Keeps a new entry at or above the erase threshold even when no time has elapsed.
  step = std::max(step, 0.01f);
  const auto room = std::min<std::uint64_t>(limit, kFadingShadows);
  for (const auto light : candidates) {
    // Entries still fading out count toward room, so a new candidate may have to wait; earlier
    // candidates get free places first.
    if (fades.size() >= room) break;
    if (std::any_of(fades.begin(), fades.end(), [&](const ShadowFade& entry) { return entry.light == light; }))
      continue;
    // A light that was already a candidate last time but has no entry fades in from step, while
    // one new to the candidates starts at full strength.
    fades.push_back({light, contains(last_candidates, light) ? step : 1.0f});
  }
}

}  // namespace render::dlight
