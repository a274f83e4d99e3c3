/*
 * Decodes models from a zone stream, and answers triangle lookups and Euler angles for the loaded
 * data. Each record reader first takes its fixed-size record from a cursor, holding on to the
 * pointer words, and only then follows those words to the arrays. read_xmodel_body drives this: it
 * reads the bone arrays itself and has read_surface called for each render surface, which goes on
 * to the vertex runs and their collision trees. All of them share one ZoneStream that moves
 * forward as data is read, so the order of the reads is part of the format. An error goes straight
 * back to the caller and the partly filled record is dropped.
 */
#include "assets/zone/xmodel.h"

#include <cmath>

#include "assets/zone/material.h"
#include "assets/zone/shared_ref.h"
#include "util/bytes.h"

namespace assets::zone {

// Twelve floats make 48 bytes. A member added to one of these four structs breaks the build here
// instead of shifting every later element of a copied array. The checks cover size only: two
// members of the same type swapped would still pass.
static_assert(sizeof(CollisionTri) == 48, "triangles are copied as they lie in the file");
static_assert(sizeof(BaseMat) == 32, "base matrices are copied as they lie in the file");
static_assert(sizeof(BoneInfo) == 40, "bone bounds are copied as they lie in the file");
static_assert(sizeof(CollisionNode) == 16, "collision nodes are copied as they lie in the file");

std::optional<std::array<std::uint16_t, 3>> Surface::triangle(std::size_t t) const {
  // Counts whole triples of 16-bit indices in the bytes held, so a surface read without its data
  // has 0 triangles and every t gives none. The division rounds down: 20 bytes hold 3 triangles
  // and the last 2 bytes are never read. Testing by division also keeps t * 6 from overflowing for
  // a huge t.
  if (t >= tri_indices->bytes.size() / 6) return std::nullopt;
  const std::uint8_t* at = tri_indices->bytes.data() + t * 6;
  return std::array<std::uint16_t, 3>{util::load_le<std::uint16_t>(at), util::load_le<std::uint16_t>(at + 2),
                                      util::load_le<std::uint16_t>(at + 4)};
}

// The first subscript picks the column, the second the row. The matrix is taken as Rz * Ry * Rx,
// whose first column ends in -sin(y); the result lists z, y, x. A quarter turn about Z has the
// columns (0,1,0), (-1,0,0), (0,0,1): cy is 1 and z is atan2(1, 0), a quarter turn, with the other
// two zero.
std::array<float, 3> euler_from_rotation(const std::array<std::array<float, 3>, 3>& c) {
  // This is the size of cos(y), never negative, so y comes out between minus and plus a quarter
  // turn.
  const float cy = std::sqrt(c[2][2] * c[2][2] + c[1][2] * c[1][2]);
  if (cy > 1.9073486e-6f) {
    return {std::atan2(c[0][1], c[0][0]), std::atan2(-c[0][2], cy), std::atan2(c[1][2], c[2][2])};
  }
  // With y at a quarter turn, cos(y) is near 0 and the terms used above for z and x vanish. Only a
  // combination of z and x is then defined, so x is fixed at 0 and the whole turn goes to z, read
  // from the second column.
  return {std::atan2(-c[1][0], c[1][1]), std::atan2(-c[0][2], cy), 0.0f};
}

namespace zone_stream {
namespace {

// Two vectors of 12 bytes, two counts and two pointer words of 4 bytes each. The record sizes here
// must equal what the matching reader takes from its cursor.
constexpr std::uint32_t kCollisionTreeHeaderSize = 40;
constexpr std::uint32_t kSurfaceSize = 56;
// Number of 16-bit blend values that each unit of the matching blend_counts entry stands for.
constexpr std::array<std::int32_t, 4> kBlendWeights = {1, 3, 5, 7};

ZoneResult<CollisionTree> read_collision_tree(ZoneStream& stream, RecordCursor& header) {
  CollisionTree tree;
  tree.trans = read_vec3(header);
  tree.scale = read_vec3(header);
  const std::uint32_t node_count = read_u32(header);
  auto nodes_ptr = read_ptr(header);
  if (!nodes_ptr) return std::unexpected(nodes_ptr.error());
  const std::uint32_t leaf_count = read_u32(header);
  auto leafs_ptr = read_ptr(header);
  if (!leafs_ptr) return std::unexpected(leafs_ptr.error());
  // The nodes lie before the leafs in the stream, in the order of their pointer words; swapping
  // the two reads would take one array's bytes for the other's.
  auto nodes = detail::read_plain_array<CollisionNode>(stream, *nodes_ptr, node_count, 16);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  tree.nodes = std::move(*nodes);
  auto leafs = read_u16_array(stream, *leafs_ptr, leaf_count);
  if (!leafs) return std::unexpected(std::move(leafs.error()));
  tree.leafs = std::move(*leafs);
  return tree;
}

// `keep` is the stream's keep flag when the surface reader came to the list: without it a tree is read
// (it stays registered for later address words) but the run does not hold it.
ZoneResult<SharedArray<RigidVertList>> read_rigid_vert_list_array(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t count, bool keep) {
  return read_array<RigidVertList>(
      stream, pointer, count, 4, 12, [keep](ZoneStream& s, RecordCursor& element) -> ZoneResult<RigidVertList> {
        RigidVertList run;
        run.bone_offset = read_u16(element);
        run.vert_count = read_u16(element);
        run.tri_offset = read_u16(element);
        run.tri_count = read_u16(element);
        auto tree_ptr = read_ptr(element);
        if (!tree_ptr) return std::unexpected(tree_ptr.error());
        auto tree = read_sub_record<CollisionTree>(s, *tree_ptr, 4, kCollisionTreeHeaderSize, read_collision_tree);
        // The error test comes before the keep test, so a broken tree fails the whole read even
        // when the run would not hold it.
        if (!tree) return std::unexpected(std::move(tree.error()));
        if (keep) run.collision_tree = std::move(*tree);
        return run;
      });
}

// Takes the 56 bytes of the record, then the data in stream order: blends, vertices, rigid runs,
// triangle indices. That is not the order of the pointer words, since the one for the indices
// comes first in the record and its data last.
ZoneResult<Surface> read_surface(ZoneStream& stream, RecordCursor& element) {
  Surface surface;
  surface.tile_mode = read_u8(element);
  surface.deformed = read_u8(element) != 0;
  surface.vert_count = read_u16(element);
  surface.tri_count = read_u16(element);
  surface.zone_handle = read_u8(element);
  // Byte 7 of the record is passed over, so that base_tri_index is read at offset 8.
  element.position += 1;
  surface.base_tri_index = read_u16(element);
  surface.base_vert_index = read_u16(element);
  auto indices_ptr = read_ptr(element);
  if (!indices_ptr) return std::unexpected(indices_ptr.error());
  // The counts are signed: a stored 0xFFFF becomes -1 here, not 65535.
  for (auto& c : surface.blend_counts) c = static_cast<std::int16_t>(read_u16(element));
  auto blends_ptr = read_ptr(element);
  if (!blends_ptr) return std::unexpected(blends_ptr.error());
  auto verts_ptr = read_ptr(element);
  if (!verts_ptr) return std::unexpected(verts_ptr.error());
  const std::uint32_t run_count = read_u32(element);
  auto runs_ptr = read_ptr(element);
  if (!runs_ptr) return std::unexpected(runs_ptr.error());
  for (auto& bits : surface.part_bits) bits = static_cast<std::int32_t>(read_u32(element));

  // For counts {10, 4, 0, 1} the total is 10 + 12 + 0 + 7 = 29 values. A negative total must be
  // refused before the cast below, which would turn -1 into a count of 4294967295.
  const std::int32_t blend_total = blend_count(surface.blend_counts, kBlendWeights);
  if (blend_total < 0) return std::unexpected(ZoneError::invalid("negative blend count"));
  auto blends = detail::read_droppable_plain_array<std::uint16_t>(stream, *blends_ptr,
                                                                  static_cast<std::uint32_t>(blend_total), 2);
  if (!blends) return std::unexpected(std::move(blends.error()));
  // At most 65535 * 32 = 2097120 bytes, so the product fits in 32 bits.
  auto verts = read_surface_data(stream, *verts_ptr, ZoneBlock::Vertex,
                                 std::uint32_t{surface.vert_count} * static_cast<std::uint32_t>(Surface::kVertexSize));
  if (!verts) return std::unexpected(std::move(verts.error()));
  surface.verts = std::move(*verts);
  auto runs = read_rigid_vert_list_array(stream, *runs_ptr, run_count, stream.keep);
  if (!runs) return std::unexpected(std::move(runs.error()));
  surface.vert_list = std::move(*runs);
  auto indices = read_surface_data(stream, *indices_ptr, ZoneBlock::Index, std::uint32_t{surface.tri_count} * 6);
  if (!indices) return std::unexpected(std::move(indices.error()));
  surface.tri_indices = std::move(*indices);
  // The blends are read in either case to move the stream on, but without the keep flag the
  // surface stays with its empty default array.
  if (stream.keep) surface.blends = std::move(*blends);
  return surface;
}

// The record is 44 bytes: pointer word, count, two vectors of 12 bytes and three 32-bit values.
// The triangles follow it in the stream.
ZoneResult<CollisionSurface> read_collision_surface(ZoneStream& stream, RecordCursor& element) {
  auto tris_ptr = read_ptr(element);
  if (!tris_ptr) return std::unexpected(tris_ptr.error());
  CollisionSurface surface;
  const std::uint32_t tri_count = read_u32(element);
  surface.mins = read_vec3(element);
  surface.maxs = read_vec3(element);
  surface.bone_index = static_cast<std::int32_t>(read_u32(element));
  surface.contents = static_cast<std::int32_t>(read_u32(element));
  surface.surface_flags = static_cast<std::int32_t>(read_u32(element));
  auto tris = detail::read_plain_array<CollisionTri>(stream, *tris_ptr, tri_count, 4);
  if (!tris) return std::unexpected(std::move(tris.error()));
  surface.tris = std::move(*tris);
  return surface;
}

// Reads the 220-byte header to its end before following any pointer word, then the data in the
// order of the calls below. The cursor must hold all 220 bytes. The model is returned only when
// every part has been read.
ZoneResult<XModel> read_xmodel_body(ZoneStream& stream, RecordCursor& header) {
  XModel model;
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  model.num_bones = read_u8(header);
  model.num_root_bones = read_u8(header);
  const std::uint8_t surface_count = read_u8(header);
  model.lod_ramp_type = read_u8(header);
  // bone names, parents, quaternions, translations, part classification, base matrices, surfaces, materials
  std::array<ZonePointer, 8> words;
  // The words are only decoded here; what they point to comes after the whole header, name first.
  for (auto& word : words) {
    auto decoded = read_ptr(header);
    if (!decoded) return std::unexpected(decoded.error());
    word = *decoded;
  }
  model.lod_info = read_lod_infos(header);
  auto coll_ptr = read_ptr(header);
  if (!coll_ptr) return std::unexpected(coll_ptr.error());
  const std::uint32_t coll_count = read_u32(header);
  model.contents = static_cast<std::int32_t>(read_u32(header));
  auto bone_info_ptr = read_ptr(header);
  if (!bone_info_ptr) return std::unexpected(bone_info_ptr.error());
  model.radius = read_f32(header);
  model.mins = read_vec3(header);
  model.maxs = read_vec3(header);
  model.num_lods = read_u16(header);
  // Signed, because a negative value marks a model without collision.
  model.coll_lod = static_cast<std::int16_t>(read_u16(header));
  // Skips bytes 200 to 203 of the header; the skip of 2 further down brings the cursor to offset
  // 212, where the last two pointer words stand.
  header.position += 4;
  model.mem_usage = read_u32(header);
  model.flags = read_u8(header);
  model.bad = read_u8(header) != 0;
  header.position += 2;
  auto preset_ptr = read_ptr(header);
  if (!preset_ptr) return std::unexpected(preset_ptr.error());
  auto geoms_ptr = read_ptr(header);
  if (!geoms_ptr) return std::unexpected(geoms_ptr.error());

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  model.name = std::move(*name);
  // Without this test the unsigned subtraction below would wrap: 2 bones with 3 roots would give
  // 4294967295 children.
  if (model.num_root_bones > model.num_bones) return std::unexpected(ZoneError::invalid("more root bones than bones"));
  const std::uint32_t bones = model.num_bones;
  // Root bones come first and have no stored parent, rotation or translation. With 20 bones and 1
  // root there are 19 parents, 19 quaternions and 76 translation floats, while names, part
  // classes, base matrices and bounds have 20 entries. XModel::parent relies on this when it
  // subtracts num_root_bones from the bone index.
  const std::uint32_t children = bones - model.num_root_bones;

  auto bone_names = read_u16_array(stream, words[0], bones);
  if (!bone_names) return std::unexpected(std::move(bone_names.error()));
  model.bone_names = std::move(*bone_names);
  auto parents = read_u8_array(stream, words[1], children);
  if (!parents) return std::unexpected(std::move(parents.error()));
  model.parent_list = std::move(*parents);
  auto quats = read_quat_array(stream, words[2], children);
  if (!quats) return std::unexpected(std::move(quats.error()));
  model.quats = std::move(*quats);
  auto trans = read_f32_array(stream, words[3], 4 * children);
  if (!trans) return std::unexpected(std::move(trans.error()));
  model.trans = std::move(*trans);
  auto parts = read_u8_array(stream, words[4], bones);
  if (!parts) return std::unexpected(std::move(parts.error()));
  model.part_classification = std::move(*parts);
  auto base_mat = detail::read_plain_array<BaseMat>(stream, words[5], bones, 4);
  if (!base_mat) return std::unexpected(std::move(base_mat.error()));
  model.base_mat = std::move(*base_mat);
  auto surfs = read_array<Surface>(stream, words[6], surface_count, 4, kSurfaceSize, read_surface);
  if (!surfs) return std::unexpected(std::move(surfs.error()));
  model.surfs = std::move(*surfs);
  // Uses the same count as the surfaces, so there is one material entry for each surface.
  auto materials = read_material_ref_array(stream, words[7], surface_count);
  if (!materials) return std::unexpected(std::move(materials.error()));
  model.materials = std::move(*materials);
  auto coll_surfs = read_array<CollisionSurface>(stream, *coll_ptr, coll_count, 4, 44, read_collision_surface);
  if (!coll_surfs) return std::unexpected(std::move(coll_surfs.error()));
  model.coll_surfs = std::move(*coll_surfs);
  auto bone_info = detail::read_plain_array<BoneInfo>(stream, *bone_info_ptr, bones, 4);
  if (!bone_info) return std::unexpected(std::move(bone_info.error()));
  model.bone_info = std::move(*bone_info);
  auto preset = read_physpreset_ref(stream, std::nullopt, *preset_ptr, 4, kPhysPresetHeaderSize);
  if (!preset) return std::unexpected(std::move(preset.error()));
  model.phys_preset = std::move(*preset);
  auto geoms = read_phys_geom_list_ref(stream, *geoms_ptr);
  if (!geoms) return std::unexpected(std::move(geoms.error()));
  model.phys_geoms = std::move(*geoms);
  return model;
}

}  // namespace

std::array<LodInfo, 4> read_lod_infos(RecordCursor& cursor) {
  // All four records are read whatever the model's num_lods says, since the table has a fixed size
  // in the header.
  std::array<LodInfo, 4> lods;
  for (LodInfo& lod : lods) {
    lod.dist = read_f32(cursor);
    lod.surf_count = read_u16(cursor);
    lod.surf_index = read_u16(cursor);
    for (auto& bits : lod.part_bits) bits = read_u32(cursor);
    lod.lod = read_u8(cursor);
    lod.smc_index_plus_one = read_u8(cursor);
    lod.smc_alloc_bits = read_u8(cursor);
    // Passes over the last byte of each 28-byte record, so that the next one starts in the right
    // place.
    cursor.position += 1;
  }
  return lods;
}

std::int32_t blend_count(std::span<const std::int16_t> counts, std::span<const std::int32_t> weights) {
  std::uint32_t sum = 0;
  const std::size_t n = std::min(counts.size(), weights.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Each count is widened with its sign and then multiplied as unsigned, because signed overflow
    // would be undefined. A count of -1 with weight 1 adds 4294967295, which the final cast turns
    // back into -1.
    sum += static_cast<std::uint32_t>(std::int32_t{counts[i]}) * static_cast<std::uint32_t>(weights[i]);
  }
  return static_cast<std::int32_t>(sum);
}

// A null word gives empty data, and an address word gives the data an earlier read registered
// there, so surfaces can share one buffer. Other words mean the bytes come next in the stream.
// Shared data keeps its own length, whatever `size` says, so triangle() and vertex() go by the
// bytes held.
ZoneResult<std::shared_ptr<const SurfaceData>> read_surface_data(ZoneStream& stream, ZonePointer pointer,
                                                                 ZoneBlock block, std::uint32_t size) {
  if (pointer.is_null()) return empty_of<SurfaceData>();
  if (pointer.is_insert()) return std::unexpected(ZoneError::invalid("insert pointer on surface data"));
  if (pointer.is_addr()) return lookup_shared<SurfaceData>(stream, pointer.addr());
  push_block(stream, block);
  auto placed = skip_block_data(stream, 16, size);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // The block must be popped before going on, or the data read next would be placed in the vertex
  // or index block.
  if (auto popped = pop_block(stream); !popped) return std::unexpected(popped.error());
  auto data = std::make_shared<const SurfaceData>(SurfaceData{std::move(placed->bytes)});
  // Registered even when the bytes were passed over and `data` is empty, so that a later address
  // word still finds an entry.
  register_shared<SurfaceData>(stream, placed->addr, data);
  return data;
}

ZoneResult<std::shared_ptr<const XModel>> read_xmodel_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                          ZonePointer pointer, std::uint32_t alignment,
                                                          std::uint32_t header_size) {
  return read_asset<XModel>(stream, alias, pointer, alignment, header_size, true, read_xmodel_body);
}

ZoneResult<std::shared_ptr<const XModel>> read_xmodel_asset(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t header_size) {
  // An asset-list entry passes no alias address and uses alignment 4.
  return read_xmodel_ref(stream, std::nullopt, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
