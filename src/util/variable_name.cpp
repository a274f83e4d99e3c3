/*
 * Checks a name byte by byte against fixed ASCII ranges, independent of the locale.
 */
#include "util/variable_name.h"

#include <algorithm>

namespace util {

bool is_variable_name(std::string_view name) {
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace util
