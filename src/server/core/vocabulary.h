// The server's console language beyond the core words (set, exec, wait, quit): one command already cut
// into words is carried out against the server and gives success or a one-line error; what it shows is
// printed on the server console. A word that is no command is tried as a cvar name. The developer words,
// the script-stage checks, map rotation and the configuration writer live in their own files and share
// the few types below.
//
//   server->vocabulary = server::console_vocabulary();
//   auto error = server::exec_command(*server, server::tokenize_command("toggle g_x a b"));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gsc/vm.h"
#include "logging/channels.h"
#include "server/core/seams.h"

namespace server {

struct Server;

// The compiled debug-line program on the server's second script machine, made by the first "devline".
struct DevlineCache {
  std::optional<gsc::Vm> vm;
  std::uint32_t main = 0;
};

// What the vocabulary keeps between commands.
struct ConsoleState {
  logging::ChannelMask print_channels = logging::show_all_channels();
  DevlineCache devline;
};

// One command: the lowered word and the words as given (word 0 as typed).
struct CommandCall {
  Server& server;
  ConsoleState& state;
  std::string_view word;
  std::span<const std::string> words;
};

using CommandResult = std::optional<std::string>;

std::unique_ptr<Vocabulary> console_vocabulary();

// The developer words and the script-stage checks, each the handler of its row in the console's word table.
namespace dev_command {
CommandResult devrun(const CommandCall& call);
CommandResult devtele(const CommandCall& call);
CommandResult devline(const CommandCall& call);
CommandResult devperk(const CommandCall& call);
CommandResult devheli(const CommandCall& call);
CommandResult devkill(const CommandCall& call);
CommandResult devradar(const CommandCall& call);
CommandResult devshoot(const CommandCall& call);
CommandResult devgrenade(const CommandCall& call);
CommandResult devbotfire(const CommandCall& call);
CommandResult devhardpoint(const CommandCall& call);
CommandResult devobjective(const CommandCall& call);
}  // namespace dev_command
namespace stage_check {
CommandResult expect(const CommandCall& call);
CommandResult until(const CommandCall& call);
}  // namespace stage_check

// The next map of sv_mapRotation, or a fast restart of the running one without one.
CommandResult rotate_map(Server& server);

// "writeconfig" and "writedefaults" with their file name; failures are printed and logged.
void write_config(Server& server, std::string_view word, std::string_view name);

// The frame length in ms as budgets in game time count it: 1 for a length below 2.
std::uint32_t frame_step(const Server& server);

// The leading integer of a word, 0 without digits; values beyond 64 bits saturate.
std::int64_t leading_integer(std::string_view text);

}  // namespace server
