/*
 * Turns a map's entity definitions into props, moves those that carry a rigid body, breaks
 * destructible ones into debris and hands both on for drawing. A prop stands at its placement
 * without a body until a push goes through detail::ensure_body and detail::wake; from then on
 * current_frame reads the body, and bounds, draws and damage follow it. step_bodies and damage
 * append to queues in Props that nothing here empties, so the caller has to take the entries. Body
 * axes are a proper rotation while a prop's frame mirrors the second axis, so each crossing
 * between the two negates it.
 */
#include "client/props/props.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "client/props/detail/push.h"
#include "client/props/radius.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/check.h"

namespace props {

using fx::operator+;
using fx::operator-;
using fx::operator*;
namespace {

constexpr std::string_view kTarget = "orvik::props";
constexpr float kStrikeSpeed = 1000;
constexpr double kDegrees = 57.29578;

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Scales the quaternion to unit length before rotating; a zero length falls back to the identity,
// since dividing by it would give NaN axes. {0, 0, 2, 2} becomes a quarter turn about z, with axes
// (0, 1, 0), (1, 0, 0) and (0, 0, 1).
fx::Axes axes_of_quat(const std::array<float, 4>& raw) {
  const float len = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] + raw[3] * raw[3]);
  const fx::Quat q = len > 0 ? fx::Quat{raw[0] / len, raw[1] / len, raw[2] / len, raw[3] / len} : fx::Quat{0, 0, 0, 1};
  return {fx::rotate(q, {1, 0, 0}), fx::rotate(q, {0, -1, 0}), fx::rotate(q, {0, 0, 1})};
}

// The thinnest side decides: a sheet of 10 by 10 by 0 has a smallest side of 0 and is rejected.
bool has_extent(const assets::zone::XModel& model) {
  float smallest = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < 3; ++i) smallest = std::min(smallest, model.maxs[i] - model.mins[i]);
  return smallest > 0;
}

std::uint8_t first_material_surface(const assets::zone::XModel& model) {
  if (!model.materials || model.materials->empty() || !model.materials->front()) return 0;
  return surface_type(model.materials->front()->surface_type_bits);
}

// A kept impact: the body's prefix, where and along which normal it struck.
struct KeptImpact {
  // Points into the body instead of sharing ownership, so it is good only while that body lives;
  // the sound lambda makes the owning copy.
  const std::shared_ptr<const std::string>* prefix = nullptr;
  Vec3 position{};
  Vec3 normal{};
};

// Xorshift step: a non-zero state never reaches zero, while a zero state would stay zero for good.
// State 1 becomes 270369 and yields about 0.00006. The largest states round up to exactly 1 in the
// float conversion, so the range includes 1.
float next_unit(std::uint32_t& state) {
  std::uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return static_cast<float>(x) * 0x1p-32f;
}

}  // namespace

namespace detail {

float random_unit(Props& props) { return next_unit(props.random); }

fx::Axes body_axes_of(const Frame& frame) { return {frame.axes[0], -frame.axes[1], frame.axes[2]}; }

// The body starts at rest at the placement. Without a preset there is nothing to build it from, so
// callers filter such props out first.
fx::RigidBody& ensure_body(Prop& prop) {
  if (!prop.body) {
    ORVIK_CHECK(prop.preset != nullptr, "only a prop with a preset gets a body");
    prop.body = fx::body_from_frame(*prop.preset, prop.hull, prop.placement.origin, body_axes_of(prop.placement), {});
  }
  return *prop.body;
}

// Needs an existing body, so ensure_body comes first. Clearing the age restarts the forced sleep
// countdown at this push.
void wake(Prop& prop) {
  prop.body->asleep = false;
  prop.body->rest_time = 0;
  prop.age = 0;
}

}  // namespace detail

Props spawn_dynents(std::span<const assets::zone::SharedArray<assets::zone::DynamicEntityDef>> lists) {
  Props out;
  for (const auto& list : lists) {
    if (!list) continue;
    for (const assets::zone::DynamicEntityDef& def : *list) {
      if (!def.model) {
        static logging::dedup::DedupSite site;
        logging::warn(site, "dynent", kTarget, "dynamic entity without a model skipped");
        continue;
      }
      if (!has_extent(*def.model)) continue;
      Prop prop;
      prop.model = def.model;
      prop.hull = fx::hull_with_mass(fx::hull_from_model(*def.model), vec(def.center_of_mass),
                                     vec(def.moments_of_inertia), vec(def.products_of_inertia));
      prop.placement = {vec(def.origin), axes_of_quat(def.quat)};
      prop.preset = def.phys_preset;
      prop.destroy_fx = def.destroy_fx;
      prop.destroy_pieces = def.destroy_pieces;
      prop.health = def.health;
      prop.destructible = def.kind == kDestructibleKind;
      prop.surface = first_material_surface(*def.model);
      // The position in this vector is the index that damage and last_struck use. Skipped
      // definitions leave no gap, so it can differ from the definition's place in the lists.
      out.props.push_back(std::move(prop));
    }
  }
  return out;
}

void step_bodies(Props& props, float seconds, fx::FxWorld& world, const sim::cm::TraceWorld& trace_world) {
  // Time beyond the cap is dropped, not caught up: a 0.5 s frame advances 0.1 s, six steps instead
  // of thirty.
  const float dt = std::min(seconds, kMaxFrameSeconds);
  const auto trace = [&world](const Vec3& s, const Vec3& e, const Vec3& lo, const Vec3& hi) {
    return world.trace_body(s, e, lo, hi);
  };
  const auto sound = [&](const KeptImpact& kept) {
    // A null pointer means nothing struck this frame; a null string behind it means the body has
    // no sound.
    if (kept.prefix == nullptr || !*kept.prefix) return;
    props.impact_sounds.push_back({*kept.prefix, kept.position, surface_under(trace_world, kept.position, kept.normal)});
  };
  for (Prop& prop : props.props) {
    if (!prop.body || prop.body->asleep) continue;
    fx::RigidBody& body = *prop.body;
    KeptImpact kept;
    // The remainder carries over between frames: at 1/144 s per frame the first step runs in the
    // third frame and leaves about 0.004 s.
    prop.accumulator += dt;
    while (prop.accumulator >= kStepSeconds) {
      prop.accumulator -= kStepSeconds;
      fx::step_body(body, kStepSeconds, trace);
      if (kept.prefix == nullptr && std::exchange(body.impact, false) && body.sound_prefix) {
        kept = {&body.sound_prefix, body.impact_position, body.impact_normal};
      }
      prop.age += kStepSeconds;
      if (prop.age >= kForcedSleepSeconds) {
        body.asleep = true;
        body.velocity = {};
        body.angular_velocity = {};
        // The body has just been put to sleep, so the remaining steps of this frame must not move
        // it again.
        break;
      }
    }
    sound(kept);
  }
  for (DebrisPiece& piece : props.pieces) {
    if (piece.body.asleep) continue;
    KeptImpact kept;
    bool taken = false;
    piece.accumulator += dt;
    while (piece.accumulator >= kStepSeconds) {
      piece.accumulator -= kStepSeconds;
      fx::step_body(piece.body, kStepSeconds, trace);
      // The exchange comes first so that the flag is cleared on each step; a second impact in the
      // same frame is dropped instead of sounding in the next one.
      if (std::exchange(piece.body.impact, false) && !taken) {
        taken = true;
        kept = {&piece.body.sound_prefix, piece.body.impact_position, piece.body.impact_normal};
      }
    }
    sound(kept);
  }
}

void damage(Props& props, std::size_t index, const Vec3& point, const Vec3& direction, std::int32_t amount) {
  ORVIK_CHECK(index < props.props.size(), "prop index within the map's props");
  Prop& prop = props.props[index];
  if (amount <= 0 || !prop.destructible || prop.destroyed) return;
  // Taken before the body is reset; afterwards current_frame would give the original placement,
  // and the debris would appear where the prop first stood.
  const Frame frame = current_frame(prop);
  prop.health -= amount;
  prop.destroyed = prop.health < 1;
  if (!prop.destroyed) return;
  prop.body.reset();
  // Queued before the check for pieces, so a prop that has none still plays its effect.
  if (prop.destroy_fx) props.destroy_fx.push_back({prop.destroy_fx, frame});
  if (!prop.destroy_pieces || !prop.destroy_pieces->pieces) return;
  const fx::Axes body_axes = detail::body_axes_of(frame);
  for (const assets::zone::ModelPiece& entry : *prop.destroy_pieces->pieces) {
    if (props.pieces.size() >= kMaxPieces) break;
    if (!entry.model || !entry.model->phys_preset) continue;
    const assets::zone::PhysPreset& preset = *entry.model->phys_preset;
    // The y offset is subtracted because axes[1] is the image of -y: unturned, an offset of (0, 4,
    // 0) gives -4 * (0, -1, 0), which is (0, 4, 0) again.
    const Vec3 origin = frame.origin + entry.offset[0] * frame.axes[0] - entry.offset[1] * frame.axes[1] +
                        entry.offset[2] * frame.axes[2];
    fx::RigidBody body = fx::body_from_frame(preset, fx::hull_from_model(*entry.model), origin, body_axes,
                                             {0, 0, preset.pieces_upward_velocity});
    const float u1 = detail::random_unit(props), u2 = detail::random_unit(props), u3 = detail::random_unit(props);
    const float s = std::clamp(preset.pieces_spread_fraction, 0.0f, 1.0f);
    // Blends a random vector with the shot direction. With s = 0.25, direction (0, 1, 0) and all
    // three draws at 0.5 the push is (0, 0.75, 0); it is not brought back to unit length.
    const Vec3 push = s * Vec3{2 * u1 - 1, 2 * u2 - 1, 2 * u3 - 1} + (1 - s) * direction;
    fx::body_contact(body, point, push, kStrikeSpeed, preset.bullet_force_scale, props.lift, props.lever);
    props.pieces.push_back({std::move(body), entry.model, 0});
  }
}

bool strike_nearest(Props& props, const Vec3& point) {
  std::optional<std::size_t> best;
  float best_distance = 0;
  Vec3 best_centre{};
  for (std::size_t i = 0; i < props.props.size(); ++i) {
    const Prop& prop = props.props[i];
    if (prop.destroyed || !prop.preset) continue;
    const Bounds box = world_bounds(prop);
    const Vec3 centre = 0.5f * (box.min + box.max);
    const float distance = fx::length(centre - point);
    // The strict comparison keeps the earlier prop when two are equally near.
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
      best_centre = centre;
    }
  }
  if (!best) return false;
  Prop& prop = props.props[*best];
  // Counted before ensure_body, which would make the test false; the counter therefore tells
  // bodies created, not strikes.
  if (!prop.body) ++props.activations;
  fx::RigidBody& body = detail::ensure_body(prop);
  detail::wake(prop);
  // A point exactly on the centre gives no direction, so the push goes straight up.
  const Vec3 direction = fx::normalise_or(best_centre - point, {0, 0, 1});
  fx::body_contact(body, best_centre, direction, kStrikeSpeed, prop.preset->bullet_force_scale, props.lift,
                   props.lever);
  props.last_struck = best;
  return true;
}

std::string status_text(const Props& props) {
  std::size_t awake = 0;
  for (const Prop& prop : props.props) awake += prop.body && !prop.body->asleep;
  std::string last = "-";
  if (props.last_struck) {
    const Prop& prop = props.props[*props.last_struck];
    // A struck prop that has since been destroyed has no body and reads as 0.
    last = prop.body && !prop.body->asleep ? "1" : "0";
  }
  return std::to_string(awake) + " " + std::to_string(props.activations) + " " + last;
}

Frame current_frame(const Prop& prop) {
  if (!prop.body) return prop.placement;
  const fx::Axes a = fx::body_axes(*prop.body);
  return {fx::body_point_to_world(*prop.body), {a[0], -a[1], a[2]}};
}

Bounds world_bounds(const Prop& prop) {
  const Frame frame = current_frame(prop);
  const auto& [forward, right, up] = frame.axes;
  constexpr float kMax = std::numeric_limits<float>::max();
  // Starts inside out so that the first corner sets both ends; all eight corners are needed
  // because a turned box reaches beyond its two extreme ones.
  Bounds box{{kMax, kMax, kMax}, {-kMax, -kMax, -kMax}};
  const auto& mins = prop.model->mins;
  const auto& maxs = prop.model->maxs;
  for (const float x : {mins[0], maxs[0]}) {
    for (const float y : {mins[1], maxs[1]}) {
      for (const float z : {mins[2], maxs[2]}) {
        for (std::size_t i = 0; i < 3; ++i) {
          const float c = frame.origin[i] + forward[i] * x - right[i] * y + up[i] * z;
          box.min[i] = std::min(box.min[i], c);
          box.max[i] = std::max(box.max[i], c);
        }
      }
    }
  }
  return box;
}

Vec3 angles_of(const Vec3& f, const Vec3& u) {
  // Straight up or down there is no horizontal reference; a fixed one keeps the roll defined.
  const Vec3 h = fx::normalise_or({-f[1], f[0], 0}, {0, 1, 0});
  // Rounding can push f[2] slightly past 1, where asin would return NaN. Looking up gives a
  // negative pitch.
  const double pitch = -std::asin(std::clamp(f[2], -1.0f, 1.0f));
  const double yaw = std::atan2(f[1], f[0]);
  // Measures up against the horizontal h and against f cross h, the up of an unrolled frame.
  // Forward (1, 0, 0) with up (0, 1, 0) gives atan2(-1, 0), a roll of -90 degrees.
  const double roll = std::atan2(-fx::dot(h, u), fx::dot(fx::cross(f, h), u));
  return {static_cast<float>(pitch * kDegrees), static_cast<float>(yaw * kDegrees),
          static_cast<float>(roll * kDegrees)};
}

models::ModelPart draw_entity(const std::shared_ptr<const assets::zone::XModel>& model, const Frame& frame) {
  models::ModelPart part;
  part.model = model;
  part.origin = frame.origin;
  part.lighting_origin = frame.origin;
  part.angles = angles_of(frame.axes[0], frame.axes[2]);
  return part;
}

models::ModelPart draw_entity(const Prop& prop) { return draw_entity(prop.model, current_frame(prop)); }

void draw_entities(const Props& props, std::vector<models::ModelPart>& out) {
  for (const Prop& prop : props.props) {
    // A destroyed prop stays in the vector to keep the indices stable, so it has to be left out
    // here.
    if (!prop.destroyed) out.push_back(draw_entity(prop));
  }
  for (const DebrisPiece& piece : props.pieces) {
    const fx::Axes a = fx::body_axes(piece.body);
    out.push_back(draw_entity(piece.model, {fx::body_point_to_world(piece.body), {a[0], -a[1], a[2]}}));
  }
}

}  // namespace props
