// Server commands: the reliable text commands a server sends each client (the game state, settings,
// menus, prints, chat, scoreboards, obituaries, statistics, vision sets and shell shock), and the form in
// which demos keep them. A command text is its word followed by each argument as a quoted token;
// `encode_server_command` writes one, and `parse_server_command` reads one back or refuses it.
//
// Whatever a server sends is outside data. A `Map` that comes out of the parser always names a plain map
// name (`is_plain_map_name`), so a level name from a server or a demo can go into a path. A `SetDvar` names
// a setting the server chose; see game_state.h for what the client may do with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace net::ui {

enum class PrintKind : std::uint8_t { Console = 0, Normal = 1, Bold = 2 };

// One scoreboard line.
struct ScoreRow {
  std::uint16_t client = 0;
  std::int32_t score = 0;
  std::int32_t ping = 0;
  std::int32_t deaths = 0;
  std::int32_t kills = 0;
  std::int32_t assists = 0;
  std::uint16_t status_icon = 0;
  std::uint8_t team = 0;  // 3 spectator
  std::uint8_t state = 0;
  bool operator==(const ScoreRow&) const = default;
};

namespace command {

struct Map {
  std::string name;
  bool operator==(const Map&) const = default;
};
struct ConfigStrings {
  std::vector<std::pair<std::uint16_t, std::string>> strings;
  bool operator==(const ConfigStrings&) const = default;
};
struct GameStateEnd {
  bool operator==(const GameStateEnd&) const = default;
};
struct SetDvar {
  std::string name;
  std::string value;
  bool operator==(const SetDvar&) const = default;
};
struct OpenMenu {
  std::string name;
  bool mouse = false;
  bool operator==(const OpenMenu&) const = default;
};
struct CloseMenu {
  std::string name;
  bool operator==(const CloseMenu&) const = default;
};
struct CloseIngameMenu {
  bool operator==(const CloseIngameMenu&) const = default;
};
struct Print {
  PrintKind kind = PrintKind::Console;
  std::string text;
  bool operator==(const Print&) const = default;
};
struct Announce {
  std::string text;
  bool operator==(const Announce&) const = default;
};
struct Chat {
  bool team = false;
  std::uint16_t client = 0;
  std::uint8_t tag = 0;
  std::string text;
  bool operator==(const Chat&) const = default;
};
// One page of a scoreboard: the rows from position `start` on, out of `total` in all.
struct Scores {
  std::int32_t axis = 0;
  std::int32_t allies = 0;
  std::int32_t limit = 0;
  std::uint16_t start = 0;
  std::uint16_t total = 0;
  std::vector<ScoreRow> rows;
  bool operator==(const Scores&) const = default;
};
struct ClientScore {
  std::uint16_t client = 0;
  std::int32_t score = 0;
  bool operator==(const ClientScore&) const = default;
};
struct Obituary {
  std::uint16_t killer = 0;
  std::uint16_t victim = 0;
  std::string weapon;
  std::string mean;
  bool headshot = false;
  bool operator==(const Obituary&) const = default;
};
struct Stat {
  std::int32_t index = 0;
  std::int32_t value = 0;
  bool operator==(const Stat&) const = default;
};
struct Vision {
  bool night = false;
  std::string name;
  std::int32_t ms = 0;
  bool operator==(const Vision&) const = default;
};
struct ShellShock {
  std::string name;
  std::int32_t ms = 0;
  bool operator==(const ShellShock&) const = default;
};

}  // namespace command

// The order is the vocabulary's: kServerCommandWords follows it.
using ServerCommand =
    std::variant<command::Map, command::ConfigStrings, command::GameStateEnd, command::SetDvar, command::OpenMenu,
                 command::CloseMenu, command::CloseIngameMenu, command::Print, command::Announce, command::Chat,
                 command::Scores, command::ClientScore, command::Obituary, command::Stat, command::Vision,
                 command::ShellShock>;

inline constexpr std::string_view kServerCommandWords[] = {
    "map",   "cs",     "gamestate_end", "dvar",        "openmenu", "closemenu", "closeingame", "print",
    "announce", "chat", "scores",       "clientscore", "obit",     "stat",      "vision",      "shellshock"};
static_assert(std::size(kServerCommandWords) == std::variant_size_v<ServerCommand>);

inline constexpr std::string_view kPrintKindWords[] = {"console", "normal", "bold"};

// Never fails. A ConfigStrings without pairs is the bare word, which does not parse back.
std::string encode_server_command(const ServerCommand& command);

// Any text at all. Logs a damaged known command once per word ("UI server command not parsed") and an
// unterminated quote ("unterminated"); an unknown word is dropped silently.
std::optional<ServerCommand> parse_server_command(std::string_view text);

// Letters, digits, '_' and '-', at least one: a name that cannot leave the folder it is joined to.
bool is_plain_map_name(std::string_view name);

}  // namespace net::ui
