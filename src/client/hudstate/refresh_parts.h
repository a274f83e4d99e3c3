// The per-frame pieces of the HUD state's refresh that keep its own lists: the tracked players with their
// expiry and fire pings, the vehicles with their maxima and the talkers. The client game state's refresh
// calls them with what it read from the newest snapshot and its voice state; they read nothing else.
//
//   hudstate::track_players(hud, now_ms, local_team, seen);
//   hudstate::rebuild_vehicles(hud, local_team, own_client, vehicles);
//   hudstate::rebuild_talkers(hud, now_ms, voice, local_team);
//
// Client only; main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/hudstate/state.h"

namespace hudstate {

// Entries last seen this long ago or longer are dropped.
inline constexpr std::int32_t kPlayerForgetMs = 5000;
// A player firing without a break gives one fire ping this often.
inline constexpr std::int32_t kFirePingMs = 3000;
// A voice packet younger than this makes its sender a talker.
inline constexpr std::int32_t kTalkerFreshMs = 300;

// The game state's sound record of a player's entity: the event sequence it played, and when.
struct FireSound {
  std::uint32_t sequence = 0;
  bool played = false;
  std::int32_t time_ms = 0;
};

// A player entity of the snapshot.
struct SeenPlayer {
  std::uint16_t client = 0;
  Vec2 position;
  float yaw = 0;
  std::uint32_t team_bits = 0;  // bit 0 team 1, bit 1 team 2
  std::uint32_t flags = 0;      // bit 0 keeps him out of radar pings, 0x80 firing
  std::uint32_t event_sequence = 0;
  std::array<std::uint8_t, 4> events{};  // the event of sequence s in slot s % 4
  bool fire_shown = false;               // the game state shows this player's weapon fire
  std::optional<FireSound> sound{};
};

// `local_team` 0 when the game has no teams. `track_player` takes one entity; `forget_players` then drops
// the entries not seen for kPlayerForgetMs; `track_players` does both for a list.
void track_player(HudState& hud, std::int32_t now_ms, std::uint8_t local_team, const SeenPlayer& entity);
void forget_players(HudState& hud, std::int32_t now_ms);
void track_players(HudState& hud, std::int32_t now_ms, std::uint8_t local_team, std::span<const SeenPlayer> seen);

// A helicopter or plane entity of the snapshot.
struct SeenVehicle {
  float x = 0;
  float y = 0;
  float yaw = 0;
  bool plane = false;
  std::uint32_t team_bits = 0;
  std::uint16_t owner = 0;
};
// `rebuild_vehicles` empties the list, adds each vehicle and notes the maxima; the refresh, which reads
// the vehicles from the snapshot as it goes, calls the two steps itself.
void add_vehicle(HudState& hud, std::uint8_t local_team, std::uint16_t own_client, const SeenVehicle& vehicle);
void note_vehicle_maxima(HudState& hud);
void rebuild_vehicles(HudState& hud, std::uint8_t local_team, std::uint16_t own_client,
                      std::span<const SeenVehicle> vehicles);

// One entry of the game state's voice-activity table with what the game state knows of its sender.
struct VoiceActivity {
  std::uint8_t client = 0;
  std::int32_t last_packet_ms = 0;
  std::optional<std::string> name;  // none without client info
  std::uint8_t team = 0;
};
struct VoiceFacts {
  std::span<const VoiceActivity> activity{};
  const MuteSet* muted = nullptr;  // the set the server was last told of
  bool receive = true;             // off: nobody is listed
  std::optional<std::uint16_t> own_client;
};
void rebuild_talkers(HudState& hud, std::int32_t now_ms, const VoiceFacts& voice, std::uint8_t local_team);

}  // namespace hudstate
