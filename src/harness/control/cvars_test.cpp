// A cvar's value as the controlled program sent it, of whatever JSON kind.
#include "harness/control/cvars.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using testing::FakeAnswer;
using testing::FakeProgram;

// Runs each raw reply through a real session, so parsing and the error path are covered together
// with cvar_value.
TEST(ControlCvar, ValuesComeBackOfTheirOwnKind) {
  struct Case {
    std::string reply;
    util::Result<Json> value;
  };
  // The text "2500" and the number 2500 are separate cases because neither may be turned into the
  // other. The last two are failed requests, one with its own error text and one that gets the
  // session's default.
  const Case cases[] = {
      {R"({"ok":true,"value":"2500"})", Json("2500")},
      {R"({"ok":true,"value":2500})", Json(2500)},
      {R"({"ok":true,"value":0.5})", Json(0.5)},
      {R"({"ok":true,"value":{"a":[1]}})", Json{{"a", Json::array({1})}}},
      {R"({"ok":true})", Json()},  // no value is null, not an error
      {R"({"ok":true,"value":null})", Json()},
      {R"({"ok":false,"error":"no cvar compassMaxRange"})", util::fail("no cvar compassMaxRange")},
      {R"({"ok":false})", util::fail("the request failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeProgram program([&](const std::string&) { return FakeAnswer::reply(c.reply); });
    testkit::TempDir dir;
    auto session = connect(program.address(), dir.path());
    ASSERT_TRUE(session.has_value()) << session.error().message;
    const auto value = cvar_value(*session, "compassMaxRange");
    // Compares whole results: the value on success, the error on failure.
    EXPECT_EQ(value, c.value);
    // Connecting sends no line of its own, so the cvar request is the only one and has id 1.
    ASSERT_EQ(program.lines().size(), 1u);
    EXPECT_EQ(program.lines().front(), R"({"cmd":"cvar","id":1,"name":"compassMaxRange"})");
  }
}

}  // namespace
}  // namespace harness::control
