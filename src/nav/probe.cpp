/*
 * Turns collision geometry into nodes and edges by tracing boxes through the world. expand takes
 * the node list as a queue: it probes the eight cells around a node, adds the floors it finds as
 * new nodes at the end, and so reaches them later. probe_neighbour decides which move leads to a
 * cell, using probe_ground for the floor and can_walk and can_jump for the way there; ladders and
 * mantles have searches of their own. The state they share lives in NavBuilder: nodes, edges, the
 * cell maps and the remembered ground probes. The caller has to put starting nodes into the
 * builder before it calls expand.
 */
#include "nav/probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "util/saturate.h"

namespace nav {
namespace {

constexpr Vec3 kZero{0, 0, 0};
// The least upward part of a normal that counts as floor: slopes steeper than about 45.6 degrees
// are refused.
constexpr float kFloorNormal = 0.7f;
constexpr float kProbeDepth = 120.0f;
constexpr float kLadderReach = 40.0f;
// Together with the 16-unit step this follows a ladder for at most 640 units.
constexpr int kLadderSteps = 40;
constexpr float kLadderStep = 16.0f;
constexpr float kLadderMinClimb = 40.0f;
constexpr float kLandingReach = 48.0f;
constexpr std::uint32_t kLadderSurface = 0x8;
constexpr std::int32_t kMantleContents = 0x1000000;
constexpr std::uint32_t kMantleOnSurface = 0x2000000;
constexpr std::uint32_t kMantleOverSurface = 0x4000000;

// The cell steps of the grid expansion; the opposite of k has both steps negated.
constexpr std::array<std::array<std::int32_t, 2>, 8> kSteps{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
// Indices into kSteps, so both tables must change together: step 5 is {1, -1} and its opposite, 6,
// is {-1, 1}. The four axis steps must stay first, because expand looks for ladders along those
// alone.
constexpr std::array<std::uint8_t, 8> kOpposite{1, 0, 3, 2, 7, 6, 5, 4};

bool is_solid(const sim::cm::Trace& t) { return t.start_solid || t.all_solid; }
bool is_clear(const sim::cm::Trace& t) { return !is_solid(t) && t.fraction >= 1.0f; }
// This tells just that the trace stopped short; whether it began inside something solid is a
// separate question, which callers ask with is_solid or all_solid.
bool hits(const sim::cm::Trace& t) { return t.fraction < 1.0f; }

Vec3 box_max(float height) { return {15, 15, height}; }
// The box stands on its origin, so a node's z is the height of the feet.
constexpr Vec3 kBoxMin{-15, -15, 0};

float horizontal_distance(const Vec3& a, const Vec3& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  return std::sqrt(dx * dx + dy * dy);
}


// Compares the node itself, since an ordinary grid node can share a cell with a landing.
bool is_landing(NavBuilder& b, std::uint32_t node) {
  const std::uint32_t* at = b.landings.find(cell_of(b.nodes[node][0], b.nodes[node][1]));
  return at != nullptr && *at == node;
}

// A ladder top or mantle landing: the landing map's node of that cell within 16 units, else a new one
// there (none at the node limit).
std::optional<std::uint32_t> landing_node(NavBuilder& b, const Vec3& at) {
  const CellKey cell = cell_of(at[0], at[1]);
  if (const std::uint32_t* known = b.landings.find(cell); known && std::fabs(b.nodes[*known][2] - at[2]) <= kSameFloor) {
    return *known;
  }
  // A landing keeps its exact x and y and is not entered in b.cells, so find_or_add_node does not
  // return it for that cell.
  const std::optional<std::uint32_t> made = b.add_node(at);
  if (made) b.landings.insert_or_assign(cell, *made);
  return made;
}

// Duplicates are not looked for here; the marks in expand keep a two-way walk from being added
// again from its other end.
void add_edge(NavBuilder& b, std::uint32_t from, std::uint32_t to, std::uint8_t flags) { b.edges.push_back({from, to, flags}); }

void look_for_ladder(NavBuilder& b, std::uint32_t node, const std::array<std::int32_t, 2>& step) {
  const Vec3 at = b.nodes[node];
  const Vec3 dir{static_cast<float>(step[0]), static_cast<float>(step[1]), 0};
  const Vec3 mins{-9, -9, 8}, maxs{9, 9, 70};
  const sim::cm::Trace wall = b.trace(at, sim::add_scaled(at, kLadderReach, dir), mins, maxs);
  if (wall.all_solid || !hits(wall) || (wall.surface_flags & kLadderSurface) == 0) return;
  const Vec3 hit = sim::add_scaled(at, wall.fraction * kLadderReach, dir);
  std::optional<float> climb;
  // Feels for the ladder 16 units higher at a time and stops at the first height without it; climb
  // keeps the last height that had it.
  for (int u = 1; u <= kLadderSteps; ++u) {
    const Vec3 from{hit[0], hit[1], at[2] + kLadderStep * static_cast<float>(u)};
    const sim::cm::Trace rung = b.trace(from, sim::add_scaled(from, 8.0f, dir), mins, maxs);
    if (rung.all_solid || !hits(rung) || (rung.surface_flags & kLadderSurface) == 0) break;
    climb = from[2];
  }
  // With 16-unit steps the third one, 48 units up, is the first to reach the minimum of 40.
  if (!climb || *climb - at[2] < kLadderMinClimb) return;
  const Vec3 beyond = sim::add_scaled(hit, 24.0f, dir);
  const Ground top = probe_ground(b, *climb, beyond[0], beyond[1], kStandHeight, true, false);
  if (top.kind != GroundKind::Floor || std::fabs(top.z - *climb) > kLandingReach) return;
  // The edge leads up only. A way back down has to come from the landing's own expansion.
  if (const auto landing = landing_node(b, {beyond[0], beyond[1], top.z})) add_edge(b, node, *landing, NavEdgeFlags::kLadder);
}

void look_for_mantles(NavBuilder& b, std::uint32_t node) {
  // A copy, not a reference: landing_node can grow b.nodes inside the loop and move its elements.
  const Vec3 at = b.nodes[node];
  // A trace that does not move tests for overlap. One wide box around the node spares the eight
  // directional traces wherever no mantle volume is near.
  if (!is_solid(b.trace(at, at, {-40, -40, 0}, {40, 40, 100}, kMantleContents))) return;
  const float d = 1.0f / std::sqrt(2.0f);
  const std::array<Vec3, 8> directions{{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {d, d, 0}, {-d, d, 0}, {-d, -d, 0}, {d, -d, 0}}};
  const Vec3 thin_min{-0.1f, -0.1f, 0}, thin_max{0.1f, 0.1f, 70};
  const Vec3 low_max{15, 15, 30};
  for (const Vec3& dir : directions) {
    const sim::cm::Trace wall =
        b.trace(sim::add_scaled(at, -14.9f, dir), sim::add_scaled(at, 34.9f, dir), thin_min, thin_max, kMantleContents);
    // Mantle walls are marked by their surface, as the movement code reads them.
    if (is_solid(wall) || !hits(wall) || (wall.surface_flags & (kMantleOnSurface | kMantleOverSurface)) == 0) continue;
    // The horizontal length of the normal. Near zero the surface faces straight up or down, has no
    // direction to climb in, and would make the division below blow up.
    const float across = std::sqrt(wall.normal[0] * wall.normal[0] + wall.normal[1] * wall.normal[1]);
    if (across < 0.0001f) continue;
    const Vec3 w{-wall.normal[0] / across, -wall.normal[1] / across, 0};
    if (sim::dot(dir, w) < 0.5f) continue;  // more than 60 degrees off the wall's facing
    // The z is a placeholder; the traces below supply their own heights.
    const Vec3 p{at[0] + 16.0f * w[0], at[1] + 16.0f * w[1], 0};
    // Tries the highest raise first and stops at the first that yields a ledge, so a direction
    // adds at most one mantle edge.
    for (const float raise : {60.0f, 40.0f, 20.0f}) {
      const float high = at[2] + raise;
      const sim::cm::Trace over = b.trace({at[0], at[1], high}, {p[0], p[1], high}, kBoxMin, low_max);
      if (over.all_solid || hits(over)) continue;
      // Ends a step height above the node, so a ledge that low is not found here; walking covers
      // it.
      const sim::cm::Trace down = b.trace({p[0], p[1], high}, {p[0], p[1], at[2] + kStepHeight}, kBoxMin, low_max);
      if (down.all_solid || !hits(down) || down.normal[2] < kFloorNormal) continue;
      // With the node at 0 and a raise of 60, the trace runs from 60 to 18; a fraction of 0.5 puts
      // the ledge at 39.
      const float top = high + (at[2] + kStepHeight - high) * down.fraction;
      const Vec3 ledge{p[0], p[1], top};
      if (b.trace(ledge, ledge, kBoxMin, box_max(kCrouchHeight)).all_solid) continue;
      Vec3 landing = ledge;
      // For a mantle over a wall, the crouched box moves 31 units on and then sinks 18. If nothing
      // stops it, the landing is that point beyond the wall, which may be in the air; expanding it
      // later probes for the floor around it. Otherwise the landing stays on the ledge.
      if ((wall.surface_flags & kMantleOverSurface) != 0) {
        const Vec3 far = sim::add_scaled(ledge, 31.0f, w);
        const sim::cm::Trace across_top = b.trace(ledge, far, kBoxMin, box_max(kCrouchHeight));
        if (!across_top.all_solid && !hits(across_top)) {
          const Vec3 below{far[0], far[1], top - kStepHeight};
          const sim::cm::Trace fall = b.trace(far, below, kBoxMin, box_max(kCrouchHeight));
          if (!fall.all_solid && !hits(fall)) landing = below;
        }
      }
      if (const auto made = landing_node(b, landing)) add_edge(b, node, *made, NavEdgeFlags::kMantle);
      break;
    }
  }
}

}  // namespace

// Has to run before anything is stored: it refills the dense array, and entries already in rest_
// would be hidden behind it. An empty or oversized extent changes nothing.
void CellMap::cover(std::int64_t min_x, std::int64_t min_y, std::int64_t max_x, std::int64_t max_y) {
  if (max_x < min_x || max_y < min_y) return;
  const std::int64_t width = max_x - min_x + 1, height = max_y - min_y + 1;
  // The sides are checked first, so the product is taken only of sides within the limit.
  if (width > static_cast<std::int64_t>(kMaxDenseCells) || height > static_cast<std::int64_t>(kMaxDenseCells) ||
      width * height > static_cast<std::int64_t>(kMaxDenseCells)) {
    return;
  }
  min_x_ = min_x;
  min_y_ = min_y;
  width_ = width;
  height_ = height;
  dense_.assign(static_cast<std::size_t>(width * height), kEmpty);
}

std::uint32_t* CellMap::dense_slot(CellKey key) {
  const std::int64_t x = key.x - min_x_, y = key.y - min_y_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  return &dense_[static_cast<std::size_t>(y * width_ + x)];
}

// An empty dense cell ends the search without a look at rest_, because insert_or_assign picks
// between the two stores by the same test. A pointer into rest_ lasts only until an insertion
// makes that map grow.
std::uint32_t* CellMap::find(CellKey key) {
  if (std::uint32_t* slot = dense_slot(key)) return *slot == kEmpty ? nullptr : slot;
  return rest_.find(key);
}

void CellMap::insert_or_assign(CellKey key, std::uint32_t node) {
  if (std::uint32_t* slot = dense_slot(key)) {
    *slot = node;
  } else {
    rest_.insert_or_assign(key, node);
  }
}

NavBuilder::NavBuilder(const sim::world::World& w) : world(&w) {
  // The world's horizontal extent, a cell of margin around it.
  const sim::world::AreaRegion& r = w.bounds;
  const CellKey low = cell_of(r.min[0], r.min[1]), high = cell_of(r.max[0], r.max[1]);
  // The sums are widened to 64 bits because cell_of saturates, and a step past the integer limit
  // would overflow. The margin keeps neighbour probes at the edge of the world in the dense part.
  cells.cover(std::int64_t{low.x} - 1, std::int64_t{low.y} - 1, std::int64_t{high.x} + 1, std::int64_t{high.y} + 1);
  centre_probes.cover(std::int64_t{low.x} - 1, std::int64_t{low.y} - 1, std::int64_t{high.x} + 1, std::int64_t{high.y} + 1);
  landings.cover(std::int64_t{low.x} - 1, std::int64_t{low.y} - 1, std::int64_t{high.x} + 1, std::int64_t{high.y} + 1);
}

// The traces of this file all pass through here; one made around it would be missing from the
// count and from the profile.
sim::cm::Trace NavBuilder::trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                 std::int32_t mask) {
  ++trace_count;
  if (profile != nullptr) profile->traces.push_back({start, end, mins, maxs, mask});
  return sim::world::trace_box(*world, start, end, mins, maxs, sim::world::kNoEntity, mask);
}

// Counts capacity rather than size, since that is the memory held.
std::size_t NavBuilder::bytes() const {
  return nodes.capacity() * sizeof(Vec3) + chain.capacity() * sizeof(std::int32_t) + edges.capacity() * sizeof(RawEdge) +
         cells.bytes() + landings.bytes() + memo.bytes() + centre_probes.bytes() +
         centre_probe_list.capacity() * sizeof(CentreProbe);
}

// nodes and chain grow together, so one index serves both. At the limit neither changes.
std::optional<std::uint32_t> NavBuilder::add_node(const Vec3& at) {
  if (nodes.size() >= kNodeLimit) return std::nullopt;
  nodes.push_back(at);
  chain.push_back(-1);
  return static_cast<std::uint32_t>(nodes.size() - 1);
}

// Rounds down rather than toward zero: x = -1 belongs to cell -1, where a plain cast would put it
// in cell 0 with x = 1.
CellKey cell_of(float x, float y) { return {util::saturating_int(std::floor(x / kCellSize)), util::saturating_int(std::floor(y / kCellSize))}; }

Vec3 cell_centre(CellKey cell, float z) {
  return {(static_cast<float>(cell.x) + 0.5f) * kCellSize, (static_cast<float>(cell.y) + 0.5f) * kCellSize, z};
}

// Finds the floor for a box at (x, y) near the reference height. Blocked means that all three
// starting heights were inside something solid; NoFloor means that there was room but nothing fit
// to stand on. Both are remembered like a found floor.
Ground probe_ground(NavBuilder& b, float reference, float x, float y, float box_height, bool need_footing,
                    bool high_start) {
  // Positions are keyed by their exact bits. The mode packs the height and both switches: 50 with
  // footing and no high start is 202. The cast drops fractions, so box heights must be whole
  // numbers to stay apart.
  const MemoKey key{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(reference),
                    (static_cast<std::uint32_t>(box_height) << 2) | (need_footing ? 2u : 0u) | (high_start ? 1u : 0u)};
  const CellKey cell = cell_of(x, y);
  const Vec3 centre = cell_centre(cell, 0);
  // Most expansion probes fall on cell centres, which get a linked list per cell instead of a
  // hashed key. Points off centre or outside the dense area have no head and use the memo.
  std::uint32_t* chain_head = centre[0] == x && centre[1] == y ? b.centre_probes.dense_slot(cell) : nullptr;
  if (chain_head != nullptr) {
    for (std::uint32_t at = *chain_head; at != CellMap::kEmpty; at = b.centre_probe_list[at].next) {
      const NavBuilder::CentreProbe& p = b.centre_probe_list[at];
      if (p.reference == key.reference && p.mode == key.mode) return p.result;
    }
  } else if (const Ground* known = b.memo.find(key)) {
    return *known;
  }
  const float bottom = reference - kProbeDepth;
  Ground result{GroundKind::Blocked, 0.0f};
  // A later start is tried only if the earlier one was in solid: 1 unit up helps under a low
  // ceiling, 48 where the ground rises. The bottom stays the same for all three.
  for (const float s : {reference + (high_start ? 35.0f : 18.0f), reference + 1.0f, reference + 48.0f}) {
    const sim::cm::Trace t = b.trace({x, y, s}, {x, y, bottom}, kBoxMin, box_max(box_height));
    if (is_solid(t)) continue;
    if (!hits(t) || t.normal[2] < kFloorNormal) {
      result = {GroundKind::NoFloor, 0.0f};
      break;
    }
    result = {GroundKind::Floor, s + (bottom - s) * t.fraction};
    if (need_footing) {
      // A thin line under the middle of the box must meet ground too; a box held up just by its
      // rim on an edge has no footing.
      const sim::cm::Trace foot = b.trace({x, y, result.z + 2.0f}, {x, y, result.z - kStepHeight}, kZero, kZero);
      if (!hits(foot) || is_solid(foot)) result = {GroundKind::NoFloor, 0.0f};
    }
    break;
  }
  if (chain_head != nullptr) {
    // The new entry takes the old head as its next before the head is moved to it; the other order
    // would lose the list.
    b.centre_probe_list.push_back({key.reference, key.mode, result, *chain_head});
    *chain_head = static_cast<std::uint32_t>(b.centre_probe_list.size() - 1);
  } else {
    b.memo.insert_or_assign(key, result);
  }
  return result;
}

// Up to a step height of rise, or any way down, one level trace above the higher floor decides.
// Steeper climbs must follow a slope or be split in halves that pass on their own.
bool can_walk(NavBuilder& b, const Vec3& from, const Vec3& to, float box_height, int depth) {
  const Vec3 maxs = box_max(box_height);
  const float dz = to[2] - from[2];
  if (dz <= kStepHeight) {
    const float level = std::max(from[2], to[2]) + 1.0f;
    return is_clear(b.trace({from[0], from[1], level}, {to[0], to[1], level}, kBoxMin, maxs));
  }
  bool sloped = is_clear(b.trace({from[0], from[1], from[2] + 1.0f}, {to[0], to[1], to[2] + 1.0f}, kBoxMin, maxs));
  if (sloped) {
    // The ground has to follow the straight line within 6 units every 8 units.
    const int steps = std::max(1, static_cast<int>(std::ceil(horizontal_distance(from, to) / 8.0f)));
    // Over 32 units there are 4 steps, so the ground is checked at 8, 16 and 24; the ends are
    // known floors.
    for (int k = 1; k < steps && sloped; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(steps);
      const float x = from[0] + (to[0] - from[0]) * f, y = from[1] + (to[1] - from[1]) * f;
      const float z = from[2] + dz * f;
      const sim::cm::Trace t = b.trace({x, y, z + 6.0f}, {x, y, z - 6.0f}, kBoxMin, maxs);
      sloped = hits(t) && !is_solid(t);
    }
  }
  if (sloped) return true;
  if (depth <= 0) return false;
  // Stairs pass this way: a rise of 30 fails as one step, but with a tread at 15 halfway both
  // halves are within 18. The depth bounds the splitting.
  const float mx = (from[0] + to[0]) * 0.5f, my = (from[1] + to[1]) * 0.5f;
  const Ground mid = probe_ground(b, from[2], mx, my, box_height, true, false);
  if (mid.kind != GroundKind::Floor) return false;
  const Vec3 half{mx, my, mid.z};
  return can_walk(b, from, half, box_height, depth - 1) && can_walk(b, half, to, box_height, depth - 1);
}

// Goes straight up, then level across, so both a low ceiling and an obstacle on the way prevent
// the jump.
bool can_jump(NavBuilder& b, const Vec3& from, const Vec3& to, float box_height) {
  const Vec3 maxs = box_max(box_height);
  if (!is_clear(b.trace({from[0], from[1], from[2] + 1.0f}, {from[0], from[1], to[2] + 1.0f}, kBoxMin, maxs))) return false;
  return is_clear(b.trace({from[0], from[1], to[2] + 1.0f}, {to[0], to[1], to[2] + 1.0f}, kBoxMin, maxs));
}

std::optional<Neighbour> probe_neighbour(NavBuilder& b, const Vec3& from, float x, float y, bool need_footing) {
  const auto rise = [&](float z) { return z - from[2]; };
  const auto is_jump_rise = [&](float z) { return rise(z) > kStepHeight && rise(z) <= kJumpHeight; };
  std::optional<Neighbour> found;
  const Ground ground = probe_ground(b, from[2], x, y, kStandHeight, need_footing, false);
  float z = ground.z;
  if (ground.kind == GroundKind::NoFloor) return std::nullopt;
  // Standing does not fit, so found stays empty and the crouched moves below are the only ones
  // left.
  if (ground.kind == GroundKind::Blocked) {
    const Ground low = probe_ground(b, from[2], x, y, kCrouchHeight, need_footing, false);
    if (low.kind != GroundKind::Floor) return std::nullopt;
    z = low.z;
  } else if (can_walk(b, from, {x, y, z}, kStandHeight)) {
    found = Neighbour{z, 0};
  } else if (is_jump_rise(z) && can_jump(b, from, {x, y, z}, kStandHeight)) {
    found = Neighbour{z, NavEdgeFlags::kJump};
  } else if (rise(z) <= kStepHeight) {
    // Walking failed on the low floor: a higher one reached from the high start may be a jump.
    const Ground high = probe_ground(b, from[2], x, y, kStandHeight, need_footing, true);
    if (high.kind == GroundKind::Floor && is_jump_rise(high.z) && can_jump(b, from, {x, y, high.z}, kStandHeight)) {
      found = Neighbour{high.z, NavEdgeFlags::kJump};
    }
  }
  if (!found) {
    // Tries the low floor again with the crouched box; the higher floor from the high start is not
    // used here.
    if (can_walk(b, from, {x, y, z}, kCrouchHeight)) {
      found = Neighbour{z, NavEdgeFlags::kCrouch};
    } else if (is_jump_rise(z) && can_jump(b, from, {x, y, z}, kCrouchHeight)) {
      found = Neighbour{z, static_cast<std::uint8_t>(NavEdgeFlags::kCrouch | NavEdgeFlags::kJump)};
    } else {
      return std::nullopt;
    }
  }
  const float fall = -rise(found->z);
  // Falling 40 over 32 across is a drop; falling 30 over the same distance stays a walk.
  if (fall > kStepHeight && fall > horizontal_distance(from, {x, y, 0})) found->flags |= NavEdgeFlags::kDrop;
  return found;
}

// A cell can hold several floors, one above another. The map gives the newest node and chain leads
// to the older ones, ending at -1.
std::optional<std::uint32_t> find_or_add_node(NavBuilder& b, CellKey cell, float z) {
  const std::uint32_t* head = b.cells.find(cell);
  for (std::int32_t n = head ? static_cast<std::int32_t>(*head) : -1; n >= 0; n = b.chain[static_cast<std::size_t>(n)]) {
    if (std::fabs(b.nodes[static_cast<std::size_t>(n)][2] - z) < kSameFloor) return static_cast<std::uint32_t>(n);
  }
  const std::optional<std::uint32_t> made = b.add_node(cell_centre(cell, z));
  if (!made) return std::nullopt;
  // Must come before the insertion, which overwrites the value head points to; the node would
  // otherwise be chained to itself.
  b.chain[*made] = head ? static_cast<std::int32_t>(*head) : -1;
  b.cells.insert_or_assign(cell, *made);
  return made;
}

void expand(NavBuilder& b, std::uint32_t first) {
  std::vector<std::uint8_t> marks(b.nodes.size(), 0);
  // The size is read again on each pass, so nodes added along the way are expanded as well.
  for (std::uint32_t node = first; node < b.nodes.size(); ++node) {
    // Copied because b.nodes can be reallocated while this node's neighbours are added.
    const Vec3 at = b.nodes[node];
    const CellKey cell = cell_of(at[0], at[1]);
    const bool landing = is_landing(b, node);
    for (std::uint8_t k = 0; k < kSteps.size(); ++k) {
      if (marks.size() < b.nodes.size()) marks.resize(b.nodes.size(), 0);
      // The bit is set when the neighbour has already been joined to this node by a two-way walk.
      if ((marks[node] & (1u << k)) != 0) continue;
      const CellKey next{cell.x + kSteps[k][0], cell.y + kSteps[k][1]};
      const Vec3 centre = cell_centre(next, at[2]);
      const std::optional<Neighbour> probe = probe_neighbour(b, at, centre[0], centre[1], true);
      if (!probe) {
        if (k < 4) look_for_ladder(b, node, kSteps[k]);
        continue;
      }
      const std::optional<std::uint32_t> target = find_or_add_node(b, next, probe->z);
      // At the node limit no new floor is added, but edges to known nodes are still made.
      if (!target) continue;
      add_edge(b, node, *target, probe->flags);
      // A plain walk within a step height also holds the other way, which saves a probe. Landings
      // are left out: they stand off the cell centre, and the mark would keep the target from
      // probing that cell's own grid node.
      if (probe->flags == 0 && std::fabs(probe->z - at[2]) <= kStepHeight && !landing) {
        add_edge(b, *target, node, 0);
        // The target may have been created just now, past the end of marks.
        if (marks.size() < b.nodes.size()) marks.resize(b.nodes.size(), 0);
        marks[*target] |= static_cast<std::uint8_t>(1u << kOpposite[k]);
      }
    }
    look_for_mantles(b, node);
  }
}

}  // namespace nav
