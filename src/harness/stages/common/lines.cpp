/*
 * Cuts text into lines and lines into fields without copying, by shrinking a view from the front.
 * Both number readers pass their fields through finite_field and drop what it refuses, so "1,x,2"
 * gives {1, 2} and an index in the result is not a column number.
 */
#include "harness/stages/common/lines.h"

#include <cmath>

#include "devctrl/protocol.h"

namespace harness::stages {

std::optional<double> finite_field(std::string_view field) {
  const auto number = devctrl::protocol::read_decimal_word(field);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<std::string_view> LineCursor::next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t end = rest_.find('\n');
  std::string_view line = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  // Only a CR right before a line feed goes; an unterminated last line "a\r" keeps it.
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::vector<double>> csv_numbers(LineCursor& lines) {
  const auto line = lines.next();
  if (!line) return std::nullopt;
  std::vector<double> numbers;
  std::string_view rest = *line;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (const auto number = finite_field(rest.substr(0, comma))) numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return numbers;
}

std::vector<double> line_numbers(std::string_view line, std::string_view separator) {
  std::vector<double> numbers;
  for (;;) {
    // An empty separator would match at 0 and never advance, so the whole line counts as one
    // field.
    const std::size_t at = separator.empty() ? std::string_view::npos : line.find(separator);
    if (const auto number = finite_field(line.substr(0, at))) numbers.push_back(*number);
    if (at == std::string_view::npos) break;
    line.remove_prefix(at + separator.size());
  }
  return numbers;
}

}  // namespace harness::stages
