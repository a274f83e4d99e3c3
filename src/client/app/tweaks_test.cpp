/*
 * Runs each reader on hand-filled dvars and compares the record that comes back, with cheats on
 * and off and with values outside the ranges. The light tests go further round the loop: a world's
 * lights are published as dvar texts, read back into a view record, applied to the renderer's
 * settings and turned into a direction again. Publishing has to come before a value set by hand,
 * because it writes the same dvars. The tests that count writes clear the fake's log after the
 * set-up, so that what is left comes from the reader.
 */
#include "client/app/tweaks.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "client/app/game_settings.h"
#include "client/app/live_showcase.h"
#include "client/display/testing/fake_dvars.h"
#include "client/input/events.h"
#include "client/input/sun.h"
#include "render/renderer/view.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using display::testing::FakeDvars;

// With cheats off the planes keep their defaults of 4 and 0 whatever the dvars say. With cheats on
// a number is held to its range, so znear 0 becomes 0.01 and 99999 becomes 10000, while a zfar
// that is negative or not a number ends as 0.
TEST(ViewDvars, ClipPlanesNeedCheats) {
  struct Case {
    std::string_view cheats, znear, zfar;
    float want_znear, want_zfar;
  };
  const Case cases[] = {
      {"0", "1", "5000", 4, 0},
      {"1", "1", "5000", 1, 5000},
      {"1", "0", "-3", 0.01f, 0},
      {"1", "99999", "x", 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cheats << " " << c.znear << " " << c.zfar);
    FakeDvars dvars{{"sv_cheats", c.cheats}, {"r_znear", c.znear}, {"r_zfar", c.zfar}, {"r_outdoor", "1"}};
    ViewRecord view;
    read_view_dvars(dvars, WorldLights{}, view);
    EXPECT_EQ(view.znear, c.want_znear);
    EXPECT_EQ(view.zfar, c.want_zfar);
    EXPECT_TRUE(view.outdoor);  // never cheat-protected
  }
}

// Fade times are dvars in seconds and come out in whole milliseconds, and angles are dvars in
// degrees and come out as cosines. The second half puts values below, inside and above the ranges.
TEST(SunDvars, RangesAndUnits) {
  const SunEffects defaults = read_sun_dvars(FakeDvars{});
  EXPECT_TRUE(defaults.filled);
  EXPECT_EQ(defaults.sprite_size, 16);
  EXPECT_EQ(defaults.flare_max_size, 1250);
  EXPECT_EQ(defaults.blind_fade_in, 500);
  // The default angle is 45 degrees, so the record holds about 0.7071.
  EXPECT_NEAR(defaults.flare_min_angle, std::cos(std::numbers::pi / 4), 1e-7);
  EXPECT_NEAR(defaults.direction[0], 1, 1e-6f);  // zero angles look along +x

  FakeDvars dvars{{"r_sunflare_fadein", "100"}, {"r_sunflare_fadeout", "-1"}, {"r_sunblind_fadein", "0.25"},
                  {"r_sunblind_min_angle", "120"}, {"r_sunsprite_size", "0"}, {"r_sunglare_max_lighten", "1.5"},
                  {"r_sunflare_max_size", "30000"}, {"r_sun_fx_position", "0 90 0"}};
  const SunEffects sun = read_sun_dvars(dvars);
  // 100 seconds is held to 60 before it becomes 60000 ms. The -1 below ends at 0, and 0.25 lies in
  // range and becomes 250.
  EXPECT_EQ(sun.flare_fade_in, 60000);
  EXPECT_EQ(sun.flare_fade_out, 0);
  EXPECT_EQ(sun.blind_fade_in, 250);
  // 120 degrees is held to 90, whose cosine is 0; unheld it would give -0.5.
  EXPECT_NEAR(sun.blind_min_angle, 0, 1e-7f);
  EXPECT_EQ(sun.sprite_size, 1);
  EXPECT_EQ(sun.glare_max_lighten, 1);
  EXPECT_EQ(sun.flare_max_size, 5000);
  EXPECT_NEAR(sun.direction[1], 1, 1e-6f);
}

// Covers the three ways through the film reader: cheats off returns the record as it came, cheats
// on scales it by the adjustment dvars, and r_filmUseTweaks replaces it with the tweak dvars
// before the same adjustments.
TEST(FilmDvars, TweaksAndAdjustmentsUnderCheats) {
  const FilmRecord vision{.contrast = 1.5f, .brightness = 0.1f, .desaturation = 0.5f, .light_tint = {1, 1, 1},
                          .dark_tint = {1, 1, 1}, .enabled = true, .invert = false};
  EXPECT_EQ(read_film_dvars(FakeDvars{{"r_contrast", "2"}, {"r_filmUseTweaks", "1"}}, vision), vision);

  struct Case {
    std::string_view contrast, brightness;
    float want_contrast, want_brightness;
  };
  // Contrast multiplies and brightness adds: 1.5 * 2 is 3 and 0.1 + 0 stays 0.1. The second case
  // ends at 1.5 * 4 and 0.1 - 1, so 9 counts as 4 and -3 as -1. Values that are not finite leave
  // the record's own numbers.
  const Case cases[] = {{"2", "0", 3, 0.1f}, {"9", "-3", 6, -0.9f}, {"inf", "nan", 1.5f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contrast);
    const FakeDvars dvars{{"sv_cheats", "1"}, {"r_filmUseTweaks", "0"}, {"r_contrast", c.contrast}, {"r_brightness", c.brightness}};
    const FilmRecord film = read_film_dvars(dvars, vision);
    EXPECT_FLOAT_EQ(film.contrast, c.want_contrast);
    EXPECT_FLOAT_EQ(film.brightness, c.want_brightness);
    EXPECT_FLOAT_EQ(film.desaturation, 0.5f);  // r_desaturation 1 leaves it
  }

  const FakeDvars tweaks{{"sv_cheats", "1"}, {"r_filmUseTweaks", "1"}, {"r_filmTweakEnable", "1"},
                         {"r_filmTweakLightTint", "0.5 x"}, {"r_desaturation", "2"}};
  const FilmRecord film = read_film_dvars(tweaks, vision);
  EXPECT_TRUE(film.enabled);
  EXPECT_FLOAT_EQ(film.contrast, 1.4f);
  // The tint's first number is taken and the unreadable rest keeps the defaults, component by
  // component.
  EXPECT_EQ(film.light_tint, (Vec3{0.5f, 1.05f, 0.85f}));
  EXPECT_EQ(film.dark_tint, (Vec3{0.7f, 0.85f, 1.0f}));
  // With a base of 0.2 and r_desaturation 2 this is (0.8 * 2 + 0.2) * 0.2 = 0.36. A factor of 1
  // makes the bracket 1 and gives the base back, which is why 1 is the neutral setting.
  EXPECT_FLOAT_EQ(film.desaturation, ((1 - 0.2f) * 2 + 0.2f) * 0.2f);
}

// Both sv_cheats and r_glowUseTweaks are needed, and either alone returns the vision's record.
// With both, the whole record comes from the dvars: the vision's desaturation of 0.1 and its
// enabled flag do not show through where a dvar is unset.
TEST(GlowDvars, TweaksHeldToRanges) {
  const GlowRecord vision{.radius = 3, .bloom_cutoff = 0.2f, .bloom_desaturation = 0.1f, .bloom_intensity = 2, .enabled = true};
  EXPECT_EQ(read_glow_dvars(FakeDvars{{"r_glowUseTweaks", "1"}}, vision), vision);
  EXPECT_EQ(read_glow_dvars(FakeDvars{{"sv_cheats", "1"}}, vision), vision);
  const FakeDvars dvars{{"sv_cheats", "1"}, {"r_glowUseTweaks", "1"}, {"r_glowTweakRadius0", "40"},
                        {"r_glowTweakBloomIntensity0", "-1"}, {"r_glowTweakBloomCutoff", "2"}};
  EXPECT_EQ(read_glow_dvars(dvars, vision),
            (GlowRecord{.radius = 32, .bloom_cutoff = 1, .bloom_desaturation = 0, .bloom_intensity = 0, .enabled = false}));
}

// The sun colour lies outside 0 to 1 on two components, to show the clamp, and 0.5 falls between
// two byte steps, to show the rounding.
const WorldLights kWorld{.ambient = 0.2f, .ambient_color = {0.1f, 0.2f, 0.3f}, .diffuse_fraction = 0.5f, .sun_light = 1.5f,
                         .sun_color = {1.2f, 0.5f, -1}, .sun_diffuse_color = {1, 1, 1}, .sun_direction = {0.5f, -0.25f, 1}};

TEST(LightTweaks, PublishedTexts) {
  FakeDvars dvars;
  publish_light_tweaks(dvars, kWorld);
  // Colours go through bytes: 0.5 * 255 rounds to 128, and 128 / 255 prints as 0.5019608. 1.2 and
  // -1 are held to 1 and 0, and a fourth component of 1 is added.
  EXPECT_EQ(dvars.text("r_lightTweakSunColor"), "1 0.5019608 0 1");
  EXPECT_EQ(dvars.text("r_lightTweakAmbient"), "0.2");
  EXPECT_EQ(dvars.text("r_lightTweakSunLight"), "1.5");
  EXPECT_EQ(dvars.text("r_lightTweakDiffuseFraction"), "0.5");
  EXPECT_EQ(dvars.text("r_lightTweakSunDiffuseColor"), "1 1 1 1");
  // Pitch is negative for a sun above the horizon and both angles are wrapped into 0 to 360. The
  // direction climbs 60.79 degrees, hence 299.21, and its yaw of -26.57 becomes 333.43.
  EXPECT_EQ(dvars.text("r_lightTweakSunDirection"), "299.20593 333.43494 0");
  EXPECT_EQ(dvars.writes.size(), 7u);
}

// The reader may write two dvars back, so it must stay quiet when they already hold the right
// values; otherwise each frame would write them again.
TEST(LightTweaks, OverrideWritesOnlyWhatChanged) {
  FakeDvars dvars{{"sv_cheats", "1"}};
  publish_light_tweaks(dvars, kWorld);
  dvars.writes.clear();
  ViewRecord view;
  read_view_dvars(dvars, kWorld, view);
  EXPECT_EQ(view.sun_light, 1.5f);
  EXPECT_EQ(view.ambient, 0.2f);
  EXPECT_TRUE(dvars.writes.empty());
  ASSERT_TRUE(view.sun_color);
  EXPECT_EQ(*view.sun_color, (Vec3{1, 128.0f / 255.0f, 0}));
  // The record carries pitch, yaw and roll in degrees here, not a vector.
  EXPECT_EQ(view.sun_direction, (Vec3{299.20593f, 333.43494f, 0}));

  // A sun set below the world's mix is raised to it and the diffuse fraction becomes 1.
  dvars.set("r_lightTweakSunLight", "0.5");
  dvars.writes.clear();
  read_view_dvars(dvars, kWorld, view);
  // The floor is the world's ambient plus the diffuse share of the rest: 0.2 + (1.5 - 0.2) * 0.5 =
  // 0.85.
  EXPECT_FLOAT_EQ(*view.sun_light, 0.85f);
  ASSERT_EQ(dvars.writes.size(), 2u);
  EXPECT_EQ(dvars.writes[0].first, "r_lightTweakSunLight");
  EXPECT_EQ(dvars.writes[1], (std::pair<std::string, std::string>{"r_lightTweakDiffuseFraction", "1"}));

  // Without the dvars, both are written; without cheats, nothing is.
  FakeDvars bare{{"sv_cheats", "1"}};
  read_view_dvars(bare, kWorld, view);
  EXPECT_EQ(bare.text("r_lightTweakSunLight"), "1.5");
  EXPECT_EQ(bare.text("r_lightTweakDiffuseFraction"), "0.5");
  FakeDvars off;
  read_view_dvars(off, kWorld, view);
  EXPECT_TRUE(off.writes.empty());
  // This is the same record the calls above were given, so the reader has to clear old overrides
  // when cheats are off, not just leave them alone.
  EXPECT_FALSE(view.sun_light || view.ambient || view.sun_color || view.sun_direction);
}

// The sun of the frame as the renderer takes it from the dvars: through the view reader, into the
// renderer's settings and out of its sun reader.
Vec3 frame_sun(display::Dvars& dvars, const WorldLights& world) {
  ViewRecord view;
  read_view_dvars(dvars, world, view);
  render::renderer::RenderSettings settings;
  apply_view_record(view, settings);
  const assets::zone::SunLightParams record{.ambient = world.ambient, .diffuse_fraction = world.diffuse_fraction,
                                            .sun_light = world.sun_light, .sun_color = world.sun_color};
  // A direction no sun has, so that a dvar the reader skipped shows.
  const render::renderer::Sun fallback{.direction = {9, 9, 9}};
  return render::renderer::sun_from_tweaks(settings.light_tweaks, record, fallback).direction;
}

// Needs at least one component that is not 0, since a zero vector would divide by zero.
Vec3 unit(const Vec3& v) {
  const float length = std::hypot(v[0], v[1], v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

void expect_near(const Vec3& got, const Vec3& want, float within) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], within) << "component " << k;
}

// A sun direction and what names it: the octant, or the dvar's text.
struct SunCase {
  std::string_view text;
  Vec3 direction;
};

// The world's sun, published at map load, comes back through the frame's reader as the world's direction.
TEST(LightTweaks, TheWorldsSunComesBackAsTheFramesSun) {
  // All eight octants are here because a wrong sign or quadrant in the angles can cancel out in
  // some of them. Straight up has no horizontal part, so its yaw must not matter.
  const SunCase cases[] = {
      {"+x +y +z (the small test map's)", {0.3094264f, 0.20628427f, 0.92827916f}},
      {"-x +y +z", {-2, 1, 2}},
      {"+x -y +z", {1, -3, 0.5f}},
      {"-x -y +z", {-1, -1, 4}},
      {"+x +y -z", {4, 2, -1}},
      {"-x +y -z", {-0.2f, 3, -2}},
      {"+x -y -z", {1, -1, -1}},
      {"-x -y -z", {-3, -0.5f, -1}},
      {"straight up", {0, 0, 1}},
  };
  for (const SunCase& c : cases) {
    SCOPED_TRACE(c.text);
    WorldLights world = kWorld;
    // A direction rebuilt from two angles has length 1, so the world's must have it too to be
    // comparable.
    world.sun_direction = unit(c.direction);
    FakeDvars dvars{{"sv_cheats", "1"}};
    publish_light_tweaks(dvars, world);
    // The smallest component that is not 0 is about 0.055, so a flipped sign misses by 0.11 and
    // still fails at this tolerance.
    expect_near(frame_sun(dvars, world), world.sun_direction, 0.01f);
  }
}

// A sun set by hand is read as pitch and yaw: pitch 90 looks straight down, yaw 90 along +y.
TEST(LightTweaks, AHandSetSunIsPitchAndYaw) {
  const SunCase cases[] = {
      {"0 0 0", {1, 0, 0}},
      {"0 90 0", {0, 1, 0}},
      {"90 0 0", {0, 0, -1}},
      {"-90 0 0", {0, 0, 1}},
      {"-45 180 0", {-0.70710678f, 0, 0.70710678f}},
  };
  for (const SunCase& c : cases) {
    SCOPED_TRACE(c.text);
    FakeDvars dvars{{"sv_cheats", "1"}};
    publish_light_tweaks(dvars, kWorld);
    // Set after publishing, which would overwrite it.
    dvars.set("r_lightTweakSunDirection", c.text);
    expect_near(frame_sun(dvars, kWorld), c.direction, 1e-6f);
  }
}

// A sun file written and loaded again leaves the published sun where it was and brings the sun effect's
// own direction back.
TEST(LightTweaks, ASunFileSavedAndLoadedKeepsTheSun) {
  const testkit::TempDir dir;
  input::InputState state = input::new_state();
  state.config_dir = dir.path();
  // The dvars sit on the input state's own table, so saving, loading and the readers all work on
  // the same values.
  TableDvars dvars(state.dvars);
  dvars.set("sv_cheats", "1");
  WorldLights world = kWorld;
  world.sun_direction = {0.3094264f, 0.20628427f, 0.92827916f};
  publish_light_tweaks(dvars, world);
  dvars.set("r_sun_fx_position", "-40 120 0");
  const Vec3 effect = read_sun_dvars(dvars).direction;
  const Vec3 sun = frame_sun(dvars, world);
  // Checked before saving, since the equality at the end would also hold for two fallback
  // directions.
  expect_near(sun, world.sun_direction, 0.01f);

  const auto saved = input::save_sun(state, "noon");
  ASSERT_TRUE(saved) << saved.error().detail;
  // Moves the effect away from the saved value, so that a load that did nothing would show.
  dvars.set("r_sun_fx_position", "0 0 0");
  const auto loaded = input::load_sun(state, "noon");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->complete);
  EXPECT_EQ(read_sun_dvars(dvars).direction, effect);
  EXPECT_EQ(frame_sun(dvars, world), sun);
}

// The whole name has to match, in either case: "versions" is not "version", and an empty name is
// settable. The sun's light and colour are published too but stay open to the console.
TEST(LightTweaks, ReadOnlyNames) {
  for (const std::string_view name : {"r_lightTweakAmbient", "R_LIGHTTWEAKAMBIENTCOLOR", "version", "cl_paused"}) {
    EXPECT_TRUE(is_read_only_dvar(name)) << name;
  }
  for (const std::string_view name : {"r_lightTweakSunLight", "r_lightTweakSunColor", "versions", ""}) {
    EXPECT_FALSE(is_read_only_dvar(name)) << name;
  }
  EXPECT_EQ(read_only_text("r_lightTweakAmbient"), "r_lighttweakambient is read only.");
}

}  // namespace
}  // namespace app
