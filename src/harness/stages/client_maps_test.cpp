// Every map a client stage plays is a zone of the synthetic install that CTest's stage rows play, so a map
// the install lacks fails here by name rather than deep inside a stage run.
#include <algorithm>
#include <filesystem>
#include <ranges>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/report/client_json.h"
#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/selftest/client_selftest.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

struct StageMap {
  std::string stage;
  std::string map;
};

// The maps as the stages' own words name them.
std::vector<StageMap> client_stage_maps() {
  std::vector<StageMap> maps = {
      {std::string(client_selftest::kAudio.stage), std::string(client_selftest::kAudio.map)},
      {std::string(client_selftest::kFx.stage), std::string(client_selftest::kFx.map)},
      {std::string(client_match::kStageName), std::string(client_match::kMatchMap)},
  };
  const std::vector<std::string> showcase = client_models::showcase_args("/install", "/out", 1);
  const auto map_word = std::ranges::find(showcase, "--map");
  EXPECT_NE(map_word, showcase.end()) << "the showcase names its map";
  if (map_word != showcase.end() && map_word + 1 != showcase.end()) maps.push_back({"client-models", *(map_word + 1)});
  // A full-HD monitor with a second rate plans every run the stage has.
  const Monitor monitor{.name = "DP-1",
                        .primary = true,
                        .native = {.width = 1920, .height = 1080, .refresh_mhz = 60'000},
                        .modes = {{.width = 1920, .height = 1080, .refresh_mhz = 60'000},
                                  {.width = 1920, .height = 1080, .refresh_mhz = 144'000}}};
  for (const client_flythrough::FlythroughMode& run : client_flythrough::plan_runs(monitor)) {
    maps.push_back({fmt::format("{} {}", client_flythrough::kName, run.slug), run.map});
  }
  return maps;
}

// "stage: map" for each map that is neither a stock zone nor a user map of the install at `root`.
std::vector<std::string> maps_lacking(const std::filesystem::path& root, const std::vector<StageMap>& maps) {
  std::vector<std::string> lacking;
  for (const StageMap& named : maps) {
    const std::filesystem::path stock = root / "zone" / "english" / (named.map + ".ff");
    const std::filesystem::path user = root / "usermaps" / named.map / (named.map + ".ff");
    if (!std::filesystem::is_regular_file(stock) && !std::filesystem::is_regular_file(user)) {
      lacking.push_back(fmt::format("{}: {}", named.stage, named.map));
    }
  }
  return lacking;
}

TEST(ClientStageMaps, EveryMapIsAZoneOfTheWrittenInstall) {
  const testkit::TempDir dir;
  testkit::synthetic_install(dir / "install");
  const std::vector<StageMap> maps = client_stage_maps();
  ASSERT_GE(maps.size(), 10u) << "the self-tests, the match, the showcase and the flythrough's runs";
  EXPECT_EQ(maps_lacking(dir / "install", maps), std::vector<std::string>{}) << fmt::format(
      "maps the client stages name: {}", fmt::join(maps | std::views::transform(&StageMap::map), ", "));

  // Without its zone a map is named with the stage that plays it.
  std::filesystem::remove(dir / "install/zone/english/mp_junction.ff");
  EXPECT_EQ(maps_lacking(dir / "install", maps), std::vector<std::string>{"audio: mp_junction"});
}

}  // namespace
}  // namespace harness
