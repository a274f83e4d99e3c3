// Console scripts of script stages: text files (or texts the stage table embeds) of console commands for
// a game server, one or more a line, with two commands the driver carries out itself: `echo` prints and
// `wait` lets time pass. A script is read into numbered commands and run one by one against a console host;
// every command gets one report, and no outcome stops the run.
//
//   auto commands = script::parse_text(text);   // or the line of an unterminated quote
//   std::vector<CommandReport> reports = script::run_in_server(*commands, host, server);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"

namespace server {
struct Server;
}

namespace harness {

struct ScriptCommand {
  std::string command;             // the first word, ASCII letters lower-cased
  std::vector<std::string> args;   // the other words, unchanged
  std::uint64_t line = 0;          // the script line, from 1
  std::string written;             // the first word as the script spells it
  bool operator==(const ScriptCommand&) const = default;
};

// The console a script drives.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Whether the console knows the command word.
  virtual bool accepts(std::string_view command) = 0;
  virtual std::expected<void, std::string> execute(const ScriptCommand& command) = 0;
};

// What `echo` and a server-less `wait` do to the world: print a line, let time pass. Tests pass their own.
struct ScriptEffects {
  std::function<void(std::string_view line)> print;       // the line without its line feed
  std::function<void(std::chrono::nanoseconds)> sleep;
};
// Standard output and the calling thread's sleep.
const ScriptEffects& process_effects();

namespace script {

struct ParseError {
  std::uint64_t line = 0;
  std::string message;  // "unterminated quote"
  bool operator==(const ParseError&) const = default;
};

std::expected<std::vector<ScriptCommand>, ParseError> parse_text(std::string_view text);

// "250ms", "2m", "3", "1.5s": the length, or nothing when the word is no duration (or one too long to hold).
std::optional<std::chrono::nanoseconds> parse_duration(std::string_view word);

// The command word and its arguments joined by single spaces.
std::string command_text(const ScriptCommand& command);

// `wait` lets the given function pass the time.
std::vector<CommandReport> run_commands(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                        const ScriptEffects& effects,
                                        const std::function<void(std::chrono::nanoseconds)>& wait);
// `wait` runs the in-process server for the length (the caller holds it meanwhile).
std::vector<CommandReport> run_in_server(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                         server::Server& server, const ScriptEffects& effects = process_effects());
// `wait` sleeps.
std::vector<CommandReport> run_without_server(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                              const ScriptEffects& effects = process_effects());

// A script checked without a server: a host that accepts nothing, so every console command is refused and
// only `echo` and `wait` act. Failed with "line {}: {}" for an unreadable text (and no commands) or for the
// first failed command; Passed otherwise.
StageReport check_script(std::string name, std::string_view text, const ScriptEffects& effects = process_effects());

}  // namespace script
}  // namespace harness
