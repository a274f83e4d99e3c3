// Search and Destroy's volumes on mp_ruins: brush models of trigger contents and the entities that name
// them. The bomb's pickup (a trigger_multiple "sd_bomb_pickup_trig") lies on one side of the wall, the bomb
// zone (a trigger_use_touch "bombzone_a") on the other, and the defuse trigger (a trigger_use_touch
// "sd_bomb_defuse_trig") over the zone; our sd.gsc gives them their teams and hints and switches them on and
// off; the other game types leave them alone but for Sabotage, which deletes them. Sabotage's volumes lie
// south of the wall: its bomb's pickup (a trigger_multiple "sab_bomb_pickup") in the middle and the two
// teams' bomb zones (trigger_use_touch "sab_bomb_allies" on the allies' side, x < 0, and "sab_bomb_axis"),
// which our sab.gsc opens to a team; every other game type deletes them at its start.
//
//   const testkit::SdTriggers models = testkit::add_sd_triggers(builder);
//   entities += testkit::sd_entities(models);
//   entities += testkit::sab_entities(testkit::add_sab_triggers(builder));
#pragma once

#include <cstdint>
#include <string>

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

inline constexpr Vec3 kSdPickupMins{-340, 210, 0};
inline constexpr Vec3 kSdPickupMaxs{-260, 290, 72};
inline constexpr Vec3 kSdZoneMins{236, 186, 0};
inline constexpr Vec3 kSdZoneMaxs{364, 314, 100};
inline constexpr Vec3 kSdDefuseMins{268, 218, 0};
inline constexpr Vec3 kSdDefuseMaxs{332, 282, 72};

inline constexpr Vec3 kSabPickupMins{-40, -340, 0};
inline constexpr Vec3 kSabPickupMaxs{40, -260, 72};
inline constexpr Vec3 kSabAlliesZoneMins{-364, -314, 0};
inline constexpr Vec3 kSabAlliesZoneMaxs{-236, -186, 100};
inline constexpr Vec3 kSabAxisZoneMins{600, -314, 0};
inline constexpr Vec3 kSabAxisZoneMaxs{728, -186, 100};

struct SdTriggers {
  std::uint16_t pickup = 0;  // brush-model numbers
  std::uint16_t zone = 0;
  std::uint16_t defuse = 0;
};

SdTriggers add_sd_triggers(ClipMapBuilder& builder);
std::string sd_entities(const SdTriggers& models);

struct SabTriggers {
  std::uint16_t pickup = 0;  // brush-model numbers
  std::uint16_t allies_zone = 0;
  std::uint16_t axis_zone = 0;
};

SabTriggers add_sab_triggers(ClipMapBuilder& builder);
std::string sab_entities(const SabTriggers& models);

}  // namespace testkit
