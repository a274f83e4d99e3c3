/*
 * Answers control requests, either by reading server state into JSON or by changing the server
 * through console lines and cvars. control::handle chooses by command name and wraps each result
 * in a reply. Both wait and assert build the state document and compare it with the request's
 * expectation. A wait that is not met yet gives no reply and has to be handled again with the same
 * request, while server.pending_waits remembers when it began.
 */
#include "server/control.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "server/console.h"
#include "server/server.h"
#include "server/words.h"
#include "util/ascii.h"

namespace server {
namespace {

using devctrl::ControlRequest;
using devctrl::Json;

constexpr std::array<std::string_view, 7> kSections = {"clients", "console", "cvars", "entities", "map", "net", "script"};
constexpr std::string_view kMasked = "*";

// Both the cvar listing and the single cvar reply take values from here, so password values are
// masked in each. The view can point into the cvar and must be used before that changes.
std::string_view shown_value(const Cvar& cvar) { return is_password_key(cvar.name) ? kMasked : std::string_view(cvar.value); }

Json map_section(const Server& server) {
  return Json::object({
      {"gametype", server.game_type.value_or("")},
      {"level_loads", server.level_loads},
      {"map", server.map_name.value_or("")},
      {"running", server.vm.has_value()},
      {"time_ms", server.level_time},
  });
}

Json cvars_section(const Server& server) {
  Json section = Json::object();
  for (const auto& [key, cvar] : server.cvars.vars) section[cvar.name] = shown_value(cvar);
  return section;
}

Json console_section(const Server& server) {
  // The printed lines, then the ones still queued; the newest 256 of them.
  const std::size_t total = server.console_history.size() + server.console_output.size();
  // Counts the oldest lines to pass over across both queues. With 200 printed and 100 queued lines
  // the total is 300, so the first 44 are skipped.
  std::size_t skip = total > kConsoleHistoryLines ? total - kConsoleHistoryLines : 0;
  Json lines = Json::array();
  for (const auto* queue : {&server.console_history, &server.console_output}) {
    for (const std::string& line : *queue) {
      if (skip > 0) {
        --skip;
        continue;
      }
      lines.push_back(line);
    }
  }
  return Json::object({{"lines", std::move(lines)}});
}

// The first name present wins, so a request with both "state" and "expect" is judged by "state".
std::optional<Json> expectation_of(const ControlRequest& request) {
  for (const std::string_view name : {"state", "until", "expect"}) {
    if (auto value = devctrl::protocol::request_value(request, name)) return value;
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

devctrl::ControlReply reply(const ControlRequest& request, std::expected<Json, std::string> result) {
  return devctrl::protocol::make_reply(request.id, result);
}

ControlOutcome handle_wait(Server& server, const ControlRequest& request) {
  const auto expectation = expectation_of(request);
  if (!expectation) return reply(request, std::unexpected(std::string("wait needs the state to wait for")));
  double timeout_ms = kDefaultWaitMs;
  // NaN is turned away because any comparison with it is false, which would make the wait time out
  // on its first look.
  if (const auto given = devctrl::protocol::request_number(request, "timeout_ms"); given && !std::isnan(*given)) {
    timeout_ms = *given;
  }
  const Json document = state_document(server);
  const auto mismatches = devctrl::protocol::check_expectation(document, *expectation);
  const auto now = server.clock->now();
  // try_emplace leaves an existing entry alone, so every later call with this seq measures from
  // the first one. On the first call the waited time is 0.
  const auto first = server.pending_waits.try_emplace(request.seq, now).first->second;
  const double waited = std::chrono::duration<double, std::milli>(now - first).count();
  if (!mismatches) {
    // The entry goes away on success and on timeout alike; otherwise it would stay in the map
    // after the request was answered.
    server.pending_waits.erase(request.seq);
    const auto waited_ms = static_cast<std::int64_t>(std::llround(std::max(0.0, waited)));
    return reply(request, Json::object({{"observed", observed_values(document, *expectation)}, {"waited_ms", waited_ms}}));
  }
  // The deadline is tested after the match, so a state that holds at the last look still succeeds.
  // A timeout of 0 means a single look, since 0 < 0 is false.
  if (waited < timeout_ms) return std::nullopt;
  server.pending_waits.erase(request.seq);
  auto answer = reply(request, std::unexpected(fmt::format("timed out after {} ms: {}", timeout_ms, joined(*mismatches))));
  answer.members["timeout"] = true;
  answer.members["observed"] = observed_values(document, *expectation);
  return answer;
}

// Looks once and answers at once. A failure carries the mismatches both as joined error text and
// as a separate list.
ControlOutcome handle_assert(Server& server, const ControlRequest& request) {
  const auto expectation = expectation_of(request);
  if (!expectation) return reply(request, std::unexpected(std::string("assert needs the expected state")));
  const Json document = state_document(server);
  const auto mismatches = devctrl::protocol::check_expectation(document, *expectation);
  if (!mismatches) return reply(request, Json::object({{"observed", observed_values(document, *expectation)}}));
  auto answer = reply(request, std::unexpected(joined(*mismatches)));
  answer.members["observed"] = observed_values(document, *expectation);
  answer.members["mismatches"] = *mismatches;
  return answer;
}

Json handle_cvars(const Server& server, const ControlRequest& request) {
  const std::string filter = util::to_lower(devctrl::protocol::request_str(request, "filter").value_or(""));
  Json section = state_section(server, "cvars");
  if (!section.is_object()) return section;
  Json kept = Json::object();
  for (const auto& [name, value] : section.items()) {
    // Both sides are in lower case and the match may lie anywhere in the name: "MAX" keeps
    // sv_maxclients. Values are not searched.
    if (util::to_lower(name).find(filter) != std::string::npos) kept[name] = value;
  }
  return kept;
}

std::optional<std::string> section_name(const ControlRequest& request) {
  for (const std::string_view name : {"what", "part", "of"}) {
    if (auto value = devctrl::protocol::request_str(request, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

ControlOutcome ServerControl::handle(const devctrl::ControlRequest& request) { return control::handle(server_, request); }

Json state_section(const Server& server, std::string_view name) {
  if (name == "map") return map_section(server);
  if (name == "cvars") return cvars_section(server);
  if (name == "console") return console_section(server);
  // An unknown name gives JSON null, not an error, so callers must check before using the section
  // as an object.
  return nullptr;
}

Json state_document(const Server& server, std::optional<std::string_view> section) {
  // The single section is still wrapped under its name, so its values are nested as they are in
  // the full document.
  if (section) return Json::object({{std::string(*section), state_section(server, *section)}});
  Json document = Json::object();
  for (const std::string_view name : kSections) document[std::string(name)] = state_section(server, name);
  return document;
}

// The result is flat, with each whole path of the expectation as a key. A path that is not in the
// document shows as null, so the reader sees what was looked for.
Json observed_values(const Json& document, const Json& expectation) {
  Json observed = Json::object();
  if (!expectation.is_object()) return observed;
  for (const auto& [path, expected] : expectation.items()) {
    const Json* value = devctrl::protocol::lookup_path(document, path);
    observed[path] = value ? *value : Json(nullptr);
  }
  return observed;
}

namespace control {

ControlOutcome handle(Server& server, const ControlRequest& request) {
  const std::string& cmd = request.cmd;
  if (cmd == "state") return reply(request, state_document(server, section_name(request)));
  if (cmd == "cvars") return reply(request, handle_cvars(server, request));
  if (cmd == "wait") return handle_wait(server, request);
  if (cmd == "assert") return handle_assert(server, request);
  if (cmd == "ping") return reply(request, Json::object({{"server", "orvik-server"}, {"ticks", server.frames_run}}));
  if (cmd == "quit") {
    // Only sets the flag, so the reply can still be returned.
    server.quit = true;
    return reply(request, Json::object({{"quitting", true}}));
  }
  if (cmd == "exec" || cmd == "cvar") return reply(request, run_op(server, cmd, request));
  return reply(request, std::unexpected(fmt::format("no such command: {}", cmd)));
}

// Returns the bare result and leaves the reply to the caller. handle answers "state" itself, so
// that operation here serves direct callers.
std::expected<Json, std::string> run_op(Server& server, std::string_view op, const ControlRequest& request) {
  using devctrl::protocol::request_bool;
  using devctrl::protocol::request_str;
  if (op == "exec") {
    const auto line = request_str(request, "line");
    if (!line) return std::unexpected(std::string("exec needs the line"));
    // exec_text returns a text only on failure; no value means that the line was accepted.
    if (auto error = exec_text(server, *line)) return std::unexpected(std::move(*error));
    return Json::object({{"line", *line}, {"ok", true}});
  }
  if (op == "cvar") {
    const auto name = request_str(request, "name");
    if (!name) return std::unexpected(std::string("cvar needs a name"));
    if (auto value = request_str(request, "value")) {
      // The name goes into a console line: a ";" or blank in it would run a second command.
      if (!is_variable_name(*name)) return std::unexpected(fmt::format("invalid variable name: {}", *name));
      if (request_bool(request, "force").value_or(false)) {
        // A forced change writes the cvar store directly, while the other branch goes through the
        // console's set command.
        cvar::set(server.cvars, *name, *value);
      } else {
        // A double quote would close the quoted value early and let the rest be read as more words
        // or commands, so a"b is sent as a'b.
        std::ranges::replace(*value, '"', '\'');
        if (auto error = exec_text(server, fmt::format("set {} \"{}\"", *name, *value))) {
          return std::unexpected(std::move(*error));
        }
      }
    }
    // Looked up after any change, so the reply shows the value the cvar now holds, not the one
    // asked for. No such cvar gives null.
    const Cvar* cvar = cvar::find(server.cvars, *name);
    return Json::object({{"name", *name}, {"value", cvar ? Json(shown_value(*cvar)) : Json(nullptr)}});
  }
  if (op == "state") {
    if (const auto what = request_str(request, "what")) return state_section(server, *what);
    return state_document(server);
  }
  return std::unexpected(fmt::format("no such server request: {}", op));
}

}  // namespace control
}  // namespace server
