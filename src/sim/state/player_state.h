// The player state: what movement, weapons and game rules change about one player each command, and what
// the server sends to that player in every snapshot. Members follow the rows of the network's player-state
// field table one for one and in its order, so the row number is the key when code elsewhere names a member
// by its role. Rows the table names only by their type (misc_...) take the name of the role movement,
// weapons, game rules or the HUD give them once that role is known; each member holds one meaning. A new
// player state (default construction) holds the defaults of a player that has not spawned yet. The weapon
// inventory (inventory.h) travels beside it in the snapshot and is not part of this record; the movement
// command is user_cmd.h.
#pragma once

#include <cstdint>
#include <type_traits>

namespace sim::state {

struct PlayerState {
  std::int32_t command_time = 0;  // row 0, ms
  std::uint8_t move_type = 0;     // 0 to 8
  std::uint8_t bob_cycle = 0;     // value / 255 of a full cycle
  std::uint32_t move_flags = 0;   // bit 0 prone, 1 crouched, 2 mantling, 3 on a ladder, 15 sprinting
  std::int32_t move_time = 0;
  float origin[3] = {};  // rows 5 to 7
  float velocity[3] = {};
  float smoothed_velocity[2] = {};  // rows 11 and 12
  std::int32_t foliage_time = 0;  // row 13; command time of the last foliage sound
  std::int32_t gravity = 800;  // row 14
  float lean = 0;              // lean factor
  std::int32_t speed = 190;
  float delta_angles[3] = {};           // added to the command angles
  std::uint16_t ground_entity = 1023;  // row 20; 1023 none
  float ladder_normal[3] = {};  // rows 21 to 23
  std::int32_t jump_time = 0;   // ms
  float jump_origin_z = 0;
  std::int32_t damage_timer = 0;  // row 26; ms of damage slowdown left
  std::uint32_t damage_amount = 0;  // row 27
  std::uint8_t damage_event = 0;    // changes with each new damage
  std::uint8_t damage_dir[2] = {};  // value / 255 of a turn; 255 and 255 for none
  std::uint16_t weapon_anim = 0;    // bit 9 toggles each time an animation starts
  float idle_sway_factor = 0;  // row 32; scales the aimed weapon's idle sway and its clock
  std::uint32_t extra_flags = 0;  // bit 4: weapon switches are quick
  std::int8_t move_dir = 0;  // row 34; degrees −90 to 90 of the move relative to the view
  // row 35; bit 1 toggles on each scripted teleport; movement's entity flags: 0x4 crouched, 0x8 prone,
  // 0x40 firing, 0x100 and 0x200 mounted
  std::uint32_t player_flags = 0;
  // row 36; the spectator's follow hints: 0x8 next and previous player, 0x10 stop following
  std::uint8_t follow_hint_flags = 0;
  std::uint16_t client_num = 0;     // the owner's client number; a change restarts the damage kick
  std::uint8_t event_sequence = 0;  // row 38; events ever added, wrapping
  std::uint8_t events[4] = {};      // slot = sequence mod 4
  std::uint8_t event_parms[4] = {};
  std::uint32_t weapon = 0;       // row 47
  std::uint8_t weapon_state = 0;  // 0 when a spawn weapon is set
  std::int32_t weapon_time = 0;   // time left of the current weapon action, ms
  std::int32_t weapon_delay = 0;  // time left until the current action's effect (shot, rounds, throw), ms
  std::uint32_t weapon_flags = 0;  // bit 7: weapons disabled
  float ads_fraction = 0;          // row 52; aim down the sight, 0 to 1
  std::int32_t ads_exit_time = 0;  // row 53; command time a released sight starts down from full aim, 0 none
  std::uint16_t view_model = 0;
  float view_angles[3] = {};
  std::int32_t view_height_target = 60;  // row 58; target eye height: 60 standing, 40 crouched, 11 prone
  float view_height = 60.0f;              // current eye height
  std::int32_t view_height_lerp_time = 0;  // command time the running stance change began, 0 none
  std::int32_t view_height_lerp_to = 0;    // the eye height it leads to: 11, 40 or 60
  bool view_height_lerp_down = false;      // row 62; the change goes downwards
  // Rows 63 to 66: the arcs a turret holds its user's view in, set by the server's turret code: centre
  // pitch and yaw, then the half-arcs either side (180: no limit).
  float turret_centre_pitch = 0;
  float turret_centre_yaw = 0;
  float turret_pitch_arc = 180.0f;
  float turret_yaw_arc = 180.0f;
  float depth_of_field[6] = {};            // rows 67 to 72
  float view_model_depth_of_field[2] = {};  // rows 73 and 74
  std::int32_t death_yaw = 999;  // row 75; the yaw a dead player looks along, degrees, 999 until set
  // Rows 76 and 77, each a signed 16-bit row: the player entity's health and the client's maximum, written
  // at the end of each server frame (saturated to the rows' range). The player's own entity never reaches
  // its own snapshots, so the HUD reads them here.
  std::int32_t health = 0;
  std::int32_t max_health = 0;
  std::uint16_t misc_word_2 = 0;  // a change restarts the client's event tracking
  float prone_yaw = 0;        // row 79
  float prone_ground_pitch = 0;
  float prone_pitch_limit = 0;
  bool sprint_held = false;  // row 82; the sprint button must come up before it counts again
  bool sprint_exhausted = false;
  std::int32_t sprint_start = 0;  // row 84
  std::int32_t sprint_end = 0;
  std::int32_t sprint_budget = 0;
  // Rows 87 and 88: the prone body's pitch and its ground's pitch from the last body fit; the player's entity
  // state carries them too, for the body's pose.
  float prone_check_cache[2] = {};
  float move_speed_scale = 1.0f;  // row 89; the script's walk speed scale
  float breath_scale = 0;  // weapon sway scale of held breath
  std::int32_t mantle_time = 0;  // row 91
  std::int32_t mantle_anim = 0;  // the running mantle animation, 0 to 6
  std::uint32_t mantle_flags = 0;  // row 93; bit 8: a ledge was found this sub-step
  float lunge_yaw = 0;  // rows 94 to 96: target of a charged melee attack
  std::int32_t lunge_distance = 0;
  std::int32_t lunge_time = 0;
  std::uint32_t perks = 0;  // row 97
  float aim_spread = 0;  // row 98; 0 to 255
  std::int32_t shot_count = 0;  // shots of the current burst, at most 4
  std::uint16_t offhand_weapon = 0;  // row 100; the current offhand weapon
  std::uint8_t offhand_secondary = 0;  // the player's secondary offhand class: 0 smoke, 1 flash
  std::int32_t grenade_time_left = 0;     // fuse left on a grenade in hand, ms; -1 once it went off there
  std::uint16_t throwback_entity = 1023;  // row 103; grenade being thrown back, 1023 none
  std::int32_t breath_time = 0;  // breath held, or left to recover, ms
  std::int32_t shot_countdown = 0;  // set when a shot starts, runs down with the command time
  std::int32_t spread_override = 0;  // row 106; the script's aim spread override, degrees
  std::uint8_t spread_override_mode = 0;  // row 107; 0 none, 1 both ends, 2 the highest only
  std::uint16_t carried_entity = 1023;  // a second entity of the offhand sequence, 1023 none
  // Rows 109 and 110: the use hint the server publishes: its kind (0 none, 1 text only, 2 activate, 3 health,
  // 4 friendly, above: weapon index + 4) and its hint-string index, -1 none.
  std::uint8_t cursor_hint_kind = 0;
  std::int8_t cursor_hint_string = -1;
  std::uint8_t action_slot_kinds[4] = {};   // rows 111 to 114
  std::uint16_t action_slot_weapons[4] = {};  // rows 115 to 118
  std::uint16_t location_selection = 0;      // row 119
  std::uint8_t location_selection_aux = 0;
  bool radar = false;  // row 121; the player has radar, his own or his team's
  // Never sent: the player's entity state carries the counter, saturated to 16 bits; the mantle start keeps
  // its yaw (degrees) for the view limits of the rest of the climb.
  std::int32_t unsent_counter = 0;
  std::uint8_t unsent_byte = 0;
  float mantle_yaw = 0;
  // Never sent either: 1 or more makes a weapon's kick percentages (aimed, hip) scale the view kick of its
  // shots. Nothing in the game turns it off, so a player's state starts with it on.
  std::int32_t kick_scale_switch = 1;
  // Never sent: 1 or more makes the offhand choice ignore ammunition. Nothing in the game turns it on and the
  // end of an offhand sequence resets it, so both ends of the wire always hold 0.
  std::int32_t offhand_override = 0;
};

static_assert(std::is_trivially_copyable_v<PlayerState>);

}  // namespace sim::state
