// Vehicle definition files as the spawn reads them from the install: whatever the bytes, reading them
// gives a definition or one of the two texts, and a definition always has a finite acceleration above 0.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "input.h"
#include "server/game/vehicle/vehicle_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto def = server::game::parse_vehicle_file("fuzz_mp", fuzz::as_text(std::span(data, size)));
  if (def && !(def->accel > 0.0f && std::isfinite(def->accel))) std::abort();
  if (!def && def.error() != "vehicles/fuzz_mp: no acceleration" && def.error() != "vehicles/fuzz_mp: not a VEHICLEFILE") {
    std::abort();
  }
  return 0;
}
