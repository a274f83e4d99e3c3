// The entity fields scripts read and write by name, the server's line trace that also hits player bodies,
// and the instant moves of an entity.
//
//   const game::GameTrace t = game::trace(server, hooks, start, end, shooter, kNoEntity, mask, false);
//   if (t.entity < server.level.client_count) ...  // a player's body
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gsc/value.h"
#include "server/game/context.h"
#include "server/core/server.h"

namespace server::game {

inline constexpr std::uint32_t kBodyContents = 0x2000000;
inline constexpr std::uint32_t kCorpseContents = 0x4000000;
// Surface type 7 in bits 20 to 24: flesh.
inline constexpr std::uint32_t kFleshSurface = 0x700000;

// The conversions of script values that entity field writes go through. An int as it is, a float
// truncated toward zero and saturated (NaN 0); else "type <name> is not an int".
std::expected<std::int32_t, std::string> value_to_int(const gsc::Value& value);
// Undefined clears (none), a string gives its text; else "type <name> is not a string".
std::expected<std::optional<std::string>, std::string> value_to_string(const gsc::Value& value);

// Whether the name is an entity field; a read of any other name gives none and a write NotHandled.
bool is_entity_field(std::string_view name);
// A read gives the value, or none when the name is not an entity field.
std::optional<gsc::Value> get_entity_field(const GameEntity& entity, std::string_view name);

enum class FieldWrite : std::uint8_t { Handled, NotHandled };
// A refused write changes nothing and gives the error text. The caller relinks after "origin" and "angles".
std::expected<FieldWrite, std::string> set_entity_field(GameEntity& entity, std::string_view name,
                                                        const gsc::Value& value);

struct GameTrace {
  float fraction = 1.0f;
  Vec3 normal{};
  std::uint32_t surface_flags = 0;
  std::uint32_t contents = 0;
  std::uint16_t entity = kNoEntity;
  std::uint8_t hit_location = 0;
  std::uint8_t start_solid = 0;
  std::uint8_t all_solid = 0;
};

// The world first (the mask without player bodies), then, when the mask asks for them, every in-game
// client's body but the two passed: a cheap box rejection, then the posed body or the stance box.
GameTrace trace(const Server& server, const GameHooks& hooks, bool hit_model, const Vec3& start, const Vec3& end,
                std::uint16_t pass, std::uint16_t pass2, std::uint32_t mask, bool body_table);

std::optional<Vec3> entity_center(const Server& server, std::uint16_t number);
// An instant move of client n and its player entity: the teleport bits flip so clients do not lerp.
void teleport(Server& server, std::uint16_t client, const Vec3& point);
// The body contents from the client's state; a spectator or intermission player leaves the world.
void update_player_contents(Server& server, std::uint16_t client);
// Raises an event on the entity: into the player state's ring for a client's entity, else onto the
// entity's own four, the oldest dropped.
void add_entity_event(Server& server, std::uint16_t entity, std::uint8_t event, std::uint8_t parm);

}  // namespace server::game
