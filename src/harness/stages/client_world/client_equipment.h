// The client-equipment stage: the player's own keys work two kinds of equipment through the real client's
// binds, the Assault rifle's underbarrel launcher (key 5 raises it, the attack button fires its shell) and
// the special operations class's C4 (key 5 raises it, the throw button plants it, the attack button sets it off); each in a
// fresh client on a listen server started from its menus, read back after every press.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::client_equipment {

inline constexpr std::string_view kStageName = "client-equipment";

// One reading after a key press.
struct EquipmentObservation {
  std::string weapon;             // player.weapon, empty when it is no text
  std::uint64_t missiles = 0;     // entities of kind "missile" that are no actor
  std::uint64_t explosions = 0;   // events.world.explosion
  std::int64_t stock = -1;        // hud.report.weapon.stock; -1 when it is no 64-bit integer
  bool operator==(const EquipmentObservation&) const = default;
};
using Observations = std::array<EquipmentObservation, 3>;

// Reads player.weapon every 0.1 s until it is a text beginning with `prefix`; past the limit
// "{what}: {value} in hand".
util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit,
                               std::string_view what);
// The key held down for 1 s, when "binds.{key}" holds a command; else "{key} is not bound".
util::Result<void> press_bound_key(control::ControlSession& session, std::string_view key);

// The missiles of an entities section's list, as a reading counts them.
std::uint64_t count_missiles(const control::Json& entities);
// A screenshot "{name}.png" and the reading.
util::Result<EquipmentObservation> observe(control::ControlSession& session, std::string_view name);

// Each runs its three steps, pauses and readings in one life of the player: a try that the player's death
// cuts short is run again, three tries at most.
util::Result<Observations> launcher_sequence(control::ControlSession& session);
util::Result<Observations> c4_sequence(control::ControlSession& session);

enum class Sequence : std::uint8_t { Launcher, C4 };
struct EquipmentCase {
  std::string_view tag;  // the run folder
  std::string_view class_item;
  Sequence sequence;
  std::array<std::string_view, 3> captures;
};
inline constexpr std::array kEquipmentCases = {
    EquipmentCase{"gl", "Assault", Sequence::Launcher, {"gl_rifle", "gl_selected", "gl_fired"}},
    EquipmentCase{"c4", "Spec Ops", Sequence::C4, {"c4_hand", "c4_planted", "c4_detonated"}},
};

// The judging of a row's readings against the run summary's "net" member: failures, notes and the row's
// metric go into the lists and the report.
void judge_launcher(const Observations& seen, const control::Json& net, StageReport& report,
                    std::vector<std::string>& failures, std::vector<std::string>& notes);

// A row's run in its launched client: the Start New Server, team and class steps, then the row's sequence.
util::Result<Observations> play_case(control::ControlSession& session, const EquipmentCase& row);
// A row's verdict once its client has quit, the first that applies: the run's failure, the record's, the
// exit's, the run summary's (each "{tag}: " in front), else the judging of the readings.
void judge_case(const EquipmentCase& row, const util::Result<Observations>& played,
                const util::Result<control::Json>& summary, const control::ExitOutcome& exit, StageReport& report,
                std::vector<std::string>& failures, std::vector<std::string>& notes);

util::Result<StageReport> run(const StageCtx& ctx);
void judge_c4(const Observations& seen, const control::Json& net, StageReport& report,
              std::vector<std::string>& failures, std::vector<std::string>& notes);

}  // namespace harness::client_equipment
