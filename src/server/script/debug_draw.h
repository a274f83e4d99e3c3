// Debug lines and texts that scripts queue for an in-process client to draw: two bounded pending lists
// aged early in every server frame and copied to the published lists at its end. A full list drops what
// comes next without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/value.h"

namespace server::script {

inline constexpr std::size_t kMaxDebugLines = 2048;
inline constexpr std::size_t kMaxDebugTexts = 1024;
inline constexpr std::size_t kDebugTextBytes = 95;

struct DebugLine {
  gsc::Vec3 start;
  gsc::Vec3 end;
  gsc::Vec3 colour{1, 1, 1};
  float alpha = 1.0f;
  bool depth_test = false;
  std::int32_t frames_left = 0;
};

struct DebugText {
  std::string text;
  gsc::Vec3 origin;
  gsc::Vec3 colour{1, 1, 1};
  float alpha = 1.0f;
  float scale = 1.0f;
  std::int32_t frames_left = 0;
};

struct DebugDraw {
  std::vector<DebugLine> lines;
  std::vector<DebugText> texts;
  std::vector<DebugLine> published_lines;  // lifetimes not meaningful
  std::vector<DebugText> published_texts;
};

namespace debugdraw {

void push_line(DebugDraw& draw, DebugLine line, std::int32_t frames);
// The text is cut to 95 bytes at a character boundary first.
void push_text(DebugDraw& draw, DebugText text, std::int32_t frames);
void age(DebugDraw& draw);
void publish(DebugDraw& draw);

}  // namespace debugdraw

}  // namespace server::script
