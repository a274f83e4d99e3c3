// The log of the bullet impacts the netplay showed, as its statistics report carries it: one JSON object
// per record, in log order, under the `impacts` key of the `fx` object.
#pragma once

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "sim/cm/vec3.h"

namespace netplay {

enum class ImpactSource : std::uint16_t { Network = 0, FleshHit = 1, Prop = 2, SelfTest = 3 };

struct ImpactRecord {
  ImpactSource source = ImpactSource::Network;
  std::uint16_t entity = 0;  // network impacts only
  std::int32_t time = 0;     // ms
  sim::Vec3 origin{};
  std::uint16_t weapon = 0;
  std::uint16_t shooter = 0;
  bool exit = false;
  bool head = false;
  bool blood_enabled = false;
  std::uint8_t surface = 0;
};

nlohmann::ordered_json impact_json(const ImpactRecord& record);
nlohmann::ordered_json impacts_json(std::span<const ImpactRecord> log);

}  // namespace netplay
