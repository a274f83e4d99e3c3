/*
 * Checks the alias names built for steps and landings, first against literal lists, then against
 * the sounds of a generated install. The second check decodes one fast file into a map from sound
 * name to channel, and requires each list from footstep_alias to contain a name found there on the
 * body channel.
 */
#include "client/sound/footsteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assets/zone/load.h"
#include "assets/zone/sound.h"
#include "assets/zone/source.h"
#include "testkit/install/main_job.h"
#include "testkit/install/selftest_sounds.h"

namespace sound {
namespace {

using Lists = std::vector<std::vector<std::string>>;

TEST(FootstepAlias, NamesByEventAndSurface) {
  struct Case {
    std::uint32_t code, surface;
    bool local, quiet;
    Lists lists;
  };
  // The empty rows sit just outside the accepted codes: 71 and 77 around the steps, 105 and 106
  // between the two landing ranges, 134 after them. Surface 40 is past the table and reads as
  // "default". Landing rows take their surface from the code, so 78 gives bark even with surface
  // 9.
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

namespace sound {
namespace {

class EveryAsset final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

// Whatever surface a player steps or lands on, the synthetic install has a sound for it on the body channel,
// for the local player and the others, quiet or not.
TEST(FootstepAlias, TheSyntheticInstallSoundsEveryStepOnTheBodyChannel) {
  // Maps each sound's name to the channel of its first alias. If no file matched below, the map
  // would stay empty and the first name search would fail, so the test cannot pass without data.
  std::map<std::string, std::uint32_t> channels;
  for (testkit::InstallFile& file : testkit::main_job_install().files()) {
    if (!file.path.ends_with("localized_common_mp.ff")) continue;
    // Moves the bytes out of the file entry, which is not used again after this.
    auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(std::move(file.bytes)));
    ASSERT_TRUE(zone.has_value());
    const auto decoded = assets::zone::decode_assets(std::move(*zone), EveryAsset(), [&](assets::zone::ZoneAsset asset) {
      if (const auto list = asset.get<assets::zone::Sound>(); list && !list->aliases->empty()) {
        // The channel is the six bits from bit 8 up: flags of 0x0500 would give 5. A sound with an
        // empty alias list is left out and so counts as missing.
        channels[*list->name] = ((*list->aliases)[0].flags >> 8) & 0x3F;
      }
    });
    ASSERT_TRUE(decoded.has_value());
  }
  constexpr std::uint32_t kWood = 21, kGlass = 9;
  // The last code is a landing on wood: 78 + 21 - 1 = 98, and 98 - 77 = 21. For it the inner
  // surface loop changes nothing.
  for (const std::uint32_t code : {72u, 73u, 74u, 75u, 76u, 78u + kWood - 1}) {
    for (const std::uint32_t surface : {kWood, kGlass}) {
      for (const bool local : {false, true}) {
        for (const bool quiet : {false, true}) {
          SCOPED_TRACE(fmt::format("event {} on surface {}, local {}, quiet {}", code, surface, local, quiet));
          for (const auto& list : footstep_alias(code, surface, local, quiet).lists) {
            // One known name per list is enough, and the first one found is the one whose channel
            // is checked. A gear-rattle list has a single name, so that name must exist.
            const auto found = std::ranges::find_if(list, [&](const std::string& name) { return channels.contains(name); });
            ASSERT_NE(found, list.end()) << fmt::format("{}", fmt::join(list, ", "));
            EXPECT_EQ(channels[*found], testkit::kSoundBodyChannel) << *found;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace sound
