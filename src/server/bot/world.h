// What bot think reads of the game beyond the server's own records, through one small interface: the
// collision world its sight traces and path shortening use, the use trigger a player touches or looks at
// with each trigger's team, the weapon a player switches back to, and the weapon flag that lets a bot aim
// down the sights. The defaults stand for a server without use triggers or a collision world:
// no world (bots then stand, see nobody and keep no trigger), the client record's cursor-hint entity,
// team 0 for every trigger, no return weapon, and the weapon's aim-down-sight capability.
#pragma once

#include <cstdint>

#include "server/core/server.h"
#include "sim/weapon/info.h"
#include "sim/world.h"

namespace server::bot {

struct ReturnWeapon {
  std::uint16_t weapon = 0;
  std::uint8_t ready = 0;  // 1 allows the switch back
};

class BotWorld {
 public:
  virtual ~BotWorld() = default;
  virtual const sim::world::World* collision_world(const Server& /*server*/) const { return nullptr; }
  // The use trigger the player touches or looks at; kNoEntity for none.
  virtual std::uint16_t use_hint(const Server& server, std::uint16_t client) const {
    return client < server.level.clients.size() ? server.level.clients[client].cursor_hint_entity : kNoEntity;
  }
  // The team byte of a trigger entity (0 for everybody).
  virtual std::uint8_t trigger_team(const Server& /*server*/, std::uint16_t /*entity*/) const { return 0; }
  virtual ReturnWeapon return_weapon(const Server& /*server*/, std::uint16_t /*client*/) const { return {}; }
  virtual bool sight_flag(const sim::weapon::WeaponDef& def) const { return def.ads_capable; }
};

BotWorld& default_bot_world();

}  // namespace server::bot
