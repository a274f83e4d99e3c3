#include "testkit/install/ruins_sd.h"

#include <fmt/format.h>

namespace testkit {

SdTriggers add_sd_triggers(ClipMapBuilder& b) {
  const std::uint16_t volume = b.material("mp_ruins_trigger", 0, kContentsTrigger);
  return {.pickup = b.brush_model({b.box(kSdPickupMins, kSdPickupMaxs, volume)}),
          .zone = b.brush_model({b.box(kSdZoneMins, kSdZoneMaxs, volume)}),
          .defuse = b.brush_model({b.box(kSdDefuseMins, kSdDefuseMaxs, volume)})};
}

std::string sd_entities(const SdTriggers& models) {
  constexpr std::string_view kEntity = "{{\n\"classname\" \"{}\"\n\"model\" \"*{}\"\n\"targetname\" \"{}\"\n}}\n";
  return fmt::format(kEntity, "trigger_multiple", models.pickup, "sd_bomb_pickup_trig") +
         fmt::format(kEntity, "trigger_use_touch", models.zone, "bombzone_a") +
         fmt::format(kEntity, "trigger_use_touch", models.defuse, "sd_bomb_defuse_trig");
}

}  // namespace testkit
