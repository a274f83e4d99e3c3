/*
 * Checks how weapon names become entries of the kill icon table and which log events that
 * produces. The fixture's fill runs kill_icon under a log capture against one table that lives for
 * the whole test, so calling it twice stands for two frames.
 */
#include "client/hud/kill_icons.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using hud::fill::KillIcon;

class KillIcons : public ::testing::Test {
 protected:
  // The rifle carries an icon with aspect 1 and the flip set, both different from KillIcon's
  // defaults, so a field that was not copied would show. The pistol has no icon.
  KillIcons() {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .weapon(testkit::rifle("rifle_mp").kill_icon("hud_icon_rifle", 1, true).record())
        .weapon(testkit::pistol("pistol_mp").record());
  }
  std::vector<logging::CapturedEvent> fill(std::vector<std::optional<std::string>> names) {
    return logging::capture_events([&] { hud::fill::kill_icon(names, registry, table); });
  }

  content::ContentRegistry registry = content::new_registry();
  hud::fill::KillIconTable table;
};

TEST_F(KillIcons, WeaponIconWithItsAspectAndFlip) {
  fill({"rifle_mp"});
  const KillIcon* icon = hud::fill::find_kill_icon(table, "rifle_mp");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(*icon, (KillIcon{.material = "hud_icon_rifle", .aspect_class = 1, .mirrored = true}));
}

TEST_F(KillIcons, UnknownWeaponWarnsOnceAndIsRemembered) {
  const auto events = fill({"ghost_mp", "ghost_mp"});
  ASSERT_EQ(events.size(), 1u);  // the second name was not looked up again
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].field("weapon"), "ghost_mp");
  EXPECT_TRUE(events[0].field("seen"));
  EXPECT_EQ(*hud::fill::find_kill_icon(table, "ghost_mp"), KillIcon{});
  EXPECT_TRUE(fill({"ghost_mp"}).empty());  // a later frame: silence
}

TEST_F(KillIcons, TheServersNoWeaponIsTheDeathIconWithoutAWarning) {
  EXPECT_TRUE(fill({"none"}).empty());
  // The entry must exist even though nothing was logged; silence alone would also fit a name that
  // was skipped.
  ASSERT_NE(hud::fill::find_kill_icon(table, "none"), nullptr);
  EXPECT_EQ(*hud::fill::find_kill_icon(table, "none"), KillIcon{});
}

TEST_F(KillIcons, WeaponWithoutIconIsADebugNote) {
  const auto events = fill({"pistol_mp"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].field("weapon"), "pistol_mp");
  // The missing icon is stored as a default entry, just as for an unknown weapon; only the log
  // level differs.
  EXPECT_EQ(*hud::fill::find_kill_icon(table, "pistol_mp"), KillIcon{});
}

TEST_F(KillIcons, EmptyOrAbsentNameAddsNothing) {
  EXPECT_TRUE(fill({"", std::nullopt}).empty());
  EXPECT_TRUE(table.icons.empty());
}

TEST_F(KillIcons, ServerNamesAreBounded) {
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 300; ++i) names.emplace_back("w" + std::to_string(i));
  fill(names);
  EXPECT_EQ(table.icons.size(), hud::fill::kKillIconLimit);
  // Names are taken in order: w0 to w255 fill the 256 places, and w256 to w299 are refused, which
  // gives an overflow of 44.
  EXPECT_EQ(table.overflow, 300 - hud::fill::kKillIconLimit);
  EXPECT_NE(hud::fill::find_kill_icon(table, "w0"), nullptr);
  EXPECT_EQ(hud::fill::find_kill_icon(table, "w299"), nullptr);
}

}  // namespace
