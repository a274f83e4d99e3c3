// Rigid bodies: the small simulator that lets a thrown model or a map prop fly, tumble, bounce on the world
// and come to rest. A body is a cloud of collision points fixed to a centre of mass; each step it falls,
// integrates, traces every point from where it was to where it is, pushes itself out of what it hit and
// resolves the contacts with four passes of sequential impulses (restitution and friction). The owner
// keeps the body, steps it with a trace query and reads its frame and impact report:
//
//   fx::BodyHull hull = fx::hull_from_model(*model);               // shared by every body of the model
//   fx::RigidBody body = fx::body_from_frame(preset, hull, origin, axes, velocity);
//   fx::step_body(body, 1.0f / 60, [&](auto& s, auto& e, auto& lo, auto& hi) { return world.trace(s, e, lo, hi); });
//
// Units are world units and seconds, z up, gravity 800. Nothing here fails.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "assets/zone/physics.h"
#include "assets/zone/xmodel.h"
#include "fx/vec.h"

namespace fx {

using Points = std::shared_ptr<const std::vector<Vec3>>;

struct FxTrace {
  bool hit = false;
  float fraction = 1;
  // Not necessarily of unit length.
  Vec3 normal{};
};

// A box trace (start, end, mins, maxs) held by reference: no copy, no allocation.
class TraceRef {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TraceRef>)
  TraceRef(F&& f)  // NOLINT: taking any callable is the point
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, const Vec3& s, const Vec3& e, const Vec3& lo, const Vec3& hi) -> FxTrace {
          return (*static_cast<std::remove_reference_t<F>*>(o))(s, e, lo, hi);
        }) {}
  FxTrace operator()(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) const {
    return call_(object_, start, end, mins, maxs);
  }

 private:
  void* object_;
  FxTrace (*call_)(void*, const Vec3&, const Vec3&, const Vec3&, const Vec3&);
};

struct BodyHull {
  // Model axes, relative to the centre of mass.
  Points points;
  Vec3 center_of_mass{};
  // Per unit mass: xx, yy, zz and xy, xz, yz.
  Vec3 moments{};
  Vec3 products{};
};

struct ContactRow {
  Vec3 normal{};
  // Contact point minus the centre of mass, world axes.
  Vec3 r{};
  float approach = 0;
  Vec3 target{};
  float normal_impulse = 0;
  float friction_impulse = 0;
};

struct RigidBody {
  bool impact = false;
  Vec3 impact_position{};
  Vec3 impact_normal{};
  float impact_strength = 0;
  Points points;
  Quat orientation{0, 0, 0, 1};
  // The preset's impact sound prefix; null when it has none.
  std::shared_ptr<const std::string> sound_prefix;
  // Rebuilt by every step; kept only for its storage.
  std::vector<ContactRow> contacts;
  Vec3 position{};
  Vec3 velocity{};
  Vec3 angular_velocity{};
  // The model origin relative to the centre of mass, model axes.
  Vec3 origin_offset{};
  float mass = 1;
  // Model axes, multiplied by the mass.
  Mat3 inertia{};
  Mat3 inverse_inertia{};
  float bounce = 0;
  float friction = 0;
  float rest_time = 0;
  bool asleep = false;
};

inline constexpr float kGravity = 800;
inline constexpr float kSleepAfterSeconds = 0.9f;

// Appends the eight corners; corner i takes maxs for x on bit 0, y on bit 1, z on bit 2.
void box_corners(const Vec3& mins, const Vec3& maxs, std::vector<Vec3>& list);
BodyHull hull_from_bounds(const Vec3& mins, const Vec3& maxs, const assets::zone::PhysGeomList* geoms);
BodyHull hull_from_model(const assets::zone::XModel& model);
// The same points in model space, measured from the new centre of mass.
BodyHull hull_with_mass(const BodyHull& hull, const Vec3& center_of_mass, const Vec3& moments, const Vec3& products);
// A body whose model origin is at `origin` with the axis rows `axes`.
RigidBody body_from_frame(const assets::zone::PhysPreset& preset, const BodyHull& hull, const Vec3& origin,
                          const Axes& axes, const Vec3& velocity);
// One step of `dt` seconds; the trace is called with a zero box only.
void step_body(RigidBody& body, float dt, TraceRef trace);
// Makes the point move along `direction` (lifted by `lift`) at least at `speed`, scaled by `strength`;
// wakes the body only when it acts.
void body_contact(RigidBody& body, const Vec3& point, const Vec3& direction, float speed, float strength, float lift,
                  float lever);
void body_impulse(RigidBody& body, const Vec3& point, const Vec3& impulse);
Mat3 body_world_inv_inertia(const RigidBody& body);
// (forward, left, up): the images of the model axes.
Axes body_axes(const RigidBody& body);
// The world position of the model origin.
Vec3 body_point_to_world(const RigidBody& body);

}  // namespace fx
