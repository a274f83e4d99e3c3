// A shell made the way the client makes it, by `shell::create`, over a synthetic install that carries the
// menu tests' UI zones, with no GPU unless the test hands it one. Beside it: the input state it registers
// its dvars in, one manual clock that the shell (menu clock, time-based commands) and its server list both
// read, the server list's socket on an in-process network, and the install opener, which a test may swap
// to fail one of creation's opens.
//
//   shell::testing::HeadlessShell h;
//   ASSERT_TRUE(h.made()) << h.error();
//   h.clock.advance(std::chrono::milliseconds(300));
//   shell::open_menu(h.shell(), h.env(), "main");
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "client/input/state.h"
#include "client/serverlist/testing/in_process_net.h"
#include "client/shell/create.h"
#include "client/shell/frame.h"
#include "client/shell/shell.h"
#include "client/shell/ui_env.h"
#include "client/ui/testing/ui_install.h"
#include "platform/clock.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"

namespace shell::testing {

// The standard synthetic install with the menu tests' UI zones, written into the tree.
inline void write_ui_install(const testkit::InstallTree& tree) {
  testkit::SyntheticInstall install = testkit::standard_install();
  ui::testing::add_ui_assets(install);
  install.write(tree);
}

struct HeadlessOptions {
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  bool with_mod = false;  // the standard install's mod in force instead of none
  InstallOpener open_install = content::open_game_files;
  std::shared_ptr<const render::gpu::GpuContext> gpu{};
  render::gpuapi::TextureFormat format = render::gpuapi::TextureFormat::Rgba8Unorm;
};

class HeadlessShell {
 public:
  explicit HeadlessShell(HeadlessOptions options = {}) {
    write_ui_install(tree);
    auto made = create({.gpu = std::move(options.gpu),
                        .format = options.format,
                        .width = options.width,
                        .height = options.height,
                        .install = {tree.root(), options.with_mod ? std::string(testkit::kStandardMod) : std::string()},
                        .browser_seams = lan.seams(),
                        .clock = &clock,
                        .open_install = std::move(options.open_install)},
                       input);
    if (made) {
      shell_ = std::move(*made);
    } else {
      error_ = std::move(made.error());
    }
  }

  bool made() const { return shell_ != nullptr; }
  // Creation's error, empty when the shell was made.
  const std::string& error() const { return error_; }
  Shell& shell() { return *shell_; }
  // The menu services for one call, as the application makes them.
  ShellUiEnv env() { return ShellUiEnv(*shell_, input, &frame); }

  platform::ManualClock clock{std::chrono::hours(1)};
  client::serverlist::testing::InProcessNet lan{clock};
  testkit::InstallTree tree;
  input::InputState input;
  FrameFields frame;

 private:
  std::unique_ptr<Shell> shell_;
  std::string error_;
};

}  // namespace shell::testing
