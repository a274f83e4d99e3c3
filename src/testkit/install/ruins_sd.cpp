/*
 * Puts a game type's trigger volumes into a clip map and writes the entity text that refers to
 * them. The add functions turn each box into a brush model and return the model numbers; the
 * entity functions format those numbers, so they must come from the builder of the same map.
 */
#include "testkit/install/ruins_sd.h"

#include <utility>

#include <fmt/format.h>

namespace testkit {

namespace {

// Doubled braces are fmt's escape for a single one. Model number 3 comes out as "*3", the form
// that names a brush model of the map itself.
constexpr std::string_view kEntity = "{{\n\"classname\" \"{}\"\n\"model\" \"*{}\"\n\"targetname\" \"{}\"\n}}\n";

std::uint16_t trigger_material(ClipMapBuilder& b, std::string name) { return b.material(std::move(name), 0, kContentsTrigger); }

}  // namespace

SdTriggers add_sd_triggers(ClipMapBuilder& b) {
  const std::uint16_t volume = trigger_material(b, "mp_ruins_trigger");
  // Braced initialisers run in order, so the pickup's model is added first and the defuse
  // trigger's last.
  return {.pickup = b.brush_model({b.box(kSdPickupMins, kSdPickupMaxs, volume)}),
          .zone = b.brush_model({b.box(kSdZoneMins, kSdZoneMaxs, volume)}),
          .defuse = b.brush_model({b.box(kSdDefuseMins, kSdDefuseMaxs, volume)})};
}

std::string sd_entities(const SdTriggers& models) {
  return fmt::format(kEntity, "trigger_multiple", models.pickup, "sd_bomb_pickup_trig") +
         fmt::format(kEntity, "trigger_use_touch", models.zone, "bombzone_a") +
         fmt::format(kEntity, "trigger_use_touch", models.defuse, "sd_bomb_defuse_trig");
}

SabTriggers add_sab_triggers(ClipMapBuilder& b) {
  const std::uint16_t volume = trigger_material(b, "mp_ruins_sab_trigger");
  return {.pickup = b.brush_model({b.box(kSabPickupMins, kSabPickupMaxs, volume)}),
          .allies_zone = b.brush_model({b.box(kSabAlliesZoneMins, kSabAlliesZoneMaxs, volume)}),
          .axis_zone = b.brush_model({b.box(kSabAxisZoneMins, kSabAxisZoneMaxs, volume)})};
}

std::string sab_entities(const SabTriggers& models) {
  return fmt::format(kEntity, "trigger_multiple", models.pickup, "sab_bomb_pickup") +
         fmt::format(kEntity, "trigger_use_touch", models.allies_zone, "sab_bomb_allies") +
         fmt::format(kEntity, "trigger_use_touch", models.axis_zone, "sab_bomb_axis");
}

}  // namespace testkit
