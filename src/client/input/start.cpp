/*
 * Builds the client's input state in a fixed order: dispatcher, `set` words, fallback defaults,
 * clock, gamepad, configuration folder, debug statistics. The dispatcher comes first because
 * exec_command_text checks for it. A missing gamepad or folder only logs a warning.
 */
#include "client/input/start.h"

#include <fmt/format.h>

#include <utility>

#include "client/input/config.h"
#include "client/input/dispatch.h"
#include "client/input/events.h"
#include "client/input/pad.h"
#include "install/locate.h"
#include "logging/log.h"

namespace input {

InputState start(const std::optional<std::filesystem::path>& config_folder, const assets::vfs::Vfs* search_path,
                 std::span<const std::string> words, const StartHost& host) {
  InputState state = new_state();
  // A null predicate leaves the state's own default, which calls no name read-only.
  if (host.is_read_only != nullptr) state.is_read_only = host.is_read_only;
  state.commands = &shared_dispatcher();
  state.search_path = search_path;
  // Before the configuration files, so a `+set` of a dvar the files read already holds.
  for (const std::string& word : words) {
    if (config::parse_set_word(word)) exec_command_text(state, word, std::nullopt, false);
  }
  exec_fallback_defaults(state);

  state.motion_dx = 0.0;
  state.motion_dy = 0.0;
  state.motion_events = 0;
  state.clock_running = true;

  if (host.open_pad) {
    if (auto pad = host.open_pad()) {
      // The shared pointer owns the library and `pad` is a plain pointer to the same heap object,
      // so it stays valid when the state is moved.
      state.pad_library = std::shared_ptr<PadSource>(std::move(*pad));
      state.pad = state.pad_library.get();
    } else {
      logging::warn("orvik::input::pad", fmt::format("gamepad support unavailable: {}", pad.error()));
    }
  }

  state.config_dir = config_folder ? config_folder : install::config_dir(*host.env);
  if (!state.config_dir) {
    logging::warn("orvik::input", "no config folder found: settings and profiles will not be saved");
  }

  if (host.env->get(kInputDebugVariable) == "1") start_statistics(state);
  return state;
}

}  // namespace input
