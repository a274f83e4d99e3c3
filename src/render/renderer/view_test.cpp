/*
 * Checks the view constants against numbers worked out by hand, from the camera axes and
 * projection to the code slots, the shadow view and the tweaked sun. Main-view blocks are built
 * with the inputs that inputs_of gives, and table cases name themselves through SCOPED_TRACE.
 * Values that are copied, exact in binary or computed by the same expression are compared exactly;
 * the others get a tolerance.
 */
#include "render/renderer/view.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using render::renderer::FrameScene;
using render::renderer::RenderSettings;
using render::renderer::Vec3;
using render::renderer::Vec4;

constexpr float kPi = std::numbers::pi_v<float>;

Vec4 apply(const render::Mat4& m, const Vec4& v) { return render::transform(m, v); }

// The tolerance absorbs trigonometry on a rounded pi, where a cosine that should be 0 comes out
// near 1e-8. A failure prints the component's index.
void expect_near(const Vec4& got, const Vec4& want, float tolerance = 1e-6f) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << k;
}

render::renderer::MainViewInputs inputs_of(std::uint32_t width, std::uint32_t height) {
  // The colour parts are binary fractions, so slots 36 and 37 can be compared exactly. 128 rows
  // give a slot 38 value that differs from the default, which shows that the override took place.
  return {.width = width, .height = height, .sun_direction = {0, 0, 1}, .sun_color = {0.5f, 0.25f, 1}, .lighting_rows = 128};
}

// Angles are in radians. In the pitch case up leans back by as much as forward rises while right
// stays level; in the roll case forward must not move.
TEST(ViewBasis, AnglesGiveTheCameraAxes) {
  struct Case {
    const char* name;
    float yaw, pitch, roll;
    Vec3 forward, right, up;
  };
  // Both the sine and the cosine of a quarter pi.
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"all zero looks along +X with +Z up", 0, 0, 0, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {"pitch up a quarter of pi", 0, kPi / 4, 0, {h, 0, h}, {0, -1, 0}, {-h, 0, h}},
      {"yaw a half pi looks along +Y", kPi / 2, 0, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {"roll a half pi turns right to down", 0, 0, kPi / 2, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto basis = render::renderer::view_basis(c.yaw, c.pitch, c.roll);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(basis.forward[k], c.forward[k], 1e-6f) << k;
      EXPECT_NEAR(basis.right[k], c.right[k], 1e-6f) << k;
      EXPECT_NEAR(basis.up[k], c.up[k], 1e-6f) << k;
    }
  }
}

// The scene looks along +X, so world +X becomes view z, world +Y lies to the left at view -x, and
// world +Z is view y.
TEST(MainView, ViewMapsWorldAxesIntoViewSpace) {
  const auto block = render::renderer::main_view_constants(FrameScene{.fov_x = kPi / 2}, RenderSettings{}, inputs_of(2, 1));
  expect_near(apply(block.view, {1, 0, 0, 0}), {0, 0, 1, 0});
  expect_near(apply(block.view, {0, 1, 0, 0}), {-1, 0, 0, 0});
  expect_near(apply(block.view, {0, 0, 1, 0}), {0, 1, 0, 0});
}

// A field of view of half a pi makes tan(fov / 2) equal 1, so the x scale is 1 and the y scale is
// the aspect itself, 200 / 100 = 2.
TEST(MainView, ProjectionScalesAndDepth) {
  RenderSettings settings;
  settings.znear = 4;
  const auto block = render::renderer::main_view_constants(FrameScene{.fov_x = kPi / 2}, settings, inputs_of(200, 100));
  EXPECT_NEAR(block.projection[0], 1.0f, 1e-6f);
  EXPECT_NEAR(block.projection[5], 2.0f, 1e-6f);
  // Does the perspective divide the GPU would do; w is the view z, so z must not be 0.
  const auto depth_at = [&](float z) {
    const Vec4 clip = apply(block.projection, {0, 0, z, 1});
    return clip[2] / clip[3];
  };
  // Depth is 0.99999 * (z - 4) / z: nothing at the near plane of 4, half the range at 8.
  EXPECT_FLOAT_EQ(depth_at(4), 0.0f);
  EXPECT_FLOAT_EQ(depth_at(8), 0.5f * 0.99999f);
  // At 1e9 the near plane is lost in float rounding, so depth may reach 0.99999 itself; the small
  // margin allows for that.
  EXPECT_LT(depth_at(1e9f), 0.99999f + 1e-7f);
  EXPECT_EQ(block.code[34], (Vec4{4 * 0.984375f, 0, 0, 0}));

  settings.aspect_override = 1.0f;  // the override wins over the target's 2:1
  const auto square = render::renderer::main_view_constants(FrameScene{.fov_x = kPi / 2}, settings, inputs_of(200, 100));
  EXPECT_NEAR(square.projection[5], 1.0f, 1e-6f);
}

// One value goes through both near-plane functions, so each row shows their separate upper limits
// (10,000 and 16) and separate fixed planes (4 and 0.1).
TEST(NearPlanes, CheatsLetTheConsoleValuesThrough) {
  struct Case {
    const char* name;
    float value;
    bool cheats;
    float near, view_model_near;
  };
  const Case cases[] = {
      {"0 with cheats is held to 0.01", 0, true, 0.01f, 0.01f},
      {"without cheats the fixed planes", 0, false, 4.0f, 0.1f},
      {"without cheats whatever the value", 50, false, 4.0f, 0.1f},
      {"large values held to the ranges", 20'000, true, 10'000.0f, 16.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::renderer::near_plane(c.value, c.cheats), c.near);
    EXPECT_EQ(render::renderer::view_model_near_plane(c.value, c.cheats), c.view_model_near);
  }
  // The projection itself never goes below 0.01.
  EXPECT_FLOAT_EQ(render::renderer::projection_matrix(kPi / 2, 1, 0)[14], -0.99999f * 0.01f);
  // The chosen mode passes through only while shadow maps are enabled.
  EXPECT_EQ(render::renderer::shadow_mode(2, false), 0);
  EXPECT_EQ(render::renderer::shadow_mode(2, true), 2);
  // With cheats a negative distance is raised to 0; without them the value is ignored and 0 comes
  // back.
  EXPECT_EQ(render::renderer::far_clip(-5, true), 0);
  EXPECT_EQ(render::renderer::far_clip(500, false), 0);
}

// Specular, the permission for fog and the map's own fog are switched off one at a time. Slots
// that depend on none of them are checked in every case, so a switch that leaks into another slot
// shows up.
TEST(MainView, CodeConstantsFollowTheSettings) {
  struct Case {
    const char* name;
    std::uint8_t specular, fog_allowed, fog_enabled;
    Vec4 c37, c41, c42;
  };
  // The same literal as kLn2. With start 100 and halfway 200 the slope is about -0.003466 and the
  // offset about 0.3466.
  const float l = 0.6931472f;
  const Case cases[] = {
      {"specular on, fog", 1, 1, 1, {0.5f, 0.25f, 1, 1}, {0, 1, -l / 200, l * 100 / 200}, {0.25f, 0.5f, 0.75f, 1}},
      {"specular off keeps the sun colour in 36", 0, 1, 1, {0, 0, 0, 1}, {0, 1, -l / 200, l * 100 / 200}, {0.25f, 0.5f, 0.75f, 1}},
      {"fog not allowed", 1, 0, 1, {0.5f, 0.25f, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {"a map without fog", 1, 1, 0, {0.5f, 0.25f, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.specular = c.specular;
    settings.fog_allowed = c.fog_allowed;
    settings.fog = {.enabled = c.fog_enabled, .start = 100, .halfway = 200, .color = {0.25f, 0.5f, 0.75f}};
    settings.outdoor_feather = 3;
    const FrameScene scene{.origin = {1, 2, 3}, .fov_x = 1, .time = 2.5f};
    const auto block = render::renderer::main_view_constants(scene, settings, inputs_of(640, 480));
    // Slot 36 keeps the full sun colour whatever the specular switch says; only slot 37 goes
    // black.
    EXPECT_EQ(block.code[36], (Vec4{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(block.code[37], c.c37);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(block.code[41][k], c.c41[k]) << k;
    EXPECT_EQ(block.code[42], c.c42);
    EXPECT_EQ(block.code[10], (Vec4{640, 480, 1 / 640.0f, 1 / 480.0f}));
    EXPECT_EQ(block.code[18], (Vec4{2.5f, 2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(block.code[35], (Vec4{0, 0, 1, 0}));
    // The first and third components are the defaults 1.5 / 256 and 1.5 / 4; the second comes from
    // the 128 lighting rows.
    EXPECT_EQ(block.code[38], (Vec4{0.005859375f, 1.5f / 128, 0.375f, 0}));
    // The feather of 3 has replaced the default of 8.
    EXPECT_EQ(block.code[48], (Vec4{3, 3, 3, 3}));
    EXPECT_EQ(block.code[32], (Vec4{1e9f, 0, 0, 0}));
    // main_view_constants writes nothing to slot 17, so it shows that the block starts zeroed.
    EXPECT_EQ(block.code[17], (Vec4{}));
    EXPECT_EQ(block.eye, (Vec3{1, 2, 3}));
  }
}

// The scale of 2 doubles the bias before it is added to the translation: x becomes 5 - 64 = -59
// and z becomes 7 + 16 = 23.
TEST(MainView, OutdoorLookupShiftsByTheBiasDirection) {
  RenderSettings settings;
  settings.outdoor_away_bias = 32;
  settings.outdoor_down_bias = 8;
  auto inputs = inputs_of(4, 4);
  // A scale of 2 with a translation: the translation must not be applied to the bias.
  inputs.outdoor_lookup = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
  const auto block = render::renderer::main_view_constants(FrameScene{.fov_x = 1}, settings, inputs);
  // Looking along +X: b = (−32, 0, 8).
  EXPECT_EQ(block.outdoor_lookup[12], 5 - 64.0f);
  // Looking along +X the bias has no y part, so this translation stays as it was.
  EXPECT_EQ(block.outdoor_lookup[13], 6.0f);
  EXPECT_EQ(block.outdoor_lookup[14], 7 + 16.0f);
  EXPECT_EQ(block.outdoor_lookup[15], 1.0f);
  // The shift touches the fourth row alone; the scale is left as given.
  EXPECT_EQ(block.outdoor_lookup[0], 2.0f);
}

TEST(ViewModelView, TakesItsFieldOfViewAndNearPlane) {
  RenderSettings settings;
  settings.znear = 4;
  settings.znear_view_model = 0.001f;  // counts as 0.01
  settings.view_model_fov = kPi / 2;
  const FrameScene scene{.fov_x = 1.2f};
  const auto main = render::renderer::main_view_constants(scene, settings, inputs_of(100, 100));
  const auto view_model = render::renderer::view_model_constants(main, scene, settings, 100, 100);
  // The override of half a pi gives a scale of 1; the scene's own 1.2 radians would give about
  // 1.46.
  EXPECT_NEAR(view_model.projection[0], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(view_model.projection[14], -0.99999f * 0.01f);
  // The view and one code slot stand for the rest of the block, which is copied from the main
  // view.
  EXPECT_EQ(view_model.view, main.view);
  EXPECT_EQ(view_model.code[37], main.code[37]);
  // With no override the field of view falls back to the scene's. The near plane has no part in
  // the x scale, so it equals the main view's exactly.
  settings.view_model_fov.reset();
  const auto same_fov = render::renderer::view_model_constants(main, scene, settings, 100, 100);
  EXPECT_EQ(same_fov.projection[0], main.projection[0]);
}

// In y the eye folds in as 20 + 2 * 1 = 22. The point at y = 5 is 4 relative to the eye, and 2 * 4
// + 22 = 30 matches 2 * 5 + 20.
TEST(ShadowViewTemplate, FoldsTheEyeIntoTheLightMatrix) {
  const render::Mat4 light{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1};
  const Vec3 eye{1, 1, 1};
  const auto block = render::renderer::shadow_view_template(light, eye);
  // Camera-relative (p − eye) through the view equals the light matrix applied to p.
  const Vec4 p{4, 5, 6, 1};
  expect_near(apply(block.view, {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2], 1}), apply(light, p));
  EXPECT_EQ(block.projection, render::kIdentity);
  // The template knows no lighting rows, so the second component keeps its default.
  EXPECT_EQ(block.code[38], (Vec4{0.005859375f, 0.00390625f, 0.375f, 0}));
  EXPECT_EQ(block.code[48], (Vec4{8, 8, 8, 8}));
  // No target size is passed in either, so slot 10 stays zero.
  EXPECT_EQ(block.code[10], (Vec4{}));
  EXPECT_EQ(block.code[54], (Vec4{0, 0, 0, 1}));
}

TEST(SunFromTweaks, DirectionAndColour) {
  assets::zone::SunLightParams record;
  record.ambient = 1.5f;
  record.diffuse_fraction = 0.5f;
  record.sun_light = 0.5f;
  // The third component is above 1 on purpose of the clamp: it is held to 1 before it is scaled to
  // bytes.
  record.sun_color = {1, 0.5f, 2};
  const render::renderer::Sun fallback{.direction = {1, 0, 0}, .color = {0.1f, 0.2f, 0.3f}};
  using render::renderer::LightTweaks;
  {
    SCOPED_TRACE("only the direction keeps the default colour");
    // Pitch 90 with yaw 0 points straight down. None of the colour tweaks is set, so the function
    // returns before it reads the record.
    const auto sun = render::renderer::sun_from_tweaks(LightTweaks{.sun_direction = {{90, 0}}}, record, fallback);
    EXPECT_NEAR(sun.direction[0], 0, 1e-6f);
    EXPECT_NEAR(sun.direction[2], -1, 1e-6f);
    EXPECT_EQ(sun.color, fallback.color);
  }
  {
    SCOPED_TRACE("a black colour tweak gives the grey");
    // v = max(2 − (0.5 + (1.5 − 0.5) × 0.5), 0) = 1.
    const auto sun = render::renderer::sun_from_tweaks(LightTweaks{.ambient = 2, .sun_color = Vec3{0, 0, 0}}, record, fallback);
    EXPECT_EQ(sun.direction, fallback.direction);
    EXPECT_EQ(sun.color, (Vec3{1, 1, 1}));
  }
  {
    SCOPED_TRACE("the world colour held to 0..1, in bytes, scaled by its largest");
    // The record's colour turns into (255, 128, 255), as 127.5 rounds up. Ambient 2 makes v equal
    // 1, so each channel is simply its share of 255.
    const auto sun = render::renderer::sun_from_tweaks(LightTweaks{.ambient = 2}, record, fallback);
    EXPECT_FLOAT_EQ(sun.color[0], 1.0f);
    EXPECT_FLOAT_EQ(sun.color[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(sun.color[2], 1.0f);
  }
}

}  // namespace
