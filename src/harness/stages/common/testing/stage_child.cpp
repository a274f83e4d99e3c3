/*
 * Runs a stage in a child process and carries its report back to the test as JSON text over
 * standard output.
 */
#include "harness/stages/common/testing/stage_child.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace harness::stage_testing {

StageReport run_stage_in_child(const StageFunction& stage, const testkit::ChildEnv& env, const StageCtx& ctx) {
  const testkit::ChildResult child = testkit::run_in_child(
      [&] {
        const auto report = stage(ctx);
        // A stage error exits with 0 as well; its "error: ..." text is not JSON, so reading the
        // report back fails and shows the message.
        const std::string text = report ? report->to_pretty_json() : "error: " + report.error().message;
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
      },
      env);
  EXPECT_EQ(child.exit_code, 0) << child.err;
  auto report = StageReport::from_json(child.out);
  EXPECT_TRUE(report.has_value()) << child.out;
  return report.value_or(StageReport::failed("none", child.out));
}

}  // namespace harness::stage_testing
