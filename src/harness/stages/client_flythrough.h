// Helpers of the flythrough stage that other stages share: the numbers of its frame statistics lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_flythrough {

// The lines of a text, one at a time: split at line feeds, a carriage return before one dropped, no
// empty last line after a final line feed.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// The next line's comma-separated fields that read in full as numbers (sign, digits with fraction and
// exponent, inf, infinity, nan; no blanks around them), in field order; nothing when no line is left.
std::optional<std::vector<double>> csv_numbers(LineCursor& lines);

// The fields of a line between separators that read in full as numbers (the rule of csv_numbers), in
// order; the others, an empty last field among them, are passed over.
std::vector<double> line_numbers(std::string_view line, std::string_view separator);

// A display mode and a monitor as the client's display probe reports them.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_mhz = 0;  // millihertz
};

struct Monitor {
  std::string name;
  bool primary = false;
  DisplayMode native;
  std::vector<DisplayMode> modes;
};

// {"width": w, "height": h, "refresh_mhz": r}
nlohmann::json mode_json(const DisplayMode& mode);
// One object a monitor, in order: "name", "primary", "native" and "modes" (every mode, in order).
nlohmann::json monitors_json(std::span<const Monitor> monitors);

}  // namespace harness::client_flythrough
