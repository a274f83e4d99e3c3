/*
 * Turns what the client-HUD steps need from the listen server into "server" requests sent through
 * the controlled session, either a console line to run or the state of its clients to read.
 * Nothing is cached: each lookup fetches the clients anew. An entry with a missing or mistyped
 * field simply does not match, while a failed request is passed up at once.
 */
#include "harness/stages/client_hud_server.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "harness/control/waits.h"
#include "harness/stages/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

constexpr auto kBotSearch = 20s;
constexpr auto kPoll = 500ms;

util::Result<Json> clients(control::ControlSession& session) {
  return control::request(session, Json{{"cmd", "server"}, {"op", "state"}, {"what", "clients"}});
}

// The result refers into the reply or to the shared empty array, so the caller must keep the reply
// alive while looping. A reply without a proper list reads as no clients.
const Json& clients_list(const Json& reply) {
  static const Json kNone = Json::array();
  const auto list = reply.find("clients");
  return list != reply.end() && list->is_array() ? *list : kNone;
}

bool is_flag(const Json& entry, std::string_view name) {
  const auto it = entry.find(name);
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

bool unsigned_equal(const Json& entry, std::string_view name, std::uint64_t want) {
  const auto it = entry.find(name);
  // A field that is not a whole number gives an empty optional, which never equals a number, so it
  // cannot match slot 0 by accident.
  return it != entry.end() && whole_count(&*it) == want;
}

}  // namespace

util::Result<void> server_exec(control::ControlSession& session, std::string_view line) {
  auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "exec"}, {"line", line}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<Json> set_bot_idle(control::ControlSession& session, std::string_view value) {
  return control::request(session,
                          Json{{"cmd", "server"}, {"op", "exec"}, {"line", fmt::format("set bot_idle {}", value)}});
}

util::Result<Json> server_client(control::ControlSession& session, std::uint64_t slot) {
  auto reply = clients(session);
  if (!reply) return reply;
  for (const Json& entry : clients_list(*reply)) {
    if (entry.is_object() && unsigned_equal(entry, "slot", slot)) return entry;
  }
  return util::fail(fmt::format("the server has no client {}", slot));
}

// Nothing here looks up the player's own team: the caller must pass the number of the team the bot
// should be on.
util::Result<std::uint64_t> find_enemy_bot(control::ControlSession& session, std::uint64_t team) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kBotSearch;
  for (;;) {
    auto reply = clients(session);
    if (!reply) return std::unexpected(std::move(reply.error()));
    for (const Json& entry : clients_list(*reply)) {
      if (!entry.is_object() || !is_flag(entry, "bot") || !unsigned_equal(entry, "team", team) ||
          !is_flag(entry, "alive")) {
        continue;
      }
      const auto slot = entry.find("slot");
      if (slot != entry.end() && whole_count(&*slot)) return *whole_count(&*slot);
      // A matching bot without a usable slot ends this look, and the next one starts from a fresh
      // reply.
      break;
    }
    // The deadline is tested after a look, so the server is asked at least once and there is no
    // pause after the last try.
    if (clock.now() >= deadline) return util::fail(fmt::format("no live bot on team {}", team));
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
  }
}

}  // namespace harness::client_hud
