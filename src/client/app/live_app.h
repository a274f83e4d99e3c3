// The client application put together on the real modules: `run_live` is `app::run` over SDL2's event loop
// and window, the GPU layer's context and window surface, the input state, the control channel and the
// join path's look-ups (the server list's resolver and probe, the download job), the shell with its menus and
// console, the routing of input and the menus' requests, and the model showcase. A frame without a renderer
// is cleared, and the menus paint over it.
//
//   if (auto ran = app::run_live(std::move(options)); !ran) print(ran.error());
//
// What the client does not have as a production part yet plugs in through `LiveHooks`; an empty hook leaves
// that part out, and the frame driver runs without it.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "client/app/frame.h"
#include "client/app/run.h"
#include "client/app/start.h"
#include "content/game_files.h"

namespace app {

struct LiveHooks {
  // The game half of the frame (routing, loads, the game step, recording; `GameFrameSteps`) over the App and
  // the live surface steps, made at the first frame, once the App stays where it is. Empty: input goes to the
  // input state, nothing loads and no game step runs.
  std::function<std::unique_ptr<FrameSteps>(App& app, FrameSteps& surface)> make_game_frame;
};

// Once per process: the application, from the `--connect` preparation to the single-player launch.
std::expected<void, std::string> run_live(display::ClientOptions options, LiveHooks hooks = {});

// Starts the program in its folder with the arguments and does not wait for it; the system's text when it
// cannot be started.
std::expected<void, std::string> start_detached(const SinglePlayerLaunch& launch);

}  // namespace app
