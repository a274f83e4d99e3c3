// The client's input state at start-up: the command line's `set` words, the fallback defaults, the running
// input clock, the gamepad library, the configuration folder and input debug mode. The app calls it once,
// before it reads the configuration files, and runs the command line's `set` words again after them
// (`input::apply_set_words`), so that the command line wins.
//
//   input::StartHost host{.open_pad = [] { return input::sdl::open_pad_source(); }};
//   input::InputState state = input::start(options.config_dir, &vfs, options.plus_commands, host);
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "client/input/pad_source.h"
#include "client/input/state.h"
#include "platform/env.h"

namespace assets::vfs {
struct Vfs;
}

namespace input {

// The value of ORVIK_INPUT_DEBUG that turns input debug mode on; any other value leaves it off.
inline constexpr std::string_view kInputDebugVariable = "ORVIK_INPUT_DEBUG";

// What start-up needs from outside the input state: the gamepad library and the process environment.
struct StartHost {
  // Starts the gamepad library, or the reason it cannot; none: the client has no pad support.
  std::function<std::expected<std::unique_ptr<PadSource>, std::string>()> open_pad{};
  const platform::Environment* env = &platform::system_environment();
  // The names no console, menu or configuration write may change; none: every name may be written.
  IsReadOnlyDvar is_read_only = nullptr;
};

// The state runs on the shared dispatcher. Without a configuration folder given, the environment's is
// used; without either, a warning says that nothing will be saved.
InputState start(const std::optional<std::filesystem::path>& config_folder, const assets::vfs::Vfs* search_path,
                 std::span<const std::string> words, const StartHost& host = {});

}  // namespace input
