// A map's entity string as the spawn-point scan reads it (maps can be downloaded): whatever it holds, the
// scan never fails, and every spawn point it keeps is an "mp_" class with a finite origin.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "content/entity_string.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const content::SpawnPoint& p : content::collect_spawn_points(fuzz::as_text(std::span(data, size)))) {
    if (!p.classname.starts_with("mp_")) std::abort();
    for (const float v : p.origin) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  return 0;
}
