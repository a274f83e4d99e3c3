#include "client/effects/instances.h"

namespace effects {

nlohmann::json instance_json(std::uint16_t number, const EffectInstance& instance, const fx::FxSystem& system,
                             std::int32_t now) {
  return {
      {"number", number},
      {"start_time", instance.start_time},
      {"end_time", instance.end_time},
      // Widened: a time far from the start must not wrap.
      {"age_ms", std::int64_t{now} - std::int64_t{instance.start_time}},
      {"live", fx::find_slot(system, instance.effect)},
  };
}

}  // namespace effects
