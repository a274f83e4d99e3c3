/*
 * Turns a frame's events into stance requests in their order, adds a stand request last when the
 * weapon changed, then stores the weapon for the next call.
 */
#include "client/netplay/event_requests.h"

namespace netplay {
namespace {

constexpr std::int32_t kStand = 0;
constexpr std::int32_t kCrouch = 256;
constexpr std::int32_t kProne = 512;

}  // namespace

EventRequests event_requests(EventTracker& tracker, const sim::state::PlayerState& ps,
                             std::span<const PlayerEvent> events) {
  EventRequests out;
  for (const PlayerEvent& event : events) {
    switch (event.code) {
      case 6: out.requests.push_back(kStand); break;
      case 7: out.requests.push_back(kProne); break;
      case 8: out.requests.push_back(kCrouch); break;
      case 11: out.event11_seen = true; break;
      case 14: out.event14_seen = true; break;
      default: break;
    }
  }
  out.bit11_set = (ps.move_flags & (1u << 11)) != 0;
  // The weapon number travels in 16 bits.
  const auto weapon = static_cast<std::uint16_t>(ps.weapon);
  // On the first frame known is 0, so no weapon counts as a change. A change also drops an event
  // 11 seen this frame.
  if (tracker.known == 1 && tracker.last_weapon != weapon) {
    out.requests.push_back(kStand);
    out.event11_seen = false;
  }
  tracker = EventTracker{1, weapon};
  return out;
}

}  // namespace netplay
