#include "client/hud/debug.h"

namespace hud::debug {

void draw_shared_debug(DebugDrawCounts& slot, DebugDrawer& drawer, listen::SharedDebugLists& lists) {
  const auto held = lists.lock();
  // A thread failed half-way through filling them: nothing in them can be trusted.
  if (held.poisoned()) return;
  slot = drawer.draw(*held);
}

}  // namespace hud::debug
