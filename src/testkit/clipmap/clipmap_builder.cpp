/*
 * Turns a short description of brushes, triangle meshes, brush models and props into a complete
 * Clipmap for tests. ClipMapBuilder collects plans, and build() lays them out in flat arrays held
 * by one Out, where parts refer to each other by index, so appending is the only way the arrays
 * grow. Brushes go in first, since later steps read their bounds and contents, then meshes, then
 * the node tree with its leaves, and last the sub-models. Only when nothing more is to be appended
 * are the arrays moved into the shared map. The functions after the builder make a standalone
 * collision model, a grid mesh and ready-made rooms.
 */
#include "testkit/clipmap/clipmap_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

namespace testkit {
namespace {

using assets::zone::AabbTreeNode;
using assets::zone::ClipBrush;
using assets::zone::ClipLeaf;
using assets::zone::Clipmap;
using assets::zone::ClipNode;
using assets::zone::ClipSubModel;
using assets::zone::LeafBrushNode;
using assets::zone::Plane;

// An axis-aligned box with closed bounds: a point on a face belongs to it.
struct Box {
  Vec3 mins;
  Vec3 maxs;
};

// The start value for grow(): mins at +infinity and maxs at -infinity, so the first box or point
// grown into it replaces both. Left ungrown it touches nothing, and its infinities must not reach
// the map, which is why build() swaps in a zero box where there is nothing to enclose.
Box empty_box() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

// Widens the box in place to enclose the other one as well; growing by an empty_box() changes
// nothing.
void grow(Box& box, const Box& other) {
  for (int a = 0; a < 3; ++a) {
    box.mins[a] = std::min(box.mins[a], other.mins[a]);
    box.maxs[a] = std::max(box.maxs[a], other.maxs[a]);
  }
}

void grow(Box& box, const Vec3& p) { grow(box, Box{p, p}); }

// Boxes that merely share a face count as touching, since only a strict gap on some axis separates
// them: 0..10 and 10..20 touch, 0..10 and 11..20 do not.
bool touches(const Box& a, const Box& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.mins[k] > b.maxs[k] || a.maxs[k] < b.mins[k]) return false;
  }
  return true;
}

// Stops a badly described test map with an exception, in place of indices that wrap in their
// narrow fields.
void require(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

Vec3 sub3(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Together with sub3 and cross3 this is used by collision_model() for its planes and edge
// coordinates.
float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The arrays as build() fills them, before they become shared.
struct Out {
  std::vector<Plane> planes;
  std::vector<assets::zone::ClipBrushSide> sides;
  std::vector<ClipNode> nodes;
  std::vector<ClipLeaf> leafs;
  // Brush trees of leaves and sub-models one after another; a split names its children by their
  // distance from itself, so a tree's nodes must keep their relative places.
  std::vector<LeafBrushNode> leaf_brush_nodes;
  // Runs of brush numbers; a node of kind Brushes owns the run that begins at its start and is
  // leaf_brush_count long.
  std::vector<std::uint16_t> leaf_brushes;
  std::vector<Vec3> verts;
  // Three entries per triangle, counted over the vertices of all meshes together.
  std::vector<std::uint16_t> tri_indices;
  // Three bits per triangle, numbered 3 × triangle + edge, padded to whole 32-bit words.
  std::vector<std::uint8_t> edge_bits;
  std::vector<assets::zone::PartitionBorder> borders;
  std::vector<assets::zone::TriPartition> partitions;
  // Holds two things side by side: the inner entries of mesh trees, and for each leaf a run of
  // root copies. Child links are absolute indices here, so a copied root still finds its children.
  std::vector<AabbTreeNode> aabb_trees;
  // In the order of the builder's plans, so the number ClipMapBuilder::brush() returned is also
  // the index here.
  std::vector<ClipBrush> brushes;
};

// A mesh's box tree: where its root entry is and what it touches.
struct MeshTree {
  // Kept by value, because make_leaf() appends a copy of it for each leaf that lists the mesh.
  AabbTreeNode root;
  Box bounds;
  std::uint32_t contents;
};

// The union of the contents bits over the list, so a walk can pass over a node none of whose
// brushes has a wanted bit. An empty list gives 0.
std::uint32_t brush_contents_of(const Out& out, const std::vector<std::uint16_t>& list) {
  std::uint32_t contents = 0;
  for (const std::uint16_t b : list) contents |= out.brushes[b].contents;
  return contents;
}

// Appends an axis-aligned tree over the brushes; returns the index of its top node.
std::uint32_t build_brush_tree(Out& out, const std::vector<std::uint16_t>& list, int depth) {
  // The top node takes its place before anything below it, so that children always lie at a higher
  // index and the offsets stored in a split are positive.
  const auto index = static_cast<std::uint32_t>(out.leaf_brush_nodes.size());
  out.leaf_brush_nodes.emplace_back();
  // Makes the node at `at` a plain list of brushes. The list must not be empty: a count of 0 marks
  // a split without straddlers. No node is appended in here, so the reference stays good
  // throughout.
  const auto leaf = [&](const std::vector<std::uint16_t>& brushes, std::uint32_t at) {
    LeafBrushNode& node = out.leaf_brush_nodes[at];
    node.leaf_brush_count = static_cast<std::int16_t>(brushes.size());
    node.contents = brush_contents_of(out, brushes);
    node.kind = LeafBrushNode::Kind::Brushes;
    node.brushes.start = static_cast<std::uint32_t>(out.leaf_brushes.size());
    out.leaf_brushes.insert(out.leaf_brushes.end(), brushes.begin(), brushes.end());
  };
  int best_axis = -1;
  float best_dist = 0;
  std::size_t best_score = 0;
  // One or two brushes are not worth a split, and the depth limit bounds the recursion; either way
  // the node becomes a list.
  if (list.size() > 2 && depth < 12) {
    for (int a = 0; a < 3; ++a) {
      for (const std::uint16_t candidate : list) {
        // Only upper faces are tried as split positions. The brush that supplies the face then
        // always lies below it, so the search is for a face that also leaves something above.
        const float dist = out.brushes[candidate].maxs[a];
        std::size_t below = 0, above = 0;
        for (const std::uint16_t b : list) {
          if (out.brushes[b].maxs[a] <= dist) ++below;
          else if (out.brushes[b].mins[a] >= dist) ++above;
        }
        // The smaller side decides, which favours even splits and ignores straddlers. With x spans
        // 0..10, 10..20 and 30..40, the face at 10 leaves 1 below and 2 above and scores 1; the
        // one at 20 also scores 1 and, not being better, does not replace it.
        const std::size_t score = std::min(below, above);
        if (score > best_score) {
          best_score = score;
          best_axis = a;
          best_dist = dist;
        }
      }
    }
  }
  // No position had a brush on both sides. When one did, both sub-lists are non-empty and shorter
  // than this one, so the recursion ends and no child is an empty list.
  if (best_axis < 0) {
    leaf(list, index);
    return index;
  }
  // Sorted by the same tests as the scoring, in the same order, so the lists have the sizes that
  // were scored.
  std::vector<std::uint16_t> below, above, straddle;
  for (const std::uint16_t b : list) {
    if (out.brushes[b].maxs[best_axis] <= best_dist) below.push_back(b);
    else if (out.brushes[b].mins[best_axis] >= best_dist) above.push_back(b);
    else straddle.push_back(b);
  }
  if (!straddle.empty()) {
    // The straddlers sit in the node right after the split, which walks visit as well.
    out.leaf_brush_nodes.emplace_back();
    // This must come before the recursive calls, which would otherwise take the place at index + 1
    // that a count of -1 points to.
    leaf(straddle, index + 1);
  }
  const std::uint32_t above_index = build_brush_tree(out, above, depth + 1);
  const std::uint32_t below_index = build_brush_tree(out, below, depth + 1);
  // Each offset gets 16 bits of one word; a larger one would spill into its neighbour or be cut
  // off.
  require(above_index - index <= 0xFFFF && below_index - index <= 0xFFFF, "brush tree too large for test maps");
  // The reference is taken only now, because the recursion appends nodes and may move the vector's
  // storage.
  LeafBrushNode& node = out.leaf_brush_nodes[index];
  node.axis = static_cast<std::uint8_t>(best_axis);
  // -1 says that the next node lists straddlers, 0 that there are none.
  node.leaf_brush_count = straddle.empty() ? 0 : -1;
  // Covers the straddlers too, as the whole list is passed.
  node.contents = brush_contents_of(out, list);
  node.kind = LeafBrushNode::Kind::Split;
  // The low half holds the distance to the upper child, the high half that to the lower one. For a
  // split at index 5 with children at 6 and 9 the word is 1 | (4 << 16).
  node.split = {best_dist, std::bit_cast<std::uint32_t>(0.0f), (above_index - index) | ((below_index - index) << 16)};
  return index;
}

// Builds a leaf and the data it refers to, but leaves it to the caller to store it: TreeBuilder
// puts it in the leaf array, build() inside a sub-model. `cluster` is the leaf's visibility row,
// or -1 for a leaf that has none.
ClipLeaf make_leaf(Out& out, const Box& bounds, const std::vector<std::uint16_t>& brushes,
                   const std::vector<const MeshTree*>& meshes, std::int16_t cluster) {
  ClipLeaf leaf;
  leaf.mins = bounds.mins;
  leaf.maxs = bounds.maxs;
  leaf.vis_row = cluster;
  if (!brushes.empty()) {
    leaf.brush_contents = brush_contents_of(out, brushes);
    leaf.leaf_brush_node = static_cast<std::int32_t>(build_brush_tree(out, brushes, 0));
  }
  // The leaf's mesh entries must form one unbroken run, so nothing else may be appended to
  // aabb_trees between here and the end of the loop.
  leaf.first_aabb = static_cast<std::uint16_t>(out.aabb_trees.size());
  for (const MeshTree* mesh : meshes) {
    out.aabb_trees.push_back(mesh->root);
    leaf.aabb_contents |= mesh->contents;
  }
  // Checking the final size is enough for first_aabb too, since that was taken when the array was
  // no longer than it is now.
  require(out.aabb_trees.size() <= 0xFFFF, "too many mesh entries for test maps");
  leaf.aabb_count = static_cast<std::uint16_t>(meshes.size());
  return leaf;
}

// Something to be placed in the node tree: a brush by number, or a mesh when the pointer is set,
// in which case `brush` stays -1.
struct Item {
  Box bounds;
  std::int32_t brush = -1;  // or a mesh
  const MeshTree* mesh = nullptr;
};

// Cuts space recursively with axis-aligned planes and appends nodes, planes and leaves to the Out
// it refers to, which must outlive it.
class TreeBuilder {
 public:
  TreeBuilder(Out& out) : out_(out) {}

  // Returns the child number that names the subtree: a node index or −1 − leaf.
  std::int16_t build(const Box& region, const std::vector<const Item*>& items, int depth) {
    int axis = -1;
    float dist = 0;
    // A cut has to beat the uncut list, so each child gets fewer items than its parent; equal cost
    // is refused, which keeps the recursion from running on without progress.
    std::size_t best = items.size();
    if (items.size() > 1 && depth < 24) {
      for (const Item* item : items) {
        for (int a = 0; a < 3; ++a) {
          for (const float v : {item->bounds.mins[a], item->bounds.maxs[a]}) {
            // A plane on the region's border would cut off a slab without thickness, so only faces
            // strictly inside are tried.
            if (!(v > region.mins[a] && v < region.maxs[a])) continue;
            std::size_t front = 0, back = 0;
            for (const Item* other : items) {
              if (other->bounds.maxs[a] > v) ++front;
              if (other->bounds.mins[a] < v) ++back;
            }
            // The fuller side is the cost, and an item that crosses the plane counts on both. With
            // x spans 0..10 and 20..30 in a region 0..30, the face at 0 is on the border and
            // skipped, and the one at 10 leaves one item on each side: cost 1, below the starting
            // 2.
            const std::size_t cost = std::max(front, back);
            if (cost < best) {
              best = cost;
              axis = a;
              dist = v;
            }
          }
        }
      }
    }
    if (axis < 0) return leaf(region, items);
    // Taking the number before recursing makes the root node 0 whenever there is a split at all.
    // The node is filled in at the end, through its number, as the vector may have moved by then.
    const auto index = static_cast<std::int16_t>(out_.nodes.size());
    out_.nodes.emplace_back();
    std::vector<const Item*> front, back;
    for (const Item* item : items) {
      if (item->bounds.maxs[axis] > dist) front.push_back(item);
      if (item->bounds.mins[axis] < dist) back.push_back(item);
    }
    // The two regions meet at the plane and together fill the parent's, so the leaves tile the
    // world box.
    Box front_region = region, back_region = region;
    front_region.mins[axis] = dist;
    back_region.maxs[axis] = dist;
    const std::int16_t first = build(front_region, front, depth + 1);
    const std::int16_t second = build(back_region, back, depth + 1);
    set_node(index, axis, dist, first, second);
    return index;
  }

  // Also called directly by build() for its extra empty leaf. The leaf's number doubles as its
  // visibility row, which is why the rows can later be indexed by leaf.
  std::int16_t leaf(const Box& region, const std::vector<const Item*>& items) {
    std::vector<std::uint16_t> brushes;
    std::vector<const MeshTree*> meshes;
    for (const Item* item : items) {
      if (!touches(item->bounds, region)) continue;
      if (item->mesh) meshes.push_back(item->mesh);
      else brushes.push_back(static_cast<std::uint16_t>(item->brush));
    }
    const auto number = static_cast<std::int16_t>(out_.leafs.size());
    out_.leafs.push_back(make_leaf(out_, region, brushes, meshes, number));
    // Negative numbers are leaves: leaf 0 becomes -1 and leaf 3 becomes -4, so no leaf collides
    // with node 0.
    return static_cast<std::int16_t>(-1 - number);
  }

  // Completes a node already in the array, giving it a plane of its own. `first` is the child in
  // front, where the coordinate exceeds `dist`, and `second` the one behind.
  void set_node(std::int16_t index, int axis, float dist, std::int16_t first, std::int16_t second) {
    Plane plane;
    plane.normal[axis] = 1;
    plane.dist = dist;
    // Kinds 0 to 2 name the axis of the normal; build() gives the free-standing planes of brush
    // sides kind 3.
    plane.kind = static_cast<std::uint8_t>(axis);
    out_.nodes[static_cast<std::size_t>(index)].plane = static_cast<std::uint32_t>(out_.planes.size());
    out_.planes.push_back(plane);
    // Both children go through uint16 first, or the sign bits of a negative leaf number would
    // overwrite the other half. Node 1 in front and leaf 0 behind give 0xFFFF0001.
    out_.nodes[static_cast<std::size_t>(index)].children =
        static_cast<std::uint16_t>(first) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16);
  }

 private:
  Out& out_;
};

// Appends the mesh's triangles, partitions and box tree; returns the tree's root entry for leaves to list.
MeshTree add_mesh(Out& out, const ClipMapBuilder::Mesh& mesh, const std::vector<assets::zone::ClipMaterial>& materials) {
  require(mesh.material < materials.size(), "mesh material out of range");
  // The count is stored in one byte, and a size of 0 would keep the partition loop below from ever
  // advancing.
  require(mesh.partition_size >= 1 && mesh.partition_size <= 255, "partition size 1 to 255");
  const auto vert_base = static_cast<std::uint32_t>(out.verts.size());
  // Indices are made relative to the whole map by adding this base, so the limit applies to all
  // meshes together; the highest index is then 0xFFFF.
  require(vert_base + mesh.verts.size() <= 0x10000, "too many mesh vertices for u16 indices");
  out.verts.insert(out.verts.end(), mesh.verts.begin(), mesh.verts.end());
  const auto tri_base = static_cast<std::uint32_t>(out.tri_indices.size() / 3);
  for (std::size_t t = 0; t < mesh.tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      require(mesh.tris[t][k] < mesh.verts.size(), "mesh vertex index out of range");
      out.tri_indices.push_back(static_cast<std::uint16_t>(vert_base + mesh.tris[t][k]));
    }
    const std::uint32_t tri = tri_base + static_cast<std::uint32_t>(t);
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t bit = 3 * tri + e;
      // Grows by whole words: triangle 0 needs 3 bits and gets 4 bytes, triangle 10 needs 33 and
      // brings it to 8. Its edge 2 is bit 32, the lowest bit of byte 4.
      out.edge_bits.resize(((3 * (tri + 1) + 31) / 32) * 4, 0);
      // The list of walkable edges may be shorter than that of the triangles; edges beyond it stay
      // 0.
      if (t < mesh.walkable_edges.size() && mesh.walkable_edges[t][e]) {
        out.edge_bits[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
      }
    }
  }
  const auto first_border = static_cast<std::uint32_t>(out.borders.size());
  out.borders.insert(out.borders.end(), mesh.borders.begin(), mesh.borders.end());

  // A partition's index with its box. The tree sorts these, so the index has to travel with the
  // box while the partitions keep their order.
  struct Part {
    std::uint32_t index;
    Box bounds;
  };
  std::vector<Part> parts;
  // Partitions are consecutive runs of the mesh's triangles, the last one possibly shorter, so the
  // order of the triangles decides how compact their boxes are.
  for (std::size_t first = 0; first < mesh.tris.size(); first += mesh.partition_size) {
    const std::size_t count = std::min(mesh.partition_size, mesh.tris.size() - first);
    assets::zone::TriPartition part;
    part.first_tri = tri_base + static_cast<std::uint32_t>(first);
    part.tri_count = static_cast<std::uint8_t>(count);
    // Each partition of the mesh refers to the same complete run of borders.
    part.border_count = static_cast<std::uint8_t>(mesh.borders.size());
    if (!mesh.borders.empty()) part.borders = first_border;
    Box bounds = empty_box();
    for (std::size_t t = first; t < first + count; ++t) {
      for (const std::uint16_t v : mesh.tris[t]) grow(bounds, mesh.verts[v]);
    }
    // The walls along the borders reach up to their top edges.
    for (const auto& border : mesh.borders) {
      const float nx = border.line[0], ny = border.line[1], dist = border.line[2];
      for (const float u : {0.0f, border.length}) {
        const float along = border.start + u;
        // The point lies `dist` along the normal (nx, ny) and `along` in the direction (ny, -nx).
        // For the line {1, 0, 64} with start 10 and length 20 the ends are (64, -10) and (64,
        // -30), at the base height and at base height + 20 × slope.
        grow(bounds, Vec3{dist * nx + along * ny, dist * ny - along * nx, border.base_height + u * border.height_slope});
      }
    }
    parts.push_back({static_cast<std::uint32_t>(out.partitions.size()), bounds});
    out.partitions.push_back(part);
  }
  // Without a partition there would be no root entry to make, and the recursion below would have
  // no range to work on.
  require(!parts.empty(), "a mesh needs triangles");

  // An entry with the box as centre and half size; the caller still has to set what it points to.
  const auto entry_for = [&](const Box& b) {
    AabbTreeNode node;
    for (int a = 0; a < 3; ++a) {
      node.center[a] = (b.mins[a] + b.maxs[a]) * 0.5f;
      node.half_extents[a] = (b.maxs[a] - b.mins[a]) * 0.5f;
    }
    node.material = mesh.material;
    return node;
  };
  // Fills entry `at` with a tree over parts[lo, hi); children sit next to each other.
  const auto fill = [&](auto&& self, std::uint32_t at, std::size_t lo, std::size_t hi) -> Box {
    Box bounds = empty_box();
    for (std::size_t k = lo; k < hi; ++k) grow(bounds, parts[k].bounds);
    // Kept as a local until the children are done, since the recursion resizes aabb_trees and a
    // reference into it could dangle.
    AabbTreeNode node = entry_for(bounds);
    if (hi - lo == 1) {
      node.child_or_partition = parts[lo].index;
    } else {
      // Splits at the median along the longest axis, ordered by box centres (mins + maxs is twice
      // the centre, which sorts the same). Five parts divide into 2 and 3; with at least two parts
      // neither half is empty.
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (bounds.maxs[a] - bounds.mins[a] > bounds.maxs[axis] - bounds.mins[axis]) axis = a;
      }
      std::sort(parts.begin() + static_cast<std::ptrdiff_t>(lo), parts.begin() + static_cast<std::ptrdiff_t>(hi),
                [&](const Part& x, const Part& y) {
                  return x.bounds.mins[axis] + x.bounds.maxs[axis] < y.bounds.mins[axis] + y.bounds.maxs[axis];
                });
      // Both child places are reserved at once, before either is filled, so that they stay
      // adjacent whatever the subtrees append.
      const auto children = static_cast<std::uint32_t>(out.aabb_trees.size());
      out.aabb_trees.resize(out.aabb_trees.size() + 2);
      const std::size_t mid = (lo + hi) / 2;
      self(self, children, lo, mid);
      self(self, children + 1, mid, hi);
      node.child_count = 2;
      node.child_or_partition = children;
    }
    out.aabb_trees[at] = node;
    return bounds;
  };
  MeshTree tree;
  // A single partition needs no tree: the root entry points straight at it, and nothing is
  // appended until a leaf lists it.
  if (parts.size() == 1) {
    tree.bounds = parts[0].bounds;
    tree.root = entry_for(tree.bounds);
    tree.root.child_or_partition = parts[0].index;
  } else {
    // The root's copy goes to every leaf; its children live here.
    const auto root = static_cast<std::uint32_t>(out.aabb_trees.size());
    out.aabb_trees.emplace_back();
    tree.bounds = fill(fill, root, 0, parts.size());
    tree.root = out.aabb_trees[root];
  }
  tree.contents = materials[mesh.material].contents;
  return tree;
}

}  // namespace

// Returns the material's index, which the other calls take. Names are not compared, so adding one
// twice gives two materials.
std::uint16_t ClipMapBuilder::material(std::string name, std::uint32_t surface_flags, std::int32_t contents) {
  materials_.push_back({std::move(name), surface_flags, static_cast<std::uint32_t>(contents)});
  return static_cast<std::uint16_t>(materials_.size() - 1);
}

std::uint16_t ClipMapBuilder::box(const Vec3& mins, const Vec3& maxs, std::uint16_t material) {
  return brush(mins, maxs, material, {});
}

// An axis-aligned box cut further by the planes in `sides`, each of which keeps the part where
// normal · p <= dist. The material must have been added before. The trailing 0 in the plan assigns
// the brush to the world.
std::uint16_t ClipMapBuilder::brush(const Vec3& mins, const Vec3& maxs, std::uint16_t material,
                                    std::vector<Side> sides) {
  require(material < materials_.size(), "brush material out of range");
  BrushPlan plan{mins, maxs, {}, std::move(sides), 0};
  plan.face_materials.fill(material);
  brushes_.push_back(std::move(plan));
  return static_cast<std::uint16_t>(brushes_.size() - 1);
}

// Replaces one face's material; an unknown brush or a face outside 0 to 5 throws. Face 0 matters
// more than the others, as build() takes the contents of the whole brush from it.
void ClipMapBuilder::face_material(std::uint16_t brush, int face, std::uint16_t material) {
  brushes_.at(brush).face_materials.at(static_cast<std::size_t>(face)) = material;
}

void ClipMapBuilder::mesh(Mesh mesh) { meshes_.push_back(std::move(mesh)); }

std::uint16_t ClipMapBuilder::brush_model(std::vector<std::uint16_t> brushes) {
  // Sub-model 0 is the world, so the first brush model is number 1. Marking its brushes with that
  // number is what keeps them out of the world's tree.
  const auto index = static_cast<std::int32_t>(models_.size() + 1);
  for (const std::uint16_t b : brushes) brushes_.at(b).model = index;
  models_.push_back(std::move(brushes));
  return static_cast<std::uint16_t>(index);
}

// Packs the placement into one run of floats: origin at 0 to 2, matrix at 3 to 11, mins at 12 to
// 14 and maxs at 15 to 17.
void ClipMapBuilder::static_model(std::shared_ptr<const assets::zone::XModel> model, const Vec3& origin,
                                  const Vec3& mins, const Vec3& maxs, std::array<float, 9> matrix) {
  assets::zone::StaticModelPlacement placement;
  placement.model = std::move(model);
  std::copy(origin.begin(), origin.end(), placement.placement.begin());
  std::copy(matrix.begin(), matrix.end(), placement.placement.begin() + 3);
  std::copy(mins.begin(), mins.end(), placement.placement.begin() + 12);
  std::copy(maxs.begin(), maxs.end(), placement.placement.begin() + 15);
  statics_.push_back(std::move(placement));
}

// Assembles the map from the plans without changing them, so a builder can be built again or
// extended afterwards.
Clipmap ClipMapBuilder::build() const {
  Out out;
  // Leaf brush node 0 stands for "no tree": a leaf without a brush list. A count of 0 would read back
  // from a zone as a split whose children are itself.
  out.leaf_brush_nodes.emplace_back().leaf_brush_count = 1;
  for (const BrushPlan& plan : brushes_) {
    ClipBrush brush;
    brush.mins = plan.mins;
    brush.maxs = plan.maxs;
    brush.contents = materials_[plan.face_materials[0]].contents;
    for (int f = 0; f < 6; ++f) {
      // Faces 0 to 2 fill the first row and 3 to 5 the second: face 4 lands in [1][1].
      brush.axial_material_num[f / 3][f % 3] = static_cast<std::int16_t>(plan.face_materials[static_cast<std::size_t>(f)]);
    }
    // The six box faces are implied by mins and maxs, so only extra sides get planes.
    if (!plan.sides.empty()) {
      brush.sides = static_cast<std::uint32_t>(out.sides.size());
      brush.side_count = static_cast<std::uint32_t>(plan.sides.size());
      for (const Side& side : plan.sides) {
        Plane plane;
        plane.normal = side.normal;
        plane.dist = side.dist;
        plane.kind = 3;
        assets::zone::ClipBrushSide clip_side;
        clip_side.plane = static_cast<std::uint32_t>(out.planes.size());
        clip_side.material_num = side.material;
        out.planes.push_back(plane);
        out.sides.push_back(clip_side);
      }
    }
    out.brushes.push_back(brush);
  }
  require(out.brushes.size() <= 0xFFFF, "too many brushes");

  // Items and sub-models point into this vector, so it is complete before the first pointer is
  // taken.
  std::vector<MeshTree> trees;
  trees.reserve(meshes_.size());
  for (const Mesh& mesh : meshes_) trees.push_back(add_mesh(out, mesh, materials_));

  std::vector<Item> items;
  Box world = empty_box();
  std::vector<std::uint16_t> world_brushes;
  for (std::size_t b = 0; b < brushes_.size(); ++b) {
    // Brushes of a brush model are reachable through their sub-model only.
    if (brushes_[b].model != 0) continue;
    items.push_back({{brushes_[b].mins, brushes_[b].maxs}, static_cast<std::int32_t>(b), nullptr});
    world_brushes.push_back(static_cast<std::uint16_t>(b));
  }
  for (const MeshTree& tree : trees) items.push_back({tree.bounds, -1, &tree});
  for (const Item& item : items) grow(world, item.bounds);
  // With no items the box would still hold its infinities, which would end up in a leaf and in a
  // plane distance.
  if (items.empty()) world = {{0, 0, 0}, {0, 0, 0}};
  // Pointers are collected only after the last push into `items`, which could have moved them.
  std::vector<const Item*> all;
  for (const Item& item : items) all.push_back(&item);

  TreeBuilder tree_builder(out);
  const std::int16_t root = tree_builder.build(world, all, 0);
  // A negative root means everything fitted in one leaf, number 0, and no node exists yet, so the
  // new one is node 0.
  if (root < 0) {
    // The tree needs a node: one whose plane keeps the whole world behind it.
    out.nodes.emplace_back();
    const std::int16_t empty = tree_builder.leaf({world.maxs, world.maxs}, {});
    // For a world that ends at x = 100 the plane stands at 101. The empty leaf is leaf 1, so the
    // children are -2 in front and -1 behind.
    tree_builder.set_node(0, 0, world.maxs[0] + 1, empty, root);
  }

  std::vector<ClipSubModel> models;
  // Builds a sub-model with its bounds and a single leaf over all its parts. This still appends
  // brush trees and mesh entries to `out`, so it has to run before the arrays are moved away.
  const auto model_of = [&](const std::vector<std::uint16_t>& brushes, const std::vector<const MeshTree*>& meshes) {
    Box bounds = empty_box();
    for (const std::uint16_t b : brushes) grow(bounds, Box{out.brushes[b].mins, out.brushes[b].maxs});
    for (const MeshTree* m : meshes) grow(bounds, m->bounds);
    if (brushes.empty() && meshes.empty()) bounds = {{0, 0, 0}, {0, 0, 0}};
    ClipSubModel model;
    std::copy(bounds.mins.begin(), bounds.mins.end(), model.values.begin());
    std::copy(bounds.maxs.begin(), bounds.maxs.end(), model.values.begin() + 3);
    // This leaf lives in the sub-model and not in the leaf array, so it gets no visibility row.
    model.leaf = make_leaf(out, bounds, brushes, meshes, -1);
    return model;
  };
  std::vector<const MeshTree*> world_meshes;
  for (const MeshTree& tree : trees) world_meshes.push_back(&tree);
  // The world comes first and the brush models follow in the order they were added, which makes
  // the numbers from brush_model() valid here.
  models.push_back(model_of(world_brushes, world_meshes));
  for (const auto& brushes : models_) models.push_back(model_of(brushes, {}));

  Clipmap map;
  map.name = std::make_shared<const std::string>("maps/mp/test.d3dbsp");
  // Moves an array into shared, read-only storage and leaves the source emptied; anything that
  // reads `out` has to come before the call for that array.
  const auto share = [](auto& v) { return std::make_shared<const std::remove_reference_t<decltype(v)>>(std::move(v)); };
  const std::size_t clusters = out.leafs.size();
  map.vis_row_count = static_cast<std::int32_t>(clusters);
  // One bit per leaf, rounded up to whole bytes: 9 leaves take rows of 2 bytes, 18 bytes in all.
  map.vis_row_bytes = static_cast<std::int32_t>((clusters + 7) / 8);
  util::ByteList visibility;
  if (visibility_) {
    // Starts with each leaf seeing all others; the split below only clears bits.
    visibility.assign(clusters * static_cast<std::size_t>(map.vis_row_bytes), 0xFF);
    map.vis_enabled = 1;
  }
  if (visibility_ && split_) {
    // -1 or 1 for a leaf wholly on one side of the split plane, 0 for one that crosses it.
    const auto side = [&](std::size_t leaf) {
      const auto& l = out.leafs[leaf];
      if (l.maxs[split_->axis] <= split_->at) return -1;
      if (l.mins[split_->axis] >= split_->at) return 1;
      return 0;
    };
    const auto row_bytes = static_cast<std::size_t>(map.vis_row_bytes);
    for (std::size_t i = 0; i < clusters; ++i) {
      for (std::size_t j = 0; j < clusters; ++j) {
        // The product is negative only for leaves on opposite sides, so a crossing leaf keeps
        // sight of both. With 2-byte rows, leaf 9 seen from leaf 1 is bit 1 of byte 3.
        if (side(i) * side(j) < 0) visibility[i * row_bytes + j / 8] &= static_cast<std::uint8_t>(~(1u << (j % 8)));
      }
    }
  }
  map.planes = share(out.planes);
  // Statics and materials are copied, not moved, as they belong to the builder.
  map.static_models = std::make_shared<const std::vector<assets::zone::StaticModelPlacement>>(statics_);
  map.materials = std::make_shared<const std::vector<assets::zone::ClipMaterial>>(materials_);
  map.brush_sides = share(out.sides);
  map.nodes = share(out.nodes);
  map.leafs = share(out.leafs);
  map.leaf_brush_nodes = share(out.leaf_brush_nodes);
  map.leaf_brushes = share(out.leaf_brushes);
  map.verts = share(out.verts);
  map.tri_indices = share(out.tri_indices);
  map.edge_bits = share(out.edge_bits);
  map.borders = share(out.borders);
  map.partitions = share(out.partitions);
  map.aabb_trees = share(out.aabb_trees);
  map.sub_models = share(models);
  map.brushes = share(out.brushes);
  map.visibility = share(visibility);
  return map;
}

// Each call builds a new map; keep the pointer if the same one is to be shared.
std::shared_ptr<const Clipmap> ClipMapBuilder::shared() const { return std::make_shared<const Clipmap>(build()); }

// Makes a model with one collision surface from loose triangles. Each triangle stores its plane
// and two vectors that turn a point into coordinates along its edges, so a hit test needs only dot
// products.
std::shared_ptr<const assets::zone::XModel> collision_model(const std::vector<std::array<Vec3, 3>>& triangles,
                                                            std::int32_t contents, std::int32_t surface_flags) {
  std::vector<assets::zone::CollisionTri> tris;
  Box bounds = empty_box();
  for (const auto& t : triangles) {
    const Vec3 e1 = sub3(t[1], t[0]);
    const Vec3 e2 = sub3(t[2], t[0]);
    const Vec3 n = cross3(e1, e2);
    const float len = std::sqrt(dot3(n, n));
    // Also protects the divisions below: both ss and uu equal the squared length of n, which is 0
    // for a triangle without area.
    require(len > 0, "degenerate collision triangle");
    const Vec3 unit{n[0] / len, n[1] / len, n[2] / len};
    // Dual vectors in the plane: s · e1 = 1, s · e2 = 0 and the reverse for t.
    Vec3 s = cross3(e2, n);
    const float ss = dot3(s, e1);
    s = {s[0] / ss, s[1] / ss, s[2] / ss};
    Vec3 u = cross3(n, e1);
    const float uu = dot3(u, e2);
    u = {u[0] / uu, u[1] / uu, u[2] / uu};
    assets::zone::CollisionTri tri;
    tri.plane = {unit[0], unit[1], unit[2], dot3(unit, t[0])};
    // The fourth value makes the coordinate 0 at t[0]. For (0,0,0), (2,0,0), (0,4,0) s is (0.5, 0,
    // 0) and u is (0, 0.25, 0), so the point (1, 1, 0) has coordinates 0.5 and 0.25, inside as
    // their sum is at most 1.
    tri.svec = {s[0], s[1], s[2], dot3(s, t[0])};
    tri.tvec = {u[0], u[1], u[2], dot3(u, t[0])};
    tris.push_back(tri);
    for (const Vec3& p : t) grow(bounds, p);
  }
  // A flat piece would have no thickness, and a line along its normal would slip through the box test.
  for (int a = 0; a < 3; ++a) {
    bounds.mins[a] -= 1;
    bounds.maxs[a] += 1;
  }
  assets::zone::CollisionSurface surface;
  surface.tris = std::make_shared<const std::vector<assets::zone::CollisionTri>>(std::move(tris));
  surface.mins = bounds.mins;
  surface.maxs = bounds.maxs;
  surface.contents = contents;
  surface.surface_flags = surface_flags;
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>("test_prop");
  model->contents = contents;
  model->coll_surfs = std::make_shared<const std::vector<assets::zone::CollisionSurface>>(1, surface);
  return model;
}

// A level grid of cells × cells squares, two triangles each, at the height of mins; the z of maxs
// is not used. `cells` must be at least 1, and at most 255 for the vertex numbers to fit in 16
// bits.
ClipMapBuilder::Mesh flat_mesh(const Vec3& mins, const Vec3& maxs, int cells, std::uint16_t material) {
  ClipMapBuilder::Mesh mesh;
  mesh.material = material;
  const float z = mins[2];
  // Vertices are stored row by row with cells + 1 in a row: for 4 cells, (1, 2) is vertex 11.
  const auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (cells + 1) + i); };
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      mesh.verts.push_back({mins[0] + (maxs[0] - mins[0]) * static_cast<float>(i) / static_cast<float>(cells),
                            mins[1] + (maxs[1] - mins[1]) * static_cast<float>(j) / static_cast<float>(cells), z});
    }
  }
  // Squares in blocks of 4 × 2, so that a partition of 16 triangles covers a compact patch.
  for (int bj = 0; bj < cells; bj += 2) {
    for (int bi = 0; bi < cells; bi += 4) {
      for (int j = bj; j < std::min(bj + 2, cells); ++j) {
        for (int i = bi; i < std::min(bi + 4, cells); ++i) {
          // Clockwise seen from above, so the front faces up.
          mesh.tris.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
          mesh.tris.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
      }
    }
  }
  return mesh;
}

namespace {

// The room's walls and ceiling; the floor is the caller's.
void room_shell(ClipMapBuilder& b, std::uint16_t wall, bool roofed) {
  // The walls stand outside the ±h interior. The two along y also fill the corners and the other
  // two fit between them, so walls meet without overlapping; the roof rests on top of all four.
  const float h = kRoomHalf, t = kWall, top = kRoomHeight;
  if (roofed) b.box({-h - t, -h - t, top}, {h + t, h + t, top + t}, wall);
  b.box({-h - t, -h - t, -t}, {-h, h + t, top}, wall);
  b.box({h, -h - t, -t}, {h + t, h + t, top}, wall);
  b.box({-h, -h - t, -t}, {h, -h, top}, wall);
  b.box({-h, h, -t}, {h, h + t, top}, wall);
}

}  // namespace

// The base of most rooms here. The floor is material 0 and brush 0, the wall material 1; rooms
// built on it add theirs after these, and a roof shifts the later brush numbers by one.
ClipMapBuilder box_room(std::uint32_t floor_surface, bool roofed) {
  ClipMapBuilder b;
  const std::uint16_t floor = b.material("floor", floor_surface, kContentsSolid);
  const std::uint16_t wall = b.material("wall", surface_type(2), kContentsSolid);
  b.box({-kRoomHalf, -kRoomHalf, -kWall}, {kRoomHalf, kRoomHalf, 0}, floor);
  room_shell(b, wall, roofed);
  return b;
}

// Eight solid steps climbing along +x from x = 0. Each stands on the floor, so there is no gap
// beneath: with a step height of 18 the tops run from 18 to 144.
ClipMapBuilder stairs_room(float step_height) {
  ClipMapBuilder b = box_room();
  const std::uint16_t step = b.material("step", kSurfaceWood, kContentsSolid);
  for (int k = 0; k < 8; ++k) {
    const float x = kStepDepth * static_cast<float>(k);
    b.box({x, -128, 0}, {x + kStepDepth, 128, step_height * static_cast<float>(k + 1)}, step);
  }
  return b;
}

ClipMapBuilder ladder_room() {
  ClipMapBuilder b = box_room();
  const std::uint16_t ladder = b.material("ladder", kSurfaceLadder | kSurfaceMetal, kContentsSolid);
  b.box({kLadderX, -64, 0}, {kLadderX + 16, 64, kRoomHeight}, ladder);
  return b;
}

ClipMapBuilder trigger_room() {
  ClipMapBuilder b = box_room();
  const std::uint16_t volume = b.material("trigger", 0, kContentsTrigger);
  const float r = 1.0f / std::sqrt(2.0f);
  // The slanted side keeps x - z <= kWedgeX, the part of the box above a 45° plane: 32 units into
  // the box along x, the volume begins at height 32. Both normal and distance carry the factor r,
  // so the normal has unit length.
  const std::uint16_t wedge =
      b.brush({kWedgeX, -64, 0}, {kWedgeX + 128, 64, 128}, volume, {ClipMapBuilder::Side{{r, 0, -r}, kWedgeX * r, volume}});
  // Becomes sub-model 1 and so leaves the world's tree.
  b.brush_model({wedge});
  return b;
}

ClipMapBuilder mantle_room(std::uint32_t ledge_flags, bool roofed) {
  ClipMapBuilder b = box_room(kSurfaceConcrete, roofed);
  const std::uint16_t ledge = b.material("ledge", ledge_flags | kSurfaceConcrete, kContentsSolid | kContentsMantle);
  b.box({kLedgeX, -128, 0}, {kLedgeX + 128, 128, kLedgeHeight}, ledge);
  return b;
}

ClipMapBuilder corpse_ledge_room(float slope_length, bool roofed) {
  ClipMapBuilder b = box_room(kSurfaceConcrete, roofed);
  const std::uint16_t stone = b.material("ledge", kSurfaceConcrete, kContentsSolid);
  b.box({-kCorpseLedgeLength, -128, 0}, {0, 128, kCorpseLedgeHeight}, stone);
  // z + x × 32 / slope_length <= 32 over the box: 32 high at the ledge's foot, 0 at x = slope_length (a
  // slope of 256 falls 1 in 8).
  const float fall = 32.0f / slope_length;
  // Dividing normal and distance by the same length makes the normal a unit vector without moving
  // the plane. For a slope_length of 24, fall is 4/3 and tilt 5/3, giving the normal (0.8, 0, 0.6)
  // and distance 19.2. slope_length must be above 0.
  const float tilt = std::sqrt(1.0f + fall * fall);
  b.brush({0, -128, 0}, {slope_length, 128, 32}, stone, {{{fall / tilt, 0, 1.0f / tilt}, 32.0f / tilt, stone}});
  return b;
}

ClipMapBuilder mesh_floor_room() {
  ClipMapBuilder b;
  const std::uint16_t ground = b.material("ground", surface_type(6), kContentsSolid);
  const std::uint16_t wall = b.material("wall", surface_type(2), kContentsSolid);
  room_shell(b, wall, true);
  // The mesh is the only floor, with no brush beneath it: 4 cells a side make 25 vertices and 32
  // triangles.
  b.mesh(flat_mesh({-kRoomHalf, -kRoomHalf, 0}, {kRoomHalf, kRoomHalf, 0}, 4, ground));
  return b;
}

ClipMapBuilder foliage_room() {
  ClipMapBuilder b = box_room();
  const std::uint16_t bush = b.material("bush", kSurfaceFoliage, kContentsFoliage);
  b.box({64, -64, 0}, {192, 64, 72}, bush);
  return b;
}

ClipMapBuilder slick_room() { return box_room(kSurfaceSlick | kSurfaceIce); }

ClipMapBuilder low_ceiling_room(bool roofed) {
  ClipMapBuilder b = box_room(kSurfaceConcrete, roofed);
  const std::uint16_t slab = b.material("slab", kSurfaceConcrete, kContentsSolid);
  // Spans the room from wall to wall in y, so the low passage cannot be walked around on that
  // axis.
  b.box({128, -kRoomHalf, kLowCeiling}, {384, kRoomHalf, kLowCeiling + 16}, slab);
  return b;
}

// Scatters boxes for comparisons against a plain list: boxes[i] has the bounds of brush i. The
// same seed repeats the field with the same standard library, but the distributions may give other
// numbers with another one.
BrushField brush_field(std::size_t count, std::uint32_t seed) {
  BrushField field;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> place(-kBrushFieldHalf, kBrushFieldHalf), height(0, kBrushFieldHeight),
      size(16, 256);
  const std::uint16_t m = field.builder.material("rock", 0, kContentsSolid);
  for (std::size_t i = 0; i < count; ++i) {
    // Whole coordinates keep the sums below exact. The draws happen in the written order, as
    // braces evaluate left to right, so reordering them changes the field for a given seed. Boxes
    // may overlap, and may reach up to 256 past the placement range.
    const Vec3 mins{std::round(place(random)), std::round(place(random)), std::round(height(random))};
    const Vec3 maxs{mins[0] + std::round(size(random)), mins[1] + std::round(size(random)),
                    mins[2] + std::round(size(random))};
    field.builder.box(mins, maxs, m);
    field.boxes.push_back({mins, maxs});
  }
  return field;
}

}  // namespace testkit
