/*
 * Reads physics presets and collision geometry from a zone stream. The body readers take their
 * fixed header fields first and follow the pointers found there afterwards, so the geometry side
 * descends from a list to its geoms, their brushes, and the sides and planes of each brush. Planes
 * are shared objects that can be named again by address, so the array reader records in the
 * stream's plane_runs where each array it reads begins, and find_plane searches those records
 * later.
 */
#include "assets/zone/physics.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone::zone_stream {
namespace {

ZoneResult<PhysPreset> read_physpreset_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  PhysPreset preset;
  preset.kind = static_cast<std::int32_t>(read_u32(header));
  preset.mass = read_f32(header);
  preset.bounce = read_f32(header);
  preset.friction = read_f32(header);
  preset.bullet_force_scale = read_f32(header);
  preset.explosive_force_scale = read_f32(header);
  auto prefix_ptr = read_ptr(header);
  if (!prefix_ptr) return std::unexpected(prefix_ptr.error());
  preset.pieces_spread_fraction = read_f32(header);
  preset.pieces_upward_velocity = read_f32(header);
  preset.temp_default_to_cylinder = read_u8(header) != 0;

  // Strings are read only once the header is used up, in the order their pointers stand in it.
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  preset.name = std::move(*name);
  auto prefix = read_cstring(stream, *prefix_ptr);
  if (!prefix) return std::unexpected(prefix.error());
  preset.snd_alias_prefix = std::move(*prefix);
  return preset;
}

// A side's own plane, known by its exact address under the single-plane tag.
ZoneResult<std::shared_ptr<const Plane>> read_side_plane(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<Plane>(stream, pointer, 4, kPlaneSize,
                                [](ZoneStream&, RecordCursor& bytes) -> ZoneResult<Plane> { return read_brush_plane(bytes); });
}

// Uses 11 of the 12 bytes that read_brush gives each side: 4 for the pointer, 4 for the material,
// 2 for the offset and 1 for the edge count.
ZoneResult<BrushSide> read_brush_side(ZoneStream& stream, RecordCursor& element) {
  auto plane_ptr = read_ptr(element);
  if (!plane_ptr) return std::unexpected(plane_ptr.error());
  BrushSide side;
  side.material_num = read_u32(element);
  side.first_adjacent_side_offset = static_cast<std::int16_t>(read_u16(element));
  side.edge_count = read_u8(element);
  auto plane = read_side_plane(stream, *plane_ptr);
  if (!plane) return std::unexpected(std::move(plane.error()));
  side.plane = std::move(*plane);
  return side;
}

ZoneResult<Brush> read_brush(ZoneStream& stream, RecordCursor& header) {
  Brush brush;
  brush.mins = read_vec3(header);
  brush.contents = static_cast<std::int32_t>(read_u32(header));
  brush.maxs = read_vec3(header);
  // This one count sizes both the sides and the planes, while edge_total below sizes only the
  // adjacency bytes.
  const std::uint32_t side_count = read_u32(header);
  auto sides_ptr = read_ptr(header);
  if (!sides_ptr) return std::unexpected(sides_ptr.error());
  for (auto& row : brush.axial_material_num) {
    for (auto& v : row) v = static_cast<std::int16_t>(read_u16(header));
  }
  auto adjacent_ptr = read_ptr(header);
  if (!adjacent_ptr) return std::unexpected(adjacent_ptr.error());
  for (auto& row : brush.first_adjacent_side_offsets) {
    for (auto& v : row) v = static_cast<std::int16_t>(read_u16(header));
  }
  for (auto& row : brush.edge_count) {
    for (auto& v : row) v = read_u8(header);
  }
  // Two bytes are skipped here; without the step, edge_total and the planes pointer would both be
  // read two bytes early.
  header.position += 2;
  const std::uint32_t edge_total = read_u32(header);
  auto planes_ptr = read_ptr(header);
  if (!planes_ptr) return std::unexpected(planes_ptr.error());

  // Sides must be read before the plane array, because the array's pointer may be an address that
  // names the planes these sides bring in.
  auto sides = read_array<BrushSide>(stream, *sides_ptr, side_count, 4, 12, read_brush_side);
  if (!sides) return std::unexpected(std::move(sides.error()));
  brush.sides = std::move(*sides);
  auto adjacent = read_u8_array(stream, *adjacent_ptr, edge_total);
  if (!adjacent) return std::unexpected(std::move(adjacent.error()));
  brush.base_adjacent_side = std::move(*adjacent);
  auto planes = read_brush_plane_array(stream, *planes_ptr, side_count);
  if (!planes) return std::unexpected(std::move(planes.error()));
  brush.planes = std::move(*planes);
  return brush;
}

// An element is 68 bytes: 8 for the pointer and kind, 36 for three orientation rows of 12, and 24
// for the two vectors after them.
ZoneResult<PhysGeom> read_phys_geom(ZoneStream& stream, RecordCursor& element) {
  auto brush_ptr = read_ptr(element);
  if (!brush_ptr) return std::unexpected(brush_ptr.error());
  PhysGeom geom;
  geom.kind = static_cast<std::int32_t>(read_u32(element));
  for (Vec3f& row : geom.orientation) row = read_vec3(element);
  geom.offset = read_vec3(element);
  geom.half_lengths = read_vec3(element);
  auto brush = read_sub_record<Brush>(stream, *brush_ptr, 4, kBrushHeaderSize, read_brush);
  if (!brush) return std::unexpected(std::move(brush.error()));
  geom.brush = std::move(*brush);
  return geom;
}

ZoneResult<PhysGeomList> read_phys_geom_list_body(ZoneStream& stream, RecordCursor& header) {
  const std::uint32_t count = read_u32(header);
  auto geoms_ptr = read_ptr(header);
  if (!geoms_ptr) return std::unexpected(geoms_ptr.error());
  PhysGeomList list;
  list.center_of_mass = read_vec3(header);
  list.moments_of_inertia = read_vec3(header);
  list.products_of_inertia = read_vec3(header);
  // One geom that fails to read fails the whole list; no partial list is returned.
  auto geoms = read_array<PhysGeom>(stream, *geoms_ptr, count, 4, 68, read_phys_geom);
  if (!geoms) return std::unexpected(std::move(geoms.error()));
  list.geoms = std::move(*geoms);
  return list;
}

// The plane that starts at addr: a side's own plane registered there, else the plane of a brush plane
// array that starts exactly there. An address between two planes of an array or past its end names none.
std::shared_ptr<const Plane> find_plane(const ZoneStream& stream, Addr addr) {
  if (auto single = find_shared<Plane>(stream, addr)) return single;
  const auto key = std::pair{static_cast<std::uint8_t>(addr.block), addr.offset};
  // upper_bound gives the first run that starts after addr, so one step back is the last run
  // starting at or before it. If it is already the first run, nothing starts early enough.
  auto run = stream.plane_runs.upper_bound(key);
  if (run == stream.plane_runs.begin()) return nullptr;
  --run;
  // Keys sort by block first, so the step back can land in a lower block, whose offsets cannot be
  // compared with this one.
  if (run->first.first != key.first) return nullptr;
  // With 20-byte planes and a run of 3 starting at 100, address 140 is 40 bytes in and gives index
  // 2. Address 150 falls inside a plane, and 160 gives index 3, past the end.
  const std::uint32_t from_start = addr.offset - run->first.second;
  if (from_start % kPlaneSize != 0 || from_start / kPlaneSize >= run->second) return nullptr;
  // A run holds only a start and a count; the planes come from the shared list found under the
  // run's start address.
  auto planes = find_shared<BrushPlanes>(stream, Addr{addr.block, run->first.second});
  if (!planes) return nullptr;
  const std::size_t i = from_start / kPlaneSize;
  return i < planes->size() ? (*planes)[i] : nullptr;
}

}  // namespace

// Consumes 20 bytes: 16 of floats, two single bytes and two skipped ones. Side planes and array
// planes both go through here, so a change of layout affects both.
Plane read_brush_plane(RecordCursor& cursor) {
  Plane plane;
  plane.normal = read_vec3(cursor);
  plane.dist = read_f32(cursor);
  plane.kind = read_u8(cursor);
  plane.sign_bits = read_u8(cursor);
  cursor.position += 2;
  return plane;
}

ZoneResult<std::shared_ptr<const BrushPlanes>> read_brush_plane_array(ZoneStream& stream, ZonePointer pointer,
                                                                      std::uint32_t count) {
  if (pointer.is_addr()) {
    // Passed over, every plane named is found or stands in, and the list is dropped: the count, which no
    // byte of the body vouches for here, is not walked.
    if (stream.pass_over) return stand_in<BrushPlanes>();
    // Looked up plane by plane: they may be the single planes that the brush's own sides read inline,
    // which lie one after the other.
    auto planes = std::make_shared<BrushPlanes>();
    for (std::uint32_t i = 0; i < count; ++i) {
      // The sum is made in 64 bits so that a large count cannot wrap round to a low, valid-looking
      // offset. From 0x0FFFFFF0, the next 20-byte plane would be at 0x10000004, which is over the
      // limit and ends in bad_offset.
      const std::uint64_t offset = std::uint64_t{pointer.offset} + std::uint64_t{i} * kPlaneSize;
      const Addr at{pointer.addr().block, static_cast<std::uint32_t>(offset)};
      auto plane = offset > 0x0FFFFFFFu ? nullptr : find_plane(stream, at);
      if (!plane && stream.pass_over) plane = stand_in<Plane>();
      if (!plane) return std::unexpected(ZoneError::bad_offset(at));
      planes->push_back(std::move(plane));
    }
    // This list holds the planes already found and adds no entry to plane_runs.
    return planes;
  }
  // Stays empty unless the callback below runs, so only an array actually built here is recorded
  // as a run.
  std::optional<Addr> run;
  auto read = detail::read_array_as<BrushPlanes>(
      stream, pointer, count, 4, kPlaneSize, [count, &run](detail::PlacedArray& placed) -> ZoneResult<BrushPlanes> {
        run = placed.addr;
        BrushPlanes planes;
        planes.reserve(count);
        // For an array flagged as zeros, one plane's worth of zero bytes serves every element, and
        // placed.bytes is not touched.
        const std::vector<std::uint8_t> zeros(placed.zeros ? kPlaneSize : 0, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
          RecordCursor element{placed.zeros ? std::span<const std::uint8_t>(zeros)
                                            : std::span<const std::uint8_t>(placed.bytes).subspan(i * kPlaneSize, kPlaneSize),
                               0, placed.addr.offset + i * kPlaneSize, static_cast<std::uint8_t>(placed.addr.block)};
          // Each plane is allocated on its own, so a holder of one plane does not keep the rest of
          // the array alive.
          planes.push_back(std::make_shared<const Plane>(read_brush_plane(element)));
        }
        return planes;
      });
  if (!read) return std::unexpected(std::move(read.error()));
  // Recorded only after the read has succeeded, so a failed array leaves no run behind.
  if (run) stream.plane_runs[{static_cast<std::uint8_t>(run->block), run->offset}] = count;
  return read;
}

ZoneResult<std::shared_ptr<const PhysPreset>> read_physpreset_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                  ZonePointer pointer, std::uint32_t alignment,
                                                                  std::uint32_t header_size) {
  return read_asset<PhysPreset>(stream, alias, pointer, alignment, header_size, true, read_physpreset_body);
}

// For callers with no alias address: alignment is fixed at 4, and the header size is still the
// caller's to give.
ZoneResult<std::shared_ptr<const PhysPreset>> read_physpreset_asset(ZoneStream& stream, ZonePointer pointer,
                                                                    std::uint32_t header_size) {
  return read_physpreset_ref(stream, std::nullopt, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const PhysGeomList>> read_phys_geom_list_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<PhysGeomList>(stream, pointer, 4, kPhysGeomListHeaderSize, read_phys_geom_list_body);
}

}  // namespace assets::zone::zone_stream
