/*
 * Finds clients in the server's state, waits for them to live again, and stands a bot at a chosen
 * distance from the player. A lookup fetches a new client list and copies one record out of it, so
 * a record is a snapshot, and changes are found by comparing an older one with a newer one. The
 * waits read and test first and look at the deadline afterwards, so they get at least one reading.
 * place_bot builds on these lookups and keeps session errors apart from placements that were
 * merely lost.
 */
#include "harness/stages/client_hud/client_hud_server.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"

#include "harness/control/waits.h"
#include "harness/stages/common/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

constexpr auto kBotSearch = 20s;
// place_bot also uses this pause as the gap between its two samples, so a change here alters how
// long a bot has to hold its spot.
constexpr auto kPoll = 500ms;

util::Result<Json> clients(control::ControlSession& session) {
  return control::request(session, Json{{"cmd", "server"}, {"op", "state"}, {"what", "clients"}});
}

// The result refers into `reply`, which must outlive it. A reply without a clients array gives a
// shared empty list, so callers find no client instead of failing here.
const Json& clients_list(const Json& reply) {
  static const Json kNone = Json::array();
  const auto list = reply.find("clients");
  return list != reply.end() && list->is_array() ? *list : kNone;
}

// A missing member counts as false, and so does one that is not a boolean, such as the number 1.
bool is_flag(const Json& entry, std::string_view name) {
  const auto it = entry.find(name);
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

bool unsigned_equal(const Json& entry, std::string_view name, std::uint64_t want) {
  const auto it = entry.find(name);
  return it != entry.end() && whole_count(&*it) == want;
}

}  // namespace

util::Result<void> set_bot_idle(control::ControlSession& session, std::string_view value) {
  return server_exec(session, fmt::format("set bot_idle {}", value));
}

// An absent slot is an error and not an empty record, so the waits below stop at once when their
// client is no longer listed.
util::Result<Json> server_client(control::ControlSession& session, std::uint64_t slot) {
  auto reply = clients(session);
  if (!reply) return reply;
  for (const Json& entry : clients_list(*reply)) {
    if (entry.is_object() && unsigned_equal(entry, "slot", slot)) return entry;
  }
  return util::fail(fmt::format("the server has no client {}", slot));
}

// `team` is the team the bot itself must be on. The first live match in list order is taken.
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
      // A match without a usable slot ends this pass; the deadline is checked and a new list is
      // fetched.
      break;
    }
    if (clock.now() >= deadline) return util::fail(fmt::format("no live bot on team {}", team));
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
  }
}

std::string json_of(const Json& record, std::string_view name) { return devctrl::protocol::to_text(member_or_null(record, name)); }

bool alive(const Json& record) { return member_or_null(record, "alive") == Json(true); }

// Being alive in two records does not prove one life, since a client can die and respawn between
// them; a different spawn_count reveals that.
bool same_spawn(const Json& a, const Json& b) {
  return devctrl::protocol::json_equal(member_or_null(a, "spawn_count"), member_or_null(b, "spawn_count"));
}

// Waits for the server's view first and then up to 10 s more for the client's. The returned record
// was read before that second wait, so its health and origin date from then.
util::Result<Json> wait_person_alive(control::ControlSession& session, std::uint64_t person) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 15s;
  for (;;) {
    auto record = server_client(session, person);
    if (!record) return record;
    if (alive(*record) && number_or_zero(&member_or_null(*record, "health")) > 0) {
      auto seen = control::expect_within(session, Json{{"player.alive", true}}, 10s,
                                         "the client never saw the person alive again");
      if (!seen) return std::unexpected(std::move(seen.error()));
      return record;
    }
    if (clock.now() >= deadline) return util::fail(fmt::format("the person did not respawn: {}", describe_client(*record)));
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
  }
}

// A bot that is alive at the first reading ends the wait at once, with no look at spawn_count, so
// the call has a meaning only after the bot's death was seen.
util::Result<void> wait_bot_respawn(control::ControlSession& session, std::uint64_t bot, std::string_view label) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 30s;
  for (;;) {
    auto record = server_client(session, bot);
    if (!record) return std::unexpected(std::move(record.error()));
    if (alive(*record)) return {};
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("{}: bot {} never respawned: {}", label, bot, describe_client(*record)));
    }
    if (auto paused = control::wait_frames(session, kPoll); !paused) return paused;
  }
}

std::string describe_client(const Json& record) {
  return fmt::format("weapon {} weapons {} alive {} health {} spawn_count {} deaths {} shots {} origin {}",
                     json_of(record, "weapon_name"), json_of(record, "weapons"), json_of(record, "alive"),
                     json_of(record, "health"), json_of(record, "spawn_count"), json_of(record, "deaths"),
                     json_of(record, "shots"), json_of(record, "origin"));
}

// Tries up to ten distances. A spot that does not hold is passed over if the bot survived it; a
// death of the bot or the person gives Lost with the reasons so far, and a failed request is
// returned as an error.
util::Result<Placement> place_bot(control::ControlSession& session, std::uint64_t bot, std::uint64_t person,
                                  const Json& person_before, std::size_t& counter) {
  constexpr int kTries = 10;
  std::vector<std::string> passed_over;
  for (int tries = 0; tries < kTries; ++tries) {
    // The caller's counter moves on with each try and wraps round the table, so a later call
    // continues with the next distance instead of repeating the first.
    const int distance = kPlacementDistances[counter % kPlacementDistances.size()];
    ++counter;
    // The record is read anew for each try, so health lost at an earlier spot is not held against
    // the next one.
    auto r0 = server_client(session, bot);
    if (!r0) return std::unexpected(std::move(r0.error()));
    if (!alive(*r0)) {
      return Placement{Lost{fmt::format("bot {} was dead before its placement at {}: {}; passed over: [{}]", bot, distance,
                                        describe_client(*r0), fmt::join(passed_over, "; "))}};
    }
    if (auto moved = server_exec(session, fmt::format("devtele {} near {} {}", bot, person, distance)); !moved) {
      passed_over.push_back(fmt::format("dist {}: {}", distance, moved.error().message));
      continue;
    }
    auto r1 = server_client(session, bot);
    if (!r1) return std::unexpected(std::move(r1.error()));
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
    auto r2 = server_client(session, bot);
    if (!r2) return std::unexpected(std::move(r2.error()));
    auto p = server_client(session, person);
    if (!p) return std::unexpected(std::move(p.error()));
    // The person must still be in the life the caller recorded, as the distance to someone who has
    // respawned elsewhere says nothing about the spot.
    if (!same_spawn(*p, person_before) || !alive(*p)) {
      return Placement{Lost{fmt::format("the person died while the bot was placed at {} (deaths {} -> {}, health {})",
                                        distance, json_of(person_before, "deaths"), json_of(*p, "deaths"),
                                        json_of(*p, "health"))}};
    }
    std::optional<std::string> problem;
    const std::pair<std::string_view, const Json*> samples[] = {{"right after devtele", &*r1}, {"at the next poll", &*r2}};
    // Distances may be negative, but the measured one cannot be, so the size alone is compared.
    const double wanted = std::abs(distance);
    for (const auto& [label, sample] : samples) {
      if (!alive(*sample) || !same_spawn(*sample, *r0)) {
        problem = fmt::format("the bot died {}", label);
        break;
      }
      const double health_before = number_or_zero(&member_or_null(*r0, "health"));
      const double health_now = number_or_zero(&member_or_null(*sample, "health"));
      if (health_now < health_before) {
        problem = fmt::format("the bot lost health {} ({} -> {})", label, json_of(*r0, "health"), json_of(*sample, "health"));
        break;
      }
      const auto at = [](const Json& record, std::size_t i) {
        const Json& origin = member_or_null(record, "origin");
        return origin.is_array() && origin.size() > i ? number_or_zero(&origin[i]) : 0.0;
      };
      // Height is left out, so a bot on a slope or step can still pass. With 300 wanted, 307 is
      // accepted and 309 is not.
      const double apart = std::hypot(at(*sample, 0) - at(*p, 0), at(*sample, 1) - at(*p, 1));
      if (std::abs(apart - wanted) > 8) {
        problem = fmt::format("the bot stands {:.1f} units from the person {}, not {}", apart, label, wanted);
        break;
      }
    }
    if (!problem) return Placement{Placed{std::move(*r2)}};
    std::string detail = fmt::format("dist {}: {}; person origin {}; bot before devtele: {}; right after: {}; at the next poll: {}",
                                     distance, *problem, json_of(*p, "origin"), describe_client(*r0), describe_client(*r1),
                                     describe_client(*r2));
    // The later sample decides: a bot still in its first life can be moved again, otherwise the
    // placement is over.
    if (alive(*r2) && same_spawn(*r2, *r0)) {
      passed_over.push_back(std::move(detail));
      continue;
    }
    return Placement{Lost{fmt::format("bot {} died at its spot: {}; passed over: [{}]", bot, detail, fmt::join(passed_over, "; "))}};
  }
  return Placement{Lost{fmt::format("bot {}: no spot round the person held: [{}]", bot, fmt::join(passed_over, "; "))}};
}

}  // namespace harness::client_hud
