// What the netplay keeps of the bodies in the world between frames: the other players' built and posed
// models, the corpses, the last event sequence of each player entity, the muzzle and brass points of every
// remote weapon, and the sets and maxima the statistics read. Only the snapshot application writes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "assets/zone/xmodel.h"
#include "client/netplay/corpses/bodies.h"
#include "client/netplay/corpses/corpses.h"

namespace netplay {

struct RemotePlayer {
  std::unique_ptr<BodyInstance> instance;
  ModelDesc key;  // what the instance was built from
  std::chrono::nanoseconds last_seen{};
  Vec3 previous_origin{};
  Vec3 origin{};
  bool held_weapon_hidden = false;  // the last sight test failed; holds for the next frame
};

// Where a remote player's muzzle flash and ejected brass start.
struct WeaponPoints {
  std::optional<TagPlacement> flash;
  std::optional<TagPlacement> brass;
  std::uint32_t first = 0;  // for the effects
  std::uint32_t second = 0;
  std::uint64_t application = 0;  // the application that placed them
};

using NameSet = std::set<std::string, std::less<>>;

struct BodyStats {
  std::set<std::uint16_t> players_seen;
  std::set<std::uint16_t> players_drawn;
  NameSet torso_clips;
  std::set<std::string> player_faults;
  NameSet player_attachments;
  std::uint64_t players_seen_max = 0;
  std::uint64_t players_drawn_max = 0;
  std::uint64_t remote_weapon_frames = 0;
  std::uint64_t corpses_max = 0;
};

struct ScriptModelStats {
  std::uint64_t seen = 0;   // the last frame's
  std::uint64_t drawn = 0;  // the last frame's
  std::uint64_t parts_max = 0;
  NameSet unloaded;  // the last frame's
  NameSet names;     // every script model drawn
  std::uint64_t brush_seen = 0;  // the brush entities the newest snapshot announces
  std::uint64_t brush_max = 0;   // the most the renderer drew in one frame
};

struct BodiesState {
  std::unordered_map<std::uint16_t, RemotePlayer> remote_players;  // by client number
  CorpseTable corpses;
  std::unordered_map<std::uint16_t, std::uint8_t> event_sequences;  // by entity number
  std::unordered_map<std::uint16_t, WeaponPoints> weapon_points;   // by client number, of the last application
  std::uint64_t applications = 0;
  std::size_t last_output = 0;  // parts of the last application, the room the next one reserves
  BodyStats stats;
  ScriptModelStats script_stats;
  std::vector<std::uint16_t> props_used;  // the physics props drawn this frame
  // Room reused from frame to frame.
  ModelDesc scratch_desc;
  std::vector<ModelAttachment> scratch_attached;
  std::vector<std::uint16_t> scratch_players;
  std::vector<PartInstance> scratch_parts;
  std::vector<PartInstance> corpse_parts;
  // The content's weapons and held-weapon models looked up this frame, by weapon index (and model option):
  // a name lookup folds case, so each is made once a frame, not once a player. An entry is looked up again
  // the first time each application asks and kept with its room while asked for, so that a steady frame
  // allocates none.
  template <class T>
  struct FrameLookup {
    std::uint64_t application = 0;  // of the last look-up
    T value{};
  };
  std::unordered_map<std::uint16_t, FrameLookup<std::shared_ptr<const assets::zone::ZoneWeaponDef>>> frame_weapons;
  std::unordered_map<std::uint32_t, FrameLookup<std::shared_ptr<const assets::zone::XModel>>> frame_weapon_models;
};

}  // namespace netplay
