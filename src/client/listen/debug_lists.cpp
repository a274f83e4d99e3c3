/*
 * Keeps one shared copy of the debug lists and replaces both under one lock, so they stay paired.
 */
#include "client/listen/debug_lists.h"

namespace listen {

SharedDebugLists& shared_debug_lists() {
  static SharedDebugLists lists;
  return lists;
}

void publish_debug(SharedDebugLists& shared, const server::script::DebugDraw& draw) {
  auto held = shared.lock();
  if (held.poisoned()) return;
  held->lines = draw.published_lines;
  held->texts = draw.published_texts;
}

}  // namespace listen
