// Developer teleports: a client moved at once to a point, next to another client, or onto a trigger found
// by its name. Every spot is found by dropping the player box from above onto a floor, so nobody is put in
// solid space, and a spot next to a client must also see that client's eyes.
//
//   if (auto error = game::devtele(server, mover, target, 64.0f)) print(*error);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/server.h"

namespace server::game {

inline constexpr Vec3 kPlacementMins = {-15.0f, -15.0f, 0.0f};
inline constexpr Vec3 kPlacementMaxs = {15.0f, 15.0f, 70.0f};
inline constexpr std::uint32_t kPlacementMask = 0x2810011;
inline constexpr std::uint32_t kPlacementSightMask = 0x2801803;

// Each text's leading number (0 without one).
Vec3 parse_vec3(std::string_view x, std::string_view y, std::string_view z);

// Client m to the point; "devtele: no such client" and "devtele: not a finite number" refuse it.
std::optional<std::string> devtele_to(Server& server, std::uint16_t m, const Vec3& point);
// Client m to the first floor spot `distance` round client t, tried from t's view direction outwards, that
// sees t's eyes.
std::optional<std::string> devtele(Server& server, std::uint16_t m, std::uint16_t t, float distance);
// Client m onto the first live trigger whose targetname starts with `name` and whose team lets m's in.
std::optional<std::string> devtele_trigger(Server& server, std::uint16_t m, std::string_view name);
// A standing spot inside an entity's linked bounds: a floor under a point near their centre, else the
// centre itself. None without a world or for an entity that is not linked.
std::optional<Vec3> find_spot_near(const Server& server, std::uint16_t entity);

}  // namespace server::game
