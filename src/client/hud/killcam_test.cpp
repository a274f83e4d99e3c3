#include "client/hud/killcam.h"

#include <gtest/gtest.h>

#include <limits>

namespace killcam {
namespace {

TEST(KillcamBlur, ReadsEachDvarWithDefaultsAndClamps) {
  input::DvarTable dvars = input::cvar::new_table();
  EXPECT_EQ(blur_settings(dvars, kHeliBlurDvars, kDefaultBlur), kDefaultBlur);

  struct Case {
    std::string_view value;
    float near_amount;  // default 4, clamped to 4..10
  };
  const Case cases[] = {
      {"abc", 4.0f}, {"inf", 4.0f}, {"-inf", 4.0f}, {"nan", 4.0f}, {"", 4.0f},
      {"2", 4.0f},   {" 7.5 ", 7.5f}, {"12", 10.0f}, {"1e39", 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    input::cvar::set(dvars, "cg_airstrikeKillCamNearBlur", c.value, false);
    EXPECT_EQ(blur_settings(dvars, kAirstrikeBlurDvars, kDefaultBlur).near_amount, c.near_amount);
  }

  input::cvar::set(dvars, "cg_heliKillCamNearBlurStart", "-1", false);
  input::cvar::set(dvars, "cg_heliKillCamNearBlurEnd", "-5", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlurStart", "1e30", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlurDist", "-0.5", false);
  input::cvar::set(dvars, "cg_heliKillCamNearBlur", "2", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlur", "12", false);
  EXPECT_EQ(blur_settings(dvars, kHeliBlurDvars, kDefaultBlur), (KillcamBlur{0.0f, 0.0f, 1e30f, 0.0f, 4.0f, 10.0f}));
  input::cvar::set(dvars, "cg_heliKillCamNearBlurEnd", "20000", false);
  input::cvar::set(dvars, "cg_heliKillCamFarBlur", "-3", false);
  const KillcamBlur high = blur_settings(dvars, kHeliBlurDvars, kDefaultBlur);
  EXPECT_EQ(high.near_end, 10000.0f);
  EXPECT_EQ(high.far_amount, 0.0f);

  // A missing dvar gives the caller's default, clamped like any value.
  const BlurDvars missing = {"no_a", "no_b", "no_c", "no_d", "no_e", "no_f"};
  EXPECT_EQ(blur_settings(dvars, missing, KillcamBlur{-1.0f, 1.0f, 2.0f, 3.0f, 20.0f, 5.0f}),
            (KillcamBlur{0.0f, 1.0f, 2.0f, 3.0f, 10.0f, 5.0f}));
}

}  // namespace
}  // namespace killcam
