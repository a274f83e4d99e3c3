// Every cvar a server registers at construction, as data: the server's own rows, the missile tunables and
// the movement tunables, in registration order. The movement rows are the movement code's parameter block
// as cvars; the movement code reads them back by name.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "server/core/cvar.h"

namespace server {

// The flag of an anti-cheat service the engine does not provide: published, never acted on.
inline constexpr std::string_view kAntiCheatCvar = "sv_anticheat";
inline constexpr std::string_view kProtocolText = "28";

inline constexpr std::size_t kServerTableRows = 106;
inline constexpr std::size_t kMissileTunableRows = 11;
inline constexpr std::size_t kMovementTunableRows = 66;

std::span<const CvarSpec> server_cvar_rows();
std::span<const CvarSpec> missile_tunable_rows();
std::span<const CvarSpec> movement_tunable_rows();
// The three tables in registration order.
std::span<const CvarSpec> server_cvar_table();

// Registers the table's rows in order, then sets protocol and version, the build tag (plainly: both are
// read-only).
void register_server_cvars(CvarStore& store, std::span<const CvarSpec> table = server_cvar_table());

}  // namespace server
