// Which world surfaces and static models of a render world the camera may see. The camera's cell is found
// in the world's plane tree (GfxWorld::nodes); from it a flood through the cells' portals narrows the view
// volume at each portal and collects what each reached cell's box tree holds inside it. A camera in no cell
// tests every cell's tree against the view volume alone. The world is only read; bad indices in it are
// passed over (a portal to no cell, a child outside its tree or not after its parent, a surface range past
// the surface order), and the walks damaged data could keep going forever or for too long stop, with the
// deduplicated warning "visibility walk cut short": the cell search after as many steps as the plane tree
// is long, a flood after 65,536 cell visits, a box-tree walk after as many nodes as the tree holds.
//
//   const auto planes = cull::frustum_planes(view_projection);
//   cull::CullScratch scratch;   // kept from frame to frame: nothing is allocated once it has grown
//   cull::VisibleSet seen;
//   cull::visible_set(*world.gfx_world, eye, planes, scratch, seen);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "render/cull/matrix.h"

namespace cull {

using Vec3 = std::array<float, 3>;
// (a, b, c, d): a point p is inside when a·p.x + b·p.y + c·p.z + d ≥ 0.
using Plane = std::array<float, 4>;

// The near, far, left, right, bottom and top planes of a view-projection matrix (clip depth 0 to 1), each
// divided by the length of its normal (at least 1e-12). The caller may append planes of its own.
std::vector<Plane> frustum_planes(const render::Mat4& view_projection);
// The same six into `out`, keeping its storage.
void frustum_planes(const render::Mat4& view_projection, std::vector<Plane>& out);

// The longest portal chain, the camera's cell included.
inline constexpr std::size_t kMaxPortalDepth = 48;
// The most cell visits of one flood.
inline constexpr std::uint64_t kMaxCellVisits = 65536;

struct VisibleSet {
  std::vector<std::uint32_t> surfaces;       // ascending, no duplicates
  std::vector<std::uint32_t> static_models;  // ascending, no duplicates
  std::uint64_t cells_visited = 0;           // a cell reached along two paths counts twice
};

// Working memory of the walks, kept between calls; one per thread that culls.
class CullScratch {
 public:
  CullScratch();

 private:
  friend struct Walk;
  std::vector<Plane> planes_;
  std::array<std::vector<Plane>, kMaxPortalDepth + 1> narrowed_;
  std::array<std::uint32_t, kMaxPortalDepth> path_{};
  std::vector<Vec3> polygon_;
  std::vector<Vec3> clipped_;
  std::vector<std::pair<std::uint32_t, bool>> nodes_;
};

// The cell the point lies in by the world's plane tree; none outside every cell or when the tree is broken.
std::optional<std::uint32_t> find_cell(const assets::zone::GfxWorld& world, const Vec3& point);

// `planes` holds at least two: the near plane first, then the far plane, then any others; the near plane is
// moved through the eye for the walk, the caller's list is not changed.
void visible_set(const assets::zone::GfxWorld& world, const Vec3& eye, std::span<const Plane> planes,
                 CullScratch& scratch, VisibleSet& out);
VisibleSet visible_set(const assets::zone::GfxWorld& world, const Vec3& eye, std::span<const Plane> planes);

}  // namespace cull
