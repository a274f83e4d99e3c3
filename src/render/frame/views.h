// The frame's views besides the main one, as far as they are plain arithmetic over the world: the spot
// shadow atlas and its lookups, the constant blocks lit draws are drawn with (one per world light, one per
// dynamic light), the objects each shadow, light and cookie view draws, and the frame's choice of world spot
// lights that cast shadows, fading in and out. The draw lists are built from these by the draw-list
// builders.
//
//   render::renderer::light_receivers(world, light, seen.surfaces, seen.static_models, receivers);
//   const auto block = render::renderer::dynamic_light_block(main, light, eye, renderer.light_attenuation);
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "render/cull/cull.h"
#include "render/cull/sun.h"
#include "render/lights/dlight.h"
#include "render/material/constants.h"
#include "render/lights/cookie.h"
#include "render/renderer/frame.h"
#include "render/renderer/lights.h"

namespace render::renderer {

using Vec4 = std::array<float, 4>;

// a × b: b applied first.
Mat4 multiply(const Mat4& a, const Mat4& b);

inline constexpr std::size_t kSpotSlots = 4;
// Slot s of the spot atlas: clip x and y into the slot's quarter of the 512 × 2,048 map.
Mat4 spot_atlas_lookup(std::size_t slot);
// Code constant 9 of a spot shadow view.
Vec4 spot_shadow_parameters(std::uint8_t shadow_mode, float radius);
// Code constant 50 of a light block whose light casts a spot shadow.
inline constexpr Vec4 kShadowPixelConstants{1.0f / 2048, 1.0f / 4096, 1.0f / 1024, -1.0f / 8192};

struct SpotEntry {
  Mat4 lookup = kIdentity;  // the atlas lookup times the light's view-projection
  float fade = 0;
};

material::FrameConstants world_light_block(const material::FrameConstants& main, const LightRecord& light,
                                           const Vec3& eye, const SpotEntry* spot);
material::FrameConstants dynamic_light_block(const material::FrameConstants& main, const dlight::DynamicLight& light,
                                             const Vec3& eye, const LightAttenuation& attenuation);
// A dynamic spot given atlas slot `slot`: its lookup, the shadow pixel constants and the shadow flag.
void add_spot_shadow(material::FrameConstants& block, const Mat4& view_projection, std::size_t slot);

// The sun's shadow set-up in the main block: its lookup, and code constants 32 and 33.
void apply_sun_shadows(material::FrameConstants& main, const sun::SunShadowSetup& setup);
// The block a cascade's casters draw with: code constant 9 its colour terms in shadow mode 2, else its depth
// terms.
material::FrameConstants cascade_block(const sun::ShadowCascade& cascade, const Vec3& eye, std::uint8_t shadow_mode);
// The block a spot shadow's casters draw with.
material::FrameConstants spot_shadow_block(const Mat4& view_projection, const Vec3& eye, std::uint8_t shadow_mode,
                                           float radius);
// A block per world light that is not off, by light index; lights with a spot entry get its lookup and fade.
void world_light_blocks(const material::FrameConstants& main, std::span<const LightRecord> lights, const Vec3& eye,
                        const std::map<std::uint8_t, SpotEntry>& spots,
                        std::map<std::uint8_t, material::FrameConstants>& out);

// The box (lo, hi) is wholly outside one of the planes.
bool box_outside(std::span<const cull::Plane> planes, const Vec3& lo, const Vec3& hi);

struct ObjectLists {
  std::vector<std::uint32_t> surfaces{};
  std::vector<std::uint32_t> static_models{};
  void clear() {
    surfaces.clear();
    static_models.clear();
  }
};

// Surfaces flagged for the sun pass and the sun light's static models, inside the cascade's planes.
void sun_cascade_casters(const assets::zone::GfxWorld& world, std::span<const cull::Plane> planes, ObjectLists& out);
// The surfaces and static models the world light's lists name, inside the light's planes.
void spot_light_casters(const assets::zone::GfxWorld& world, std::uint8_t light, std::span<const cull::Plane> planes,
                        ObjectLists& out);
// The visible surfaces and static models the light touches, each list the 512 nearest the light.
void light_receivers(const assets::zone::GfxWorld& world, const dlight::DynamicLight& light,
                     std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                     ObjectLists& out);
// The visible surfaces and static models overlapping centre ± 2 × radius, each list the 512 nearest the centre.
void cookie_receivers(const assets::zone::GfxWorld& world, const Vec3& centre, float radius,
                      std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                      ObjectLists& out);

// What the world spot shadows keep from frame to frame, and their working lists.
struct SpotShadowState {
  std::vector<dlight::ShadowFade> chosen{};
  std::vector<std::uint32_t> previous{};
  std::vector<std::uint8_t> light_set{};
  std::vector<SpotScore> scored{};
  std::vector<std::uint32_t> candidates{};
  void clear() {
    chosen.clear();
    previous.clear();
  }
};
struct ChosenSpot {
  std::uint32_t slot = 0;
  std::uint8_t light = 0;
  Mat4 view_projection = kIdentity;  // world space
  SpotEntry entry{};
};
struct SpotChoiceInputs {
  Vec3 eye{};
  Vec3 forward{};
  float step = 0;       // seconds since the last frame, held to 0..0.1
  float fade_time = 1;  // sm_spotShadowFadeTime
  std::uint64_t limit = 4;  // sm_maxLights
};
// The spot lights of the visible surfaces and static models compete by score; the fading set is updated and
// each of its lights that is on gets the slot of its place in the set.
void choose_world_spots(SpotShadowState& state, const assets::zone::GfxWorld& world,
                        std::span<const LightRecord> lights, std::span<const std::uint32_t> surfaces,
                        std::span<const std::uint32_t> static_models, const SpotChoiceInputs& in,
                        std::vector<ChosenSpot>& out);

// One dynamic light the frame draws: its scissor rectangle, constant block and receivers, and the atlas
// slot of its spot shadow when it got one.
struct DynamicLightView {
  std::size_t light = 0;  // index into the frame's dynamic lights
  dlight::PixelRect rect{};
  material::FrameConstants block{};
  ObjectLists receivers{};
  std::optional<std::uint32_t> spot_slot{};
  Mat4 view_projection = kIdentity;  // world space, with a spot slot
};
struct DynamicLightInputs {
  const material::FrameConstants* main = nullptr;
  Mat4 camera_view_projection = kIdentity;  // camera-relative
  std::span<const cull::Plane> planes{};
  Vec3 eye{};
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool spot_target = false;          // the spot shadow atlas exists
  std::uint32_t spot_entries = 0;    // slots the world spots took
};
// The lists the planning of dynamic lights and cookies works in, kept by the caller from frame to frame so
// that a steady frame's planning allocates nothing.
struct PlanScratch {
  std::vector<std::size_t> picked_lights{};
  std::vector<std::uint64_t> cookie_candidates{};
  std::vector<cookie::Volume> cookie_spheres{};
  std::vector<cookie::ShadowCookie> cookies{};
};

// The lights dlight::select picks, each with a rectangle on screen; none while the list is empty, the limit
// is 0 or fullbright is on. Spots take the free atlas slots while dynamic spot shadows are allowed.
void plan_dynamic_lights(std::span<const dlight::DynamicLight> lights, const RenderSettings& settings,
                         const LightAttenuation& attenuation, const assets::zone::GfxWorld& world,
                         std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                         const DynamicLightInputs& in, std::vector<DynamicLightView>& out, PlanScratch& scratch);

// One shadow cookie of the frame: its caster model, atlas cell, and the receivers within twice its radius.
struct CookieView {
  cookie::ShadowCookie cookie{};
  std::uint64_t model = 0;  // index into the frame's models
  std::uint32_t cell = 0;
  ObjectLists receivers{};
};
// Cookies are drawn only without shadow maps, with cookies on, a count above 0 and a sun in the world.
bool cookies_wanted(const RenderSettings& settings, bool world_has_sun);
void plan_cookies(std::span<const ModelDraw> models, const RenderSettings& settings, bool world_has_sun,
                  const Vec3& eye, const Vec3& sun_direction, const assets::zone::GfxWorld& world,
                  std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                  std::vector<CookieView>& out, PlanScratch& scratch);

}  // namespace render::renderer
