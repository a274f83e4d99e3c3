// How an effect comes to life and how each of its elements is born: start_effect sets an effect's
// emitters and spawns its trails and one-shot elements; spawn_elem decides whether one element may spawn
// (element limits, distance band, frustum) and gives it its randoms, birth, life, position and axes;
// spawn_point is the position rule; effect_length bounds how long an element and what it starts can last.
#pragma once

#include <cstdint>
#include <span>

#include "fx/system.h"

namespace fx {

void start_effect(FxSystem& system, FxEffect& effect, std::int32_t start);
// Spawns at most one element of definition `index`; the caller sees whether the elements grew.
void spawn_elem(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time);
// What one spawn_elem did. A spawn that made nothing is what every later one of the same definition makes
// within one start or update, as nothing there frees an element or moves the effect or the camera: the
// callers count those instead of trying each.
enum class Spawned : std::uint8_t { Made, Refused, Culled };
Spawned try_spawn_elem(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time);

// A trail point of definition `index` at `distance` along the trail, in the effect's current placement,
// unless the distance thinning skips this attempt; the definition's spawn counter counts it either way.
void spawn_trail_point(FxSystem& system, FxEffect& effect, std::size_t index, std::int32_t time, float distance);

struct SpawnPoint {
  Vec3 position{};
  // The spawn offset, the direction of run mode 0xC0.
  Vec3 offset{};
};
SpawnPoint spawn_point(const FxElemDef& def, std::span<const float, kElemRandoms> random, const FxPlacement& placement);

// Milliseconds, at most `cap`; references are followed through the library at most 8 levels deep.
std::int64_t effect_length(const FxLibrary& library, const FxElemDef& def, bool looping, std::int64_t cap,
                           int depth = 0);

// A range's value at a random number: base + amplitude x r.
template <class T>
float at(const assets::zone::Range<T>& range, float r) {
  return static_cast<float>(range.base) + static_cast<float>(range.amplitude) * r;
}

}  // namespace fx
