#include "fx/detail/motion_lanes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <variant>

#include "fx/elem_flags.h"
#include "fx/spawn.h"

namespace fx::detail {
namespace {

namespace z = assets::zone;

constexpr int kLanes = static_cast<int>(kFlightLanes);
using F = float __attribute__((vector_size(4 * kLanes)));
using I = std::int32_t __attribute__((vector_size(4 * kLanes)));

// Lane by lane, `a` where the mask is set and `b` elsewhere: bits, so that every value passes unchanged.
inline F pick(I mask, F a, F b) { return F((I(a) & mask) | (I(b) & ~mask)); }
inline I pick(I mask, I a, I b) { return (a & mask) | (b & ~mask); }
inline bool any_set(I mask) {
  std::int32_t any = 0;
  for (int j = 0; j < kLanes; ++j) any |= mask[j];
  return any != 0;
}

// A vector of one value a lane, lane j's from get(j).
template <class V, class Get, std::size_t... J>
inline V lanes_of(Get get, std::index_sequence<J...>) {
  return V{get(J)...};
}
template <class V, class Get>
inline V lanes_of(Get get) {
  return lanes_of<V>(get, std::make_index_sequence<kLanes>{});
}

std::uint32_t flags_of(const FxElemDef& d) { return static_cast<std::uint32_t>(d.flags); }

bool has_velocity_curve(const FxElemDef& d) {
  return d.vel_samples && d.vel_samples->size() >= 2 &&
         (flags_of(d) & (elem_flag::kLocalVelocity | elem_flag::kWorldVelocity));
}

// A key's velocity for an element: base + amplitude x the element's own random, per axis.
std::array<float, 3> key_value(const z::Range<z::Vec3f>& r, const FxElem& e) {
  return {r.base[0] + r.amplitude[0] * e.random[0], r.base[1] + r.amplitude[1] * e.random[1],
          r.base[2] + r.amplitude[2] * e.random[2]};
}

// The three axes of one key pair's velocity in lanes.
struct KeyLanes {
  F x0{}, y0{}, z0{}, x1{}, y1{}, z1{};
};

// The blend of a key pair's velocity, x 1000, as the scalar curve takes it.
inline void blend(const KeyLanes& k, F w0, F w1, F& x, F& y, F& z) {
  x = (w0 * k.x0 + w1 * k.x1) * 1000.0f;
  y = (w0 * k.y0 + w1 * k.y1) * 1000.0f;
  z = (w0 * k.z0 + w1 * k.z1) * 1000.0f;
}

using Lanes = std::array<const FxElem*, kLanes>;

// An element's velocity curve, lane by lane: each lane an element of the definition (or the same element at
// several ages). kWorld and kLocal say which curves the definition has; kTwoKeys that it has just two keys,
// so every age falls between keys 0 and 1 and each element's key values hold at every age.
template <bool kWorld, bool kLocal, bool kTwoKeys>
class CurveLanes {
 public:
  CurveLanes(const FxElemDef& d, const Lanes& lane)
      : d_(d), lane_(lane), key_count_(d.vel_samples->size()),
        last_(static_cast<float>(static_cast<std::int64_t>(key_count_ - 1))) {
    if constexpr (kTwoKeys) {
      const auto first_pair = [](std::size_t) { return std::size_t{0}; };
      if constexpr (kWorld) world_ = keys_of(first_pair, world_frame);
      if constexpr (kLocal) local_ = keys_of(first_pair, local_frame);
    }
    if constexpr (kLocal) {
      const auto floats = [&](auto get) { return lanes_of<F>([&](std::size_t j) { return get(*lane_[j]); }); };
      a0x_ = floats([](const FxElem& e) { return e.axes[0][0]; });
      a0y_ = floats([](const FxElem& e) { return e.axes[0][1]; });
      a0z_ = floats([](const FxElem& e) { return e.axes[0][2]; });
      a1x_ = floats([](const FxElem& e) { return e.axes[1][0]; });
      a1y_ = floats([](const FxElem& e) { return e.axes[1][1]; });
      a1z_ = floats([](const FxElem& e) { return e.axes[1][2]; });
      a2x_ = floats([](const FxElem& e) { return e.axes[2][0]; });
      a2y_ = floats([](const FxElem& e) { return e.axes[2][1]; });
      a2z_ = floats([](const FxElem& e) { return e.axes[2][2]; });
    }
  }

  // The velocity at each lane's age, `at` milliseconds after its birth, of `life`.
  void at(I at, F life, F& cx, F& cy, F& cz) {
    F u = __builtin_convertvector(at, F) / life;
    u = pick(u < 0.0f, F{}, pick(0.999999f < u, F{} + 0.999999f, u));
    const F s = u * last_;
    I key{};
    if constexpr (!kTwoKeys) {
      // The key below the age: the truncation where it is the floor, the last pair past the end, the first
      // for a NaN age.
      const I in_range = (s >= 1.0f) & (s < 0x1p31f);
      const I below = __builtin_convertvector(pick(in_range, s, F{}), I);
      const std::int32_t top = static_cast<std::int32_t>(key_count_ - 2);
      key = pick(in_range, pick(below < top, below, I{} + top), pick(s >= 0x1p31f, I{} + top, I{}));
      const auto pair = [&](std::size_t j) { return static_cast<std::size_t>(key[j]); };
      if constexpr (kWorld) world_ = keys_of(pair, world_frame);
      if constexpr (kLocal) local_ = keys_of(pair, local_frame);
    }
    const F f = s - __builtin_convertvector(key, F);
    const F w1 = f * last_;
    const F w0 = last_ - w1;
    cx = F{}, cy = F{}, cz = F{};
    if constexpr (kWorld) blend(world_, w0, w1, cx, cy, cz);
    if constexpr (kLocal) {
      F lx, ly, lz;
      blend(local_, w0, w1, lx, ly, lz);
      cx = cx + ((a0x_ * lx + a1x_ * ly) + a2x_ * lz);
      cy = cy + ((a0y_ * lx + a1y_ * ly) + a2y_ * lz);
      cz = cz + ((a0z_ * lx + a1z_ * ly) + a2z_ * lz);
    }
  }

 private:
  static const z::Range<z::Vec3f>& world_frame(const z::VelSample& k) { return k.world.velocity; }
  static const z::Range<z::Vec3f>& local_frame(const z::VelSample& k) { return k.local.velocity; }

  // Each lane's values of its key pair, the pair starting at key `first(j)` for lane j.
  template <class First, class Frame>
  KeyLanes keys_of(First first, Frame frame) const {
    const auto value = [&](std::size_t offset, std::size_t c) {
      return lanes_of<F>([&](std::size_t j) {
        return key_value(frame((*d_.vel_samples)[first(j) + offset]), *lane_[j])[c];
      });
    };
    return KeyLanes{value(0, 0), value(0, 1), value(0, 2), value(1, 0), value(1, 1), value(1, 2)};
  }

  const FxElemDef& d_;
  const Lanes& lane_;
  std::size_t key_count_;
  float last_;
  KeyLanes world_, local_;
  F a0x_{}, a0y_{}, a0z_{}, a1x_{}, a1y_{}, a1z_{}, a2x_{}, a2y_{}, a2z_{};
};

// No curve: zero at every age.
class NoCurve {
 public:
  NoCurve(const FxElemDef&, const Lanes&) {}
  void at(I, F, F& cx, F& cy, F& cz) { cx = F{}, cy = F{}, cz = F{}; }
};

// The sub-steps of one batch.
template <class Curve>
void move_batch(const FxElemDef& d, std::span<FxElem* const> batch, std::int32_t now) {
  // The lanes past the batch's hold an element that has nowhere to go: its target is never past its time.
  static const FxElem kIdle = [] {
    FxElem idle;
    idle.updated_msec = 1;
    return idle;
  }();
  Lanes lane{};
  for (std::size_t j = 0; j < lane.size(); ++j) lane[j] = j < batch.size() ? batch[j] : &kIdle;
  // Times relative to each element's birth, so that they fit 32-bit lanes.
  std::array<std::int32_t, kLanes> at_in{}, target_in{}, longest_in{};
  for (std::size_t j = 0; j < lane.size(); ++j) {
    const FxElem& e = *lane[j];
    const std::int32_t until = std::min(now, death_of(e));
    at_in[j] = static_cast<std::int32_t>(std::int64_t{e.updated_msec} - e.birth_msec);
    target_in[j] = static_cast<std::int32_t>(std::int64_t{until} - e.birth_msec);
    longest_in[j] = static_cast<std::int32_t>(std::max<std::int64_t>(
        kMaxStepMsec, (std::int64_t{until} - e.updated_msec + kMaxSubSteps - 1) / kMaxSubSteps));
  }
  const auto floats = [&](auto get) { return lanes_of<F>([&](std::size_t j) { return get(*lane[j]); }); };
  I at = lanes_of<I>([&](std::size_t j) { return at_in[j]; });
  const I target = lanes_of<I>([&](std::size_t j) { return target_in[j]; });
  const I longest = lanes_of<I>([&](std::size_t j) { return longest_in[j]; });
  F ox = floats([](const FxElem& e) { return e.origin[0]; });
  F oy = floats([](const FxElem& e) { return e.origin[1]; });
  F oz = floats([](const FxElem& e) { return e.origin[2]; });
  const F vx = floats([](const FxElem& e) { return e.velocity[0]; });
  const F vy = floats([](const FxElem& e) { return e.velocity[1]; });
  F vz = floats([](const FxElem& e) { return e.velocity[2]; });
  const F life = floats([](const FxElem& e) { return e.life_msec; });
  const F gravity = floats([&](const FxElem& e) { return 800.0f * fx::at(d.gravity, e.random[15]); });
  const F half_gravity = 0.5f * gravity;
  Curve curve(d, lane);
  for (;;) {
    const I moving = at < target;
    if (!any_set(moving)) break;
    const I left = target - at;
    const I step = pick(left < longest, left, longest) & moving;
    const F dt = __builtin_convertvector(step, F) * 0.001f;
    F cx, cy, cz;
    curve.at(at, life, cx, cy, cz);
    // Zero plus the velocity even with no curve, as the scalar step adds: a negative zero turns positive.
    const F px = ox + (cx + vx) * dt;
    const F py = oy + (cy + vy) * dt;
    const F pz = (oz + (cz + vz) * dt) - (half_gravity * dt) * dt;
    ox = pick(moving, px, ox);
    oy = pick(moving, py, oy);
    oz = pick(moving, pz, oz);
    vz = pick(moving, vz - gravity * dt, vz);
    at += step;
  }
  for (std::size_t j = 0; j < kFlightLanes; ++j) {
    if (j >= batch.size()) break;
    FxElem& e = *batch[j];
    e.origin = {ox[j], oy[j], oz[j]};
    e.velocity[2] = vz[j];
    e.updated_msec = static_cast<std::int32_t>(std::int64_t{e.birth_msec} + at[j]);
    e.started = 1;
  }
}

}  // namespace

bool has_first_action(const FxElemDef& d) {
  const auto listed = [](const auto* visuals) { return visuals && visuals->list && !visuals->list->empty(); };
  return (d.elem_type == elem_type::kRunner && listed(std::get_if<z::FxEffects>(&d.visuals))) ||
         (d.elem_type == elem_type::kSound && listed(std::get_if<z::FxSounds>(&d.visuals))) ||
         (d.elem_type == elem_type::kModel && (flags_of(d) & elem_flag::kPhysics) &&
          listed(std::get_if<z::FxModels>(&d.visuals)));
}

FreeFlightDef free_flight_def(const FxElemDef& d) {
  FreeFlightDef kind;
  kind.has_velocity_curve = has_velocity_curve(d);
  const bool world = kind.has_velocity_curve && (flags_of(d) & elem_flag::kWorldVelocity);
  const bool local = kind.has_velocity_curve && (flags_of(d) & elem_flag::kLocalVelocity);
  const bool two_keys = !kind.has_velocity_curve || d.vel_samples->size() == 2;
  if ((flags_of(d) & elem_flag::kCollides) || (d.effect_emitted && !d.effect_emitted->empty()) ||
      has_first_action(d)) {
    return kind;
  }
  // Without a curve or gravity an element's velocity stays the zero it was born with: it stands still.
  if (!kind.has_velocity_curve && d.gravity.base == 0 && d.gravity.amplitude == 0) return kind;
  if (world && local) {
    kind.move = two_keys ? move_batch<CurveLanes<true, true, true>> : move_batch<CurveLanes<true, true, false>>;
  } else if (world) {
    kind.move = two_keys ? move_batch<CurveLanes<true, false, true>> : move_batch<CurveLanes<true, false, false>>;
  } else if (local) {
    kind.move = two_keys ? move_batch<CurveLanes<false, true, true>> : move_batch<CurveLanes<false, true, false>>;
  } else {
    kind.move = move_batch<NoCurve>;
  }
  return kind;
}

}  // namespace fx::detail
