/*
 * Asks the program for one cvar and hands its value on unconverted, keeping a failed request apart
 * from a reply without a value.
 */
#include "harness/control/cvars.h"

#include <utility>

namespace harness::control {

util::Result<Json> cvar_value(ControlSession& session, std::string_view name) {
  auto reply = request(session, Json{{"cmd", "cvar"}, {"name", name}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (!reply->is_object()) return Json();
  const auto value = reply->find("value");
  return value == reply->end() ? Json() : *value;
}

}  // namespace harness::control
