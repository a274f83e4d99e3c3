#include "server/core/control.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "util/ascii.h"
#include "util/variable_name.h"

namespace server {
namespace {

using devctrl::ControlRequest;
using devctrl::Json;
using devctrl::protocol::observed_values;

constexpr std::array<std::string_view, 7> kSections = {"clients", "console", "cvars", "entities", "map", "net", "script"};

using devctrl::finite_or_null;

using devctrl::ObjectBuilder;

template <class T>
Json triple(T a, T b, T c) {
  Json json(Json::value_t::array);
  auto& items = *json.get_ptr<Json::array_t*>();
  items.reserve(3);
  items.emplace_back(a);
  items.emplace_back(b);
  items.emplace_back(c);
  return json;
}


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

Json vector_json(const float (&v)[3]) { return triple(finite_or_null(v[0]), finite_or_null(v[1]), finite_or_null(v[2])); }
Json vector_json(const Vec3& v) { return triple(finite_or_null(v[0]), finite_or_null(v[1]), finite_or_null(v[2])); }

constexpr std::array<std::string_view, 4> kSessionNames = {"playing", "dead", "spectator", "intermission"};
constexpr std::uint8_t kFirstDeadMoveType = 7;
constexpr std::uint32_t kMostWeapons = 256;

std::string weapon_text(const Server& server, std::uint32_t index) {
  if (index == 0) return "none";
  return server.game->weapon_name(server, index).value_or("none");
}

Json command_frame_json(const FrameCommandRecord& record) {
  return ObjectBuilder()
      .add("frame_time", record.level_time)
      .add("latest_received", record.has_received ? control::usercmd_json(record.last_received) : Json(nullptr))
      .add("previous_time", record.previous_time)
      .add("received", record.received)
      .add("retained", control::usercmd_json(record.base))
      .add("selected", record.has_run ? control::usercmd_json(record.last_run) : Json(nullptr))
      .add("simulated_time", record.executed_time)
      .add("synchronous", record.synchronous)
      .take();
}

Json client_json(const Server& server, std::size_t slot) {
  const GameClient& client = server.level.clients[slot];
  const sim::state::PlayerState& ps = client.ps;
  const GameEntity* entity = slot < server.level.entities.size() && server.level.entities[slot].in_use()
                                 ? &server.level.entities[slot]
                                 : nullptr;
  const std::uint32_t flags = entity ? entity->flags : 0;
  Json weapons = Json::array();
  for (std::uint32_t index = 1; index < kMostWeapons; ++index) {
    if (!client.inventory.held.has(index)) continue;
    if (auto name = server.game->weapon_name(server, index)) weapons.push_back(std::move(*name));
  }
  return ObjectBuilder()
      .add("alive", ps.move_type < kFirstDeadMoveType)
      .add("bot", client.bot != nullptr)
      .add("buttons", static_cast<std::int32_t>(client.buttons))
      .add("command_frame", command_frame_json(client.frame_record))
      .add("deaths", client.deaths)
      .add("demigod", (flags & 2u) != 0)
      .add("godmode", (flags & 1u) != 0)
      .add("grenade_time_left", ps.grenade_time_left)
      .add("health", entity ? entity->health : 0)
      .add("kills", client.kills)
      .add("name", client.name)
      .add("noclip", client.noclip)
      .add("notarget", (flags & 4u) != 0)
      .add("offhand_index", ps.offhand_weapon)
      .add("origin", vector_json(ps.origin))
      .add("ping", 0)
      .add("pm_flags", ps.move_flags)
      .add("score", client.score)
      .add("session", client.session_state < kSessionNames.size() ? kSessionNames[client.session_state] : "playing")
      .add("shots", static_cast<std::uint32_t>(client.shots_fired))
      .add("slot", slot)
      .add("spawn_count", client.spawn_count)
      .add("team", client.team)
      .add("ufo", client.ufo)
      .add("viewangles", vector_json(ps.view_angles))
      .add("weapon", ps.weapon)
      .add("weapon_flags", ps.weapon_flags)
      .add("weapon_name", weapon_text(server, ps.weapon))
      .add("weapon_state", ps.weapon_state)
      .add("weapons", std::move(weapons))
      .take();
}

Json clients_section(const Server& server) {
  Json clients = Json::array();
  for (std::size_t slot = 0; slot < server.level.clients.size(); ++slot) {
    if (server.level.clients[slot].connection_state == GameClient::kInGame) clients.push_back(client_json(server, slot));
  }
  return Json::object({
      {"allies_score", server.level.team_scores[GameClient::kTeamAllies]},
      {"axis_score", server.level.team_scores[GameClient::kTeamAxis]},
      {"clients", std::move(clients)},
  });
}

Json entities_section(const Server& server) {
  Json entities = Json::array();
  for (std::size_t n = 0; n < server.level.entities.size(); ++n) {
    const GameEntity& entity = server.level.entities[n];
    if (!entity.in_use()) continue;
    entities.push_back(Json::object({
        {"classname", entity.classname},
        {"health", entity.health},
        {"hidden", entity.hidden},
        {"number", n},
        {"origin", vector_json(entity.origin)},
    }));
  }
  return entities;
}

Json net_section(const Server& server) {
  const auto traffic = server.network ? server.network->traffic() : std::nullopt;
  if (!traffic) {
    return Json::object({{"addr", nullptr}, {"bytes_in", nullptr}, {"bytes_out", nullptr}, {"clients", 0},
                         {"snapshots_out", nullptr}});
  }
  return Json::object({
      {"addr", net::format_address(traffic->address)},
      {"bytes_in", traffic->bytes_in},
      {"bytes_out", traffic->bytes_out},
      {"clients", traffic->clients},
      {"snapshots_out", traffic->packets_out},
  });
}

Json script_section(const Server& server) {
  Json errors = Json::array();
  for (const auto& [map, text] : server.script_error_log) errors.push_back(Json::array({map, text}));
  return Json::object({{"errors", std::move(errors)}, {"frag_suicides", server.level.counters.frag_suicides}});
}

Json console_section(const Server& server) {
  // The printed lines, then the ones still queued; the newest 256 of them.
  const std::size_t total = server.console_history.size() + server.console_output.size();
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

devctrl::ControlReply reply(const ControlRequest& request, std::expected<Json, std::string> result) {
  return devctrl::protocol::make_reply(request.id, result);
}

ControlOutcome handle_wait(Server& server, const ControlRequest& request) {
  const auto expectation = devctrl::protocol::request_expectation(request);
  if (!expectation) return reply(request, std::unexpected(std::string("wait needs the state to wait for")));
  double timeout_ms = kDefaultWaitMs;
  if (const auto given = devctrl::protocol::request_number(request, "timeout_ms"); given && !std::isnan(*given)) {
    timeout_ms = *given;
  }
  const Json document = state_document_for(server, *expectation);
  const auto mismatches = devctrl::protocol::check_expectation(document, *expectation);
  const auto now = server.clock->now();
  const auto first = server.pending_waits.try_emplace(request.seq, now).first->second;
  const double waited = std::chrono::duration<double, std::milli>(now - first).count();
  if (!mismatches) {
    server.pending_waits.erase(request.seq);
    const auto waited_ms = static_cast<std::int64_t>(std::llround(std::max(0.0, waited)));
    return reply(request, Json::object({{"observed", observed_values(document, *expectation)}, {"waited_ms", waited_ms}}));
  }
  if (waited < timeout_ms) return std::nullopt;
  server.pending_waits.erase(request.seq);
  const std::string text = devctrl::protocol::joined_mismatches(*mismatches);
  return reply(request, std::unexpected(fmt::format("timed out after {} ms: {}", timeout_ms, text)))
      .with_flag("timeout", true)
      .with_value("observed", observed_values(document, *expectation));
}

ControlOutcome handle_assert(Server& server, const ControlRequest& request) {
  const auto expectation = devctrl::protocol::request_expectation(request);
  if (!expectation) return reply(request, std::unexpected(std::string("assert needs the expected state")));
  const Json document = state_document_for(server, *expectation);
  const auto mismatches = devctrl::protocol::check_expectation(document, *expectation);
  if (!mismatches) return reply(request, Json::object({{"observed", observed_values(document, *expectation)}}));
  return reply(request, std::unexpected(devctrl::protocol::joined_mismatches(*mismatches)))
      .with_value("observed", observed_values(document, *expectation))
      .with_texts("mismatches", *mismatches);
}

Json handle_cvars(const Server& server, const ControlRequest& request) {
  const std::string filter = util::to_lower(devctrl::protocol::request_str(request, "filter").value_or(""));
  Json section = state_section(server, "cvars");
  if (!section.is_object()) return section;
  Json kept = Json::object();
  for (const auto& [name, value] : section.items()) {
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
  if (name == "clients" || name == "scoreboard") return clients_section(server);
  if (name == "entities") return entities_section(server);
  if (name == "net") return net_section(server);
  if (name == "script") return script_section(server);
  return nullptr;
}

Json state_document(const Server& server, std::optional<std::string_view> section) {
  if (section) return Json::object({{std::string(*section), state_section(server, *section)}});
  Json document = Json::object();
  for (const std::string_view name : kSections) document[std::string(name)] = state_section(server, name);
  return document;
}

Json state_document_for(const Server& server, const Json& expectation) {
  Json document = Json::object();
  for (const std::string_view section : devctrl::protocol::expectation_sections(expectation, kSections)) {
    document[std::string(section)] = state_section(server, section);
  }
  return document;
}

namespace control {

Json usercmd_json(const UserCmd& command) {
  return ObjectBuilder()
      .add("angles", triple(static_cast<std::int32_t>(command.angles[0]), static_cast<std::int32_t>(command.angles[1]),
                            static_cast<std::int32_t>(command.angles[2])))
      .add("buttons", static_cast<std::int32_t>(command.buttons))
      .add("forwardmove", command.forward_move)
      .add("rightmove", command.right_move)
      .add("server_time", command.time)
      .add("weapon", command.weapon)
      .take();
}

std::expected<Json, std::string> handle_request(Server& server, const ControlRequest& request) {
  const std::string op = devctrl::protocol::request_str(request, "op").value_or("state");
  return run_op(server, op, request);
}

ControlOutcome handle(Server& server, const ControlRequest& request) {
  const std::string& cmd = request.cmd;
  if (cmd == "state") return reply(request, state_document(server, section_name(request)));
  if (cmd == "cvars") return reply(request, handle_cvars(server, request));
  if (cmd == "wait") return handle_wait(server, request);
  if (cmd == "assert") return handle_assert(server, request);
  if (cmd == "ping") return reply(request, Json::object({{"server", "orvik-server"}, {"ticks", server.frames_run}}));
  if (cmd == "quit") {
    server.quit = true;
    return reply(request, Json::object({{"quitting", true}}));
  }
  if (cmd == "exec" || cmd == "cvar") return reply(request, run_op(server, cmd, request));
  return reply(request, std::unexpected(fmt::format("no such command: {}", cmd)));
}

std::expected<Json, std::string> run_op(Server& server, std::string_view op, const ControlRequest& request) {
  using devctrl::protocol::request_bool;
  using devctrl::protocol::request_str;
  if (op == "exec") {
    const auto line = request_str(request, "line");
    if (!line) return std::unexpected(std::string("exec needs the line"));
    if (auto error = exec_text(server, *line)) return std::unexpected(std::move(*error));
    return Json::object({{"line", *line}, {"ok", true}});
  }
  if (op == "cvar") {
    const auto name = request_str(request, "name");
    if (!name) return std::unexpected(std::string("cvar needs a name"));
    if (auto value = request_str(request, "value")) {
      // The name goes into a console line: a ";" or blank in it would run a second command.
      if (!util::is_variable_name(*name)) return std::unexpected(fmt::format("invalid variable name: {}", *name));
      if (request_bool(request, "force").value_or(false)) {
        cvar::set(server.cvars, *name, *value);
      } else {
        std::ranges::replace(*value, '"', '\'');
        if (auto error = exec_text(server, fmt::format("set {} \"{}\"", *name, *value))) {
          return std::unexpected(std::move(*error));
        }
      }
    }
    const Cvar* cvar = cvar::find(server.cvars, *name);
    return Json::object({{"name", *name}, {"value", cvar ? Json(shown_value(*cvar)) : Json(nullptr)}});
  }
  if (op == "command_frame") {
    const auto collect_ms = devctrl::protocol::request_u64(request, "collect_ms").value_or(0);
    if (collect_ms > kMaxCollectMs) return std::unexpected(std::string("command_frame collect_ms must be at most 190"));
    const auto deadline = server.clock->now() + std::chrono::milliseconds(collect_ms);
    for (auto now = server.clock->now(); now < deadline; now = server.clock->now()) {
      server.network->handle_packet(server, deadline - now);
    }
    run_frames(server, 1);
    return state_section(server, "clients");
  }
  if (op == "state") {
    if (const auto what = request_str(request, "what")) return state_section(server, *what);
    return state_document(server);
  }
  return std::unexpected(fmt::format("no such server request: {}", op));
}

}  // namespace control
}  // namespace server
