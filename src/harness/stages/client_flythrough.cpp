/*
 * Cuts text into lines and lines into numbers, and turns display records into JSON. The cursor
 * only views its text, which must outlive it and the lines it gives. Each csv_numbers call takes
 * one line off the cursor, while line_numbers works on a line already in hand.
 */
#include "harness/stages/client_flythrough.h"

#include "devctrl/protocol.h"

namespace harness::client_flythrough {

std::optional<std::string_view> LineCursor::next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t end = rest_.find('\n');
  std::string_view line = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  // Only a line closed by a line feed loses its carriage return: "a\r\nb\r" gives "a", then "b\r".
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
    // A field that is no number leaves no gap, so "1,x,3" gives two numbers, 1 and 3.
    if (const auto number = devctrl::protocol::read_decimal_word(rest.substr(0, comma))) numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return numbers;
}

std::vector<double> line_numbers(std::string_view line, std::string_view separator) {
  std::vector<double> numbers;
  for (;;) {
    // An empty separator would be found at 0 for ever, so the line is then one field.
    const std::size_t at = separator.empty() ? std::string_view::npos : line.find(separator);
    if (const auto number = devctrl::protocol::read_decimal_word(line.substr(0, at))) numbers.push_back(*number);
    if (at == std::string_view::npos) break;
    line.remove_prefix(at + separator.size());
  }
  return numbers;
}

nlohmann::json mode_json(const DisplayMode& mode) {
  return {{"width", mode.width}, {"height", mode.height}, {"refresh_mhz", mode.refresh_mhz}};
}

nlohmann::json monitors_json(std::span<const Monitor> monitors) {
  nlohmann::json list = nlohmann::json::array();
  for (const Monitor& monitor : monitors) {
    nlohmann::json modes = nlohmann::json::array();
    for (const DisplayMode& mode : monitor.modes) modes.push_back(mode_json(mode));
    list.push_back({{"name", monitor.name}, {"primary", monitor.primary}, {"native", mode_json(monitor.native)}, {"modes", std::move(modes)}});
  }
  return list;
}

}  // namespace harness::client_flythrough
