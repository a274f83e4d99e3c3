// Config string 2 as a client reads it from the server: the movement tunables' text. Whatever arrives,
// every tunable stays a finite number inside its limits, and writing the block out and reading it back
// changes nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "input.h"
#include "sim/pm/params.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_block(sim::pm::MoveParams& block) {
  for (const sim::pm::TunableRecord& r : sim::pm::pm_params::table(block)) {
    if (const auto* f = std::get_if<float*>(&r.field)) require(std::isfinite(**f) && **f >= r.min && **f <= r.max);
    if (const auto* i = std::get_if<std::int32_t*>(&r.field)) require(**i >= r.int_min && **i <= r.int_max);
    if (const auto* p = std::get_if<sim::pm::FloatPair*>(&r.field)) {
      require(std::isfinite((*p)->x) && (*p)->x >= r.min && (*p)->x <= r.max);
      require(std::isfinite((*p)->y) && (*p)->y >= r.min && (*p)->y <= r.max);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::pm::MoveParams block = sim::pm::pm_params::parse(fuzz::as_text(std::span(data, size)));
  check_block(block);
  const std::string text = sim::pm::pm_params::to_config_string(block);
  sim::pm::MoveParams again = sim::pm::pm_params::parse(text);
  require(sim::pm::pm_params::to_config_string(again) == text);
  return 0;
}
