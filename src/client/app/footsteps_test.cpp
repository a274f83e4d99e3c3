/*
 * Checks that the sound dvars count only under sv_cheats, that the fade is held to 0..5000, and
 * that bad text keeps the defaults.
 */
#include "client/app/footsteps.h"

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace sound {
namespace {

TEST(SoundCheatDvars, HeldAndGated) {
  using display::testing::FakeDvars;
  struct Case {
    std::string_view cheats, fade, reverb;
    CheatSoundSettings want;
  };
  // Any whole number but 0 turns reverb on, so "2" and "-1" do; " +42 " shows that blanks and a
  // plus sign are accepted.
  const Case cases[] = {
      {"0", "100", "0", {500, true}},
      {"1", "100", "1", {100, true}},
      {"1", "9000", "2", {5000, true}},
      {"1", "-5", "0", {0, false}},
      {"1", "abc", "x", {500, true}},
      {"1", " +42 ", "-1", {42, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fade);
    EXPECT_EQ(read_cheat_dvars(FakeDvars{{"sv_cheats", c.cheats}, {"snd_slaveFadeTime", c.fade}, {"snd_enableReverb", c.reverb}}),
              c.want);
  }
  EXPECT_EQ(read_cheat_dvars(FakeDvars{{"sv_cheats", "1"}}), (CheatSoundSettings{500, true}));
}

}  // namespace
}  // namespace sound
