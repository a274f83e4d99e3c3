// The per-frame refresh of the HUD state from the client game state: liveness, team and game type, the
// weapon block with its ammunition counter, the offhand slots, the action slots, the use hint, stance and
// sprint with their spawn record, the change times the HUD fades by, weapon notices, then the compass map
// (the server's minimap description) and the tracked players, vehicles and talkers. The client game state hands what it holds in a `RefreshInput` of views;
// the refresh reads nothing else, sends nothing and changes nothing but the HUD state.
//
//   hudstate::refresh(hud, now_ms, input);   // once a client frame while a connection exists
//
// Client only; main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/hudstate/refresh_parts.h"
#include "client/hudstate/state.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "sim/pm/params.h"
#include "sim/state/player_state.h"
#include "sim/weapon/table.h"

namespace hudstate {

// What the HUD shows of one weapon, taken from its zone definition once a map; a weapon without one keeps
// `present` false and every field empty.
struct WeaponLook {
  bool present = false;
  std::string display_name;  // a localisable key
  std::string second_name;
  std::optional<std::string> counter_icon;
  std::optional<std::string> hud_icon;
  std::optional<std::string> slot_icon;
  std::uint32_t counter_style = 0;  // 6: the alternate weapon's counter
  float low_ammo_fraction = 0;
  std::int32_t shared_stock = 0;
  std::uint32_t slot_value = 0;
};

// When a voice packet from a client last arrived, in frame milliseconds.
struct VoiceArrival {
  std::uint8_t client = 0;
  std::int32_t last_packet_ms = 0;
};

struct RefreshInput {
  bool connected = false;   // in one of the two connected states
  bool radar_lost = false;  // the game state's radar-state byte is 2
  const net::ui::GameState* game_state = nullptr;
  const net::SnapshotFrame* snapshot = nullptr;
  const sim::state::PlayerState* player = nullptr;  // the predicted local player; none before the first
  std::int32_t server_time = 0;                      // of the synchronised clock, else the snapshot's
  // What the game state keeps of the local player beside its player state rows.
  std::int32_t spawn_count = 0;
  std::uint32_t view_flags = 0;  // bit 6 night vision
  const sim::weapon::WeaponTable* weapons = nullptr;
  std::span<const WeaponLook> looks{};  // by weapon number; a shorter list leaves the rest without one
  const sim::pm::MoveParams* move = nullptr;
  std::optional<std::uint16_t> pending_weapon{};  // the weapon choice not yet in hand
  std::span<const net::view::PlayerEvent> events{};  // this frame's player-state events
  // Voice.
  std::span<const VoiceArrival> voice{};
  const MuteSet* muted = nullptr;
  bool voice_receive = true;
  bool voice_sending = false;
  // Fire pings: the played-sound record by entity number, and the clients whose weapon fire is shown.
  std::span<const std::optional<FireSound>> fire_sounds{};
  std::array<bool, net::ui::kClientLimit> fire_shown{};
  // The map pick's cursor, fractions of the full map across and down.
  std::array<float, 2> pick_cursor{0.5f, 0.5f};
};

void refresh(HudState& hud, std::int32_t now_ms, const RefreshInput& input);

// Whether the compass shows the shots of a player holding weapon number `weapon`: a weapon of the table that
// is not a grenade and whose record does not keep its fire off the compass (a silenced one). The game state
// fills `RefreshInput::fire_shown` from the snapshot's player entities with `fire_shown_clients`.
bool weapon_shows_fire(const sim::weapon::WeaponTable& weapons, std::uint16_t weapon);
std::array<bool, net::ui::kClientLimit> fire_shown_clients(std::span<const net::EntityState> entities,
                                                           const sim::weapon::WeaponTable& weapons);

// The game's end time (config string 11, server milliseconds) as the whole seconds left, rounded up. The
// text is read strictly: a lone sign or any other character is no end time. 0 without one or once passed.
std::int32_t game_end_seconds(std::string_view end_time, std::int32_t server_time);

}  // namespace hudstate
