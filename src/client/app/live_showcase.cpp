/*
 * Wraps the loaded model library and the placed stage as client parts, feeds the stage's posed
 * models to the renderer, and translates option, dvar, view and sun records into the renderer's
 * settings. The library is loaded first, because placing a stage borrows it together with a
 * renderer whose world is already in place. A step then poses into the showcase part's own list
 * and copies that list into the renderer's. The settings functions write into records the caller
 * owns, field by field, so where two sources name the same field the later write wins.
 */
#include "client/app/live_showcase.h"

#include <cstdint>
#include <utility>

#include "client/loader/gpu_steps.h"
#include "util/check.h"

namespace app {

std::expected<PartPtr, std::string> load_library_part(const std::filesystem::path& install, std::string_view game,
                                                      std::string_view map) {
  auto library = models::library_load(install, game, map);
  // The error is moved into a new unexpected because the two results carry different value types.
  // The success path may dereference only after this test.
  if (!library) return std::unexpected(std::move(library).error());
  return std::make_unique<ModelLibraryPart>(std::move(*library));
}

// Both pointers count, since placing the stage dereferences sun_world and reads light_grid through
// gfx_world. The sight tester is not part of this answer; it is passed on as the raw pointer it
// holds.
bool has_collision_world(const render::renderer::Renderer& renderer) {
  return renderer.geometry.sun_world != nullptr && renderer.geometry.gfx_world != nullptr;
}

std::expected<PartPtr, std::string> place_showcase_part(models::ModelLibrary& library,
                                                        render::renderer::Renderer& renderer,
                                                        const flythrough::FlyPath& path, std::string_view weapon,
                                                        std::size_t model_count, gpuapi::TextureFormat format) {
  // Must come before the call below, whose arguments already dereference both worlds.
  ORVIK_CHECK(has_collision_world(renderer), "the showcase is placed on a world without collision data");
  auto stage = showcase::start(library, *renderer.geometry.sun_world, renderer.geometry.gfx_world->light_grid,
                               renderer.geometry.sight_tester.get(), path, weapon, model_count);
  // A failed start leaves before the player models are loaded or pipelines warmed.
  if (!stage) return std::unexpected(std::move(stage).error());
  // The rows are the library's player bodies: their materials and pipelines are made now, not in the frames.
  loader::load_player_models(renderer, library);
  // Follows the load, as warming earlier would miss the materials the load brings in.
  render::renderer::warm_all_pipelines(renderer, format);
  return std::make_unique<ShowcasePart>(std::move(*stage));
}

// Draws are reused between frames, so a ModelDraw field not written here would keep the value of
// whatever model last held the slot. A new field that varies by model needs a line here.
void assign_model_draw(const models::ModelPart& part, render::renderer::ModelDraw& draw) {
  // The level-of-detail overrides and the cookie have no counterpart in a part, so they are put
  // back to zero.
  draw.forced_lod = 0;
  draw.forced_lod_index = 0;
  draw.pose.assign(part.transforms.begin(), part.transforms.end());  // keeps the pose list's room
  draw.model = part.model;
  draw.hidden_parts = part.hidden;
  draw.origin = part.origin;
  draw.angles = part.angles;
  draw.scale = part.scale;
  draw.lighting_origin = part.lighting_origin;
  draw.view_model = part.view_model;
  draw.cookie = 0;
}

void put_model_draws(std::span<const models::ModelPart> parts, std::vector<render::renderer::ModelDraw>& models) {
  // Old draws are overwritten in place and only the surplus is destroyed: with 3 draws and 2 parts
  // the third goes, along with its pose buffer. An empty span clears the list.
  if (models.size() > parts.size()) models.resize(parts.size());
  models.reserve(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const models::ModelPart& part = parts[k];
    // True only once the old draws are used up. Starting from an empty list, k equals the size on
    // each pass, so one default draw is appended and then filled.
    if (k == models.size()) models.emplace_back();
    assign_model_draw(part, models[k]);
  }
}

void step_showcase(ShowcasePart& showcase, float delta, std::vector<render::renderer::ModelDraw>& models) {
  // Fills showcase.parts, which the next call reads; in the other order the renderer would get the
  // previous step's poses.
  showcase::frame(showcase.stage, delta, showcase.parts);
  put_model_draws(showcase.parts, models);
}

ViewInputs showcase_camera(const showcase::ShowcaseStage& stage) {
  ViewInputs camera;
  // Only the third coordinate is raised, so an anchor of {100, -50, 8} gives a height of 8 +
  // kViewHeight. Pitch and roll keep their defaults.
  camera.origin = {stage.anchor[0], stage.anchor[1], stage.anchor[2] + showcase::kViewHeight};
  camera.yaw = stage.yaw;
  return camera;
}

namespace {

// The light limits and levels of detail, which the command line sets and the dvars set again, under the same
// names in both records.
template <class Settings>
void apply_lights_and_detail(const Settings& settings, render::renderer::RenderSettings& renderer) {
  // Works for any record with these member names; renaming one in either display record stops its
  // instantiation from compiling.
  renderer.dynamic_light_limit = settings.dlight_limit;
  renderer.spot_start_radius = settings.spot_start_radius;
  renderer.spot_end_radius = settings.spot_end_radius;
  renderer.spot_fov_inner_fraction = settings.spot_inner_fraction;
  renderer.spot_brightness = settings.spot_brightness;
  renderer.cookie_count = settings.shadow_cookie_count;
  renderer.spot_shadow_limit = settings.max_spot_shadows;
  // In both pairs index 0 is for rigid models and index 1 for skinned ones.
  renderer.lod_scale_rigid = settings.lod_scale[0];
  renderer.lod_scale_skinned = settings.lod_scale[1];
  renderer.lod_bias_rigid = settings.lod_bias[0];
  renderer.lod_bias_skinned = settings.lod_bias[1];
}

}  // namespace

void apply_render_settings(const display::RenderSettings& settings, render::renderer::RenderSettings& renderer) {
  renderer.fog_allowed = settings.fog ? 1 : 0;
  renderer.lights_allowed = settings.primary_lights ? 1 : 0;
  // The enum's number is the renderer's mode, with Off as 0 and Color as 2, so renumbering
  // ShadowMode changes what is drawn.
  renderer.shadow_mode = static_cast<std::uint8_t>(settings.sun_shadows);
  apply_lights_and_detail(settings, renderer);
}

void map_load_textures(const display::DisplaySettings& settings, loader::MapLoadRequest& request) {
  // Without the manual switch the request's picmip stays as the caller left it, whereas the filter
  // below is set in either case.
  if (settings.picmip_manual) request.picmip = {settings.picmip, settings.picmip_bump, settings.picmip_spec};
  request.texture_filter = render::material::FilterSettings{
      .anisotropy_max = settings.aniso_max, .anisotropy_min = settings.aniso_min, .mip_mode = settings.mip_mode};
}

void apply_display_settings(const display::RenderSettings& options, const display::DisplaySettings& settings,
                            render::renderer::RenderSettings& renderer) {
  const auto flag = [](bool on) -> std::uint8_t { return on ? 1 : 0; };
  apply_render_settings(options, renderer);
  renderer.aspect_override = settings.aspect;
  // Writes the same fields apply_render_settings has just filled, so a light limit of 2 from the
  // options and 1 from the settings ends as 1. Fog and primary lights are not written again and
  // stay with the options.
  apply_lights_and_detail(settings, renderer);
  // Cleared first, so that a tweak from an earlier call does not outlive settings that hold none.
  renderer.dof_tweak = {};
  if (const auto& t = settings.dof_tweak) {
    renderer.dof_tweak = {.enabled = 1, .view_model_start = t->view_model_start, .view_model_end = t->view_model_end,
                          .near_start = t->near_start, .near_end = t->near_end, .far_start = t->far_start,
                          .far_end = t->far_end, .near_blur = t->near_blur, .far_blur = t->far_blur};
  }
  renderer.clear_color = settings.clear_color;
  renderer.clear_color2 = settings.clear_color2;
  renderer.clear_mode = settings.clear_mode;
  renderer.developer = flag(settings.developer);
  renderer.dof_bias = settings.dof_bias;
  renderer.sample_count = settings.aa_samples;
  renderer.spot_shadow_fade_time = settings.spot_shadow_fade_time;
  renderer.specular = flag(settings.specular);
  renderer.dof_enable = flag(settings.dof_enabled);
  renderer.glow_allowed = flag(settings.glow_allowed);
  renderer.shadow_cookies = flag(settings.shadow_cookies);
  renderer.spot_shadows = flag(settings.spot_shadows_enabled);
  renderer.dynamic_spot_shadows = flag(settings.spot_light_shadows);
  renderer.post_scene_split = flag(settings.distortion);
  renderer.sun = flag(settings.draw_sun);
  renderer.float_z_feather = flag(settings.z_feather);
  renderer.water_animation = flag(settings.draw_water);
  renderer.fullbright = flag(settings.fullbright);
  // Replaces the mode set through apply_render_settings: Color stays 2 while shadows are enabled
  // and becomes 0 when they are not.
  renderer.shadow_mode =
      render::renderer::shadow_mode(static_cast<std::uint8_t>(options.sun_shadows), settings.shadows_enabled);
}

void apply_view_record(const ViewRecord& view, render::renderer::RenderSettings& renderer) {
  renderer.znear = view.znear;
  renderer.znear_view_model = view.znear_depthhack;
  renderer.zfar = view.zfar;
  renderer.outdoor = view.outdoor ? 1 : 0;
  renderer.outdoor_away_bias = view.outdoor_away_bias;
  renderer.outdoor_down_bias = view.outdoor_down_bias;
  renderer.outdoor_feather = view.outdoor_feather;
  render::renderer::LightTweaks& tweaks = renderer.light_tweaks;
  tweaks.sun_light = view.sun_light;
  tweaks.ambient = view.ambient;
  tweaks.sun_color = view.sun_color;
  // Emptied before the test, so a record without a direction removes the one from an earlier
  // frame. From {10, 90, 5} the pitch is 10, the yaw 90, and the 5 is not used.
  tweaks.sun_direction.reset();
  if (view.sun_direction) tweaks.sun_direction = render::renderer::SunDirectionTweak{.pitch = (*view.sun_direction)[0], .yaw = (*view.sun_direction)[1]};
}

// Values pass over unconverted even where the names differ: a flare_min_angle of 0.5 becomes a
// flare_min_dot of 0.5, and a flare_max_size of 600 becomes a flare_size_range of 600.
void apply_sun_effects(const SunEffects& sun, render::sun_probe::SunFlareSettings& flare) {
  flare.sprite_size = sun.sprite_size;
  flare.flare_base_size = sun.flare_min_size;
  flare.flare_size_range = sun.flare_max_size;
  flare.flare_min_dot = sun.flare_min_angle;
  flare.flare_max_dot = sun.flare_max_angle;
  flare.flare_max_alpha = sun.flare_max_alpha;
  flare.flare_fade_in_ms = sun.flare_fade_in;
  flare.flare_fade_out_ms = sun.flare_fade_out;
  flare.blind_min_dot = sun.blind_min_angle;
  flare.blind_max_dot = sun.blind_max_angle;
  flare.blind_max_darken = sun.blind_max_darken;
  flare.blind_fade_in_ms = sun.blind_fade_in;
  flare.blind_fade_out_ms = sun.blind_fade_out;
  flare.glare_min_dot = sun.glare_min_angle;
  flare.glare_max_dot = sun.glare_max_angle;
  flare.glare_max_lighten = sun.glare_max_lighten;
  flare.glare_fade_in_ms = sun.glare_fade_in;
  flare.glare_fade_out_ms = sun.glare_fade_out;
  flare.sun_direction = sun.direction;
  // Presence follows sun.filled, while the numbers above are written whatever it says.
  flare.present = sun.filled;
}

const assets::zone::GfxWorld* view_world(const std::optional<render::LoadedWorld>& renderer_world,
                                         const std::optional<render::LoadedWorld>& started_world) {
  // The order of this list is the priority. It holds addresses, so neither optional is copied.
  for (const auto* world : {&renderer_world, &started_world}) {
    // A world that is loaded but has no gfx_world is passed over in favour of the next. The result
    // is a borrowed pointer, valid only while something still owns that world.
    if (*world && (*world)->gfx_world) return (*world)->gfx_world.get();
  }
  return nullptr;
}

WorldLights world_lights(const assets::zone::SunLightParams& sun) {
  // Designated initializers have to follow the declaration order of WorldLights, so reordering its
  // members means reordering these.
  return WorldLights{.ambient = sun.ambient,
                     .ambient_color = sun.ambient_color,
                     .diffuse_fraction = sun.diffuse_fraction,
                     .sun_light = sun.sun_light,
                     .sun_color = sun.sun_color,
                     .sun_diffuse_color = sun.sun_diffuse_color,
                     .sun_direction = sun.sun_direction};
}

}  // namespace app
