// The input host's command runner: all console-language text of the client (console lines, binds,
// configuration files, menus, the control channel) becomes queued commands that `run_command` works
// through. Input-owned words run here; the other owners' words join the forward queue as one line each.
// `wait` defers the rest of a run to later frames, and interactive text that arrives meanwhile queues
// behind it, so order is kept. `exec` nests at most 8 deep and a run expands at most 1,024 `exec`/`vstr`.
//
//   input::Dispatcher dispatcher;
//   state.commands = &dispatcher;
//   input::exec_command_text(state, "bind w +forward; wait; say hi", std::nullopt, true);
//   shell::pump_console(shell, state);   // once per frame: the deferred commands, when their wait is over
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"

namespace input {

inline constexpr std::uint32_t kMaxExecDepth = 8;
inline constexpr std::uint32_t kMaxExpansionsPerRun = 1024;

// Runs the queue to its end, or until `wait` defers the rest. `held`, given for a key press, receives the
// button entries its `+` commands hold.
void run_command(InputState& state, std::deque<QueuedCommand>& queue, bool interactive,
                 std::vector<std::string>* held);

// Whether interactive input must queue behind a wait now.
bool is_deferring(const InputState& state);

// What text a server sent may run: opening and closing menus, and settings through the server's own
// setting rule (`cvar::set_from_server`). Scripts, dvar expansion, configuration writes, quitting,
// connecting, binds and every word handed on stay with the player, whichever layer runs the text.
enum class ServerCommand : std::uint8_t { OpenMenu, CloseMenu, Set, Refused };
ServerCommand server_command(std::span<const std::string> words);
// Logs the refusal of a server's command once per word.
void refuse_server_command(std::string_view folded);

// The command path of the client: command text runs through run_command, keys through their binds.
class Dispatcher final : public CommandPath {
 public:
  void exec_command_text(InputState& state, std::string_view text, std::optional<std::string_view> source,
                         bool interactive) override;
  void key_event(InputState& state, std::string_view key, bool pressed) override;
};

// One dispatcher for every state that needs no command path of its own (it holds nothing).
Dispatcher& shared_dispatcher();

// The shell's command dispatcher as this layer hands it a batch: the shell lies above the input host, so it
// comes in as this interface.
class ShellCommands {
 public:
  virtual ~ShellCommands() = default;
  virtual void command(InputState& state, std::deque<QueuedCommand> batch) = 0;
};

// The shell's entry for command text: split as `exec_command_text` splits it, every command at depth 0 with
// `origin`; queued behind a wait or behind deferred commands, so that order is kept, else handed to the
// shell's dispatcher at once.
void exec_text(InputState& state, ShellCommands& shell, std::string_view text,
               CommandOrigin origin = CommandOrigin::Console);

}  // namespace input
