// The server's config strings: numbered texts that every client mirrors (settings, team scores, one info
// text per player, and the names behind the small numbers that entity states and HUD elements carry).
// Whoever changes one marks its index; the end-of-frame flush sends the marked ones to every client and a
// connecting client gets all of them with the game state. The precache tables hand out those numbers:
// a name's number is its 1-based position in its table and stays for the map. Also here: the queue of
// server commands for clients, the config-string batches and the game state texts a client is sent, the
// scoreboard rows, the score limit, the HUD elements and objectives a client sees, the info cvar pairs
// and the rule that cleans player names.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/game_state.h"
#include "net/hud_elem.h"
#include "net/server_command.h"
#include "server/core/cvar.h"
#include "server/core/game.h"
#include "server/core/precache.h"

namespace server {

struct Server;

inline constexpr std::size_t kConfigStringCount = net::ui::kConfigStringCount;
inline constexpr std::size_t kMaxConfigStringBytes = 400;
inline constexpr std::size_t kConfigStringBatchBytes = 600;
inline constexpr std::size_t kConfigStringEntryOverhead = 12;

// Config-string indexes the server writes.
namespace cs {
inline constexpr std::uint16_t kServerInfo = net::ui::kServerInfo;
inline constexpr std::uint16_t kSystemInfo = net::ui::kSystemInfo;
inline constexpr std::uint16_t kMovement = 2;
inline constexpr std::uint16_t kMessage = 3;
inline constexpr std::uint16_t kAlliesScore = net::ui::kAlliesScore;
inline constexpr std::uint16_t kAxisScore = net::ui::kAxisScore;
inline constexpr std::uint16_t kMotd = 10;
inline constexpr std::uint16_t kScriptInfoNames = net::ui::kDvarSlotNames;
inline constexpr std::uint16_t kScriptInfoValues = net::ui::kDvarSlotValues;
inline constexpr std::uint16_t kScriptInfoCount = net::ui::kDvarSlotCount;
inline constexpr std::uint16_t kClientInfo = net::ui::kClientInfoBase;
inline constexpr std::uint16_t kClientInfoCount = net::ui::kClientLimit;
}  // namespace cs

enum class PrecacheKind : std::uint8_t { Models = 0, Materials = 1, ScriptMenus = 2, LocalizedStrings = 3, Effects = 4, SoundAliases = 5 };

struct PrecacheTable {
  PrecacheKind kind;
  std::string_view name;  // in messages
  std::uint16_t base;
  std::uint16_t capacity;
  bool exact;          // names compare byte for byte; else ASCII case is ignored
  bool first_at_base;  // number 1 is the base itself
};

inline constexpr std::array<PrecacheTable, 6> kPrecacheTables = {{
    {PrecacheKind::Models, "models", net::ui::kModelBase, 511, false, false},
    {PrecacheKind::Materials, "materials", net::ui::kMaterialBase, 255, false, false},
    {PrecacheKind::ScriptMenus, "script menus", net::ui::kScriptMenuBase, 32, false, true},
    {PrecacheKind::LocalizedStrings, "localized strings", net::ui::kLocalizedBase, 511, true, false},
    {PrecacheKind::Effects, "effects", net::ui::kEffectBase, 99, false, false},
    {PrecacheKind::SoundAliases, "sound aliases", net::ui::kSoundAliasBase, 255, false, false},
}};

constexpr const PrecacheTable& precache_table(PrecacheKind kind) { return kPrecacheTables[static_cast<std::size_t>(kind)]; }

// Audiences of queued commands and game messages.
inline constexpr std::uint8_t kToEveryone = 0;
inline constexpr std::uint8_t kToClient = 1;
inline constexpr std::uint8_t kToTeam = 2;
inline constexpr std::uint8_t kToTeamButClient = 3;

struct QueuedCommand {
  net::ui::ServerCommand command;
  std::uint8_t audience = kToEveryone;  // 0 everyone, 1 one client, any other value one team
  std::uint8_t team = 0;
  std::uint16_t client = 0;
};

// A command text from the script builtins for music and sounds.
struct GameMessage {
  std::uint8_t audience = kToEveryone;  // 0 everyone, 1 one client, 3 a team but one client, else a team
  std::uint8_t team = 0;
  std::uint16_t client = 0;
  std::string text;
};

// One slot of the script HUD element list: who sees the element and what it shows. The slot's index in
// the list is `state.number`; a destroyed slot stays in the list, keeps its last state and is reused.
struct HudElem {
  std::uint16_t scope = 0;         // 0 everybody (subject to team), 1 only `owner_client`
  std::uint16_t owner_client = 0;
  net::HudElemState state;
  bool in_use = false;
  std::uint8_t team = 0;  // 0 every team
};

inline constexpr std::size_t kHudElemLimit = 1024;
inline constexpr std::uint8_t kHudArchived = 8;  // the state's flag that sorts it into the archived group
inline constexpr std::size_t kHudElemsPerGroup = 31;

// The network side of the level the Server holds: config strings, precache tables and the queues the
// end-of-frame flush empties.
struct UiState {
  std::map<std::uint16_t, std::string> config_strings;  // an entry is never empty
  std::vector<std::uint16_t> changed_config_strings;    // in the order of first change, each once
  std::bitset<kConfigStringCount> changed_mark;
  std::vector<QueuedCommand> command_queue;
  std::vector<GameMessage> game_messages;
  std::vector<std::uint16_t> score_requests;
  std::array<precache::NameList, kPrecacheTables.size()> precache;
  std::vector<HudElem> hud_elems;  // the script HUD elements, at most kHudElemLimit slots
};

using ScoreRow = net::ui::ScoreRow;

namespace netsv {

// Copies the movement cvars into the movement parameters and gives their text (config string 2).
using MovementSync = std::function<std::string(Server&)>;

std::string_view config_string(const Server& server, std::uint16_t index);
// An empty text removes the entry; an unchanged text does nothing.
void set_config_string(Server& server, std::uint16_t index, std::string_view text);
// Takes the changed indexes (in order of first change), leaving none marked.
std::vector<std::uint16_t> take_changed_config_strings(Server& server);

// The name's number (0 for an empty name), or "too many {table} (max {capacity})".
std::expected<std::uint16_t, std::string> precache(Server& server, PrecacheKind kind, std::string_view name);
// A localized string of at most 400 bytes, cut between characters.
std::expected<std::uint16_t, std::string> precache_text(Server& server, std::string_view text);
void clear_localized_from(Server& server, std::uint16_t start);
// Empties the six tables (a new map's game state).
void clear_precache(Server& server);

void publish_info_cvars(Server& server, bool force, const MovementSync& movement = {});
void publish_scores_and_client_info(Server& server);

void send_command(Server& server, std::uint8_t audience, std::uint8_t team, std::uint16_t client,
                  net::ui::ServerCommand command);

// One row per client in game, in the order of sort_score_rows.
std::vector<ScoreRow> collect_scores(const Server& server);
// The one scoreboard order: players before spectators, then the higher score, the lower deaths and the
// lower client number; stable.
bool score_row_before(const ScoreRow& a, const ScoreRow& b);
void sort_score_rows(std::span<ScoreRow> rows);
std::int32_t score_limit(const Server& server);
// Appends the HUD elements the client sees: at most 31 archived ones and 31 others.
void hud_elems_for_client(const Server& server, std::uint16_t client, std::vector<net::HudElemState>& out);
// The objectives a client on the team sees: another team's slots stay empty, and a slot that follows an
// entity stands at the entity's origin.
net::Objectives objectives_for_team(std::span<const ObjectiveSlot> slots, std::uint8_t team, const Server& server);

using CvarPairs = std::vector<std::pair<std::string, std::string>>;
CvarPairs info_cvar_pairs(const CvarStore& store, std::uint32_t mask, std::size_t limit);
// Every cvar with a bit of the mask but g_password.
CvarPairs public_cvar_pairs(const CvarStore& store, std::uint32_t mask);

// Config-string commands: entries cut to 400 bytes between characters; a command closes once its entries
// count 600 bytes (text + 12 each), and before its text would pass the reliable command cap.
std::vector<std::string> batch_config_strings(std::vector<std::pair<std::uint16_t, std::string>> pairs);
// The reliable texts of a client's game state: the map, every config string, the end of the game state
// and the level's vision sets.
std::vector<std::string> send_gamestate(Server& server, std::string_view map_name);

// The encoded length one more argument adds to a command: a blank and the quoted text.
template <class Command, class Fill>
std::size_t argument_cost(Fill fill) {
  Command empty;
  Command one;
  fill(one);
  return net::ui::encode_server_command(one).size() - net::ui::encode_server_command(empty).size();
}

}  // namespace netsv

// The text without control characters (C0, DEL and C1); everything else, backslashes too, stays.
std::string sanitize_name(std::string_view text);

}  // namespace server
