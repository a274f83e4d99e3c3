/*
 * Checks the argument readers, the text forms of values and strip_chars. The reader tests build
 * one list of values and call the readers at chosen indexes, comparing whole error texts because a
 * script's thread dies with exactly those words. Objects come from a machine made inside the test,
 * with a registry scope opened before the list is built.
 */
#include "server/script/args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/vm.h"
#include "server/core/testing/server_fixture.h"

namespace server::script {
namespace {

using gsc::Value;

struct Args {
  std::vector<Value> values;
  BuiltinCall call() const { return {"probe", values}; }
};

// Gives "ok" for a success, so a reader that should have failed shows up as a text mismatch;
// error() may not be called on a result that holds a value.
template <class T>
std::string error_of(const Param<T>& p) {
  return p ? std::string("ok") : p.error();
}

TEST(ScriptArgs, ReadersNameTheParameterOrTheType) {
  gsc::Vm vm;
  const gsc::value::RegistryScope scope(*vm.objects);
  // Entity 7 is freed while this handle still refers to its object, which gives a value of object
  // kind that is no longer a live entity.
  const gsc::ObjectHandle dead = gsc::vm::entity_object(vm, 7, 0);
  gsc::vm::free_entity_object(vm, 7);
  // The positions matter below: 0 int, 1 float, 2 string, 3 localized string, 4 live entity 5, 5
  // struct, 6 freed entity, 7 undefined, 8 vector. Index 9 is the first one past the end.
  Args a{{Value::make_int(3), Value::make_float(3.0f), gsc::value::new_string("s"),
          Value::make_text(gsc::ValueKind::LocalizedString, gsc::value::make_text("&X")),
          Value::make_object(gsc::vm::entity_object(vm, 5, 0)), gsc::value::new_struct(), Value::make_object(dead),
          Value(), Value::make_vector(1, 2, 3)}};
  const BuiltinCall call = a.call();

  EXPECT_EQ(error_of(param_int(call, 9)), "parameter 10 does not exist");
  EXPECT_EQ(error_of(param_float(BuiltinCall{"x", {}}, 0)), "parameter 1 does not exist");
  EXPECT_EQ(*param_int(call, 0), 3);
  EXPECT_EQ(error_of(param_int(call, 1)), "type float is not an int");
  // An int is accepted as a float, but the check just above shows that a float is not accepted as
  // an int.
  EXPECT_EQ(*param_float(call, 0), 3.0f);
  EXPECT_EQ(error_of(param_float(call, 2)), "type string is not a float");
  EXPECT_EQ(*param_string(call, 2), "s");
  EXPECT_EQ(error_of(param_string(call, 3)), "type localized string is not a string");
  EXPECT_EQ(error_of(param_string(call, 4)), "type entity is not a string");
  EXPECT_EQ(error_of(param_vector(call, 0)), "type int is not a vector");
  EXPECT_EQ(param_vector(call, 8)->y, 2.0f);
  EXPECT_EQ(error_of(param_array(call, 5)), "type object is not an array");
  EXPECT_EQ(*param_entity(call, 4), (EntityRef{5, 0}));
  // The struct and the freed entity pass the kind check and fail the live check, so they get the
  // short text. Undefined fails earlier and gets the text that names its type.
  EXPECT_EQ(error_of(param_entity(call, 5)), "not an entity");
  EXPECT_EQ(error_of(param_entity(call, 6)), "not an entity");
  EXPECT_EQ(error_of(param_entity(call, 7)), "type undefined is not an entity");
  EXPECT_TRUE(param_entity_opt(call, 7)->is_none());
  // The optional reader forgives undefined alone; any other wrong kind still fails.
  EXPECT_EQ(error_of(param_entity_opt(call, 0)), "type int is not an entity");
}

TEST(ScriptArgs, AnimationsAreLookedUpByTheirName) {
  server::testing::ServerFixture f;
  auto run = std::make_shared<assets::zone::XAnimParts>();
  run->num_frames = 30;
  f.content->animations["pb_run"] = run;
  gsc::Vm vm;
  const gsc::value::RegistryScope scope(*vm.objects);
  const auto anim = [](std::string_view name) {
    return Value::make_text(gsc::ValueKind::Animation, gsc::value::make_text(name));
  };
  // The last value is a plain string that spells a loaded animation's name. It has to be refused,
  // because the kind decides and not the text.
  Args a{{anim("pb_run"), anim("pb_walk"), gsc::value::new_string("pb_run")}};
  const BuiltinCall call = a.call();
  const auto found = param_animation(*f.server, call, 0);
  ASSERT_TRUE(found);
  // Compares addresses: the reader hands out the loaded animation itself, not a copy.
  EXPECT_EQ(found->get(), run.get());
  EXPECT_EQ(error_of(param_animation(*f.server, call, 1)), "animation 'pb_walk' is not loaded");
  EXPECT_EQ(error_of(param_animation(*f.server, call, 2)), "type string is not an anim");
  EXPECT_EQ(error_of(param_animation(*f.server, call, 3)), "parameter 4 does not exist");
}

TEST(ScriptArgs, ValueText) {
  gsc::Vm vm;
  const gsc::value::RegistryScope scope(*vm.objects);
  EXPECT_EQ(value_to_text(Value()), "undefined");
  EXPECT_EQ(value_to_text(Value::make_int(-42)), "-42");
  EXPECT_EQ(value_to_text(Value::make_vector(0, 0, 0)), "(0, 0, 0)");
  EXPECT_EQ(value_to_text(Value::make_vector(1, 2.5f, -3)), "(1, 2.5, -3)");
  EXPECT_EQ(value_to_text(Value::make_text(gsc::ValueKind::LocalizedString, gsc::value::make_text("&MP_X"))), "&MP_X");
  EXPECT_EQ(value_to_text(gsc::value::new_array()), "<array>");
  EXPECT_EQ(value_to_text(gsc::value::new_struct()), "<object>");
  EXPECT_EQ(value_to_text(Value::make_object(gsc::vm::entity_object(vm, 1, 0))), "<entity>");
  EXPECT_EQ(value_to_text(Value::make_function(3)), "<function>");
}

TEST(ScriptArgs, StripChars) {
  // The literals are split because a hex escape takes in every hex digit that follows it, and b
  // and c are hex digits.
  EXPECT_EQ(strip_chars("a\x14" "b\x15\x16" "c", 0x14, 0x15, 0x16), "abc");
  // The removed character is U+00E9, stored as the two bytes C3 A9. Matching by code point takes
  // out both bytes, and no stray half is left.
  EXPECT_EQ(strip_chars("\xc3\xa9x\xc3\xa9", 0xE9, 0x14, 0x15), "x");
  // The byte FF never occurs in valid UTF-8, so this covers the rule that ill-formed input is
  // kept.
  EXPECT_EQ(strip_chars("a\xff" "b", 0x14, 0x15, 0x16), "a\xff" "b");
}

}  // namespace
}  // namespace server::script
