// The fog transition on config string 9 texts a server sends: each line is one text, applied at a server
// time that moves on by the line's length and may run to either end of the 32-bit range.
#include <cstdint>
#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "client/fog/fog.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  fog::FogState state;
  std::int32_t t = size % 2 == 0 ? 0 : std::numeric_limits<std::int32_t>::max() - 1000;
  for (const std::string_view line : fuzz::split(text, '\n', 256)) {
    fog::apply_configstring(state, line, t);
    (void)fog::value_at(state, t);
    t = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{t} + static_cast<std::int64_t>(line.size()),
                                                         std::numeric_limits<std::int32_t>::max()));
  }
  return 0;
}
