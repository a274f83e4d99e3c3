// Search and Destroy's volumes on mp_ruins: brush models of trigger contents and the entities that name
// them. The bomb's pickup (a trigger_multiple "sd_bomb_pickup_trig") lies on one side of the wall, the bomb
// zone (a trigger_use_touch "bombzone_a") on the other, and the defuse trigger (a trigger_use_touch
// "sd_bomb_defuse_trig") over the zone; our sd.gsc gives them their teams and hints and switches them on and
// off. Other game types leave them alone.
//
//   const testkit::SdTriggers models = testkit::add_sd_triggers(builder);
//   entities += testkit::sd_entities(models);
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

struct SdTriggers {
  std::uint16_t pickup = 0;  // brush-model numbers
  std::uint16_t zone = 0;
  std::uint16_t defuse = 0;
};

SdTriggers add_sd_triggers(ClipMapBuilder& builder);
std::string sd_entities(const SdTriggers& models);

}  // namespace testkit
