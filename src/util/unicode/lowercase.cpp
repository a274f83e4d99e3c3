#include "util/unicode/lowercase.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>

#include "util/ascii.h"
#include "util/utf8.h"

namespace util {
namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

// Lower-cases into `out`, reusing its storage. False when ICU cannot (ill-formed input, no case map).
bool lower_into(std::string_view text, std::string& out) {
  UCaseMap* map = root_case_map();
  if (map == nullptr) return false;
  // The full mapping grows a text at most by half (İ, two bytes, becomes three).
  out.resize(text.size() + text.size() / 2 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(written));
    status = U_ZERO_ERROR;
    ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                         static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(written));
  return true;
}

int compare_bytes(std::string_view a, std::string_view b) {
  const int order = a.compare(b);  // char_traits<char>::compare compares as unsigned char
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return to_lower(text);
  std::string out;
  if (!lower_into(text, out) || !is_valid_utf8(text)) return std::string(text);
  return out;
}

int compare_unicode_lower(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) return icompare(a, b);
  // The sort compares often: its scratch texts keep their storage between calls.
  thread_local std::string lower_a, lower_b;
  const bool valid = is_valid_utf8(a) && is_valid_utf8(b);
  if (!valid || !lower_into(a, lower_a) || !lower_into(b, lower_b)) return compare_bytes(a, b);
  return compare_bytes(lower_a, lower_b);
}

}  // namespace util
