// The map's dynamic props as the client sees them: the loose models a map places (crates, barrels, chairs)
// that gunfire and explosions push, that tumble and settle as rigid bodies and that can break into pieces.
// They live only on the client. The client game state spawns them when the map loads, lets each frame's
// events act on them (props::step), steps their bodies once a frame and takes the surface hits, impact
// sounds and destroy effects they leave:
//
//   props::Props props = props::spawn_dynents(clip_map.dyn_entity_defs);
//   for (const events::EntityEvent& e : frame_events) props::step(props, e, weapons, trace_world);
//   props::step_bodies(props, frame_seconds, fx_world, trace_world);
//   props::draw_entities(props, draws);
//
// A prop's frame keeps the map's own convention: axes (forward, right, up) with right the negated image of
// the model's y, so a model point (x, y, z) stands at origin + x·forward − y·right + z·up. Its body carries
// the proper rotation of the same placement. Only the client links this module.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/effect.h"
#include "assets/zone/physics.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/xmodel.h"
#include "client/events/events.h"
#include "client/models/player_model.h"
#include "fx/body.h"
#include "fx/system.h"
#include "sim/cm/trace_world.h"

namespace props {

using fx::Vec3;

// The shared weapon definition of a 1-based weapon index in the loaded zones, or null.
using WeaponLookup = std::function<std::shared_ptr<const assets::zone::ZoneWeaponDef>(std::uint16_t)>;

// Origin and axes (forward, right, up); right is the negated image of the model's y.
struct Frame {
  Vec3 origin{};
  fx::Axes axes{};
};

struct Prop {
  std::optional<fx::RigidBody> body;  // none until first pushed, and again once destroyed
  std::shared_ptr<const assets::zone::XModel> model;
  fx::BodyHull hull;
  std::shared_ptr<const assets::zone::PhysPreset> preset;  // none: never moves
  std::shared_ptr<const assets::zone::FxEffectDef> destroy_fx;
  std::shared_ptr<const assets::zone::XModelPieces> destroy_pieces;
  Frame placement;
  float accumulator = 0;
  float age = 0;  // seconds since the last push
  std::int32_t health = 0;
  bool destructible = false;
  bool destroyed = false;
  std::uint8_t surface = 0;
};

struct DebrisPiece {
  fx::RigidBody body;
  std::shared_ptr<const assets::zone::XModel> model;
  float accumulator = 0;
};

struct PropDestroyFx {
  std::shared_ptr<const assets::zone::FxEffectDef> effect;
  Frame frame;
};

// A sound asked for where a body struck the world: the alias prefix, where, and the surface type there.
struct BodyImpactSound {
  std::shared_ptr<const std::string> prefix;
  Vec3 position{};
  std::uint8_t surface = 0;
  bool operator==(const BodyImpactSound&) const = default;
};

inline constexpr std::size_t kMaxPieces = 100;
inline constexpr float kStepSeconds = 1.0f / 60;
inline constexpr float kMaxFrameSeconds = 0.1f;
inline constexpr float kForcedSleepSeconds = 12;
inline constexpr std::uint32_t kRandomSeed = 0x9E3779B9u;
inline constexpr std::uint32_t kDestructibleKind = 2;

struct Props {
  std::vector<Prop> props;
  std::vector<DebrisPiece> pieces;  // never removed while the map is loaded
  std::vector<events::EntityEvent> surface_hits;  // bullet impacts on props, for the effects and sounds
  std::vector<BodyImpactSound> impact_sounds;
  std::vector<PropDestroyFx> destroy_fx;  // started under the kind "dynent_destroy"
  std::uint64_t activations = 0;
  std::optional<std::size_t> last_struck;
  std::uint32_t random = kRandomSeed;
  float lift = 0.5f;
  float lever = 3.0f;
};

// The walked order is the lists' order; definitions without a model are skipped with a warning, flat
// models silently.
Props spawn_dynents(std::span<const assets::zone::SharedArray<assets::zone::DynamicEntityDef>> lists);

// Advances every awake body by the frame time (at most 0.1 s) in fixed 1/60 s steps; a prop sleeps at the
// latest 12 s after its last push. At most one impact sound per prop or piece and frame.
void step_bodies(Props& props, float seconds, fx::FxWorld& world, const sim::cm::TraceWorld& trace_world);

void damage(Props& props, std::size_t index, const Vec3& point, const Vec3& direction, std::int32_t amount);

// Pushes the movable prop whose box centre is nearest to the point; false when none can move.
bool strike_nearest(Props& props, const Vec3& point);

// "<awake bodies> <activations> <last struck awake: 1 or 0, or - before any strike>".
std::string status_text(const Props& props);

// Lets one client event act on the props: radius pushes, jolts and bullet shots.
void step(Props& props, const events::EntityEvent& event, const WeaponLookup& weapons,
          const sim::cm::TraceWorld& world);

// The current frame: the body's when it has one, else the placement.
Frame current_frame(const Prop& prop);
struct Bounds {
  Vec3 min{};
  Vec3 max{};
  bool operator==(const Bounds&) const = default;
};
// The world box around the model's box placed in the current frame.
Bounds world_bounds(const Prop& prop);
// The model at the frame with angles from its axes; no bones, scale 1, lit at its origin.
models::ModelPart draw_entity(const std::shared_ptr<const assets::zone::XModel>& model, const Frame& frame);
models::ModelPart draw_entity(const Prop& prop);
// The props that stand, in order, then every piece.
void draw_entities(const Props& props, std::vector<models::ModelPart>& out);

// (pitch, yaw, roll) in degrees of the frame whose forward and up are given.
Vec3 angles_of(const Vec3& forward, const Vec3& up);

}  // namespace props
