// The mantle check, the ledge probes and the climb along the sampled paths. A path of no length (an
// animation of no frames) would divide by zero in the sampling and in the velocity: such a climb puts the
// player on the end point at once.
#include "sim/pm/mantle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "logging/log.h"
#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm::mantle {
namespace {

using detail::has;
using detail::load;
using detail::store;

constexpr std::uint32_t kMantleContents = 0x1000000;
// Either surface bit makes a wall climbable; the second also lets try_ledge look for a way over
// the far side.
constexpr std::uint32_t kMantleOnSurface = 0x2000000;
constexpr std::uint32_t kMantleOverSurface = 0x4000000;
constexpr Vec3 kBoxMins{-15, -15, 0};
constexpr Vec3 kProbeMaxs{15, 15, 30};
constexpr Vec3 kCrouchedMaxs{15, 15, 50};
constexpr Vec3 kStandingMaxs{15, 15, 70};
// Tried from the top down, and check stops at the first ledge found, so the highest one wins.
constexpr float kProbeHeights[] = {60, 40, 20};

Vec3 point_of(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

Vec3 last_point(const MantlePath& path) { return path.points.empty() ? Vec3{} : point_of(path.points.back()); }

// A length of 0 or less counts as finished, which sends sample_path to the last point.
float fraction_of(std::int32_t time, std::int32_t length) {
  return length > 0 ? static_cast<float>(time) / static_cast<float>(length) : 1.0f;
}

struct Tracer {
  const cm::TraceWorld& world;
  std::uint16_t pass;
  std::uint32_t mask;

  cm::Trace run(const Vec3& from, const Vec3& to, const Vec3& maxs) const {
    return world.trace_box(from, to, kBoxMins, maxs, pass, mask);
  }
  // A trace that goes nowhere: start_solid tells whether the box overlaps something where it
  // stands.
  bool fits(const Vec3& at, const Vec3& maxs) const { return !run(at, at, maxs).start_solid; }
};

// Reads of an animation's root motion that check every index; a miss reads 0 and is warned about once.
class RootMotion {
 public:
  // Keeps a reference, and the destructor still reads the name from it, so the animation must
  // outlive this object.
  explicit RootMotion(const assets::zone::XAnimParts& anim) : anim_(anim) {}
  // Reports once for the whole read, with the first bad index, however many reads missed. The
  // static site is shared between objects.
  ~RootMotion() {
    if (missed_) {
      static logging::dedup::DedupSite site;
      const std::string_view name = anim_.name ? std::string_view(*anim_.name) : "?";
      logging::warn(site, name, "sim::pm", "mantle animation data read out of range, using 0",
                    {{"anim", name}, {"index", first_miss_}});
    }
  }
  RootMotion(const RootMotion&) = delete;
  RootMotion& operator=(const RootMotion&) = delete;

  // Without an index list of either width, the keys sit on consecutive frames and a key's number
  // is its frame.
  std::uint32_t key_frame(const assets::zone::AnimDeltaTrans& t, std::size_t key) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&t.indices)) return read(*bytes, key);
    if (const auto* words = std::get_if<std::vector<std::uint16_t>>(&t.indices)) return read(*words, key);
    return static_cast<std::uint32_t>(key);
  }
  // Points are stored as whole steps from mins: with mins -10 and frame_size 0.5, a stored 40
  // means 10. A miss reads as step 0 and so gives mins, not the zero point.
  Vec3 key_point(const assets::zone::AnimDeltaTrans& t, std::size_t key) {
    std::array<std::uint32_t, 3> q{};
    if (const auto* small = std::get_if<std::vector<std::array<std::uint8_t, 3>>>(&t.frames)) {
      for (int a = 0; a < 3; ++a) q[a] = key < small->size() ? (*small)[key][a] : miss(key);
    } else if (const auto* wide = std::get_if<std::vector<std::array<std::uint16_t, 3>>>(&t.frames)) {
      for (int a = 0; a < 3; ++a) q[a] = key < wide->size() ? (*wide)[key][a] : miss(key);
    } else {
      miss(key);
    }
    Vec3 p;
    for (int a = 0; a < 3; ++a) p[a] = t.mins[a] + static_cast<float>(q[a]) * t.frame_size[a];
    return p;
  }

 private:
  template <class T>
  std::uint32_t read(const std::vector<T>& list, std::size_t i) {
    return i < list.size() ? list[i] : miss(i);
  }
  std::uint32_t miss(std::size_t i) {
    if (!missed_) first_miss_ = i;
    missed_ = true;
    return 0;
  }

  const assets::zone::XAnimParts& anim_;
  bool missed_ = false;
  std::size_t first_miss_ = 0;
};

}  // namespace

// Expands the keyed root motion into one point per frame, both ends included, so that sampling
// needs no key search. 30 frames at a rate of 30 make 31 points and 1000 ms.
MantlePath anim_path(const assets::zone::XAnimParts& anim) {
  MantlePath path;
  const std::uint32_t frames = anim.num_frames;
  const float ms = static_cast<float>(frames) / anim.rate_values[0] * 1000.0f;
  // Casting a float outside the int32 range is undefined, so those cases are settled first. A rate
  // of 0 gives NaN with no frames, hence 0, and infinity otherwise, hence the maximum.
  path.duration = std::isnan(ms) ? 0
                  : ms >= 2147483648.0f ? std::numeric_limits<std::int32_t>::max()
                  : ms <= -2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                         : static_cast<std::int32_t>(ms);
  path.points.assign(frames + 1, {0, 0, 0});
  if (!anim.delta_part || !anim.delta_part->trans) return path;
  const assets::zone::AnimDeltaTrans& t = *anim.delta_part->trans;
  // Size 0 means a single constant offset, held for the whole path.
  if (t.size == 0) {
    path.points.assign(frames + 1, t.frame0);
    return path;
  }
  RootMotion motion(anim);
  // Keys run from 0 to size inclusive, so size is itself the last index and the lists need one
  // entry more than it.
  const std::size_t last = t.size;
  // Carried over from frame to frame: the frames rise, so the key moves only forward. Where
  // several keys share a frame, the last of them is used.
  std::size_t key = 0;
  for (std::uint32_t i = 0; i <= frames; ++i) {
    while (key < last && motion.key_frame(t, key + 1) <= i) ++key;
    const std::uint32_t from = motion.key_frame(t, key);
    Vec3 p;
    // Past the last key, on a key or before the first one, the key's own point holds with no
    // blend.
    if (key == last || i <= from) {
      p = motion.key_point(t, key);
    } else {
      const std::uint32_t to = motion.key_frame(t, key + 1);
      const Vec3 a = motion.key_point(t, key), b = motion.key_point(t, key + 1);
      // Frame numbers out of order (damaged data) give no span to blend over: the earlier key holds.
      const float blend = to > from ? static_cast<float>(i - from) / static_cast<float>(to - from) : 0.0f;
      p = add_scaled(a, blend, sub(b, a));
    }
    path.points[i] = {p[0], p[1], p[2]};
  }
  return path;
}

// Picks the row nearest in height; the strict comparison leaves a tie with the earlier row.
std::size_t ledge_row(float height) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kLedgeRows.size(); ++i) {
    if (std::fabs(height - kLedgeRows[i].height) < std::fabs(height - kLedgeRows[best].height)) best = i;
  }
  return best;
}

// Blends between neighbouring points: with 5 points, f = 0.3 gives s = 1.2, one fifth of the way
// from point 1 to point 2.
Vec3 sample_path(const MantlePath& path, float f) {
  const std::size_t n = path.points.size();
  if (n == 0) return {};
  if (n == 1 || f >= 1) return last_point(path);
  const float s = std::isnan(f) || f < 0 ? 0.0f : f * static_cast<float>(n - 1);
  // Rounding can bring s up to n - 1 for an f just below 1; the cap keeps i + 1 inside the list.
  const std::size_t i = std::min(n - 2, static_cast<std::size_t>(std::floor(s)));
  const float blend = s - static_cast<float>(i);
  const Vec3 a = point_of(path.points[i]), b = point_of(path.points[i + 1]);
  return add_scaled(a, blend, sub(b, a));
}

std::int32_t duration(const Paths& paths, std::size_t row, std::uint32_t flags) {
  const LedgeRow& r = kLedgeRows[std::min(row, kLedgeRows.size() - 1)];
  // Summed in 64 bits because two durations at the int32 maximum would overflow; a negative total
  // becomes 0.
  std::int64_t total = paths[r.up_path].duration;
  if (has(flags, Flags::OVER)) total += paths[r.over_path].duration;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, 0, INT32_MAX));
}

// The offset from the climb's start after time ms, turned from the animation's axes to the yaw: at
// yaw 90, (10, 0, 5) becomes (0, 10, 5). The over path is added to the up path's last point, so it
// carries on from there.
Vec3 position(const Paths& paths, std::size_t row, std::uint32_t flags, float yaw, std::int32_t time) {
  const LedgeRow& r = kLedgeRows[std::min(row, kLedgeRows.size() - 1)];
  const MantlePath& up = paths[r.up_path];
  Vec3 p;
  if (has(flags, Flags::OVER) && time > up.duration) {
    const MantlePath& over = paths[r.over_path];
    p = add(last_point(up), sample_path(over, fraction_of(time - up.duration, over.duration)));
  } else {
    p = sample_path(up, fraction_of(time, up.duration));
  }
  const skel::SinCos turn = skel::sin_cos_deg(yaw);
  return {p[0] * turn.cos - p[1] * turn.sin, p[0] * turn.sin + p[1] * turn.cos, p[2]};
}

void check(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  // Cleared before the enable test, so FINISHED goes away even with mantling switched off, while
  // LEDGE_FOUND stays as it was in that case.
  ps.mantle_flags &= ~Flags::FINISHED;
  if (!params.mantle_enable) return;
  ps.mantle_flags &= ~(Flags::LEDGE_FOUND | Flags::FINISHED);
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed) || has(ps.move_flags, MoveFlags::MANTLE) ||
      has(ps.player_flags, EntityFlags::CROUCHED | EntityFlags::PRONE)) {
    return;
  }
  const Vec3 d = normalized(Vec3{frame.forward[0], frame.forward[1], 0});
  const float r = params.mantle_check_radius;
  const Vec3 origin = load(ps.origin);
  // Along an axis the box starts with its back level with the player's back and ends with its
  // front the check range past the player's front. With radius 5 and range 20 its centre goes from
  // -10 to 30.
  const Vec3 from = add_scaled(origin, -(15 - r), d);
  const Vec3 to = add_scaled(origin, params.mantle_check_range + 15 - r, d);
  const cm::Trace wall = world.trace_box(from, to, {-r, -r, 0}, {r, r, 70}, ps.client_num, kMantleContents);
  if (wall.all_solid || wall.start_solid || wall.fraction == 1 ||
      !has(wall.surface_flags, kMantleOnSurface | kMantleOverSurface)) {
    return;
  }
  const float flat = detail::horizontal_length(wall.normal);
  // A nearly vertical normal has no level direction to climb in, and the division below would blow
  // up.
  if (flat < 1e-4f) return;
  const Vec3 w{-wall.normal[0] / flat, -wall.normal[1] / flat, 0};
  if (skel::acos_deg(dot(d, w)) > params.mantle_check_angle) return;
  const Ledge ledge{w, origin, has(wall.surface_flags, kMantleOverSurface)};
  for (const float height : kProbeHeights) {
    if (try_ledge(context, world, ledge, height)) return;
  }
}

// Goes forward over the wall, down onto its top, then tests for crouching room there. Returns true
// once a ledge is found, even if no climb starts, so that check stops trying lower heights.
bool try_ledge(MoveContext& context, const cm::TraceWorld& world, const Ledge& ledge, float height) {
  PlayerState& ps = context.player_state;
  const Tracer tracer{world, ps.client_num, context.content_mask};
  const Vec3 p{ledge.origin[0], ledge.origin[1], ledge.origin[2] + height};
  const Vec3 q = add_scaled(p, 16, ledge.into_wall);
  const cm::Trace across = tracer.run(p, q, kProbeMaxs);
  if (across.start_solid || across.fraction < 1) return false;
  // Tops less than about 18 units above the feet are not found. From the 20-unit probe this drop
  // is just 2 units.
  const Vec3 low{q[0], q[1], ledge.origin[2] + 18};
  const cm::Trace down = tracer.run(q, low, kProbeMaxs);
  if (down.start_solid || down.fraction == 1 || !down.walkable) return false;
  const Vec3 top = detail::end_point(q, low, down);
  if (!tracer.fits(top, kCrouchedMaxs)) return false;

  ps.mantle_flags |= Flags::LEDGE_FOUND;
  if (!has(context.cmd.buttons, Buttons::JUMP)) return true;

  Vec3 end = top;
  std::uint32_t flags = 0;
  if (ledge.over_allowed) {
    // Along an axis, 31 units take the 30-unit-wide box clear of its own footprint on top. The
    // climb goes over if the box fits there and can also drop 18; otherwise it ends on top.
    const Vec3 beyond = add_scaled(top, 31, ledge.into_wall);
    const cm::Trace past = tracer.run(top, beyond, kCrouchedMaxs);
    if (!past.start_solid && past.fraction == 1) {
      const Vec3 below{beyond[0], beyond[1], beyond[2] - 18};
      const cm::Trace drop = tracer.run(beyond, below, kCrouchedMaxs);
      if (!drop.start_solid && drop.fraction == 1) {
        flags |= Flags::OVER;
        end = below;
      }
    }
  }
  if (!has(ps.player_flags, EntityFlags::CROUCHED)) {
    // The first flag is about the ledge top and the second about the end point, so a climb over
    // under a low ceiling can carry both.
    if (!tracer.fits(top, kStandingMaxs)) flags |= Flags::CROUCHED;
    if (tracer.fits(end, kStandingMaxs)) flags |= Flags::STAND_AT_END;
  }
  const auto& paths = context.params->mantle_paths;
  // Without paths the ledge is still reported, but no climb begins.
  if (!paths) return true;

  const float yaw = skel::vector_yaw(ledge.into_wall);
  const std::size_t row = ledge_row(top[2] - ledge.origin[2]);
  const std::int32_t total = duration(*paths, row, flags);
  ps.mantle_yaw = yaw;
  ps.mantle_time = 0;
  // Holds the row, not an animation number; move reads it back to choose the same paths.
  ps.mantle_anim = static_cast<std::int32_t>(row);
  ps.mantle_flags = flags | Flags::LEDGE_FOUND;
  // Started so that the whole path ends on the end point; a climb of no length is there already.
  store(ps.origin, total > 0 ? sub(end, position(*paths, row, ps.mantle_flags, yaw, total)) : end);
  ps.move_flags |= MoveFlags::MANTLE;
  ps.player_flags |= kMantlingEntityFlag;
  context.mantle_ledge = end;
  context.mantle_duration = total;
  context.mantling = 1;
  return true;
}

// Moves the player by the difference between two path positions instead of setting the origin. The
// differences add up to the whole path, which is why try_ledge sets the start back from the end
// point.
void move(MoveContext& context, const StepFrame& frame) {
  PlayerState& ps = context.player_state;
  const MoveParams& params = *context.params;
  if (!params.mantle_enable || !params.mantle_paths) return;
  const Paths& paths = *params.mantle_paths;
  ps.mantle_flags &= ~Flags::LEDGE_FOUND;
  // Raised on every call during the climb, not just the first.
  if (has(ps.mantle_flags, Flags::CROUCHED)) add_event(ps, MoveEvent::CROUCH, 0);

  // The row comes from the player state, which a damaged or hostile source may have set to anything.
  const std::size_t row = static_cast<std::size_t>(std::clamp<std::int32_t>(ps.mantle_anim, 0, kLedgeRows.size() - 1));
  const std::int32_t total = duration(paths, row, ps.mantle_flags);
  const std::int32_t t0 = std::clamp(ps.mantle_time, 0, total);
  // Added in 64 bits so that a large msec cannot overflow before the cap at total.
  const std::int64_t reached = static_cast<std::int64_t>(t0) + frame.msec;
  const std::int32_t t1 = static_cast<std::int32_t>(std::min<std::int64_t>(reached, total));
  const Vec3 moved = sub(position(paths, row, ps.mantle_flags, ps.mantle_yaw, t1),
                         position(paths, row, ps.mantle_flags, ps.mantle_yaw, t0));
  store(ps.origin, add(load(ps.origin), moved));
  // Divides by the time really used: at 100 of 120 ms, a 50 ms step moves for 20 and the velocity
  // is taken over those 20. With no time left it is zero.
  store(ps.velocity, t1 > t0 ? scale(moved, 1000.0f / static_cast<float>(t1 - t0)) : Vec3{});
  ps.mantle_time = t1;
  // A total of 0 gets past this on the first call, so a climb of no length ends at once.
  if (reached < total) return;
  ps.move_flags &= ~MoveFlags::MANTLE;
  context.mantling = 0;
  if (has(ps.mantle_flags, Flags::STAND_AT_END)) add_event(ps, MoveEvent::STAND, 0);
  ps.player_flags &= ~kMantlingEntityFlag;
  // Stays set until the next check clears it.
  ps.mantle_flags |= Flags::FINISHED;
}

}  // namespace sim::pm::mantle

namespace sim::pm::detail {

void mantle_check(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame) {
  mantle::check(context, world, frame);
}
// The climb follows its path without tracing, so the world goes unused.
void mantle_move(MoveContext& context, const cm::TraceWorld&, StepFrame& frame) { mantle::move(context, frame); }

}  // namespace sim::pm::detail
