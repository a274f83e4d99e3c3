/*
 * Fills the shader constant blocks of the main, view-model and shadow views and works out the sun
 * that the light tweaks give. A block starts zeroed and takes its matrices and the shared
 * defaults; the main view then overwrites some of those slots, so write_defaults has to run before
 * them. Matrices multiply row vectors: element 4 * j + r carries input component j into output
 * component r. Camera angles are in radians, the tweaked sun direction in degrees.
 */
#include "render/renderer/view.h"

#include <algorithm>
#include <cmath>

namespace render::renderer {
namespace {

constexpr float kLn2 = 0.6931472f;
constexpr float kNearScale = 0.984375f;
constexpr float kMinNear = 0.01f;
constexpr float kDegToRad = 0.017453292f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Code constants every view starts from.
void write_defaults(FrameConstants& block) {
  block.code[29] = {1, 0, 0, 0};
  block.code[30] = {0, 1, 0, 0};
  block.code[31] = {0, 0, 1, 0};
  block.code[32] = {1'000'000'000.0f, 0, 0, 0};
  block.code[33] = {0, 0, 1, 1};
  block.code[38] = {1.5f / 256.0f, 0.00390625f, 1.5f / 4.0f, 0};
  block.code[40] = {1, 1, 1, 1};
  block.code[48] = {8, 8, 8, 8};
  block.code[51] = {0.5f, -0.5f, 0, 1};
  block.code[52] = {0.5f, 0.5f, 0, 0};
  block.code[54] = {0, 0, 0, 1};
}

}  // namespace

float near_plane(float r_znear, bool cheats) { return cheats ? std::clamp(r_znear, 0.01f, 10'000.0f) : 4.0f; }
float view_model_near_plane(float r_znear_depthhack, bool cheats) {
  return cheats ? std::clamp(r_znear_depthhack, 0.01f, 16.0f) : 0.1f;
}
float far_clip(float r_zfar, bool cheats) { return cheats ? std::max(r_zfar, 0.0f) : 0.0f; }
std::uint8_t shadow_mode(std::uint8_t chosen, bool sm_enable) { return sm_enable ? chosen : 0; }

// Right comes from yaw alone, so it stays level and defined even when looking straight up, where a
// cross product with +Z would vanish. Roll then turns right and up about forward: a quarter turn
// puts right where down was and up where right was.
ViewBasis view_basis(float yaw, float pitch, float roll) {
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const Vec3 forward{cp * cy, cp * sy, sp};
  Vec3 right{sy, -cy, 0};
  const float length = std::sqrt(dot(right, right));
  if (length > 0) right = {right[0] / length, right[1] / length, 0};
  // The order of the operands sets the sign: at yaw 0, (0, -1, 0) × (1, 0, 0) gives +Z, and
  // swapped it would point down.
  const Vec3 up = cross(right, forward);
  const float cr = std::cos(roll), sr = std::sin(roll);
  ViewBasis basis{.forward = forward};
  for (std::size_t k = 0; k < 3; ++k) {
    basis.right[k] = right[k] * cr - up[k] * sr;
    basis.up[k] = up[k] * cr + right[k] * sr;
  }
  return basis;
}

Mat4 view_matrix(const ViewBasis& basis) {
  Mat4 m{};
  for (std::size_t j = 0; j < 3; ++j) {
    m[4 * j + 0] = basis.right[j];
    m[4 * j + 1] = basis.up[j];
    m[4 * j + 2] = basis.forward[j];
  }
  m[15] = 1;
  return m;
}

float effective_near(float znear) { return znear > kMinNear ? znear : kMinNear; }

// Clip z is kDepthRange * (z - n) and w is z itself, so the divided depth is kDepthRange * (1 - n
// / z): 0 at the near plane, half the range at twice its distance.
Mat4 projection_matrix(float fov_x, float aspect, float znear) {
  const float t = std::tan(fov_x / 2);
  const float n = effective_near(znear);
  Mat4 m{};
  m[0] = 1 / t;
  m[5] = aspect / t;
  m[10] = kDepthRange;
  m[11] = 1;
  m[14] = -kDepthRange * n;
  return m;
}

float aspect_of(const RenderSettings& settings, std::uint32_t width, std::uint32_t height) {
  if (settings.aspect_override) return *settings.aspect_override;
  // A height of 0 counts as 1, which keeps the division finite.
  return static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
}

FrameConstants main_view_constants(const FrameScene& scene, const RenderSettings& settings,
                                   const MainViewInputs& inputs) {
  FrameConstants block{};
  const ViewBasis basis = view_basis(scene.yaw, scene.pitch, scene.roll);
  block.view = view_matrix(basis);
  block.projection = projection_matrix(scene.fov_x, aspect_of(settings, inputs.width, inputs.height), settings.znear);
  block.shadow_lookup = kIdentity;
  write_defaults(block);

  const auto& d = inputs.sun_direction;
  const auto& c = inputs.sun_color;
  const float s = settings.specular ? 1.0f : 0.0f;
  block.code[35] = {d[0], d[1], d[2], 0};
  block.code[36] = {c[0], c[1], c[2], 1};
  block.code[37] = {c[0] * s, c[1] * s, c[2] * s, 1};

  block.code[18] = {scene.time, scene.time, scene.time, scene.time};
  const auto w = static_cast<float>(inputs.width), h = static_cast<float>(inputs.height);
  block.code[10] = {w, h, 1 / w, 1 / h};
  const float n = effective_near(settings.znear);
  // Uses the same effective near plane as the projection, so the two agree when znear is below
  // 0.01: a znear of 0 gives 0.01 * 0.984375.
  block.code[34] = {n * kNearScale, 0, 0, 0};
  // Replaces only the second component of the default: 128 rows give 1.5 / 128 = 0.01171875.
  block.code[38][1] = 1.5f / static_cast<float>(inputs.lighting_rows);
  const float f = settings.outdoor_feather;
  block.code[48] = {f, f, f, f};

  // The bias is a direction: only the matrix's rotation part moves the fourth column.
  block.outdoor_lookup = inputs.outdoor_lookup;
  Vec3 b{};
  // The bias runs back against the view direction and then up along +Z. Looking along +Y with
  // biases of 32 and 8 it is (0, -32, 8).
  for (std::size_t k = 0; k < 3; ++k) b[k] = -settings.outdoor_away_bias * basis.forward[k];
  b[2] += settings.outdoor_down_bias;
  for (std::size_t r = 0; r < 4; ++r) {
    const auto& m = inputs.outdoor_lookup;
    block.outdoor_lookup[12 + r] += m[r] * b[0] + m[4 + r] * b[1] + m[8 + r] * b[2];
  }

  // Without fog the last two components stay zero, and slot 42 keeps the zeros the block started
  // with.
  block.code[41] = {0, 1, 0, 0};
  if (settings.fog_allowed && settings.fog.enabled) {
    const float halfway = settings.fog.halfway;
    // As slope and offset over a distance d these give -ln2 * (d - start) / halfway. Its
    // exponential is 1 at `start` and one half at `halfway` beyond it: with start 100 and halfway
    // 200, at 300.
    block.code[41] = {0, 1, -kLn2 / halfway, kLn2 * settings.fog.start / halfway};
    const auto& fc = settings.fog.color;
    block.code[42] = {fc[0], fc[1], fc[2], 1};
  }
  block.eye = scene.origin;
  return block;
}

FrameConstants view_model_constants(const FrameConstants& main, const FrameScene& scene,
                                    const RenderSettings& settings, std::uint32_t width, std::uint32_t height) {
  // Starts from a finished main block, so main_view_constants has to run first; the scene serves
  // only for the field of view when the settings give none.
  FrameConstants block = main;
  const float fov = settings.view_model_fov.value_or(scene.fov_x);
  block.projection = projection_matrix(fov, aspect_of(settings, width, height), settings.znear_view_model);
  return block;
}

FrameConstants shadow_view_template(const Mat4& light, const Vec3& eye) {
  FrameConstants block{};
  block.view = light;
  // Positions arrive relative to the eye, so the light matrix applied to the eye is added to the
  // fourth row to make up for it. With a y scale of 2, a y translation of 20 and an eye at y = 1,
  // the new translation is 22.
  for (std::size_t r = 0; r < 4; ++r)
    block.view[12 + r] = light[12 + r] + light[r] * eye[0] + light[4 + r] * eye[1] + light[8 + r] * eye[2];
  block.projection = kIdentity;
  block.shadow_lookup = kIdentity;
  block.outdoor_lookup = kIdentity;
  write_defaults(block);
  block.eye = eye;
  return block;
}

Sun sun_from_tweaks(const LightTweaks& tweaks, const assets::zone::SunLightParams& record, const Sun& fallback) {
  Sun sun = fallback;
  if (tweaks.sun_direction) {
    const float p = tweaks.sun_direction->pitch * kDegToRad;
    const float y = tweaks.sun_direction->yaw * kDegToRad;
    // A positive pitch points down, hence the negated z: pitch 90 gives (0, 0, -1).
    sun.direction = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
  }
  // One of these three tweaks is enough to work the colour out anew, with the record standing in
  // for the others; a direction alone keeps the fallback's colour.
  if (!tweaks.ambient && !tweaks.sun_light && !tweaks.sun_color) return sun;
  const float l = tweaks.sun_light.value_or(record.sun_light);
  const float a = tweaks.ambient.value_or(record.ambient);
  // The blend takes the record's ambient even when ambient is tweaked, so a higher tweak goes
  // straight into v. With a tweaked sun light of 0, a record ambient of 1.5 and a fraction of 0.5,
  // v is 1.5 - 0.75 = 0.75.
  const float v = std::max(a - (l + (record.ambient - l) * record.diffuse_fraction), 0.0f);
  Vec3 c{};
  if (tweaks.sun_color) {
    c = *tweaks.sun_color;
  } else {
    // The record's colour is rounded to whole byte steps, so 0.5 becomes 128. A tweaked colour is
    // taken as given, since its scale cancels out below.
    for (std::size_t k = 0; k < 3; ++k) c[k] = std::round(std::clamp(record.sun_color[k], 0.0f, 1.0f) * 255.0f);
  }
  const float m = std::max({c[0], c[1], c[2]});
  // Dividing by the largest component leaves the brightest channel at v. A black colour has no
  // largest to divide by and gives the grey v, not 0 / 0.
  for (std::size_t k = 0; k < 3; ++k) sun.color[k] = m == 0 ? v : v * c[k] / m;
  return sun;
}

}  // namespace render::renderer
