// A control transport whose lines the test supplies and whose replies it reads back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devctrl/transport.h"

namespace devctrl::testing {

class FakeSink final : public ReplySink {
 public:
  std::vector<ReceivedLine> incoming;
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  std::size_t batch = SIZE_MAX;  // lines handed over per take

  void arrive(std::uint64_t conn, std::string text) { incoming.push_back({conn, std::move(text), false}); }

  std::vector<ReceivedLine> take_lines() override {
    const std::size_t n = std::min(batch, incoming.size());
    std::vector<ReceivedLine> taken(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
  }
  void send(std::uint64_t conn, std::string_view line) override { sent.emplace_back(conn, std::string(line)); }
};

}  // namespace devctrl::testing
