/*
 * Checks the dvar readers against a fake table, mostly as lists of cases that each set one dvar in
 * a fresh table and name the field it should change. The rest covers the readers' own rules: the
 * settings tied to cheats, the time-out, the cheat flag's changes, the view model's scale, the
 * projection values and the light. The last test runs the readers over the real input table to
 * show that both kinds of table behave alike.
 */
#include "client/app/game_settings.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace app {
namespace {

using display::testing::FakeDvars;

GameSettings read(const FakeDvars& dvars) {
  GameSettings settings;
  read_game_settings(dvars, settings);
  return settings;
}

TEST(GameSettings, DefaultsWhenNothingIsSet) {
  const GameSettings s = read(FakeDvars{});
  // The comparison covers every field, so a fallback in the reader that drifts away from the
  // struct's own default fails here.
  EXPECT_EQ(s, GameSettings{});
  EXPECT_FALSE(s.test_light);
}

TEST(GameSettings, TracersAreHeldToTheirRanges) {
  struct Case {
    std::string_view name, value;
    // A pointer to member lets one loop check a different field for each row.
    float TracerSettings::*field;
    float expected;
  };
  // The rows for each dvar mix values out of range, which move to the nearest limit, with text
  // that gives no finite number, which takes the default: "1.5" becomes 1 but "inf" becomes 0.2.
  const Case cases[] = {
      {"cg_tracerchance", "1.5", &TracerSettings::chance, 1},
      {"cg_tracerchance", "-3", &TracerSettings::chance, 0},
      {"cg_tracerchance", "lots", &TracerSettings::chance, 0.2f},
      {"cg_tracerchance", "inf", &TracerSettings::chance, 0.2f},
      {"cg_tracerchance", " 0.25 ", &TracerSettings::chance, 0.25f},
      {"cg_firstPersonTracerChance", "2", &TracerSettings::first_person_chance, 1},
      {"cg_firstPersonTracerChance", "x", &TracerSettings::first_person_chance, 0.5f},
      {"cg_tracerScale", "0.5", &TracerSettings::scale, 1},
      {"cg_tracerScale", "inf", &TracerSettings::scale, 1},
      {"cg_tracerScale", "3", &TracerSettings::scale, 3},
      {"cg_tracerScaleMinDist", "-10", &TracerSettings::scale_min_dist, 0},
      {"cg_tracerScaleMinDist", "nope", &TracerSettings::scale_min_dist, 5000},
      {"cg_tracerScaleDistRange", "-1", &TracerSettings::scale_dist_range, 0},
      {"cg_tracerScaleDistRange", "100", &TracerSettings::scale_dist_range, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.value));
    FakeDvars dvars;
    dvars.set(c.name, c.value);
    EXPECT_EQ(read(dvars).tracers.*c.field, c.expected);
  }
}

// The same odd text can mean on for one dvar and off for another: "words" leaves clientSideEffects
// on but turns cg_descriptiveText off, because each reader has its own fallback.
TEST(GameSettings, SwitchesAndNumbersTellMissingFromUnparsable) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> value;
    bool GameSettings::*field;
    bool expected;
  };
  const Case cases[] = {
      {"dlight", "0", &GameSettings::test_light, false},
      {"dlight", " 0 ", &GameSettings::test_light, false},
      {"dlight", "1", &GameSettings::test_light, true},
      {"dlight", "off", &GameSettings::test_light, true},
      {"cg_descriptiveText", std::nullopt, &GameSettings::descriptive_text, true},
      {"cg_descriptiveText", "words", &GameSettings::descriptive_text, false},
      {"cg_descriptiveText", "0", &GameSettings::descriptive_text, false},
      {"clientSideEffects", "words", &GameSettings::client_side_effects, true},
      {"clientSideEffects", "0", &GameSettings::client_side_effects, false},
      {"cl_freezeDemo", std::nullopt, &GameSettings::freeze_demo, false},
      {"cl_freezeDemo", "00", &GameSettings::freeze_demo, true},
      {"cl_voice", "0", &GameSettings::voice, false},
      {"cg_hudDamageIconInScope", "2", &GameSettings::damage_icon_in_scope, true},
      {"cg_subtitles", "0", &GameSettings::subtitles, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.value.value_or("<missing>")));
    FakeDvars dvars;
    // A row without a value leaves the dvar out of the table, which is not the same as setting it
    // to empty text.
    if (c.value) dvars.set(c.name, *c.value);
    EXPECT_EQ(read(dvars).*c.field, c.expected);
  }
}

TEST(GameSettings, RadarTimeAndThirdPersonCamera) {
  // Zero is raised to the lower limit of 0.01 s, while text that is no number takes the default of
  // 4 s.
  EXPECT_FLOAT_EQ(read(FakeDvars{{"compassRadarUpdateTime", "0"}}).radar_update_time, 0.01f);
  EXPECT_FLOAT_EQ(read(FakeDvars{{"compassRadarUpdateTime", "100"}}).radar_update_time, 60);
  EXPECT_FLOAT_EQ(read(FakeDvars{{"compassRadarUpdateTime", "x"}}).radar_update_time, 4);
  EXPECT_FLOAT_EQ(read(FakeDvars{{"cg_thirdPersonRange", "inf"}}).third_person_range, 120);
  EXPECT_FLOAT_EQ(read(FakeDvars{{"cg_thirdPersonAngle", "45"}}).third_person_angle, 45);
}

TEST(GameSettings, FullbrightAndShellshockOnlyWithCheats) {
  // No sv_cheats at all counts as cheats off, so both requests are ignored and the fixed values
  // stand.
  const GameSettings off = read(FakeDvars{{"r_fullbright", "1"}, {"cg_drawShellshock", "0"}});
  EXPECT_FALSE(off.fullbright);
  EXPECT_TRUE(off.draw_shellshock);
  const GameSettings on = read(FakeDvars{{"sv_cheats", "1"}, {"r_fullbright", "1"}, {"cg_drawShellshock", "0"}});
  EXPECT_TRUE(on.fullbright);
  EXPECT_FALSE(on.draw_shellshock);
}

TEST(GameSettings, ConnectionTimeoutIsHeldOrLeft) {
  using std::chrono::milliseconds;
  struct Case {
    std::optional<std::string_view> value;
    std::optional<milliseconds> expected;
  };
  // " 40" gives no time-out because this reader does not trim, unlike the tracer reader, which
  // accepts " 0.25 ". Finite numbers outside the range are held to 1 s or 3600 s and not refused.
  const Case cases[] = {
      {"0", milliseconds(1000)},  {"99999", milliseconds(3'600'000)}, {"40", milliseconds(40'000)},
      {"2.5", milliseconds(2500)}, {"soon", std::nullopt},            {"inf", std::nullopt},
      {" 40", std::nullopt},       {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("<missing>")));
    FakeDvars dvars;
    if (c.value) dvars.set("cl_timeout", *c.value);
    EXPECT_EQ(connection_timeout(dvars), c.expected);
  }
}

TEST(GameSettings, ServerCheatsFromTheServerInfo) {
  EXPECT_FALSE(server_cheats(""));
  EXPECT_FALSE(server_cheats("\\mapname\\mp_tiny\\g_gametype\\war"));
  EXPECT_FALSE(server_cheats("\\sv_cheats\\0"));
  EXPECT_TRUE(server_cheats("\\mapname\\mp_tiny\\sv_cheats\\1"));

  CheatWatch watch;
  bool changed = false;
  // The first server info is applied whatever it says: the front end leaves cheats on, a game without
  // them must reset the cheat-protected settings made there.
  EXPECT_FALSE(watch.update("\\sv_cheats\\0", changed));
  EXPECT_TRUE(changed) << "the first server's cheats off reach a table that starts with them on";
  // The variable still holds true from the call before, so this also shows that update writes
  // false when nothing changed.
  EXPECT_FALSE(watch.update("\\sv_cheats\\0", changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(watch.update("\\sv_cheats\\1", changed));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(watch.update("\\sv_cheats\\1", changed));
  EXPECT_FALSE(changed);
  // Server info without the key counts as cheats off, so after a server with cheats on it is a
  // change.
  EXPECT_FALSE(watch.update("\\mapname\\mp_tiny", changed));
  EXPECT_TRUE(changed);
}

TEST(GameSettings, ViewModelScaleHoldsTheFieldOfView) {
  const auto deg = [](double d) { return d * std::numbers::pi / 180; };
  const ViewFov zoomed{.zoom_fov = 40.0f};
  // The zoom fixes the upper angle at 40°, so cg_fov acts only through the divisor, where 90 is
  // held to 80 and 50 to 65.
  for (const auto& [fov, held] : {std::pair{"90", 80.0}, std::pair{"50", 65.0}, std::pair{"70", 70.0}}) {
    SCOPED_TRACE(fov);
    const FakeDvars dvars{{"cg_fov", fov}, {"cg_fovscale", "1"}};
    EXPECT_NEAR(view_model_fov_scale(dvars, zoomed), std::tan(deg(20)) / std::tan(deg(held / 2)), 1e-5);
  }
  // Aim down the sights halfway from 70 to 50; the minimum lifts it; a minimum that is no number is ignored.
  const ViewFov ads{.zoom_fov = std::nullopt, .ads = true, .ads_fov = 50, .ads_fraction = 0.5f, .fov_factor = 2};
  // Halfway from 70 to 50 is 60, so the upper tangent takes 30°; the view's factor of 2 multiplies
  // the finished ratio.
  EXPECT_NEAR(view_model_fov_scale(FakeDvars{{"cg_fov", "70"}, {"cg_fovscale", "1"}}, ads),
              2 * std::tan(deg(30)) / std::tan(deg(35)), 1e-5);
  // The minimum of 65 is above the computed 60 and replaces it, so half of it, 32.5°, is used.
  EXPECT_NEAR(view_model_fov_scale(FakeDvars{{"cg_fov", "70"}, {"cg_fovscale", "1"}, {"cg_fovmin", "65"}}, ads),
              2 * std::tan(deg(32.5)) / std::tan(deg(35)), 1e-5);
  EXPECT_NEAR(view_model_fov_scale(FakeDvars{{"cg_fov", "70"}, {"cg_fovscale", "1"}, {"cg_fovmin", "wide"}}, ads),
              2 * std::tan(deg(30)) / std::tan(deg(35)), 1e-5);
}

TEST(GameSettings, ProjectionValuesAndTestLight) {
  // The height of 0 counts as 1, so the aspect is 1280 / 1; half the angle of 1.5 is 0.75.
  const ProjectionValues p = projection_values(1.5f, std::nullopt, 1280, 0);
  EXPECT_TRUE(p.view_valid);
  EXPECT_FLOAT_EQ(p.aspect, 1280);
  EXPECT_FLOAT_EQ(p.tan_half_over_aspect, std::tan(0.75f) / 1280);
  // Either value at zero is enough to make the view invalid, even when the other one is good.
  EXPECT_FALSE(projection_values(0, 1.0f, 1, 1).view_valid);
  EXPECT_FALSE(projection_values(1, 0.0f, 1, 1).view_valid);

  // A quarter turn moves the light 120 along the second axis only, from 20 to 140. The tolerance
  // is needed because the cosine of a float's half pi is not exactly zero.
  const SceneLight light = test_light({10, 20, 30}, std::numbers::pi_v<float> / 2, 0);
  EXPECT_NEAR(light.origin[0], 10, 1e-4);
  EXPECT_NEAR(light.origin[1], 140, 1e-4);
  EXPECT_NEAR(light.origin[2], 30, 1e-4);
  EXPECT_EQ(light.colour, (std::array<float, 3>{3.0f, 2.5f, 1.5f}));
  EXPECT_EQ(light.radius, 300);
}

TEST(GameSettings, TheInputTableReadsThroughTheReaders) {
  input::DvarTable table = input::cvar::new_table();
  // The adapter keeps a pointer to the table, so the table has to outlive it.
  TableDvars dvars(table);
  // Both values lie outside their ranges, so the results 1 and 1000 ms show that the written text
  // went through the readers' limits.
  dvars.set("cg_tracerchance", "7");
  dvars.set("cl_timeout", "0");
  GameSettings s;
  read_game_settings(dvars, s);
  EXPECT_EQ(s.tracers.chance, 1);
  EXPECT_EQ(connection_timeout(dvars), std::chrono::milliseconds(1000));
  // A missing name must come back as no value and not as empty text, since the readers' defaults
  // depend on that difference.
  EXPECT_EQ(dvars.text("no_such_dvar"), std::nullopt);
}

}  // namespace
}  // namespace app
