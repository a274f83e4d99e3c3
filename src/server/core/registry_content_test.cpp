/*
 * Runs the registry-backed content inside a whole server built over a synthetic install written to
 * a temporary tree, with game, network and vocabulary replaced by test doubles. The fixture builds
 * the server, and the tests then call the content object directly, passing the server where a
 * method wants one. They cover construction with a mod, single lookups, changing maps, the file
 * lists for a map start, behaviour before the game files are open, and the level tables.
 */
#include "server/core/registry_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/testing/server_fixture.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/weapon/weapon_records.h"

namespace server {
namespace {

using namespace content;

using ::testing::Contains;
using ::testing::ElementsAre;

// A whole server construction over the standard install, its content answered by the registry.
struct ServerOverInstall {
  // Writes the install to disk before constructing the server, because construction reads it. The
  // startup commands let a test choose a mod, as in "set fs_game mods/orvikmod".
  explicit ServerOverInstall(std::vector<std::string> startup = {}) {
    testkit::SyntheticInstall install = testkit::standard_install();
    install.main_files.push_back({"default_mp.cfg", "set from_search_path 1\n"});
    install.write(tree);
    auto content_seam = std::make_unique<RegistryContent>();
    // The plain pointer is taken before ownership moves into the config, and it is usable only
    // while the object that took over the content is alive.
    content = content_seam.get();
    ServerConfig config;
    config.clock = &clock;
    config.game = std::make_unique<server::testing::RecordingGame>();
    config.network = std::make_unique<server::testing::FakeNetwork>(clock);
    config.vocabulary = std::make_unique<server::testing::RecordingVocabulary>();
    config.content = std::move(content_seam);
    config.install = tree.root();
    config.startup_commands = std::move(startup);
    auto made = construct(std::move(config));
    // A constructor cannot use the fatal ASSERT macros, which return from the function. The
    // failure is recorded here and the server stays null, which is why each test checks the
    // pointer first.
    if (!made) ADD_FAILURE() << made.error();
    if (made) server = std::move(*made);
  }
  // Members are destroyed in reverse order, so the server goes before the clock it was given a
  // pointer to and before the tree holding its install.
  testkit::InstallTree tree;
  platform::ManualClock clock{std::chrono::seconds(1000)};
  RegistryContent* content = nullptr;
  std::unique_ptr<Server> server;
};

TEST(RegistryContent, AServerConstructsOverTheRegistry) {
  ServerOverInstall f({"set fs_game mods/orvikmod"});
  ASSERT_NE(f.server, nullptr);
  EXPECT_EQ(f.server->language, "english");
  EXPECT_THAT(f.server->map_names, Contains("mp_alpha"));
  EXPECT_THAT(f.server->map_names, Contains("mp_bravo"));
  // With the mod chosen there are five base zones, the mod's being the last.
  ASSERT_EQ(f.server->base_zones.size(), 5u);
  EXPECT_EQ(f.server->base_zones.front().name, "code_post_gfx_mp");
  EXPECT_EQ(f.server->base_zones.back().name, "mod");
  EXPECT_EQ(f.server->entity_keys, "origin|vector\nmodel|string\n");
  EXPECT_FALSE(f.server->extra_archives);
  EXPECT_FALSE(f.content->registry().client_assets);
  EXPECT_EQ(f.content->files()->mod_name, "mods/orvikmod");
}

TEST(RegistryContent, AnswersRawFilesSearchPathAndAnimations) {
  ServerOverInstall f;
  ASSERT_NE(f.server, nullptr);
  RegistryContent& content = *f.content;
  // The request differs in case from the "shared.cfg" listed among the common files, so this also
  // shows that raw file lookup ignores case.
  EXPECT_EQ(content.find_raw_file(*f.server, "SHARED.cfg"), "common_mp");
  EXPECT_EQ(content.find_raw_file(*f.server, "nothing.cfg"), std::nullopt);
  EXPECT_EQ(content.read_search_path(*f.server, "default_mp.cfg").value(), "set from_search_path 1\n");
  // The outer value() shows that the read itself succeeded; the empty optional inside it says the
  // file is absent.
  EXPECT_EQ(content.read_search_path(*f.server, "absent.cfg").value(), std::nullopt);
  const auto run = content.find_animation(*f.server, "pb_stand_run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(*run->name, "pb_stand_run");
  EXPECT_EQ(content.find_animation(*f.server, "pt_stand_shoot"), nullptr);  // a server does not keep it
}

TEST(RegistryContent, LoadsAMapOverItsSearchPath) {
  ServerOverInstall f;
  ASSERT_NE(f.server, nullptr);
  RegistryContent& content = *f.content;
  ASSERT_TRUE(content.load_map("mp_bravo").has_value());
  EXPECT_EQ(content.files()->mounted_map, "mp_bravo");
  EXPECT_EQ(content.registry().map_name, "mp_bravo");
  EXPECT_EQ(content.find_raw_file(*f.server, "maps/mp/mp_bravo.gsc"), "main() {}\n");
  // The map start reads the entities and the level's world from the map's clip map.
  const auto clip_map = content.clip_map(*f.server);
  ASSERT_NE(clip_map, nullptr);
  // Compares pointers, so the seam must hand out the very clip map the registry holds.
  EXPECT_EQ(clip_map, content::find_clip_map(content.registry()));
  // Loading a map that does not exist also drops the previous one: no map stays mounted, and the
  // script found a moment ago under mp_bravo is gone.
  EXPECT_EQ(content.load_map("mp_nowhere").error(), "Could not find zone 'mp_nowhere'");
  EXPECT_FALSE(content.files()->mounted_map.has_value());
  EXPECT_EQ(content.find_raw_file(*f.server, "maps/mp/mp_bravo.gsc"), std::nullopt);
}

TEST(RegistryContent, HandsTheMapStartItsZonesFilesInNameOrder) {
  ServerOverInstall f({"set fs_game mods/orvikmod"});
  ASSERT_NE(f.server, nullptr);
  RegistryContent& content = *f.content;
  ASSERT_TRUE(content.load_map("mp_alpha").has_value());
  const LoadedZones zones = content.loaded_zones(*f.server);
  std::vector<std::string_view> map_names;
  for (const RawFileView& file : zones.map_files) map_names.push_back(file.name);
  EXPECT_THAT(map_names, Contains("maps/mp/mp_alpha.gsc"));
  // The seam promises name order for both lists, so sortedness is checked on the names exactly as
  // they came back, without sorting them here.
  EXPECT_TRUE(std::ranges::is_sorted(map_names));
  std::vector<std::string_view> common_names;
  for (const RawFileView& file : zones.common_files) common_names.push_back(file.name);
  EXPECT_TRUE(std::ranges::is_sorted(common_names));
  EXPECT_THAT(common_names, Contains("mod.cfg"));
  EXPECT_THAT(common_names, Contains("editor/keys.txt"));
  // The common list is merged from the mod and common zones, so a count of exactly one catches a
  // name listed twice.
  EXPECT_EQ(std::ranges::count(common_names, "shared.cfg"), 1);

  EXPECT_TRUE(content.fastfile_exists(*f.server, "mp_alpha"));
  EXPECT_TRUE(content.fastfile_exists(*f.server, "mp_bravo"));
  EXPECT_FALSE(content.fastfile_exists(*f.server, "mp_nowhere"));
  // mp_alpha exists, as checked above, yet a name that climbs out of the folder is not accepted as
  // a map.
  EXPECT_FALSE(content.fastfile_exists(*f.server, "../mp_alpha"));
  // The suffix is given in capitals while the file is in lower case, so the match depends on the
  // seam lowering it.
  EXPECT_THAT(content.list_search_path(*f.server, ".CFG"), Contains("default_mp.cfg"));
}

TEST(RegistryContent, WithoutGameFilesNothingLoads) {
  // This object never opens any game files. The fixture beside it only supplies the server
  // argument and an install folder.
  RegistryContent content;
  ServerOverInstall f;
  ASSERT_NE(f.server, nullptr);
  EXPECT_EQ(content.load_base_zones(*f.server).error(), "the game files are not open");
  EXPECT_EQ(content.load_map("mp_alpha").error(), "the game files are not open");
  // Unlike the two loads above, a search-path read without game files succeeds and reports the
  // file as absent.
  EXPECT_EQ(content.read_search_path(*f.server, "default_mp.cfg").value(), std::nullopt);
  // The install itself is valid here, so the error comes from the mod folder alone.
  EXPECT_EQ(content.open_game_files(f.tree.root(), "mods/absent").error(), "fs_game 'mods/absent': no such mod folder");
}

}  // namespace
}  // namespace server

namespace server {
namespace {

TEST(RegistryContent, LevelTablesComeFromTheZonesWeapons) {
  ServerOverInstall f;
  ASSERT_NE(f.server, nullptr);
  ContentRegistry& registry = f.content->registry();
  // The weapons go straight into the registry's common zone once the server is constructed, so the
  // table built next has known contents.
  for (const auto& weapon : testkit::standard_weapons()) {
    insert_tagged(registry.common.weapons, zone_tag::kCommon, *weapon->refs.name, weapon);
  }
  ASSERT_EQ(f.content->build_level_tables(*f.server), std::nullopt);
  const auto& table = f.server->weapons;
  const auto standard = testkit::standard_weapons();
  // Equal sizes together with the lookups below show that each inserted weapon is in the table and
  // that nothing else got in.
  EXPECT_EQ(table.weapons.size(), standard.size());
  for (const auto& weapon : standard) {
    const std::uint16_t index = sim::weapon::weapon_table::weapon_index(table, *weapon->refs.name);
    // Zero is the index treated as not found, so each weapon must have another one, and that index
    // must lead back to the same name.
    EXPECT_NE(index, 0) << *weapon->refs.name;
    EXPECT_EQ(sim::weapon::weapon_table::weapon_name(table, index), *weapon->refs.name);
  }
  ASSERT_NE(f.server->level.move_params, nullptr);
  EXPECT_TRUE(f.server->level.move_params->mantle_paths.has_value()) << "the common zones hold the mantle animations";
  // The build sets only the mantle paths, so friction shows that the other movement settings are
  // still there.
  EXPECT_EQ(f.server->level.move_params->friction, 5.5f);
}

}  // namespace
}  // namespace server
