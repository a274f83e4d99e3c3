/*
 * Works out how much of the sun is visible and turns that into a flare, a screen tint and a sprite
 * quad. On most backends visibility comes from occlusion queries over a small box at the sun's
 * screen position, read back in a later frame; in CpuOnly mode it comes from screen coverage and
 * one sight ray. Each frame runs update_frame, then draw inside the render pass, resolve on the
 * encoder, and after_submit once the commands are submitted. The probe's mode ties these steps
 * together: update_frame sets Drawn when a readback slot is free, and the later steps do no GPU
 * work without it.
 */
#include "render/renderer/sun_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "sim/skel/math.h"

namespace render::sun_probe {
namespace {

constexpr std::int32_t kFirstStepMs = 10;
constexpr float kBoxPixels = 16;
constexpr float kBoxShare = 0.00390625f;  // one pixel of the 256 in the box
constexpr float kSpriteScale = 0.001311093f;  // tan 40° / 640
constexpr float kSunDistance = 65'536;
constexpr float kSightDistance = 262'144;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Ties to even, held to the integer's range.
std::int64_t nearest(float value) {
  const float r = std::nearbyint(value);
  // Written as a negated comparison so that not-a-number also lands here. The 64-bit result lets
  // screen_box_visibility add 16 to a value held at the top of the range without overflow.
  if (!(r > static_cast<float>(std::numeric_limits<std::int32_t>::min()))) return std::numeric_limits<std::int32_t>::min();
  if (!(r < static_cast<float>(std::numeric_limits<std::int32_t>::max()))) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(r);
}

// Under the default rounding mode 0.5 gives 127.5 and then 128. Anything under about 0.002 becomes
// 0, which update treats as no effect at all. Not-a-number ends as 0 too.
std::uint8_t unit_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(nearest(std::clamp(value, 0.0f, 1.0f) * 255.0f), 0, 255));
}

// The times are for a full move between 0 and 1, so the step is linear and stops at the target.
// With fade 0.2, target 1, 50 ms elapsed and in_ms 200, the fade becomes 0.45. A time below 1 ms
// jumps straight to the target, which also avoids dividing by zero.
void move_toward(float& fade, float target, float elapsed_ms, std::int32_t in_ms, std::int32_t out_ms) {
  if (target > fade) {
    fade = in_ms < 1 ? target : std::min(fade + elapsed_ms / static_cast<float>(in_ms), target);
  } else if (target < fade) {
    fade = out_ms < 1 ? target : std::max(fade - elapsed_ms / static_cast<float>(out_ms), target);
  }
}

// If low and high are equal or swapped, the division is never reached and the ramp becomes a hard
// step just above low. Otherwise ramp(0.75, 0.5, 1) gives 0.5.
float ramp(float d, float low, float high) {
  if (d <= low) return 0;
  if (d < high) return (d - low) / (high - low);
  return 1;
}

// Not-a-number counts as the low end.
float held(float value, float low, float high) { return std::isnan(value) ? low : std::clamp(value, low, high); }
// A wider angle gives a smaller cosine: 0 degrees is 1 and 60 degrees is 0.5. The min_dot fields
// are therefore the outer edge of an effect and the max_dot fields the inner one.
float cosine_of_degrees(float degrees) {
  return std::cos(held(degrees, 0, 90) * std::numbers::pi_v<float> / 180);
}
std::int32_t fade_ms(float seconds) { return static_cast<std::int32_t>(std::lround(held(seconds, 0, 60) * 1000.0f)); }

}  // namespace

// Each raw value is held to a range before use, so not-a-number or a wild number in the data
// cannot reach the fades. The two flare sizes are halved, so a stored base size of 10 becomes 5.
// The present field is not set here and keeps its default.
SunFlareSettings world_sun_flare(const assets::zone::SunFlare& flare) {
  const auto& v = flare.values;
  const float max_size = held(v[3], 0, std::numeric_limits<float>::max());
  return {.sprite_material = flare.sprite_material,
          .flare_material = flare.flare_material,
          .sprite_size = held(v[0], 1, 1000),
          .flare_base_size = held(v[1], 0, 10000) / 2,
          .flare_min_dot = cosine_of_degrees(v[2]),
          .flare_size_range = max_size > 10000 ? 5000 : max_size / 2,
          .flare_max_dot = cosine_of_degrees(v[4]),
          .flare_max_alpha = held(v[5], 0, 1),
          .flare_fade_in_ms = fade_ms(v[6]),
          .flare_fade_out_ms = fade_ms(v[7]),
          .blind_min_dot = cosine_of_degrees(v[8]),
          .blind_max_dot = cosine_of_degrees(v[9]),
          .blind_max_darken = held(v[10], 0, 1),
          .blind_fade_in_ms = fade_ms(v[11]),
          .blind_fade_out_ms = fade_ms(v[12]),
          .glare_min_dot = cosine_of_degrees(v[13]),
          .glare_max_dot = cosine_of_degrees(v[14]),
          .glare_max_lighten = held(v[15], 0, 1),
          .glare_fade_in_ms = fade_ms(v[16]),
          .glare_fade_out_ms = fade_ms(v[17]),
          .sun_direction = sim::skel::angle_vectors(flare.fx_position).forward};
}

// The fades carry over from frame to frame and the returned effects are computed anew. An effect
// that is skipped leaves its fade where it was, to continue from there later.
Effects fade_effects(Fades& fades, const SunFlareSettings& settings, float visibility, float sun_dot, float elapsed_ms) {
  Effects out;
  if (settings.flare_material && sun_dot > settings.flare_min_dot) {
    const float f = ramp(sun_dot, settings.flare_min_dot, settings.flare_max_dot);
    // Only visibility is smoothed over time for the flare; the angle factor f acts at once on size
    // and alpha. With a max alpha of 0.5, f at 0.5 and the fade at 0.8, the alpha is 0.2.
    move_toward(fades.flare, visibility, elapsed_ms, settings.flare_fade_in_ms, settings.flare_fade_out_ms);
    out.flare_on = true;
    out.flare_size = settings.flare_base_size + settings.flare_size_range * f;
    out.flare_alpha = settings.flare_max_alpha * f * fades.flare;
  }
  if (settings.blind_max_darken > 0) {
    // Here the angle is part of the target, so turning towards or away from the sun is smoothed as
    // well. Glare below works the same way.
    const float target = ramp(sun_dot, settings.blind_min_dot, settings.blind_max_dot) * visibility;
    move_toward(fades.blind, target, elapsed_ms, settings.blind_fade_in_ms, settings.blind_fade_out_ms);
    out.blind_darkening = settings.blind_max_darken * fades.blind;
  }
  if (settings.glare_max_lighten > 0) {
    const float target = ramp(sun_dot, settings.glare_min_dot, settings.glare_max_dot) * visibility;
    move_toward(fades.glare, target, elapsed_ms, settings.glare_fade_in_ms, settings.glare_fade_out_ms);
    out.glare_lightening = settings.glare_max_lighten * fades.glare;
  }
  return out;
}

double fraction_of_counts(std::span<const std::uint64_t, kProbeQuads> counts, std::uint32_t expected_samples) {
  // An occlusion query may report just zero or non-zero instead of a true sample count. If no
  // value reaches 2, the counts are read as flags and the result is the share of quads that are
  // set. Otherwise the sum is divided by the expected samples: 128 of 256 gives 0.5.
  const bool counted = std::any_of(counts.begin(), counts.end(), [](std::uint64_t c) { return c >= 2; });
  if (!counted) {
    const auto set = std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; });
    return static_cast<double>(set) / static_cast<double>(kProbeQuads);
  }
  double sum = 0;
  for (const std::uint64_t c : counts) sum += static_cast<double>(c);
  return std::min(sum / static_cast<double>(std::max<std::uint32_t>(expected_samples, 1)), 1.0);
}

// Gives the share of a 16 by 16 pixel box around the sun that lies on the screen. At width 640 and
// sx = 1 the box starts at column 632, leaving 8 columns; with all 16 rows that is 128 pixels, or
// 0.5.
float screen_box_visibility(const std::array<float, 4>& clip, std::uint32_t width, std::uint32_t height) {
  if (!(clip[3] > 0)) return 0;
  const float sx = clip[0] / clip[3], sy = clip[1] / clip[3];
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  const std::int64_t x0 = nearest((static_cast<float>(width) * (sx + 1) - kBoxPixels) * 0.5f);
  const std::int64_t y0 = nearest((static_cast<float>(height) * (sy + 1) - kBoxPixels) * 0.5f);
  const std::int64_t columns = std::min(w, x0 + 16) - std::max<std::int64_t>(x0, 0);
  const std::int64_t rows = std::min(h, y0 + 16) - std::max<std::int64_t>(y0, 0);
  // Tested before multiplying, because two negative extents would give a positive area.
  if (columns <= 0 || rows <= 0) return 0;
  return static_cast<float>(columns * rows) * kBoxShare;
}

// A last time of 0 means no earlier frame. That case and a clock that went backwards both count as
// a 10 ms step, so the fades never get a negative time: from 1000, a now of 1016 gives 16 and a
// now of 900 gives 10.
std::int32_t elapsed_ms(std::int32_t now_ms, std::int32_t& last_ms) {
  const std::int32_t elapsed =
      last_ms == 0 || now_ms < last_ms ? kFirstStepMs : static_cast<std::int32_t>(std::int64_t{now_ms} - last_ms);
  last_ms = now_ms;
  return elapsed;
}

SunSpriteQuad sprite_quad(const Vec3& d, const Vec3& eye, float sprite_size) {
  const float s = sprite_size * kSpriteScale;
  // The helper vector shrinks towards zero as d nears the vertical, so a fixed axis replaces it
  // there to keep the cross product usable.
  const Vec3 v = d[2] * d[2] > 0.99f ? Vec3{1, 0, 0} : Vec3{d[1], -d[0], 0};
  Vec3 a = cross(d, v);
  const float length = std::sqrt(dot(a, a));
  // A zero length collapses the quad to a point and avoids a division by zero.
  for (auto& c : a) c = length > 0 ? c / length * s : 0;
  const Vec3 b = cross(a, d);
  SunSpriteQuad quad{};
  const std::array<std::array<float, 2>, 4> signs{{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
  // The corner offsets are added to the direction before scaling by the distance, so sprite_size
  // sets an angular size. For a unit d, a size of 16 gives an offset of about 0.021, or some 1375
  // units at kSunDistance.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      quad[i][k] = eye[k] + (d[k] + signs[i][0] * a[k] + signs[i][1] * b[k]) * kSunDistance;
  return quad;
}

// Splits the 16-pixel box into cells four to a row, each 4 pixels wide. The positions are divided
// by clip[3] without a check, and update_frame calls this only with the sun in front of the view.
std::array<float, kProbeQuadFloats> probe_quads(const std::array<float, 4>& clip, std::uint32_t width,
                                                std::uint32_t height, float znear) {
  const float w = clip[3];
  const float sx = clip[0] / w, sy = clip[1] / w;
  // The screen spans 2 units, so 16 / width is half the box's width and the box runs from sx - kx
  // to sx + kx. Cell 5 is column 1, row 1, and covers sx - 0.5 * kx to sx.
  const float kx = kBoxPixels / static_cast<float>(width), ky = kBoxPixels / static_cast<float>(height);
  const float depth = (1 - znear / (kSunDistance * w)) * (clip[2] / w);
  std::array<float, kProbeQuadFloats> out{};
  std::size_t at = 0;
  for (std::size_t j = 0; j < kProbeQuads; ++j) {
    const float c = static_cast<float>(j % 4), r = static_cast<float>(j / 4);
    const float x0 = sx + (-1 + 0.5f * c) * kx, x1 = sx + (-1 + 0.5f * (c + 1)) * kx;
    const float y0 = sy + (-1 + 0.5f * r) * ky, y1 = sy + (-1 + 0.5f * (r + 1)) * ky;
    // Two triangles per cell, six vertices of three floats. The 12-byte stride in probe_pipeline
    // and the 6 * i first vertex in draw depend on this layout.
    for (const auto& [x, y] : {std::pair{x0, y1}, {x1, y1}, {x0, y0}, {x0, y0}, {x1, y1}, {x1, y0}}) {
      out[at++] = x;
      out[at++] = y;
      out[at++] = depth;
    }
  }
  return out;
}

std::optional<SunSpriteQuad> update(SunProbe& probe, const SunFlareSettings& settings, bool draw_sun,
                                    const SceneView& view, SunSight* sight, std::optional<double> fresh) {
  // The outputs are cleared before the early return, so a frame without a sun shows no flare or
  // tint left from the one before.
  probe.frame_counter += 1;
  probe.flare.present = 0;
  probe.tint.present = 0;
  if (probe.mode != Mode::CpuOnly) probe.mode = Mode::Idle;
  // Taken before the early return as well, so last_time_ms keeps up while the sun is off and its
  // return does not cause one huge fade step.
  const std::int32_t elapsed = elapsed_ms(view.time_ms, probe.last_time_ms);
  if (!draw_sun || !settings.present) return std::nullopt;

  const Vec3& d = settings.sun_direction;
  probe.sun_dot = dot(d, view.forward);
  // With 0 as the fourth component the camera's position drops out, which places the sun
  // infinitely far away.
  const auto clip = transform(view.view_projection, {d[0], d[1], d[2], 0});
  if (probe.sun_dot <= 0) {
    probe.visibility = 0;
  } else if (probe.mode != Mode::CpuOnly) {
    // Without a new readback the last visibility stays in force, since results arrive frames later
    // and not in every frame.
    if (fresh) probe.visibility = static_cast<float>(*fresh);
  } else {
    probe.visibility = screen_box_visibility(clip, view.width, view.height);
    // The ray is cast only when part of the box is on screen. A hit sets visibility to 0 outright,
    // while a clear ray keeps the box's share.
    if (probe.visibility != 0 && sight) {
      const Vec3 to{view.eye[0] + d[0] * kSightDistance, view.eye[1] + d[1] * kSightDistance,
                    view.eye[2] + d[2] * kSightDistance};
      if (sight->blocked(view.eye, to, probe.sight_hint)) probe.visibility = 0;
    }
  }

  // Runs even at zero visibility, which is what lets the effects fade out gradually instead of
  // vanishing.
  const Effects effects =
      fade_effects(probe.fades, settings, probe.visibility, probe.sun_dot, static_cast<float>(elapsed));
  if (effects.flare_on && clip[3] > 0) {
    const std::uint8_t alpha = unit_byte(effects.flare_alpha);
    if (alpha != 0) {
      probe.flare = {.present = 1,
                     .position = {clip[0] / clip[3], clip[1] / clip[3]},
                     .size = {effects.flare_size / 640.0f, effects.flare_size / 480.0f},
                     .alpha = alpha};
    }
  }
  const std::uint8_t glare = unit_byte(effects.glare_lightening);
  const std::uint8_t blind = unit_byte(effects.blind_darkening);
  if (glare != 0 || blind != 0) probe.tint = {.present = 1, .color = {glare, glare, glare, blind}};
  // The sprite quad is returned whenever the sun is in front, whatever the measured visibility is.
  if (probe.sun_dot > 0) return sprite_quad(d, view.eye, settings.sprite_size);
  return std::nullopt;
}

}  // namespace render::sun_probe

namespace render::sun_probe {
namespace {

constexpr std::string_view kProbeShader = R"(@vertex
fn vs(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> {
  return vec4<f32>(position, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
  return vec4<f32>(0.0, 0.0, 0.0, 0.0);
}
)";

// On failure the error is recorded and an empty T returned, so callers that need the object have
// to test it.
template <class T>
T made(const gpu::GpuContext& context, util::Result<T> result) {
  if (result) return std::move(*result);
  gpu::record_error(context, result.error().message);
  return {};
}

gpuapi::RenderPipeline probe_pipeline(const gpu::GpuContext& context, const ProbeKey& key) {
  const auto module = made(context, context.device.create_shader_module({.label = "sun probe", .wgsl = kProbeShader}));
  const auto layout = made(context, context.device.create_pipeline_layout({.label = "sun probe"}));
  if (!module || !layout) return {};
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = "sun probe";
  descriptor.layout = layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entry_point = "vs";
  descriptor.vertex.buffers = {{.array_stride = 12, .attributes = {{.format = gpuapi::VertexFormat::Float32x3}}}};
  gpuapi::DepthStencilState depth;
  depth.format = key.depth;
  // The probe tests against the scene's depth but must not change it, or one cell could affect
  // later drawing. Colour writes are off too, though the colour format still has to match the
  // pass.
  depth.depth_write_enabled = false;
  depth.depth_compare = gpuapi::CompareFunction::LessEqual;
  depth.stencil_read_mask = 0;
  depth.stencil_write_mask = 0;
  descriptor.depth_stencil = depth;
  descriptor.multisample.count = std::max<std::uint32_t>(key.samples, 1);
  descriptor.fragment = gpuapi::FragmentState{
      .module = module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{.format = key.color, .write_mask = gpuapi::ColorWrites::None}}};
  return made(context, context.device.create_render_pipeline(descriptor));
}

// The flag has to be cleared before the slot is used again, or collect would take the old signal
// for the new readback.
void free_slot(SunProbeSlot& slot) {
  slot.ready->store(false);
  slot.in_flight = false;
}

// The newest fraction among the finished readbacks, oldest first.
std::optional<double> collect(SunProbe& probe, const gpu::GpuContext& context) {
  // Does not wait; it gives finished mappings a chance to run their callbacks before the flags are
  // read below.
  context.device.poll(gpuapi::PollType::Poll);
  std::array<std::size_t, kProbeSlots> ready{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < kProbeSlots; ++i)
    if (probe.slots[i].in_flight && probe.slots[i].ready->load()) ready[count++] = i;
  // Oldest submission first; three slots at most.
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && probe.slots[ready[j]].submit_frame < probe.slots[ready[j - 1]].submit_frame; --j)
      std::swap(ready[j], ready[j - 1]);
  std::optional<double> fresh;
  for (std::size_t r = 0; r < count; ++r) {
    SunProbeSlot& slot = probe.slots[ready[r]];
    // The map callback sets ready whatever its status, so a failed mapping gets this far too. It
    // yields no counts, but the slot is still released.
    const auto mapped = slot.staging.mapped_range(0, kProbeCountBytes);
    if (mapped) {
      std::array<std::uint64_t, kProbeQuads> counts{};
      std::memcpy(counts.data(), mapped->data(), sizeof counts);
      fresh = fraction_of_counts(counts, slot.expected_samples);
    }
    // The buffer must be unmapped before the slot is offered again, because a mapped buffer cannot
    // be the target of a submitted copy.
    slot.staging.unmap();
    free_slot(slot);
  }
  return fresh;
}

}  // namespace

SunProbe create(const gpu::GpuContext& context) {
  SunProbe probe;
  const auto backend = context.adapter.info().backend;
  if (backend == gpuapi::Backend::Gl || backend == gpuapi::Backend::BrowserWebGpu) {
    // Returns before any GPU object is made. This mode is permanent: update leaves it alone, and
    // the GPU steps return early when they see it.
    probe.mode = Mode::CpuOnly;
    return probe;
  }
  using gpuapi::BufferUsage;
  probe.queries = made(context, context.device.create_query_set(
                                    {.label = "sun probe", .type = gpuapi::QueryType::Occlusion, .count = kProbeQuads}));
  // A mappable read buffer can only be a copy destination, so the query results land here first
  // and are then copied to a slot's staging buffer.
  probe.resolve = made(context, context.device.create_buffer({.label = "sun probe resolve",
                                                              .size = kProbeCountBytes,
                                                              .usage = BufferUsage::QueryResolve | BufferUsage::CopySrc}));
  probe.quads = made(context, context.device.create_buffer(
                                  {.label = "sun probe quad", .size = kProbeQuadBytes, .usage = BufferUsage::Vertex | BufferUsage::CopyDst}));
  for (auto& slot : probe.slots)
    slot.staging = made(context, context.device.create_buffer({.label = "sun probe staging",
                                                               .size = kProbeCountBytes,
                                                               .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
  return probe;
}

std::optional<SunSpriteQuad> update_frame(SunProbe& probe, const gpu::GpuContext& context,
                                          const SunFlareSettings& settings, bool draw_sun, const SceneView& view,
                                          SunSight* sight, const ProbeKey& key) {
  // Finished readbacks are gathered first, both to feed this frame's update and to free slots for
  // the search below.
  const std::optional<double> fresh = probe.mode == Mode::CpuOnly ? std::nullopt : collect(probe, context);
  auto quad = update(probe, settings, draw_sun, view, sight, fresh);
  if (probe.mode == Mode::CpuOnly || !draw_sun || !settings.present || probe.sun_dot <= 0) return quad;
  const auto free = std::find_if(probe.slots.begin(), probe.slots.end(), [](const SunProbeSlot& s) { return !s.in_flight; });
  if (free == probe.slots.end()) return quad;  // all three still in flight: no probe this frame
  probe.mode = Mode::Drawn;
  probe.current_slot = static_cast<std::size_t>(free - probe.slots.begin());
  // Kept with the slot because the sample count may change before the result is read. The 256
  // pixels of the box at 4 samples give 1024.
  free->expected_samples = 256 * std::max<std::uint32_t>(key.samples, 1);
  if (!probe.pipeline || probe.key != key) {
    probe.pipeline = probe_pipeline(context, key);
    probe.key = key;
  }
  const Vec3& d = settings.sun_direction;
  const auto clip = transform(view.view_projection, {d[0], d[1], d[2], 0});
  const auto vertices = probe_quads(clip, view.width, view.height, view.znear);
  context.queue.write_buffer(probe.quads, 0, std::as_bytes(std::span(vertices)));
  return quad;
}

// Does nothing unless update_frame claimed a slot this frame. The pass has to match the pipeline's
// formats and sample count and carry probe.queries as its occlusion query set.
void draw(SunProbe& probe, gpuapi::RenderPass& pass, std::uint32_t width, std::uint32_t height) {
  if (probe.mode != Mode::Drawn || !probe.pipeline) return;
  pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
  pass.set_pipeline(probe.pipeline);
  pass.set_vertex_buffer(0, probe.quads);
  for (std::uint32_t i = 0; i < kProbeQuads; ++i) {
    pass.begin_occlusion_query(i);
    pass.draw(6, 1, 6 * i);
    pass.end_occlusion_query();
  }
}

// Has to be recorded after the pass holding the queries has ended and before the encoder's
// commands are submitted.
void resolve(SunProbe& probe, gpuapi::CommandEncoder& encoder) {
  if (probe.mode != Mode::Drawn) return;
  encoder.resolve_query_set(probe.queries, 0, kProbeQuads, probe.resolve, 0);
  encoder.copy_buffer_to_buffer(probe.resolve, 0, probe.slots[probe.current_slot].staging, 0, kProbeCountBytes);
}

// Must follow the submission: mapping the staging buffer earlier would make the submitted copy
// into it invalid.
void after_submit(SunProbe& probe) {
  if (probe.mode == Mode::CpuOnly) return;
  if (probe.mode == Mode::Drawn) {
    SunProbeSlot& slot = probe.slots[probe.current_slot];
    slot.submit_frame = probe.frame_counter;
    slot.in_flight = true;
    // The callback captures its own copy of the ready handle and not the slot, so it holds no
    // reference to the probe.
    slot.staging.map_async(gpuapi::MapMode::Read, 0, kProbeCountBytes,
                           [ready = slot.ready](gpuapi::MapStatus) { ready->store(true); });
  }
  // Back to idle, so draw and resolve do nothing until update_frame claims a slot again.
  probe.mode = Mode::Idle;
}

}  // namespace render::sun_probe
