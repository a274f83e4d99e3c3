// Unicode lower-casing for orderings that people read: server names in the browser sort as their
// lower-case forms by Unicode's full mapping (İ becomes i and a combining dot, a final Σ becomes ς), byte
// by byte. ASCII texts take a path that needs neither ICU nor memory.
#pragma once

#include <string>
#include <string_view>

namespace util {

// The text lower-cased by Unicode's full mapping; ill-formed UTF-8 stays as it is.
std::string unicode_lower(std::string_view text);

// <0, 0, >0 like strcmp: both texts lower-cased, their bytes compared as unsigned.
int compare_unicode_lower(std::string_view a, std::string_view b);

}  // namespace util
