/*
 * Builds sets from small made-up registries and checks what they answer: durations, speeds, bone
 * maps, missing names and error texts. The tests start from player_registry, whose arguments are
 * the animation names to leave out, and some then add their own version of a name with chosen
 * frames, rate or movement. The later tests cover failing builds, the retry of the server's slot
 * and the empty source.
 */
#include "sim/playeranim/anim_set.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "sim/playeranim/testing/sets.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"

namespace sim::playeranim {
namespace {

using enum AnimId;

using test::player_registry;

// The expectation here does not stop the calling test, so callers assert on the result again
// before they dereference it.
std::shared_ptr<const PlayerAnimSet> server_set(const content::ContentRegistry& registry) {
  auto set = test::player_set(registry);
  EXPECT_TRUE(set);
  return set;
}

TEST(BuildAnimSet, MissingRequiredNamesAreListedOptionalOnesAreNot) {
  // One required and one optional name are left out together, so the missing list can tell the two
  // kinds apart while both answer absent.
  const auto registry = player_registry({"pb_sprint_RPG", "pt_reload_stand_rifle"});
  const auto set = server_set(registry);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->missing, std::vector<AnimId>{pb_sprint_RPG});
  EXPECT_FALSE(set->play_info(pb_sprint_RPG).has_value());
  EXPECT_FALSE(set->play_info("pb_sprint_RPG").has_value());
  EXPECT_FALSE(set->play_info(pt_reload_stand_rifle).has_value());
  const auto stand = set->play_info("pb_stand_alert");
  ASSERT_TRUE(stand.has_value());
  EXPECT_EQ(*stand, (AnimPlayInfo{1.0f, 0.0f, 0}));
  // The registry folds case, the set does not.
  EXPECT_FALSE(set->play_info("PB_STAND_ALERT").has_value());
  // The head repeats the body's "neck" (a shared bone) and adds "head".
  ASSERT_EQ(set->rig.bones.size(), 11u);
  // The body fills bones 0 to 8, the head's repeated "neck" takes 9 as a shared bone and "head"
  // takes 10, which makes 11: a shared bone still uses up an index.
  EXPECT_EQ(set->rig.bones[9].kind, sim::skel::BoneKind::Shared);
}

TEST(BuildAnimSet, SpeedsFromTheDeltaExceptForStillNames) {
  content::ContentRegistry registry = player_registry({"pb_combatrun_forward_loop", "pb_stand_death_legs",
                                                       "mp_mantle_up_57", "pb_sprint"});
  testkit::RegistryFiller map(registry, content::zone_tag::kMap);
  // A 160 by 120 move is 200 units long; 45 frames last 1.5 s, so the expected speed is 200 / 1.5,
  // about 133.3.
  map.anim(testkit::AnimSpec{.name = "pb_combatrun_forward_loop", .frames = 45, .looping = true,
                             .bones = {"pelvis"}, .move = std::array<float, 3>{160, 120, 0}});
  map.anim(testkit::AnimSpec{.name = "pb_stand_death_legs", .frames = 30, .move = std::array<float, 3>{50, 0, 0}});
  map.anim(testkit::AnimSpec{.name = "mp_mantle_up_57", .frames = 30, .move = std::array<float, 3>{0, 0, 57}});
  // With 0 frames the duration is 0, and the 50 units of movement must not be divided by it.
  map.anim(testkit::AnimSpec{.name = "pb_sprint", .frames = 0, .move = std::array<float, 3>{50, 0, 0}});
  map.finish_map("mp_test");
  const auto set = server_set(registry);
  ASSERT_TRUE(set);
  const auto run = set->play_info(pb_combatrun_forward_loop);
  ASSERT_TRUE(run.has_value());
  EXPECT_FLOAT_EQ(run->duration, 1.5f);
  EXPECT_NEAR(run->speed, 200.0f / 1.5f, 1e-3f);
  EXPECT_EQ(run->looping, 1);
  // This animation and the mantle do carry movement, 50 forward and 57 up, so a speed of 0 can
  // only come from the rule for names that never move.
  EXPECT_EQ(set->play_info(pb_stand_death_legs)->speed, 0);
  EXPECT_EQ(set->play_info(mp_mantle_up_57)->speed, 0);
  EXPECT_EQ(*set->play_info(pb_sprint), (AnimPlayInfo{0.0f, 0.0f, 0}));  // no frames: no speed
  // 45 frames at 30 per second; the bone map follows the animation's parts.
  EXPECT_EQ(set->find(pb_combatrun_forward_loop)->bone_map, std::vector<std::uint8_t>{2});
}

TEST(BuildAnimSet, BonesTheSkeletonLacksMapTo255) {
  content::ContentRegistry registry = player_registry({"pb_stand_alert"});
  // The parts are deliberately not in skeleton order and one is unknown, which shows that the map
  // follows the animation's order: "head" is bone 10, "j_tail" has none and "pelvis" is bone 2.
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .anim(testkit::AnimSpec{.name = "pb_stand_alert", .bones = {"head", "j_tail", "pelvis"}});
  const auto set = server_set(registry);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->find(pb_stand_alert)->bone_map, (std::vector<std::uint8_t>{10, 255, 2}));
}

TEST(BuildAnimSet, AFrameRateOfZeroAnswersAbsent) {
  content::ContentRegistry registry = player_registry({"pb_stand_alert"});
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .anim(testkit::AnimSpec{.name = "pb_stand_alert", .frame_rate = 0, .move = std::array<float, 3>{9, 0, 0}});
  const auto set = server_set(registry);
  ASSERT_TRUE(set);
  ASSERT_TRUE(set->entries[index_of(pb_stand_alert)].has_value());  // stored as computed
  // The entry exists but its duration is not finite; code that reads `entries` directly sees that
  // value, whereas find and play_info hide it.
  EXPECT_FALSE(std::isfinite(set->entries[index_of(pb_stand_alert)]->duration));
  EXPECT_FALSE(set->play_info(pb_stand_alert).has_value());
  EXPECT_EQ(set->find(pb_stand_alert), nullptr);
}

TEST(BuildAnimSet, SharedNamesAreLookedUpOnce) {
  // pb_prone_crawl and pb_sprint stand in several legs sets; each has one entry and one place in the order.
  const auto order = lookup_order();
  EXPECT_EQ(std::count(order.begin(), order.end(), pb_prone_crawl), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), pb_sprint), 1);
  const auto set = server_set(player_registry({"pb_prone_crawl", "pb_sprint"}));
  ASSERT_TRUE(set);
  // Comparing the whole vector checks both that neither name is listed twice and that they come in
  // lookup order.
  EXPECT_EQ(set->missing, (std::vector<AnimId>{pb_prone_crawl, pb_sprint}));
}

TEST(BuildAnimSet, ModelFailuresEndTheBuild) {
  content::ContentRegistry empty = content::new_registry();
  EXPECT_EQ(build_anim_set(empty, "body_x", {}).error(), "model body_x not loaded");
  EXPECT_EQ(model_with_bone_names(empty, "body_x").error(), "model body_x not loaded");

  content::ContentRegistry registry = player_registry();
  const AttachedModel missing_head[] = {{"head_gone", ""}};
  // The body resolves here, so the error must come from the attached model and name that one.
  EXPECT_EQ(build_anim_set(registry, testkit::kPlayerBody, missing_head).error(), "model head_gone not loaded");
  // A skeleton the rig refuses: too many bones.
  std::vector<testkit::ModelBone> many(200);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "b" + std::to_string(i);
  testkit::RegistryFiller(registry, content::zone_tag::kCommon).model("big_a", many).model("big_b", many);
  // Each model's 200 bones are below the limit of 255, but together they need 400, so the refusal
  // comes from the rig and not from loading a model.
  const AttachedModel big[] = {{"big_b", "b0"}};
  const auto [refused, events] = logging::capture_events([&] { return build_anim_set(registry, "big_a", big); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "rig exceeds 255 bones");
}

TEST(EnsureServerSet, BuildsOnceAndRetriesAfterAFailure) {
  content::ContentRegistry registry = content::new_registry();
  std::shared_ptr<const PlayerAnimSet> slot;
  const auto [first, events] = logging::capture_events([&] { return ensure_server_set(slot, registry); });
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(slot);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("reason"), "model body_mp_allies_assault not loaded");
  // The slot is still empty after the failure, so filling the registry is enough for the next call
  // to succeed.
  registry = player_registry();
  const PlayerAnimSet* built = ensure_server_set(slot, registry);
  ASSERT_NE(built, nullptr);
  // The same pointer shows that the filled slot was returned without a second build.
  EXPECT_EQ(ensure_server_set(slot, registry), built);
}

TEST(EmptySource, AnswersAbsent) {
  for (const AnimId id : lookup_order()) EXPECT_FALSE(empty_source().play_info(id).has_value());
  EXPECT_FALSE(empty_source().play_info("pb_stand_alert").has_value());
}

}  // namespace
}  // namespace sim::playeranim
