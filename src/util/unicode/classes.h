// Unicode character classes for the client's text: whether a code point is a letter or a digit of any
// script, by ICU's alphanumeric property. White space and trimming are util::is_white_space and
// util::trim_unicode; lower-casing is util::unicode_lower.
#pragma once

namespace util {

// Letters (general category L) and decimal digits (Nd); false for code points beyond U+10FFFF.
bool is_alphanumeric(char32_t c);

}  // namespace util
