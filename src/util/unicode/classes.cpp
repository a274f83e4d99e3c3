/*
 * Range checks answer for ASCII, ICU for the rest.
 */
#include "util/unicode/classes.h"

#include <unicode/uchar.h>

namespace util {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Refused before the cast, as UChar32 is signed.
  if (c > 0x10FFFF) return false;
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

}  // namespace util
