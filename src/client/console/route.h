// The client's command vocabulary: which owner runs each console command word (the input host, the
// shell, the app, the frame driver, or the game server), the game's stock commands that the client
// accepts and ignores, and the warnings for those and for unknown words. Names compare ignoring ASCII
// case; a `+`/`-` word is a button command and is looked up only among the buttons.
//
//   if (const auto owner = console::route_command(word); owner && owner->kind == console::OwnerKind::Server) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace console {

enum class OwnerKind : std::uint8_t { Input = 0, Shell = 1, App = 2, Frame = 3, Server = 4, Cheat = 5, Stock = 6 };

struct CommandOwner {
  OwnerKind kind = OwnerKind::Input;
  std::uint32_t issue = 0;  // for Stock only: the issue that tracks it
  bool operator==(const CommandOwner&) const = default;
};

struct ConsoleCommand {
  std::string_view name;  // spelled as completion offers it
  OwnerKind owner;
};

struct StockCommand {
  std::string_view name;
  std::uint32_t issue;
};

// The 146 commands and the 25 stock commands, in table order.
std::span<const ConsoleCommand> console_commands();
std::span<const StockCommand> stock_commands();
// The 35 button commands, each used with `+` (press) or `-` (release), in table order.
std::span<const std::string_view> button_commands();

// The word's owner; none for a word of no table (and for a signed word that names no button).
std::optional<CommandOwner> route_command(std::string_view word);
std::optional<std::uint32_t> stock_command_kind(std::string_view word);
// Whether a menu script leaves the word to the application loop: app, server and cheat words, and
// `togglemenu`.
bool defers_to_app(std::string_view word);

// Warnings, deduplicated by word.
void report_unknown_command(std::string_view word);
void report_stock_command(std::string_view word, std::uint32_t issue);

}  // namespace console
