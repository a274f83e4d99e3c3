// What the snapshot pass reads of the records other parts keep about entities (bodies, vehicles, effects,
// missiles, weapon items, attachments), and the entity types their states carry. It sits in the core so
// that the game rules hand their records over through GameSeam without knowing the network side that
// reads them; without records those entities are not sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/entity_kinds.h"
#include "net/entity_state.h"

namespace server {

struct Server;

// The type of an entity state, as clients decode it.
namespace entity_type = net::entity_type;

// The team bits several state words carry: 1 for team byte 1, 2 for 2, else 0.
inline std::uint32_t team_bits(std::uint8_t team) {
  return team == 1 ? net::entity_flags::kFirstTeam : team == 2 ? net::entity_flags::kSecondTeam : 0u;
}

// What a gathered entity is, from a record another part keeps. A record with no radius gets no cluster
// list.
struct RecordState {
  net::EntityState state;
  std::optional<float> radius;
  bool owner_only = false;
};

class SnapshotRecords {
 public:
  virtual ~SnapshotRecords() = default;
  // The state of an entity that is not a script model, a brush mover or a player, from its record (body,
  // vehicle, smoke, effect, missile, weapon item; a body whatever its classname); none: not sent. `state`
  // comes zeroed with the number, origin and angles.
  virtual std::optional<RecordState> record_state(const Server& /*server*/, std::uint16_t /*number*/,
                                                  const net::EntityState& /*state*/) const {
    return std::nullopt;
  }
  // The attached models of a player, body or script model.
  virtual void attach_models(const Server& /*server*/, std::uint16_t /*number*/, net::EntityState& /*state*/) const {}
  // What a script model's own records add to its state (a turret's aim and user).
  virtual void script_model(const Server& /*server*/, std::uint16_t /*number*/, net::EntityState& /*state*/) const {}
  // The radius of the named model asset; none when the loaded content has no such model.
  virtual std::optional<float> model_radius(const Server& /*server*/, std::string_view /*model*/) const {
    return std::nullopt;
  }
  // The client's animation numbers: its body one-shot and overlay, the overlay's limit and both toggles.
  virtual void player_anims(const Server& /*server*/, std::uint16_t /*client*/, net::EntityState& /*state*/) const {}
};

const SnapshotRecords& no_snapshot_records();

namespace netsv {

// The 1-based position of the model in the model precache list, ignoring case; 0 when it is not there.
std::uint16_t model_index(const Server& server, std::string_view model);

}  // namespace netsv
}  // namespace server
