// The origins of a map's player spawn points, read from the entity text of the clip map the world load
// kept: for the flythrough camera, the listen server's warm-up and the view-model tour. Only origins are
// kept; the server reads spawn points for itself. Never fails: a world without a clip map or entity text
// has none.
//
//   for (const auto& origin : render::map_spawn_points(world)) path.push_back(origin);
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace render {

struct LoadedWorld;

// Blocks of the text (cut at every '}') whose classname begins with "mp_" (ASCII case ignored) and contains
// "spawn" (as written), with an origin of exactly three numbers; in text order.
std::vector<std::array<float, 3>> spawn_points_in(std::string_view entity_bytes);
std::vector<std::array<float, 3>> map_spawn_points(const LoadedWorld& world);

}  // namespace render
