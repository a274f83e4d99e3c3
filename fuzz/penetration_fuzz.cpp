// The bullet penetration table as the server reads it from the install: whatever the file holds, reading it
// never fails, and the row of penetration type 0 (bullets that never pass through) stays all 0.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "input.h"
#include "sim/pm/spread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sim::pm::PenetrationTable table = sim::pm::parse_penetration_table(fuzz::as_text(std::span(data, size)));
  for (const float depth : table.depth[0]) {
    if (depth != 0) std::abort();
  }
  return 0;
}
