// Test support: the listen server's process-wide state made new again between tests (no listen thread may
// run), so that one test's queued commands, replies or broken locks never reach the next.
#pragma once

#include <memory>

#include "client/listen/debug_lists.h"
#include "client/listen/listen.h"
#include "util/check.h"

namespace listen::testing {

inline void reset_shared() {
  ListenShared& state = shared();
  ORVIK_CHECK(!state.claimed, "the listen state is reset while a listen server runs");
  std::destroy_at(&state);
  std::construct_at(&state);
  SharedDebugLists& lists = shared_debug_lists();
  std::destroy_at(&lists);
  std::construct_at(&lists);
}

// Leaves the lock broken, as a holder that failed half-way through a change would.
template <class T>
void break_lock(util::PoisonMutex<T>& mutex) {
  try {
    auto held = mutex.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace listen::testing
