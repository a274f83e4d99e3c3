// The console lines at the end of the client's command line (each `+word` starts one), run once the client
// is up, and the listen server's bot count that the `bots` command saves between runs.
//
//   for (const auto& text : app::bot_count_commands(options.bots.has_value(), input)) listen::queue_command(text);
//   app::run_command_line(options.console_lines, shell_lines, input);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"

namespace app {

// Where a line goes when the application has menus: the shell splits it into commands and runs them
// through its dispatcher, or leaves them queued behind a pending `wait`.
class ShellLines {
 public:
  virtual ~ShellLines() = default;
  virtual void run_line(std::string_view line) = 0;
};

// Runs every line in command-line order. Without a shell a line that holds a shell command is skipped whole
// and logged, so a dvar it also sets stays as it was; the other lines still run.
void run_command_line(std::span<const std::string> lines, ShellLines* shell, input::InputState& input);

inline constexpr std::uint32_t kMaxSavedBots = 64;

// The dvar `bot_count` trimmed and read as an unsigned decimal ('+' allowed), capped at kMaxSavedBots; 0 when
// it is missing, empty, signed negative, not a number or too large for one.
std::uint32_t bot_count_setting(const input::InputState& input);
// "set bot_count N" and "bots N" when no `--bots` was given and the saved count is above 0; else nothing.
std::vector<std::string> bot_count_commands(bool bots_option_given, const input::InputState& input);

}  // namespace app
