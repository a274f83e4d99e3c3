/*
 * Looks up members of JSON objects without throwing on a value of another type. The flag tests and
 * member_text all go through member, so a non-object and an absent name end alike: false from both
 * tests, "null" as text. The pointer member returns points into the caller's object and is valid
 * only as long as that element stays there.
 */
#include "harness/stages/json_lists.h"

#include "devctrl/protocol.h"

namespace harness::stages {

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

namespace {

// The two flag tests are not opposites: for 1, "true" or an absent member, is_true and is_false
// both return false.
bool is_flag(const nlohmann::json& object, std::string_view name, bool flag) {
  const nlohmann::json* value = member(object, name);
  return value != nullptr && value->is_boolean() && value->get<bool>() == flag;
}

}  // namespace

bool is_true(const nlohmann::json& object, std::string_view name) { return is_flag(object, name, true); }
bool is_false(const nlohmann::json& object, std::string_view name) { return is_flag(object, name, false); }

std::string member_text(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = member(object, name);
  return value == nullptr ? "null" : devctrl::protocol::to_text(*value);
}

}  // namespace harness::stages
