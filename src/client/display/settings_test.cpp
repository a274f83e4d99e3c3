/*
 * Feeds read_settings small in-memory dvar tables and compares the DisplaySettings it returns with
 * exact values. The tests cover an empty table, a list of dvar texts with one check per row, and
 * one table read before and after cheats are switched on. A result is a snapshot: a dvar set later
 * shows up only in the next read, so the cheat test reads again after its changes.
 */
#include "client/display/settings.h"

#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace display {
namespace {

using testing::FakeDvars;

// With no rows, text() finds nothing and number() hands back the caller's fallback, so these
// values are the defaults that read_settings itself supplies.
TEST(DisplaySettings, DefaultsWithNoDvars) {
  const DisplaySettings s = read_settings(FakeDvars{});
  EXPECT_FALSE(s.fullscreen);
  // On an optional field this asks whether a value is present, not whether it is zero: a mode of
  // 0x0 would count as set.
  EXPECT_FALSE(s.mode);
  EXPECT_FALSE(s.refresh);
  EXPECT_EQ(s.aa_samples, 1u);
  EXPECT_EQ(s.aniso_max, 1);
  EXPECT_TRUE(s.shadows_enabled && s.specular && s.dof_enabled && s.glow_allowed && s.draw_sun);
  EXPECT_FALSE(s.shadow_cookies);
  EXPECT_EQ(s.dlight_limit, 4u);
  EXPECT_EQ(s.shadow_cookie_count, 24u);
  EXPECT_EQ(s.spot_start_radius, 36);
  EXPECT_EQ(s.spot_end_radius, 196);
  EXPECT_EQ(s.dof_bias, 0.5f);
  EXPECT_EQ(s.clear_mode, 1);
  EXPECT_EQ(s.lod_scale, (std::array<float, 2>{1, 1}));
}

// Rows differ in what a bad value becomes. Some are held to the nearest bound, as 64 samples
// become 16; others go back to the default, as -1 for sm_maxLights gives 4 and 7 for r_clear gives
// 1. Keep that difference when adding a row.
TEST(DisplaySettings, ReadsEachRowsForm) {
  struct Case {
    // The views point at string literals in the table below, which live as long as the program, so
    // no row owns its text.
    std::vector<std::pair<std::string_view, std::string_view>> dvars;
    std::function<void(const DisplaySettings&)> check;
    std::string_view what;
  };
  // The r_mode rows fix the accepted form: a small x with no blanks before or after it, while
  // blanks around the whole text and plus signs pass. 0x0 is a size and not an absence, whereas a
  // refresh of 0 means none.
  const Case cases[] = {
      {{{"r_mode", "1920x1080"}}, [](auto& s) { EXPECT_EQ(s.mode, (Size{1920, 1080})); }, "mode"},
      {{{"r_mode", "1920 x 1080"}}, [](auto& s) { EXPECT_FALSE(s.mode); }, "mode with blanks"},
      {{{"r_mode", "1920X1080"}}, [](auto& s) { EXPECT_FALSE(s.mode); }, "capital X"},
      {{{"r_mode", "auto"}}, [](auto& s) { EXPECT_FALSE(s.mode); }, "auto"},
      {{{"r_mode", " +800x+600 "}}, [](auto& s) { EXPECT_EQ(s.mode, (Size{800, 600})); }, "signs"},
      {{{"r_mode", "0x0"}}, [](auto& s) { EXPECT_EQ(s.mode, (Size{0, 0})); }, "zero"},
      {{{"r_displayRefresh", "0"}}, [](auto& s) { EXPECT_FALSE(s.refresh); }, "refresh 0"},
      {{{"r_displayRefresh", "abc"}}, [](auto& s) { EXPECT_FALSE(s.refresh); }, "refresh abc"},
      {{{"r_displayRefresh", "144Hz"}}, [](auto& s) { EXPECT_EQ(s.refresh, 144.0); }, "144Hz"},
      {{{"r_displayRefresh", "59.94 hz"}}, [](auto& s) { EXPECT_EQ(s.refresh, 59.94); }, "59.94 hz"},
      {{{"r_monitor", "0"}}, [](auto& s) { EXPECT_FALSE(s.monitor); }, "monitor 0"},
      {{{"r_monitor", "2"}}, [](auto& s) { EXPECT_EQ(s.monitor, 2u); }, "monitor 2"},
      {{{"vid_xpos", "-5000"}, {"vid_ypos", "10"}},
       [](auto& s) { EXPECT_EQ(s.position, (Position{-4096, 10})); }, "position held"},
      {{{"vid_xpos", ""}, {"vid_ypos", "10"}}, [](auto& s) { EXPECT_FALSE(s.position); }, "empty xpos"},
      {{{"r_aspectRatio", "Wide 16:10"}}, [](auto& s) { EXPECT_EQ(s.aspect, 1.6f); }, "16:10"},
      {{{"r_aspectRatio", "16:9"}}, [](auto& s) { EXPECT_EQ(s.aspect, 16.0f / 9.0f); }, "16:9"},
      {{{"r_aspectRatio", "STANDARD"}}, [](auto& s) { EXPECT_EQ(s.aspect, 4.0f / 3.0f); }, "standard"},
      {{{"r_aspectRatio", "auto"}}, [](auto& s) { EXPECT_FALSE(s.aspect); }, "auto aspect"},
      {{{"r_aaSamples", "0"}}, [](auto& s) { EXPECT_EQ(s.aa_samples, 1u); }, "aa 0"},
      {{{"r_aaSamples", "x"}}, [](auto& s) { EXPECT_EQ(s.aa_samples, 1u); }, "aa x"},
      {{{"r_aaSamples", "64"}}, [](auto& s) { EXPECT_EQ(s.aa_samples, 16u); }, "aa 64"},
      {{{"r_aaSamples", "3"}}, [](auto& s) { EXPECT_EQ(s.aa_samples, 3u); }, "aa 3"},
      {{{"r_texFilterAnisoMax", "0"}}, [](auto& s) { EXPECT_EQ(s.aniso_max, 1); }, "aniso 0"},
      {{{"r_texFilterAnisoMax", "32"}}, [](auto& s) { EXPECT_EQ(s.aniso_max, 16); }, "aniso 32"},
      {{{"r_texFilterAnisoMin", "nan"}}, [](auto& s) { EXPECT_EQ(s.aniso_min, 1); }, "aniso nan"},
      {{{"r_texFilterMipMode", "force bilinear"}}, [](auto& s) { EXPECT_EQ(s.mip_mode, 2); }, "mip mode"},
      {{{"r_texFilterMipMode", "sometimes"}}, [](auto& s) { EXPECT_EQ(s.mip_mode, 0); }, "mip mode unknown"},
      {{{"r_dlightLimit", "9"}}, [](auto& s) { EXPECT_EQ(s.dlight_limit, 4u); }, "dlights 9"},
      {{{"sc_count", "100"}}, [](auto& s) { EXPECT_EQ(s.shadow_cookie_count, 24u); }, "cookies 100"},
      {{{"sm_maxLights", "-1"}}, [](auto& s) { EXPECT_EQ(s.max_spot_shadows, 4u); }, "spot shadows -1"},
      {{{"sm_maxLights", "2"}}, [](auto& s) { EXPECT_EQ(s.max_spot_shadows, 2u); }, "spot shadows 2"},
      {{{"r_picmip", "2"}},
       [](auto& s) {
         // The 2 in r_picmip has no effect while r_picmip_manual is absent.
         EXPECT_EQ(s.picmip, 0u);
         EXPECT_FALSE(s.picmip_manual);
       },
       "picmip without manual"},
      {{{"r_picmip_manual", "1"}, {"r_picmip", "2.7"}, {"r_picmip_bump", "-1"}, {"r_picmip_spec", "9"}},
       [](auto& s) {
         // The fraction is dropped, not rounded: 2.7 gives 2.
         EXPECT_EQ(s.picmip, 2u);
         // A negative level ends at 0 instead of wrapping to a huge unsigned number, and 9 is held
         // to 3.
         EXPECT_EQ(s.picmip_bump, 0u);
         EXPECT_EQ(s.picmip_spec, 3u);
         EXPECT_TRUE(s.picmip_manual);
       },
       "picmip manual"},
      {{{"sm_enable", " 0 "}, {"r_specular", "00"}, {"r_drawSun", "off"}},
       [](auto& s) {
         // Blanks around the 0 are ignored, but the text itself has to be 0: both "00" and "off"
         // leave their switches on.
         EXPECT_FALSE(s.shadows_enabled);
         EXPECT_TRUE(s.specular);
         EXPECT_TRUE(s.draw_sun);
       },
       "switches"},
      {{{"r_clearColor", "2 0.5"}, {"r_clearColor2", "0.25 x -1"}},
       [](auto& s) {
         // The 2 is held to 1 and the third component, which the text lacks, becomes 0.
         EXPECT_EQ(s.clear_color, (std::array<float, 3>{1, 0.5f, 0}));
         // The unreadable x and the negative -1 both end as 0.
         EXPECT_EQ(s.clear_color2, (std::array<float, 3>{0.25f, 0, 0}));
       },
       "clear colours"},
      {{{"r_clear", "3"}}, [](auto& s) { EXPECT_EQ(s.clear_mode, 3); }, "clear 3"},
      {{{"r_clear", "7"}}, [](auto& s) { EXPECT_EQ(s.clear_mode, 1); }, "clear 7"},
      {{{"r_spotLightEndRadius", "0"}, {"r_spotLightFovInnerFraction", "1"}},
       [](auto& s) {
         // Both ends of the spot light ranges: a radius of 0 is raised to 1, and a fraction of 1
         // is lowered to 0.99.
         EXPECT_EQ(s.spot_end_radius, 1);
         EXPECT_EQ(s.spot_inner_fraction, 0.99f);
       },
       "spot ranges"},
      {{{"r_lodScaleRigid", "-2"}, {"r_lodScaleSkinned", "inf"}, {"r_lodBiasRigid", "-3"}, {"r_lodBiasSkinned", "x"}},
       [](auto& s) {
         // A negative scale is held to 0, while an infinite one goes back to the default of 1.
         EXPECT_EQ(s.lod_scale, (std::array<float, 2>{0, 1}));
         // Unlike the scale, the bias may be negative, so -3 survives; unreadable text gives 0.
         EXPECT_EQ(s.lod_bias, (std::array<float, 2>{-3, 0}));
       },
       "lod"},
  };
  for (const Case& c : cases) {
    // Puts the row's label into the message of a failed expectation, which would otherwise name
    // just the shared check.
    SCOPED_TRACE(c.what);
    // A new table for each row, so that no dvar carries over into the next one.
    FakeDvars dvars;
    for (const auto& [name, value] : c.dvars) dvars.values.insert_or_assign(std::string(name), std::string(value));
    c.check(read_settings(dvars));
  }
}

TEST(DisplaySettings, CheatProtectedValuesNeedCheats) {
  // Every value here is set before cheats are on, so the first read shows that they are ignored
  // and the second that they were merely held back.
  FakeDvars dvars{{"r_fullbright", "1"}, {"r_dof_bias", "2"}, {"r_dof_tweak", "1"}, {"r_dof_nearBlur", "1"},
                  {"r_dof_farEnd", "inf"}};
  DisplaySettings s = read_settings(dvars);
  EXPECT_FALSE(s.fullbright);
  EXPECT_EQ(s.dof_bias, 0.5f);
  // The tweak block is an optional that stays empty without cheats, even though r_dof_tweak is 1.
  EXPECT_FALSE(s.dof_tweak);

  // Written in capitals on purpose: the table's keys ignore case, so a lookup in another spelling
  // still finds it.
  dvars.set("SV_CHEATS", "1");
  s = read_settings(dvars);
  EXPECT_TRUE(s.fullbright);
  EXPECT_EQ(s.dof_bias, 2);
  // Has to stop the test on failure, because the lines below dereference the optional.
  ASSERT_TRUE(s.dof_tweak);
  EXPECT_EQ(s.dof_tweak->near_blur, 4);    // held to its range
  EXPECT_EQ(s.dof_tweak->far_end, 7000);   // not finite: the default
  EXPECT_EQ(s.dof_tweak->view_model_start, 2);

  // Not a number falls back to the default of 0.5, while the 9 set below is a valid number out of
  // range and is held to 3.
  dvars.set("r_dof_bias", "nan");
  EXPECT_EQ(read_settings(dvars).dof_bias, 0.5f);
  dvars.set("r_dof_bias", "9");
  EXPECT_EQ(read_settings(dvars).dof_bias, 3);
}

}  // namespace
}  // namespace display
