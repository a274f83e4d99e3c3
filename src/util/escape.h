// Text shown inside double quotes in a message, and text shown without its colour escapes: a quote, a backslash or a control character in outside
// text must not end the quotes or break the line the message is printed on.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Appends the text with '"' and '\' escaped by a backslash, \n \r \t as such, and the other C0 controls
// and DEL as \u{hex}; the quotes themselves are the caller's.
void append_escaped(std::string& out, std::string_view text);

// The text without its colour escapes: a '^' directly followed by a decimal digit goes with that digit;
// every other byte, a '^' before anything else included, stays in order.
std::string strip_color_codes(std::string_view text);

}  // namespace util
