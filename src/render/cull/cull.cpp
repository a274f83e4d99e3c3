/*
 * Collects the surfaces and static models a view may see, flooding from the eye's cell through
 * portals. Each cell reached has its box tree tested against the current planes, then each portal
 * is clipped to those planes and narrows them for the cell behind it. An eye in no cell has every
 * cell tested against the whole frustum instead. Points with a value of zero or more are inside a
 * plane, and a plane list starts with near and far. The working buffers belong to CullScratch, so
 * a scratch serves one walk at a time.
 */
#include "render/cull/cull.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "logging/log.h"
#include "util/check.h"

namespace cull {
namespace {

namespace zone = assets::zone;

constexpr std::string_view kTarget = "render::cull";
// A portal's clipped polygon holds at most this many points; one that would hold more (only damaged
// polygons grow so) is not followed.
constexpr std::size_t kMaxClipPoints = 256;
constexpr std::int32_t kNodeRecordSize = 44;

void warn_cut_short(std::string_view walk) {
  static logging::dedup::DedupSite site;
  logging::warn(site, walk, kTarget, "visibility walk cut short", {{"walk", walk}});
}

float plane_value(const Plane& p, const Vec3& v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3]; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Starting capacities, not limits: the buffers grow when a walk needs more.
CullScratch::CullScratch() {
  planes_.reserve(8);
  polygon_.reserve(16);
  clipped_.reserve(16);
  nodes_.reserve(64);
}

// One call of visible_set: the world, the eye, the scratch and the result it fills.
struct Walk {
  const zone::GfxWorld& world;
  const Vec3& eye;
  CullScratch& s;
  VisibleSet& out;
  // How many entries of `s.path_` count, from the start cell to the current one; what lies beyond
  // is left over from other routes.
  std::size_t path_length = 0;
  // Set when the visit limit is reached, so that each level of the recursion returns and the
  // warning is given once per walk.
  bool flood_cut = false;

  // Needs a tree with at least one node, or the budget below would wrap. The root is pushed
  // outside the budget, hence one less than the node count. A stack entry carries whether its
  // parent lay wholly inside the planes, in which case the whole subtree is taken without further
  // tests.
  void walk_tree(const zone::WorldCell& cell, std::span<const Plane> planes) {
    const auto& nodes = cell.aabb_nodes;
    const auto& order = world.static_vis.sorted_surfaces;
    auto& stack = s.nodes_;
    stack.clear();
    // A tree reaches each node once: more pushes than nodes means a damaged tree sharing its children.
    std::size_t budget = nodes.size() - 1;
    stack.emplace_back(0, false);
    while (!stack.empty()) {
      auto [k, inside] = stack.back();
      stack.pop_back();
      const zone::CellAabbNode& node = nodes[k];
      if (!inside) {
        bool all_inside = true;
        bool outside = false;
        for (const Plane& p : planes) {
          // The corner farthest along the plane's normal: if even that is behind, the whole box
          // is. For the plane x - 6 and a box from x = 2 to 5 the value is -1, and the node is
          // dropped.
          const Vec3 outer{p[0] >= 0 ? node.maxs[0] : node.mins[0], p[1] >= 0 ? node.maxs[1] : node.mins[1],
                         p[2] >= 0 ? node.maxs[2] : node.mins[2]};
          if (plane_value(p, outer) < 0) {
            outside = true;
            break;
          }
          // The opposite corner: with it in front of every plane, the box is wholly inside.
          const Vec3 inner{p[0] >= 0 ? node.mins[0] : node.maxs[0], p[1] >= 0 ? node.mins[1] : node.maxs[1],
                          p[2] >= 0 ? node.mins[2] : node.maxs[2]};
          // Negated rather than written as `< 0`, so that a NaN counts as not inside and the
          // children are still tested.
          if (!(plane_value(p, inner) >= 0)) all_inside = false;
        }
        if (outside) continue;
        inside = all_inside;
      }
      if (node.child_count != 0) {
        // Children lie after their parent: an offset that points back would walk for ever.
        const std::int64_t first = static_cast<std::int64_t>(k) + node.child_offset / kNodeRecordSize;
        // `child_offset` counts bytes in records of 44: an offset of 88 at node 3 makes node 5 the
        // first child.
        const std::int64_t begin = std::max<std::int64_t>(first, static_cast<std::int64_t>(k) + 1);
        const std::int64_t end = std::min<std::int64_t>(first + node.child_count, static_cast<std::int64_t>(nodes.size()));
        for (std::int64_t j = begin; j < end; ++j) {
          if (budget == 0) {
            warn_cut_short("box tree");
            stack.clear();
            return;
          }
          --budget;
          stack.emplace_back(static_cast<std::uint32_t>(j), inside);
        }
        continue;
      }
      // Both ends are clamped to the list: with 10 entries, a first surface of 8 and a count of 5
      // take entries 8 and 9.
      const std::size_t from = std::min<std::size_t>(node.first_surface, order.size());
      const std::size_t to = std::min<std::size_t>(std::size_t{node.first_surface} + node.surface_count, order.size());
      for (std::size_t i = from; i < to; ++i) out.surfaces.push_back(order[i]);
      for (const std::uint16_t model : node.index_list) out.static_models.push_back(model);
    }
  }

  // Looks at the current route only. That stops loops, while a cell may still be entered again by
  // another route with other planes.
  bool on_path(std::uint32_t cell) const {
    return std::find(s.path_.begin(), s.path_.begin() + static_cast<std::ptrdiff_t>(path_length), cell) !=
           s.path_.begin() + static_cast<std::ptrdiff_t>(path_length);
  }

  // The portal's polygon clipped to the inside of every plane, left in s.clipped_; false when fewer than
  // three points remain.
  bool clip(std::span<const zone::Vec3f> points, std::span<const Plane> planes) {
    // After each plane the kept points become the input for the next, by swapping the two buffers.
    auto& in = s.polygon_;
    auto& kept = s.clipped_;
    in.assign(points.begin(), points.end());
    if (in.size() < 3) return false;
    for (const Plane& p : planes) {
      kept.clear();
      const std::size_t n = in.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = in[i];
        const Vec3& b = in[i + 1 == n ? 0 : i + 1];
        const float da = plane_value(p, a), db = plane_value(p, b);
        if (da >= 0) kept.push_back(a);
        // The edge crosses the plane, so its crossing point is added: da = 3 and db = -1 give t =
        // 0.75. With one value below zero and the other not, the divisor cannot be zero.
        if ((da >= 0) != (db >= 0)) {
          const float t = da / (da - db);
          kept.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
        }
      }
      if (kept.size() > kMaxClipPoints) {
        warn_cut_short("portal polygon");
        return false;
      }
      std::swap(in, kept);
      if (in.size() < 3) return false;
    }
    // The last swap left the result in `s.polygon_`; narrow() reads it from `s.clipped_`.
    std::swap(in, kept);
    return true;
  }

  // The near and far planes, then a plane through the eye and each edge of the clipped polygon.
  void narrow(std::span<const Plane> planes, std::vector<Plane>& narrowed) const {
    const auto& polygon = s.clipped_;
    narrowed.clear();
    narrowed.push_back(planes[0]);
    narrowed.push_back(planes[1]);
    Vec3 centroid{};
    for (const Vec3& v : polygon) {
      for (int k = 0; k < 3; ++k) centroid[k] += v[k];
    }
    const float count = static_cast<float>(polygon.size());
    for (float& c : centroid) c /= count;
    const Vec3 inward = minus(centroid, eye);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      Vec3 n = cross(minus(polygon[i], eye), minus(polygon[i + 1 == polygon.size() ? 0 : i + 1], eye));
      const float length_squared = dot(n, n);
      // The edge has almost no length or lies in line with the eye, so it gives no usable
      // direction.
      if (length_squared < 1e-6f) continue;
      const float length = std::sqrt(length_squared);
      for (float& c : n) c /= length;
      // The normal's direction depends on the order of the polygon's points; turning it towards
      // the centroid makes the inside positive either way.
      if (dot(inward, n) < 0) {
        for (float& c : n) c = -c;
      }
      // The last term makes the plane's value zero at the eye.
      narrowed.push_back({n[0], n[1], n[2], -dot(n, eye)});
    }
  }

  void run(std::span<const Plane> planes) {
    auto& moved = s.planes_;
    moved.assign(planes.begin(), planes.end());
    // The near plane through the eye: nothing between the eye and the true near distance is lost at a portal.
    moved[0][3] = -(moved[0][0] * eye[0] + moved[0][1] * eye[1] + moved[0][2] * eye[2]);
    if (const auto cell = find_cell(world, eye)) {
      s.path_[0] = *cell;
      path_length = 1;
      flood(*cell, moved, 0);
      return;
    }
    // With no start cell there is no route to follow, so portals and the visit limit play no part.
    for (const zone::WorldCell& cell : world.cells) {
      ++out.cells_visited;
      if (!cell.aabb_nodes.empty()) walk_tree(cell, moved);
    }
  }

  void flood(std::uint32_t c, std::span<const Plane> planes, std::size_t depth) {
    // Counts visits, not different cells: one entered by two routes counts twice.
    if (out.cells_visited >= kMaxCellVisits) {
      if (!flood_cut) warn_cut_short("portal flood");
      flood_cut = true;
      return;
    }
    ++out.cells_visited;
    ORVIK_CHECK(c < world.cells.size(), "the flood reaches cells of the world only");
    const zone::WorldCell& cell = world.cells[c];
    if (!cell.aabb_nodes.empty()) walk_tree(cell, planes);
    // `path_length` is `depth + 1` here, so this bound also covers the index into `s.narrowed_`
    // below.
    if (path_length >= kMaxPortalDepth) return;
    ORVIK_CHECK(planes.size() >= 2, "a flood's planes start with the near and far planes");
    for (const zone::CellPortal& portal : cell.portals) {
      const std::uint32_t target = portal.target_cell;
      if (target >= world.cells.size() || on_path(target)) continue;
      if (!clip(portal.vertices, planes)) continue;
      // Each depth has its own list, since `planes` may be a view of the one a level up and is
      // needed again for the next portal.
      std::vector<Plane>& narrowed = s.narrowed_[depth + 1];
      narrow(planes, narrowed);
      // Fewer than three edge planes do not enclose the view: a triangle with one edge skipped
      // leaves 2 + 2 = 4. The wider planes are then kept, which can only let more through.
      const std::span<const Plane> chosen = narrowed.size() < 5 ? planes : std::span<const Plane>(narrowed);
      s.path_[path_length++] = target;
      flood(target, chosen, depth + 1);
      --path_length;
      if (flood_cut) return;
    }
  }
};

std::vector<Plane> frustum_planes(const render::Mat4& m) {
  std::vector<Plane> planes;
  frustum_planes(m, planes);
  return planes;
}

void frustum_planes(const render::Mat4& m, std::vector<Plane>& out) {
  const auto row = [&](int i) { return Plane{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
  const Plane r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  const auto plus = [](const Plane& a, const Plane& b) { return Plane{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; };
  const auto minus4 = [](const Plane& a, const Plane& b) { return Plane{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; };
  // Each plane is a clip-space condition, such as x + w >= 0 for `r3 + r0`. The first stands alone
  // because depth starts at 0, not at -w. The walk relies on the first two being near and far.
  out.assign({r2, minus4(r3, r2), plus(r3, r0), minus4(r3, r0), plus(r3, r1), minus4(r3, r1)});
  for (Plane& p : out) {
    // Scaling to unit length turns plane values into distances; the floor avoids a division by
    // zero when a plane has no direction.
    const float length = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-12f);
    for (float& c : p) c /= length;
  }
}

// Walks a flat list of nodes in which 0 means no cell, values up to the cell count name a cell,
// and larger ones a splitting plane. With 10 cells, 7 is cell 6 and 13 is plane 2.
std::optional<std::uint32_t> find_cell(const zone::GfxWorld& world, const Vec3& point) {
  const auto& nodes = world.nodes;
  const auto& planes = *world.planes;
  const std::size_t cells = world.cells.size();
  std::size_t i = 0;
  // A walk that goes on longer than the list has entries is stuck (a zero jump repeats for ever).
  for (std::size_t step = 0; step < nodes.size(); ++step) {
    if (i >= nodes.size()) return std::nullopt;
    const std::uint16_t value = nodes[i];
    if (value <= cells) {
      if (value == 0) return std::nullopt;
      return static_cast<std::uint32_t>(value - 1);
    }
    const std::size_t plane = value - cells - 1;
    if (plane >= planes.size()) return std::nullopt;
    const auto& split = planes[plane];
    const float side = split.normal[0] * point[0] + split.normal[1] * point[1] + split.normal[2] * point[2] - split.dist;
    // The front branch follows directly after a plane's two entries; the second entry holds the
    // jump to the back branch.
    if (side >= 0) {
      i += 2;
    } else {
      if (i + 1 >= nodes.size()) return std::nullopt;
      i += nodes[i + 1];
    }
  }
  if (!nodes.empty()) warn_cut_short("cell search");
  return std::nullopt;
}

void visible_set(const zone::GfxWorld& world, const Vec3& eye, std::span<const Plane> planes, CullScratch& scratch,
                 VisibleSet& out) {
  ORVIK_CHECK(planes.size() >= 2, "visible_set needs the near and far planes");
  out.surfaces.clear();
  out.static_models.clear();
  out.cells_visited = 0;
  Walk walk{world, eye, scratch, out};
  walk.run(planes);
  // A surface is listed twice when two routes reach its cell; sorting brings the copies together,
  // so 4, 9, 4 becomes 4, 9.
  for (auto* list : {&out.surfaces, &out.static_models}) {
    std::ranges::sort(*list);
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
}

// Builds a scratch for this one call; repeated calls save the allocations by passing their own to
// the other overload.
VisibleSet visible_set(const zone::GfxWorld& world, const Vec3& eye, std::span<const Plane> planes) {
  CullScratch scratch;
  VisibleSet out;
  visible_set(world, eye, planes, scratch, out);
  return out;
}

}  // namespace cull
