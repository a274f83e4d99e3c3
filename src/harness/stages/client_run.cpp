/*
 * Writes the run's record, then rearranges the written document into the smaller summary that is
 * judged later.
 */
#include "harness/stages/client_run.h"

#include <fmt/format.h>

namespace harness::stages {
namespace {

using control::Json;

// A non-object, including the null from an earlier lookup, yields null, so lookups can be nested
// without checks between them.
Json member_or_null(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

}  // namespace

util::Result<Json> finish_control_run(control::ControlSession& session, std::string_view file_name) {
  auto run = control::write_run(session, file_name, {"client", "report", "hud", "render"});
  if (!run) return run;
  const Json client = member_or_null(*run, "client");
  const Json health = member_or_null(client, "gpu_health");
  // A gpu_health that is present but null fails like an absent one.
  if (health.is_null()) {
    return util::fail(
        fmt::format("the state document has no client.gpu_health: {}", devctrl::protocol::to_text(client)));
  }
  // The "report" section is renamed "net", while "hud" keeps only its inner "report".
  return Json{{"gpu_health", health},
              {"hud", member_or_null(member_or_null(*run, "hud"), "report")},
              {"net", member_or_null(*run, "report")},
              {"render", member_or_null(*run, "render")},
              {"steps", member_or_null(*run, "steps")}};
}

}  // namespace harness::stages
