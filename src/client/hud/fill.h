// Key names and table lines as the shell's hint texts and table readers use them: whether a text names a
// bindable key (the console's bind command refuses others), the localization key of a key's display text,
// and the fields of one comma-separated line. Client only.
//
//   const std::string key = hud::fill::key_label("space");                 // "KEY_SPACE"
//   const auto fields = hud::fill::split_csv_line(R"(a, "b, c" ,d)");      // "a", "b, c", "d"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/input/key_names.h"

namespace hud::fill {

// The input module's test, the one the bind commands refuse keys by.
inline bool is_key_name(std::string_view text) { return input::is_key_name(text); }

// The name with a to z in capitals, after "KEY_" unless it is one character or starts with "pad_" as given.
std::string key_label(std::string_view name);

// The fields of a line without its line break, each trimmed of Unicode white space; at least one. A double
// quote opens or closes quoting wherever it stands (and is dropped), two inside quotes give one, a comma
// inside quotes is text, and an unclosed quote runs to the end of the line.
std::vector<std::string> split_csv_line(std::string_view line);

}  // namespace hud::fill
