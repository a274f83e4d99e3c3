// Small routines the stages share: counting recorded check steps by name, writing JSON side files and the
// bytes of a rectangle of a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/report/stage_report.h"

namespace harness::stages {

// A report of the stage, Skipped for the reason.
StageReport skipped(std::string_view stage, std::string_view reason);

// `count` plus 1 when `step` is a JSON object whose "step" member is a text beginning with `prefix`
// (bytes compared exactly); `count` otherwise. Folded over a run's step records it counts them by prefix.
std::size_t count_steps_with_prefix(std::size_t count, const nlohmann::json& step, std::string_view prefix);

// Writes the value as JSON indented by two blanks a level, replacing the file; nothing on success, else
// the error's text ("{path}: {error}"). A folder that does not exist is an error and nothing is created.
std::optional<std::string> write_json_pretty(const std::filesystem::path& file, const nlohmann::json& value);

// Start-up words that set each cvar in order: "+set", the name, the value.
std::vector<std::string> set_words(std::span<const std::pair<std::string, std::string>> cvars);

// The bytes of the rectangle x0 <= x < x1, y0 <= y < y1 of an RGB picture (3 bytes a pixel, rows one after
// another, `width` pixels a row), row by row. The rectangle lies inside the picture.
std::vector<std::uint8_t> rect_bytes(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t x0, std::size_t x1,
                                     std::size_t y0, std::size_t y1);

// Of the rectangle x0 <= x < x1, y0 <= y < y1 of two RGB pictures of `width` pixels a row, the pixels in
// which some channel differs by `step` or more; a pixel that either picture does not hold counts as unchanged.
std::size_t changed_pixels(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t width,
                           std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, int step);

// The lines of a text (split at line feeds, a carriage return before one dropped) that begin "FAIL ".
std::vector<std::string> fail_lines(std::string_view text);

}  // namespace harness::stages
