/*
 * Fills, ages and publishes the lists of a DebugDraw. A push overwrites the item's lifetime with
 * its frames argument, age() counts lifetimes down and removes what reaches zero, and publish()
 * copies what is left. Publishing does not clear the pending lists, so an item is published again
 * until it runs out.
 */
#include "server/script/debug_draw.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "util/utf8.h"

namespace server::script {

namespace debugdraw {

void push_line(DebugDraw& draw, DebugLine line, std::int32_t frames) {
  if (draw.lines.size() >= kMaxDebugLines) return;
  line.frames_left = frames;
  draw.lines.push_back(line);
}

void push_text(DebugDraw& draw, DebugText text, std::int32_t frames) {
  if (draw.texts.size() >= kMaxDebugTexts) return;
  text.text.resize(util::utf8_prefix(text.text, kDebugTextBytes).size());
  text.frames_left = frames;
  draw.texts.push_back(std::move(text));
}

// An item pushed with 1 frame goes at the next call, one with 3 at the third; zero or less also
// goes at the next call.
void age(DebugDraw& draw) {
  // Saturating: a duration of the smallest int must not wrap to a long life.
  const auto older = [](std::int32_t& left) {
    if (left > std::numeric_limits<std::int32_t>::min()) --left;
    return left <= 0;
  };
  std::erase_if(draw.lines, [&](DebugLine& line) { return older(line.frames_left); });
  std::erase_if(draw.texts, [&](DebugText& text) { return older(text.frames_left); });
}

void publish(DebugDraw& draw) {
  draw.published_lines.assign(draw.lines.begin(), draw.lines.end());
  draw.published_texts.assign(draw.texts.begin(), draw.texts.end());
}

}  // namespace debugdraw
}  // namespace server::script
