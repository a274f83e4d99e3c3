// A corpse's ragdoll from its player model: the skeleton as the ragdoll sees it (bone names, parents, and the
// attachment bones merged into the body's bones of the same name), the model's base pose, and its last two
// animated poses with the origins and yaws they were taken at. The corpse code calls it when a corpse first
// needs a ragdoll, while ragdoll_enable is on; none leaves the corpse in its animated pose. Only the client
// uses it.
//
//   std::optional<ragdoll::Ragdoll> doll = corpses::start_ragdoll(player, origin, velocity, tuning, library.ragdoll);
#pragma once

#include <optional>

#include "client/models/player_model.h"
#include "client/ragdoll/ragdoll.h"

namespace corpses {

std::optional<ragdoll::Ragdoll> start_ragdoll(const models::PlayerModel& player, const models::Vec3& origin,
                                              const models::Vec3& velocity, const ragdoll::RagdollTuning& tuning,
                                              const ragdoll::RagdollConfig& config);

}  // namespace corpses
