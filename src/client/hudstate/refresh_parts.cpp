/*
 * Folds one frame's sightings and voice packets into lists kept in the HUD state. Players persist
 * between calls in a map keyed by client number: a sighting refreshes the entry, then the fire
 * rules compare the entity with what the entry remembers, and stale entries go last. Vehicles and
 * talkers are instead cleared and refilled, while the vehicle maxima carry over. No state is held
 * here, so a fresh HUD state starts all of it anew.
 */
#include "client/hudstate/refresh_parts.h"

#include <algorithm>
#include <utility>

namespace hudstate {
namespace {

constexpr std::uint32_t kExcludedFlag = 0x1;
constexpr std::uint32_t kFiringFlag = 0x80;
constexpr std::uint8_t kWeaponFire = 26;
constexpr std::uint8_t kWeaponFireLast = 27;

// A record with time 0 does not count as played, so the mark keeps waiting.
bool sound_played(const SeenPlayer& entity, std::uint32_t sequence) {
  return entity.sound && entity.sound->sequence == sequence && entity.sound->played && entity.sound->time_ms > 0;
}

// Whether an event new since `stored` (at most the four slots) is a weapon fire.
bool fired_since(const SeenPlayer& entity, std::uint32_t stored) {
  // Unsigned subtraction survives a wrap: stored 0xFFFFFFFF and sequence 1 give 2 new events.
  // Beyond four, the older ones have lost their slots.
  const std::uint32_t fresh = std::min<std::uint32_t>(entity.event_sequence - stored, 4);
  for (std::uint32_t k = 0; k < fresh; ++k) {
    const std::uint8_t event = entity.events[(entity.event_sequence - k) % 4];
    if (event == kWeaponFire || event == kWeaponFireLast) return true;
  }
  return false;
}

// Two kinds of ping open a firing mark: a shot, seen as a new weapon-fire event of a player whose fire the
// compass shows, counts in `enemy_fire_pings` (the mark then holds for as long as the shot's sound), and the
// firing flag a script raises on a player counts in `enemy_flag_pings`.
void apply_fire_rules(HudState& hud, std::int32_t now_ms, const SeenPlayer& entity, TrackedPlayer& player) {
  // A teammate's shots draw his own firing mark but are no enemy fire: they count nowhere.
  const bool enemy = !player.friendly;
  bool played = false;
  // Runs before the branches below, which clear `fire_waiting` or replace the awaited sequence.
  if (player.fire_waiting && sound_played(entity, player.flag_ping_sequence)) {
    player.fire_hold_ms = entity.sound->time_ms;
    player.fire_waiting = false;
    played = true;
  }
  // 0 means no mark yet. Shots set `fire_ms` too, so one at 2000 puts the next flag ping off to
  // 5000; shots themselves have no such limit.
  const bool fire_due = player.fire_ms == 0 || std::int64_t{now_ms} - player.fire_ms >= kFirePingMs;
  if ((entity.flags & kFiringFlag) != 0 && fire_due) {
    player.fire_ms = now_ms;
    player.fire_position = player.position;
    player.fire_hold_ms = 0;
    player.fire_waiting = false;
    if (enemy) ++hud.enemy_flag_pings;
  }
  bool flag_ping = false;
  if (entity.event_sequence != player.event_sequence) {
    // The sequence is stored even when the fire is not shown, so that shot cannot ping later.
    const std::uint32_t stored = std::exchange(player.event_sequence, entity.event_sequence);
    if (fired_since(entity, stored) && entity.fire_shown) {
      flag_ping = true;
      player.fire_ms = now_ms;
      player.fire_position = player.position;
      player.fire_hold_ms = 0;
      player.fire_waiting = true;
      player.flag_ping_sequence = entity.event_sequence;
      if (sound_played(entity, entity.event_sequence)) {
        player.fire_hold_ms = entity.sound->time_ms;
        player.fire_waiting = false;
      }
      if (enemy) {
        ++hud.enemy_fire_pings;
        hud.last_fire_client = entity.client;
        hud.last_fire_mark_ms = 0;
        hud.last_fire_gone_ms = 0;
      }
    }
  }
  if (enemy && (flag_ping || played)) {
    // Compares with the newest event, not the shot: if shot 4 sounds for 420 once event 5 is in,
    // the ping time is 420 but the played time 0.
    const bool current = entity.sound && entity.sound->sequence == entity.event_sequence && entity.sound->played;
    hud.last_fire_played_ms = current ? entity.sound->time_ms : 0;
    hud.last_fire_ping_ms = player.fire_hold_ms;
  }
}

bool names_team(std::uint32_t team_bits, std::uint8_t team) {
  return (team == 1 && (team_bits & 1) != 0) || (team == 2 && (team_bits & 2) != 0);
}

}  // namespace

void track_player(HudState& hud, std::int32_t now_ms, std::uint8_t local_team, const SeenPlayer& entity) {
  const auto [it, fresh] = hud.players.try_emplace(entity.client);
  TrackedPlayer& player = it->second;
  player.friendly = local_team != 0 && names_team(entity.team_bits, local_team);
  // Must precede the position update; a new entry takes its own position, so it shows no move from
  // the default.
  player.previous = fresh ? entity.position : player.position;
  player.position = entity.position;
  player.yaw = entity.yaw;
  player.ping_excluded = (entity.flags & kExcludedFlag) != 0;
  player.last_seen_ms = now_ms;
  // Comes last because the rules read `friendly` and copy the new position.
  apply_fire_rules(hud, now_ms, entity, player);
}

void forget_players(HudState& hud, std::int32_t now_ms) {
  std::erase_if(hud.players, [now_ms](const auto& entry) {
    return std::int64_t{now_ms} - entry.second.last_seen_ms >= kPlayerForgetMs;
  });
}

void track_players(HudState& hud, std::int32_t now_ms, std::uint8_t local_team, std::span<const SeenPlayer> seen) {
  for (const SeenPlayer& entity : seen) track_player(hud, now_ms, local_team, entity);
  forget_players(hud, now_ms);
}

void add_vehicle(HudState& hud, std::uint8_t local_team, std::uint16_t own_client, const SeenVehicle& vehicle) {
  // With teams, a vehicle naming neither team is an enemy too, whoever owns it.
  const bool enemy = local_team != 0 ? !names_team(vehicle.team_bits, local_team) : vehicle.owner != own_client;
  hud.vehicles.push_back({vehicle.x, vehicle.y, vehicle.yaw, vehicle.plane, enemy});
}

// Call once the frame's vehicles are all added. The two maxima may come from different frames.
void note_vehicle_maxima(HudState& hud) {
  const auto enemies = static_cast<std::uint32_t>(std::ranges::count(hud.vehicles, true, &VehicleMark::enemy));
  hud.vehicles_max = std::max(hud.vehicles_max, static_cast<std::uint32_t>(hud.vehicles.size()));
  hud.enemy_vehicles_max = std::max(hud.enemy_vehicles_max, enemies);
}

void rebuild_vehicles(HudState& hud, std::uint8_t local_team, std::uint16_t own_client,
                      std::span<const SeenVehicle> vehicles) {
  hud.vehicles.clear();
  for (const SeenVehicle& vehicle : vehicles) add_vehicle(hud, local_team, own_client, vehicle);
  note_vehicle_maxima(hud);
}

void rebuild_talkers(HudState& hud, std::int32_t now_ms, const VoiceFacts& voice, std::uint8_t local_team) {
  // Cleared before the reception check, so switching voice off empties the list.
  hud.talkers.clear();
  if (!voice.receive) return;
  for (const VoiceActivity& entry : voice.activity) {
    // An age of 299 ms stays, 300 goes; the 64-bit difference cannot overflow.
    if (std::int64_t{now_ms} - entry.last_packet_ms >= kTalkerFreshMs) continue;
    if (voice.own_client && *voice.own_client == entry.client) continue;
    if (voice.muted && voice.muted->contains(entry.client)) continue;
    if (!entry.name) continue;
    hud.talkers.push_back({*entry.name, entry.client, local_team != 0 && entry.team != local_team});
  }
  std::ranges::sort(hud.talkers, {}, &Talker::client);
}

}  // namespace hudstate
