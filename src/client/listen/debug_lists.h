// The listen server's script debug lines and texts as the client draws them: one process-wide copy of what
// the server's debug draw published at the end of its last frame, behind one lock. The listen-server thread
// writes it; the client's frame reads it under the same lock. A thread that fails while it holds the lock
// leaves it poisoned, and the readers then draw nothing.
#pragma once

#include <vector>

#include "server/script/debug_draw.h"
#include "util/poison_mutex.h"

namespace listen {

struct DebugDrawLists {
  std::vector<server::script::DebugLine> lines;
  std::vector<server::script::DebugText> texts;
};

using SharedDebugLists = util::PoisonMutex<DebugDrawLists>;

SharedDebugLists& shared_debug_lists();

// Copies the published lists of a server frame into the shared store (a poisoned store is left alone).
void publish_debug(SharedDebugLists& shared, const server::script::DebugDraw& draw);

}  // namespace listen
