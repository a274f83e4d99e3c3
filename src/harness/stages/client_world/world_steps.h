// The check steps of the world stages (brush, equipment, hardpoint, objective and the others that join a
// listen-server match through the stock team and class menus), each run under control::check_step so that
// it records itself and fails as "{step}: {note}"; and the ending every such stage shares: the run's state
// written, the client quit, the exit judged.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"

namespace harness::world_steps {

// "team menu": waits for the stock team menu, picks `item`, waits for the class menu.
util::Result<void> team_menu(control::ControlSession& session, std::string_view name, std::string_view item);
// "class menu": picks `item` and waits until the player has spawned.
util::Result<void> class_menu(control::ControlSession& session, std::string_view name, std::string_view item);
// "Start New Server": a listen server started from the main menu's Start New Server and Start.
util::Result<void> start_new_server(control::ControlSession& session);

// The equipment steps: a bound key pressed (or none), then a weapon waited for (or not).
struct EquipmentStep {
  std::string_view name;
  std::string_view key;     // empty: nothing pressed
  std::string_view prefix;  // empty: no weapon wait
  std::string_view note;
};
inline constexpr EquipmentStep kRifleInHand{"the rifle in hand", "", "m16", "the Assault class did not hold the m16"};
inline constexpr EquipmentStep kKey5Launcher{"key 5 raises the launcher", "5", "gl_", "key 5 did not raise the launcher"};
inline constexpr EquipmentStep kKey5C4{"key 5 raises the C4", "5", "c4", "key 5 did not raise the C4"};
inline constexpr EquipmentStep kThrowPlantsC4{"the throw button plants the C4", "mouse2", "", ""};
inline constexpr EquipmentStep kAttackSetsC4Off{"the attack button sets the C4 off", "mouse1", "", ""};
inline constexpr EquipmentStep kAttackFiresLauncher{"the attack button fires the launcher", "mouse1", "", ""};
util::Result<void> equipment(control::ControlSession& session, const EquipmentStep& step);

// "airstrike reward (setup)": the human player is given airstrike_mp and the server lists it.
util::Result<void> airstrike_reward(control::ControlSession& session);
// "+actionslot 4 puts the map pick up": owner-draw 186 draws again after a tap of the bind.
util::Result<void> action_slot_map_pick(control::ControlSession& session);
// "the attack button calls the strike in": the server's airstrikes count reached.
util::Result<std::uint64_t> attack_calls_strike(control::ControlSession& session);

// "bots idle (setup)".
util::Result<void> bots_idle(control::ControlSession& session);
// "take the bomb (setup: devtele to its pickup)".
util::Result<void> take_the_bomb(control::ControlSession& session);
// "in the bomb zone (setup: devtele)".
util::Result<void> in_the_bomb_zone(control::ControlSession& session);
// "hold +activate in the zone": the server's plants count reached; "+activate" is always let go.
util::Result<std::uint64_t> hold_activate(control::ControlSession& session);


// The ending of a world stage once its client was launched: `sections` written with the recorded steps to
// "state.json" in the run folder, the client quit with 30 s to end, `files` listed; failures are the run's
// own texts, then "the run's state was not kept: {error}", then "the client did not exit successfully:
// {outcome}". The report fails with the texts joined by "; " when there are any.
void finish_run(control::ControlSession&& session, StageReport& report, std::vector<std::string> failures,
                const std::vector<std::string>& sections, const std::vector<std::string>& files);

}  // namespace harness::world_steps
