// The sun probe: how much of the sun's disc the camera sees each frame, and the slowly fading strength of
// the flare, blind and glare effects it drives. The measure is the fraction of sixteen small quads around
// the sun's screen position that pass the depth test (GPU occlusion counts, read back frames later), or,
// without occlusion queries, the on-screen share of a 16 × 16 pixel box around the sun, zero when a sight
// line toward the sun is blocked.
//
//   const auto quad = render::sun_probe::update(probe, settings, draw_sun, view, &sight, fresh_fraction);
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "assets/zone/gfx_world.h"
#include "assets/zone/material.h"
#include "render/cull/matrix.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace render::sun_probe {

using Vec3 = std::array<float, 3>;

enum class Mode : std::uint8_t { Idle = 0, Drawn = 1, CpuOnly = 2 };

inline constexpr std::size_t kProbeQuads = 16;
inline constexpr std::size_t kProbeSlots = 3;
inline constexpr std::size_t kProbeQuadFloats = kProbeQuads * 6 * 3;
// The trace toward the sun stops at what blocks sight and at solid.
inline constexpr std::uint32_t kSightContents = 0x2003;

struct SunFlareSettings {
  std::shared_ptr<const assets::zone::Material> sprite_material{};
  std::shared_ptr<const assets::zone::Material> flare_material{};
  float sprite_size = 0;
  float flare_base_size = 0;
  float flare_min_dot = 0;
  float flare_size_range = 0;
  float flare_max_dot = 0;
  float flare_max_alpha = 0;
  std::int32_t flare_fade_in_ms = 0;
  std::int32_t flare_fade_out_ms = 0;
  float blind_min_dot = 0;
  float blind_max_dot = 0;
  float blind_max_darken = 0;
  std::int32_t blind_fade_in_ms = 0;
  std::int32_t blind_fade_out_ms = 0;
  float glare_min_dot = 0;
  float glare_max_dot = 0;
  float glare_max_lighten = 0;
  std::int32_t glare_fade_in_ms = 0;
  std::int32_t glare_fade_out_ms = 0;
  Vec3 sun_direction{};
  bool present = false;
};

// The settings a map's own sun values give before the client's sun settings replace them: the same holds and
// conversions as those (sizes halved, angles in degrees to the cosines of 0..90, fade times in seconds to
// whole milliseconds of 0..60 s, the strengths held to 0..1; negative values and not-a-number count as 0), the
// effects' direction from the angles of the effect position. Not present: the client marks the settings
// present when it first fills them.
SunFlareSettings world_sun_flare(const assets::zone::SunFlare& flare);

// The camera record of the frame.
struct SceneView {
  Mat4 view_projection = kIdentity;  // camera-relative
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  Vec3 eye{};
  Vec3 forward{};
  float znear = 4;
  std::int32_t time_ms = 0;
};

struct Fades {
  float flare = 0;
  float blind = 0;
  float glare = 0;
};
struct Effects {
  bool flare_on = false;
  float flare_alpha = 0;
  float flare_size = 0;
  float blind_darkening = 0;
  float glare_lightening = 0;
};
// Moves the three fades toward their targets by `elapsed_ms`.
Effects fade_effects(Fades& fades, const SunFlareSettings& settings, float visibility, float sun_dot, float elapsed_ms);

// Sixteen occlusion counts as a visible fraction: counts of only 0 and 1 (boolean occlusion) by the number
// set, larger ones by their sum over the samples a fully visible probe gives, at most 1.
double fraction_of_counts(std::span<const std::uint64_t, kProbeQuads> counts, std::uint32_t expected_samples);

// The on-screen share of the 16 × 16 pixel box around the sun's clip position.
float screen_box_visibility(const std::array<float, 4>& clip, std::uint32_t width, std::uint32_t height);

// Milliseconds since `last_ms`, 10 on the first frame and when time went back; `last_ms` becomes `now_ms`.
std::int32_t elapsed_ms(std::int32_t now_ms, std::int32_t& last_ms);

using SunSpriteQuad = std::array<Vec3, 4>;
SunSpriteQuad sprite_quad(const Vec3& sun_direction, const Vec3& eye, float sprite_size);

// The six vertices of each of the sixteen probe quads (x, y, depth), a 4 × 4 grid over 16 × 16 pixels.
std::array<float, kProbeQuadFloats> probe_quads(const std::array<float, 4>& clip, std::uint32_t width,
                                                std::uint32_t height, float znear);

// Whether the line toward the sun is blocked; `hint` is the last blocker and is replaced by this one's.
class SunSight {
 public:
  virtual ~SunSight() = default;
  virtual bool blocked(const Vec3& from, const Vec3& to, std::uint32_t& hint) = 0;
};

struct FlareOutput {
  std::uint32_t present = 0;
  std::array<float, 2> position{};
  std::array<float, 2> size{};
  std::uint8_t alpha = 0;
};
struct TintOutput {
  std::uint8_t present = 0;
  std::array<std::uint8_t, 4> color{};
};

// One readback slot: the probe's sixteen counts copied after a frame, mapped a frame or more later.
struct SunProbeSlot {
  gpuapi::Buffer staging{};  // "sun probe staging"
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t submit_frame = 0;
  std::uint32_t expected_samples = 1;
  bool in_flight = false;
};

// The scene pass's target the probe pipeline was built for.
struct ProbeKey {
  gpuapi::TextureFormat color = gpuapi::TextureFormat::Rgba8Unorm;
  gpuapi::TextureFormat depth = gpuapi::TextureFormat::Depth32Float;
  std::uint32_t samples = 1;
  bool operator==(const ProbeKey&) const = default;
};

inline constexpr std::uint64_t kProbeCountBytes = kProbeQuads * 8;
inline constexpr std::uint64_t kProbeQuadBytes = kProbeQuadFloats * 4;

struct SunProbe {
  Mode mode = Mode::Idle;
  std::size_t current_slot = 0;
  std::array<SunProbeSlot, kProbeSlots> slots{};
  std::optional<ProbeKey> key{};
  gpuapi::RenderPipeline pipeline{};
  gpuapi::QuerySet queries{};   // "sun probe"
  gpuapi::Buffer resolve{};     // "sun probe resolve"
  gpuapi::Buffer quads{};       // "sun probe quad"

  FlareOutput flare{};
  TintOutput tint{};
  float visibility = 0;
  float sun_dot = 0;
  Fades fades{};
  std::int32_t last_time_ms = 0;
  std::uint64_t frame_counter = 0;
  std::uint32_t sight_hint = 0;
};

// Measures with occlusion queries unless the back end is OpenGL or a browser's WebGPU.
SunProbe create(const gpu::GpuContext& context);

// The frame's update with the GPU's side: finished readbacks are taken in, and while the sun is ahead a free
// slot is taken and the probe quads written for this frame's draw.
std::optional<SunSpriteQuad> update_frame(SunProbe& probe, const gpu::GpuContext& context,
                                          const SunFlareSettings& settings, bool draw_sun, const SceneView& view,
                                          SunSight* sight, const ProbeKey& key);
// Inside the scene pass.
void draw(SunProbe& probe, gpuapi::RenderPass& pass, std::uint32_t width, std::uint32_t height);
// After the scene pass: the counts to the slot's staging buffer.
void resolve(SunProbe& probe, gpuapi::CommandEncoder& encoder);
// After the frame's submission.
void after_submit(SunProbe& probe);

// One frame's update. `fresh` is the newest fraction read back this frame (measuring mode); `sight` may be
// none (no collision world). Returns the sprite quad while the sun is ahead.
std::optional<SunSpriteQuad> update(SunProbe& probe, const SunFlareSettings& settings, bool draw_sun,
                                    const SceneView& view, SunSight* sight, std::optional<double> fresh);

}  // namespace render::sun_probe
