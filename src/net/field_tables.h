// The field tables of the records that travel in snapshots and client packets, and the delta writers
// named by record. Each table is a constant: it exists before any thread runs and is only ever read.
#pragma once

#include "net/entity_state.h"
#include "net/field.h"
#include "net/hud_elem.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"

namespace net {

using sim::state::PlayerState;
using sim::state::UserCmd;

namespace field {

const FieldTable<EntityState>& entity_state_fields();   // 74 rows, count in 7 bits
const FieldTable<PlayerState>& player_state_fields();   // 122 rows, count in 7 bits
const FieldTable<HudElemState>& hud_elem_fields();      // 39 rows, count in 6 bits
const FieldTable<Objective>& objective_fields();        // 6 rows, count in 3 bits
const FieldTable<UserCmd>& usercmd_fields();            // 20 rows, count in 5 bits; `time` travels outside

void write_entity_delta(BitWriter& writer, const EntityState& base, const EntityState& next);
void write_player_state_delta(BitWriter& writer, const PlayerState& base, const PlayerState& next);
void write_hud_elem_delta(BitWriter& writer, const HudElemState& base, const HudElemState& next);
void write_objective_delta(BitWriter& writer, const Objective& base, const Objective& next);
void write_usercmd_delta(BitWriter& writer, const UserCmd& base, const UserCmd& next);

// The state as clients decode it; the server keeps and sends only such states.
EntityState quantize_entity_state(EntityState state);
Objectives quantize_objectives(Objectives objectives);

}  // namespace field
}  // namespace net
