// The animation queries: lengths, notes compared byte for byte, note times in stored order, and the
// argument errors (the note name is read before the animation).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::integer;
using testing::ScriptRunner;
using testing::str;

// Wraps the name as an Animation value. Its kind differs from a string with the same characters,
// which the table below expects to fail with "type string is not an anim".
Value anim(std::string_view name) { return Value::make_text(gsc::ValueKind::Animation, gsc::value::make_text(name)); }

struct AnimQueries : ::testing::Test {
  AnimQueries() : run("main() {}") {
    // 45 frames at 30 per second give the 1.5 seconds expected below. The name "fire" appears
    // twice so that a time query has to return two entries.
    testkit::RegistryFiller(run.registry, content::zone_tag::kCommon)
        .anim({.name = "pb_rifle_fire",
               .frames = 45,
               .frame_rate = 30,
               .notes = {{"fire", 0.25f}, {"End", 0.5f}, {"fire", 0.75f}, {"sound_bolt", 0.9f}}});
  }
  // Flattens each outcome to one string, so a single table can hold errors, numbers and arrays.
  // What is neither int nor float is taken to be an array, and an empty array gives "".
  std::string text(FunctionHandler handler, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    if (!result) return result.error();
    if (result->kind() == gsc::ValueKind::Int) return std::to_string(result->as_int());
    if (result->kind() == gsc::ValueKind::Float) return fmt::format("{}", result->as_float());
    std::string keys;
    for (const auto& e : result->array().items()) {
      // Each entry ends in a space, the last one included, so two times read "0=0.25 1=0.75 ".
      keys += fmt::format("{}={} ", e.key.int_key(), e.value.as_float());
    }
    return keys;
  }
  ScriptRunner run;
};

TEST_F(AnimQueries, LengthsNotesAndTimes) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  const Value fire = anim("pb_rifle_fire");
  const Case cases[] = {
      {misc::getanimlength, {fire}, "1.5"},
      {misc::animhasnotetrack, {fire, str("End")}, "1"},
      {misc::animhasnotetrack, {fire, str("end")}, "0"},  // byte for byte
      {misc::animhasnotetrack, {fire, str("sound_bolt")}, "1"},
      {misc::getnotetracktimes, {fire, str("fire")}, "0=0.25 1=0.75 "},
      {misc::getnotetracktimes, {fire, str("reload")}, ""},
      {misc::getanimlength, {anim("pb_walk")}, "animation 'pb_walk' is not loaded"},
      {misc::getanimlength, {str("pb_rifle_fire")}, "type string is not an anim"},
      {misc::getanimlength, {}, "parameter 1 does not exist"},
      {misc::animhasnotetrack, {integer(3)}, "parameter 2 does not exist"},  // the note first
      {misc::animhasnotetrack, {integer(3), str("End")}, "type int is not an anim"},
      {misc::getnotetracktimes, {anim("pb_walk"), integer(1)}, "type int is not a string"},
      {misc::getnotetracktimes, {anim("pb_walk"), str("fire")}, "animation 'pb_walk' is not loaded"},
  };
  for (const Case& c : cases) {
    // Names the row by its expected text when a check fails.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text(c.handler, c.args), c.text);
  }
}

// The asset goes straight into the content map instead of through the filler. Each test gets a
// fresh fixture, so "pb_walk" is loaded here while the table above still sees it as missing.
TEST_F(AnimQueries, AnAnimationOutsideTheZonesIndexHasItsLengthAndNoNotes) {
  auto walk = std::make_shared<assets::zone::XAnimParts>();
  walk->num_frames = 20;
  // 20 frames at the first rate, 40, make the 0.5 seconds expected below.
  walk->rate_values = {40.0f, 2.0f};
  run.fixture.content->animations["pb_walk"] = walk;
  EXPECT_EQ(text(misc::getanimlength, {anim("pb_walk")}), "0.5");
  // Having no notes is a normal answer, 0 or an empty array, and not the "is not loaded" error.
  EXPECT_EQ(text(misc::animhasnotetrack, {anim("pb_walk"), str("end")}), "0");
  EXPECT_EQ(text(misc::getnotetracktimes, {anim("pb_walk"), str("end")}), "");
}

}  // namespace
}  // namespace server::script
