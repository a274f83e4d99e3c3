/*
 * Drives the showcase and settings functions with records built in memory and compares the fields
 * they leave behind. The display tests start from fake dvars and go through
 * display::read_settings, so they cover the dvar names and their parsing as well as the copying;
 * the others fill the input record directly. Fields that must survive a call are given
 * recognisable values beforehand. The dvar cases each build their own target record, so none
 * depends on the row before it, while a repeated call on one record tests what carries over
 * between frames.
 */
#include "client/app/live_showcase.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/display/settings.h"
#include "client/display/testing/fake_dvars.h"
#include "render/renderer/frame.h"

namespace app {
namespace {

// Builds a part whose contents can be told apart. Bone k is moved to {k, 0, 0}, so the last bone
// also reveals the count: 4 bones end at {3, 0, 0} and 2 bones at {1, 0, 0}. The x value separates
// the origins of two parts. Callers here pass at least one bone, because the test reads the last
// one.
models::ModelPart part_with(std::size_t bones, float x, std::uint8_t view_model) {
  models::ModelPart part;
  part.transforms.resize(bones);
  for (std::size_t k = 0; k < bones; ++k) part.transforms[k].trans = {static_cast<float>(k), 0, 0};
  // Each part gets its own empty model, so comparing the pointers shows whether a draw took the
  // model of the right part.
  part.model = std::make_shared<const assets::zone::XModel>();
  part.hidden = {1, 2, 3, 4};
  part.origin = {x, 2, 3};
  part.angles = {0, 90, 0};
  part.scale = 1.5f;
  part.lighting_origin = {x, 2, 40};
  part.view_model = view_model;
  return part;
}

// The frame's model list follows the stage's parts exactly, whatever the previous frame left, and a frame
// of the same shape reuses the room of every pose list.
TEST(LiveShowcase, ModelDrawsFollowThePartsAndKeepTheirRoom) {
  // One draw more than there are parts, so the list has to shrink.
  std::vector<render::renderer::ModelDraw> models(3);
  models[2].forced_lod = 2;
  // Slot 0 is reused, so this 7 must be back at zero after the call; the forced level above sits
  // in the slot that is removed.
  models[0].cookie = 7;
  const std::vector<models::ModelPart> parts = {part_with(4, 10, 0), part_with(2, 20, 1)};
  put_model_draws(parts, models);
  // Fatal on a mismatch, because the loop below indexes models by the number of parts.
  ASSERT_EQ(models.size(), 2u);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(k);
    const render::renderer::ModelDraw& draw = models[k];
    // Also fatal, since back() on an empty pose would be undefined.
    ASSERT_EQ(draw.pose.size(), parts[k].transforms.size());
    EXPECT_EQ(draw.pose.back().trans, parts[k].transforms.back().trans);
    EXPECT_EQ(draw.model, parts[k].model);
    EXPECT_EQ(draw.hidden_parts, parts[k].hidden);
    EXPECT_EQ(draw.origin, parts[k].origin);
    EXPECT_EQ(draw.angles, parts[k].angles);
    EXPECT_EQ(draw.scale, 1.5f);
    EXPECT_EQ(draw.lighting_origin, parts[k].lighting_origin);
    EXPECT_EQ(draw.view_model, parts[k].view_model);
    EXPECT_EQ(draw.forced_lod, 0);
    EXPECT_EQ(draw.cookie, 0);
  }

  // The second call has the same 4 bones for slot 0, so assigning them fits the existing capacity
  // and the buffer's address must not change. Rebuilding the draw instead of assigning into it
  // could move the buffer.
  const auto* first_pose = models[0].pose.data();
  put_model_draws(parts, models);
  EXPECT_EQ(models[0].pose.data(), first_pose);

  // No parts is a valid frame and must leave no draws behind.
  put_model_draws({}, models);
  EXPECT_TRUE(models.empty());
}

TEST(LiveShowcase, TheCameraStandsAtEyeHeightOverTheAnchor) {
  showcase::ShowcaseStage stage;
  stage.anchor = {100, -50, 8};
  stage.yaw = 1.25f;
  const ViewInputs camera = showcase_camera(stage);
  // The first two coordinates must come through unchanged; only the third gains the view height.
  EXPECT_EQ(camera.origin, (std::array<float, 3>{100, -50, 8 + showcase::kViewHeight}));
  EXPECT_EQ(camera.yaw, 1.25f);
  // The stage supplies no pitch or roll, so these check that the defaults are level.
  EXPECT_EQ(camera.pitch, 0);
  EXPECT_EQ(camera.roll, 0);
}

// What the command line names replaces the renderer's value; the frame's own switches stay as they were.
TEST(LiveShowcase, RenderSettingsOfTheCommandLineReachTheRenderer) {
  display::RenderSettings settings;
  settings.fog = false;
  settings.primary_lights = false;
  settings.sun_shadows = display::ShadowMode::Off;
  settings.dlight_limit = 2;
  // Paired values differ (10 and 90 here, 2 and 3 for the scales, -1 and 4 for the biases), so
  // swapping two fields in the copy would show.
  settings.spot_start_radius = 10;
  settings.spot_end_radius = 90;
  settings.spot_inner_fraction = 0.5f;
  settings.spot_brightness = 3;
  settings.shadow_cookie_count = 8;
  settings.max_spot_shadows = 1;
  settings.lod_scale = {2, 3};
  settings.lod_bias = {-1, 4};
  render::renderer::RenderSettings renderer;
  // The near plane and the map's fog switch are not named by the command line. Their values are
  // set here so that an unwanted overwrite is noticed further down.
  renderer.znear = 7;
  renderer.fog.enabled = 1;
  apply_render_settings(settings, renderer);
  EXPECT_EQ(renderer.fog_allowed, 0);
  EXPECT_EQ(renderer.lights_allowed, 0);
  EXPECT_EQ(renderer.shadow_mode, 0);
  EXPECT_EQ(renderer.dynamic_light_limit, 2u);
  EXPECT_EQ(renderer.spot_start_radius, 10);
  EXPECT_EQ(renderer.spot_end_radius, 90);
  EXPECT_EQ(renderer.spot_fov_inner_fraction, 0.5f);
  EXPECT_EQ(renderer.spot_brightness, 3);
  EXPECT_EQ(renderer.cookie_count, 8u);
  EXPECT_EQ(renderer.spot_shadow_limit, 1u);
  EXPECT_EQ(renderer.lod_scale_rigid, 2);
  EXPECT_EQ(renderer.lod_scale_skinned, 3);
  EXPECT_EQ(renderer.lod_bias_rigid, -1);
  EXPECT_EQ(renderer.lod_bias_skinned, 4);
  EXPECT_EQ(renderer.znear, 7);
  EXPECT_EQ(renderer.fog.enabled, 1);

  // The defaults leave a new renderer as it starts, and the colour shadows pass through.
  settings = {};
  // Everything else is at its default after the reset, so this is the only setting that differs.
  // Color must arrive as mode 2.
  settings.sun_shadows = display::ShadowMode::Color;
  render::renderer::RenderSettings fresh;
  apply_render_settings(settings, fresh);
  EXPECT_EQ(fresh.fog_allowed, 1);
  EXPECT_EQ(fresh.shadow_mode, 2);
  // Compared with a newly built record instead of a number, so the check is that the two defaults
  // agree, whatever their value.
  EXPECT_EQ(fresh.dynamic_light_limit, render::renderer::RenderSettings{}.dynamic_light_limit);
}

// Each display dvar reaches its field of the renderer's record over the command line's settings; what no
// dvar names stays the command line's or the renderer's own.
TEST(DisplaySettingsIntoRenderer, EachDvarReachesItsFieldOverTheCommandLine) {
  using Settings = render::renderer::RenderSettings;
  // One row: the dvars to set, a reader for the field they should reach, and the value expected
  // there. The readers capture nothing, so they convert to plain function pointers, and returning
  // double lets switches, counts and floats share one table.
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> dvars;
    double (*field)(const Settings&);
    double want;
  };
  // A row without dvars checks the default. An absent aspect override is read as 0 through
  // value_or, while "wide 16:10" must give 16 / 10 = 1.6. Switches that start on are tested by
  // turning them off and the others by turning them on, so a field that is never written cannot
  // pass by chance.
  const Case cases[] = {
      {{{"r_aaSamples", "4"}}, [](const Settings& r) -> double { return r.sample_count; }, 4},
      {{{"r_aspectRatio", "wide 16:10"}}, [](const Settings& r) -> double { return r.aspect_override.value_or(0); }, 1.6f},
      {{}, [](const Settings& r) -> double { return r.aspect_override.value_or(0); }, 0},
      {{{"r_dlightLimit", "1"}}, [](const Settings& r) -> double { return static_cast<double>(r.dynamic_light_limit); }, 1},
      {{{"r_spotLightBrightness", "9"}}, [](const Settings& r) -> double { return r.spot_brightness; }, 9},
      {{{"sc_count", "5"}}, [](const Settings& r) -> double { return static_cast<double>(r.cookie_count); }, 5},
      {{{"sm_maxLights", "2"}}, [](const Settings& r) -> double { return static_cast<double>(r.spot_shadow_limit); }, 2},
      {{{"r_lodScaleSkinned", "3"}}, [](const Settings& r) -> double { return r.lod_scale_skinned; }, 3},
      {{{"r_lodBiasRigid", "-2"}}, [](const Settings& r) -> double { return r.lod_bias_rigid; }, -2},
      {{{"sm_spotShadowFadeTime", "2"}}, [](const Settings& r) -> double { return r.spot_shadow_fade_time; }, 2},
      {{{"r_clearColor", "0.5 0.25 1"}}, [](const Settings& r) -> double { return r.clear_color[1]; }, 0.25},
      {{{"developer", "1"}}, [](const Settings& r) -> double { return r.developer; }, 1},
      {{{"r_specular", "0"}}, [](const Settings& r) -> double { return r.specular; }, 0},
      {{{"r_dof_enable", "0"}}, [](const Settings& r) -> double { return r.dof_enable; }, 0},
      {{{"r_glow_allowed", "0"}}, [](const Settings& r) -> double { return r.glow_allowed; }, 0},
      {{{"sc_enable", "1"}}, [](const Settings& r) -> double { return r.shadow_cookies; }, 1},
      {{}, [](const Settings& r) -> double { return r.shadow_cookies; }, 0},
      {{{"sm_spotEnable", "0"}}, [](const Settings& r) -> double { return r.spot_shadows; }, 0},
      {{{"r_spotLightShadows", "0"}}, [](const Settings& r) -> double { return r.dynamic_spot_shadows; }, 0},
      {{{"r_distortion", "0"}}, [](const Settings& r) -> double { return r.post_scene_split; }, 0},
      {{{"r_drawSun", "0"}}, [](const Settings& r) -> double { return r.sun; }, 0},
      {{{"r_zFeather", "0"}}, [](const Settings& r) -> double { return r.float_z_feather; }, 0},
      {{{"r_drawWater", "0"}}, [](const Settings& r) -> double { return r.water_animation; }, 0},
      // The command line chose colour shadows: sm_enable off holds them at none.
      {{}, [](const Settings& r) -> double { return r.shadow_mode; }, 2},
      {{{"sm_enable", "0"}}, [](const Settings& r) -> double { return r.shadow_mode; }, 0},
      // Protected values count only under cheats.
      {{{"r_fullbright", "1"}}, [](const Settings& r) -> double { return r.fullbright; }, 0},
      {{{"r_fullbright", "1"}, {"sv_cheats", "1"}}, [](const Settings& r) -> double { return r.fullbright; }, 1},
      {{{"r_dof_bias", "2"}, {"sv_cheats", "1"}}, [](const Settings& r) -> double { return r.dof_bias; }, 2},
      {{{"r_dof_tweak", "1"}, {"r_dof_farBlur", "3"}}, [](const Settings& r) -> double { return r.dof_tweak.enabled; }, 0},
      {{{"r_dof_tweak", "1"}, {"r_dof_farBlur", "3"}, {"sv_cheats", "1"}},
       [](const Settings& r) -> double { return r.dof_tweak.far_blur; }, 3},
  };
  display::RenderSettings options;
  // Colour shadows give the sm_enable rows something to lose: mode 2 when the dvar is left alone,
  // 0 when it is off.
  options.sun_shadows = display::ShadowMode::Color;
  // No display setting writes fog_allowed, so each row can check that this choice survives.
  options.fog = false;
  for (const Case& c : cases) {
    display::testing::FakeDvars dvars;
    // The views are copied into owned strings, and a name listed twice in a row would keep its
    // last value.
    for (const auto& [name, value] : c.dvars) dvars.values.insert_or_assign(std::string(name), std::string(value));
    // Names only the first dvar, so the r_fullbright rows with and without sv_cheats print the
    // same trace.
    const std::string trace = c.dvars.empty() ? std::string("(none)") : std::string(c.dvars.front().first);
    SCOPED_TRACE(trace);
    // Built anew for each row, so a value written by one case cannot satisfy the next.
    Settings renderer;
    renderer.fog.enabled = 1;
    renderer.znear = 7;
    apply_display_settings(options, display::read_settings(dvars), renderer);
    // Compares as floats with a small tolerance, which suits values such as 1.6f that were widened
    // to double on the way.
    EXPECT_FLOAT_EQ(c.field(renderer), c.want);
    EXPECT_EQ(renderer.fog_allowed, 0) << "the command line's switch stays";
    EXPECT_EQ(renderer.fog.enabled, 1) << "the map's fog stays";
    EXPECT_EQ(renderer.znear, 7) << "the frame's own values stay";
  }
}

// A map load's new textures take the menus' texture settings as they stand when it starts.
TEST(DisplaySettingsIntoRenderer, AMapLoadTakesTheTextureDetailAndFiltering) {
  // An empty picmip means the request must be left without one, which is different from three
  // zeros.
  struct Case {
    std::string_view what;
    std::vector<std::pair<std::string_view, std::string_view>> dvars;
    std::optional<std::array<std::uint64_t, 3>> picmip;
    render::material::FilterSettings filter;
  };
  // The second row keeps r_picmip at 0 with the manual switch on and still expects {0, 1, 1}, so a
  // chosen zero counts as a choice. The third sets a picmip of 2 without the switch and expects
  // none, yet its filter mode is taken; given by name, it must be read as 3.
  const Case cases[] = {
      {"defaults", {}, std::nullopt, {.anisotropy_max = 1, .anisotropy_min = 1, .mip_mode = 0}},
      {"the graphics menu's choices",
       {{"r_picmip_manual", "1"}, {"r_picmip", "0"}, {"r_picmip_bump", "1"}, {"r_picmip_spec", "1"},
        {"r_texFilterAnisoMax", "4"}, {"r_texFilterAnisoMin", "2"}, {"r_texFilterMipMode", "2"}},
       std::array<std::uint64_t, 3>{0, 1, 1}, {.anisotropy_max = 4, .anisotropy_min = 2, .mip_mode = 2}},
      {"detail without the manual switch", {{"r_picmip", "2"}, {"r_texFilterMipMode", "Force MipMaps Off"}},
       std::nullopt, {.anisotropy_max = 1, .anisotropy_min = 1, .mip_mode = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display::testing::FakeDvars dvars;
    for (const auto& [name, value] : c.dvars) dvars.values.insert_or_assign(std::string(name), std::string(value));
    loader::MapLoadRequest request;
    map_load_textures(display::read_settings(dvars), request);
    // Compares the optionals themselves: both empty, or both holding the same three numbers.
    EXPECT_EQ(request.picmip, c.picmip);
    // The filter is expected in each case, defaults included, and the lines below dereference it.
    ASSERT_TRUE(request.texture_filter);
    EXPECT_EQ(request.texture_filter->anisotropy_max, c.filter.anisotropy_max);
    EXPECT_EQ(request.texture_filter->anisotropy_min, c.filter.anisotropy_min);
    EXPECT_EQ(request.texture_filter->mip_mode, c.filter.mip_mode);
  }
}

TEST(ViewRecordIntoRenderer, PlanesOutdoorAndTheLightTweaksFollowEachFrame) {
  ViewRecord view;
  view.znear = 1;
  view.znear_depthhack = 0.2f;
  view.zfar = 4000;
  view.outdoor = true;
  view.outdoor_away_bias = 12;
  view.outdoor_down_bias = 3;
  view.outdoor_feather = 6;
  view.sun_light = 3;
  view.sun_color = Vec3{255, 0, 0};
  // The third number has no place in the renderer's tweak; only the first two are looked for
  // below.
  view.sun_direction = Vec3{10, 90, 5};
  render::renderer::RenderSettings renderer;
  // Set to zero beforehand so that the 1 expected later can only come from the view record.
  renderer.outdoor = 0;
  apply_view_record(view, renderer);
  EXPECT_EQ(renderer.znear, 1);
  EXPECT_EQ(renderer.znear_view_model, 0.2f);
  EXPECT_EQ(renderer.zfar, 4000);
  EXPECT_EQ(renderer.outdoor, 1);
  EXPECT_EQ(renderer.outdoor_away_bias, 12);
  EXPECT_EQ(renderer.outdoor_down_bias, 3);
  EXPECT_EQ(renderer.outdoor_feather, 6);
  EXPECT_EQ(renderer.light_tweaks.sun_light, 3);
  // The view never set an ambient value, so the tweak must stay empty and not turn into a zero.
  EXPECT_FALSE(renderer.light_tweaks.ambient);
  EXPECT_EQ(renderer.light_tweaks.sun_color, (Vec3{255, 0, 0}));
  // Fatal if empty, because pitch and yaw are read through it next.
  ASSERT_TRUE(renderer.light_tweaks.sun_direction);
  EXPECT_EQ(renderer.light_tweaks.sun_direction->pitch, 10);
  EXPECT_EQ(renderer.light_tweaks.sun_direction->yaw, 90);

  // Cheats switched off: the record holds no tweaks, and none may linger in the renderer.
  apply_view_record(ViewRecord{}, renderer);
  EXPECT_FALSE(renderer.light_tweaks.any());
  EXPECT_EQ(renderer.znear, 4);
  EXPECT_EQ(renderer.outdoor, 0);
}

// A match the menus started has only the renderer's world; its view dvars must still reach the renderer.
TEST(ViewRecordIntoRenderer, TheViewStartsFromTheRenderersWorldElseTheStartedOne) {
  // Each call makes a separate GfxWorld, so the loaded and the started world have different
  // addresses and the test can tell which one was returned.
  const auto world = [] {
    render::LoadedWorld loaded;
    loaded.gfx_world = std::make_shared<const assets::zone::GfxWorld>();
    return std::optional<render::LoadedWorld>(std::move(loaded));
  };
  const std::optional<render::LoadedWorld> loaded = world(), started = world(), none;
  // A world that is present but has no gfx_world, which is a different case from an empty
  // optional.
  const std::optional<render::LoadedWorld> without_gfx = render::LoadedWorld{};
  struct Case {
    const std::optional<render::LoadedWorld>* renderer;
    const std::optional<render::LoadedWorld>* started;
    const assets::zone::GfxWorld* want;
  };
  // Either world alone is used, the renderer's wins when both exist, one without a gfx_world gives
  // way to the started one, and two empty ones give null.
  const Case cases[] = {{&loaded, &none, loaded->gfx_world.get()},
                        {&none, &started, started->gfx_world.get()},
                        {&loaded, &started, loaded->gfx_world.get()},
                        {&without_gfx, &started, started->gfx_world.get()},
                        {&none, &none, nullptr}};
  for (const Case& c : cases) {
    // The loop variable is a reference into the array, so this difference is the row's index.
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(view_world(*c.renderer, *c.started), c.want);
  }
}

TEST(SunEffectsIntoRenderer, TheNumbersAreReplacedAndTheMaterialsStay) {
  render::sun_probe::SunFlareSettings flare;
  // Only the presence of this material matters: the call has no material to give and must not
  // clear the one already there.
  flare.sprite_material = std::make_shared<assets::zone::Material>();
  SunEffects sun;
  sun.sprite_size = 24;
  sun.flare_min_size = 4;
  sun.flare_max_size = 600;
  // Expected back unchanged as the dot limits, since no conversion takes place between the two
  // records.
  sun.flare_min_angle = 0.5f;
  sun.flare_max_angle = 0.9f;
  sun.flare_max_alpha = 0.6f;
  sun.flare_fade_in = 250;
  sun.flare_fade_out = 500;
  sun.blind_max_darken = 0.75f;
  sun.glare_fade_out = 3000;
  sun.direction = {0, 1, 0};
  // This flag is what makes the flare count as present after the call.
  sun.filled = true;
  apply_sun_effects(sun, flare);
  EXPECT_TRUE(flare.present);
  EXPECT_NE(flare.sprite_material, nullptr);
  EXPECT_EQ(flare.sprite_size, 24);
  EXPECT_EQ(flare.flare_base_size, 4);
  // The maximum size arrives whole: 600, not 600 less the minimum of 4.
  EXPECT_EQ(flare.flare_size_range, 600);
  EXPECT_EQ(flare.flare_min_dot, 0.5f);
  EXPECT_EQ(flare.flare_max_dot, 0.9f);
  EXPECT_EQ(flare.flare_max_alpha, 0.6f);
  EXPECT_EQ(flare.flare_fade_in_ms, 250);
  EXPECT_EQ(flare.flare_fade_out_ms, 500);
  EXPECT_EQ(flare.blind_max_darken, 0.75f);
  EXPECT_EQ(flare.glare_fade_out_ms, 3000);
  EXPECT_EQ(flare.sun_direction, (Vec3{0, 1, 0}));
}

}  // namespace
}  // namespace app
