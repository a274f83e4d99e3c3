/*
 * Answers queries on a built graph and turns its paths into movement hints. A* keeps its open
 * nodes in a binary heap stored in the caller's NavSearch, where stamps mark which entries belong
 * to the current search. A found path can then be thinned with box traces against the world, which
 * may leave consecutive nodes that no edge joins. The follower takes either kind of path, one call
 * at a time, and keeps its progress in PathFollow.
 */
#include "nav/search.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "nav/probe.h"
#include "util/xorshift.h"

namespace nav {
namespace {

// Marks a popped node in heap_position; real positions stay below the node count, so they cannot
// collide with it.
constexpr std::uint32_t kClosed = std::numeric_limits<std::uint32_t>::max();
constexpr float kReachHeight = 36.0f;
constexpr float kJumpReach = 48.0f;

float distance(const Vec3& a, const Vec3& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float horizontal_distance(const Vec3& a, const Vec3& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  return std::sqrt(dx * dx + dy * dy);
}

// IEEE total order as an unsigned key.
std::uint32_t order_key(float f) {
  // Negative floats have all bits flipped and the others gain the top bit, so unsigned comparison
  // matches numeric order: -1.0f becomes 0x407FFFFF, below 0xBF800000 for 1.0f.
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

}  // namespace

// Flags add up, and crouching scales the length before the flat extras: a crouched jump over 32
// costs 32 × 1.5 + 40 = 88. The result must not fall below the straight distance, because
// find_path's estimate relies on that.
float step_cost(const Vec3& from, const Vec3& to, std::uint8_t flags) {
  float cost = distance(from, to);
  if ((flags & NavEdgeFlags::kCrouch) != 0) cost *= 1.5f;
  if ((flags & NavEdgeFlags::kDrop) != 0) cost += 32.0f;
  if ((flags & NavEdgeFlags::kJump) != 0) cost += 40.0f;
  if ((flags & NavEdgeFlags::kMantle) != 0) cost += 60.0f;
  if ((flags & NavEdgeFlags::kLadder) != 0) cost += 40.0f;
  return cost;
}

namespace {

// The open heap: smallest estimate first, then the larger cost so far, then the lower node.
struct OpenHeap {
  NavSearch& s;

  bool before(std::uint32_t a, std::uint32_t b) const {
    const std::uint32_t ea = order_key(s.estimate[a]), eb = order_key(s.estimate[b]);
    if (ea != eb) return ea < eb;
    // At equal estimates the larger cost so far has less left to go, so it is opened first; the
    // node number then makes the order fully deterministic.
    const std::uint32_t ca = order_key(s.cost[a]), cb = order_key(s.cost[b]);
    if (ca != cb) return ca > cb;
    return a < b;
  }
  // Heap moves go through here so that heap_position stays in step; find_path uses it to locate a
  // node whose cost has dropped.
  void place(std::size_t at, std::uint32_t node) {
    s.heap[at] = node;
    s.heap_position[node] = static_cast<std::uint32_t>(at);
  }
  void up(std::size_t at) {
    const std::uint32_t node = s.heap[at];
    while (at > 0) {
      const std::size_t parent = (at - 1) / 2;
      if (!before(node, s.heap[parent])) break;
      place(at, s.heap[parent]);
      at = parent;
    }
    // Written even when the node did not move, since this is what records the position of a
    // freshly pushed node.
    place(at, node);
  }
  void down(std::size_t at) {
    const std::size_t size = s.heap.size();
    const std::uint32_t node = s.heap[at];
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && before(s.heap[child + 1], s.heap[child])) ++child;
      if (!before(s.heap[child], node)) break;
      place(at, s.heap[child]);
      at = child;
    }
    place(at, node);
  }
  void push(std::uint32_t node) {
    s.heap.push_back(node);
    up(s.heap.size() - 1);
  }
  // The heap must not be empty. The last leaf fills the root and sinks; with a single entry, top
  // and last are the same node and nothing is left to sink.
  std::uint32_t pop() {
    const std::uint32_t top = s.heap.front();
    const std::uint32_t last = s.heap.back();
    s.heap.pop_back();
    if (!s.heap.empty()) {
      s.heap[0] = last;
      down(0);
    }
    s.heap_position[top] = kClosed;
    return top;
  }
};

void grow(NavSearch& s, std::size_t n) {
  // The arrays are resized together, so the size of stamp speaks for them all. New stamps are 0,
  // which no running search uses as its generation, so new entries read as unseen.
  if (s.stamp.size() >= n) return;
  s.cost.resize(n, 0.0f);
  s.estimate.resize(n, 0.0f);
  s.parent.resize(n, 0);
  s.stamp.resize(n, 0);
  s.heap_position.resize(n, 0);
  // A node is in the heap at most once, so n places are enough for pushes not to reallocate.
  s.heap.reserve(n);
}


// Can a standing player walk straight from the anchor to the candidate: a clear sweep and floor under it
// every 16 units.
bool straight_walk(const sim::world::World& world, const Vec3& from, const Vec3& to) {
  const Vec3 mins{-15, -15, 0}, maxs{15, 15, 70};
  // The sweep runs level, 1 above the higher end, so that the floor at either end does not block
  // it.
  const float level = std::max(from[2], to[2]) + 1.0f;
  const sim::cm::Trace sweep =
      sim::world::trace_box(world, {from[0], from[1], level}, {to[0], to[1], level}, mins, maxs, sim::world::kNoEntity, kNavMask);
  if (sweep.start_solid || sweep.all_solid || sweep.fraction < 1.0f) return false;
  // Rounding down makes the spacing 16 or more, and the two ends are not probed: 64 units give
  // three probes, 40 give one in the middle, and less than 32 give none.
  const int steps = static_cast<int>(horizontal_distance(from, to) / 16.0f);
  for (int k = 1; k < steps; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(steps);
    const Vec3 p{from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f, from[2] + (to[2] - from[2]) * f};
    const sim::cm::Trace t = sim::world::trace_box(world, {p[0], p[1], p[2] + 18.0f}, {p[0], p[1], p[2] - 18.0f}, mins, maxs,
                                                   sim::world::kNoEntity, kNavMask);
    // Fails where the box starts in something solid, finds no floor within 18 of the line, or
    // lands on a surface too steep to stand on.
    if (t.start_solid || t.all_solid || t.fraction >= 1.0f || t.normal[2] < 0.7f) return false;
  }
  return true;
}

}  // namespace

NavSearch new_search(const NavGraph& graph) {
  NavSearch s;
  grow(s, graph.nodes.size());
  return s;
}

std::optional<std::uint32_t> nearest_node(const NavGraph& graph, const Vec3& point) {
  if (graph.grid_width == 0 || graph.grid_height == 0) return std::nullopt;
  const CellKey cell = cell_of(point[0], point[1]);
  const std::int64_t cx = std::int64_t{cell.x} - graph.grid_origin_x;
  const std::int64_t cy = std::int64_t{cell.y} - graph.grid_origin_y;
  std::optional<std::uint32_t> best;
  float best_score = 0.0f;
  std::optional<int> found_in;
  for (int r = 0; r <= 3; ++r) {
    // One more ring is searched after the first find, because a node there can still be closer:
    // from (1, 16), a node at (63, 63) in ring 1 loses to one at (-33, 16) in ring 2.
    if (found_in && r > *found_in + 1) break;
    for (int dy = -r; dy <= r; ++dy) {
      const std::int64_t y = cy + dy;
      if (y < 0 || y >= graph.grid_height) continue;
      for (int dx = -r; dx <= r; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
        const std::int64_t x = cx + dx;
        if (x < 0 || x >= graph.grid_width) continue;
        const std::size_t cell = static_cast<std::size_t>(y) * graph.grid_width + static_cast<std::size_t>(x);
        for (std::uint32_t at = graph.grid_offsets[cell]; at < graph.grid_offsets[cell + 1]; ++at) {
          const std::uint32_t node = graph.grid_nodes[at];
          const Vec3& p = graph.nodes[node];
          const float dz = p[2] - point[2];
          // Written as a negation so that a NaN height is skipped too.
          if (!(std::fabs(dz) <= kNearestHeight)) continue;
          const float ex = p[0] - point[0], ey = p[1] - point[1];
          // Squared distance with height counted double: 20 above scores 4 × 400 = 1600, the same
          // as 40 across. Ties go to the lower node, whatever the scan order.
          const float score = ex * ex + ey * ey + 4.0f * dz * dz;
          if (!best || score < best_score || (score == best_score && node < *best)) {
            best = node;
            best_score = score;
          }
        }
      }
    }
    if (best && !found_in) found_in = r;
  }
  return best;
}

bool find_path(const NavGraph& graph, std::uint32_t start, std::uint32_t goal, NavSearch& s,
               std::vector<std::uint32_t>& path) {
  path.clear();
  if (start == goal) {
    path.push_back(start);
    return true;
  }
  grow(s, graph.nodes.size());
  // A search that reached its goal can leave open nodes behind.
  s.heap.clear();
  // A new generation makes all old entries stale without clearing them. When the counter wraps,
  // stamps from long ago could match again, so they are zeroed and counting restarts at 1.
  if (++s.generation == 0) {
    std::ranges::fill(s.stamp, 0u);
    s.generation = 1;
  }
  const std::uint32_t gen = s.generation;
  const Vec3& target = graph.nodes[goal];
  OpenHeap open{s};
  s.stamp[start] = gen;
  s.cost[start] = 0.0f;
  s.estimate[start] = distance(graph.nodes[start], target);
  s.parent[start] = start;
  open.push(start);
  while (!s.heap.empty()) {
    const std::uint32_t node = open.pop();
    // The goal counts when popped, not when first seen, since a cheaper way to it may still turn
    // up while it is open.
    if (node == goal) {
      for (std::uint32_t at = goal; at != start; at = s.parent[at]) path.push_back(at);
      path.push_back(start);
      std::ranges::reverse(path);
      return true;
    }
    const Vec3& from = graph.nodes[node];
    const float base = s.cost[node];
    for (std::uint32_t e = graph.edge_offsets[node]; e < graph.edge_offsets[node + 1]; ++e) {
      const std::uint32_t next = graph.edge_targets[e];
      const bool seen = s.stamp[next] == gen;
      // Closed nodes need no second look: an edge costs at least its length, so the straight-line
      // estimate does not overstate what remains.
      if (seen && s.heap_position[next] == kClosed) continue;
      const Vec3& to = graph.nodes[next];
      const float cost = base + step_cost(from, to, graph.edge_flags[e]);
      const float estimate = cost + distance(to, target);
      // Skipped before stamping, so a cheaper way to the same node can still open it later.
      if (estimate > s.cost_limit) continue;
      if (!seen) {
        s.stamp[next] = gen;
        s.cost[next] = cost;
        s.estimate[next] = estimate;
        s.parent[next] = node;
        open.push(next);
      } else if (cost < s.cost[next]) {
        s.cost[next] = cost;
        s.estimate[next] = estimate;
        s.parent[next] = node;
        // The straight line to the goal is unchanged, so a lower cost can only move the node
        // towards the front.
        open.up(s.heap_position[next]);
      }
    }
  }
  return false;
}

// The spans view the graph's own arrays, index for index, and hold only while those stay alive and
// unchanged.
Neighbours neighbours(const NavGraph& graph, std::uint32_t node) {
  const std::uint32_t first = graph.edge_offsets[node], count = graph.edge_offsets[node + 1] - first;
  return {std::span(graph.edge_targets).subspan(first, count), std::span(graph.edge_flags).subspan(first, count)};
}

std::optional<std::uint8_t> edge_flags(const NavGraph& graph, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t e = graph.edge_offsets[from]; e < graph.edge_offsets[from + 1]; ++e) {
    if (graph.edge_targets[e] == to) return graph.edge_flags[e];
  }
  return std::nullopt;
}

std::uint32_t random_node_in_component(const NavGraph& graph, std::uint32_t component, std::uint32_t& random_state) {
  // The component must have nodes, or the modulo divides by zero. The state should not be zero,
  // which xorshift maps to itself.
  const std::uint32_t x = random_state = util::xorshift32(random_state);
  const std::uint32_t first = graph.component_offsets[component];
  const std::uint32_t size = graph.component_offsets[component + 1] - first;
  return graph.nodes_by_component[first + x % size];
}

// From each anchor it reaches for the farthest node, at most 8 ahead, and stops at the first that
// fails, so the edges passed over are all plain. Twelve nodes on open floor become 0, 8 and 11.
void smooth_path(const NavGraph& graph, const sim::world::World& world, std::vector<std::uint32_t>& path) {
  if (path.size() < 3) return;
  const auto plain = [&](std::uint32_t from, std::uint32_t to) {
    const std::optional<std::uint8_t> flags = edge_flags(graph, from, to);
    return flags && *flags == 0;
  };
  const std::size_t last = path.size() - 1;
  std::size_t kept = 1;  // path[0] stays
  for (std::size_t a = 0; a < last;) {
    const Vec3& anchor = graph.nodes[path[a]];
    std::size_t next = a + 1;
    const bool anchor_plain = plain(path[a], path[a + 1]);
    for (std::size_t c = a + 2; c <= std::min(a + 8, last); ++c) {
      const Vec3& candidate = graph.nodes[path[c]];
      // The cheap checks come first, so traces are spent only on candidates that pass them.
      const bool passes = anchor_plain && plain(path[c - 1], path[c]) && std::fabs(candidate[2] - anchor[2]) <= kStepHeight &&
                          straight_walk(world, anchor, candidate);
      if (!passes) break;
      next = c;
    }
    // Compacting in place is possible because kept is at most next, so nodes still to be read are
    // not overwritten.
    path[kept++] = path[next];
    a = next;
  }
  path.resize(kept);
}

PathStep advance_path(PathFollow& follow, const NavGraph& graph, std::span<const std::uint32_t> path, const Vec3& position) {
  PathStep step;
  if (path.empty()) {
    step.done = true;
    step.target = position;
    return step;
  }
  const std::uint64_t last = path.size() - 1;
  // Keeps an index left over from a longer path in range.
  follow.index = std::min(follow.index, last);
  for (;;) {
    const Vec3& node = graph.nodes[path[follow.index]];
    if (!(horizontal_distance(node, position) < follow.reach_radius && std::fabs(node[2] - position[2]) < kReachHeight)) break;
    if (follow.index == last) {
      step.done = true;
      break;
    }
    ++follow.index;
    // With an infinite best distance, the first look at the new target counts as progress.
    follow.best_distance = std::numeric_limits<float>::infinity();
    follow.stall_count = 0;
  }
  const Vec3& target = graph.nodes[path[follow.index]];
  const float away = horizontal_distance(target, position);
  // Only coming more than 1 closer than the best so far counts, so jittering on the spot still
  // adds up to a stall. The count is in calls, not time.
  if (away < follow.best_distance - 1.0f) {
    follow.best_distance = away;
    follow.stall_count = 0;
  } else {
    ++follow.stall_count;
  }
  // These belong to the edge leading to the target; the first node has none, and a pair joined by
  // smooth_path may have no edge, which reads as plain.
  const std::uint8_t flags =
      follow.index == 0 ? 0 : edge_flags(graph, path[follow.index - 1], path[follow.index]).value_or(0);
  step.index = follow.index;
  step.target = target;
  step.crouch = (flags & NavEdgeFlags::kCrouch) != 0;
  step.ladder = (flags & NavEdgeFlags::kLadder) != 0;
  step.stuck = !step.done && follow.stall_count >= follow.stall_limit;
  if (step.stuck || step.done) {
    // A stuck follower jumps to get loose; a finished one does not.
    step.jump = !step.done;
  } else {
    step.jump = (target[2] - position[2] > 10.0f && away < kJumpReach) ||
                ((flags & (NavEdgeFlags::kJump | NavEdgeFlags::kMantle)) != 0 && away < kJumpReach);
  }
  // Leaves the direction zero on top of the target, where the division would blow up.
  if (!step.done && away >= 0.001f) {
    step.direction = {(target[0] - position[0]) / away, (target[1] - position[1]) / away, 0.0f};
  }
  return step;
}

}  // namespace nav
