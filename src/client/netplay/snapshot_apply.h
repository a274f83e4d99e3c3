// Once a frame, the snapshot's players and corpses at the render time become the client's picture of them:
// the sound events other players carry are played, each remote player's body is built (again only when the
// body or its attachments change), animated and posed with the weapon in its hand, corpses are created,
// posed or simulated, the effects bolted to these bodies follow them, and the parts to draw come back,
// every player's before any corpse's.
//
//   auto parts = netplay::apply_snapshot(netplay, models, services, dt, server_time, client, include_self);
//
// The model library, the effects, the item sounds and the sight test belong to their own modules; the step
// reaches them through `BodyModels` and `SnapshotServices`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "assets/zone/xmodel.h"
#include "client/netplay/corpses/bodies.h"
#include "client/netplay/netplay.h"
#include "content/registry.h"
#include "net/entity_state.h"
#include "sim/cm/trace_world.h"
#include "sim/weapon/table.h"

namespace netplay {

// What an item sound is played with.
struct ItemSoundContext {
  const content::ContentRegistry& content;
  const sim::weapon::WeaponTable& weapons;
  const assets::zone::ZoneWeaponDef* weapon = nullptr;
  Vec3 origin{};
  std::uint16_t entity = 0;
  std::uint32_t entity_flags = 0;  // passed through to the sound unread
};

class SnapshotServices {
 public:
  virtual ~SnapshotServices() = default;
  // Clears every bolted effect's placement; true when one is bolted to the entity given.
  virtual bool reset_bolted(std::uint16_t entity) = 0;
  // Places the effects bolted to the entity on its fresh parts.
  virtual void update_bolted(std::uint16_t entity, std::uint16_t model_index, std::span<const PartInstance> parts) = 0;
  // The remote weapon points of this application, in place of the last ones; read until the next.
  virtual void weapon_points(const std::unordered_map<std::uint16_t, WeaponPoints>& points) = 0;
  virtual void play_item_sound(const ItemSoundContext& context, std::uint8_t event, std::uint8_t parameter,
                               std::uint8_t sequence) = 0;
  // The entity's attached models, resolved to (model, tag), into `out`.
  // Replaces `out`, reusing its entries: the caller keeps the list from frame to frame.
  virtual void attachments(const net::EntityState& entity, std::vector<ModelAttachment>& out) = 0;
  virtual std::optional<std::string_view> weapon_world_model(const assets::zone::ZoneWeaponDef& weapon,
                                                             std::uint8_t option) = 0;
  virtual std::optional<std::string_view> melee_model(const assets::zone::ZoneWeaponDef& weapon) = 0;
  // Whether a held weapon at its tag can be seen from the eye.
  virtual bool held_weapon_visible(const sim::cm::TraceWorld& world, const assets::zone::XModel& weapon,
                                   const TagPlacement& tag, const std::optional<Vec3>& eye, std::uint16_t entity) = 0;
  // The surface type under a point, traced along its normal.
  virtual std::uint8_t surface_under(const Vec3& point, const Vec3& normal) = 0;
};

inline constexpr std::uint32_t kEntitySideFirst = 0x1;
inline constexpr std::uint32_t kEntitySideSecond = 0x2;
inline constexpr std::uint32_t kEntityHidden = 0x4;
inline constexpr std::uint32_t kEntityNoHeldWeapon = 0x40;
inline constexpr std::chrono::milliseconds kRemotePlayerLifetime{500};

// The body model of a player or corpse entity into `out`; false when there is none.
bool entity_body_model(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                       const net::EntityState& entity, ModelDesc& out);
std::optional<ModelDesc> entity_body_model(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                                           const net::EntityState& entity);

// Whose eyes the newest snapshot is seen through: the followed player's while it follows one (spectating,
// or a kill cam, whose replay then shows the local player's body of then like any other), else the local
// client's.
std::uint16_t viewing_client(const Netplay& netplay, std::uint16_t local_client);

// The local client's own entity, left out unless it is included, is the viewing client's.
std::vector<PartInstance> apply_snapshot(Netplay& netplay, BodyModels& models, SnapshotServices& services,
                                         float frame_time, std::int32_t server_time, std::uint16_t local_client,
                                         bool include_self);

}  // namespace netplay
