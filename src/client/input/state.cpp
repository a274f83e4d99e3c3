/*
 * Forwards command text and key events to the CommandPath plugged into the state, and holds the
 * small helpers for console output and the clock. Both forwarders stop at a check when no path is
 * set.
 */
#include "client/input/state.h"

#include "util/check.h"

namespace input {

void exec_command_text(InputState& state, std::string_view text, std::optional<std::string_view> source,
                       bool interactive) {
  ORVIK_CHECK(state.commands != nullptr, "the input state has no command path");
  state.commands->exec_command_text(state, text, source, interactive);
}

void key_event(InputState& state, std::string_view key, bool pressed) {
  ORVIK_CHECK(state.commands != nullptr, "the input state has no command path");
  state.commands->key_event(state, key, pressed);
}

void print_console(InputState& state, std::string line) {
  // When full, the oldest lines stay and the new one is lost.
  if (state.console_output.size() < kConsoleOutputLines) state.console_output.push_back(std::move(line));
}

double input_clock(const InputState& state) {
  if (!state.clock_running) return state.fixed_time;
  // Fractional seconds: 1500 ms after the start instant gives 1.5.
  return std::chrono::duration<double>(state.clock->now() - state.start_instant).count();
}

std::optional<std::filesystem::path> config_dir(const InputState& state) { return state.config_dir; }

}  // namespace input
