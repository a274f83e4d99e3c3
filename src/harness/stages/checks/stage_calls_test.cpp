/*
 * Tests the calls against a scripted control session and a small script loaded into a real script
 * machine. The control side checks both the text that comes back and the exact request sent. The
 * script side takes one function through each way out: a value, a wait and a script error.
 */
#include "harness/stages/checks/stage_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsc/testing/fake_host.h"

namespace harness {
namespace {

// The least of a control session: replies from a script, and the requests kept.
class FakeControl final : public stages::ControlRequests {
 public:
  explicit FakeControl(std::expected<nlohmann::json, std::string> reply) : reply_(std::move(reply)) {}
  std::expected<nlohmann::json, std::string> request(const nlohmann::json& request) override {
    // A copy is kept, since the caller's request is a temporary that is gone by the time the test
    // compares it.
    sent.push_back(request);
    return reply_;
  }
  std::vector<nlohmann::json> sent;

 private:
  std::expected<nlohmann::json, std::string> reply_;
};

TEST(ServerExec, SendsTheExecRequestAndNamesTheLineInAnError) {
  struct Case {
    std::expected<nlohmann::json, std::string> reply;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {nlohmann::json{{"ok", true}}, std::nullopt},
      {std::unexpected(std::string("unknown command: frob")), "frob 1: unknown command: frob"},
      {std::unexpected(std::string("connection closed")), "frob 1: connection closed"},
  };
  for (const Case& c : cases) {
    // A new fake for each case starts with an empty `sent`, so the count of one below belongs to
    // this case alone.
    FakeControl control(c.reply);
    EXPECT_EQ(stages::server_exec_error(control, "frob 1"), c.error);
    // This stops the test before `sent[0]` could index an empty vector.
    ASSERT_EQ(control.sent.size(), 1u);
    EXPECT_EQ(control.sent[0], (nlohmann::json{{"cmd", "server"}, {"op", "exec"}, {"line", "frob 1"}}));
  }
}

TEST(ScriptBuiltins, ProbeCommandsAreParsedInOrder) {
  const auto probes = script_builtins::parse_probe_commands();
  EXPECT_EQ(probes[0], net::ui::parse_server_command("stat harness_index 3"));
  EXPECT_FALSE(probes[1].has_value()) << "not a command of the vocabulary";
}

TEST(ScriptBuiltins, CallFunctionReturnsTheValueOrWhyNot) {
  gsc::Vm vm = gsc::testing::load_script(R"(
    gives() { return 42; }
    parks() { wait 1; return 1; }
    fails() { return undefined_thing + 1; }
  )");
  gsc::testing::FakeHost host;
  const auto gives = script_builtins::call_function(vm, host, gsc::testing::function_id(vm, "gives"));
  ASSERT_TRUE(gives.has_value()) << gives.error().text();
  EXPECT_EQ(gives->as_int(), 42);
  const auto parks = script_builtins::call_function(vm, host, gsc::testing::function_id(vm, "parks"));
  ASSERT_FALSE(parks.has_value());
  EXPECT_EQ(parks.error().message, "waited");
  // Running the same function through the test helper gives the reference error, so the comparison
  // below needs no fixed error text.
  const auto direct = gsc::testing::call(vm, host, "fails");
  const auto fails = script_builtins::call_function(vm, host, gsc::testing::function_id(vm, "fails"));
  // Both calls must have failed before error() may be read, because reading it on a result that
  // holds a value is undefined.
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(fails.has_value());
  EXPECT_EQ(fails.error(), direct.error()) << "a script error passes unchanged";
}

}  // namespace
}  // namespace harness
