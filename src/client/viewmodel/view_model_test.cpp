/*
 * Tests the view model from loading to its per-frame results, using a small registry filled with
 * made-up hands, guns and animations. The fixture's rifle is a complete weapon; a test changes
 * what it needs, files it in the registry and loads it from there. Most tests then set fields of a
 * PlayerState and call update, whose effects are read from the ViewModel because it keeps state
 * between calls. The last test runs the server's weapon view beside the client's and compares the
 * angle offsets bit by bit.
 */
#include "client/viewmodel/view_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "logging/capture.h"
#include "server/game/weapon_view.h"
#include "testkit/content/registry_filler.h"
#include "testkit/pm/view_weapon.h"
#include "testkit/weapon/weapon_records.h"

namespace viewmodel {
namespace {

using testkit::AnimNote;
using testkit::AnimSpec;
using Time = assets::zone::weapon_roles::StateTime;

constexpr std::uint16_t kReloadState = 13;  // slot 9, timed by the reload time

// The order matters, as tests expect these indices: tag_camera is hand bone 2, while tag_flash,
// tag_brass and tag_clip are gun bones 1, 2 and 3. No gun bone is called tag_knife_fx, which
// covers the missing tag.
const std::vector<std::string> kHandBones = {"tag_view", "tag_weapon", "tag_camera"};
const std::vector<std::string> kGunBones = {"tag_origin", "tag_flash", "tag_brass", "tag_clip"};

// View hands with a camera tag, a gun with flash, brass and clip bones, and a rifle that shows them: an idle,
// a reload with three notes, the sight's raise and lowering.
class ViewModels : public ::testing::Test {
 protected:
  // The registry has to exist before filler() is called, since the filler writes into it.
  ViewModels() {
    library.registry = content::new_registry();
    testkit::RegistryFiller common = filler();
    common.model("viewhands_t", kHandBones).model("viewmodel_t", kGunBones);
    std::vector<std::string> wide;
    // 130 bones reach two past the 128 the hide mask can hold.
    for (int i = 0; i < 130; ++i) wide.push_back("b" + std::to_string(i));
    common.model("viewmodel_wide", wide);
    common.anim(AnimSpec{.name = "viewmodel_t_idle", .bones = kGunBones});
    common.anim(AnimSpec{.name = "viewmodel_t_reload",
                         .bones = kGunBones,
                         .notes = {{"reload_start", 0}, {"clip_out", 0.25f}, {"clip_in", 0.6f}, {"end", 1}}});
    common.anim(AnimSpec{.name = "viewmodel_t_ads_up", .bones = kGunBones});
    common.anim(AnimSpec{.name = "viewmodel_t_ads_down", .bones = kGunBones});
    // Its mixed case differs from the spelling in the code under test, so only a comparison
    // without case finds it.
    common.anim(AnimSpec{.name = "viewmodel_t_nvg", .bones = kGunBones, .notes = {{"NVG_ON_Powerup", 0.5f}}});
  }

  testkit::WeaponRecord rifle(std::string_view name = "rifle_t") {
    testkit::WeaponRecord record = testkit::rifle(name);
    record.record().refs.view_models[0] = content::find_xmodel(library.registry, "viewmodel_t");
    record.record().refs.hand_model = content::find_xmodel(library.registry, "viewhands_t");
    // Slot 1 is the idle, 9 the reload, 31 and 32 the sight's raise and lowering. The other slots
    // this test data leaves alone include 2 and 23, which a test expects to be empty.
    record.anim(1, "viewmodel_t_idle").anim(9, "viewmodel_t_reload").anim(31, "viewmodel_t_ads_up").anim(32, "viewmodel_t_ads_down").anim(10, "viewmodel_t_nvg");
    // With 1000 ms in all, a weapon_time of 400 is fraction 0.6.
    record.time(Time::Reload, 1000);
    return record;
  }

  // Files the record with its hide tags and its note and sound pairs, then returns the registry's
  // own entry, found by name. Weapons filed within one test therefore carry different names.
  std::shared_ptr<const assets::zone::ZoneWeaponDef> filed(testkit::WeaponRecord record,
                                                           const std::vector<std::string>& hide = {},
                                                           const std::vector<std::pair<std::string, std::string>>& sounds = {}) {
    filler().weapon(record.record(), hide, sounds);
    return content::find_weapon(library.registry, *record.record().refs.name);
  }

  testkit::RegistryFiller filler() { return testkit::RegistryFiller(library.registry, content::zone_tag::kCommon); }

  models::ModelLibrary library;
};

// Each record breaks one thing only, so the text proves which check refused it. tag_view is a bone
// of the hands, which shows that hide tags are looked up on the gun alone. The last two cases
// reach the same error by two ways: an idle name with no animation behind it, and an empty name
// that is never looked up.
TEST_F(ViewModels, CreationErrorsAreTexts) {
  struct Case {
    std::string_view name;
    std::string error;
    testkit::WeaponRecord record;
    std::vector<std::string> hide{};
    std::optional<std::string_view> hands{};
  };
  testkit::WeaponRecord no_gun = rifle("no_gun");
  no_gun.record().refs.view_models[0] = nullptr;
  testkit::WeaponRecord no_hands = rifle("no_hands");
  no_hands.record().refs.hand_model = nullptr;
  testkit::WeaponRecord no_idle = rifle("no_idle");
  no_idle.anim(1, "viewmodel_t_idle_gone");
  testkit::WeaponRecord nameless = rifle("nameless");
  nameless.anim(1, "");
  Case cases[] = {
      {"no gun model", "weapon has no view model", no_gun},
      {"no hand model", "weapon has no hand model", no_hands},
      {"named hands missing", "model viewhands_gone not loaded", rifle("hands_gone"), {}, "viewhands_gone"},
      {"hide tag not on the gun", "tag_view is not a bone of the gun", rifle("hides_hands"), {"tag_view"}},
      {"no idle", "idle animation of no_idle not loaded", no_idle},
      {"empty idle name", "idle animation of nameless not loaded", nameless},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto weapon = filed(c.record, c.hide);
    const auto view = load_weapon(library, weapon, c.hands);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), c.error);
  }
  // This one goes straight to load_weapon, because filed() finds weapons by their name and it has
  // none.
  auto unnamed = std::make_shared<assets::zone::ZoneWeaponDef>(no_idle.record());
  unnamed->refs.name = nullptr;
  EXPECT_EQ(load_weapon(library, unnamed, std::nullopt).error(), "idle animation of ? not loaded");
}

TEST_F(ViewModels, BuildsTheJoinedSkeletonWithItsTagsAndHiddenBones) {
  // The upper-case tag checks that hide tags match without case.
  auto view = load_weapon(library, filed(rifle(), {"TAG_CLIP"}), std::nullopt);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->rig.bones.size(), kHandBones.size() + kGunBones.size());
  EXPECT_EQ(view->flash_bone, 1u);
  EXPECT_EQ(view->brass_bone, 2u);
  EXPECT_EQ(view->knife_fx_bone, std::nullopt);
  EXPECT_EQ(view->camera_bone, 2u);
  // Bone 0 is the top bit of the first word, so tag_clip, bone 3, is the top bit shifted right by
  // 3.
  EXPECT_EQ(view->gun_hidden, (models::HiddenMask{0x80000000u >> 3, 0, 0, 0}));
  EXPECT_TRUE(view->anims[1] && view->anims[9] && view->anims[31]);
  EXPECT_FALSE(view->anims[0] || view->anims[2] || view->anims[23]);
  EXPECT_EQ(view->slot, kIdleSlot);
  EXPECT_TRUE(view->ads_rising);

  sim::state::PlayerState ps;
  // The tags and the camera stay invalid until an update has posed the skeleton, so one frame is
  // run before they are checked.
  const auto parts = update(*view, {ps, {100, 0, 0}, {0, 90, 0}}, 0.05f);
  EXPECT_EQ(parts[0].transforms.size(), kHandBones.size());
  EXPECT_EQ(parts[1].transforms.size(), kGunBones.size());
  EXPECT_EQ(parts[0].hidden, models::HiddenMask{});  // the hands are another model
  EXPECT_EQ(parts[1].hidden, view->gun_hidden);
  for (const auto& part : parts) {
    EXPECT_EQ(part.link, 0u);
    EXPECT_EQ(part.view_model, 1);
    EXPECT_EQ(part.casts_shadow, 0);
    EXPECT_EQ(part.lighting_origin, part.origin);
  }
  EXPECT_TRUE(view->flash.valid);
  EXPECT_TRUE(view->brass.valid);
  EXPECT_FALSE(view->knife_fx.valid);
  EXPECT_TRUE(view->camera.valid);
}

TEST_F(ViewModels, AHideTagPastBone127IsLeftShownWithAWarning) {
  testkit::WeaponRecord wide = rifle("wide_t");
  wide.record().refs.view_models[0] = content::find_xmodel(library.registry, "viewmodel_wide");
  auto [view, events] = logging::capture_events(
      [&] { return load_weapon(library, filed(wide, {"b129", "b3"}), std::nullopt); });
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->gun_hidden, (models::HiddenMask{0x80000000u >> 3, 0, 0, 0}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "orvik::viewmodel");
  EXPECT_EQ(events[0].field("tag"), "b129");
}

// The table names clip_in twice in different case, and both sounds must follow the one note. The
// sounds are never cleared during the run, so a note fired twice would show up as an extra entry.
TEST_F(ViewModels, AReloadFiresEachNotetrackOnceInOrder) {
  auto view = load_weapon(library,
                          filed(rifle(), {},
                                {{"reload_start", "rifle_reload_start"},
                                 {"clip_out", "rifle_clip_out"},
                                 {"CLIP_IN", "rifle_clip_in"},
                                 {"clip_in", "rifle_clip_in_2"}}),
                          std::nullopt);
  ASSERT_TRUE(view) << view.error();
  sim::state::PlayerState ps;
  update(*view, {ps, {}, {}}, 0.05f);  // idle first: the change into the reload starts its window at -1
  ps.weapon_anim = kReloadState;
  std::vector<float> fractions;
  // The 21 frames step the fraction by 0.05 from 0 to 1. At 750 left it is 0.25 and clip_out
  // fires, as the window includes its end. The last frame reaches the "end" note, which queues
  // nothing.
  for (std::int32_t left = 1000; left >= 0; left -= 50) {
    ps.weapon_time = left;
    ps.weapon_delay = 0;
    update(*view, {ps, {}, {}}, 0.05f);
    EXPECT_EQ(view->slot, 9);
    fractions.push_back(view->fraction);
  }
  EXPECT_EQ(fractions.front(), 0.0f);
  EXPECT_EQ(fractions.back(), 1.0f);
  EXPECT_EQ(view->pending_sounds,
            (std::vector<std::string>{"rifle_reload_start", "rifle_clip_out", "rifle_clip_in", "rifle_clip_in_2"}));
}

TEST_F(ViewModels, TheNightVisionNoteQueuesItsSoundInAnyCase) {
  testkit::WeaponRecord goggles = rifle("goggles_t");
  goggles.anim(9, "viewmodel_t_nvg");
  auto view = load_weapon(library, filed(goggles, {}, {{"nvg_on_powerup", "gear_rattle"}}), std::nullopt);
  ASSERT_TRUE(view) << view.error();
  sim::state::PlayerState ps;
  ps.weapon_anim = kReloadState;
  // The second pass steps back from 0.6 to 0, which counts as a wrap: only notes after 0.6 or at 0
  // would fire, so the one at 0.5 stays silent until the fraction passes it again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    view->pending_sounds.clear();
    ps.weapon_time = 1000;  // fraction 0: the note at 0.5 is ahead
    update(*view, {ps, {}, {}}, 0.05f);
    EXPECT_TRUE(view->pending_sounds.empty());
    ps.weapon_time = 400;  // fraction 0.6
    update(*view, {ps, {}, {}}, 0.05f);
    // The built-in sound comes before the weapon's own.
    EXPECT_EQ(view->pending_sounds, (std::vector<std::string>{"item_nightvision_on", "gear_rattle"}));
  }
}

TEST_F(ViewModels, TheSightAddsARaiseOrLoweringLayer) {
  auto view = load_weapon(library, filed(rifle()), std::nullopt);
  ASSERT_TRUE(view) << view.error();
  const auto up = view->anims[kAdsRaiseSlot]->anim;
  const auto down = view->anims[kAdsLowerSlot]->anim;
  struct Step {
    float ads;
    std::size_t layers;
    std::shared_ptr<const assets::zone::XAnimParts> second;
    float time;
  };
  // The order of the steps is part of the test, because the direction comes from the previous
  // fraction: 0.25 after 0.5 is a lowering, shown at 1 - 0.25 = 0.75, and the jump to 1 is a raise
  // again.
  const Step steps[] = {{0, 1, nullptr, 0}, {0.5f, 2, up, 0.5f}, {0.25f, 2, down, 0.75f}, {1, 2, up, 1}};
  sim::state::PlayerState ps;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ads);
    ps.ads_fraction = step.ads;
    update(*view, {ps, {}, {}}, 0.05f);
    ASSERT_EQ(view->layer_count, step.layers);
    EXPECT_EQ(view->layers[0].anim, view->anims[kIdleSlot]->anim);
    if (step.layers == 2) {
      EXPECT_EQ(view->layers[1].anim, step.second);
      EXPECT_FLOAT_EQ(view->layers[1].time, step.time);
    }
  }
}

TEST_F(ViewModels, TheOverlayFadesWithTheSight) {
  testkit::WeaponRecord record = rifle();
  namespace roles = assets::zone::weapon_roles;
  roles::ads_overlay_flag(record.numbers()) = 1;
  roles::ads_overlay_fade_in(record.numbers()) = 0.2f;
  roles::ads_overlay_fade_out(record.numbers()) = 0.5f;
  roles::ads_overlay_material(record.record().refs) = std::make_shared<const assets::zone::Material>();
  auto view = load_weapon(library, filed(record), std::nullopt);
  ASSERT_TRUE(view) << view.error();
  struct Case {
    float ads;
    bool rising;
    float alpha;
  };
  // The sight state is written directly, without an update. Rising, the fade covers the last 0.2,
  // so 0.9 is halfway; falling, it covers the last 0.5, so 0.75 is halfway and 0.5 is already
  // clear. At 1 the overlay is full in either direction.
  const Case cases[] = {{0, true, 0}, {0.9f, true, 0.5f}, {1, false, 1}, {0.75f, false, 0.5f}, {0.5f, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ads);
    view->ads_fraction = c.ads;
    view->ads_rising = c.rising;
    const AdsOverlay overlay = ads_overlay(*view);
    EXPECT_NEAR(overlay.alpha, c.alpha, 1e-5);
    EXPECT_EQ(overlay.material != nullptr, c.alpha > 0.01f);
  }
  // Without the raise animation even a fully raised sight has no overlay.
  view->anims[kAdsRaiseSlot].reset();
  view->ads_fraction = 1;
  EXPECT_EQ(ads_overlay(*view).alpha, 0);
}

TEST(ViewModelStates, TheStateTableCoversStates2To29) {
  // 1 and 30 are the nearest codes outside the table on either side.
  EXPECT_EQ(state_anim(0), std::nullopt);
  EXPECT_EQ(state_anim(1), std::nullopt);
  EXPECT_EQ(state_anim(30), std::nullopt);
  EXPECT_EQ(state_anim(13)->slot, 9);
  // With the restart bit set the code still reads as 13, whose time position is 7.
  EXPECT_EQ(state_anim(13 | 0x200)->time, 7);
  EXPECT_EQ(state_anim(24)->time, kLoopTime);
  EXPECT_EQ(state_anim(29)->slot, 27);
}

// One view-model mathematics: over a run of commands the angle offset has the server's bits.
TEST_F(ViewModels, TheAnglesHaveTheServersBits) {
  auto view = load_weapon(library, filed(rifle()), std::nullopt);
  ASSERT_TRUE(view) << view.error();
  server::game::WeaponViewDef weapon = testkit::swaying_view_weapon();
  weapon.params.ads_view_values = true;
  weapon.params.aim_idle_sway = false;
  weapon.shock_sway_scale = 2.5f;
  // Both sides have to start from equal inputs, so the loaded weapon's view values are replaced by
  // the server's, and the bob settings and the end of the shock are matched below.
  view->view = weapon;
  const sim::pm::MoveParams move;
  const auto pair = [](const sim::pm::FloatPair& p) { return std::array<float, 2>{p.x, p.y}; };
  view->motion = {pair(move.bg_bobAmplitudeStanding), pair(move.bg_bobAmplitudeDucked),
                  pair(move.bg_bobAmplitudeProne), pair(move.bg_bobAmplitudeSprinting), move.bg_bobMax};

  server::GameClient client;
  client.shellshock_end = 2200;
  view->sway_timer = 2200;
  bool moved = false;
  // The run takes in several changes on its way: the clock reaches 2200 at step 24, ending the
  // shock; the bob cycle passes 255 and wraps at step 29; and the sight drops from 0.78 back to
  // 0.2 at step 30.
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    sim::state::PlayerState& ps = client.ps;
    ps.command_time = 1000 + 50 * step;
    ps.ads_fraction = 0.2f + 0.02f * static_cast<float>(step % 30);
    ps.view_angles[0] = 10.0f * std::sin(0.3f * static_cast<float>(step));
    ps.view_angles[1] = 7.5f * static_cast<float>(step);
    ps.velocity[0] = 120.0f;
    ps.velocity[1] = static_cast<float>(step % 7) * 20.0f;
    ps.bob_cycle = static_cast<std::uint8_t>(step * 9);
    server::game::update_weapon_view(client, &weapon, 50, move);
    const Vec3 angles{ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]};
    // 0.05 s rounds to the same 50 ms the server was given; another step would part the two sway
    // states.
    update(*view, {ps, {}, angles}, 0.05f);
    ASSERT_TRUE(client.weapon_view.aim_offset);
    for (std::size_t i = 0; i < 3; ++i) {
      // Comparing bits is stricter than comparing floats, which would take 0 and -0 as equal.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(view->angle_offset[i]),
                std::bit_cast<std::uint32_t>((*client.weapon_view.aim_offset)[i]))
          << i;
      moved = moved || view->angle_offset[i] != 0;
    }
  }
  EXPECT_TRUE(moved) << "a run that never moves the view model compares nothing";
}

}  // namespace
}  // namespace viewmodel
