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
  if (name == step.end() || !name->is_string()) return count;
  return name->get_ref<const std::string&>().starts_with(prefix) ? count + 1 : count;
}

std::optional<std::string> write_json_pretty(const std::filesystem::path& file, const nlohmann::json& value) {
  if (auto written = platform::replace_file(file, json::to_pretty_text(value)); !written) return written.error();
  return std::nullopt;
}

std::vector<std::string> set_words(std::span<const std::pair<std::string, std::string>> cvars) {
  std::vector<std::string> words;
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
  const std::size_t held = std::min(a.size(), b.size());
  std::size_t changed = 0;
  for (std::size_t y = y0; y < y1; ++y) {
    for (std::size_t x = x0; x < x1; ++x) {
      const std::size_t at = (y * width + x) * 3;
      if (at + 3 > held) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int{a[at + c]} - int{b[at + c]}) >= step) {
          ++changed;
          break;
        }
      }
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
