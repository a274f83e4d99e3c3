// The client's game state: what the server has told it outside snapshots (config strings, the settings it
// set, the scoreboard, statistics) and the HUD elements and objectives of the newest snapshot, with a queue
// of events for the menus, console and HUD. Server commands change it through apply_server_command; the
// client's frame takes the events.
//
// Config strings with a fixed meaning: 1 the server's system info (key sv_serverid: the server id); 4 and 5
// the allies and axis scores; 20 + i and 148 + i the name and value of server-set setting slot i (0 to
// 127); 309 + n localized strings, 830 + n models, 1342 + n sound aliases, 1598 + n effects, 1970 + n
// script menus, 2002 + n materials; 2315 + c the client-info text of client c (0 to 63).
//
// Settings a server sets: both the name and the value of every event::SetDvar, and of every entry of
// `dvars`, were chosen by the server. They are stored as sent; the client must apply one only to a setting
// it lets a server set (server_may_set): never a read-only, write-protected or cheat-protected one, nor
// one whose value names a file, a folder or a command to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/hud_elem.h"
#include "net/server_command.h"
#include "net/ui_text.h"

namespace net {
struct SnapshotFrame;
}

namespace net::ui {

// The config-string index map both ends read.
inline constexpr std::size_t kConfigStringCount = 2635;
inline constexpr std::size_t kServerInfo = 0;
inline constexpr std::size_t kSystemInfo = 1;
inline constexpr std::size_t kAlliesScore = 4;
inline constexpr std::size_t kAxisScore = 5;
// The vote display: "{end time} {server id}" (empty while no vote runs), the vote text, the yes and no counts.
inline constexpr std::size_t kVoteTime = 13;
inline constexpr std::size_t kVoteString = 14;
inline constexpr std::size_t kVoteYes = 15;
inline constexpr std::size_t kVoteNo = 16;
inline constexpr std::size_t kDvarSlotCount = 128;
inline constexpr std::size_t kDvarSlotNames = 20;
inline constexpr std::size_t kDvarSlotValues = 148;
inline constexpr std::size_t kLocalizedBase = 309;
inline constexpr std::size_t kModelBase = 830;
inline constexpr std::size_t kSoundAliasBase = 1342;
inline constexpr std::size_t kEffectBase = 1598;
inline constexpr std::size_t kScriptMenuBase = 1970;
inline constexpr std::size_t kMaterialBase = 2002;
inline constexpr std::size_t kClientInfoBase = 2315;
// The effect-tag entries: slot s (1 to kEffectTagSlots) is config string kEffectTagBase + s.
inline constexpr std::size_t kEffectTagBase = 2379;
inline constexpr std::size_t kEffectTagSlots = 255;
inline constexpr std::uint32_t kClientLimit = 64;
inline constexpr std::size_t kEventLimit = 2048;
inline constexpr std::uint8_t kSpectatorTeam = 3;

// Peers share this index space: each range ends before the next begins, and the last ends inside the count.
static_assert(kConfigStringCount == 2635 && kClientLimit == 64 && kDvarSlotCount == 128);
static_assert(kDvarSlotNames + kDvarSlotCount == kDvarSlotValues && kDvarSlotValues + kDvarSlotCount < kLocalizedBase);
static_assert(kLocalizedBase + 511 < kModelBase && kModelBase + 511 < kSoundAliasBase &&
              kSoundAliasBase + 255 < kEffectBase && kEffectBase + 99 < kScriptMenuBase &&
              kScriptMenuBase + 31 < kMaterialBase && kMaterialBase + 255 < kClientInfoBase);
static_assert(kClientInfoBase + kClientLimit == kEffectTagBase && kEffectTagBase + kEffectTagSlots < kConfigStringCount);

// Most events carry their command as it came: only the scoreboard's event is an event of its own.
namespace event {

using Map = command::Map;
using SetDvar = command::SetDvar;  // server-chosen: see the contract at the top of this file
using OpenMenu = command::OpenMenu;
using CloseMenu = command::CloseMenu;
using CloseIngameMenu = command::CloseIngameMenu;
using Print = command::Print;
using Announce = command::Announce;
using Chat = command::Chat;
using Obituary = command::Obituary;
struct ScoresChanged {
  bool operator==(const ScoresChanged&) const = default;
};

}  // namespace event

using UiEvent = std::variant<event::Map, event::SetDvar, event::OpenMenu, event::CloseMenu, event::CloseIngameMenu,
                             event::Print, event::Announce, event::Chat, event::Obituary, event::ScoresChanged>;

struct ScoreHeader {
  std::int32_t axis = 0;
  std::int32_t allies = 0;
  std::int32_t limit = 0;
  bool operator==(const ScoreHeader&) const = default;
};

struct GameState {
  std::vector<std::string> config_strings;
  std::deque<UiEvent> events;  // oldest first, at most kEventLimit
  std::vector<HudElemState> hud_elems;
  std::vector<ScoreRow> scores;  // the last complete scoreboard, in display order
  ScoreHeader score_header;
  std::vector<ScoreRow> score_pages;  // rows of a scoreboard still arriving page by page
  // Ordered maps: the keys come from the server, and the demo's game-state commands list them in order.
  std::map<std::string, std::string> dvars;  // lower-case name: value
  std::map<std::int32_t, std::int32_t> stats;
  Objectives objectives{};
  std::int32_t server_time = 0;
  bool loading = false;  // from a map command until its game state ends
  bool ready = false;    // from the end of a game state until the next map command
  bool scores_stale = false;
};

// What the client knows of one of its own settings when a server asks to set it.
struct LocalSetting {
  bool read_only = false;
  bool write_protected = false;
  bool cheat_protected = false;
  bool names_file_folder_or_command = false;
};

constexpr bool server_may_set(const LocalSetting& setting) {
  return !setting.read_only && !setting.write_protected && !setting.cheat_protected &&
         !setting.names_file_folder_or_command;
}

// 2,635 empty config strings, everything else empty or zero. The one way to make a game state.
GameState new_game_state();

void push_event(GameState& state, UiEvent event);
void apply_server_command(GameState& state, ServerCommand command);
// Copies the frame's server time, HUD elements and objectives.
void take_snapshot_hud(GameState& state, const SnapshotFrame& frame);
// The commands that rebuild this game state's config strings, statistics and settings on an empty one,
// for the start of a demo.
std::vector<ServerCommand> gamestate_commands(const GameState& state, std::string_view map_name);

// Readers of config strings; an index out of range reads as an empty text.
std::string_view config_string(const GameState& state, std::uint16_t index);
std::string_view model_name(const GameState& state, std::uint32_t n);      // n 1 to 511
std::string_view localized_name(const GameState& state, std::uint32_t n);  // n 1 to 511
std::string_view material_name(const GameState& state, std::uint32_t n);   // n 1 to 255
std::optional<ClientInfo> client_info(const GameState& state, std::uint32_t client);

struct TeamScores {
  std::int32_t allies = 0;  // config string 4
  std::int32_t axis = 0;    // config string 5
  bool operator==(const TeamScores&) const = default;
};
TeamScores config_int(const GameState& state);
std::optional<std::int32_t> server_id(const GameState& state);

}  // namespace net::ui
