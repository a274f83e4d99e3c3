// The game side of one client slot: the GameClient record every slot holds in the LevelState, its
// defaults, the player spawn behind the script method `spawn`, and spectator following. The player entity
// of client slot n is entity n. Running a player's commands and its end of frame belong to client think.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/bot_state.h"
#include "sim/pm/damage_kick.h"
#include "sim/pm/view_model.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"

namespace server {

// The perks in bit order of a client's perk set.
inline constexpr std::array<std::string_view, 20> kPerkNames = {
    "specialty_gpsjammer",         "specialty_bulletaccuracy", "specialty_fastreload",      "specialty_rof",
    "specialty_holdbreath",        "specialty_bulletpenetration", "specialty_grenadepulldeath", "specialty_pistoldeath",
    "specialty_quieter",           "specialty_parabolic",      "specialty_longersprint",    "specialty_detectexplosive",
    "specialty_explosivedamage",   "specialty_exposeenemy",    "specialty_bulletdamage",    "specialty_extraammo",
    "specialty_twoprimaries",      "specialty_armorvest",      "specialty_fraggrenade",     "specialty_specialgrenade"};

using sim::state::UserCmd;
using Vec3 = std::array<float, 3>;

struct Server;

// What the frame wrote about a human client's commands, for the control channel's client view.
struct FrameCommandRecord {
  std::uint64_t received = 0;
  UserCmd base;
  std::int32_t level_time = 0;
  std::int32_t previous_time = 0;
  std::int32_t executed_time = 0;
  bool has_received = false;
  UserCmd last_received;
  bool has_run = false;
  UserCmd last_run;
  bool synchronous = false;
};

// The server's copy of a client's weapon view, advanced once per command, so that shots leave along the
// angles the player sees through the swaying view model.
struct WeaponViewRecord {
  sim::pm::WeaponViewState view;  // command time, idle clock and factor, damage kick
  sim::pm::ViewModelState sway;
  std::int32_t aim_valid = 0;  // 1 while the aim below is current
  // The aim in its two parts, composed only when fire reads it (game::weapon_aim): a client sends many more
  // commands than it fires shots, and the composition costs more than the rest of the update.
  Vec3 aim_base{};
  std::optional<Vec3> aim_offset;  // the view model's own offset, when it steers the aim
};

// Player-state type bytes, as movement reads them.
enum class PlayerType : std::uint8_t {
  Normal = 0,
  NormalLinked = 1,
  Noclip = 2,
  Ufo = 3,
  Spectator = 4,
  Intermission = 5,
  LastStand = 6,
  Dead = 7,
  DeadLinked = 8,
};

struct GameClient {
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kConnecting = 1;
  static constexpr std::uint8_t kInGame = 2;

  static constexpr std::uint8_t kTeamNone = 0;
  static constexpr std::uint8_t kTeamAxis = 1;
  static constexpr std::uint8_t kTeamAllies = 2;
  static constexpr std::uint8_t kTeamSpectator = 3;
  // Session states; the "play state" of the cheat commands is this one.
  static constexpr std::uint8_t kPlaying = 0;
  static constexpr std::uint8_t kDead = 1;
  static constexpr std::uint8_t kSpectator = 2;
  static constexpr std::uint8_t kIntermission = 3;
  // Spectate permission bits (script allowspectateteam).
  static constexpr std::uint8_t kWatchAllies = 1;
  static constexpr std::uint8_t kWatchAxis = 2;
  static constexpr std::uint8_t kWatchNone = 4;
  static constexpr std::uint8_t kFreeLook = 8;
  // Perk bits: the index in the perk table.
  static constexpr std::uint32_t kPerkParabolic = 1u << 9;
  static constexpr std::uint32_t kPerkLastStand = 0x80;
  static constexpr std::int32_t kDefaultInactivityMs = 60000;

  // Identity and session.
  std::uint16_t number = 0;
  std::uint8_t connection_state = kFree;
  std::string name;
  std::string pending_name;
  std::unique_ptr<BotState> bot;  // present for bots and test clients
  bool from_loopback = false;     // never dropped for inactivity
  std::int32_t entry_time = 0;    // level time the client began
  std::uint8_t team = kTeamNone;
  std::uint8_t session_state = kPlaying;
  std::uint8_t rank = 0;
  std::uint8_t prestige = 0;
  std::string status_icon;
  std::string head_icon;
  std::string head_icon_team = "none";
  bool has_radar = false;
  std::int32_t score = 0;
  std::int32_t deaths = 0;
  std::int32_t kills = 0;
  std::int32_t assists = 0;
  std::int32_t max_health = 100;
  std::int32_t shots_fired = 0;
  std::int32_t enemy_hits = 0;
  std::map<std::int32_t, std::int32_t> stats;  // script getstat and setstat

  // Spectating.
  std::uint8_t spectate_permissions = 0;
  std::int32_t followed_client = -1;  // script spectatorclient; -1 none
  std::int32_t second_followed = -1;  // cleared whenever following stops
  float view_delay = 0.0f;            // seconds
  std::int32_t psoffsettime = 0;
  float move_speed_scale = 1.0f;
  float archive_time = 0.0f;  // seconds
  std::int32_t killcam_entity = 1023;  // script killcamentity

  // Commands and input.
  UserCmd command;                      // the current command
  UserCmd previous_command;
  std::optional<UserCmd> held_command;  // the last command that ran
  std::uint32_t buttons = 0;
  std::uint32_t previous_buttons = 0;
  std::uint32_t new_buttons = 0;
  bool button_latch = false;
  std::int32_t last_command_time = 0;
  std::int32_t last_command_arrival = 0;
  FrameCommandRecord frame_record;
  std::int32_t inactivity_deadline = kDefaultInactivityMs;  // level time, ms
  bool inactivity_warned = false;
  bool controls_frozen = false;  // script freezecontrols

  // Player.
  sim::state::PlayerState ps;
  sim::state::Inventory inventory;
  Vec3 origin{};       // the player's position as the game rules last left it
  Vec3 view_angles{};  // degrees: pitch, yaw, roll
  std::uint32_t perks = 0;
  std::int32_t spawn_count = 0;
  std::int32_t spawn_time = 0;  // level time, ms
  std::int32_t last_weapon_announced = 0;
  bool firing_announced = false;
  bool sprinting_announced = false;
  bool night_vision_announced = false;
  bool noclip = false;
  bool ufo = false;
  bool last_stand = false;
  std::uint16_t turret_use = 0;  // 1: using the turret below
  std::uint16_t turret_entity = 0;
  std::int32_t damage_this_frame = 0;
  Vec3 damage_origin{};
  bool damage_from_world = false;
  std::int32_t damage_feedback_time = 0;
  std::int32_t compass_ping_expiry = 0;
  std::int32_t shellshock_end = 0;
  std::int32_t anim_index = -1;
  float anim_scale = 1.0f;
  float weapon_view_scale = 1.0f;
  bool dead = false;
  std::int32_t last_stand_end = 0;  // level time, ms
  float death_yaw = 0.0f;
  std::array<std::uint8_t, 256> weapon_models{};  // model option by weapon index
  WeaponViewRecord weapon_view;

  // Use, hints, stance and the timing of the latest commands.
  std::int32_t use_press_time = 0;
  bool use_pending = false;
  std::uint16_t use_pending_entity = 1023;  // what the held use press will use
  bool use_consumed = false;
  std::uint16_t cursor_hint_entity = 1023;  // the published use hint's entity; its kind and text travel in `ps`
  std::int32_t grenade_fuse = 0;
  std::uint16_t held_grenade = 0;
  bool turret_leave_request = false;
  std::uint32_t request_flags = 0;
  std::uint32_t stance = 0;
  std::uint8_t anim_byte = 0;  // the legs toggle of the player's animation, as its entity state carries it
  std::int32_t movement_command_time = 0;
  std::int32_t shooting_command_time = 0;
  bool ads_allowed = true;
  std::int32_t talking_until = 0;  // level time, ms
  std::int32_t next_command_time = 0;  // level time the next flood-limited client command is taken

  // Damage feedback; the damage timer and its length are the player state's.
  std::uint8_t damage_direction = 0;
  std::int32_t damage_total = 0;
  std::int32_t damage_feedback_amount = 0;
  std::uint8_t damage_feedback_direction = 0;
  Vec3 last_damage_direction{};
  bool last_damage_without_direction = false;
};

namespace client {

// Entity contents of a playing player's body.
inline constexpr std::uint32_t kBodyContents = 0x2000000;
// The trace that leaves a followed player.
inline constexpr std::uint32_t kFollowExitMask = 0x810011;
inline constexpr Vec3 kPlayerMins = {-15.0f, -15.0f, 0.0f};
inline constexpr Vec3 kPlayerMaxs = {15.0f, 15.0f, 70.0f};

GameClient new_record(std::uint16_t number, bool bot, std::string_view name);

// The view angles `angles` as the player state's delta against the command's 16-bit angle codes; the
// entity faces the yaw.
void set_view_angles(Server& server, std::uint16_t number, const Vec3& angles);

// The script method `spawn`.
void spawn(Server& server, std::uint16_t number, const Vec3& origin, const Vec3& angles);

// The next (+1) or previous (-1) player the client may watch; -1 when nobody. Stored in the record.
std::int32_t follow_cycle(Server& server, std::uint16_t number, int direction);
// Leaves the followed player: the spectator is put just behind and above its eye, short of any wall.
void stop_following(Server& server, std::uint16_t number);

}  // namespace client
}  // namespace server
