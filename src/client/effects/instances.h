// The effects the client started for entities, as its run statistics show them: one record per entry of
// the effect-instance table (keyed by entity number), telling whether the pool still runs the effect.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "fx/system.h"

namespace effects {

struct EffectInstance {
  std::int32_t start_time = 0;  // ms
  std::int32_t end_time = 0;
  fx::Handle effect = 0;
};

// {"number", "start_time", "end_time", "age_ms" (now − start), "live" (the pool still holds the effect)}.
nlohmann::json instance_json(std::uint16_t number, const EffectInstance& instance, const fx::FxSystem& system,
                             std::int32_t now);

}  // namespace effects
