// Trail ribbons: the living points of a trail definition joined into a strip of copies of its
// cross-section shape, with the texture running along the distance travelled.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string_view>

#include "fx/detail/look_lanes.h"
#include "fx/detail/vis.h"
#include "fx/draw.h"
#include "logging/log.h"
#include "util/saturate.h"

namespace fx {
namespace {

namespace z = assets::zone;

constexpr std::string_view kTarget = "fx";
constexpr float kOldest = 0.999999f;

float scroll_at(std::int32_t now, std::int32_t period) {
  if (period == 0) return 0;
  const std::int64_t s = period < 0 ? -std::int64_t{period} : period;
  const std::int64_t phase = ((std::int64_t{now} % s) + s) % s;
  const float part = static_cast<float>(phase) / static_cast<float>(s);
  return period > 0 ? -part : 1 + part;
}

// Index pairs that reach past the shape would read vertices of the next copy or past the ribbon's end.
bool indices_fit(const z::FxTrailDef& trail) {
  const std::size_t k = trail.verts->size();
  const std::size_t used = trail.indices->size() & ~std::size_t{1};
  return std::all_of(trail.indices->begin(), trail.indices->begin() + static_cast<std::ptrdiff_t>(used),
                     [&](std::uint16_t index) { return index < k; });
}

// Four ribbon points are placed side by side, one in each lane.
using detail::F4;
using detail::every_lane;
using detail::I4;

F4 square_root(F4 x) {
#if defined(__SSE2__)
  return F4(_mm_sqrt_ps(__m128(x)));
#else
  return F4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// The four lanes' values of four rows, one lane's four values to a row: lane k of the result's row k.
void transpose(F4& r0, F4& r1, F4& r2, F4& r3) {
#if defined(__SSE2__)
  __m128 a = __m128(r0), b = __m128(r1), c = __m128(r2), d = __m128(r3);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  r0 = F4(a), r1 = F4(b), r2 = F4(c), r3 = F4(d);
#else
  const F4 a = r0, b = r1, c = r2, d = r3;
  r0 = F4{a[0], b[0], c[0], d[0]};
  r1 = F4{a[1], b[1], c[1], d[1]};
  r2 = F4{a[2], b[2], c[2], d[2]};
  r3 = F4{a[3], b[3], c[3], d[3]};
#endif
}

#if defined(__x86_64__)
// Two blocks of four points side by side, eight lanes in AVX2 registers, where the machine has them: each
// lane goes through exactly what ShapeWriter::write_block's does (the same operations in the same order,
// no fused multiply-adds), so every vertex is the same to the bit.
#define ORVIK_WIDE [[gnu::target("avx2")]]
using detail::F8;
using detail::I8;
using detail::joined;
using detail::transpose_halves;

ORVIK_WIDE inline void put_half(unsigned char* at, F8 row, int half) {
  const __m128 value = half == 0 ? _mm256_castps256_ps128(__m256(row)) : _mm256_extractf128_ps(__m256(row), 1);
  _mm_storeu_ps(reinterpret_cast<float*>(at), value);
}

// Two whole blocks: `columns` the shape's values each in four lanes, `out0` and `out1` each block's first
// vertex.
ORVIK_WIDE void write_two_blocks(const FxRibbonPoints& b0, const FxRibbonPoints& b1,
                                 const std::array<float, 4>* columns, std::size_t shape, unsigned char* out0,
                                 unsigned char* out1) {
  const F8 cr{std::cos(b0.rotation[0]), std::cos(b0.rotation[1]), std::cos(b0.rotation[2]), std::cos(b0.rotation[3]),
              std::cos(b1.rotation[0]), std::cos(b1.rotation[1]), std::cos(b1.rotation[2]), std::cos(b1.rotation[3])};
  const F8 sr{std::sin(b0.rotation[0]), std::sin(b0.rotation[1]), std::sin(b0.rotation[2]), std::sin(b0.rotation[3]),
              std::sin(b1.rotation[0]), std::sin(b1.rotation[1]), std::sin(b1.rotation[2]), std::sin(b1.rotation[3])};
  F8 a[3], bb[3], position[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const F8 axis_1 = joined(b0.axis_1[c], b1.axis_1[c]), axis_2 = joined(b0.axis_2[c], b1.axis_2[c]);
    a[c] = cr * axis_1 + sr * axis_2;
    bb[c] = sr * axis_1 - cr * axis_2;
    position[c] = joined(b0.position[c], b1.position[c]);
  }
  F8 color;
  std::memcpy(&color, b0.color.data(), sizeof(b0.color));
  std::memcpy(reinterpret_cast<unsigned char*>(&color) + sizeof(b0.color), b1.color.data(), sizeof(b1.color));
  F8 tail[4] = {a[0], a[1], a[2], color};
  transpose_halves(tail[0], tail[1], tail[2], tail[3]);
  const F8 width = joined(b0.width, b1.width), height = joined(b0.height, b1.height);
  const F8 coord = joined(b0.coord, b1.coord);
  const std::size_t stride = shape * sizeof(FxTrailVertex);
  for (std::size_t j = 0; j < shape; ++j, out0 += sizeof(FxTrailVertex), out1 += sizeof(FxTrailVertex)) {
    const std::array<float, 4>* v = &columns[j * 5];
    const F8 v0 = joined(v[0], v[0]), v1 = joined(v[1], v[1]), v2 = joined(v[2], v[2]), v3 = joined(v[3], v[3]);
    const F8 across = v0 * width, up = v1 * height;
    F8 at[3], normal[3];
    for (std::size_t c = 0; c < 3; ++c) {
      at[c] = (position[c] + a[c] * across) + bb[c] * up;
      normal[c] = a[c] * v2 + bb[c] * v3;
    }
    const F8 inverse =
        1.0f / F8(_mm256_sqrt_ps(__m256(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2])));
    const I8 usable = (inverse > 0) & (inverse < std::numeric_limits<float>::infinity());
    F8 unit[3];
    for (std::size_t c = 0; c < 3; ++c) unit[c] = normal[c] * inverse;
    if (_mm256_movemask_ps(__m256(usable)) != 0xFF) {
      for (std::size_t c = 0; c < 3; ++c) unit[c] = F8((I8(unit[c]) & usable) | (I8(a[c]) & ~usable));
    }
    F8 head[4] = {coord, joined(v[4], v[4]), at[0], at[1]};
    F8 middle[4] = {at[2], unit[0], unit[1], unit[2]};
    transpose_halves(head[0], head[1], head[2], head[3]);
    transpose_halves(middle[0], middle[1], middle[2], middle[3]);
    for (std::size_t l = 0; l < 4; ++l) {
      for (int half = 0; half < 2; ++half) {
        unsigned char* const vertex = (half == 0 ? out0 : out1) + l * stride;
        put_half(vertex, head[l], half);
        put_half(vertex + 16, middle[l], half);
        put_half(vertex + 32, tail[l], half);
      }
    }
  }
}
#undef ORVIK_WIDE

#endif

// Writes each ribbon point's copy of the shape, four points at once, one a lane. Every lane goes through
// the same operations in the same order as one point alone (the correctly rounded square root and
// division included), so each vertex is the one the plain sum gives.
class ShapeWriter {
 public:
  ShapeWriter(const std::vector<z::TrailVertex>& verts, FxDrawLists& lists)
      : shape_(verts.size()), columns_(lists.ribbon_shape), vertices_(lists.trail_vertices), blocks_(lists.ribbon) {
    blocks_.clear();
    // Each shape vertex's five values, each in all four lanes.
    columns_.resize(shape_ * 5);
    for (std::size_t j = 0; j < shape_; ++j) {
      for (std::size_t c = 0; c < 5; ++c) columns_[j * 5 + c].fill(verts[j][c]);
    }
  }

  // Points are kept until the ribbon is whole and then written in one tight run, where one block's square
  // roots and divisions overlap the next one's.
  void add(const FxRibbonPoint& p) {
    const std::size_t lane = count_ % 4;
    // A fresh block is left unset: every place is filled here or, past the last point, zeroed by write().
    FxRibbonPoints& b = lane == 0 ? blocks_.emplace_back() : blocks_.back();
    b.width[lane] = p.size[0];
    b.height[lane] = p.size[1];
    b.rotation[lane] = p.rotation;
    b.color[lane] = p.color;
    b.coord[lane] = p.coord;
    for (std::size_t c = 0; c < 3; ++c) {
      b.position[c][lane] = p.position[c];
      b.axis_1[c][lane] = p.axis_1[c];
      b.axis_2[c][lane] = p.axis_2[c];
    }
    ++count_;
  }

  // Whether the next point takes the first place of a block.
  bool at_block_start() const { return count_ % 4 == 0; }

  // Four points at once from rows of their looks and coordinates, into a fresh block.
  void add_four(const FxElem* const* elems, const float* width, const float* height, const float* rotation,
                const std::uint32_t* color, const float* coord) {
    FxRibbonPoints& b = blocks_.emplace_back();
    std::memcpy(b.width.data(), width, sizeof b.width);
    std::memcpy(b.height.data(), height, sizeof b.height);
    std::memcpy(b.rotation.data(), rotation, sizeof b.rotation);
    std::memcpy(b.color.data(), color, sizeof b.color);
    std::memcpy(b.coord.data(), coord, sizeof b.coord);
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const FxElem& e = *elems[lane];
      for (std::size_t c = 0; c < 3; ++c) {
        b.position[c][lane] = e.origin[c];
        b.axis_1[c][lane] = e.trail_axis_1[c];
        b.axis_2[c][lane] = e.trail_axis_2[c];
      }
    }
    count_ += 4;
  }

  void write() {
    // The lanes past the last point compute on zeros, never on whatever the storage held (a denormal
    // or a NaN would slow every lane's arithmetic).
    for (std::size_t lane = count_ % 4; lane != 0 && lane < 4; ++lane) {
      FxRibbonPoints& b = blocks_.back();
      b.width[lane] = 0;
      b.height[lane] = 0;
      b.rotation[lane] = 0;
      b.color[lane] = 0;
      b.coord[lane] = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        b.position[c][lane] = 0;
        b.axis_1[c][lane] = 0;
        b.axis_2[c][lane] = 0;
      }
    }
    const std::size_t first = vertices_.size();
    vertices_.resize(first + count_ * shape_);
    unsigned char* const out = reinterpret_cast<unsigned char*>(vertices_.data() + first);
    const std::size_t block_bytes = 4 * shape_ * sizeof(FxTrailVertex);
    std::size_t k = 0;
#if defined(__x86_64__)
    if (detail::has_wide_lanes()) {
      for (; 4 * k + 8 <= count_; k += 2) {
        write_two_blocks(blocks_[k], blocks_[k + 1], columns_.data(), shape_, out + k * block_bytes,
                         out + (k + 1) * block_bytes);
      }
    }
#endif
    for (; k < blocks_.size(); ++k) {
      write_block(blocks_[k], std::min<std::size_t>(4, count_ - 4 * k), out + k * block_bytes);
    }
  }

  std::size_t points() const { return count_; }

 private:
  // A vertex is twelve words, written as three rows of four: the texture coordinates and the position's x
  // and y; its z and the normal; the tangent and the colour, which are the point's own.
  static_assert(sizeof(FxTrailVertex) == 48 && offsetof(FxTrailVertex, position) == 8 &&
                    offsetof(FxTrailVertex, normal) == 20 && offsetof(FxTrailVertex, tangent) == 32 &&
                    offsetof(FxTrailVertex, color) == 44,
                "a ribbon vertex is three rows of four words");

  static F4 load(const std::array<float, 4>& lanes) {
    F4 v;
    std::memcpy(&v, lanes.data(), sizeof v);
    return v;
  }

  void write_block(const FxRibbonPoints& b, std::size_t live, unsigned char* out) const {
    // Every lane's, the unused ones' on their zeros: four values put together in registers, where lanes
    // filled one at a time in memory and read back whole would wait for each store to land.
    const F4 cr{std::cos(b.rotation[0]), std::cos(b.rotation[1]), std::cos(b.rotation[2]), std::cos(b.rotation[3])};
    const F4 sr{std::sin(b.rotation[0]), std::sin(b.rotation[1]), std::sin(b.rotation[2]), std::sin(b.rotation[3])};
    F4 a[3], bb[3], position[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const F4 axis_1 = load(b.axis_1[c]), axis_2 = load(b.axis_2[c]);
      a[c] = cr * axis_1 + sr * axis_2;
      bb[c] = sr * axis_1 - cr * axis_2;
      position[c] = load(b.position[c]);
    }
    F4 color;
    std::memcpy(&color, b.color.data(), sizeof color);
    F4 tail[4] = {a[0], a[1], a[2], color};
    transpose(tail[0], tail[1], tail[2], tail[3]);
    const F4 width = load(b.width), height = load(b.height), coord = load(b.coord);
    const std::size_t stride = shape_ * sizeof(FxTrailVertex);
    for (std::size_t j = 0; j < shape_; ++j, out += sizeof(FxTrailVertex)) {
      const std::array<float, 4>* v = &columns_[j * 5];
      const F4 across = load(v[0]) * width, up = load(v[1]) * height;
      F4 at[3], normal[3];
      for (std::size_t c = 0; c < 3; ++c) {
        at[c] = (position[c] + a[c] * across) + bb[c] * up;
        normal[c] = a[c] * load(v[2]) + bb[c] * load(v[3]);
      }
      const F4 inverse = 1.0f / square_root(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      // Finite and positive: a normal with a direction (NaN fails both); the others take the tangent.
      const I4 usable = (inverse > 0) & (inverse < std::numeric_limits<float>::infinity());
      F4 unit[3];
      for (std::size_t c = 0; c < 3; ++c) unit[c] = normal[c] * inverse;
      // Nearly always every point has one: the tangent is then chosen for none of them.
      if (!every_lane(usable | (I4{0, 1, 2, 3} >= static_cast<std::int32_t>(live)))) {
        for (std::size_t c = 0; c < 3; ++c) unit[c] = F4((I4(unit[c]) & usable) | (I4(a[c]) & ~usable));
      }
      // Rows of the four points' words, then turned so that each row is one point's.
      F4 head[4] = {coord, load(v[4]), at[0], at[1]};
      F4 middle[4] = {at[2], unit[0], unit[1], unit[2]};
      transpose(head[0], head[1], head[2], head[3]);
      transpose(middle[0], middle[1], middle[2], middle[3]);
      for (std::size_t l = 0; l < live; ++l) {
        unsigned char* const vertex = out + l * stride;
        std::memcpy(vertex, &head[l], sizeof(F4));
        std::memcpy(vertex + sizeof(F4), &middle[l], sizeof(F4));
        std::memcpy(vertex + 2 * sizeof(F4), &tail[l], sizeof(F4));
      }
    }
  }

  std::size_t shape_;
  std::size_t count_ = 0;
  std::vector<std::array<float, 4>>& columns_;
  decltype(FxDrawLists::trail_vertices)& vertices_;
  decltype(FxDrawLists::ribbon)& blocks_;
};

void build_ribbon(const FxSystem& system, const FxEffect& effect, std::size_t def_index, const FxCamera& camera,
                  FxDrawLists& lists) {
  const FxElemDef& d = (*effect.def->elems)[def_index];
  const z::FxTrailDef& trail = *d.trail;
  const std::int32_t now = system.now_msec;
  const auto is_point = [&](const FxElem& e) {
    return e.def_index == def_index && e.is_trail_segment && e.started && e.birth_msec <= now;
  };
  const auto first = std::ranges::find_if(effect.elements, is_point);
  if (first == effect.elements.end()) return;
  const auto last = std::ranges::find_if(effect.elements.rbegin(), effect.elements.rend(), is_point);

  const auto& materials = std::get<z::FxMaterials>(d.visuals).list;
  const MaterialRef* material = nullptr;
  if (materials && !materials->empty()) {
    const float n = static_cast<float>(materials->size());
    const std::int32_t at = std::max(util::saturating_int(n * last->random[21]), 0);
    material = &(*materials)[std::min<std::size_t>(materials->size() - 1, static_cast<std::size_t>(at))];
  }
  if (!material || !*material) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "no-trail-material", kTarget, "trail skipped: its material did not resolve");
    return;
  }
  if (trail.verts->empty()) return;
  if (!indices_fit(trail)) {
    static logging::dedup::DedupSite site;
    const std::string_view name = effect.def->name ? std::string_view(*effect.def->name) : "?";
    logging::warn(site, name, kTarget, "trail skipped: its shape's indices reach past its vertices",
                  {{"effect", name}, {"element", static_cast<std::uint64_t>(def_index)}});
    return;
  }

  const float repeat = trail.repeat_dist < 2 ? 1.0f : static_cast<float>(trail.repeat_dist);
  const float whole = std::floor(first->trail_distance / repeat);
  const float scroll = scroll_at(now, trail.scroll_time_msec);

  const std::size_t shape = trail.verts->size();
  FxTrailDraw draw;
  draw.material = MaterialHandle(*material);
  draw.first_vertex = lists.trail_vertices.size();
  draw.first_index = lists.trail_indices.size();
  ShapeWriter writer(*trail.verts, lists);
  detail::widen_key_colors(d, lists.key_colors);
  // An expired point is kept aside, as the next may start the ribbon from it.
  FxRibbonPoint expired;
  float previous_age = 0;
  bool has_previous = false;
  const auto place = [&](const FxElem& e, float age, float width, float height, float rotation, std::uint32_t color,
                         float coord) {
    if (age < 1 && has_previous && previous_age >= 1) {
      // The ribbon starts exactly where the expired point's life ran out.
      const float t = (1 - previous_age) / (age - previous_age);
      const FxRibbonPoint& a = expired;
      FxRibbonPoint start = a;
      start.position = a.position + t * (e.origin - a.position);
      start.axis_1 = a.axis_1 + t * (e.trail_axis_1 - a.axis_1);
      start.axis_2 = a.axis_2 + t * (e.trail_axis_2 - a.axis_2);
      start.coord = a.coord + t * (coord - a.coord);
      writer.add(start);
    }
    FxRibbonPoint point;
    point.size = {width, height};
    point.position = e.origin;
    point.axis_1 = e.trail_axis_1;
    point.axis_2 = e.trail_axis_2;
    point.rotation = rotation;
    point.color = color;
    point.coord = coord;
    // The very first point of a trail fades in, so the ribbon does not start with a hard edge.
    if (age < 1 && !has_previous && e.spawn_seq == 0) point.color &= 0x00FFFFFF;
    if (age < 1) {
      writer.add(point);
    } else {
      expired = point;
    }
    previous_age = age;
    has_previous = true;
  };
  // The points are taken a batch at a time: their ages, looks and texture coordinates worked out side by
  // side, then placed in order, four at once wherever four living points follow a living one.
  constexpr std::size_t kBatch = 32;
  std::array<const FxElem*, kBatch> batch;
  alignas(16) std::array<float, kBatch> ages, held, widths, heights, rotations, coords;
  alignas(16) std::array<std::uint32_t, kBatch> colors;
  std::size_t batched = 0;
  const detail::LookRows rows{widths.data(), heights.data(), colors.data(), rotations.data()};
  const auto place_batch = [&] {
    std::size_t i = 0;
    for (; i + 4 <= batched; i += 4) {
      const detail::AgeLanes four = detail::ages_in_lanes(now, &batch[i]);
      const F4 distance{batch[i]->trail_distance, batch[i + 1]->trail_distance, batch[i + 2]->trail_distance,
                        batch[i + 3]->trail_distance};
      const F4 coord = distance / repeat + scroll - whole;
      std::memcpy(&ages[i], &four.age, sizeof(F4));
      std::memcpy(&held[i], &four.held, sizeof(F4));
      std::memcpy(&coords[i], &coord, sizeof(F4));
    }
    for (; i < batched; ++i) {
      ages[i] = static_cast<float>(std::int64_t{now} - batch[i]->birth_msec) / batch[i]->life_msec;
      held[i] = std::clamp(ages[i], 0.0f, kOldest);
      coords[i] = batch[i]->trail_distance / repeat + scroll - whole;
    }
    detail::look_rows(d, batch.data(), held.data(), batched, lists.key_colors.data(), rows);
    for (i = 0; i < batched;) {
      if (i + 4 <= batched && has_previous && previous_age < 1 && writer.at_block_start()) {
        F4 four;
        std::memcpy(&four, &ages[i], sizeof four);
        if (detail::every_lane(four < 1)) {
          writer.add_four(&batch[i], &widths[i], &heights[i], &rotations[i], &colors[i], &coords[i]);
          previous_age = four[3];
          i += 4;
          continue;
        }
      }
      place(*batch[i], ages[i], widths[i], heights[i], rotations[i], colors[i], coords[i]);
      ++i;
    }
    batched = 0;
  };
  for (auto it = first; it != effect.elements.end(); ++it) {
    if (!is_point(*it)) continue;
    batch[batched++] = &*it;
    if (batched == kBatch) place_batch();
  }
  place_batch();
  const std::size_t point_count = writer.points();
  if (point_count < 2) return;
  writer.write();
  const std::vector<std::uint16_t>& shape_indices = *trail.indices;
  const std::size_t pairs = shape_indices.size() / 2;
  const auto k = static_cast<std::uint32_t>(shape);
  // The whole ribbon's indices in one growth (left unset), then written in place: a push a value
  // pays its own bounds check, and a six-value list built on the stack and copied in stalls on reading back
  // what was just stored.
  auto& indices = lists.trail_indices;
  const std::size_t first_index = indices.size();
  indices.resize(first_index + (point_count - 1) * pairs * 6);
  std::uint32_t* const out = indices.data() + first_index;
  const std::size_t per_segment = pairs * 6;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const std::uint32_t a = shape_indices[2 * pair], b = shape_indices[2 * pair + 1];
    std::uint32_t* const at = out + 6 * pair;
    at[0] = a;
    at[1] = b;
    at[2] = a + k;
    at[3] = b + k;
    at[4] = a + k;
    at[5] = b;
  }
  // Each later segment is the first one moved along by its own copies of the shape.
  const std::uint32_t* __restrict first_segment = out;
  std::size_t m0 = 0;
  if (point_count > 2) {
    // Four words at a time, in registers for the whole ribbon: segment j's are the first one's plus j * k.
    for (; m0 + 4 <= per_segment; m0 += 4) {
      // Unsigned lanes: they wrap as the single words do.
      using U4 = std::uint32_t __attribute__((vector_size(16)));
      U4 words;
      std::memcpy(&words, first_segment + m0, sizeof words);
      const U4 step = U4{} + k;
      std::uint32_t* at = out + per_segment + m0;
      for (std::uint32_t j = 1; j + 1 < point_count; ++j, at += per_segment) {
        words += step;
        std::memcpy(at, &words, sizeof words);
      }
    }
  }
  for (std::uint32_t j = 1; j + 1 < point_count; ++j) {
    std::uint32_t* __restrict segment = out + j * per_segment;
    const std::uint32_t here = j * k;
    for (std::size_t m = m0; m < per_segment; ++m) segment[m] = first_segment[m] + here;
  }
  draw.vertex_count = lists.trail_vertices.size() - draw.first_vertex;
  draw.index_count = lists.trail_indices.size() - draw.first_index;
  draw.depth = dot(last->origin - camera.position, camera.axes[0]);
  draw.sort_order = d.sort_order;
  lists.trails.push_back(std::move(draw));
}

}  // namespace

void build_trails(const FxSystem& system, const FxEffect& effect, const FxCamera& camera, FxDrawLists& lists) {
  const auto& elems = *effect.def->elems;
  for (std::size_t i = 0; i < elems.size(); ++i) {
    if (is_trail_def(elems[i])) build_ribbon(system, effect, i, camera, lists);
  }
}

}  // namespace fx
