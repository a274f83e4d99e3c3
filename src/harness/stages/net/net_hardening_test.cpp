/*
 * Checks the slot search on seven hand-made client records, without a server or a socket.
 */
#include "harness/stages/net/net_hardening.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/client.h"

namespace harness {
namespace {

TEST(ListHelpers, OccupiedSlotsInTheRange) {
  std::vector<server::GameClient> clients(7);
  clients[1].connection_state = server::GameClient::kInGame;
  clients[2].connection_state = server::GameClient::kInGame;
  clients[4].connection_state = server::GameClient::kConnecting;
  clients[6].connection_state = server::GameClient::kInGame;
  // Slot 2 is counted and slot 6 is not, because the end is exclusive. Slot 4 counts although it
  // is only connecting.
  EXPECT_EQ(net_hardening::occupied_slots(clients, 2, 6), (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(net_hardening::occupied_slots(clients, 0, 7), (std::vector<std::size_t>{1, 2, 4, 6}));
  // The range holds slot 3 alone, which was left as constructed and so reads as free.
  EXPECT_TRUE(net_hardening::occupied_slots(clients, 3, 4).empty());
}

}  // namespace
}  // namespace harness
