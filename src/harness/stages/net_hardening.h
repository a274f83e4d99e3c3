// Helpers of the net-hardening stage.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace server {
struct GameClient;
}

namespace harness::net_hardening {

// The slot numbers s with start <= s < end whose connection is not free, ascending. Needs
// start <= end <= the number of records.
std::vector<std::size_t> occupied_slots(std::span<const server::GameClient> clients, std::size_t start, std::size_t end);

}  // namespace harness::net_hardening
