#include "server/game/vehicle/vehicle_file.h"

#include <string>

#include <gtest/gtest.h>

namespace server::game {
namespace {

TEST(VehicleFile, ReadsTheKeysItKnows) {
  struct Case {
    std::string text;
    float accel;
    std::string weapon;
    float rate;
  };
  const Case cases[] = {
      {"VEHICLEFILE\\accel\\10", 176.0f, "", 0.0f},
      // Keys in any case; values trimmed, also of Unicode white space.
      {"VEHICLEFILE\\ACCEL\\ 10 \\TurretWeapon\\cobra_20mm_mp\\turretRotRate\\\u2003 90", 176.0f, "cobra_20mm_mp", 90.0f},
      // The header is trimmed; a later key wins; unknown keys and a trailing key without value are ignored.
      {"  VEHICLEFILE \\accel\\5\\wheels\\4\\accel\\10\\turretrotrate", 176.0f, "", 0.0f},
      // Bytes that are not UTF-8 become the replacement character.
      {"VEHICLEFILE\\accel\\+2.5\\turretweapon\\gun\xff", 44.0f, "gun\xef\xbf\xbd", 0.0f},
      // A large rate that still fits a float in units.
      {"VEHICLEFILE\\accel\\1e37", 1.76e38f, "", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto def = parse_vehicle_file("cobra_mp", c.text);
    ASSERT_TRUE(def.has_value()) << def.error();
    EXPECT_EQ(def->name, "cobra_mp");
    EXPECT_FLOAT_EQ(def->accel, c.accel);
    EXPECT_EQ(def->turret_weapon, c.weapon);
    EXPECT_EQ(def->rotation_rate, c.rate);
    EXPECT_EQ(def->arc_left, 0.0f);
    EXPECT_EQ(def->arc_down, 0.0f);
  }

  const auto arcs = parse_vehicle_file(
      "x", "VEHICLEFILE\\accel\\1\\turretHorizSpanLeft\\60\\turretHorizSpanRight\\-30\\turretVertSpanUp\\20\\"
           "turretVertSpanDown\\45.5");
  ASSERT_TRUE(arcs.has_value());
  EXPECT_EQ((std::array{arcs->arc_left, arcs->arc_right, arcs->arc_up, arcs->arc_down}),
            (std::array{60.0f, -30.0f, 20.0f, 45.5f}));
}

TEST(VehicleFile, RefusesWithTheTwoTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"vehiclefile\\accel\\10", "vehicles/cobra_mp: not a VEHICLEFILE"},
      {"", "vehicles/cobra_mp: not a VEHICLEFILE"},
      {"VEHICLE FILE\\accel\\10", "vehicles/cobra_mp: not a VEHICLEFILE"},
      {"VEHICLEFILE", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\fast", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\10mph", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\-5", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\0", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\inf", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\nan", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\ accel \\10", "vehicles/cobra_mp: no acceleration"},  // keys are not trimmed
      {"VEHICLEFILE\\accel", "vehicles/cobra_mp: no acceleration"},
      // Past a float's range as read, or only once in units (found by fuzzing: an infinite acceleration).
      {"VEHICLEFILE\\accel\\1e39", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\.1e39", "vehicles/cobra_mp: no acceleration"},
      {"VEHICLEFILE\\accel\\3.4e38", "vehicles/cobra_mp: no acceleration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto def = parse_vehicle_file("cobra_mp", c.text);
    ASSERT_FALSE(def.has_value());
    EXPECT_EQ(def.error(), c.error);
  }
}

}  // namespace
}  // namespace server::game
