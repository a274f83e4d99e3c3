// The three kinds of snapshot entity the client draws as plain models: script models (which may cast a
// laser, be physics props the client simulates, and carry bolted effects), the map's own movable brush
// models, and weapons lying in the world.
//
//   append(draws, netplay::script_models(netplay, services, dt, server_time, client));
//   const auto movers = netplay::brush_models(netplay, newest, server_time);
//   append(draws, netplay::item_weapons(netplay, services, newest.entities));
//
// Posing, the props' simulation and the effects belong to their own modules; the producers reach them
// through `ScriptModelServices`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/xmodel.h"
#include "client/netplay/corpses/bodies.h"
#include "client/netplay/netplay.h"
#include "net/entity_state.h"
#include "net/snapshot.h"
#include "sim/cm/trace_world.h"

namespace netplay {

struct Placement {
  Vec3 origin{};
  Vec3 angles{};
};

struct BrushModelPlacement {
  Vec3 origin{};
  Vec3 angles{};
  std::uint16_t model = 0;
  bool operator==(const BrushModelPlacement&) const = default;
};

class ScriptModelServices {
 public:
  virtual ~ScriptModelServices() = default;
  // Replaces `out`, reusing its entries: the caller keeps the list from frame to frame.
  virtual void attachments(const net::EntityState& entity, std::vector<ModelAttachment>& out) = 0;
  // Advances the physics prop of the entity; none when it is not to be drawn.
  virtual std::optional<Placement> simulate_prop(const net::EntityState& entity, float frame_time,
                                                 const sim::cm::TraceWorld& world) = 0;
  // Props used this frame start their unseen time afresh; the others age and go after 5 s.
  virtual void prop_upkeep(float frame_time, std::span<const std::uint16_t> used) = 0;
  // A posed instance of the model and its attachments, fetched or built.
  virtual std::expected<std::shared_ptr<const void>, std::string> posed_instance(
      const std::shared_ptr<const assets::zone::XModel>& model, std::span<const ModelAttachment> attached) = 0;
  virtual void part_instances(const void* posed, const Placement& at, std::vector<PartInstance>& out) = 0;
  virtual void angled_parts(const void* posed, const Placement& at, const Vec3& pose_angles,
                            std::vector<PartInstance>& out) = 0;
  virtual void update_bolted(std::uint16_t entity, std::uint16_t model_index, std::span<const PartInstance> parts) = 0;
  // A tag's placement among the parts, by name ignoring ASCII case.
  virtual std::optional<TagPlacement> tag_transform(std::span<const PartInstance> parts, std::string_view tag) = 0;
};

inline constexpr std::uint32_t kEntityPhysicsProp = net::entity_flags::kPhysicsLaunched;
inline constexpr std::uint32_t kEntityLaser = 0x200;
inline constexpr float kLaserRange = 1500.0f;
inline constexpr std::int32_t kLaserMask = 0x2806831;

// `night_vision` is the frame's night-vision flag; lasers show only with it and the night-vision effects on.
std::vector<PartInstance> script_models(Netplay& netplay, ScriptModelServices& services, float frame_time,
                                        std::int32_t server_time, std::uint16_t local_client, bool night_vision);

// The placements of the newest snapshot's brush entities that have surfaces to draw; every brush entity
// it announces counts as seen.
std::vector<BrushModelPlacement> brush_models(Netplay& netplay, const net::SnapshotFrame& newest,
                                              std::int32_t server_time);
// The renderer drew this many placed brush models in a frame: the most so far is kept.
void note_brush_models_drawn(Netplay& netplay, std::uint64_t drawn);

std::vector<PartInstance> item_weapons(Netplay& netplay, ScriptModelServices& services,
                                       std::span<const net::EntityState> entities);

// A part that needs no pose: the model at the placement, scale 1.
PartInstance single_part(std::shared_ptr<const void> model, const Placement& at);

}  // namespace netplay
