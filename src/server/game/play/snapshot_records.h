// What the snapshot pass reads of the records the game rules keep about entities: the network state of a
// body, a vehicle, a smoke cloud, an effect entity, a missile or a weapon item, a turret's aim and user,
// the attached models and hidden parts, and the radius of a model for its cluster list.
//
//   PlaySnapshotRecords records;
//   netsv::send_snapshots(net, server, time, {.world = world, .records = &records});
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/core/snapshot_records.h"

namespace server::play {

class PlayerAnims;

class PlaySnapshotRecords final : public SnapshotRecords {
 public:
  std::optional<RecordState> record_state(const Server& server, std::uint16_t number,
                                          const net::EntityState& state) const override;
  void attach_models(const Server& server, std::uint16_t number, net::EntityState& state) const override;
  void script_model(const Server& server, std::uint16_t number, net::EntityState& state) const override;
  std::optional<float> model_radius(const Server& server, std::string_view model) const override;
  // The numbers of the body one-shot and the overlay the client's animation plays, with their toggles.
  void player_anims(const Server& server, std::uint16_t client, net::EntityState& state) const override;
  // The players' animation states; without them players send no animation.
  const PlayerAnims* anims = nullptr;
};

}  // namespace server::play
