#include "client/app/tweaks.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace app {
namespace {

using display::testing::FakeDvars;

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

TEST(SunDvars, RangesAndUnits) {
  const SunEffects defaults = read_sun_dvars(FakeDvars{});
  EXPECT_TRUE(defaults.filled);
  EXPECT_EQ(defaults.sprite_size, 16);
  EXPECT_EQ(defaults.flare_max_size, 1250);
  EXPECT_EQ(defaults.blind_fade_in, 500);
  EXPECT_NEAR(defaults.flare_min_angle, std::cos(std::numbers::pi / 4), 1e-7);
  EXPECT_NEAR(defaults.direction[0], 1, 1e-6f);  // zero angles look along +x

  FakeDvars dvars{{"r_sunflare_fadein", "100"}, {"r_sunflare_fadeout", "-1"}, {"r_sunblind_fadein", "0.25"},
                  {"r_sunblind_min_angle", "120"}, {"r_sunsprite_size", "0"}, {"r_sunglare_max_lighten", "1.5"},
                  {"r_sunflare_max_size", "30000"}, {"r_sun_fx_position", "0 90 0"}};
  const SunEffects sun = read_sun_dvars(dvars);
  EXPECT_EQ(sun.flare_fade_in, 60000);
  EXPECT_EQ(sun.flare_fade_out, 0);
  EXPECT_EQ(sun.blind_fade_in, 250);
  EXPECT_NEAR(sun.blind_min_angle, 0, 1e-7f);
  EXPECT_EQ(sun.sprite_size, 1);
  EXPECT_EQ(sun.glare_max_lighten, 1);
  EXPECT_EQ(sun.flare_max_size, 5000);
  EXPECT_NEAR(sun.direction[1], 1, 1e-6f);
}

TEST(FilmDvars, TweaksAndAdjustmentsUnderCheats) {
  const FilmRecord vision{.contrast = 1.5f, .brightness = 0.1f, .desaturation = 0.5f, .light_tint = {1, 1, 1},
                          .dark_tint = {1, 1, 1}, .enabled = true, .invert = false};
  EXPECT_EQ(read_film_dvars(FakeDvars{{"r_contrast", "2"}, {"r_filmUseTweaks", "1"}}, vision), vision);

  struct Case {
    std::string_view contrast, brightness;
    float want_contrast, want_brightness;
  };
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
  EXPECT_EQ(film.light_tint, (Vec3{0.5f, 1.05f, 0.85f}));
  EXPECT_EQ(film.dark_tint, (Vec3{0.7f, 0.85f, 1.0f}));
  EXPECT_FLOAT_EQ(film.desaturation, ((1 - 0.2f) * 2 + 0.2f) * 0.2f);
}

TEST(GlowDvars, TweaksHeldToRanges) {
  const GlowRecord vision{.radius = 3, .bloom_cutoff = 0.2f, .bloom_desaturation = 0.1f, .bloom_intensity = 2, .enabled = true};
  EXPECT_EQ(read_glow_dvars(FakeDvars{{"r_glowUseTweaks", "1"}}, vision), vision);
  EXPECT_EQ(read_glow_dvars(FakeDvars{{"sv_cheats", "1"}}, vision), vision);
  const FakeDvars dvars{{"sv_cheats", "1"}, {"r_glowUseTweaks", "1"}, {"r_glowTweakRadius0", "40"},
                        {"r_glowTweakBloomIntensity0", "-1"}, {"r_glowTweakBloomCutoff", "2"}};
  EXPECT_EQ(read_glow_dvars(dvars, vision),
            (GlowRecord{.radius = 32, .bloom_cutoff = 1, .bloom_desaturation = 0, .bloom_intensity = 0, .enabled = false}));
}

const WorldLights kWorld{.ambient = 0.2f, .ambient_color = {0.1f, 0.2f, 0.3f}, .diffuse_fraction = 0.5f, .sun_light = 1.5f,
                         .sun_color = {1.2f, 0.5f, -1}, .sun_diffuse_color = {1, 1, 1}, .sun_direction = {0.5f, -0.25f, 1}};

TEST(LightTweaks, PublishedTexts) {
  FakeDvars dvars;
  publish_light_tweaks(dvars, kWorld);
  EXPECT_EQ(dvars.text("r_lightTweakSunColor"), "1 0.5019608 0 1");
  EXPECT_EQ(dvars.text("r_lightTweakAmbient"), "0.2");
  EXPECT_EQ(dvars.text("r_lightTweakSunLight"), "1.5");
  EXPECT_EQ(dvars.text("r_lightTweakDiffuseFraction"), "0.5");
  EXPECT_EQ(dvars.text("r_lightTweakSunDiffuseColor"), "1 1 1 1");
  EXPECT_EQ(dvars.text("r_lightTweakSunDirection"), "0.5 -0.25 1");
  EXPECT_EQ(dvars.writes.size(), 7u);
}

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
  EXPECT_EQ(view.sun_direction, (Vec3{0.5f, -0.25f, 1}));

  // A sun set below the world's mix is raised to it and the diffuse fraction becomes 1.
  dvars.set("r_lightTweakSunLight", "0.5");
  dvars.writes.clear();
  read_view_dvars(dvars, kWorld, view);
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
  EXPECT_FALSE(view.sun_light || view.ambient || view.sun_color || view.sun_direction);
}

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
