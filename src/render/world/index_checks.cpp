/*
 * Checks the index references inside a loaded world once and records which of them can be used,
 * without changing the world. References of surfaces and static models become optional values,
 * light lists are copied without their bad entries, and the cells' trees are only counted and
 * reported. Bad references all pass through one checker, which writes to the result being built
 * and logs a warning.
 */
#include "render/world/index_checks.h"

#include <string_view>

#include "logging/log.h"

namespace render {
namespace {

namespace zone = assets::zone;

constexpr std::string_view kTarget = "render::world";

// Keeps a reference to the result, which must outlive it.
class Checker {
 public:
  explicit Checker(WorldIndexChecks& out) : out_(out) {}

  // Whether `value` names one of `count` entries; a bad one is counted and reported under `what`.
  bool in_range(std::string_view what, std::size_t at, std::uint64_t value, std::uint64_t count) {
    if (value < count) return true;
    report(what, at, static_cast<std::int64_t>(value), count);
    return false;
  }

  // `at` is the item holding the index (a surface, a cell, a light), `count` the length of the list named.
  void report(std::string_view what, std::size_t at, std::int64_t value, std::uint64_t count) {
    // Counted before logging, so the total does not depend on which warnings get written.
    ++out_.bad_count;
    static logging::dedup::DedupSite site;
    logging::warn(site, what, kTarget, "render world index out of range, skipped",
                  {{"what", what}, {"at", at}, {"value", value}, {"count", count}});
  }

  // An empty list refuses even index 0, so the result is then none.
  std::optional<std::uint8_t> byte(std::string_view what, std::size_t at, std::uint8_t value, std::size_t count) {
    if (!in_range(what, at, value, count)) return std::nullopt;
    return value;
  }

 private:
  WorldIndexChecks& out_;
};

void check_cells(const zone::GfxWorld& world, Checker& check) {
  const std::size_t surface_order = world.static_vis.sorted_surfaces.size();
  const std::size_t models = world.static_vis.static_model_draws.size();
  for (std::size_t c = 0; c < world.cells.size(); ++c) {
    const zone::WorldCell& cell = world.cells[c];
    for (const zone::CellPortal& portal : cell.portals) check.in_range("portal target", c, portal.target_cell, world.cells.size());
    for (const std::uint8_t probe : cell.bytes) check.in_range("cell probe", c, probe, world.reflection_probes.size());
    const auto& nodes = cell.aabb_nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const zone::CellAabbNode& node = nodes[k];
      // The child offset is divided by 44 to count nodes from the parent: at node 2, offset 88
      // gives first = 4, and three children need a tree of at least 7 nodes. An offset of 0 points
      // the node at itself and is reported.
      if (node.child_count != 0) {
        // Children lie after their parent (else the walk would never end) and inside the tree.
        const std::int64_t first = static_cast<std::int64_t>(k) + node.child_offset / 44;
        const std::int64_t end = first + node.child_count;
        if (first <= static_cast<std::int64_t>(k) || end > static_cast<std::int64_t>(nodes.size())) {
          check.report("box tree children", c, first, nodes.size());
        }
        // The surface range and model list are checked only on nodes without children.
        continue;
      }
      // The value is an end position, which may equal the length, hence the + 1: with 10 surfaces,
      // 8 + 2 passes and 8 + 3 is reported.
      check.in_range("box tree surfaces", c, std::uint64_t{node.first_surface} + node.surface_count, surface_order + 1);
      for (const std::uint16_t model : node.index_list) check.in_range("box tree model", c, model, models);
    }
  }
  // Nodes index this order and the order indexes the surfaces, so both steps need a check.
  for (std::size_t i = 0; i < surface_order; ++i) {
    check.in_range("surface order", i, world.static_vis.sorted_surfaces[i], world.static_vis.draw_surfaces.size());
  }
}

}  // namespace

WorldIndexChecks check_world_indices(const zone::GfxWorld& world, std::size_t primary_light_count) {
  WorldIndexChecks out;
  Checker check(out);
  const std::size_t vertex_count = world.vertices.size() / zone::gfxworld::kVertexSize;
  const auto& surfaces = world.static_vis.draw_surfaces;
  out.surfaces.reserve(surfaces.size());
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    const zone::DrawSurface& surface = surfaces[s];
    SurfaceIndices indices;
    // Widened to 64 bits before the arithmetic, so large values cannot wrap round to a small end
    // that would pass.
    const std::uint64_t index_end = std::uint64_t{surface.base_index} + 3 * std::uint64_t{surface.tri_count};
    const bool indices_fit = check.in_range("surface indices", s, index_end, world.indices.size() + 1);
    // A surface without triangles reads no vertex, so its base vertex is not checked.
    const bool vertices_fit = surface.tri_count == 0 || check.in_range("surface vertices", s, surface.base_vertex, vertex_count);
    indices.geometry = indices_fit && vertices_fit;
    indices.lightmap = check.byte("surface lightmap", s, surface.lightmap_index, world.lightmaps.size());
    indices.probe = check.byte("surface probe", s, surface.reflection_probe_index, world.reflection_probes.size());
    indices.light = check.byte("surface light", s, surface.primary_light_index, primary_light_count);
    // Added even when checks failed, so positions match the world's surfaces.
    out.surfaces.push_back(indices);
  }
  const auto& models = world.static_vis.static_model_draws;
  out.static_models.reserve(models.size());
  for (std::size_t m = 0; m < models.size(); ++m) {
    out.static_models.push_back({check.byte("static model probe", m, models[m].reflection_probe_index, world.reflection_probes.size()),
                                 check.byte("static model light", m, models[m].primary_light_index, primary_light_count)});
  }
  check_cells(world, check);
  for (std::size_t l = 0; l < world.light_index_lists.size(); ++l) {
    const zone::LightIndexLists& lists = world.light_index_lists[l];
    // Added before filtering, so a light with no usable entries keeps its place with an empty
    // list.
    auto& lit_surfaces = out.light_surfaces.emplace_back();
    for (const std::uint16_t s : lists.surface_indexes) {
      if (check.in_range("light surface", l, s, surfaces.size())) lit_surfaces.push_back(s);
    }
    auto& lit_models = out.light_static_models.emplace_back();
    for (const std::uint16_t m : lists.static_model_indexes) {
      if (check.in_range("light static model", l, m, models.size())) lit_models.push_back(m);
    }
  }
  return out;
}

}  // namespace render
