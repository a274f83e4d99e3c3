// The check steps the client stages share, run against the real orvik on the synthetic install rather than
// the fakes of their own tests: each suite launches the client once, on a private X display over the
// software GPU, and its cases run in order, the last ending the client. ClientStepsLive stays at the front
// end, with the harness profile's config laid out as the commands stage lays it out.
#include <chrono>

#include <gtest/gtest.h>

#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/stages/client_menu/client_commands.h"
#include "harness/stages/client_menu/client_commands_steps.h"

namespace harness::client_steps_live {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::LiveClient;

// The record the session keeps of the last step run.
Json last_step(control::ControlSession& session) {
  return session.steps().empty() ? Json(nullptr) : session.steps().back();
}

class ClientStepsLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new LiveClient(ORVIK_CLIENT_BINARY, {}, [](const std::filesystem::path& folder) {
      return client_commands::prepare_config(control::config_folder(folder));
    });
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }
  static LiveClient* live_;
};

LiveClient* ClientStepsLive::live_ = nullptr;

// The step's exec runs the profile's file by its name under the config folder, which brings the marker the
// file holds back over the value the step set before it.
TEST_F(ClientStepsLive, TheProfileFileRunsFromTheConfigFolder) {
  const auto step = client_commands::writeconfig_exports_and_usage(session());
  EXPECT_TRUE(step) << step.error().message;
  const Json record = last_step(session());
  EXPECT_EQ(record["step"], "writeconfig exports and usage") << record.dump();
  EXPECT_EQ(record["ok"], true) << record.dump();
}

TEST_F(ClientStepsLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(control::quit(std::move(session()), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::client_steps_live
