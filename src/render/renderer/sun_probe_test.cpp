/*
 * Checks how much of the sun counts as visible and what that does to the flare, blind and glare
 * outputs, first through the pure helpers, then through whole frames on a GPU device. The CPU
 * tests pass a view, settings and either a scripted sight line or a ready-made fraction to update,
 * then read the results back from the probe. The device test runs the full frame order:
 * update_frame, draw inside the pass, resolve after it, submit, after_submit. Its fraction arrives
 * only with a later frame, so state carried in the probe between calls is part of what is tested.
 */
#include "render/renderer/sun_probe.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "render/renderer/view.h"
#include "testkit/gpu/gpu.h"

namespace {

using render::sun_probe::Mode;
using render::sun_probe::SceneView;
using render::sun_probe::SunFlareSettings;
using render::sun_probe::SunProbe;
using render::sun_probe::Vec3;

constexpr float kPi = std::numbers::pi_v<float>;

// Matrices are column-major: element (r, c) sits at 4 * c + r. The product applies b first and
// then a, so projection times view takes a world direction to clip space. The sums accumulate into
// out, which is why it starts zeroed.
render::Mat4 multiply(const render::Mat4& a, const render::Mat4& b) {
  render::Mat4 out{};
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return out;
}

// Looking along +X with a quarter-turn field of view.
SceneView view_of(std::uint32_t width, std::uint32_t height, std::int32_t time_ms) {
  // All angles are zero and the eye stays at the origin, so a sun direction can be read directly
  // as a position relative to the camera.
  const auto basis = render::renderer::view_basis(0, 0, 0);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  return {.view_projection = multiply(render::renderer::projection_matrix(kPi / 2, aspect, 4),
                                      render::renderer::view_matrix(basis)),
          .width = width,
          .height = height,
          .eye = {0, 0, 0},
          .forward = basis.forward,
          .znear = 4,
          .time_ms = time_ms};
}

// The vector must not be zero, since its length is the divisor.
Vec3 normalised(Vec3 v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// Only the direction, the sprite size and the present flag are filled in; materials, strengths and
// fade times stay empty or zero, and a test that needs an effect adds its own.
SunFlareSettings sun_toward(Vec3 direction) {
  SunFlareSettings settings;
  settings.present = true;
  settings.sun_direction = normalised(direction);
  settings.sprite_size = 100;
  return settings;
}

// Gives a fixed answer, records where the trace was aimed and overwrites the hint with 77, so a
// test can see that update hands over the probe's own hint and keeps what comes back.
class FixedSight final : public render::sun_probe::SunSight {
 public:
  explicit FixedSight(bool is_blocked) : is_blocked_(is_blocked) {}
  bool blocked(const Vec3&, const Vec3& to, std::uint32_t& hint) override {
    last_to = to;
    hint = 77;
    return is_blocked_;
  }
  Vec3 last_to{};

 private:
  bool is_blocked_;
};

TEST(SunProbeCounts, BooleanAndCountedOcclusion) {
  std::array<std::uint64_t, 16> counts{};
  // Three quads of sixteen passed: 3 / 16 = 0.1875. No count exceeds 1, so the expected 1024
  // samples play no part.
  counts[0] = counts[5] = counts[15] = 1;
  EXPECT_DOUBLE_EQ(render::sun_probe::fraction_of_counts(counts, 1024), 0.1875);
  counts = {};
  // A count above 1 switches to summing samples: (256 + 256) / 1024 = 0.5, although only two of
  // the sixteen quads passed.
  counts[0] = 256;
  counts[1] = 256;
  EXPECT_DOUBLE_EQ(render::sun_probe::fraction_of_counts(counts, 1024), 0.5);
  // 16 × 300 = 4800 samples is more than the 1024 expected, and the fraction is held to 1.
  counts.fill(300);
  EXPECT_DOUBLE_EQ(render::sun_probe::fraction_of_counts(counts, 1024), 1.0);
  counts = {};
  counts[3] = 2;
  EXPECT_DOUBLE_EQ(render::sun_probe::fraction_of_counts(counts, 0), 1.0);  // 0 counts as 1
}

TEST(SunProbeCpuOnly, ScreenBoxAndSight) {
  // A pixel is 2 / 1920 wide in device units, so 8 / 1920 is 4 pixels. The 16 pixel box then
  // reaches from 12 pixels outside the edge to 4 pixels inside it: 4 / 16 = 0.25 is on screen.
  const float past_left = -1 - 8.0f / 1920;  // the box's centre 4 pixels left of the screen
  struct Case {
    const char* name;
    Vec3 direction;
    bool blocked;
    float visibility;
  };
  // With a quarter-turn view, a direction (1, y, 0) lands at device x = -y, because +Y is to the
  // left. Normalising scales the whole clip position alike and does not move that point, so y = 5
  // is far outside the screen.
  const Case cases[] = {
      {"at the centre, clear", {1, 0, 0}, false, 1.0f},
      {"at the centre, blocked", {1, 0, 0}, true, 0.0f},
      {"4 pixels past the left edge", {1, -past_left, 0}, false, 0.25f},
      {"far off screen", {1, 5, 0}, false, 0.0f},
      {"behind", {-1, 0, 0}, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SunProbe probe{.mode = Mode::CpuOnly};
    FixedSight sight(c.blocked);
    const auto quad = render::sun_probe::update(probe, sun_toward(c.direction), true, view_of(1920, 1080, 100), &sight,
                                                std::nullopt);
    EXPECT_FLOAT_EQ(probe.visibility, c.visibility);
    EXPECT_EQ(probe.mode, Mode::CpuOnly);
    // The sprite quad depends only on the sun being ahead: the blocked and off-screen cases still
    // return one with a visibility of 0.
    EXPECT_EQ(quad.has_value(), c.direction[0] > 0);
  }
  // The trace runs 262,144 units toward the sun and keeps its blocker as the next hint.
  SunProbe probe{.mode = Mode::CpuOnly};
  FixedSight sight(false);
  render::sun_probe::update(probe, sun_toward({1, 0, 0}), true, view_of(1920, 1080, 100), &sight, std::nullopt);
  // The direction is exactly one unit along X and the eye is at the origin, so the end point has
  // no rounding and can be compared exactly.
  EXPECT_EQ(sight.last_to, (Vec3{262'144, 0, 0}));
  EXPECT_EQ(probe.sight_hint, 77u);
  // Without a collision world nothing is traced.
  SunProbe untraced{.mode = Mode::CpuOnly};
  // A null sight line counts as clear, not as blocked, so the box share of 1 stands.
  render::sun_probe::update(untraced, sun_toward({1, 0, 0}), true, view_of(1920, 1080, 100), nullptr, std::nullopt);
  EXPECT_FLOAT_EQ(untraced.visibility, 1.0f);
}

TEST(SunProbeUpdate, MeasuringModeTakesTheFreshFraction) {
  // A default probe starts in Idle, the measuring mode, so update takes the fraction passed in and
  // no device is needed.
  SunProbe probe;
  const auto settings = sun_toward({1, 0, 0});
  render::sun_probe::update(probe, settings, true, view_of(64, 64, 10), nullptr, 0.5);
  EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
  // A frame without a fresh fraction keeps the last one.
  render::sun_probe::update(probe, settings, true, view_of(64, 64, 20), nullptr, std::nullopt);
  EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
  // Both calls advanced the counter, including the one that had no fresh fraction.
  EXPECT_EQ(probe.frame_counter, 2u);
  // The switch off or no sun: no quad, the visibility kept.
  EXPECT_FALSE(render::sun_probe::update(probe, settings, false, view_of(64, 64, 30), nullptr, 1.0));
  // The call above offered 1.0 as a fresh fraction; still reading 0.5 shows that it was ignored
  // and not stored for later.
  EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
  // Default settings have present unset, which stops the update just as the switch does.
  EXPECT_FALSE(render::sun_probe::update(probe, SunFlareSettings{}, true, view_of(64, 64, 40), nullptr, 1.0));
  EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
}

TEST(SunProbeFades, StepsAndJumps) {
  std::int32_t last = 0;
  EXPECT_EQ(render::sun_probe::elapsed_ms(500, last), 10);  // the first frame
  EXPECT_EQ(last, 500);
  EXPECT_EQ(render::sun_probe::elapsed_ms(540, last), 40);
  EXPECT_EQ(render::sun_probe::elapsed_ms(100, last), 10);  // time went back

  SunFlareSettings settings;
  settings.flare_material = std::make_shared<const assets::zone::Material>();
  settings.flare_min_dot = 0.5f;
  settings.flare_max_dot = 1.0f;
  settings.flare_max_alpha = 1;
  settings.flare_base_size = 10;
  settings.flare_size_range = 20;
  settings.flare_fade_in_ms = 100;
  settings.flare_fade_out_ms = 0;  // jumps
  settings.blind_max_darken = 0.5f;
  settings.blind_min_dot = 0;
  settings.blind_max_dot = 1;
  settings.blind_fade_in_ms = 0;
  settings.blind_fade_out_ms = 200;
  render::sun_probe::Fades fades;
  // The dot of 0.75 is halfway from 0.5 to 1, so the flare's angle factor is 0.5. Ten of the 100
  // ms fade-in move its fade to 0.1. The size is 10 + 20 × 0.5 = 20, and the alpha is the factor
  // times the fade, 0.05. The blind's range is 0 to 1, so its target is 0.75 and its darkening 0.5
  // × 0.75 = 0.375.
  auto effects = render::sun_probe::fade_effects(fades, settings, 1.0f, 0.75f, 10);
  EXPECT_TRUE(effects.flare_on);
  EXPECT_FLOAT_EQ(fades.flare, 0.1f);
  EXPECT_FLOAT_EQ(effects.flare_size, 20);
  EXPECT_FLOAT_EQ(effects.flare_alpha, 0.5f * 0.1f);
  EXPECT_FLOAT_EQ(fades.blind, 0.75f);  // no fade-in time: straight to the target
  EXPECT_FLOAT_EQ(effects.blind_darkening, 0.375f);
  EXPECT_EQ(effects.glare_lightening, 0);
  // Behind: the flare is off and keeps its fade; the blind fades out at its rate.
  effects = render::sun_probe::fade_effects(fades, settings, 0.0f, -1.0f, 50);
  EXPECT_FALSE(effects.flare_on);
  EXPECT_FLOAT_EQ(fades.flare, 0.1f);
  EXPECT_FLOAT_EQ(fades.blind, 0.5f);
  // The flare's fade-out below 1 ms jumps.
  render::sun_probe::fade_effects(fades, settings, 0.0f, 0.75f, 1);
  EXPECT_EQ(fades.flare, 0);
}

TEST(SunProbeOutputs, BytesOfZeroLeaveThemAbsent) {
  auto settings = sun_toward({1, 0, 0});
  settings.flare_material = std::make_shared<const assets::zone::Material>();
  settings.flare_min_dot = 0;
  settings.flare_max_dot = 0.5f;
  // The fade times are zero and the dot of 1 is past the maximum of 0.5, so fade and angle factor
  // are both full and the byte is 0.001 × 255 = 0.255 before rounding.
  settings.flare_max_alpha = 0.001f;  // rounds to byte 0
  settings.flare_base_size = 64;
  SunProbe probe{.mode = Mode::CpuOnly};
  render::sun_probe::update(probe, settings, true, view_of(64, 64, 10), nullptr, std::nullopt);
  EXPECT_EQ(probe.flare.present, 0u);
  EXPECT_EQ(probe.tint.present, 0);

  settings.flare_max_alpha = 1;
  settings.glare_max_lighten = 1;
  settings.glare_max_dot = 0.5f;
  render::sun_probe::update(probe, settings, true, view_of(64, 64, 20), nullptr, std::nullopt);
  EXPECT_EQ(probe.flare.present, 1u);
  EXPECT_EQ(probe.flare.alpha, 255);
  EXPECT_NEAR(probe.flare.position[0], 0, 1e-6f);
  // The size is a share of a 640 × 480 screen, whatever the target's own size: 64 / 640 = 0.1
  // across and 64 / 480 down.
  EXPECT_FLOAT_EQ(probe.flare.size[0], 0.1f);
  EXPECT_FLOAT_EQ(probe.flare.size[1], 64 / 480.0f);
  EXPECT_EQ(probe.tint.present, 1);
  // Full lightening fills the first three bytes; with no darkening set the last byte remains 0.
  EXPECT_EQ(probe.tint.color, (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
}

TEST(SunProbeGeometry, SpriteQuadAndProbeQuads) {
  const auto quad = render::sun_probe::sprite_quad({1, 0, 0}, {10, 20, 30}, 100);
  // Half the sprite's side at a distance of 65,536 units, about 8592 here. The corners are the far
  // point plus a + b, a - b, -a - b and b - a, in that order.
  const float s = 100 * 0.001311093f * 65'536;
  // d = +X: v = (0, −1, 0), a = d × v = (0, 0, −1) · s, b = a × d = (0, −1, 0) · s.
  const std::array<Vec3, 4> want{{{10 + 65'536, 20 - s, 30 - s},
                                  {10 + 65'536, 20 + s, 30 - s},
                                  {10 + 65'536, 20 + s, 30 + s},
                                  {10 + 65'536, 20 - s, 30 + s}}};
  // Floats just above 65,536 are 1/128 apart, so the comparison needs a tolerance; 0.05 leaves
  // room for a few such steps.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(quad[i][k], want[i][k], 0.05f) << i << " " << k;

  // The clip position divides to the screen's centre at depth 2 / 4 = 0.5. On a target of 160 ×
  // 80, 16 pixels are 0.2 device units across and 0.4 down, so one quad is 0.05 × 0.1.
  const auto quads = render::sun_probe::probe_quads({0, 0, 2, 4}, 160, 80, 4);
  // The grid spans 16 × 16 pixels around the centre: ±0.1 × ±0.2 in device units, 4 × 4 pixels a quad;
  // each quad's first vertex is its (x0, y1) corner, its last (x1, y0).
  EXPECT_FLOAT_EQ(quads[0], -0.1f);
  EXPECT_FLOAT_EQ(quads[1], -0.1f);
  EXPECT_FLOAT_EQ(quads[3], -0.05f);
  // Sixteen quads of six vertices with three floats each: the last vertex of the last quad starts
  // at float 285.
  const std::size_t last = (15 * 6 + 5) * 3;
  EXPECT_FLOAT_EQ(quads[last], 0.1f);
  EXPECT_FLOAT_EQ(quads[last + 1], 0.1f);
  // The depth is pulled slightly below the sun's own 0.5, by a factor of 1 - 1 / 65,536.
  EXPECT_FLOAT_EQ(quads[2], (1 - 4 / (65'536.0f * 4)) * 0.5f);
}

namespace gpuapi = render::gpuapi;

// Writes depth 0 over the left half of the target and nothing else.
gpuapi::RenderPipeline left_half_occluder(const gpuapi::Device& device) {
  // Two triangles cover x from -1 to 0 over the full height. The compare function is Always, so
  // depth 0 is written whatever the target holds.
  constexpr std::string_view kSource = R"(@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 6>(vec2<f32>(-1.0, -1.0), vec2<f32>(0.0, -1.0), vec2<f32>(-1.0, 1.0),
                                    vec2<f32>(-1.0, 1.0), vec2<f32>(0.0, -1.0), vec2<f32>(0.0, 1.0));
  return vec4<f32>(corners[index], 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
  return vec4<f32>(1.0, 1.0, 1.0, 1.0);
}
)";
  auto module = device.create_shader_module({.label = "occluder", .wgsl = kSource});
  auto layout = device.create_pipeline_layout({.label = "occluder"});
  // Any failure gives an empty pipeline, which the caller must test before drawing with it.
  if (!module || !layout) return {};
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = "occluder";
  descriptor.layout = *layout;
  descriptor.vertex.module = *module;
  descriptor.vertex.entry_point = "vs";
  gpuapi::DepthStencilState depth;
  depth.depth_write_enabled = true;
  depth.depth_compare = gpuapi::CompareFunction::Always;
  descriptor.depth_stencil = depth;
  descriptor.fragment = gpuapi::FragmentState{.module = *module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{}}};
  auto pipeline = device.create_render_pipeline(descriptor);
  return pipeline ? *pipeline : gpuapi::RenderPipeline{};
}

class SunProbeOnDevice : public testkit::gpu::GpuTest {};

// The sun straight ahead behind a wall over the left half of the screen: half the probe passes.
TEST_F(SunProbeOnDevice, AHalfCoveredSunReadsAHalfAFrameLater) {
  // On a 64 pixel target the probe covers columns 24 to 40 and the wall ends at column 32, so
  // eight of the sixteen quads are hidden. Both ways of counting give one half.
  constexpr std::uint32_t kSide = 64;
  auto probe = render::sun_probe::create(*context);
  ASSERT_EQ(probe.mode, Mode::Idle);
  const auto occluder = left_half_occluder(context->device);
  ASSERT_TRUE(occluder);
  auto colour = context->device.create_texture({.label = "probe colour", .size = {kSide, kSide, 1},
                                                .usage = gpuapi::TextureUsage::RenderAttachment});
  auto depth = context->device.create_texture({.label = "probe depth", .size = {kSide, kSide, 1},
                                               .format = gpuapi::TextureFormat::Depth32Float,
                                               .usage = gpuapi::TextureUsage::RenderAttachment});
  ASSERT_TRUE(colour && depth);
  auto colour_view = colour->create_view();
  auto depth_view = depth->create_view();
  ASSERT_TRUE(colour_view && depth_view);
  const auto settings = sun_toward({1, 0, 0});
  // The default key must describe the attachments made above: one sample, an Rgba8Unorm colour and
  // a Depth32Float depth.
  const render::sun_probe::ProbeKey key{};

  const auto frame = [&](std::int32_t time_ms) {
    const auto quad = render::sun_probe::update_frame(probe, *context, settings, true, view_of(kSide, kSide, time_ms), nullptr, key);
    EXPECT_TRUE(quad);
    auto encoder = context->device.create_command_encoder("probe frame");
    const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = *colour_view}};
    {
      // The pass needs the probe's query set attached for its occlusion queries, and the inner
      // scope ends the pass before resolve records on the same encoder.
      auto pass = encoder.begin_render_pass({.label = "scene",
                                             .color_attachments = colours,
                                             .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view},
                                             .occlusion_query_set = probe.queries});
      // The wall goes first: its depth must be in place when the probe quads are tested against
      // it.
      pass.set_pipeline(occluder);
      pass.draw(6);
      render::sun_probe::draw(probe, pass, kSide, kSide);
    }
    render::sun_probe::resolve(probe, encoder);
    context->queue.submit(encoder.finish());
    render::sun_probe::after_submit(probe);
  };
  frame(10);
  EXPECT_EQ(probe.visibility, 0.0f);  // nothing read back yet
  EXPECT_EQ(probe.mode, Mode::Idle);
  EXPECT_TRUE(probe.slots[0].in_flight);
  // Waiting lets the copy finish and its buffer become mapped, so the next frame's update finds
  // the counts ready.
  context->device.poll(gpuapi::PollType::Wait);
  frame(20);
  EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
  // The slot read back is free again and this frame took it.
  EXPECT_EQ(probe.slots[0].submit_frame, 2u);
  EXPECT_FALSE(probe.slots[1].in_flight);
  // All three in flight and none finished: no probe is drawn and the visibility stays.
  context->device.poll(gpuapi::PollType::Wait);
  // The second frame's readback has mapped this buffer by now. It is unmapped by hand because the
  // flags set below hide the finished result from the probe.
  probe.slots[0].staging.unmap();
  for (auto& slot : probe.slots) {
    slot.in_flight = true;
    slot.ready->store(false);
  }
  for (const std::int32_t time : {30, 40}) {
    render::sun_probe::update_frame(probe, *context, settings, true, view_of(kSide, kSide, time), nullptr, key);
    EXPECT_EQ(probe.mode, Mode::Idle);
    EXPECT_FLOAT_EQ(probe.visibility, 0.5f);
  }
}

}  // namespace

namespace {

// The map's values are read as the client's sun settings are: halved sizes, cosines of held angles, fade
// seconds as whole milliseconds, and damaged values at the low end.
TEST(WorldSunFlare, ValuesBecomeTheSettings) {
  assets::zone::SunFlare flare;
  // The order is sprite size, flare (base size, minimum angle, size range, maximum angle, alpha,
  // fade in, fade out), then angles, strength and fade times for the blind and again for the
  // glare.
  flare.values = {16, 200, 60, 3000, 0, 0.5f, 1.5f, 0.0004f, 90, -5, 2, 70, 0.25f, 120, 30, 0.75f, NAN, INFINITY};
  flare.fx_position = {0, 90, 0};
  const auto settings = render::sun_probe::world_sun_flare(flare);
  // The sprite size comes through as given, while the two flare sizes are halved: 200 to 100 and
  // 3000 to 1500.
  EXPECT_FLOAT_EQ(settings.sprite_size, 16);
  EXPECT_FLOAT_EQ(settings.flare_base_size, 100);
  EXPECT_NEAR(settings.flare_min_dot, 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(settings.flare_size_range, 1500);
  EXPECT_FLOAT_EQ(settings.flare_max_dot, 1);
  EXPECT_FLOAT_EQ(settings.flare_max_alpha, 0.5f);
  EXPECT_EQ(settings.flare_fade_in_ms, 1500);
  // 0.0004 s is 0.4 ms, which becomes 0 whole milliseconds, so this fade jumps.
  EXPECT_EQ(settings.flare_fade_out_ms, 0);
  EXPECT_NEAR(settings.blind_min_dot, 0, 1e-6f);
  EXPECT_FLOAT_EQ(settings.blind_max_dot, 1);  // a negative angle counts as 0
  EXPECT_FLOAT_EQ(settings.blind_max_darken, 1);
  EXPECT_EQ(settings.blind_fade_in_ms, 60'000);
  EXPECT_EQ(settings.blind_fade_out_ms, 250);
  EXPECT_NEAR(settings.glare_min_dot, 0, 1e-6f);  // held to 90°
  EXPECT_NEAR(settings.glare_max_dot, std::sqrt(3.0f) / 2, 1e-6f);
  EXPECT_FLOAT_EQ(settings.glare_max_lighten, 0.75f);
  EXPECT_EQ(settings.glare_fade_in_ms, 0);  // not a number
  // Infinity is held to the 60 s limit like any long time, unlike not-a-number, which counts as 0.
  EXPECT_EQ(settings.glare_fade_out_ms, 60'000);
  EXPECT_NEAR(settings.sun_direction[0], 0, 1e-6f);  // yaw 90°: along +Y
  EXPECT_NEAR(settings.sun_direction[1], 1, 1e-6f);
  EXPECT_FALSE(settings.present);

  flare.values[0] = 0;
  flare.values[3] = 20'000;
  const auto held = render::sun_probe::world_sun_flare(flare);
  // A sprite size of 0 is raised to 1, and half of 20,000 is held to 5000.
  EXPECT_FLOAT_EQ(held.sprite_size, 1);
  EXPECT_FLOAT_EQ(held.flare_size_range, 5000);
}

}  // namespace
