/*
 * Runs the three vote builtins from a script and checks the config strings they leave behind, then
 * checks that a string given as the time is reported as a script error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/script/script_runner_for_tests.h"

namespace server::script {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(VoteBuiltins, WriteTheVoteConfigStrings) {
  testing::ScriptRunner run(R"(
    show() { setvotestring("Kick Bob"); setvotetime(45000); setvoteyescount(2); }
    wrong() { setvotetime("soon"); }
  )");
  run.fixture.server->ui.changed_config_strings.clear();
  run.call("show");
  EXPECT_THAT(run.errors, IsEmpty());
  // The time string ends in the server id, after the milliseconds and a space.
  const std::string id = std::to_string(run.fixture.server->server_id);
  EXPECT_EQ(netsv::config_string(*run.fixture.server, 14), "Kick Bob");
  EXPECT_EQ(netsv::config_string(*run.fixture.server, 13), "45000 " + id);
  EXPECT_EQ(netsv::config_string(*run.fixture.server, 15), "2");
  EXPECT_EQ(netsv::config_string(*run.fixture.server, 16), "0");
  run.call("wrong");
  EXPECT_THAT(run.errors, ElementsAre(::testing::HasSubstr("int")));
}

}  // namespace
}  // namespace server::script
