/*
 * Checks the type, string, dvar and time builtins, mostly by evaluating single script expressions.
 * Small helpers unwrap the result as an int, a text, an error or a list of tokens, and record a
 * failure when the kind is wrong. Cases that need long strings, entities or a set clock go through
 * a ScriptRunner, whose level and clock are prepared from C++ before the script function is
 * called.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::evaluate;
using testing::ScriptRunner;

// A wrong kind is recorded as a failure and answered with -999, a value no case expects. The
// condition is tested again on return because EXPECT_TRUE does not stop the function, and reading
// an int from an error result would be invalid.
std::int32_t int_of(std::string_view expr) {
  const auto v = evaluate(expr);
  EXPECT_TRUE(v && v->kind() == gsc::ValueKind::Int) << expr << ": " << (v ? "" : v.error());
  return v && v->kind() == gsc::ValueKind::Int ? v->as_int() : -999;
}

std::string text_of(std::string_view expr) {
  const auto v = evaluate(expr);
  EXPECT_TRUE(v && v->kind() == gsc::ValueKind::String) << expr << ": " << (v ? "" : v.error());
  return v && v->kind() == gsc::ValueKind::String ? std::string(v->text().view()) : "<none>";
}

// Success becomes the text "no error", so an expression that should have failed shows up as a
// plain mismatch.
std::string error_of(std::string_view expr) {
  const auto v = evaluate(expr);
  return v ? std::string("no error") : v.error();
}

std::vector<std::string> tokens_of(std::string_view expr) {
  const auto v = evaluate(expr);
  std::vector<std::string> out;
  if (!v || v->kind() != gsc::ValueKind::Array) {
    ADD_FAILURE() << expr << ": " << (v ? "not an array" : v.error());
    return out;
  }
  std::int32_t key = 0;
  for (const auto& entry : v->array().items()) {
    // Beyond the texts, this requires the keys to run 0, 1, 2 in storage order, without gaps for
    // skipped empty tokens.
    EXPECT_EQ(entry.key.int_key(), key++);
    out.emplace_back(entry.value.text().view());
  }
  return out;
}

TEST(TypeBuiltins, TypeTests) {
  struct Case {
    std::string_view expr;
    std::int32_t value;
  };
  // A localized string is not a string to isstring, and a number that names no entity gives 0 from
  // isplayer. The two 3000000000.0 cases sit outside the int range on either side and must clamp.
  const Case cases[] = {
      {"isdefined(0)", 1}, {"isdefined(undefined)", 0}, {"isdefined(spawnstruct())", 1}, {"isstring(\"a\")", 1},
      {"isstring(&\"LOC\")", 0}, {"isstring(1)", 0}, {"isplayernumber(2.0)", 0}, {"isplayernumber(-5)", 1},
      {"isalive(spawnstruct())", 0}, {"isplayer(3)", 0}, {"int(3.9)", 3}, {"int(-3.9)", -3}, {"int(3000000000.0)", 2147483647},
      {"int(-3000000000.0)", -2147483647 - 1}, {"int(\"42abc\")", 42}, {"int(\"abc\")", 0}, {"int(\"-17\")", -17},
      {"int(7)", 7}, {"worldentnumber()", 1022}, {"issubstr(\"abcdef\", \"cd\")", 1}, {"issubstr(\"abc\", \"\")", 1},
      {"issubstr(\"abc\", \"C\")", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(int_of(c.expr), c.value);
  }
  EXPECT_EQ(error_of("int(undefined)"), "cannot cast undefined to int");
  EXPECT_EQ(error_of("int((1, 2, 3))"), "cannot cast vector to int");
  // Messages count parameters from 1, while the handlers index them from 0.
  EXPECT_EQ(error_of("isdefined()"), "parameter 1 does not exist");
}

TEST(TypeBuiltins, EntitiesAliveDeletedAndPlayers) {
  // Packs three answers into one number, a decimal digit for each: 111 is defined, alive and a
  // player, and 100 is merely defined.
  ScriptRunner run(R"(
    probe(e) { return isdefined(e) * 100 + isalive(e) * 10 + isplayer(e); }
  )");
  auto& entities = run.server().level.entities;
  // Makes slots 70 and 71 exist. Slot 71 is never filled, which gives an object whose number is in
  // range but whose slot is free.
  entities.resize(80);
  entities[0] = game::new_entity(EntityKind::Player, "player");
  entities[0].health = 100;
  entities[70] = game::new_entity(EntityKind::General, "script_model");
  const Value player = Value::make_object(gsc::vm::entity_object(run.vm(), 0, 0));
  const Value model = Value::make_object(gsc::vm::entity_object(run.vm(), 70, 0));
  const Value gone = Value::make_object(gsc::vm::entity_object(run.vm(), 71, 0));
  EXPECT_EQ(run.call("probe", {player})->as_int(), 111);
  EXPECT_EQ(run.call("probe", {model})->as_int(), 100);  // no health
  EXPECT_EQ(run.call("probe", {gone})->as_int(), 100);   // a free slot
  // The test leaves slot 0 filled with a player of 100 health, so the 0 that follows has to come
  // from the freed object and not from the slot.
  gsc::vm::free_entity_object(run.vm(), 0);
  EXPECT_EQ(run.call("probe", {player})->as_int(), 0);   // deleted, still held
}

TEST(StringBuiltins, Substrings) {
  EXPECT_EQ(text_of("getsubstr(\"abcdef\", 2)"), "cdef");
  EXPECT_EQ(text_of("getsubstr(\"abcdef\", 4, 2)"), "");
  EXPECT_EQ(text_of("getsubstr(\"abcdef\", -3, 2)"), "ab");
  EXPECT_EQ(text_of("getsubstr(\"abcdef\", 1, 100)"), "bcdef");
  // The largest int as a start: adding the 1024 limit to it in 32 bits would overflow.
  EXPECT_EQ(text_of("getsubstr(\"abcdef\", 2147483647)"), "");
  // Offset 1 falls on the second byte of the first character. That stray byte becomes the
  // replacement character, and the intact one at the end is kept.
  EXPECT_EQ(text_of("getsubstr(\"\xc3\xa9t\xc3\xa9\", 1)"), "\xef\xbf\xbdt\xc3\xa9");  // a cut character
  EXPECT_EQ(error_of("getsubstr(\"abc\", 1.5)"), "type float is not an int");

  // The end argument may be left out of a call; it is then undefined, and the script picks the
  // shorter form of getsubstr.
  ScriptRunner run(R"(
    long(n, start, end) { s = ""; for (i = 0; i < n; i++) s += "x"; if (isdefined(end)) return getsubstr(s, start, end); return getsubstr(s, start); }
  )");
  // Exactly 1024 bytes are allowed when an end is given; 1025 below is one too many.
  EXPECT_EQ(run.call("long", {Value::make_int(2000), Value::make_int(0), Value::make_int(1024)})->text().view().size(), 1024u);
  EXPECT_EQ(run.call("long", {Value::make_int(2000), Value::make_int(1000)})->text().view().size(), 1000u);
  EXPECT_FALSE(run.call("long", {Value::make_int(2000), Value::make_int(0), Value::make_int(1025)}));
  EXPECT_FALSE(run.call("long", {Value::make_int(2000), Value::make_int(0)}));
  // One error for each of the two refused calls, and none from the two that passed.
  EXPECT_EQ(run.errors, (std::vector<std::string>{"string too long", "string too long"}));
}

TEST(StringBuiltins, LowerCaseAndTokens) {
  EXPECT_EQ(text_of("tolower(\"AbC\xc3\x89Z\")"), "abc\xc3\x89z");
  EXPECT_EQ(tokens_of("strtok(\"a,,b,c,\", \",\")"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tokens_of("strtok(\" a b \", \" ,\")"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tokens_of("strtok(\"\", \",\")"), (std::vector<std::string>{}));
  EXPECT_EQ(tokens_of("strtok(\",,\", \",\")"), (std::vector<std::string>{}));
  // With no delimiters the text comes back as a single token.
  EXPECT_EQ(tokens_of("strtok(\"a b\", \"\")"), (std::vector<std::string>{"a b"}));
  // The two accented letters share their first byte, so a bytewise search would wrongly split at
  // the second one too.
  EXPECT_EQ(tokens_of("strtok(\"x\xc3\xa9y\xc3\xa8z\", \"\xc3\xa9\")"), (std::vector<std::string>{"x", "y\xc3\xa8z"}));

  ScriptRunner run(R"(
    long(n) { s = ""; for (i = 0; i < n; i++) s += "x"; return strtok(s + ",a", ","); }
  )");
  // 1023 is the longest token allowed, and the short one after it makes two. One more byte fails
  // the whole call, and no partial list is returned.
  EXPECT_EQ(run.call("long", {Value::make_int(1023)})->array().size(), 2u);
  EXPECT_FALSE(run.call("long", {Value::make_int(1024)}));
  EXPECT_EQ(run.errors, (std::vector<std::string>{"string too long"}));
}

TEST(StringBuiltins, DvarsTimeAndTimeout) {
  ScriptRunner run(R"(
    ints() { return getdvarint("sv_fps") * 1000 + getdvarint("no_such_dvar"); }
    floats() { return getdvarfloat("g_gravity") + getdvarfloat("no_such_dvar"); }
    now() { return gettime(); }
    north() { return getnorthyaw(); }
    fresh() { resettimeout(); s = spawnstruct(); s.x = 1; return s.x; }
  )");
  // 30 * 1000 + 0: a missing dvar that read as anything but 0 would show in the low digits.
  EXPECT_EQ(run.call("ints")->as_int(), 30000);
  EXPECT_EQ(run.call("floats")->as_float(), 800.0f);
  run.server().level.level_time = 4500;
  run.server().level.north_yaw = 12.5f;
  EXPECT_EQ(run.call("now")->as_int(), 4500);
  EXPECT_EQ(run.call("north")->as_float(), 12.5f);
  run.fixture.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(run.call("fresh")->as_int(), 1);
  // The clock was moved on by ten seconds before the call, so a start time left over from earlier
  // would not match.
  EXPECT_EQ(run.vm().watchdog_start, run.fixture.clock.now());
}

}  // namespace
}  // namespace server::script
