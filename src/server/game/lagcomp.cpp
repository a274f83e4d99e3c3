/*
 * Keeps a ring of timed positions for each client and moves the clients' entities back along it
 * while a shot is traced. record feeds the rings as level time advances; rewind asks position_at
 * for each client's place at the shot time and notes the present origins in a list, from which
 * restore puts them back. Restore has to follow each rewind before other code reads the entities'
 * origins.
 */
#include "server/game/lagcomp.h"

#include <algorithm>

#include "server/core/cvar.h"

namespace server::lagcomp {
namespace {

bool in_play(const GameClient& c) {
  return c.connection_state == GameClient::kInGame && c.session_state == GameClient::kPlaying;
}

}  // namespace

void record(const Server& server, LagHistory& history) {
  const LevelState& level = server.level;
  if (history.rings.size() < level.clients.size()) history.rings.resize(level.clients.size());
  for (std::size_t n = 0; n < level.clients.size(); ++n) {
    const GameClient& c = level.clients[n];
    game::LagRing& ring = history.rings[n];
    const bool sampled = in_play(c) && c.ps.move_type <= 6 && n < level.entities.size() && level.entities[n].in_use() &&
                         level.entities[n].health > 0;
    if (!sampled) {
      // An emptied ring keeps position_at from interpolating between a death and the next spawn.
      ring.first = ring.count = 0;
      continue;
    }
    // Keeps times strictly rising, so the division in position_at never has a zero divisor.
    if (ring.count != 0 && ring.at(ring.count - 1).time >= level.level_time) continue;
    if (ring.count == game::kLagSamples) {
      // With first at 5, it moves to 6 and the new sample lands in (6 + 31) % 32 = 5, the slot
      // just given up.
      ring.first = (ring.first + 1) % game::kLagSamples;
      --ring.count;
    }
    ring.samples[(ring.first + ring.count) % game::kLagSamples] = {level.level_time,
                                                                   {c.ps.origin[0], c.ps.origin[1], c.ps.origin[2]}};
    ++ring.count;
  }
}

std::optional<Vec3> position_at(const LagHistory& history, std::uint16_t client, std::int32_t t) {
  if (client >= history.rings.size()) return std::nullopt;
  const game::LagRing& ring = history.rings[client];
  if (ring.count == 0 || t < ring.at(0).time) return std::nullopt;
  for (std::uint32_t i = 0; i < ring.count; ++i) {
    const game::PositionSample& s1 = ring.at(i);
    if (s1.time < t) continue;
    // At i = 0 the times are equal, given the check above, so at(i - 1) is never asked for -1.
    if (i == 0 || s1.time == t) return s1.origin;
    const game::PositionSample& s0 = ring.at(i - 1);
    // Samples at 1000 and 1050 with t = 1025 give f = 0.5.
    const float f = static_cast<float>(t - s0.time) / static_cast<float>(s1.time - s0.time);
    return Vec3{s0.origin[0] + (s1.origin[0] - s0.origin[0]) * f, s0.origin[1] + (s1.origin[1] - s0.origin[1]) * f,
                s0.origin[2] + (s1.origin[2] - s0.origin[2]) * f};
  }
  return ring.at(ring.count - 1).origin;
}

void rewind(Server& server, const LagHistory& history, std::int32_t shot_time, std::vector<MovedClient>& moved) {
  moved.clear();
  if (cvar::get_int(server.cvars, "g_antilag") == 0) return;
  LevelState& level = server.level;
  const std::int64_t age = std::int64_t{level.level_time} - shot_time;
  if (age > kMaxRewindMs) return;
  // At 20 frames a second this is 50 ms. Shots no older than one frame, or with a time ahead of
  // the level, are traced without a rewind.
  const std::int64_t frame = 1000 / std::max(cvar::get_int(server.cvars, "sv_fps"), 1);
  if (age <= frame) return;
  for (std::size_t n = 0; n < level.clients.size(); ++n) {
    if (!in_play(level.clients[n])) continue;
    const auto p = position_at(history, static_cast<std::uint16_t>(n), shot_time);
    if (!p || n >= level.entities.size() || !level.entities[n].in_use()) continue;
    moved.push_back({static_cast<std::uint16_t>(n), level.entities[n].origin});
    level.entities[n].origin = *p;
    if (server.game) game::link_entity(level, *server.game, static_cast<std::uint16_t>(n));
  }
}

void restore(Server& server, const std::vector<MovedClient>& moved) {
  LevelState& level = server.level;
  for (const MovedClient& m : moved) {
    // An entity freed during the trace is left alone.
    if (m.client >= level.entities.size() || !level.entities[m.client].in_use()) continue;
    level.entities[m.client].origin = m.origin;
    if (server.game) game::link_entity(level, *server.game, m.client);
  }
}

}  // namespace server::lagcomp
