/*
 * Lists the client slots in use within a half-open range.
 */
#include "harness/stages/net_hardening.h"

#include "server/core/client.h"
#include "util/check.h"

namespace harness::net_hardening {

std::vector<std::size_t> occupied_slots(std::span<const server::GameClient> clients, std::size_t start, std::size_t end) {
  // Checked before the loop, since an end past the records would index outside the span. Equal
  // bounds pass and give an empty list.
  ORVIK_CHECK(start <= end && end <= clients.size(), "occupied_slots: start <= end <= the number of clients");
  std::vector<std::size_t> slots;
  for (std::size_t slot = start; slot < end; ++slot) {
    if (clients[slot].connection_state != server::GameClient::kFree) slots.push_back(slot);
  }
  return slots;
}

}  // namespace harness::net_hardening
