// Console text outside the run loop's buffer: running a text of commands at once, the listen client's
// console lines that belong to the in-process server, configuration files (the work of "exec"), and the
// start-up words of a listen server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct Server;

// What a word of the console's word table is (the table itself, with each word's handler, is in
// commands.cpp). The core's own words have no handler there: they run before any vocabulary, so a
// vocabulary that is swapped out cannot lose them.
enum class ConsoleWordRole : std::uint8_t {
  Set,         // set, seta, sets, setu: the core's; a listen server runs one only for its own cvar
  Exec,        // the core's
  Wait,        // the core's
  Quit,        // the core's: quit, killserver
  Command,     // the vocabulary's
  Stock,       // a stock word this server only logs; "cmdlist" leaves it out
  ClientOnly,  // the listen client's own (bind and the like): the server never runs it for the client
};

// The role of a lowered word, none for a word the table lacks. Words compare byte for byte.
std::optional<ConsoleWordRole> console_word_role(std::string_view word);

// The words "cmdlist" shows, in its order: every word of the table but the stock and client-only ones.
extern const std::array<std::string_view, 65> kCommandNames;

// The first failing command's error text; the commands after it do not run.
std::optional<std::string> exec_text(Server& server, std::string_view text);
// None when the line is not for the server, else what the server printed while running it.
std::optional<std::string> exec_server_line(Server& server, std::string_view line);
bool is_server_command(std::string_view word);
// Queues the file's commands at the front of the buffer, or "couldn't exec {}".
std::optional<std::string> exec_config_file(Server& server, std::string_view name);
std::vector<std::string> listen_start_args(std::uint16_t port, std::optional<std::string_view> mod_name);

}  // namespace server
