// The shell's command dispatcher: the command lines that menus, the console, binds and the per-frame
// console pump hand the shell. Each command changes the shell's own state (dvars, console lines), calls
// into the input host (scripts, dvar writes), queues a request that only the application loop can carry
// out, or hands a word the shell does not own back to the input host's command runner or the application.
//
//   std::deque<input::QueuedCommand> batch = ...;   // split command text, depth 0, no base folder
//   shell::command(shell, input, std::move(batch));
//   for (auto& request : std::exchange(shell.requests, {})) ...   // once per frame, by the application
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/input/dispatch.h"
#include "client/input/state.h"
#include "client/shell/shell.h"
#include "logging/setup.h"

namespace shell {

// The most `exec` and `vstr` runs in one batch; `exec` itself nests at most this deep.
inline constexpr std::uint32_t kMaxScriptRunsPerBatch = 64;
inline constexpr std::uint32_t kMaxScriptDepth = 8;

// Runs the batch, front first. `exec` and `vstr` put their commands at its front; `wait` hands the rest to
// the input state's deferred queue and ends the run.
void command(Shell& shell, input::InputState& input, std::deque<input::QueuedCommand> batch);

// The shell's dispatcher as the input host's `exec_text` hands it a batch.
class ShellDispatch final : public input::ShellCommands {
 public:
  explicit ShellDispatch(Shell& shell) : shell_(&shell) {}
  void command(input::InputState& input, std::deque<input::QueuedCommand> batch) override {
    shell::command(*shell_, input, std::move(batch));
  }

 private:
  Shell* shell_;
};

// Command text from the console or the server (`input::exec_text` over this shell): split into commands and
// run now, or queued behind the deferred commands when a wait holds them or any are queued, so that order is
// kept. Text of the server's origin runs only menus and the `set` of dvars a server may set; any other word
// is refused with a warning deduplicated by word.
void run_command_text(Shell& shell, input::InputState& input, std::string_view text,
                      input::CommandOrigin origin = input::CommandOrigin::Console);

// Once per frame: the log lines queued for the console since the last pump are printed, then a wait still
// counting down takes one frame; otherwise the deferred commands run as one batch (which may wait again).
void pump_console(Shell& shell, input::InputState& input);

// The log lines as the console shows them: "^1ERROR: " or "^3WARNING: " and the text, only while the
// "error" print channel is visible.
void print_log_lines(Shell& shell, const input::InputState& input, std::span<const logging::ConsoleLine> lines);

// The shell's number rule: trimmed, read as a decimal number, truncated toward zero, clamped to 32 bits;
// unreadable text and NaN give 0.
std::int32_t command_number(std::string_view text);

}  // namespace shell
