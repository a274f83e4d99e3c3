/*
 * Compares snapshot frames, copies prediction data and tries out mantles for the network stages. A
 * frame comparison walks the field tables of its records, reading each field as 32 raw bits and
 * letting the field's coding decide how the bits are compared. The mantle probe is separate: it
 * drives the player movement with made-up commands on a state of its own, so each call starts
 * fresh and leaves nothing behind for the next.
 */
#include "harness/netclient/client_state.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "harness/netclient/net_stage_client.h"
#include "net/field_tables.h"
#include "sim/pm/run_move.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"

namespace harness {
namespace {

using net::FieldKind;

// The codings whose 32 bits hold a float in memory, however they are packed for the network. Bits
// of 0 and -0 differ (0 and 0x80000000), so comparing these as integers would tell equal numbers
// apart.
bool is_float(const FieldKind& kind) {
  return kind.coding == FieldKind::Coding::Float || kind.coding == FieldKind::Coding::Quantized ||
         kind.coding == FieldKind::Coding::Angle;
}

// The table is the record's one description: a field it gains is compared without a change here.
template <class Record>
bool same_record(const net::FieldTable<Record>& table, const Record& a, const Record& b) {
  return std::ranges::all_of(table.rows, [&](const net::NetField& row) {
    const std::uint32_t x = row.get(&a);
    const std::uint32_t y = row.get(&b);
    return is_float(row.kind) ? std::bit_cast<float>(x) == std::bit_cast<float>(y) : x == y;
  });
}

// The entity and element numbers key their lists and travel outside the tables.
bool same_entities(std::span<const net::EntityState> a, std::span<const net::EntityState> b) {
  // Elements are paired by position, so the same entities in another order make the lists unequal.
  return std::ranges::equal(a, b, [](const net::EntityState& x, const net::EntityState& y) {
    return x.number == y.number && same_record(net::field::entity_state_fields(), x, y);
  });
}

bool same_hud(std::span<const net::HudElemState> a, std::span<const net::HudElemState> b) {
  return std::ranges::equal(a, b, [](const net::HudElemState& x, const net::HudElemState& y) {
    return x.number == y.number && same_record(net::field::hud_elem_fields(), x, y);
  });
}

constexpr std::array<std::string_view, 9> kMoveTypes = {"Normal",       "NormalLinked", "Noclip",
                                                        "Ufo",          "Spectator",    "Intermission",
                                                        "LastStand",    "Dead",         "DeadLinked"};

}  // namespace

// The cheap comparisons come first and the first difference ends the work. Objectives carry no
// number to compare: their place in the list identifies them.
bool same_frame(const net::SnapshotFrame& a, const net::SnapshotFrame& b) {
  return a.number == b.number && a.server_time == b.server_time && a.inventory == b.inventory &&
         a.follow == b.follow && same_record(net::field::player_state_fields(), a.player_state, b.player_state) &&
         same_entities(a.entities, b.entities) && same_entities(a.compass_entities, b.compass_entities) &&
         same_hud(a.hud_elems, b.hud_elems) &&
         std::ranges::equal(a.objectives, b.objectives, [](const net::Objective& x, const net::Objective& y) {
           return same_record(net::field::objective_fields(), x, y);
         });
}

// The records own all they hold (vectors and texts, no shared pointers), so a copy is a deep copy; these
// names say so where a client takes its own.
sim::weapon::WeaponTable copy_weapon_table(const sim::weapon::WeaponTable& table) { return table; }
sim::pm::MoveParams copy_move_params(const sim::pm::MoveParams& params) { return params; }

// The size check guards the array: 8 gives the last name, 9 is already past the end.
std::string_view move_type_text(std::uint8_t move_type) {
  return move_type < kMoveTypes.size() ? kMoveTypes[move_type] : std::string_view("Unknown");
}

namespace net_mantle {

constexpr std::uint32_t kMantlingFlag = 0x4;

// Each move builds on the last: run_move updates ps in place, and the next command takes its time
// from ps.command_time. The first command is therefore stamped 100025, one step after the start
// time.
ProbeResult probe_ledge(const ProbeContext& context, const Candidate& candidate) {
  sim::state::PlayerState ps;
  ps.command_time = kProbeStartTime;
  ps.origin[0] = candidate.x;
  ps.origin[1] = candidate.y;
  ps.origin[2] = candidate.z;
  ps.view_angles[1] = candidate.yaw;
  ps.client_num = context.client_num;
  sim::state::Inventory inventory;
  sim::state::UserCmd previous{};
  ProbeResult result;
  for (std::uint32_t k = 0; k < kProbeMoves; ++k) {
    sim::state::UserCmd command{};
    command.time = ps.command_time + kProbeStepMs;
    // Moves 0 to 11 press nothing, 300 ms at 25 ms a step, which lets the player settle; moves 12
    // to 14 hold jump.
    command.buttons = k < kProbeStill ? 0 : kJumpButton;
    command.angles[1] = yaw_units(candidate.yaw);
    const sim::pm::MoveResult moved =
        sim::pm::run_move(ps, inventory, command, previous, ps.speed, nullptr, context.params, context.world);
    previous = command;
    // Set on every pass, so a failed probe reports its last move too. The climb below leaves both
    // values alone: they describe the move that started the mantle.
    result.moves = k + 1;
    result.last_buttons = command.buttons;
    if (moved.mantled) {
      result.found = true;
      result.spot = candidate;
      result.ledge = moved.mantle_point;
      // Bounded so that a player who never comes to rest cannot hang the probe: at most 200 moves,
      // or 5000 ms of command time.
      for (std::uint32_t climb = 0; climb < kClimbMoves; ++climb) {
        const bool climbing = (ps.move_flags & kMantlingFlag) != 0;
        const bool moving = ps.velocity[0] != 0 || ps.velocity[1] != 0 || ps.velocity[2] != 0;
        // Both must be over: a player can have left the mantle and still be sliding or falling,
        // and the end point is wanted at rest.
        if (!climbing && !moving) break;
        sim::state::UserCmd still{};
        still.time = ps.command_time + kProbeStepMs;
        still.angles[1] = yaw_units(candidate.yaw);
        sim::pm::run_move(ps, inventory, still, previous, ps.speed, nullptr, context.params, context.world);
        previous = still;
      }
      result.end = {ps.origin[0], ps.origin[1], ps.origin[2]};
      return result;
    }
  }
  return result;
}

}  // namespace net_mantle
}  // namespace harness
