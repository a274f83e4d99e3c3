// The real orvik under control for the live suites: the synthetic install written once, a private X display
// over the software GPU, the environment the client needs there (SDL on X11, no leak check of the Vulkan
// driver's blocks), and the client launched through control::launch_client on all of it. Where the machine
// has no Xvfb or no lavapipe nothing is started and problem() says why; the suite skips, or fails in CI.
//
//   static testing::LiveClient* live = new testing::LiveClient(ORVIK_CLIENT_BINARY, {});
//   ORVIK_LIVE_CLIENT_READY(*live);   // in each test: skips, fails in CI, or goes on
//   auto pong = control::request(live->session(), Json{{"cmd", "ping"}});
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "testkit/child.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"
#include "testkit/xvfb.h"

namespace harness::control::testing {

class LiveClient {
 public:
  // Lays out the launch's folder before the client starts (the files of its config folder), or says why not.
  using Prepare = std::function<util::Result<void>(const std::filesystem::path& folder)>;

  // Writes the install, opens the display, prepares the folder and launches `client` with `extra_args`,
  // stopping at the first thing that cannot be done.
  LiveClient(const std::filesystem::path& client, const std::vector<std::string>& extra_args,
             const Prepare& prepare = {});

  // Whether the machine can run the client at all; when it can, a launch that failed is the session's error.
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // The session, or why the launch failed.
  util::Result<ControlSession>& launched() { return *session_; }
  ControlSession& session() { return **session_; }
  // The launch's folder: client.log, control.addr, captures and control-run.json.
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& install() const { return install_; }

 private:
  testkit::TempDir dir_;
  std::filesystem::path install_ = dir_ / "install";
  std::filesystem::path folder_ = dir_ / "stage/control";
  std::optional<std::string> unavailable_;
  std::unique_ptr<testkit::XvfbDisplay> display_;
  std::unique_ptr<testkit::ScopedEnv> env_;
  // Made in place: a session is moved, never assigned.
  std::optional<util::Result<ControlSession>> session_{std::in_place, util::fail("the client was not launched")};
};

}  // namespace harness::control::testing

// Skips the test when the machine cannot run the client (fails it in CI, where it must), and fails it when
// the launch did not come through.
#define ORVIK_LIVE_CLIENT_READY(live)                                                              \
  do {                                                                                             \
    if (const auto& problem = (live).unavailable()) {                                              \
      if (testkit::gpu::in_ci()) FAIL() << *problem;                                               \
      GTEST_SKIP() << *problem;                                                                    \
    }                                                                                              \
    ASSERT_TRUE((live).launched()) << (live).launched().error().message;                           \
  } while (false)
