/*
 * Turns a frame's input into view angles, weapon choices and at most one outgoing user command,
 * with Netplay and its FrameState carrying everything between the steps. turn_view and steer_melee
 * change the view and the melee charge, and run_local_commands leaves a pending weapon switch or a
 * one-shot slot flag. due_user_command reads all of these, so it has to run after them or the
 * command lags behind the input. note_drawn_time then pairs that command with the frame's render
 * time. With a null snapshot the view still turns, but weapon commands do nothing and melee is
 * reset.
 */
#include "client/netplay/command.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "client/console/route.h"
#include "client/console/text.h"
#include "client/input/config.h"
#include "net/bits.h"
#include "net/connection.h"
#include "net/session.h"
#include "sim/weapon/inventory.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace netplay {
namespace {

using sim::state::PlayerState;
using sim::state::UserCmd;

constexpr std::uint32_t kMeleeButton = 0x4;
constexpr std::uint32_t kAttackButton = 0x1;

// Move types outside these three refuse weapon cycling and clear the melee charge.
bool can_act(const PlayerState& ps) { return ps.move_type == 0 || ps.move_type == 1 || ps.move_type == 6; }

// Cuts at the first Unicode white space; the rest is trimmed.
std::pair<std::string_view, std::string_view> cut_word(std::string_view text) {
  text = util::trim_unicode(text);
  std::size_t at = 0;
  while (at < text.size()) {
    // Decoding whole code points lets multi-byte spaces end the word: U+3000 between "drawprops"
    // and "0" separates them like a blank.
    const util::Utf8Char c = util::decode_one(text.substr(at));
    if (util::is_white_space(c.code)) break;
    at += c.length;
  }
  return {text.substr(0, at), util::trim_unicode(text.substr(at))};
}

// Index 0 means no weapon, and 255 is the largest that fits the command's weapon byte. The range
// is tested before the bit set is asked.
bool holds(const sim::state::Inventory& inventory, std::uint32_t weapon) {
  return weapon >= 1 && weapon <= 255 && inventory.held.has(weapon);
}

// A choice the player state doesn't show yet comes first, so a second key press continues from the
// first choice instead of from the old weapon.
std::uint16_t current_weapon(const FrameState& play, const sim::state::Inventory& inventory, const PlayerState& ps) {
  if (play.pending_switch.set) return play.pending_switch.weapon;
  if (inventory.pending_weapon != 0) return inventory.pending_weapon;
  return static_cast<std::uint16_t>(ps.weapon);
}

// Only records the choice. due_user_command repeats it in each command until the player state
// shows that weapon.
void cycle_weapon(Netplay& netplay, const net::SnapshotFrame* snapshot, bool forward) {
  if (snapshot == nullptr) return;
  const PlayerState& ps = snapshot->player_state;
  if (!can_act(ps) || (ps.move_flags & 0x800) != 0 || (ps.weapon_flags & 0x80) != 0) return;
  FrameState& play = netplay.play;
  const auto inventory = sim::weapon::inventory::unpack(snapshot->inventory);
  const std::uint16_t start = current_weapon(play, inventory, ps);
  const auto next =
      sim::weapon::inventory::next_weapon(netplay.weapons, inventory, start, play.primary_to_return, forward, false);
  if (!next.found) return;
  play.pending_switch = {true, next.weapon};
  // Kept for the next cycle, which takes it as an argument; for an alternate mode this is its base
  // weapon.
  play.primary_to_return = primary_weapon_of(netplay.weapons, next.weapon);
}

void action_slot(Netplay& netplay, const net::SnapshotFrame* snapshot, std::string_view rest) {
  rest = util::trim(rest);
  if (rest == "+" || rest == "-") return;
  // One leading plus is optional, so "+2" and "2" both mean slot 2, while "++1", "-2" and a lone
  // sign do nothing.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return;
  const auto slot = util::parse_decimal<std::uint32_t>(rest);
  // Numbers too large for 32 bits fail to parse and end here too. The range check also keeps the
  // array indices below within 0 to 3.
  if (!slot || *slot < 1 || *slot > 4 || snapshot == nullptr) return;
  FrameState& play = netplay.play;
  const PlayerState& ps = snapshot->player_state;
  const auto inventory = sim::weapon::inventory::unpack(snapshot->inventory);
  const std::uint8_t kind = ps.action_slot_kinds[*slot - 1];
  const std::uint16_t slot_weapon = ps.action_slot_weapons[*slot - 1];
  const std::uint16_t current = current_weapon(play, inventory, ps);
  switch (kind) {
    case 1:
      // A slot of kind 1 toggles: with weapon 1 in hand and 7 in the slot, the first press chooses
      // 7 and remembers 1, the second goes back to 1 if it is still held.
      if (!holds(inventory, slot_weapon)) return;
      if (slot_weapon != current) {
        play.previous_weapon = {true, current};
        play.pending_switch = {true, slot_weapon};
      } else if (play.previous_weapon.set && holds(inventory, play.previous_weapon.weapon)) {
        play.pending_switch = play.previous_weapon;
      }
      return;
    case 2: {
      if (ps.weapon_state >= 2 && ps.weapon_state <= 4) return;
      const auto alt = sim::weapon::inventory::alt_weapon_for(netplay.weapons, inventory, current);
      // An alternate of 0 fails holds, so the pending switch never becomes "no weapon" here.
      if (holds(inventory, alt)) play.pending_switch = {true, alt};
      return;
    }
    // The 3 is the kind, not the slot number; any of the four slots can have it. The flag waits
    // for the next command that is due, which sends it once as bit 0x40000.
    case 3: play.action_slot_3 = true; return;
    default: return;
  }
}

// "0" switches off, any other text on, nothing leaves it.
void draw_switch(bool& drawn, std::string_view rest) {
  if (!rest.empty()) drawn = rest != "0";
}

// The code has 16 bits, so a yaw that has grown past 360 wraps here and the view needs no
// wrapping. NaN becomes 0.
std::uint32_t angle_word(float degrees) { return net::bits::angle_code(degrees); }

// Truncates toward zero: 0.999 gives 126.87 and so 126, while -2 is clamped to -1 and gives -127.
// NaN passes through both clamps, and converting it to an integer would be undefined, so it
// becomes 0.
std::int8_t move_byte(float value) {
  const float scaled = std::clamp(std::clamp(value, -1.0f, 1.0f) * 127.0f, -128.0f, 127.0f);
  return static_cast<std::int8_t>(std::isnan(scaled) ? 0.0f : scaled);
}

}  // namespace

// Follows a single link only, so two alternate modes that name each other return the weapon asked
// for instead of looping.
std::uint16_t primary_weapon_of(const sim::weapon::WeaponTable& table, std::uint16_t weapon) {
  const auto& def = table.def(weapon);
  if (def.inventory_type != sim::weapon::InventoryType::AltMode) return weapon;
  const auto& base = table.def(def.alt_weapon);
  if (def.alt_weapon == 0 || base.inventory_type == sim::weapon::InventoryType::AltMode) return weapon;
  return def.alt_weapon;
}

void turn_view(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot, float dt) {
  FrameState& play = netplay.play;
  if (snapshot != nullptr && snapshot->player_state.location_selection != 0) {
    // The horizontal axis is mirrored: a pointer_dx of 25 moves the cursor from 0.5 to 0.4, since
    // 25 * 0.004 = 0.1. The view stays still while a location is chosen.
    play.cursor[0] = std::clamp(play.cursor[0] - input.pointer_dx * kCursorStep, 0.0f, 1.0f);
    play.cursor[1] = std::clamp(play.cursor[1] + input.pointer_dy * kCursorStep, 0.0f, 1.0f);
    return;
  }
  // Reset on each frame without a selection, so the next selection starts in the centre.
  play.cursor = {0.5f, 0.5f};
  // Limits are degrees a second, and 0 or less means none.
  const auto limited = [dt](float part, float limit) {
    return limit > 0 ? std::clamp(part, -limit * dt, limit * dt) : part;
  };
  const float pitch_key = limited(input.pitch_key_delta, play.turn_limits[0]);
  // The total already contains the key part, so that is taken out before the rest is limited. Each
  // part has the full limit to itself: at 100 degrees a second and 0.016 s both may add 1.6,
  // together 3.2.
  const float pitch_rest = limited(input.pitch_delta - input.pitch_key_delta, play.turn_limits[0]);
  const float yaw_key = limited(input.yaw_key_delta, play.turn_limits[1]);
  const float yaw_rest = limited(input.yaw_delta - input.yaw_key_delta, play.turn_limits[1]);
  netplay.view_pitch =
      std::clamp(netplay.view_pitch + pitch_key + pitch_rest, netplay.pitch_limits[0], netplay.pitch_limits[1]);
  // Yaw runs on unwrapped, 350 + 20 becoming 370.
  netplay.view_yaw += yaw_key + yaw_rest;
}

void run_local_commands(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot,
                        FrameServices& services) {
  FrameState& play = netplay.play;
  // Texts run in order on the same snapshot, and later ones see the choices of earlier ones: two
  // "actionslot 1" in one frame switch there and back.
  for (const std::string& text : input.commands) {
    const auto commands = input::config::split_commands(text);
    if (!commands.empty() && !commands.front().empty()) {
      const auto owner = console::route_command(commands.front().front());
      if (owner && owner->kind == console::OwnerKind::Server) {
        if (const auto forwarded = console::server_command_text(commands.front())) {
          net::client::send_command(netplay.connection, *forwarded);
        }
        // A word owned by the server is never tried as a local one, even when no text could be
        // made for it.
        continue;
      }
    }
    const auto [word, rest] = cut_word(text);
    const auto is = [w = word](std::string_view name) { return util::iequals(w, name); };
    if (is("weapnext") || is("weapprev")) {
      if (rest.empty()) cycle_weapon(netplay, snapshot, is("weapnext"));
    } else if (is("drawprops")) {
      draw_switch(play.props_drawn, rest);
    } else if (is("phys_stop")) {
      play.props_stopped += services.stop_props();
    } else if (is("actionslot")) {
      action_slot(netplay, snapshot, rest);
    } else if (is("drawvehicles")) {
      draw_switch(play.vehicles_drawn, rest);
    } else if (is("drawscriptmodels")) {
      draw_switch(play.script_models_drawn, rest);
    }
  }
}

void steer_melee(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot, std::int32_t t,
                 float dt, FrameServices& services) {
  FrameState& play = netplay.play;
  // Clearing the charge here keeps an old one out of commands built while following someone or
  // unable to act.
  if (snapshot == nullptr || snapshot->follow || !can_act(snapshot->player_state)) {
    play.melee_charge_distance = 0;
    play.melee_charge_yaw = 0;
    play.melee_flag = false;
    services.reset_melee();
    return;
  }
  const PlayerState& ps = snapshot->player_state;
  // Zeroed before the step, so a frame without melee sends no charge.
  play.melee_charge_distance = 0;
  play.melee_charge_yaw = 0;
  const bool button = (input.buttons & kMeleeButton) != 0;
  // The step goes on after the button is released for as long as the flag is set, and needs an eye
  // position from an earlier frame.
  if (play.last_eye && (button || play.melee_flag)) {
    const MeleeStep step = services.melee({.server_time = t,
                                           .client = net::snapshot::client_num(*snapshot),
                                           .eye = *play.last_eye,
                                           .origin = {ps.origin[0], ps.origin[1], ps.origin[2]},
                                           .angles = {netplay.view_pitch, netplay.view_yaw},
                                           .button = button,
                                           .melee_flag = play.melee_flag,
                                           .charge_allowed = button && (ps.move_flags & 0x1) == 0,
                                           .dt = dt});
    play.melee_charge_distance = step.charge_distance;
    play.melee_charge_yaw = step.charge_yaw;
    netplay.view_pitch =
        std::clamp(netplay.view_pitch + step.pitch_change, netplay.pitch_limits[0], netplay.pitch_limits[1]);
    netplay.view_yaw += step.yaw_change;
  }
  if (!button && !play.melee_flag) services.reset_melee();
}

std::optional<UserCmd> due_user_command(Netplay& netplay, const GameInput& input, const net::SnapshotFrame& snapshot,
                                        std::int32_t t, std::chrono::nanoseconds now) {
  FrameState& play = netplay.play;
  // The first command passes whatever the time is, and a gap of exactly 8 ms is enough. Returning
  // before anything is consumed leaves the slot flag and the pending switch for a later call.
  if (play.has_command && now - play.last_command_instant < kCommandInterval) return std::nullopt;
  play.has_command = true;
  play.last_command_instant = now;
  const PlayerState& ps = snapshot.player_state;

  UserCmd command;
  // Command times must grow even when the render time stalls. With t 5000 and a delay of 100 the
  // wanted time is 4900: after 3000 it is used, after 4950 the result is 4951. The sums are 64-bit
  // so that adding 1 to the largest 32-bit time can't overflow; the clamp then holds the time
  // there.
  const std::int64_t earliest = std::int64_t{play.last_command_time} + 1;
  const std::int64_t wanted = std::int64_t{t} - kRenderDelayMs;
  command.time = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::max(wanted, earliest), std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
  play.last_command_time = command.time;

  // Done before the weapon is picked, so a finished switch no longer overrides what the player
  // state or the inventory says.
  if (play.pending_switch.set && ps.weapon == play.pending_switch.weapon) play.pending_switch = {};
  const auto inventory = sim::weapon::inventory::unpack(snapshot.inventory);
  const std::uint16_t weapon = play.pending_switch.set      ? play.pending_switch.weapon
                               : inventory.pending_weapon != 0 ? inventory.pending_weapon
                                                               : static_cast<std::uint16_t>(ps.weapon);
  command.weapon = static_cast<std::uint8_t>(weapon & 0xFF);
  // Taken before the branch, so a press made while a location is being chosen is used up without
  // being sent.
  const bool slot_3 = std::exchange(play.action_slot_3, false);

  if (ps.location_selection != 0) {
    // Only these button bits survive during location selection: 0xFFFF becomes 0x1300, and
    // 0x100000 is added below.
    command.buttons = input.buttons & 0x1300;
    // Confirm wins when confirm and cancel arrive together.
    if ((input.selection & kSelectConfirm) != 0) {
      command.buttons |= 0x110000;
      const auto cursor_byte = [](float c) {
        // Spreads 0 to 1 over 256 steps shifted by 128: 0.2 gives 51, then 179, stored as -77. For
        // 1 the sum is 383, which the unsigned byte wraps to 127.
        return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<int>(std::floor(c * 255 + 0.5f)) + 128));
      };
      command.byte_param_0 = cursor_byte(play.cursor[0]);
      command.byte_param_1 = cursor_byte(play.cursor[1]);
    } else {
      command.buttons |= 0x100000;
      if ((input.selection & kSelectCancel) != 0) command.buttons |= 0x20000;
    }
  } else {
    command.buttons = input.buttons | (slot_3 ? 0x40000u : 0u);
  }

  const Kick& kick = play.kick;
  // The kick goes into the sent angles but not into the stored view. View pitch 10 with a kick of
  // 1.5 sends the code of 11.5 when the delta is 0. Roll has no view part.
  command.angles[0] = angle_word(netplay.view_pitch + kick.angles[0] - ps.delta_angles[0]);
  command.angles[1] = angle_word(netplay.view_yaw + kick.angles[1] - ps.delta_angles[1]);
  command.angles[2] = angle_word(kick.angles[2] - ps.delta_angles[2]);
  command.forward_move = move_byte(input.forward);
  command.right_move = move_byte(input.right);
  command.float_params[0] = play.melee_charge_yaw;
  command.melee_charge_distance = play.melee_charge_distance;

  CommandStats& stats = play.command_stats;
  if ((input.buttons & kAttackButton) != 0) ++stats.attack_commands;
  const std::uint32_t unkicked = angle_word(netplay.view_pitch - ps.delta_angles[0]);
  // The 16-bit difference read as signed gives the short way round: codes 2 and 65534 are 4 steps
  // apart, not 65532.
  const auto share_steps = static_cast<std::int16_t>(static_cast<std::uint16_t>(unkicked - command.angles[0]));
  const float share = static_cast<float>(std::abs(static_cast<int>(share_steps))) * net::kAngleStep;
  stats.largest_kick_share = std::max(stats.largest_kick_share, share);
  ++stats.commands;
  // Left for note_drawn_time, which takes it in the same frame.
  play.unpaired_command_time = command.time;
  return command;
}

void note_drawn_time(FrameState& play, std::int32_t render_time) {
  play.drawn_time = render_time;
  // The command of this frame aims at what this frame draws: the drawing of the frame before is older by a
  // whole frame, and pairing with it would count a slow frame as a stamp off the drawn time.
  const auto command_time = std::exchange(play.unpaired_command_time, std::nullopt);
  if (!command_time) return;
  // Positive when the command is ahead of the picture: 4900 against a render time of 4880 gives
  // 20. The subtraction is 64-bit because two 32-bit times can differ by more than 32 bits hold.
  const auto lead = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{*command_time} - render_time, INT32_MIN, INT32_MAX));
  play.command_stats.lead_samples.add(lead);
}

void send_user_command(Netplay& netplay, const UserCmd& command) {
  // Prediction gets the command even when no session can take it.
  net::view::push_usercmd(netplay.prediction.commands, command);
  auto* connected = std::get_if<net::connection::Connected>(&netplay.connection.state);
  if (connected == nullptr || !connected->session || !netplay.connection.socket) return;
  net::session::push_usercmd(*connected->session, command);
  net::session::send_client_packet(*connected->session, *netplay.connection.socket);
}

// Queues no new command, unlike send_user_command, but needs the same connection, session and
// socket.
void send_keep_alive(Netplay& netplay) {
  auto* connected = std::get_if<net::connection::Connected>(&netplay.connection.state);
  if (connected == nullptr || !connected->session || !netplay.connection.socket) return;
  net::session::send_client_packet(*connected->session, *netplay.connection.socket);
}

}  // namespace netplay
