// Making the shell: once per client run, at the first configuration of the window surface and only with a
// front end. The UI zones of the install's mod become the menu system's state, the map and game-type
// tables are built, the shell's default dvars are registered in the live table (an existing dvar keeps its
// value), and the drawing side is made for the GPU context and the surface format. After a lost device
// only the drawing side is made again.
//
//   auto shell = shell::create({.gpu = gpu, .format = format, .width = 1920, .height = 1080,
//                               .install = {root, ""}}, input);
//
// Client only; main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/input/state.h"
#include "client/serverlist/server_list.h"
#include "client/shell/shell.h"
#include "content/game_files.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace shell {

struct InstallRecord {
  std::filesystem::path root{};
  std::string mod_name{};  // "mods/<folder>", empty for none
};

// How the shell opens the install for its own use. Both of creation's opens go through it, so that a test
// can make either of them fail; the zone loader's open is its own.
using InstallOpener =
    std::function<std::expected<content::Vfs, assets::IoError>(const std::filesystem::path& root, std::string_view mod)>;

struct CreateArgs {
  // None makes a shell without a drawing side (no batcher, texture cache or adapter name), for callers that
  // draw through their own context.
  std::shared_ptr<const render::gpu::GpuContext> gpu{};
  render::gpuapi::TextureFormat format = render::gpuapi::TextureFormat::Bgra8Unorm;
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  InstallRecord install{};
  // What the server list takes from its surroundings: the network and the clock, an in-process pair in tests.
  client::serverlist::BrowserSeams browser_seams{};
  const platform::Clock* clock = &platform::system_clock();
  InstallOpener open_install = content::open_game_files;
};

// The shell's browser reads the filter dvars of `input`, which outlives the shell.
// The UI zone loader's error unchanged, "cannot open the install: …" when the install cannot be opened for
// the shell, or the batcher's own error. An install that fails only the first of the two opens gives a
// shell without install files (logged). Whatever fails, the dvars registered by then stay.
std::expected<std::unique_ptr<Shell>, std::string> create(const CreateArgs& args, input::InputState& input);

// After the device was lost and made again: a batcher for the new context and format, a texture cache over
// the install opened anew, and an empty image cache map. A failure changes nothing.
std::expected<void, std::string> rebuild_gpu_resources(Shell& shell, std::shared_ptr<const render::gpu::GpuContext> gpu,
                                                       render::gpuapi::TextureFormat format);

// The image cache map over the shell's batcher and texture cache, made anew and so emptied. Nothing without
// a drawing side.
void reset_image_cache(Shell& shell);

}  // namespace shell
