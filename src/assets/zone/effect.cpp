/*
 * Turns the placed headers of effects, trails and impact tables into shared records. An effect
 * header leads to its element array, each element to its curves, visuals, names and trail, and an
 * impact table to twelve rows of references to effects. The body readers share one pattern: they
 * take every field and pointer word from the record's cursor first, then follow the words in a
 * fixed order, because the data they lead to is taken from the stream one piece after another. The
 * first error is returned at once and the half-filled record is dropped.
 */
#include "assets/zone/effect.h"

#include "assets/zone/material.h"
#include "assets/zone/shared_ref.h"
#include "assets/zone/xmodel.h"

namespace assets::zone::zone_stream {
namespace {

// Bytes per element in the file, which must match what the cursor readers consume. A velocity
// sample is two frames of two ranges of two three-float vectors, 2 * 2 * 2 * 12 = 96. A visual
// sample is two states of four colour bytes and five floats, 2 * 24 = 48. A decal pair is two
// pointer words, and a trail vertex five floats.
constexpr std::uint32_t kVelSampleSize = 96;
constexpr std::uint32_t kVisSampleSize = 48;
constexpr std::uint32_t kDecalPairSize = 8;
constexpr std::uint32_t kTrailVertexSize = 20;

// The signed form of read_range: the same eight bytes, base first, with both words reinterpreted
// as signed so that negative values survive.
Range<std::int32_t> read_int_range(RecordCursor& cursor) {
  Range<std::int32_t> range;
  range.base = static_cast<std::int32_t>(read_u32(cursor));
  range.amplitude = static_cast<std::int32_t>(read_u32(cursor));
  return range;
}

// Takes 24 bytes, the whole base vector before the whole amplitude vector; the two are not
// interleaved by axis as they are in read_range3.
Range<Vec3f> read_vec3_range(RecordCursor& cursor) {
  Range<Vec3f> range;
  range.base = read_vec3(cursor);
  range.amplitude = read_vec3(cursor);
  return range;
}

// Three base and amplitude pairs one after another, 24 bytes: base 0, amplitude 0, base 1 and so
// on. It is the same length as read_vec3_range but a different order, so the two can't be
// exchanged.
std::array<Range<float>, 3> read_range3(RecordCursor& cursor) {
  std::array<Range<float>, 3> ranges;
  for (auto& r : ranges) r = read_range(cursor);
  return ranges;
}

// Wraps a single visual as a list, so that users of the visuals see one shape whatever the count.
// A count of 0 gives the empty list and drops the value; single_or_list passes no count above 1.
template <class T>
SharedArray<T> one_or_none(std::uint8_t visual_count, T value) {
  if (visual_count == 0) return empty_array<T>();
  return std::make_shared<const std::vector<T>>(1, std::move(value));
}

ZoneResult<SharedArray<std::shared_ptr<const XModel>>> read_xmodel_ref_array(ZoneStream& stream, ZonePointer pointer,
                                                                             std::uint32_t count) {
  return read_array<std::shared_ptr<const XModel>>(
      stream, pointer, count, 4, 4,
      [](ZoneStream& s, RecordCursor& element) -> ZoneResult<std::shared_ptr<const XModel>> {
        // The address is taken before read_ptr moves the cursor past the word. It names this slot
        // of the array, so each model is read under the address of its own pointer field.
        const std::optional<Addr> field = element.field_addr();
        auto word = read_ptr(element);
        if (!word) return std::unexpected(word.error());
        return read_xmodel_ref(s, field, *word, 4, kXModelHeaderSize);
      });
}

// An array of four-byte pointer words, each followed to its text. Sound and effect visuals both
// use it, as both are held by name and not as references to other assets.
ZoneResult<SharedArray<SharedText>> read_name_list(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return read_array<SharedText>(stream, pointer, count, 4, 4,
                                [](ZoneStream& s, RecordCursor& element) -> ZoneResult<SharedText> {
                                  auto word = read_ptr(element);
                                  if (!word) return std::unexpected(word.error());
                                  return read_cstring(s, *word);
                                });
}

ZoneResult<SharedArray<DecalMaterials>> read_decal_material_pairs(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t count) {
  return read_array<DecalMaterials>(
      stream, pointer, count, 4, kDecalPairSize,
      [](ZoneStream& s, RecordCursor& element) -> ZoneResult<DecalMaterials> {
        // Both words are checked before either material is read.
        std::array<std::optional<Addr>, 2> fields;
        std::array<ZonePointer, 2> words;
        // The slot addresses are kept next to the words because the cursor has moved on by the
        // time the materials are read in the second loop.
        for (std::size_t k = 0; k < 2; ++k) {
          fields[k] = element.field_addr();
          auto word = read_ptr(element);
          if (!word) return std::unexpected(word.error());
          words[k] = *word;
        }
        DecalMaterials pair;
        for (std::size_t k = 0; k < 2; ++k) {
          auto material = read_material_ref(s, fields[k], words[k], 4, kMaterialHeaderSize);
          if (!material) return std::unexpected(std::move(material.error()));
          pair.materials[k] = std::move(*material);
        }
        return pair;
      });
}

// The visuals word has two meanings, chosen by the count. Up to 1 it is the reference itself; from
// 2 up it points to an array of that many references. With a count of 3, `list` reads three words
// from the array; with a count of 1, `single` follows the word directly. `Visual` picks the
// variant alternative, which keeps sound names and effect names apart though both are lists of
// text.
template <class Visual, class Single, class List>
ZoneResult<FxVisuals> single_or_list(std::uint8_t visual_count, Single&& single, List&& list) {
  if (visual_count <= 1) {
    // Read for a count of 0 as well: the word is still followed and a failure still ends the read,
    // and only then does one_or_none drop the value.
    auto value = single();
    if (!value) return std::unexpected(std::move(value.error()));
    return Visual{one_or_none(visual_count, std::move(*value))};
  }
  auto values = list();
  if (!values) return std::unexpected(std::move(values.error()));
  return Visual{std::move(*values)};
}

// The header is seven words, 28 bytes, with each count just ahead of its pointer. Both pointers
// are read before any data is followed; then the vertices come from the stream before the indices,
// an order that must stay.
ZoneResult<FxTrailDef> read_trail_body(ZoneStream& stream, RecordCursor& header) {
  FxTrailDef trail;
  trail.scroll_time_msec = static_cast<std::int32_t>(read_u32(header));
  trail.repeat_dist = static_cast<std::int32_t>(read_u32(header));
  trail.split_dist = static_cast<std::int32_t>(read_u32(header));
  const std::uint32_t vert_count = read_u32(header);
  auto verts_ptr = read_ptr(header);
  if (!verts_ptr) return std::unexpected(verts_ptr.error());
  const std::uint32_t index_count = read_u32(header);
  auto indices_ptr = read_ptr(header);
  if (!indices_ptr) return std::unexpected(indices_ptr.error());
  static_assert(sizeof(TrailVertex) == kTrailVertexSize, "trail vertices are copied as they lie in the file");
  auto verts = detail::read_plain_array<TrailVertex>(stream, *verts_ptr, vert_count, 4);
  if (!verts) return std::unexpected(std::move(verts.error()));
  trail.verts = std::move(*verts);
  auto indices = read_u16_array(stream, *indices_ptr, index_count);
  if (!indices) return std::unexpected(std::move(indices.error()));
  trail.indices = std::move(*indices);
  return trail;
}

// A row is 29 + 4 = 33 pointer words, 132 bytes, read as one run and then split. Word 28 is the
// last surface effect, word 29 becomes flesh effect 0 and word 32 flesh effect 3.
ZoneResult<ImpactFxEntry> read_impact_entry(ZoneStream& stream, RecordCursor& element) {
  constexpr std::size_t kWords = kImpactSurfaceEffects + kImpactFleshEffects;
  // Every word of the row is checked before any of its effects is read.
  std::array<ZonePointer, kWords> words;
  std::array<std::optional<Addr>, kWords> fields;
  for (std::size_t k = 0; k < kWords; ++k) {
    fields[k] = element.field_addr();
    auto word = read_ptr(element);
    if (!word) return std::unexpected(word.error());
    words[k] = *word;
  }
  ImpactFxEntry entry;
  for (std::size_t k = 0; k < kWords; ++k) {
    // Each effect is read under the address of its own slot in the row, saved in the first loop.
    auto effect = read_fx_ref(stream, fields[k], words[k], 4, kFxEffectDefHeaderSize);
    if (!effect) return std::unexpected(std::move(effect.error()));
    if (k < kImpactSurfaceEffects) {
      entry.surface_effects[k] = std::move(*effect);
    } else {
      entry.flesh_effects[k - kImpactSurfaceEffects] = std::move(*effect);
    }
  }
  return entry;
}

ZoneResult<ImpactFx> read_impact_fx(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  auto table_ptr = read_ptr(header);
  if (!table_ptr) return std::unexpected(table_ptr.error());
  ImpactFx impact;
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  impact.name = std::move(*name);
  // The header holds no row count: the table is a fixed kImpactRows rows of 132 bytes. The name is
  // read ahead of it, in the order of the two header words.
  auto table = read_array<ImpactFxEntry>(stream, *table_ptr, kImpactRows, 4, kImpactFxEntrySize, read_impact_entry);
  if (!table) return std::unexpected(std::move(table.error()));
  impact.table = std::move(*table);
  return impact;
}

}  // namespace

// Eight bytes, base then amplitude. The two reads stand as separate statements because each one
// moves the cursor.
Range<float> read_range(RecordCursor& cursor) {
  Range<float> range;
  range.base = read_f32(cursor);
  range.amplitude = read_f32(cursor);
  return range;
}

// 48 bytes: the velocity range, then the total delta range. A velocity sample calls this twice,
// for the local and then the world frame.
VelFrame read_vel_frame(RecordCursor& cursor) {
  VelFrame frame;
  frame.velocity = read_vec3_range(cursor);
  frame.total_delta = read_vec3_range(cursor);
  return frame;
}

// 24 bytes: four colour bytes, then five floats. The same layout serves as base and as amplitude
// of a sample, so the amplitude's colour is held as bytes too.
VisState read_vis_state(RecordCursor& cursor) {
  VisState state;
  for (auto& c : state.color) c = read_u8(cursor);
  state.rotation_delta = read_f32(cursor);
  state.rotation_total = read_f32(cursor);
  // Braces evaluate their items from left to right, so the two reads fill the size in file order;
  // arguments of an ordinary function call would carry no such guarantee.
  state.size = {read_f32(cursor), read_f32(cursor)};
  state.scale = read_f32(cursor);
  return state;
}

// The element type decides what the visuals word means and which variant alternative comes back.
// `field` is used only where the word itself refers to a material or model; in lists, the address
// that matters is that of each slot in the array.
ZoneResult<FxVisuals> read_elem_visuals(ZoneStream& stream, std::uint8_t elem_type, std::uint8_t visual_count,
                                        ZonePointer visuals, std::optional<Addr> field) {
  switch (elem_type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return single_or_list<FxMaterials>(
          visual_count, [&] { return read_material_ref(stream, field, visuals, 4, kMaterialHeaderSize); },
          [&] { return read_material_ref_array(stream, visuals, visual_count); });
    case 5:
      return single_or_list<FxModels>(
          visual_count, [&] { return read_xmodel_ref(stream, field, visuals, 4, kXModelHeaderSize); },
          [&] { return read_xmodel_ref_array(stream, visuals, visual_count); });
    case 8:
      return single_or_list<FxSounds>(
          visual_count, [&] { return read_cstring(stream, visuals); },
          [&] { return read_name_list(stream, visuals, visual_count); });
    // Decals skip single_or_list: the word points to an array of pairs whatever the count, so a
    // count of 1 is an array of one pair, not a direct reference.
    case 9: {
      auto pairs = read_decal_material_pairs(stream, visuals, visual_count);
      if (!pairs) return std::unexpected(std::move(pairs.error()));
      return FxDecals{std::move(*pairs)};
    }
    case 10:
      return single_or_list<FxEffects>(
          visual_count, [&] { return read_cstring(stream, visuals); },
          [&] { return read_name_list(stream, visuals, visual_count); });
    default:
      // 6, 7 and everything past 10 have no visuals: the word is not followed, whatever it holds.
      return FxNoVisuals{};
  }
}

// Reads 252 bytes in file order, then the data behind the pointers. No field offset is written
// down, so adding, dropping or moving one read shifts every field after it.
ZoneResult<FxElemDef> read_elem_def(ZoneStream& stream, RecordCursor& element) {
  FxElemDef elem;
  elem.flags = static_cast<std::int32_t>(read_u32(element));
  elem.spawn = {static_cast<std::int32_t>(read_u32(element)), static_cast<std::int32_t>(read_u32(element))};
  elem.spawn_range = read_range(element);
  elem.fade_in_range = read_range(element);
  elem.fade_out_range = read_range(element);
  elem.spawn_frustum_cull_radius = read_f32(element);
  elem.spawn_delay_msec = read_int_range(element);
  elem.life_span_msec = read_int_range(element);
  elem.spawn_origin = read_range3(element);
  elem.spawn_offset_radius = read_range(element);
  elem.spawn_offset_height = read_range(element);
  elem.spawn_angles = read_range3(element);
  elem.angular_velocity = read_range3(element);
  elem.initial_rotation = read_range(element);
  elem.gravity = read_range(element);
  elem.reflection_factor = read_range(element);
  // Six atlas bytes, a 16-bit count and four single bytes make 12, which brings the cursor back to
  // a four-byte boundary for the pointer words that follow.
  for (auto& b : elem.atlas) b = read_u8(element);
  elem.atlas_entry_count = static_cast<std::int16_t>(read_u16(element));
  elem.elem_type = read_u8(element);
  // The three counts are not stored in the element; they survive only as the lengths of the lists
  // read below.
  const std::uint8_t visual_count = read_u8(element);
  const std::uint8_t vel_interval_count = read_u8(element);
  const std::uint8_t vis_state_interval_count = read_u8(element);
  auto vel_ptr = read_ptr(element);
  if (!vel_ptr) return std::unexpected(vel_ptr.error());
  auto vis_ptr = read_ptr(element);
  if (!vis_ptr) return std::unexpected(vis_ptr.error());
  // Must come before read_ptr, which moves past the field; it is handed to read_elem_visuals once
  // the sample arrays have been read.
  const std::optional<Addr> visuals_field = element.field_addr();
  auto visuals_ptr = read_ptr(element);
  if (!visuals_ptr) return std::unexpected(visuals_ptr.error());
  elem.coll_mins = read_vec3(element);
  elem.coll_maxs = read_vec3(element);
  std::array<ZonePointer, 3> name_ptrs;
  for (auto& p : name_ptrs) {
    auto word = read_ptr(element);
    if (!word) return std::unexpected(word.error());
    p = *word;
  }
  elem.emit_dist = read_range(element);
  elem.emit_dist_variance = read_range(element);
  auto trail_ptr = read_ptr(element);
  if (!trail_ptr) return std::unexpected(trail_ptr.error());
  // These three bytes end at 251 of the 252; the last byte is left unread, and the next element
  // starts from its own cursor.
  elem.sort_order = read_u8(element);
  elem.lighting_frac = read_u8(element);
  elem.use_item_clip = read_u8(element) != 0;

  // From here on the pointed-to data is read: velocity samples, visual samples, visuals, three
  // names, trail. The order is part of the format. The header counts intervals, and samples sit at
  // both ends of each, so there is one more: 0 intervals give 1 sample and 255 give 256, which no
  // longer fits the byte.
  auto vel = read_array<VelSample>(stream, *vel_ptr, std::uint32_t{vel_interval_count} + 1, 4, kVelSampleSize,
                                   [](ZoneStream&, RecordCursor& sample) -> ZoneResult<VelSample> {
                                     VelSample out;
                                     out.local = read_vel_frame(sample);
                                     out.world = read_vel_frame(sample);
                                     return out;
                                   });
  if (!vel) return std::unexpected(std::move(vel.error()));
  elem.vel_samples = std::move(*vel);
  // Counted as the velocity samples are, but from its own interval count, so the two curves can
  // differ in length.
  auto vis = read_array<VisSample>(stream, *vis_ptr, std::uint32_t{vis_state_interval_count} + 1, 4, kVisSampleSize,
                                   [](ZoneStream&, RecordCursor& sample) -> ZoneResult<VisSample> {
                                     VisSample out;
                                     out.base = read_vis_state(sample);
                                     out.amplitude = read_vis_state(sample);
                                     return out;
                                   });
  if (!vis) return std::unexpected(std::move(vis.error()));
  elem.vis_samples = std::move(*vis);
  auto visuals = read_elem_visuals(stream, elem.elem_type, visual_count, *visuals_ptr, visuals_field);
  if (!visuals) return std::unexpected(std::move(visuals.error()));
  elem.visuals = std::move(*visuals);
  // The three name words were set aside while the rest of the header was read. `out` points into
  // `elem`, so each name lands in its field, in the order of the words: impact, death, emitted.
  for (auto [ptr, out] : {std::pair{name_ptrs[0], &elem.effect_on_impact}, std::pair{name_ptrs[1], &elem.effect_on_death},
                          std::pair{name_ptrs[2], &elem.effect_emitted}}) {
    auto name = read_cstring(stream, ptr);
    if (!name) return std::unexpected(name.error());
    *out = std::move(*name);
  }
  auto trail = read_trail_def_ref(stream, *trail_ptr);
  if (!trail) return std::unexpected(std::move(trail.error()));
  elem.trail = std::move(*trail);
  return elem;
}

// Eight words, 32 bytes. The three counts stay in the effect as well as being summed, since the
// elements form one array and the counts are what tells its looping, one-shot and emission parts
// apart.
ZoneResult<FxEffectDef> read_effect_def(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  FxEffectDef effect;
  effect.flags = static_cast<std::int32_t>(read_u32(header));
  effect.total_size = static_cast<std::int32_t>(read_u32(header));
  effect.msec_looping_life = static_cast<std::int32_t>(read_u32(header));
  effect.looping_count = read_u32(header);
  effect.one_shot_count = read_u32(header);
  effect.emission_count = read_u32(header);
  auto elems_ptr = read_ptr(header);
  if (!elems_ptr) return std::unexpected(elems_ptr.error());
  // The element count is a sum of three counts; one that wraps past 32 bits is refused, never wrapped.
  std::uint32_t elem_count = 0;
  // Counts of 2, 3 and 1 give 6 elements. Counts of 0xFFFFFFF0 and 0x10 would wrap to 0 and pass
  // for an effect with no elements. The test stands ahead of the name, so a refused effect takes
  // nothing from the stream beyond its header.
  if (__builtin_add_overflow(effect.looping_count, effect.one_shot_count, &elem_count) ||
      __builtin_add_overflow(elem_count, effect.emission_count, &elem_count)) {
    return std::unexpected(ZoneError::invalid("bad effect element count"));
  }
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  effect.name = std::move(*name);
  auto elems = read_array<FxElemDef>(stream, *elems_ptr, elem_count, 4, kFxElemDefSize, read_elem_def);
  if (!elems) return std::unexpected(std::move(elems.error()));
  effect.elems = std::move(*elems);
  return effect;
}

// A trail is read as a sub-record of its element, not through read_asset as effects and impact
// tables are, so it takes no alias.
ZoneResult<std::shared_ptr<const FxTrailDef>> read_trail_def_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<FxTrailDef>(stream, pointer, 4, kFxTrailDefSize, read_trail_body);
}

// The common way in for effects, used by impact rows and by the asset list alike; read_effect_def
// is run on the header. Elements name their follow-up effects as text, so reading one effect does
// not lead into reading another.
ZoneResult<std::shared_ptr<const FxEffectDef>> read_fx_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                          ZonePointer pointer, std::uint32_t alignment,
                                                          std::uint32_t header_size) {
  return read_asset<FxEffectDef>(stream, alias, pointer, alignment, header_size, true, read_effect_def);
}

ZoneResult<std::shared_ptr<const FxEffectDef>> read_fx_asset(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t header_size) {
  // An asset-list entry has no pointer field to offer as an alias, hence the nullopt.
  return read_fx_ref(stream, std::nullopt, pointer, 4, header_size);
}

ZoneResult<std::shared_ptr<const ImpactFx>> read_impactfx_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment, std::uint32_t header_size) {
  return read_asset<ImpactFx>(stream, std::nullopt, pointer, alignment, header_size, true, read_impact_fx);
}

ZoneResult<std::shared_ptr<const ImpactFx>> read_impactfx_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size) {
  return read_impactfx_ref(stream, pointer, 4, header_size);
}

}  // namespace assets::zone::zone_stream
