/*
 * Checks the model library from two sides. The loading tests write a synthetic install to a
 * temporary tree and run library_load over it, comparing the outcome with what the content and vfs
 * functions give for the same files. The lookup tests skip the disk: library_of fills a registry
 * in memory with named one-bone models, and the default model, scripted body and bone name lookups
 * run against that. Where a log line is part of the behaviour, the call runs inside capture_events
 * and events_with picks out the message to count.
 */
#include "client/models/library.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "assets/vfs/listings.h"
#include "content/game_files.h"
#include "content/zones.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"

namespace models {
namespace {

// Matches the whole message text, so a test can count one message whatever else the same call
// logged.
std::vector<logging::CapturedEvent> events_with(const std::vector<logging::CapturedEvent>& events,
                                                std::string_view message) {
  std::vector<logging::CapturedEvent> found;
  for (const auto& event : events) {
    if (event.message == message) found.push_back(event);
  }
  return found;
}

TEST(ModelLibrary, LoadsTheFourZonesAndKeepsNoRagdollWithoutTheFile) {
  testkit::InstallTree tree;
  const std::string mod = testkit::standard_install().write(tree);
  // The load runs inside the capture, which hands back both its result and the events logged on
  // the way.
  auto [library, events] = logging::capture_events([&] { return library_load(tree.root(), mod, "mp_alpha"); });
  ASSERT_TRUE(library) << library.error();
  EXPECT_TRUE(content::find_xmodel(library->registry, "alpha_prop"));  // the map's zone
  EXPECT_NE(content::find_rawfile_text(library->registry, "mod.cfg"), nullptr);  // the mod's zone
  EXPECT_EQ(library->registry.map_name, "mp_alpha");
  EXPECT_EQ(library->ragdoll, ragdoll::RagdollConfig{});
  EXPECT_TRUE(library->rigs.empty());
  EXPECT_TRUE(library->posed.empty());
  const auto missing = events_with(events, "no ragdoll.cfg in the install; bodies keep their death pose");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].target, "orvik::models");

  // The checksum is the one the server's pure check takes over the same search path.
  auto files = content::open_game_files(tree.root(), mod);
  ASSERT_TRUE(files);
  // The map's search path has to be set before the checksums are taken, because they are read from
  // the mounts of this same object.
  ASSERT_TRUE(content::set_map_search_paths(*files, "mp_alpha"));
  EXPECT_EQ(library->archive_checksum,
            assets::vfs::combined_checksum(assets::vfs::archive_checksums(files->mounts, files->root)));
  // The comparison above would also hold if both sides came to zero, so zero is ruled out
  // separately.
  EXPECT_NE(library->archive_checksum, 0u);
}

TEST(ModelLibrary, ParsesTheInstallsRagdollConfiguration) {
  testkit::InstallTree tree;
  testkit::SyntheticInstall install = testkit::standard_install();
  // The file must join main_files before write puts the install on disk.
  install.main_files.push_back({"ragdoll.cfg", "ragdoll_bone 1 j_mainroot j_spine 6 0.5 10 x -1 0\n"});
  const std::string mod = install.write(tree);
  auto library = library_load(tree.root(), mod, "mp_alpha");
  ASSERT_TRUE(library) << library.error();
  ASSERT_EQ(library->ragdoll.bones.size(), 1u);
  EXPECT_EQ(library->ragdoll.bones[0].start_bone, "j_mainroot");
}

TEST(ModelLibrary, AFailingLoadGivesItsLoadersText) {
  testkit::InstallTree tree;
  const std::string mod = testkit::standard_install().write(tree);
  auto files = content::open_game_files(tree.root(), mod);
  ASSERT_TRUE(files);
  // The expected text comes from running the map zone loader itself on a scratch registry. The
  // test therefore pins no wording, yet it would catch a prefix or a replacement added by
  // library_load.
  content::ContentRegistry scratch = content::new_registry();
  const auto expected = content::load_map_zone(scratch, *files, "broken_sp");
  ASSERT_FALSE(expected);

  const auto library = library_load(tree.root(), mod, "broken_sp");
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(), expected.error());
}

// A library whose registry holds just the named models, each with the single bone "tag_origin".
// Rigs, posed models and team slots start untouched, so a test sees the first use of each.
ModelLibrary library_of(const std::vector<std::string>& model_names) {
  ModelLibrary library;
  library.registry = content::new_registry();
  testkit::RegistryFiller common(library.registry, content::zone_tag::kCommon);
  for (const std::string& name : model_names) common.model(name, std::vector<std::string>{"tag_origin"});
  return library;
}

TEST(ModelLibrary, DefaultModelsFollowTheFactionsInOrder) {
  struct Case {
    std::string_view name;
    std::vector<std::string> models;
    std::size_t slot;
    std::optional<ModelRequest> request;
  };
  // The first case lists a sas body that sorts before the usmc one, so plain name order would pick
  // the wrong faction. In the second, "a2" beats "z" on its first byte although it is longer.
  // "body_mpusmc" lacks the separator after the prefix and gives no body.
  const Case cases[] = {
      {"usmc wins over a sas body that sorts first",
       {"body_mp_sas_a", "body_mp_usmc_b", "head_mp_usmc_x", "head_mp_sas_y"},
       0,
       ModelRequest{"body_mp_usmc_b", {{"head_mp_usmc_x", ""}}, {}}},
      {"bytewise smaller of two", {"body_mp_usmc_z", "body_mp_usmc_a2"}, 0, ModelRequest{"body_mp_usmc_a2", {}, {}}},
      {"the second faction", {"body_mp_sas_a", "head_mp_sas_b"}, 0, ModelRequest{"body_mp_sas_a", {{"head_mp_sas_b", ""}}, {}}},
      {"slot 1", {"body_mp_russian_a", "body_mp_arab_b", "head_mp_arab_c"}, 1,
       ModelRequest{"body_mp_arab_b", {{"head_mp_arab_c", ""}}, {}}},
      {"the faction only inside the prefix", {"body_mpusmc", "head_mp_usmc_x"}, 0, std::nullopt},
      {"no head of the faction", {"body_mp_usmc_a", "head_mp_sas_b"}, 0, ModelRequest{"body_mp_usmc_a", {}, {}}},
      {"nothing of the slot", {"body_mp_usmc_a"}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case needs a library of its own, since a slot's answer is fixed by the first call.
    SCOPED_TRACE(c.name);
    ModelLibrary library = library_of(c.models);
    EXPECT_EQ(client_model_names(library, c.slot), c.request);
    // Worked out once: the answer stays whatever the registry learns later.
    testkit::RegistryFiller(library.registry, content::zone_tag::kCommon)
        .model("body_mp_usmc_0", std::vector<std::string>{"tag_origin"})
        .model("body_mp_arab_0", std::vector<std::string>{"tag_origin"});
    // The added names end in "0", which sorts before any letter, so a fresh search would now
    // choose one of them. The cases that expect none show that an empty answer is remembered too.
    EXPECT_EQ(client_model_names(library, c.slot), c.request);
  }
}

TEST(ModelLibrary, TeamNumbersChooseASlotByTheirLowestBit) {
  // Team 3 has both low bits set and the lower one wins, giving slot 1. Team 6 is binary 110,
  // whose low two bits are 10, giving slot 0. Team 4 has neither bit.
  const std::pair<std::uint32_t, std::optional<std::size_t>> cases[] = {
      {0, std::nullopt}, {1, 1}, {2, 0}, {3, 1}, {4, std::nullopt}, {6, 0}};
  for (const auto& [team, slot] : cases) EXPECT_EQ(team_slot(team), slot) << team;
}

TEST(ModelLibrary, ScriptedBodiesKeepTheAttachmentsThatAreLoaded) {
  const ModelLibrary library = library_of({"body_script", "head_script"});
  auto [none, missing_body] = logging::capture_events([&] { return scripted_body(library, "body_gone", {}); });
  EXPECT_EQ(none, std::nullopt);
  ASSERT_EQ(events_with(missing_body, "scripted body model not loaded").size(), 1u);

  // One entry of each kind: an empty name, a loaded model and a missing one. The loaded one stands
  // in the middle, so stopping at either of the others would show.
  const std::vector<ModelAttachment> asked{{"", "tag_x"}, {"head_script", ""}, {"hat_gone", "j_head"}};
  auto [request, events] = logging::capture_events([&] { return scripted_body(library, "body_script", asked); });
  EXPECT_EQ(request, (ModelRequest{"body_script", {{"head_script", ""}}, {}}));
  // One warning for the missing model; the empty name says nothing.
  const auto warned = events_with(events, "attached model not loaded; left out");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("model"), "hat_gone");
  EXPECT_EQ(events.size(), 1u);
}

TEST(ModelLibrary, BoneNamesComeFromTheRegistry) {
  const ModelLibrary library = library_of({"crate"});
  // The model is registered as "crate", so this lookup also shows that case is ignored.
  const auto names = bone_names(library, "CRATE");
  ASSERT_TRUE(names);
  ASSERT_EQ((*names)->size(), 1u);
  EXPECT_EQ(bone_names(library, "barrel").error(), "model barrel has no bone names");
}

}  // namespace
}  // namespace models
