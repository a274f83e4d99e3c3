#include "harness/control/testing/live_client.h"

#include "testkit/install/main_job.h"

namespace harness::control::testing {
namespace {

// The client's window, and the screen it opens on.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

testkit::ChildEnv client_env(const std::filesystem::path& home) {
  testkit::ChildEnv env;
  env.set = {{"HOME", home.string()},
             {"XDG_CONFIG_HOME", (home / "config").string()},
             {"SDL_VIDEODRIVER", "x11"},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
             // The Vulkan loader unloads the software driver before the leak check runs, which then reports
             // the driver's blocks from a module it can no longer name; the leak check of our code is the tests'.
             {"ASAN_OPTIONS", "detect_leaks=0"}};
  env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "ORVIK_LOG", "APPDATA", "WAYLAND_DISPLAY"};
  return env;
}

}  // namespace

LiveClient::LiveClient(const std::filesystem::path& client, const std::vector<std::string>& extra_args,
                       const Prepare& prepare) {
  if ((unavailable_ = testkit::gpu::unavailable())) return;
  display_ = std::make_unique<testkit::XvfbDisplay>(kWidth, kHeight);
  if (!display_->ready()) {
    unavailable_ = display_->problem();
    return;
  }
  testkit::synthetic_install(install_);
  env_ = std::make_unique<testkit::ScopedEnv>(client_env(dir_ / "home"));
  if (prepare) {
    if (auto prepared = prepare(folder_); !prepared) {
      session_.emplace(util::fail("preparing " + folder_.string() + ": " + prepared.error().message));
      return;
    }
  }
  session_.emplace(launch_client(client, install_, folder_, extra_args));
}

}  // namespace harness::control::testing
