/*
 * Copies the delta tracks of an animation, samples them at fractions of its length and turns two
 * samples into a move, a rise and a turn relative to the facing at the first. copy_anim_delta
 * checks the key counts once and drops a track that falls short; the samplers index the lists on
 * the strength of that check and read a dropped track as no motion. Both samplers find their pair
 * of keys through key_at_time. The remaining functions fill the mantle table and resolve name
 * indices to shared strings.
 */
#include "sim/delta/delta.h"

#include <cmath>
#include <limits>

#include "logging/log.h"
#include "sim/pm/mantle.h"

namespace sim::delta {
namespace {

using assets::zone::SharedText;

// The entries of a list that may be absent; an absent one is never short.
template <class... Lists>
std::size_t list_size(const std::variant<std::monostate, Lists...>& lists) {
  return std::visit(
      [](const auto& list) -> std::size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>) {
          // The largest size passes every test in fits. A translation track without keys therefore
          // stays in, and since key_of gives it zeros, it samples as its mins.
          return std::numeric_limits<std::size_t>::max();
        } else {
          return list.size();
        }
      },
      lists);
}

// A key without a stored frame number sits at its own index.
std::uint32_t frame_of(const FrameIndexList& frames, std::size_t key) {
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&frames)) {
    return key < bytes->size() ? (*bytes)[key] : static_cast<std::uint32_t>(key);
  }
  if (const auto* words = std::get_if<std::vector<std::uint16_t>>(&frames)) {
    return key < words->size() ? (*words)[key] : static_cast<std::uint32_t>(key);
  }
  return static_cast<std::uint32_t>(key);
}

// Converting a float outside the target's range is undefined, so both ends are caught first. The
// negated test also sends NaN to 0, and 4294967296 is 2^32, the first value that no longer fits.
std::uint32_t saturated_frame(float t) {
  if (!(t > 0.0f)) return 0;
  if (t >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(t);
}

// The key is not range-checked: callers pass at most the track's last key, which fits has vouched
// for.
std::array<float, 3> key_of(const TranslationTrack& track, std::size_t key) {
  if (const auto* small = std::get_if<std::vector<std::array<std::uint8_t, 3>>>(&track.keys)) {
    const auto& k = (*small)[key];
    return {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2])};
  }
  if (const auto* wide = std::get_if<std::vector<std::array<std::uint16_t, 3>>>(&track.keys)) {
    const auto& k = (*wide)[key];
    return {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2])};
  }
  return {0, 0, 0};
}

// size is the step for one unit of a key, not the track's whole extent: with mins −10 and size
// 0.5, a key of 200 gives 90.
Vec3 dequantise(const TranslationTrack& track, const std::array<float, 3>& q) {
  return {track.mins[0] + track.size[0] * q[0], track.mins[1] + track.size[1] * q[1],
          track.mins[2] + track.size[2] * q[2]};
}

// Lists that hold fewer than last + 1 entries would be read past.
bool fits(std::uint16_t last, std::size_t frames, std::size_t keys) {
  // With last = 0 the samplers use the single value and never touch the lists, so their lengths
  // don't matter. Otherwise last is an index: last = 4 needs five entries in each list.
  if (last == 0) return true;
  return frames > last && keys > last;
}

void warn_dropped(const SharedText& name, std::string_view track) {
  static logging::dedup::DedupSite site;
  const std::string_view anim = name ? std::string_view(*name) : std::string_view();
  logging::warn(site, anim, "assets::zone", "animation delta track does not fit its keys; left out",
                {{"anim", anim}, {"track", track}});
}

}  // namespace

// Empty means the animation has no delta part at all. Each track is judged by itself, so a
// rotation that does not fit leaves a good translation in place.
std::optional<AnimDelta> copy_anim_delta(const assets::zone::XAnimParts& anim) {
  if (!anim.delta_part) return std::nullopt;
  AnimDelta delta;
  delta.frame_count = anim.num_frames;
  delta.looping = anim.looping ? 1 : 0;
  if (const auto& t = anim.delta_part->trans) {
    TranslationTrack track{t->indices, t->frames, t->frame0, t->mins, t->frame_size, t->size};
    if (fits(track.last, list_size(track.frames), list_size(track.keys))) {
      delta.trans = std::move(track);
    } else {
      warn_dropped(anim.name, "translation");
    }
  }
  if (const auto& q = anim.delta_part->quat) {
    RotationTrack track{q->indices, q->frames, q->frame0, q->size};
    if (fits(track.last, list_size(track.frames), track.keys.size())) {
      delta.rot = std::move(track);
    } else {
      warn_dropped(anim.name, "rotation");
    }
  }
  return delta;
}

// Finds the segment holding the time by bisection, which needs ascending frames and last of at
// least 1. With frames 0, 10, 30 and t = 15 the result is segment 1 and (15 − 10) / 20 = 0.25. The
// part is not clamped: a time past the last key gives more than 1.
KeySpan key_at_time(const FrameIndexList& frames, std::uint16_t last, float frame_count, float fraction) {
  const float t = frame_count * fraction;
  const std::uint32_t frame = saturated_frame(t);
  std::uint16_t lo = 0;
  if (last >= 2) {
    std::uint16_t hi = last;
    // hi starts at last and lo stays below it, so lo + 1 is a valid key when the loop ends. With
    // last = 1 there is only segment 0 and nothing to search.
    while (lo + 1 < hi) {
      const auto mid = static_cast<std::uint16_t>((lo + hi) / 2);
      if (frame < frame_of(frames, mid)) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
  }
  const std::uint32_t from = frame_of(frames, lo);
  // Signed 64-bit, so that the subtraction cannot wrap even if the later key has the smaller
  // frame.
  const std::int64_t span = static_cast<std::int64_t>(frame_of(frames, lo + 1u)) - from;
  // Keys sharing a frame leave nothing to blend over.
  const float within = span == 0 ? 0.0f : (t - static_cast<float>(from)) / static_cast<float>(span);
  return {lo, within};
}

// Yields the z and w of a turn about the vertical axis in raw 16-bit units, not normalised.
// Without a track that is no turn at full scale: z = 0, w = 32767.
std::array<float, 2> sample_rotation(const RotationTrack* track, const SampleContext& context) {
  if (track == nullptr) return {0.0f, 32767.0f};
  if (track->last == 0) return {static_cast<float>(track->single[0]), static_cast<float>(track->single[1])};
  // The end of the animation takes the last key directly. With a frame count of 0, every time
  // would come out as 0 and find the first segment, so that case takes the last key too.
  if (context.fraction == 1.0f || context.frame_count == 0.0f) {
    const auto& k = track->keys[track->last];
    return {static_cast<float>(k[0]), static_cast<float>(k[1])};
  }
  const KeySpan at = key_at_time(track->frames, track->last, context.frame_count, context.fraction);
  const auto& a = track->keys[at.segment];
  const auto& b = track->keys[at.segment + 1u];
  std::array<float, 2> out;
  for (int i = 0; i < 2; ++i) {
    // The difference wraps as 16-bit arithmetic does.
    const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[i]) - static_cast<std::uint16_t>(a[i]));
    // From 30000 to −30000 the wrapped step is +5536, so halfway gives 32768 and not 0. The sum is
    // kept in float, where it may pass the 16-bit range.
    out[i] = static_cast<float>(a[i]) + at.fraction * static_cast<float>(diff);
  }
  return out;
}

Vec3 sample_translation(const TranslationTrack* track, const Vec3& fallback, const SampleContext& context) {
  if (track == nullptr) return fallback;
  // The single value is already in world units and must not go through dequantise.
  if (track->last == 0) return track->single;
  if (context.fraction == 1.0f || context.frame_count == 0.0f) return dequantise(*track, key_of(*track, track->last));
  const KeySpan at = key_at_time(track->frames, track->last, context.frame_count, context.fraction);
  const auto a = key_of(*track, at.segment);
  const auto b = key_of(*track, at.segment + 1u);
  std::array<float, 3> q;
  // Blends the raw keys and scales once at the end. They are floats by now, so a falling key gives
  // a plain negative difference, with no wrap as in the rotation.
  for (int i = 0; i < 3; ++i) q[i] = a[i] + at.fraction * (b[i] - a[i]);
  return dequantise(*track, q);
}

RelativeDelta relative_delta(const AnimDelta& delta, float start, float end) {
  const float frames = static_cast<float>(delta.frame_count);
  const SampleContext at_start{frames, start}, at_end{frames, end};
  const TranslationTrack* trans = delta.trans ? &*delta.trans : nullptr;
  const RotationTrack* rot = delta.rot ? &*delta.rot : nullptr;
  const auto r0 = sample_rotation(rot, at_start);
  const auto r1 = sample_rotation(rot, at_end);
  const Vec3 p0 = sample_translation(trans, {0, 0, 0}, at_start);
  Vec3 p1 = sample_translation(trans, {0, 0, 0}, at_end);
  if (start > end && delta.looping != 0 && trans != nullptr && trans->last != 0) {
    // Past the loop's seam: the end point lies one whole cycle further on.
    const auto first = key_of(*trans, 0);
    const auto last = key_of(*trans, trans->last);
    // mins cancels out of the difference, leaving size × (last − first). If a cycle travels 100
    // and the move goes from 90 over the seam to 10, the distance is 10 + 100 − 90 = 20.
    for (int i = 0; i < 3; ++i) p1[i] += trans->size[i] * (last[i] - first[i]);
  }
  const Vec3 d{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};

  RelativeDelta out;
  const float z0 = r0[0], w0 = r0[1];
  const float n = z0 * z0 + w0 * w0;
  if (n != 0.0f) {
    // Dividing by the squared length here makes up for the samples not being normalised.
    const float k = 2.0f / n;
    // Turns the displacement back by the starting rotation. For a quarter turn z0 equals w0 and
    // both products with k are 1, so a displacement of (0, 5) becomes a move of (5, 0).
    out.move[0] = (1.0f - k * z0 * z0) * d[0] + k * z0 * w0 * d[1];
    out.move[1] = -k * z0 * w0 * d[0] + (1.0f - k * z0 * z0) * d[1];
  } else {
    out.move = {d[0], d[1]};
  }
  out.rise = d[2];
  const float z1 = r1[0], w1 = r1[1];
  constexpr float kUnitSquared = 9.313226e-10f;  // 2^-30, close to 1 / 32767^2
  // The starting rotation's inverse times the end rotation, as the sine and cosine of half the
  // angle between them. The scale brings the 16-bit products to a length near 1, not exactly 1.
  const float s = (w0 * z1 - z0 * w1) * kUnitSquared;
  const float c = (z0 * z1 + w0 * w1) * kUnitSquared;
  // A zero pair describes no rotation, so it is replaced by the one for no turn.
  out.turn = (s == 0.0f && c == 0.0f) ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{s, c};
  return out;
}

std::optional<MantleTable> load_mantle_deltas(const AnimFinder& find) {
  MantleTable table;
  for (std::size_t slot = 0; slot < kMantleAnims.size(); ++slot) {
    const auto anim = find(kMantleAnims[slot]);
    // All or nothing: one animation that is not found discards the table, so a caller never gets
    // one with unfilled slots. Slots follow the order of kMantleAnims.
    if (!anim) return std::nullopt;
    table[slot] = sim::pm::mantle::anim_path(*anim);
  }
  return table;
}

std::vector<SharedText> names_of(std::span<const std::uint16_t> indices, std::span<const SharedText> strings) {
  static const SharedText empty = std::make_shared<const std::string>();
  std::vector<SharedText> names;
  names.reserve(indices.size());
  for (const std::uint16_t index : indices) {
    // An index past the strings, or one whose string is null, still gets an entry, the shared
    // empty string. The result thus lines up with the indices one for one and holds no null
    // pointers.
    const bool named = index < strings.size() && strings[index] != nullptr;
    names.push_back(named ? strings[index] : empty);
  }
  return names;
}

SharedNames intern_names(std::span<const std::uint16_t> indices, std::span<const SharedText> strings) {
  return std::make_shared<const std::vector<SharedText>>(names_of(indices, strings));
}

}  // namespace sim::delta
