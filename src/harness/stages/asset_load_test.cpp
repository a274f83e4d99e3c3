/*
 * Pins the zone name rule with a table of names, then runs the listing on temporary folders of
 * empty files, which are enough because only names and paths are looked at. The listing is also
 * tried without an English folder and without a zone folder.
 */
#include "harness/stages/asset_load.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace harness::asset_load {
namespace {

TEST(AssetLoadZones, TheMpZoneTestByName) {
  struct Case {
    std::string_view name;
    bool is_mp;
  };
  // The shortest accepted stems have three characters; ui_mp.ff.bak fails because its extension is
  // .bak.
  for (const Case c : {Case{"mp_ruins.ff", true}, Case{"MP_Yard.FF", true}, Case{"common_mp.ff", true},
                       Case{"mp_.ff", true}, Case{"_mp.ff", true}, Case{"mp.ff", false}, Case{"code_post_gfx.ff", false},
                       Case{"mp_ruins.zqd", false}, Case{"mp_ruins", false}, Case{"ui_mp.ff.bak", false}}) {
    EXPECT_EQ(is_mp_zone(c.name), c.is_mp) << c.name;
  }
}

TEST(AssetLoadZones, ListsTheEnglishFolderInPathOrder) {
  testkit::TempDir install;
  install.write("zone/English/mp_yard.ff", "");
  install.write("zone/English/common_mp.ff", "");
  install.write("zone/English/code_post_gfx.ff", "");
  install.write("zone/English/mp_ruins.ff", "");
  install.write("zone/french/mp_other.ff", "");
  const auto zones = list_zones(install.path());
  ASSERT_TRUE(zones.has_value()) << zones.error().message;
  const auto english = install.path() / "zone" / "English";
  EXPECT_EQ(*zones, (std::vector<std::filesystem::path>{english / "common_mp.ff", english / "mp_ruins.ff",
                                                        english / "mp_yard.ff"}));

  testkit::TempDir without;
  without.write("zone/french/mp_other.ff", "");
  EXPECT_EQ(list_zones(without.path()).error().message, "zone/english missing");
  // The zone folder itself cannot be opened here, so the message is the system's and only failure
  // is checked.
  EXPECT_FALSE(list_zones(without.path() / "nowhere").has_value());
}

}  // namespace
}  // namespace harness::asset_load
