/*
 * Checks that each owner-draw id reaches its routine, with its argument, and is counted, by
 * drawing single items into a recording context and looking at the quads, the texts and the HUD
 * state's counters. Most tests go through the fixture's draw(), which calls the real dispatcher
 * with a default item and a fixed rectangle. The conditions that keep the HUD hidden are tried one
 * at a time. The last tests cover the key and weapon texts without drawing.
 */
#include "client/ownerdraw/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "assets/zone/material.h"
#include "client/hudstate/testing/hud_builder.h"
#include "client/ui/testing/recording_env.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace ownerdraw {
namespace {

// A HUD state with a weapon in hand and everything else as the builder and the default
// constructors leave it. Tests change the members and then call draw().
struct Fixture {
  hudstate::HudState hud = hudstate::testing::HudBuilder(5000).weapon("WEAPON_MP5", 30, 90).build();
  input::DvarTable dvars;
  ui::testing::RecordingEnv keys;
  ui::UiState paint;
  testkit::RecordingUi2d ctx;
  ::assets::zone::MenuItem item;

  bool draw(std::uint32_t id) {
    // No objectives are passed, so the span is empty; the compass test calls the dispatcher itself
    // because it needs one.
    return ownerdraw::draw({hud, dvars, keys}, paint, ctx, item, id, {10, 10, 100, 20}, {1, 1, 1, 1});
  }
};

TEST(OwnerDraw, HandlesExactlyTheHudIds) {
  std::size_t handled = 0;
  // Runs well past 270, the last id of the table, so a stray id above it would change the count.
  for (std::uint32_t id = 0; id < 400; ++id) handled += handles(id) ? 1 : 0;
  EXPECT_EQ(handled, 59u);
  // Ids next to real ones: 4 and 271 lie just outside the table, and 7, 111 and 184 fall in its
  // gaps, where the search lands on a neighbour and must refuse it.
  for (const std::uint32_t id : {4u, 7u, 111u, 184u, 271u}) {
    Fixture f;
    EXPECT_FALSE(f.draw(id)) << id;
    EXPECT_TRUE(f.hud.drawn.empty()) << id;
  }
}

TEST(OwnerDraw, CountsEachHandledDrawAndDrawsNothingFor109And110) {
  Fixture f;
  // 110 is drawn twice to show that the entry is a count and not a flag.
  for (const std::uint32_t id : {109u, 110u, 110u}) EXPECT_TRUE(f.draw(id)) << id;
  EXPECT_TRUE(f.ctx.draws().empty());
  for (const std::uint32_t id : {5u, 117u}) EXPECT_TRUE(f.draw(id)) << id;
  // Compares the whole map, so an entry for an id that was not drawn would fail as well.
  EXPECT_EQ(f.hud.drawn, (std::map<std::uint32_t, std::uint32_t>{{5, 1}, {109, 1}, {110, 2}, {117, 1}}));
}

// Looks at effects that differ by argument. Slot 1 alone is shown, so 166 draws nothing while 167
// raises the night vision count; a routine given the wrong slot would turn these round.
TEST(OwnerDraw, PassesEachItemItsSlotIdAndMap) {
  Fixture f;
  f.hud.action_slots[1].shown = true;
  f.hud.action_slots[1].kind = 3;
  // The second offhand slot holds 2, so 106 writes "2". Since 105 writes nothing, one text in all
  // shows that the two ids read different slots.
  f.hud.second = hudstate::OffhandSlot{std::nullopt, 2};
  EXPECT_TRUE(f.draw(166));  // slot 0 is not shown
  EXPECT_TRUE(f.ctx.draws().empty());
  EXPECT_TRUE(f.draw(167));
  EXPECT_EQ(f.hud.night_vision_icon_frames, 1u);
  f.ctx.clear();
  EXPECT_TRUE(f.draw(105));  // no frag grenades
  EXPECT_TRUE(f.draw(106));
  EXPECT_EQ(f.ctx.texts_of(testkit::DrawKind::MenuText), (std::vector<std::string>{"2"}));

  f.ctx.clear();
  f.item.window.material = std::make_shared<::assets::zone::Material>();
  // The extent is set before the map, so the first 187 shows that a missing map alone is enough to
  // leave the frame out.
  f.hud.map_extent = {512, 512};
  EXPECT_TRUE(f.draw(187));
  EXPECT_TRUE(f.ctx.quads().empty());  // no compass map
  f.hud.map = "compass_map_test";
  EXPECT_TRUE(f.draw(187));
  EXPECT_EQ(f.ctx.quads().size(), 8u);
}

// The first image drawn tells which routine ran. "compass_item" is the item's own material, so it
// marks the routines that draw that one; the other names are chosen by the routines or taken from
// the scene.
TEST(OwnerDraw, CompassIdsReachTheirItemsOnTheirSurface) {
  struct Case {
    std::uint32_t id;
    std::string_view first_image;
    // Ids 152 and 182 both start with "objpoint_a", so the image cannot tell them apart. The
    // compass records its objectives and the full map does not, which shows the surface each was
    // given.
    bool records_objectives;
  };
  const Case cases[] = {
      {145, "compass_item", false},
      {146, "compass_item", false},
      {150, "compass_item", false},
      {151, "compass_item", false},
      {152, "objpoint_a", true},
      {155, "compass_objpoint_helicopter_busy", false},
      {156, "compass_objpoint_airstrike_friendly", false},
      {158, "compassping_friendly_mp", false},
      {159, "compass_map_test", false},
      {170, "compassping_enemy", false},
      {181, "compass_map_test", false},
      {182, "objpoint_a", false},
      {183, "compass_item", false},
      {185, "compassping_friendly_mp", false},
      {186, "map_marker", false},
      {188, "compassping_enemy", false},
  };
  const ::hud::ObjectiveView objectives[] = {{.icon = "objpoint_a", .position = {100, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The state is rebuilt for each case, so the counts checked at the end belong to one draw. The
    // scene has something for every id listed, because each must produce at least one quad.
    Fixture f;
    f.hud = hudstate::testing::HudBuilder(5000)
                .radar_map(4000)
                .player(3, {100, 0})
                .player(4, {0, 100}, true)
                .vehicle({50, 0}, false, true)
                .vehicle({50, 0}, true, false)
                .build();
    f.hud.own_client_known = true;
    f.hud.own_client = 1;
    f.hud.on_team = true;
    f.hud.players[3].ping_ms = 5000;
    f.hud.pick_material = "map_marker";
    f.hud.pick_size = 0.1f;
    auto material = std::make_shared<::assets::zone::Material>();
    material->name = std::make_shared<const std::string>("compass_item");
    f.item.window.material = material;
    EXPECT_TRUE(ownerdraw::draw({f.hud, f.dvars, f.keys, objectives}, f.paint, f.ctx, f.item, c.id,
                                {10, 10, 100, 100}, {1, 1, 1, 1}));
    ASSERT_FALSE(f.ctx.quads().empty());
    EXPECT_EQ(f.ctx.image_name(f.ctx.quads()[0]->image), c.first_image);
    EXPECT_EQ(f.hud.objective_draws.size(), c.records_objectives ? 1u : 0u);
    EXPECT_EQ(f.hud.drawn.at(c.id), 1u);
  }
}

// The first pass has a live HUD with hud_enable off, the second a dead HUD with the dvar
// untouched, so each condition is shown to be enough by itself.
TEST(OwnerDraw, AnOffOrDeadHudHandlesButNeitherCountsNorDrawsSaveTheMeter) {
  for (const bool live : {true, false}) {
    Fixture f;
    f.hud.live = live;
    // Talking is switched on and a talker added, so the voice items would have something to show
    // and their silence comes from the hidden HUD.
    f.hud.local_talking = true;
    f.hud.talkers.push_back({"Bob", 3, false});
    if (live) input::cvar::set(f.dvars, "hud_enable", "0", false);
    for (const std::uint32_t id : {5u, 109u, 266u, 193u, 267u, 265u}) EXPECT_TRUE(f.draw(id)) << id;
    EXPECT_TRUE(f.hud.drawn.empty()) << live;
    EXPECT_EQ(f.ctx.quads().size(), 4u) << live;  // the meter's frame alone
    EXPECT_TRUE(f.ctx.texts().empty()) << live;
    // The meter keeps its own count, and 265 is absent from `drawn` even though it was drawn.
    EXPECT_EQ(f.hud.record_meter_marks, 1u);
    EXPECT_EQ(f.hud.talker_marks + f.hud.ui_talker_marks + f.hud.local_talker_marks, 0u);
  }
}

TEST(OwnerDraw, LocalVoiceIconDrawsAndCountsOnlyWhileTalking) {
  Fixture f;
  EXPECT_TRUE(f.draw(266));
  EXPECT_EQ(f.hud.local_talker_marks, 0u);
  EXPECT_TRUE(f.ctx.quads().empty());
  f.hud.local_talking = true;
  EXPECT_TRUE(f.draw(266));
  EXPECT_EQ(f.hud.local_talker_marks, 1u);
  // Two against one mark: the first, silent call counted as handled but showed no icon.
  EXPECT_EQ(f.hud.drawn.at(266), 2u);
  ASSERT_EQ(f.ctx.quads().size(), 1u);
  EXPECT_EQ(f.ctx.image_name(f.ctx.quads()[0]->image), "voice_on");
  EXPECT_EQ(testkit::rect_values(f.ctx.quads()[0]->rect), (std::array<float, 4>{10, 10, 100, 20}));
}

TEST(HintKeys, TakeTheFirstBoundCommandOfEachHint) {
  struct Case {
    std::map<std::string, std::string, std::less<>> binds;
    HintKeys keys;
  };
  // The second case binds just the later command of the breath and stand hints, which shows that
  // the search goes on past an unbound one. The third binds all of them, and the keys of
  // "+holdbreath" and "+gostand" win.
  const std::vector<Case> cases = {
      {{}, {"UNBOUND", "UNBOUND", "UNBOUND", "UNBOUND"}},
      {{{"SHIFT", "+melee_breath"}, {"SPACE", "+moveup"}, {"F", "+activate"}, {"G", "+frag"}},
       {"SHIFT", "SPACE", "F", "G"}},
      {{{"SHIFT", "+melee_breath"}, {"CTRL", "+breath_sprint"}, {"B", "+holdbreath"}, {"J", "+gostand"},
        {"SPACE", "+moveup"}},
       {"B", "J", "UNBOUND", "UNBOUND"}},
  };
  for (const Case& c : cases) {
    ui::testing::RecordingEnv env;
    for (const auto& [key, command] : c.binds) env.binds[key] = command;
    // The store is empty, so these are the names shown without any localized text; an unbound
    // command reads "UNBOUND" and not the raw "KEY_UNBOUND".
    const HintKeys keys = hint_keys(env, ui::UiAssets{});
    EXPECT_EQ(keys.breath, c.keys.breath);
    EXPECT_EQ(keys.stand, c.keys.stand);
    EXPECT_EQ(keys.use, c.keys.use);
    EXPECT_EQ(keys.grenade, c.keys.grenade);
  }
}

TEST(WeaponText, LocalizesEachNameOrKeepsItsKey) {
  ui::UiState paint;
  // One name is in the store and the other is not, so a single text shows both the translation and
  // the fallback.
  paint.assets.localized["WEAPON_MP5"] = std::make_shared<const std::string>("MP5");
  hudstate::WeaponHud weapon;
  weapon.name = "WEAPON_MP5";
  // With no second name there is no separator either.
  EXPECT_EQ(weapon_text(paint, weapon), "MP5");
  weapon.second_name = "WEAPON_GL";
  EXPECT_EQ(weapon_text(paint, weapon), "MP5 / WEAPON_GL");
  EXPECT_EQ(localize_or_key(paint, "WEAPON_GL"), "WEAPON_GL");
}

}  // namespace
}  // namespace ownerdraw
