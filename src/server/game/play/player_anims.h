// The players' animation on the server: one animation state per client slot, advanced once per end frame
// from the player state and the held weapon, and the server's one animation set (the player hit model),
// built at the first need and kept for the map. Shots trace against the posed body and deaths last as
// long as the chosen death animation once the set exists. A new map drops both.
//
//   anims.update(server, client);                       // client end frame
//   if (anims.load_hit_model(server)) hit = anims.trace(server, client, start, end, true, best);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "server/game/context.h"
#include "sim/playeranim/anim_set.h"
#include "sim/playeranim/state.h"

namespace server::play {

class PlayerAnims {
 public:
  void reset();
  // A new client record in the slot starts from a fresh state.
  void clear(std::uint16_t client);
  void update(const Server& server, std::uint16_t client);
  // Builds the set from the stock body and head when it is missing; false while it cannot.
  bool load_hit_model(const Server& server);
  // The segment against the client's posed body at its entity's origin; none without the set or a hit
  // nearer than `best`.
  std::optional<game::BodyHit> trace(const Server& server, std::uint16_t client, const Vec3& start, const Vec3& end,
                                     bool precise, float best) const;
  std::optional<std::int32_t> death_anim_ms(std::uint16_t client) const;

  const sim::playeranim::PlayerAnimState* state(std::uint16_t client) const {
    return client < states_.size() ? &states_[client] : nullptr;
  }

 private:
  std::vector<sim::playeranim::PlayerAnimState> states_;
  std::shared_ptr<const sim::playeranim::PlayerAnimSet> set_;
};

}  // namespace server::play
