/*
 * Finds a member in JSON of whatever shape, as a pointer or, built on that, as a reference.
 */
#include "harness/control/json_member.h"

namespace harness::control {

const devctrl::Json* member(const devctrl::Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

const devctrl::Json& member_or_null(const devctrl::Json& object, std::string_view name) {
  // Static, so the returned reference outlives the call.
  static const devctrl::Json kNull;
  const devctrl::Json* found = member(object, name);
  return found != nullptr ? *found : kNull;
}

}  // namespace harness::control
