/*
 * Tests the kill camera settings at two levels: blur_settings with its name lists and defaults,
 * and settings with its cheat check. Values go in as dvar text, so parsing, fallback and clamping
 * are covered together. The cases keep two outcomes apart: unusable text gives the default, and a
 * number outside the range gives the nearest limit.
 */
#include "client/hud/killcam.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace killcam {
namespace {

TEST(KillcamBlur, ReadsEachDvarWithDefaultsAndClamps) {
  input::DvarTable dvars = input::cvar::new_table();
  EXPECT_EQ(blur_settings(dvars, kHeliBlurDvars, kDefaultBlur), kDefaultBlur);

  struct Case {
    std::string_view value;
    float near_amount;  // default 4, clamped to 4..10
  };
  // The value 1e39 exceeds the largest float, about 3.4e38, so it counts as unusable and gives the
  // default 4, where a clamp would have given 10.
  const Case cases[] = {
      {"abc", 4.0f}, {"inf", 4.0f}, {"-inf", 4.0f}, {"nan", 4.0f}, {"", 4.0f},
      {"2", 4.0f},   {" 7.5 ", 7.5f}, {"12", 10.0f}, {"1e39", 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    input::cvar::set(dvars, "cg_airstrikeKillCamNearBlur", c.value, false);
    EXPECT_EQ(blur_settings(dvars, kAirstrikeBlurDvars, kDefaultBlur).near_amount, c.near_amount);
  }

  // Each field gets a number at or beyond one of its limits, except the far start, which has no
  // practical upper limit and keeps 1e30.
  input::cvar::set(dvars, "cg_heliKillCamNearBlurStart", "-1", false);
  input::cvar::set(dvars, "cg_heliKillCamNearBlurEnd", "-5", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlurStart", "1e30", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlurDist", "-0.5", false);
  input::cvar::set(dvars, "cg_heliKillCamNearBlur", "2", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlur", "12", false);
  EXPECT_EQ(blur_settings(dvars, kHeliBlurDvars, kDefaultBlur), (KillcamBlur{0.0f, 0.0f, 1e30f, 0.0f, 4.0f, 10.0f}));
  // These two fields have limits on both sides, so the opposite side is tried now: 20000 falls to
  // 10000 and -3 rises to 0.
  input::cvar::set(dvars, "cg_heliKillCamNearBlurEnd", "20000", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlur", "-3", false);
  const KillcamBlur high = blur_settings(dvars, kHeliBlurDvars, kDefaultBlur);
  EXPECT_EQ(high.near_end, 10000.0f);
  EXPECT_EQ(high.far_amount, 0.0f);

  // A missing dvar gives the caller's default, clamped like any value.
  const BlurDvars missing = {"no_a", "no_b", "no_c", "no_d", "no_e", "no_f"};
  // Only the first and fifth defaults lie outside their ranges: -1 rises to 0 and 20 falls to 10.
  EXPECT_EQ(blur_settings(dvars, missing, KillcamBlur{-1.0f, 1.0f, 2.0f, 3.0f, 20.0f, 5.0f}),
            (KillcamBlur{0.0f, 1.0f, 2.0f, 3.0f, 10.0f, 5.0f}));
}

TEST(KillcamSettings, HonouredOnlyWithCheats) {
  // An empty table: the client's own rows start with cheats on.
  input::DvarTable dvars;
  input::cvar::set(dvars, "cg_heliKillCamFov", "90", false);
  input::cvar::set(dvars, "cg_heliKillCamNearBlur", "8", false);
  for (const std::string_view off : {"", "0"}) {
    SCOPED_TRACE(off);
    // An empty value leaves sv_cheats out of the table, so that a missing dvar is tested as well
    // as a zero.
    if (!off.empty()) input::cvar::set(dvars, "sv_cheats", off, false);
    EXPECT_EQ(settings(dvars), KillcamSettings{});
  }
  input::cvar::set(dvars, "sv_cheats", "1", false);
  const KillcamSettings on = settings(dvars);
  EXPECT_EQ(on.heli_fov, 90.0f);
  EXPECT_EQ(on.heli_dof.near_amount, 8.0f);
  // Only helicopter dvars were set, so the airstrike blur must not have picked any of them up.
  EXPECT_EQ(on.airstrike_dof, kDefaultBlur);
}

TEST(KillcamSettings, ClampsEachValue) {
  struct Case {
    std::string_view dvar, value;
    // The member pointer lets each row name the field it checks, so one loop covers distances,
    // heights and angles.
    float KillcamSettings::*field;
    float expected;
  };
  const Case cases[] = {
      {"cg_heliKillCamFov", "500", &KillcamSettings::heli_fov, 160.0f},
      {"cg_heliKillCamFov", "0", &KillcamSettings::heli_fov, 0.1f},
      {"cg_heliKillCamFov", "-20", &KillcamSettings::heli_fov, 0.1f},
      {"cg_heliKillCamFov", "wide", &KillcamSettings::heli_fov, 15.0f},
      {"cg_heliKillCamFov", "nan", &KillcamSettings::heli_fov, 15.0f},
      {"cg_airstrikeKillCamFov", "200", &KillcamSettings::airstrike_fov, 160.0f},
      {"cg_airstrikeKillCamDist", "-5", &KillcamSettings::airstrike_dist, 0.0f},
      {"cg_airstrikeKillCamDist", "350.5", &KillcamSettings::airstrike_dist, 350.5f},
      {"cg_airstrikeKillCamCloseZDist", "-1", &KillcamSettings::airstrike_close_zdist, 0.0f},
      {"cg_heliKillCamDist", "inf", &KillcamSettings::heli_dist, 1000.0f},
      {"cg_heliKillCamZDist", "-9", &KillcamSettings::heli_zdist, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dvar) + " " + std::string(c.value));
    // A fresh table for each row keeps an earlier value of the same dvar from leaking into the
    // next. Cheats must be on, or every row would see the defaults.
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, "sv_cheats", "1", false);
    input::cvar::set(dvars, c.dvar, c.value, false);
    EXPECT_EQ(settings(dvars).*c.field, c.expected);
  }
}

}  // namespace
}  // namespace killcam
