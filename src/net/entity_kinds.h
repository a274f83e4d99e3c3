// What the client's state document says of an entity: the name of its kind and the flag bits that give its
// team, death, stance and smoke. The server writes the flags, the client's document reads them and the
// driver's checks match the names, all through this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "net/entity_state.h"

namespace net {
namespace entity_type {

struct KindName {
  std::uint8_t type;
  std::string_view name;
};
// The effects, client models and brush movers have no name of their own: they read as "general", as type 0.
inline constexpr std::array kKindNames = {
    KindName{kPlayer, "player"},   KindName{kBody, "corpse"},     KindName{kScriptModel, "script_model"},
    KindName{kMissile, "missile"}, KindName{kWeaponItem, "item"}, KindName{kTempEvent, "event"},
    KindName{kVehicle, "vehicle"},
};
inline constexpr std::string_view kGeneralKindName = "general";

constexpr std::string_view kind_name(std::uint8_t type) {
  for (const KindName& row : kKindNames) {
    if (row.type == type) return row.name;
  }
  return kGeneralKindName;
}

}  // namespace entity_type

namespace entity_flags {
// Players, bodies, vehicles and client models: bit 0 the first team, bit 1 the second.
inline constexpr std::uint32_t kFirstTeam = 0x1;
inline constexpr std::uint32_t kSecondTeam = 0x2;
// A dead player or a body; the document reads a crouch from the same bit.
inline constexpr std::uint32_t kDead = 0x4;
inline constexpr std::uint32_t kProne = 0x8;
// A type-0 smoke cloud that stays until its end time.
inline constexpr std::uint32_t kPersistentSmoke = 0x10000;
}  // namespace entity_flags

}  // namespace net
