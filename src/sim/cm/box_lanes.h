// The moving walks' and mesh trees' box tests on four-float lanes (x, y, z, and a fourth lane that is always
// 0), with no branch on the data: a sweep meets a handful of brushes and leaf bounds whose plane-by-plane tests the
// branch predictor cannot learn, and a missed prediction costs more than the whole test.
//
// Each test gives exactly the answer of its plane-by-plane form, on the same floats: the order of the
// planes only decides when that form stops, not whether it skips. It skips as soon as an entry value is at or
// past an exit value; entries and exits only grow and shrink, so that happens in some order exactly when it
// happens for some pair of planes, whatever the order. Values that are not numbers count for neither side, as
// in the plane-by-plane form.
//
//   const SegmentLanes segment = segment_lanes(work);
//   if (segment_misses_box(segment, lanes(lo), lanes(hi), trace.fraction)) return;
#pragma once

#include <emmintrin.h>

#include "sim/cm/trace.h"
#include "sim/cm/vec3.h"

namespace sim::cm {

inline __m128 lanes(const Vec3& v) { return _mm_setr_ps(v[0], v[1], v[2], 0.0f); }

// The first three floats at p, the fourth lane 0; p must have 16 bytes to read.
inline __m128 load_lanes(const float* p) {
  return _mm_and_ps(_mm_loadu_ps(p), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}

struct SegmentLanes {
  __m128 start;
  __m128 end;
  __m128 inverse;
};

inline SegmentLanes segment_lanes(const TraceWork& w) { return {lanes(w.start), lanes(w.end), lanes(w.inverse)}; }

namespace detail {

inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

inline __m128 all_max(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
}
inline __m128 all_min(__m128 v) {
  v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The planes of two lane sets, each lane entering (its entry value f), leaving (its exit value f) or
// neither: true when the plane-by-plane walk, starting with entry 0 and exit `limit`, would find an entry at
// or past an exit. `stopped` holds lanes that end the walk by themselves, `early` the leaving lanes at or
// below 0 that end it (their test against the limit is the caller's).
inline bool spans_cross(__m128 stopped, __m128 enter0, __m128 leave0, __m128 f0, __m128 enter1, __m128 leave1,
                        __m128 f1, __m128 early, __m128 limit) {
  const __m128 lowest = _mm_set1_ps(-__builtin_inff()), highest = _mm_set1_ps(__builtin_inff());
  const __m128 ordered0 = _mm_cmpord_ps(f0, f0), ordered1 = _mm_cmpord_ps(f1, f1);
  enter0 = _mm_and_ps(enter0, ordered0);
  enter1 = _mm_and_ps(enter1, ordered1);
  leave0 = _mm_and_ps(leave0, ordered0);
  leave1 = _mm_and_ps(leave1, ordered1);
  const __m128 past_limit =
      _mm_or_ps(_mm_and_ps(enter0, _mm_cmpge_ps(f0, limit)), _mm_and_ps(enter1, _mm_cmpge_ps(f1, limit)));
  const __m128 last_entry = all_max(_mm_max_ps(select(enter0, f0, lowest), select(enter1, f1, lowest)));
  const __m128 first_exit = all_min(_mm_min_ps(select(leave0, f0, highest), select(leave1, f1, highest)));
  const __m128 crossed = _mm_cmpge_ps(last_entry, first_exit);
  return _mm_movemask_ps(_mm_or_ps(_mm_or_ps(stopped, early), _mm_or_ps(past_limit, crossed))) != 0;
}

}  // namespace detail

// segment_misses_box (trace.h) on lanes; lo and hi have 0 in their fourth lanes.
inline bool segment_misses_box(const SegmentLanes& s, __m128 lo, __m128 hi, float max_fraction) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 start_below = _mm_cmplt_ps(s.start, lo), end_below = _mm_cmplt_ps(s.end, lo);
  const __m128 start_above = _mm_cmpgt_ps(s.start, hi), end_above = _mm_cmpgt_ps(s.end, hi);
  const __m128 f_lo = _mm_mul_ps(_mm_sub_ps(s.start, lo), s.inverse);
  const __m128 f_hi = _mm_mul_ps(_mm_sub_ps(s.start, hi), s.inverse);
  const __m128 leave_lo = _mm_andnot_ps(start_below, end_below), leave_hi = _mm_andnot_ps(start_above, end_above);
  const __m128 stopped = _mm_or_ps(_mm_and_ps(start_below, end_below), _mm_and_ps(start_above, end_above));
  const __m128 early =
      _mm_or_ps(_mm_and_ps(leave_lo, _mm_cmple_ps(f_lo, zero)), _mm_and_ps(leave_hi, _mm_cmple_ps(f_hi, zero)));
  return detail::spans_cross(stopped, _mm_andnot_ps(end_below, start_below), leave_lo, f_lo,
                             _mm_andnot_ps(end_above, start_above), leave_hi, f_hi, early, _mm_set1_ps(max_fraction));
}

// True when the brush clip's axial planes (the min faces, then the max faces, each pushed out by the radius
// offsets) skip the brush [mins, maxs] for a trace whose fraction is now `fraction`; false when the clip must
// go on to them one by one and then to the sides. mins, maxs and radius_offsets have 0 in their fourth lanes.
inline bool axial_planes_skip(const SegmentLanes& s, __m128 radius_offsets, __m128 mins, __m128 maxs, float fraction) {
  const __m128 zero = _mm_setzero_ps(), back_off = _mm_set1_ps(kBackOff), limit = _mm_set1_ps(fraction);
  const __m128 d1_lo = _mm_sub_ps(_mm_sub_ps(mins, s.start), radius_offsets);
  const __m128 d2_lo = _mm_sub_ps(_mm_sub_ps(mins, s.end), radius_offsets);
  const __m128 d1_hi = _mm_sub_ps(_mm_sub_ps(s.start, maxs), radius_offsets);
  const __m128 d2_hi = _mm_sub_ps(_mm_sub_ps(s.end, maxs), radius_offsets);
  const __m128 front_lo = _mm_cmpgt_ps(d1_lo, zero), front_hi = _mm_cmpgt_ps(d1_hi, zero);
  // _mm_min_ps(b, a) is std::min(a, b), also for what is not a number.
  const __m128 stays_lo = _mm_and_ps(front_lo, _mm_cmpge_ps(d2_lo, _mm_min_ps(back_off, d1_lo)));
  const __m128 stays_hi = _mm_and_ps(front_hi, _mm_cmpge_ps(d2_hi, _mm_min_ps(back_off, d1_hi)));
  const __m128 enter_lo = _mm_andnot_ps(stays_lo, front_lo), enter_hi = _mm_andnot_ps(stays_hi, front_hi);
  const __m128 leave_lo = _mm_andnot_ps(front_lo, _mm_cmpgt_ps(d2_lo, zero));
  const __m128 leave_hi = _mm_andnot_ps(front_hi, _mm_cmpgt_ps(d2_hi, zero));
  const __m128 f_lo =
      _mm_div_ps(detail::select(enter_lo, _mm_sub_ps(d1_lo, back_off), d1_lo), _mm_sub_ps(d1_lo, d2_lo));
  const __m128 f_hi =
      _mm_div_ps(detail::select(enter_hi, _mm_sub_ps(d1_hi, back_off), d1_hi), _mm_sub_ps(d1_hi, d2_hi));
  const __m128 early_lo = _mm_and_ps(leave_lo, _mm_and_ps(_mm_cmple_ps(f_lo, zero), _mm_cmplt_ps(f_lo, limit)));
  const __m128 early_hi = _mm_and_ps(leave_hi, _mm_and_ps(_mm_cmple_ps(f_hi, zero), _mm_cmplt_ps(f_hi, limit)));
  return detail::spans_cross(_mm_or_ps(stays_lo, stays_hi), enter_lo, leave_lo, f_lo, enter_hi, leave_hi, f_hi,
                             _mm_or_ps(early_lo, early_hi), limit);
}

// The swept box's values that the separating-axis test of a box against it reads.
struct SweptBoxLanes {
  __m128 midpoint, size, abs_half_delta, half_delta_yzx, half_delta_zxy;
  bool axial_only;

  explicit SweptBoxLanes(const TraceWork& w)
      : midpoint(lanes(w.midpoint)), size(lanes(w.size)), abs_half_delta(lanes(w.abs_half_delta)),
        half_delta_yzx(_mm_setr_ps(w.half_delta[1], w.half_delta[2], w.half_delta[0], 0)),
        half_delta_zxy(_mm_setr_ps(w.half_delta[2], w.half_delta[0], w.half_delta[1], 0)), axial_only(w.axial_only) {}
};

namespace detail {
inline __m128 abs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
// (v[X], v[Y], v[Z], v[3])
template <int X, int Y, int Z>
inline __m128 turn(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, Z, Y, X));
}
}  // namespace detail

// The separating-axis test of the box centre ± half against the swept box: true when, with d = midpoint −
// centre, |d[a]| > half[a] + size[a] + |half delta[a]| on some axis a or, unless the move is axial only,
// one of the cross axes separates them: |d.z m.y − d.y m.z| > h.z |m.y| + h.y |m.z| with h = half + size and
// m the half delta, and the same turned on to y and z. Each in those very operations, as the scalar tests.
inline bool swept_box_misses(const SweptBoxLanes& w, __m128 centre, __m128 half) {
  const __m128 d = _mm_sub_ps(w.midpoint, centre);
  const __m128 axes = _mm_cmpgt_ps(detail::abs(d), _mm_add_ps(_mm_add_ps(half, w.size), w.abs_half_delta));
  if (w.axial_only) return _mm_movemask_ps(axes) != 0;
  const __m128 h = _mm_add_ps(half, w.size);
  const __m128 m_yzx = w.half_delta_yzx, m_zxy = w.half_delta_zxy;
  const __m128 cross =
      _mm_sub_ps(_mm_mul_ps(detail::turn<2, 0, 1>(d), m_yzx), _mm_mul_ps(detail::turn<1, 2, 0>(d), m_zxy));
  const __m128 reach = _mm_add_ps(_mm_mul_ps(detail::turn<2, 0, 1>(h), detail::abs(m_yzx)),
                                  _mm_mul_ps(detail::turn<1, 2, 0>(h), detail::abs(m_zxy)));
  return _mm_movemask_ps(_mm_or_ps(axes, _mm_cmpgt_ps(detail::abs(cross), reach))) != 0;
}

}  // namespace sim::cm
