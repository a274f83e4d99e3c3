// The physics event builtins' counts, radii and jitter bounds and the events they queue; the vision
// builtins' transitions and the names they refuse.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "net/temp_event.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "server/game/tempev/testing/recorder.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::num;
using testing::ScriptRunner;
using testing::str;
using testing::vec;

// Each test calls the builtin handlers straight through the runner's host and VM; the script
// itself is an empty main. The helpers reduce an outcome to text, so one string comparison covers
// both success and failure.
struct PhysicsBuiltins : ::testing::Test {
  PhysicsBuiltins() : run("main() {}") {}
  std::string function(FunctionHandler handler, std::vector<Value> args) {
    // Whatever value a successful builtin returns is dropped and shown as "ok"; a failure gives
    // back its exact error text, which the tests compare in full.
    const auto result = handler(*run.host, run.vm(), {"function", args});
    return result ? "ok" : result.error();
  }
  // The vision commands queued for every client, as "<channel> <name> <ms>".
  std::vector<std::string> visions() const {
    std::vector<std::string> out;
    // The queue is read and never emptied, so the result grows over a test. Commands of another
    // kind in the variant give a null pointer and are passed over.
    for (const QueuedCommand& queued : run.fixture.server->ui.command_queue) {
      if (const auto* v = std::get_if<net::ui::command::Vision>(&queued.command)) {
        out.push_back(fmt::format("{} {} {}", v->night ? 1 : 0, v->name, v->ms));
      }
    }
    return out;
  }
  ScriptRunner run;
};

TEST_F(PhysicsBuiltins, CountsRadiiAndJitterAreChecked) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  const Value at = vec(1, 2, 3);
  // The two fractional rows pin the order of rounding and comparing. An outer radius of 49.6
  // becomes 50, which holds an inner 49.8; 49.4 becomes 49, which doesn't. Comparing the raw
  // numbers would refuse both.
  const Case cases[] = {
      {misc::physicsjolt, {at, num(100), num(50), vec(0, 0, 1)}, "ok"},
      {misc::physicsjolt, {at, num(50), num(100), vec(0, 0, 1)}, "Inner radius is outside the outer radius"},
      {misc::physicsjolt, {at, num(100), num(-1), vec(0, 0, 1)}, "Radius is negative"},
      {misc::physicsjolt, {at, num(-5), num(-1), vec(0, 0, 1)}, "Radius is negative"},  // the inner one first
      {misc::physicsjolt, {at, num(100), num(50)}, "Incorrect number of parameters"},
      {misc::physicsjolt, {at, num(100), num(50), vec(0, 0, 1), num(1)}, "Incorrect number of parameters"},
      {misc::physicsjolt, {at, num(49.6f), num(49.8f), vec(0, 0, 1)}, "ok"},  // the outer radius is rounded first
      {misc::physicsjolt, {at, num(49.4f), num(49.8f), vec(0, 0, 1)}, "Inner radius is outside the outer radius"},
      {misc::physicsjolt, {num(1), num(100), num(50), vec(0, 0, 1)}, "type float is not a vector"},
      {misc::physicsjitter, {at, num(100), num(50), num(5), num(2)}, "Maximum jitter is less than minimum jitter"},
      {misc::physicsjitter, {at, num(100), num(50), num(2), num(2)}, "ok"},
      {misc::physicsjitter, {at, num(100), num(50), num(2)}, "Incorrect number of parameters"},
      {misc::physicsexplosionsphere, {at, num(100), num(50), num(3)}, "ok"},
      {misc::physicsexplosioncylinder, {at, num(100), num(50), vec(0, 0, 1)}, "type vector is not a float"},
  };
  tempev::testing::Recorder events(run.server().level.temp_events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The mark goes before the call, so that the count below covers this row's event and not those
    // of earlier rows.
    events.mark();
    EXPECT_EQ(function(c.handler, c.args), c.text);
    // A refused call must leave the queue alone, so a builtin has to finish all its checks before
    // it queues anything.
    EXPECT_EQ(events.codes().size(), c.text == "ok" ? 1u : 0u) << "nothing queued on a failure";
  }
}

TEST_F(PhysicsBuiltins, EachKindQueuesItsEventWithTheRoundedRadius) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::uint8_t code;
    tempev::PhysicsRequest request;
  };
  // Radii round to whole units: 49.6 gives 50 and 100.5 gives 101, where rounding halves to even
  // would give 100. The jolt's vector goes through unscaled, and the jitter bounds travel as the
  // first two parts of the vector. Fields a row leaves out keep their defaults and are compared
  // too.
  const Case cases[] = {
      {misc::physicsjolt, {vec(1, 2, 3), num(49.6f), num(20), vec(0, 0, 2)}, tempev::kPhysicsJolt,
       {.kind = tempev::PhysicsRequest::kJolt, .range_a = 50, .range_b = 20, .origin = {1, 2, 3}, .vector = {0, 0, 2}}},
      {misc::physicsjitter, {vec(0, 0, 0), num(100.5f), num(10), num(1), num(3)}, tempev::kPhysicsJitter,
       {.kind = tempev::PhysicsRequest::kJitter, .range_a = 101, .range_b = 10, .vector = {1, 3, 0}}},
      {misc::physicsexplosionsphere, {vec(0, 0, 8), num(200), num(0), num(2.5f)}, tempev::kPhysicsSphere,
       {.range_a = 200, .origin = {0, 0, 8}, .magnitude = 2.5f}},
      {misc::physicsexplosioncylinder, {vec(0, 0, 8), num(200), num(0), num(2.5f)}, tempev::kPhysicsCylinder,
       {.cylinder = true, .range_a = 200, .origin = {0, 0, 8}, .magnitude = 2.5f}},
  };
  tempev::testing::Recorder events(run.server().level.temp_events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    events.mark();
    ASSERT_EQ(function(c.handler, c.args), "ok");
    const auto states = events.states();
    // Stops the test here on a wrong count, since the lines below read the first element.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].event, c.code);
    // Compares the request decoded from the queued event, so a value lost in packing it shows up
    // as well as one the builtin got wrong.
    EXPECT_EQ(net::tempev::fx_event_request(states[0]), c.request);
  }
}

// Without a time the transition lasts 1000 ms. A negative time is kept, -2 giving -2000, and 1e12
// seconds stops at the largest 32-bit number.
TEST_F(PhysicsBuiltins, VisionTransitionsInMillisecondsAndPlainNamesOnly) {
  EXPECT_EQ(function(misc::visionsetnaked, {str("mp_ruins")}), "ok");
  EXPECT_EQ(function(misc::visionsetnight, {str("default_night"), num(0)}), "ok");
  EXPECT_EQ(function(misc::visionsetnaked, {str("mp_ruins"), num(-2)}), "ok");
  EXPECT_EQ(function(misc::visionsetnaked, {str("mp_ruins"), num(0.0015f)}), "ok");  // halves away from zero
  EXPECT_EQ(function(misc::visionsetnaked, {str("mp_ruins"), num(1e12f)}), "ok");     // saturated
  EXPECT_EQ(function(misc::visionsetnaked, {num(1)}), "type float is not a string");
  // Five entries for six calls: the one with a number for a name failed and queued nothing.
  EXPECT_EQ(visions(), (std::vector<std::string>{"0 mp_ruins 1000", "1 default_night 0", "0 mp_ruins -2000",
                                                 "0 mp_ruins 2", "0 mp_ruins 2147483647"}));
  // A name that is no plain file name reaches no client and is not remembered.
  for (const std::string_view bad : {"../mp_ruins", "mp ruins", "mp_ruins\";quit", ""}) {
    SCOPED_TRACE(bad);
    // The script gets no error for a refused name; the refusal shows only in the queue and the
    // level state checked below.
    EXPECT_EQ(function(misc::visionsetnight, {str(bad)}), "ok");
  }
  EXPECT_EQ(visions().size(), 5u);
  EXPECT_EQ(run.server().level.vision_set, "mp_ruins");
  // All the bad names went to the night builtin, so the older name still standing here proves that
  // none of them was stored.
  EXPECT_EQ(run.server().level.night_vision_set, "default_night");
}

}  // namespace
}  // namespace server::script
