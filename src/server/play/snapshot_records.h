// What the snapshot pass reads of the records the game rules keep about entities: the network state of a
// body, a vehicle, a smoke cloud, an effect entity, a missile or a weapon item, a turret's aim and user,
// the attached models and hidden parts, and the radius of a model for its cluster list. Bodies and effect
// entities are kept by rules of their own; their records come through EntityRecordSource.
//
//   PlaySnapshotRecords records;
//   netsv::send_snapshots(net, server, time, {.world = world, .records = &records});
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/snapshots.h"

namespace server::play {

class PlayerAnims;

// A body left where a player died: whom it is a copy of, its two animations and event sequence, its team.
struct CloneRecord {
  std::uint16_t client = 0;
  std::uint8_t legs_anim = 0;
  std::uint8_t torso_anim = 0;
  std::uint8_t event_sequence = 0;
  std::uint8_t team = 0;
};

// An effect entity: played once on each trigger, or again and again at a fixed delay.
struct EffectRecord {
  bool looped = false;
  std::uint8_t trigger_count = 0;
  std::uint16_t effect_id = 0;
  std::int32_t time = 0;  // one-shot: the level time of the last trigger; looped: the repeat delay, ms
  float cull_distance = 0.0f;
};

class EntityRecordSource {
 public:
  virtual ~EntityRecordSource() = default;
  virtual std::optional<CloneRecord> clone_record(const Server& /*server*/, std::uint16_t /*number*/) const {
    return std::nullopt;
  }
  virtual std::optional<EffectRecord> effect_record(const Server& /*server*/, std::uint16_t /*number*/) const {
    return std::nullopt;
  }
};

const EntityRecordSource& no_entity_records();

class PlaySnapshotRecords final : public SnapshotRecords {
 public:
  std::optional<RecordState> record_state(const Server& server, std::uint16_t number,
                                          const net::EntityState& state) const override;
  void attach_models(const Server& server, std::uint16_t number, net::EntityState& state) const override;
  void script_model(const Server& server, std::uint16_t number, net::EntityState& state) const override;
  std::optional<float> model_radius(const Server& server, std::string_view model) const override;
  // The numbers of the body one-shot and the overlay the client's animation plays, with their toggles.
  void player_anims(const Server& server, std::uint16_t client, net::EntityState& state) const override;

  // Bodies and effect entities, once their rules are plugged in.
  const EntityRecordSource* others = &no_entity_records();
  // The players' animation states; without them players send no animation.
  const PlayerAnims* anims = nullptr;
};

}  // namespace server::play
