#include "testkit/install/main_job.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "assets/vfs/search_path.h"
#include "assets/zone/clipmap.h"
#include "assets/zone/load.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "install/locate.h"
#include "platform/env.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install_tree.h"
#include "testkit/temp_dir.h"

namespace testkit {
namespace {

class Everything final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return true; }
};

std::vector<assets::zone::ZoneAsset> read_zone(const std::filesystem::path& file) {
  std::vector<assets::zone::ZoneAsset> assets;
  auto loaded = assets::zone::open_fastfile(file);
  EXPECT_TRUE(loaded.has_value()) << file << ": " << loaded.error().text();
  if (!loaded) return assets;
  const auto summary =
      assets::zone::decode_assets(std::move(*loaded), Everything(), [&](assets::zone::ZoneAsset a) { assets.push_back(std::move(a)); });
  EXPECT_TRUE(summary.has_value()) << file << ": " << summary.error().text();
  return assets;
}

TEST(MainJobInstall, TwoRunsWriteTheSameBytes) {
  TempDir first, second;
  synthetic_install(first / "install");
  synthetic_install(second / "install");
  const auto files = main_job_install().files();
  ASSERT_FALSE(files.empty());
  for (const InstallFile& file : files) {
    SCOPED_TRACE(file.path);
    const auto a = read_file(first / ("install/" + file.path));
    EXPECT_EQ(a, read_file(second / ("install/" + file.path)));
    EXPECT_EQ(a, file.bytes);
  }
  EXPECT_EQ(synthetic_install_stamp(), synthetic_install_stamp());
}

TEST(MainJobInstall, IsFoundAndItsConfigsAreInTheMainArchive) {
  TempDir dir;
  synthetic_install(dir.path());
  const platform::FakeEnvironment env;
  ::install::InstallHost host;
  host.env = &env;
  const auto lookup = ::install::find_install({.arg_path = dir.path()}, host);
  ASSERT_TRUE(lookup.found.has_value());
  EXPECT_EQ(lookup.found->path, dir.path());
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  const auto config = assets::vfs::read_file(*vfs, "default_mp.cfg");
  ASSERT_TRUE(config.has_value());
  ASSERT_TRUE(config->has_value());
  const std::string text((*config)->begin(), (*config)->end());
  EXPECT_NE(text.find("set sv_mapRotation \"gametype war map mp_tiny\""), std::string::npos) << text;
  EXPECT_NE(text.find("set g_gametype war"), std::string::npos) << text;
  const auto language = assets::vfs::read_file(*vfs, "language.cfg");
  EXPECT_TRUE(language.has_value() && language->has_value());
}

TEST(MainJobInstall, ZonesReadBack) {
  TempDir dir;
  synthetic_install(dir.path());

  std::map<std::string, std::string> raw_files;
  std::set<std::string> weapons;
  std::shared_ptr<const assets::zone::StringTable> classes;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto raw = asset.get<assets::zone::RawFile>()) {
      raw_files[*raw->name] = std::string(raw->data.begin(), raw->data.end());
    } else if (const auto weapon = asset.get<assets::zone::ZoneWeaponDef>()) {
      weapons.insert(weapon->refs.name ? *weapon->refs.name : "");
    } else if (const auto table = asset.get<assets::zone::StringTable>()) {
      classes = table;
    }
  }
  EXPECT_EQ(weapons, (std::set<std::string>{"rifle_mp", "pistol_mp", "frag_grenade_mp", "frag_grenade_short_mp",
                                            "defaultweapon_mp"}));
  for (const GameScript& script : game_scripts()) {
    SCOPED_TRACE(script.path);
    ASSERT_TRUE(raw_files.contains(std::string(script.path)));
    EXPECT_EQ(raw_files[std::string(script.path)].substr(0, script.text.size()), script.text);
  }
  EXPECT_TRUE(raw_files.contains("editor/keys.txt"));
  EXPECT_TRUE(raw_files.contains("info/bullet_penetration_mp"));
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(classes->column_count, 4);

  std::shared_ptr<const assets::zone::Clipmap> map;
  std::set<assets::zone::ZoneAssetKind> kinds;
  for (const auto& asset : read_zone(dir / "zone/english/mp_tiny.ff")) {
    kinds.insert(asset.kind);
    if (auto clip = asset.get<assets::zone::Clipmap>()) map = clip;
  }
  EXPECT_EQ(kinds, (std::set<assets::zone::ZoneAssetKind>{assets::zone::ZoneAssetKind::Clipmap,
                                                          assets::zone::ZoneAssetKind::ComWorld,
                                                          assets::zone::ZoneAssetKind::GameWorldMp,
                                                          assets::zone::ZoneAssetKind::GfxWorld}));
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->map_ents, nullptr);
  const std::string entities(map->map_ents->entity_string.begin(), map->map_ents->entity_string.end());
  EXPECT_EQ(entities, tiny_map_entities() + '\0');
}

}  // namespace
}  // namespace testkit
