// Fills a test server's level for golden texts: clients in each connection state with their network
// records (address, qport, ping, time since the last packet), bots, clients the game has disconnected
// but the frame has not yet freed, and the match counters.
//
//   ServerFixture f;
//   LevelBuilder(f).in_game(0, {.name = "Ann", .record = net_record("10.0.0.2:28960", 7, 48, 16)})
//                  .bot(1, {.name = "bot1"})
//                  .connecting(2, {.name = "Cy"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "net/address.h"
#include "server/core/testing/server_fixture.h"

namespace server::testing {

inline ClientNetRecord net_record(std::string_view address, std::uint16_t qport, std::optional<std::int32_t> ping,
                                  std::int64_t ms_since_last_packet) {
  ClientNetRecord record;
  record.address = net::parse_address(address);
  EXPECT_TRUE(record.address.has_value()) << address;
  record.qport = qport;
  record.average_ping = ping;
  record.ms_since_last_packet = ms_since_last_packet;
  return record;
}

struct ClientSpec {
  std::string name = "player";
  std::int32_t score = 0;
  std::uint8_t team = GameClient::kTeamNone;
  std::uint8_t session_state = GameClient::kPlaying;
  std::optional<ClientNetRecord> record = std::nullopt;
};

class LevelBuilder {
 public:
  explicit LevelBuilder(ServerFixture& fixture) : f_(fixture) {
    if (f_.server->level.clients.empty()) f_.start_map();
  }

  LevelBuilder& in_game(std::uint16_t slot, ClientSpec spec = {}) {
    apply(f_.client_in_game(slot, spec.name), slot, spec);
    return *this;
  }
  LevelBuilder& connecting(std::uint16_t slot, ClientSpec spec = {}) {
    GameClient& client = f_.client_in_game(slot, spec.name);
    client.connection_state = GameClient::kConnecting;
    apply(client, slot, spec);
    return *this;
  }
  LevelBuilder& bot(std::uint16_t slot, ClientSpec spec = {}) {
    GameClient& client = f_.bot_in_game(slot);
    client.name = spec.name;
    spec.record.reset();  // bots have no network record
    apply(client, slot, spec);
    return *this;
  }
  // In game, but already on the pending-disconnect list.
  LevelBuilder& leaving(std::uint16_t slot, ClientSpec spec = {}) {
    in_game(slot, std::move(spec));
    f_.server->level.pending_disconnects.push_back(slot);
    return *this;
  }
  LevelBuilder& counters(const MatchCounters& counters) {
    f_.server->level.counters = counters;
    return *this;
  }
  LevelBuilder& clock(std::uint64_t frames_run, std::int32_t level_time) {
    f_.server->frames_run = frames_run;
    f_.server->level_time = level_time;
    return *this;
  }

 private:
  void apply(GameClient& client, std::uint16_t slot, const ClientSpec& spec) {
    client.score = spec.score;
    client.team = spec.team;
    client.session_state = spec.session_state;
    if (spec.record) f_.network->records[slot] = *spec.record;
  }

  ServerFixture& f_;
};

}  // namespace server::testing
