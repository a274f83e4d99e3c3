/*
 * Tests the localized string look-up on a synthetic install written to a temporary folder. One
 * test covers a look-up that succeeds and one that lacks a name, the other a zone file that is
 * first damaged and then removed.
 */
#include "harness/stages/client_custom_class.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace harness::client_custom_class {
namespace {

using Names = std::vector<std::string>;

TEST(LocalizedStrings, BothZonesAreReadAndNamesKeepTheirCase) {
  const testkit::TempDir dir;
  testkit::SyntheticInstall install = testkit::standard_install();
  // "MENU_PLAY" gets a new text in the zone that is read last. "MP_RIFLE" is not added here, so
  // finding it relies on the strings of the standard install.
  install.zone("localized_common_mp").localize("MENU_CREATE_A_CLASS", "Create a Class").localize("MENU_PLAY", "Play now");
  install.write(dir.path());

  const auto strings = localized_strings(dir.path(), Names{"MENU_PLAY", "MP_RIFLE", "MENU_CREATE_A_CLASS"});
  ASSERT_TRUE(strings.has_value()) << strings.error().message;
  EXPECT_EQ(strings->at("MENU_CREATE_A_CLASS"), "Create a Class");
  // The later zone wins a name both hold.
  EXPECT_EQ(strings->at("MENU_PLAY"), "Play now");
  EXPECT_TRUE(strings->contains("MP_RIFLE"));

  // Two names are absent, and the error must give the first in the caller's order: "menu_play" is
  // not taken for "MENU_PLAY".
  const auto folded = localized_strings(dir.path(), Names{"MENU_PLAY", "menu_play", "NOT_THERE"});
  ASSERT_FALSE(folded.has_value());
  EXPECT_EQ(folded.error().message, "the install has no localized string menu_play");
}

TEST(LocalizedStrings, AZoneThatIsMissingOrDamagedEndsTheLookUp) {
  const testkit::TempDir dir;
  testkit::standard_install().write(dir.path());
  const auto zone_file = dir / "zone/english/localized_common_mp.ff";
  ASSERT_TRUE(std::filesystem::exists(zone_file));

  dir.write("zone/english/localized_common_mp.ff", "not a fastfile");
  // No names are wanted, so the failure can come only from reading the zone.
  const auto [damaged, events] = logging::capture_events([&] { return localized_strings(dir.path(), Names{}); });
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().message.starts_with("localized_common_mp: ")) << damaged.error().message;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "cannot open fastfile");

  // This must follow the damaged case, which needs the file in place.
  std::filesystem::remove(zone_file);
  const auto missing = localized_strings(dir.path(), Names{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "the install has no zone localized_common_mp");
}

}  // namespace
}  // namespace harness::client_custom_class
