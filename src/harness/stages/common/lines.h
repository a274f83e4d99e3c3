// The lines of a text and the numbers in them, as the stages read the client's frame statistics, tables and
// output: a cursor over the lines, and the fields of a line that read as numbers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace harness::stages {

// The lines of a text, one at a time: split at line feeds, a carriage return before one dropped, no
// empty last line after a final line feed.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// A field read in full as a finite decimal; an "inf" or "nan" in a frame table or a pose line is a broken
// writer, never a figure to judge.
std::optional<double> finite_field(std::string_view field);

// The next line's comma-separated fields that read in full as finite numbers (sign, digits with fraction and
// exponent; no blanks around them, no inf or nan), in field order; nothing when no line is left.
std::optional<std::vector<double>> csv_numbers(LineCursor& lines);

// The fields of a line between separators that read in full as finite numbers (the rule of csv_numbers), in
// order; the others, an empty last field among them, are passed over.
std::vector<double> line_numbers(std::string_view line, std::string_view separator);

}  // namespace harness::stages
