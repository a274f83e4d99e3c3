// What the console hands the shell: each key event goes to the shell's console line, a typed line is
// echoed into the console log and run as console text, and a chat line becomes a `say` or `say_team`
// command for the application. Completion reads the input host's dvars and configuration folder and the
// shell's map table and install files. Client main thread only.
//
//   configure::console_key(shell, input, 0x110004);   // Enter
//   for (auto& request : std::exchange(shell.requests, {})) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "client/console/completion.h"
#include "client/input/state.h"
#include "client/shell/shell.h"

namespace configure {

// A key event: a character below 0x110000, or 0x110000 plus a key number. Nothing reaches a closed line.
void console_key(shell::Shell& shell, input::InputState& input, std::uint32_t key);

// Echoes "] " and the line into the console log (unless cl_noprint holds it back) and the log file, where
// secrets are masked as everywhere, then runs it through the shell's command text.
void run_console_line(shell::Shell& shell, input::InputState& input, std::string_view line);

// Completion over the input state and the shell, for as long as both live.
class ShellCompletionSources final : public console::CompletionSources {
 public:
  ShellCompletionSources(const shell::Shell& shell, const input::InputState& input) : shell_(shell), input_(input) {}
  std::vector<std::string> dvar_names(std::string_view prefix) const override;
  std::vector<std::string> map_names() const override;
  std::optional<std::filesystem::path> config_folder() const override;
  bool has_file_system() const override;
  std::vector<std::string> config_files() const override;

 private:
  const shell::Shell& shell_;
  const input::InputState& input_;
};

}  // namespace configure
