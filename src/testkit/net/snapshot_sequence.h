// Snapshots built one after another for tests of what the client reads out of them: temp events, general
// entities with a timed event, and ordinary entities whose event slots advance. Each `next` starts a new
// snapshot at a later server time; the entities are kept in ascending number order as the wire delivers.
//
//   testkit::SnapshotSequence seq;
//   seq.next(1000).temp_event(960, 135, 7);
//   seq.next(1050).slots(5, net::entity_type::kMissile, 2, {{146, 3}});
//   events::scan_snapshot(state, seq.frame());
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "net/entity_state.h"
#include "net/snapshot.h"

namespace testkit {

class SnapshotSequence {
 public:
  SnapshotSequence& next(std::int32_t server_time) {
    frame_ = net::SnapshotFrame{};
    frame_.server_time = server_time;
    frame_.number = ++number_;
    return *this;
  }

  // A temp-event entity of that code and sequence.
  SnapshotSequence& temp_event(std::uint16_t number, std::uint8_t code, std::uint8_t sequence,
                               std::uint8_t parameter = 0) {
    net::EntityState& e = add(number, net::entity_type::kTempEvent);
    e.event = code;
    e.event_parm = parameter;
    e.event_sequence = sequence;
    return *this;
  }

  // A general entity carrying a timed event from `start` to `end` (ms of the server clock).
  SnapshotSequence& timed_event(std::uint16_t number, std::uint8_t code, std::uint8_t sequence, std::int32_t start,
                                std::int32_t end) {
    net::EntityState& e = add(number, net::entity_type::kGeneral);
    e.flags |= kTimedEventFlag;
    e.event = code;
    e.event_sequence = sequence;
    e.param_a = static_cast<std::uint32_t>(start);
    e.param_b = static_cast<std::uint32_t>(end);
    return *this;
  }

  // An ordinary entity whose newest events are `newest_last` (code, parameter), the last one current.
  SnapshotSequence& slots(std::uint16_t number, std::uint8_t type, std::uint8_t sequence,
                          std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> newest_last = {}) {
    net::EntityState& e = add(number, type);
    e.event_sequence = sequence;
    std::size_t back = newest_last.size();
    for (const auto& [code, parameter] : newest_last) {
      --back;
      if (back == 0) {
        e.event = code;
        e.event_parm = parameter;
      } else if (back <= 3) {
        e.older_events[back - 1] = code;
        e.older_event_parms[back - 1] = parameter;
      }
    }
    return *this;
  }

  // Any entity state; the last one added, for further fields.
  net::EntityState& add(std::uint16_t number, std::uint8_t type) {
    net::EntityState e = net::snapshot::new_entity_state(number);
    e.type = type;
    e.other_num = 1023;
    auto at = std::lower_bound(frame_.entities.begin(), frame_.entities.end(), number,
                               [](const net::EntityState& s, std::uint16_t n) { return s.number < n; });
    return *frame_.entities.insert(at, e);
  }

  // The snapshot shows a kill-cam replay (its follow record's archive time set).
  SnapshotSequence& kill_cam() {
    frame_.follow = net::FollowView{};
    frame_.follow->archive_ms = 1;
    return *this;
  }

  net::SnapshotFrame& frame() { return frame_; }

  static constexpr std::uint32_t kTimedEventFlag = 0x10000;

 private:
  net::SnapshotFrame frame_;
  std::uint32_t number_ = 0;
};

}  // namespace testkit
