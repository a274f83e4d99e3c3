// What the end-to-end stage tests share: one synthetic install for a test suite, a folder of its own for each
// stage run (or an install of each test's own), and a report written out whole when a stage does not pass.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "harness/stage/stage.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace harness::stage_testing {

inline std::string describe(const StageReport& report) {
  std::string text = fmt::format("{}: {}", report.name, report.reason.value_or("no reason"));
  for (const auto& [name, value] : report.metrics) text += fmt::format("\n  {} = {}", name, value);
  for (const std::string& note : report.notes) text += "\n  note: " + note;
  return text;
}

class LiveInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testkit::TempDir>();
    testkit::synthetic_install(dir_->path() / "install");
  }
  static void TearDownTestSuite() { dir_.reset(); }
  StageCtx ctx(const char* name) const {
    std::filesystem::create_directories(dir_->path() / name);
    return {.stage_dir = dir_->path() / name, .install = dir_->path() / "install"};
  }

 private:
  inline static std::unique_ptr<testkit::TempDir> dir_;
};

// A synthetic install of one test's own, the stage run in the same folder: for tests that run a stage or a
// server once, where a suite-wide install would be shared by runs that write to it.
struct TestInstall {
  TestInstall() { testkit::synthetic_install(dir / "install"); }
  StageCtx ctx() const { return {.stage_dir = dir.path(), .install = dir / "install"}; }
  testkit::TempDir dir;
};

}  // namespace harness::stage_testing
