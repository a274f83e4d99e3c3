// The listen server's script debug lines and texts on the client's frame. The lists are shared with the
// listen-server thread; this takes their one lock, hands them to the frame's debug drawer (projection,
// clipping and the 2D batch) and keeps what it drew. A poisoned lock draws nothing.
//
//   hud::debug::DebugDrawCounts counts;                    // the frame sets the slot to zeros first
//   hud::debug::draw_shared_debug(counts, drawer);
#pragma once

#include <cstdint>

#include "client/listen/debug_lists.h"

namespace hud::debug {

struct DebugDrawCounts {
  std::uint32_t lines = 0;
  std::uint32_t texts = 0;
  bool operator==(const DebugDrawCounts&) const = default;
};

// Draws the locked lists for the frame and says how many lines and texts it drew.
class DebugDrawer {
 public:
  virtual ~DebugDrawer() = default;
  virtual DebugDrawCounts draw(const listen::DebugDrawLists& lists) = 0;
};

// Under the lists' lock: the drawer's counts into `slot`, or the slot unchanged when the lock is poisoned.
void draw_shared_debug(DebugDrawCounts& slot, DebugDrawer& drawer,
                       listen::SharedDebugLists& lists = listen::shared_debug_lists());

}  // namespace hud::debug
