#include "client/sound/footsteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sound {
namespace {

using Lists = std::vector<std::vector<std::string>>;

TEST(FootstepAlias, NamesByEventAndSurface) {
  struct Case {
    std::uint32_t code, surface;
    bool local, quiet;
    Lists lists;
  };
  const Case cases[] = {
      {73, 6, true, false, {{"step_run_plr_dirt", "step_run_plr_default"}, {"gear_rattle_plr_run"}}},
      {75, 22, false, true,
       {{"qstep_prone_asphalt", "qstep_prone_asphault", "qstep_prone_default"}, {"qgear_rattle_walk"}}},
      {72, 0, false, false, {{"step_sprint_default", "step_sprint_default"}, {"gear_rattle_sprint"}}},
      {72, 40, false, false, {{"step_sprint_default", "step_sprint_default"}, {"gear_rattle_sprint"}}},
      {76, 28, true, true, {{"qstep_run_plr_paintedmetal", "qstep_run_plr_default"}, {"qgear_rattle_plr_run"}}},
      {78, 9, false, false, {{"land_bark", "land_default"}}},
      {104, 0, true, false, {{"land_plr_fruit", "land_plr_default"}}},
      {107, 0, false, false, {{"land_bark", "land_default"}, {"land_damage"}}},
      {133, 0, false, true, {{"qland_fruit", "qland_default"}, {"land_damage"}}},
      {77, 1, false, false, {}},
      {105, 1, false, false, {}},
      {106, 1, false, false, {}},
      {134, 1, false, false, {}},
      {71, 1, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(footstep_alias(c.code, c.surface, c.local, c.quiet).lists, c.lists);
  }
}

TEST(FootstepAlias, CandidatesOnePerSurfaceInOrder) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(footstep_candidates("", "land", "", {"metal", "default"}), (Names{"land_metal", "land_default"}));
  EXPECT_EQ(footstep_candidates("q", "step_run", "_plr", {"concrete", "default"}),
            (Names{"qstep_run_plr_concrete", "qstep_run_plr_default"}));
  // Nothing is removed: a repeated surface gives a repeated name.
  EXPECT_EQ(footstep_candidates("", "land", "", {"a", "a"}), (Names{"land_a", "land_a"}));
  EXPECT_EQ(footstep_candidates("", "land", "", {}), Names{});
}

}  // namespace
}  // namespace sound
