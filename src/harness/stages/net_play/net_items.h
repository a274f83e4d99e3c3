// The net-items stage: two real UDP clients and four bots on an in-process server. The first player's
// weapon is dropped by a kill, the second client is shown the weapon item in its snapshots, the server
// offers it the pick-up hint, and holding use takes the weapon into its inventory.
//
//   auto report = harness::net_items::run(ctx);
//
// Everything runs on the stage's thread: the server moves only inside a pump of the pair.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/checks/net_checks.h"
#include "net/entity_state.h"
#include "sim/state/inventory.h"
#include "sim/weapon/table.h"
#include "util/error.h"

namespace server {
struct GameClient;
}

namespace harness::net_items {

// The hint kind of a weapon item: its weapon index + 4.
inline constexpr std::uint32_t kWeaponHintBase = 4;

// The first bot in slot order that is playing on a team other than `team` (any team when it is unknown);
// its slot number.
std::optional<std::uint16_t> killer(std::span<const server::GameClient> clients, std::optional<std::uint8_t> team);
// The snapshot shows the item entity as a weapon item of that weapon.
bool shows_item(std::span<const net::EntityState> entities, std::uint16_t item, std::uint16_t weapon);
// The player's hint names the item entity with the weapon's kind.
bool hinted(const server::GameClient& client, std::uint16_t item, std::uint16_t weapon);
// The report once the item is gone: not hinted, hinted but not holding, or Passed with the weapon's name.
StageReport verdict(bool was_hinted, bool holds, std::string_view weapon_name);

util::Result<StageReport> run(const StageCtx& ctx);

// The stage's Failed report with that reason and nothing else.
inline StageReport fail(std::string reason) { return failed_report(std::move(reason)); }

}  // namespace harness::net_items
