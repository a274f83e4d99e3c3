// The temporary events raised since a mark, oldest first (header only, included by *_test.cpp files only),
// for tests of the code that raises them: fire, missiles, deaths, script builtins.
//
//   tempev::testing::Recorder events(level.temp_events);
//   ... fire a shot ...
//   EXPECT_EQ(events.codes(), (std::vector<std::uint8_t>{135, 128}));
#pragma once

#include <cstdint>
#include <vector>

#include "server/game/tempev/tempev.h"

namespace server::tempev::testing {

class Recorder {
 public:
  explicit Recorder(const TempEventRing& ring) : ring_(ring) { mark(); }
  // Forgets what was raised so far.
  void mark() { sequence_ = ring_.sequence; }
  // At most the ring's 62 latest; sequences run 1 to 255, so 255 raised in a row look like none.
  std::vector<net::EntityState> states() const {
    std::vector<net::EntityState> out;
    if (ring_.slots.empty()) return out;
    const int raised = (ring_.sequence - sequence_ + 255) % 255;
    const int kept = raised < kTempEventSlots ? raised : kTempEventSlots;
    const int first = (ring_.next - kept + kTempEventSlots * 2) % kTempEventSlots;
    for (int i = 0; i < kept; ++i) out.push_back(ring_.slots[(first + i) % kTempEventSlots].state);
    return out;
  }
  std::vector<std::uint8_t> codes() const {
    std::vector<std::uint8_t> out;
    for (const net::EntityState& s : states()) out.push_back(s.event);
    return out;
  }

 private:
  const TempEventRing& ring_;
  std::uint8_t sequence_ = 0;
};

}  // namespace server::tempev::testing
