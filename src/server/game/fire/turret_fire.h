// A used turret, every frame: the user is kept at the turret model's tag_player, and the held attack fires
// the turret's weapon from tag_flash through the bullet path, at most once per fire time (once per press
// for a single-shot weapon). The user's frame step ends the use when the user died, left or asked to.
//
//   game::run_turret_user(fire_ctx, client, world);   // from the client's end of frame
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/game/fire/fire.h"
#include "sim/cm/trace_world.h"

namespace server::game {

// The world position of a tag of the turret's model, placed with the turret's pose; none without the
// model, its skeleton or the tag.
std::optional<Vec3> turret_tag(const Server& server, std::uint16_t turret, std::string_view tag);

// Puts the user below the turret's tag_player, on the ground when a world is given.
void turret_mount(Server& server, std::uint16_t turret, std::uint16_t client, const sim::cm::TraceWorld* world);
void turret_fire(fire::FireContext& ctx, std::uint16_t turret, std::uint16_t client);
// Points the turret where its user looks, held in its arcs around the turret's own angles.
void aim_turret(Server& server, std::uint16_t turret, std::uint16_t client);
// One frame of a client on a turret: releases a turret someone else holds, takes a dead or departed user
// off (and one who asked to leave, back to his place), else aims, mounts and fires.
void run_turret_user(fire::FireContext& ctx, std::uint16_t client, const sim::cm::TraceWorld* world);

}  // namespace server::game
