#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/server.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";

void report_one(Server& server, const gsc::ScriptError& error) {
  const std::string_view kind = error.vm_fault ? "script VM fault" : "script runtime error";
  const std::string display = error.text();
  // Keyed by the innermost place in the script, so that one failing line every frame logs at powers of two.
  const std::string_view key = error.call_stack.empty() ? std::string_view() : std::string_view(error.call_stack.front());
  if (error.vm_fault) {
    static logging::dedup::DedupSite fault_site;
    if (logging::enabled(logging::Level::Error, kTarget)) {
      logging::error(fault_site, key, kTarget, fmt::format("script VM fault: {}", display), {{"at", key}});
    }
  } else {
    static logging::dedup::DedupSite runtime_site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      logging::warn(runtime_site, key, kTarget, fmt::format("script runtime error: {}", display), {{"at", key}});
    }
  }
  std::string console = fmt::format("******* {} *******\n{}\n", kind, display);
  print(server, console);
  server.script_error_log.emplace_back(server.map_name.value_or(std::string()), console);
  server.script_error_texts.push_back(std::move(console));
}

}  // namespace

void report_script_fault(Server& server, std::span<const gsc::ScriptError> errors) {
  for (const gsc::ScriptError& error : errors) report_one(server, error);
  if (server.level.script_faults.empty()) return;
  // Taken out first: printing must not see faults that a report itself might queue.
  std::vector<gsc::ScriptError> pending = std::move(server.level.script_faults);
  server.level.script_faults.clear();
  for (const gsc::ScriptError& error : pending) report_one(server, error);
}

}  // namespace server
