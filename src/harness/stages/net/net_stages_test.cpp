// The network protocol stages end to end on the synthetic install: each runs its servers inside the test
// process and talks to them over loopback UDP, as the stage child does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/stage/testing/live_install.h"
#include "harness/stages/net/net_hardening.h"
#include "harness/stages/net/net_info.h"
#include "harness/stages/net/net_master.h"
#include "harness/stages/net/net_rcon.h"
#include "net/transport.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

using Install = stage_testing::TestInstall;

std::string notes_of(const StageReport& report) {
  std::string out;
  for (const std::string& note : report.notes) out += note + "\n";
  return out;
}

// The ASSERT here returns from this helper alone, not from the test that calls it, so a caller
// that goes on to read the report must first check that it holds a value.
void expect_passed(const util::Result<StageReport>& report) {
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("") << "\n" << notes_of(*report);
}

TEST(NetStages, WithoutAnInstallEachSkips) {
  const StageCtx ctx{.stage_dir = "/nonexistent", .install = std::nullopt};
  // A missing install must give a Skipped report with this exact reason, not an error, and without
  // needing the stage directory, which does not exist here.
  for (const StageFn stage : {net_hardening::run, net_rcon::run, net_master::run, net_info::run}) {
    const auto report = stage(ctx);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST(NetStages, HardeningPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_hardening::run(install.ctx());
  expect_passed(report);
}

TEST(NetStages, RconPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_rcon::run(install.ctx());
  expect_passed(report);
}

TEST(NetStages, MasterPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_master::run(install.ctx());
  expect_passed(report);
  if (report) {
    EXPECT_EQ(report->notes.size(), 2u);
  }
}

TEST(NetStages, InfoPassesOnTheSyntheticInstall) {
  const Install install;
  const auto report = net_info::run(install.ctx());
  expect_passed(report);
  if (report) {
    // A wrong count prints the notes themselves, since the number alone would not tell which one
    // is missing or extra.
    EXPECT_EQ(report->notes.size(), 8u) << notes_of(*report);
  }
}

TEST(NetStages, ASilentMasterGivesAnEmptyListAndTheListPrintsQuoted) {
  // Port 0 lets the system pick a free port. The socket stays bound but nothing reads or answers
  // it, so the query has to give up by itself and still succeed with no names.
  auto silent = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(silent.has_value());
  const auto names = net_master::master_query(silent->local_addr());
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
  EXPECT_EQ(net_master::list_text(*names), "[]");
  // Names keep their order, and each is quoted and parted from the next by a comma and a space.
  EXPECT_EQ(net_master::list_text({"Alpha", "Bravo", "Hidden"}), R"(["Alpha", "Bravo", "Hidden"])");
}

}  // namespace
}  // namespace harness
