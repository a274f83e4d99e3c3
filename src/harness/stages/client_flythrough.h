// Helpers of the flythrough stage that other stages share: the numbers of its frame statistics lines.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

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

}  // namespace harness::client_flythrough
