// The driver's screenshot reader on any bytes: a picture that reads holds exactly three bytes for each of
// its pixels.
#include <cstdint>
#include <span>

#include "harness/control/screenshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto shot = harness::client_models::decode_screenshot(std::span(data, size));
  if (shot && shot->pixels.size() != std::size_t{shot->width} * shot->height * 3) __builtin_trap();
  return 0;
}
