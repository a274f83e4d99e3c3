/*
 * Turns JSON step records, RGB bytes, cvar pairs and text into counts, byte copies, word lists and
 * reports. The functions share no state and do not call one another, so callers may use them in
 * any order. The two picture routines index pixels alike, (row * width + x) * 3, but treat short
 * data differently: rect_bytes requires its rectangle to fit, changed_pixels compares what both
 * pictures hold.
 */
#include "harness/stages/common/support.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>

#include "harness/report/json_writer.h"
#include "harness/stages/common/lines.h"
#include "platform/whole_file.h"
#include "util/check.h"

namespace harness::stages {

StageReport skipped(std::string_view stage, std::string_view reason) {
  StageReport report = StageReport::make(std::string(stage), Status::Skipped);
  report.reason = std::string(reason);
  return report;
}

std::size_t count_steps_with_prefix(std::size_t count, const nlohmann::json& step, std::string_view prefix) {
  if (!step.is_object()) return count;
  const auto name = step.find("step");
  // The type is tested first because get_ref throws on a value that is not a string.
  if (name == step.end() || !name->is_string()) return count;
  return name->get_ref<const std::string&>().starts_with(prefix) ? count + 1 : count;
}

std::optional<std::string> write_json_pretty(const std::filesystem::path& file, const nlohmann::json& value) {
  if (auto written = platform::replace_file(file, json::to_pretty_text(value)); !written) return written.error();
  return std::nullopt;
}

std::vector<std::string> set_words(std::span<const std::pair<std::string, std::string>> cvars) {
  std::vector<std::string> words;
  // Name and value stay separate words, so a value with blanks in it needs no quoting here.
  words.reserve(cvars.size() * 3);
  for (const auto& [name, value] : cvars) {
    words.emplace_back("+set");
    words.push_back(name);
    words.push_back(value);
  }
  return words;
}

std::vector<std::uint8_t> rect_bytes(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t x0, std::size_t x1,
                                     std::size_t y0, std::size_t y1) {
  // The far corner of the last row bounds the whole read: width 3, x1 = 3, y1 = 3 needs (2 * 3 +
  // 3) * 3 = 27 bytes. With no rows that test is skipped, since y1 - 1 would wrap at y1 = 0.
  ORVIK_CHECK(x0 <= x1 && x1 <= width && y0 <= y1 && (y1 == y0 || ((y1 - 1) * width + x1) * 3 <= rgb.size()),
              "rect_bytes: a rectangle inside the picture");
  std::vector<std::uint8_t> bytes;
  bytes.reserve((x1 - x0) * (y1 - y0) * 3);
  for (std::size_t row = y0; row < y1; ++row) {
    const auto first = rgb.begin() + static_cast<std::ptrdiff_t>((row * width + x0) * 3);
    bytes.insert(bytes.end(), first, first + static_cast<std::ptrdiff_t>((x1 - x0) * 3));
  }
  return bytes;
}

std::size_t changed_pixels(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t width,
                           std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, int step) {
  // Only the pixels both pictures hold are compared: the rows cut where the shorter one ends, so the pass
  // itself checks no bounds.
  const std::size_t held = std::min(a.size(), b.size()) / 3;
  std::size_t changed = 0;
  for (std::size_t y = y0; y < y1; ++y) {
    const std::size_t row = y * width;
    // Later rows start further on, so none of them can hold a shared pixel either. Past this test
    // row < held, which keeps held - row below from wrapping.
    if (row + x0 >= held) break;
    // With width 4 and 6 pixels held, row 1 starts at pixel 4 and is cut to x < 2.
    const std::size_t end = std::min(x1, held - row);
    const std::uint8_t* pa = a.data() + (row + x0) * 3;
    const std::uint8_t* pb = b.data() + (row + x0) * 3;
    for (std::size_t x = x0; x < end; ++x, pa += 3, pb += 3) {
      // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and not a wrapped
      // value.
      const bool moved = std::abs(pa[0] - pb[0]) >= step || std::abs(pa[1] - pb[1]) >= step ||
                         std::abs(pa[2] - pb[2]) >= step;
      changed += moved ? 1 : 0;
    }
  }
  return changed;
}

std::vector<std::string> fail_lines(std::string_view text) {
  std::vector<std::string> lines;
  stages::LineCursor cursor(text);
  while (const auto line = cursor.next()) {
    if (line->starts_with("FAIL ")) lines.emplace_back(*line);
  }
  return lines;
}

}  // namespace harness::stages
