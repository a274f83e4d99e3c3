/*
 * Drives view_model() and request_weapon() frame by frame against fake services and checks the
 * slots, the drawn parts, the sounds and the statistics. A rig owns one made netplay and one set
 * of fakes, and its state carries over from frame to frame, so the order of the frame() calls
 * within a test is part of what is tested. The fakes can be told to fail a weapon, show an overlay
 * or ask for sounds, and they count builds by weapon name.
 */
#include "client/netplay/view_model.h"

#include <gtest/gtest.h>

#include <string>

#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/testing/model_fakes.h"
#include "sim/weapon/table.h"

namespace netplay {
namespace {

using sim::state::PlayerState;

// Made anew for each test or case, so build counts and statistics start from nothing. The tests
// assert made->netplay first, because netplay() dereferences it without a check.
struct ViewModelRig {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  testing::FakeViewModels models;

  Netplay& netplay() { return *made->netplay; }
  std::string name(std::uint16_t weapon) {
    return std::string(sim::weapon::weapon_table::weapon_name(netplay().weapons, weapon));
  }
  // One frame of 16 ms with a fresh player state in which just the weapon is set. The hands index
  // and the flags therefore stay the same between calls, and the weapon alone decides whether the
  // key changes.
  std::vector<PartInstance> frame(std::uint32_t weapon, bool clip_empty = false) {
    PlayerState ps;
    ps.weapon = weapon;
    return view_model(netplay(), models, 0.016f, ps, {0, 0, 60}, {0, 90, 0}, clip_empty);
  }
};

TEST(ViewModel, SwitchingBackSwapsSlotsInsteadOfBuilding) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  ASSERT_GE(rig.netplay().weapons.count(), 2u);
  const std::string a = rig.name(1);
  const std::string b = rig.name(2);
  EXPECT_EQ(rig.frame(1).size(), 2u);
  EXPECT_EQ(rig.frame(2).size(), 2u);
  EXPECT_EQ(rig.netplay().view_model.weapon_name, b);
  EXPECT_EQ(rig.frame(1).size(), 2u);
  EXPECT_EQ(rig.netplay().view_model.weapon_name, a);
  // The weapons now run 1, 2, 1, 2, 2: two builds, then two swaps, then a frame that keeps the
  // current slot. That gives one restart for each model and five counted frames.
  rig.frame(2);
  rig.frame(2);
  EXPECT_EQ(rig.models.builds, (std::map<std::string, int>{{a, 1}, {b, 1}}));

  // The view model taken back starts its animation afresh; the one kept on is left alone.
  auto* current = dynamic_cast<testing::FakeViewModels::Model*>(rig.netplay().view_model.current.model.get());
  auto* previous = dynamic_cast<testing::FakeViewModels::Model*>(rig.netplay().view_model.previous.model.get());
  ASSERT_TRUE(current && previous);
  EXPECT_EQ(current->weapon(), b);
  EXPECT_EQ(current->restarts, 1);
  EXPECT_EQ(previous->restarts, 1);
  EXPECT_EQ(rig.netplay().view_model.stats.frames, 5u);
}

// Weapon 0 fails in silence, a refused build reports the services' text, and an index past the
// table reports the text that build() prepares before it looks for the weapon.
TEST(ViewModel, FailedBuildsAreReportedPerWeaponButNotForNoWeapon) {
  struct Case {
    const char* what;
    std::uint32_t weapon;
    bool in_content;
    std::optional<std::string> failure;
    std::optional<std::string> entry;  // the statistics value under "<index>:<name>"
  };
  const Case cases[] = {
      {"no weapon", 0, true, std::nullopt, std::nullopt},
      {"build error", 1, true, "weapon has no view model", "weapon has no view model"},
      {"past the table", 400, false, std::nullopt, "weapon none not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewModelRig rig;
    ASSERT_TRUE(rig.made->netplay);
    const std::string name = rig.name(static_cast<std::uint16_t>(c.weapon));
    if (c.failure) rig.models.failures[name] = *c.failure;
    // Three frames in a row retry the build, yet the statistics must still hold a single entry,
    // since the key of index and name is the same.
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(rig.frame(c.weapon).empty());
    const ViewModelState& state = rig.netplay().view_model;
    EXPECT_FALSE(state.present);
    EXPECT_FALSE(state.drawn);
    EXPECT_EQ(state.stats.frames, 0u);
    if (c.entry) {
      EXPECT_EQ(state.stats.weapons_without_models,
                (std::map<std::string, std::string>{{std::to_string(c.weapon) + ":" + name, *c.entry}}));
    } else {
      EXPECT_TRUE(state.stats.weapons_without_models.empty());
    }
  }
}

// After the first failed frame the model of weapon 1 waits in the previous slot. The second
// failure must leave it there, or the return to weapon 1 would need another build.
TEST(ViewModel, FailedSwitchMovesTheHeldViewModelAsideAndDrawsNothing) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  rig.models.failures[rig.name(2)] = "weapon has no hand model";
  EXPECT_EQ(rig.frame(1).size(), 2u);
  EXPECT_TRUE(rig.frame(2).empty());
  EXPECT_TRUE(rig.frame(2).empty());  // tried again every frame
  // The fake counts attempts, so two failed frames make two builds, while weapon 1 stays at one.
  EXPECT_EQ(rig.models.builds[rig.name(2)], 2);
  EXPECT_EQ(rig.frame(1).size(), 2u);
  EXPECT_EQ(rig.models.builds[rig.name(1)], 1);
}

// An overlay material and draw_gun being off both empty the parts, but present stays true because
// a model is built and updated. One build serves the three frames.
TEST(ViewModel, AimOverlayAndDrawGunHidePartsButKeepTheSlot) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  rig.models.overlay = {.material = std::make_shared<const assets::zone::Material>(), .values = {0.5f, 0.25f},
                        .fraction = 0.9f};
  EXPECT_TRUE(rig.frame(1).empty());
  EXPECT_TRUE(rig.netplay().view_model.present);
  EXPECT_FALSE(rig.netplay().view_model.drawn);
  EXPECT_FLOAT_EQ(rig.netplay().view_model.overlay.fraction, 0.9f);

  rig.models.overlay = {};
  rig.netplay().play.settings.draw_gun = false;  // the settings reader lets it drop only with cheats on
  EXPECT_TRUE(rig.frame(1).empty());
  EXPECT_TRUE(rig.netplay().view_model.present);
  rig.netplay().play.settings.draw_gun = true;
  EXPECT_EQ(rig.frame(1).size(), 2u);
  EXPECT_TRUE(rig.netplay().view_model.drawn);
  EXPECT_EQ(rig.models.builds[rig.name(1)], 1);
}

TEST(ViewModel, SoundsPlayInOrderAndInputsAreTakenOnce) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  rig.models.sounds = {"weap_raise", "weap_click"};
  rig.netplay().view_model.gun_movement = {1.5f, -2.0f};
  rig.frame(1, true);
  EXPECT_EQ(rig.models.played, (std::vector<std::string>{"weap_raise", "weap_click"}));
  EXPECT_TRUE(rig.netplay().view_model.pending_sounds.empty());
  EXPECT_EQ(rig.models.last_inputs.movement, (std::array<float, 2>{1.5f, -2.0f}));
  EXPECT_TRUE(rig.models.last_inputs.clip_empty);
  EXPECT_DOUBLE_EQ(rig.netplay().view_model.stats.speed_given, 3.5);

  // The second frame gathers no new movement, so the model must receive zeros and speed_given must
  // stay at |1.5| + |-2| = 3.5.
  rig.models.sounds.clear();
  rig.frame(1);
  EXPECT_EQ(rig.models.played.size(), 2u);
  EXPECT_EQ(rig.models.last_inputs.movement, (std::array<float, 2>{}));
  EXPECT_DOUBLE_EQ(rig.netplay().view_model.stats.speed_given, 3.5);
}

TEST(ViewModel, RecoilStatisticsCountSettlingAndIgnoreSign) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  // The step from -3 to 0 is the one settling. The first zero has no recoil before it, the
  // repeated zero was already at rest, and the last entry ends while still recoiling. The largest
  // magnitude is 3, from the negative value.
  const std::array<std::array<float, 3>, 5> recoils{{{0, 0, 0}, {-3, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}}};
  for (const auto& recoil : recoils) {
    rig.models.motion = {.recoil = recoil, .sway = {0, -0.5f, 0}, .spring = true};
    rig.frame(1);
  }
  const ViewModelStats& stats = rig.netplay().view_model.stats;
  EXPECT_FLOAT_EQ(stats.recoil_max, 3);
  EXPECT_FLOAT_EQ(stats.sway_max, 0.5f);
  EXPECT_EQ(stats.recoil_settled, 1u);
  EXPECT_TRUE(stats.has_spring);
}

TEST(ViewModel, OffhandFlagShowsTheOffhandWeapon) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  PlayerState ps;
  ps.weapon = 1;
  ps.offhand_weapon = 2;
  ps.weapon_flags = kViewsOffhand;
  view_model(rig.netplay(), rig.models, 0.016f, ps, {}, {}, false);
  // The single build below shows that the main weapon is not built along the way when the flag
  // picks the offhand one.
  EXPECT_EQ(rig.netplay().view_model.current.key.weapon, 2);
  EXPECT_EQ(rig.models.builds, (std::map<std::string, int>{{rig.name(2), 1}}));
}

TEST(ViewModel, RequestWeaponKeepsThePrimaryToReturnTo) {
  ViewModelRig rig;
  ASSERT_TRUE(rig.made->netplay);
  Netplay& netplay = rig.netplay();
  const sim::weapon::WeaponTable& table = netplay.weapons;
  std::optional<std::uint16_t> primary, offhand, alt_mode;
  // Weapon indices start at 1 and include count() itself. The first primary and offhand are kept,
  // but the last matching alternate mode.
  for (std::uint16_t n = 1; n <= table.count(); ++n) {
    const auto& def = table.def(n);
    if (def.inventory_type == sim::weapon::InventoryType::Primary && !primary) primary = n;
    if (def.inventory_type == sim::weapon::InventoryType::Offhand && !offhand) offhand = n;
    if (def.inventory_type == sim::weapon::InventoryType::AltMode && def.alt_weapon != 0) alt_mode = n;
  }
  ASSERT_TRUE(primary && offhand && alt_mode);
  FrameState& play = netplay.play;
  // A marker value: weapon 0 and an offhand weapon must leave it alone, though both still set
  // pending_switch.
  play.primary_to_return = 77;
  request_weapon(netplay, 0);
  EXPECT_EQ(play.pending_switch, (WeaponChoice{true, 0}));
  EXPECT_EQ(play.primary_to_return, 77);
  request_weapon(netplay, *offhand);
  EXPECT_EQ(play.pending_switch, (WeaponChoice{true, *offhand}));
  EXPECT_EQ(play.primary_to_return, 77);
  request_weapon(netplay, *alt_mode);
  // An alternate mode is not a primary itself, so the weapon it points to is the one remembered.
  EXPECT_EQ(play.primary_to_return, table.def(*alt_mode).alt_weapon);
  request_weapon(netplay, *primary);
  EXPECT_EQ(play.primary_to_return, *primary);
}

}  // namespace
}  // namespace netplay
