/*
 * Turns the stored form of a material, with its texture definitions, water, constants and state
 * bits, into structs that hold shared pointers and shared arrays. Each body reader first takes its
 * fixed-size record off a cursor in stored order, then follows the decoded pointer words in a set
 * order through the shared stream. The first failure returns its error at once and the partly
 * filled struct is dropped. The functions at the end bind these body readers to the generic
 * record, array and asset readers, and what the stream is set to keep decides which results are
 * stored.
 */
#include "assets/zone/material.h"

#include "assets/zone/shared_ref.h"

namespace assets::zone {

// The file fixes these sizes; the layout table and the structs copied from it must both keep them.
static_assert(sizeof(ConstantDef) == 32 && record_layout(RecordKind::ConstantDef).size == 32,
              "constants are copied as they lie in the file");
// A StateBits grown to 12 bytes would put element 1 at offset 12 while the file has it at 8, so a
// change of size has to stop the build here.
static_assert(sizeof(StateBits) == 8 && record_layout(RecordKind::StateBits).size == 8,
              "state bits are copied as they lie in the file");

// Takes the source as const and hands back a separate shared pointer, so holders of the old
// material don't see the new name.
std::shared_ptr<const Material> db::rename_material(const Material& material, SharedText name) {
  return renamed(material, std::move(name));
}

namespace zone_stream {
namespace {

// This is the size of the stored record, not sizeof(Water), which holds shared pointers in place
// of pointer words.
constexpr std::uint32_t kWaterHeaderSize = record_layout(RecordKind::Water).size;

ZoneResult<Water> read_water_body(ZoneStream& stream, RecordCursor& header) {
  Water water;
  water.float_time = read_f32(header);
  auto h0_ptr = read_ptr(header);
  if (!h0_ptr) return std::unexpected(h0_ptr.error());
  auto w_term_ptr = read_ptr(header);
  if (!w_term_ptr) return std::unexpected(w_term_ptr.error());
  // The unsigned word is reinterpreted as signed, so a stored 0xFFFFFFFF becomes -1.
  water.m = static_cast<std::int32_t>(read_u32(header));
  water.n = static_cast<std::int32_t>(read_u32(header));
  water.lx = read_f32(header);
  water.lz = read_f32(header);
  water.gravity = read_f32(header);
  water.wind_velocity = read_f32(header);
  for (float& f : water.wind_direction) f = read_f32(header);
  water.amplitude = read_f32(header);
  for (float& f : water.code_constant) f = read_f32(header);
  auto image_ptr = read_ptr(header);
  if (!image_ptr) return std::unexpected(image_ptr.error());

  // Widening before the multiplication keeps the product exact: 65536 by 65536 gives 4294967296,
  // one above the limit, where 32 bits could not hold it. A grid of -1 by 4 gives -4 and is
  // refused, while a zero side passes with no cells.
  const std::int64_t cells = std::int64_t{water.m} * std::int64_t{water.n};
  if (cells < 0 || cells > 0xFFFFFFFFll) return std::unexpected(ZoneError::invalid("bad water grid"));
  const auto cell_count = static_cast<std::uint32_t>(cells);
  // Both arrays are read whether or not they will be kept; only the storing below is conditional.
  // When they are not stored, m and n still give the grid size, so they don't prove that h0 and
  // w_term hold elements.
  auto h0 = detail::read_droppable_plain_array<F32Pair>(stream, *h0_ptr, cell_count, 4);
  if (!h0) return std::unexpected(std::move(h0.error()));
  auto w_term = detail::read_droppable_plain_array<float>(stream, *w_term_ptr, cell_count, 4);
  if (!w_term) return std::unexpected(std::move(w_term.error()));
  // The water record itself is what other materials share by address.
  if (keeps_shared_data(stream)) {
    water.h0 = std::move(*h0);
    water.w_term = std::move(*w_term);
  }
  auto image = read_image_ref(stream, std::nullopt, *image_ptr, 4, kImageHeaderSize);
  if (!image) return std::unexpected(std::move(image.error()));
  water.image = std::move(*image);
  return water;
}

ZoneResult<TextureDef> read_texture_def(ZoneStream& stream, RecordCursor& element) {
  TextureDef def;
  def.name_hash = read_u32(element);
  def.name_start = read_u8(element);
  def.name_end = read_u8(element);
  def.sampler_state = read_u8(element);
  def.semantic = read_u8(element);
  // Taken before read_ptr moves the cursor on, so that it refers to the source word itself and not
  // to what follows it.
  const std::optional<Addr> source_field = element.field_addr();
  auto source = read_ptr(element);
  if (!source) return std::unexpected(source.error());
  // The same word points to water or to an image, and semantic alone tells which, so it must be
  // read before the pointer is followed.
  if (def.semantic == kWaterSemantic) {
    auto water = read_water_ref(stream, *source);
    if (!water) return std::unexpected(std::move(water.error()));
    def.source = std::move(*water);
  } else {
    auto image = read_image_ref(stream, source_field, *source, 4, kImageHeaderSize);
    if (!image) return std::unexpected(std::move(image.error()));
    def.source = std::move(*image);
  }
  return def;
}

// The field reads must match the stored order exactly, because nothing but the cursor position
// ties a value to its field.
ZoneResult<Material> read_material_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  Material material;
  material.game_flags = read_u8(header);
  material.sort_key = read_u8(header);
  material.atlas_rows = read_u8(header);
  material.atlas_columns = read_u8(header);
  material.draw_surf = std::uint64_t{read_u32(header)};
  // The low half comes first: words 2 and 1 give 0x0000000100000002. The cast must come before the
  // shift, since shifting a 32-bit value by 32 is undefined.
  material.draw_surf |= std::uint64_t{read_u32(header)} << 32;
  material.surface_type_bits = read_u32(header);
  material.hash_index = read_u16(header);
  // These two bytes are stepped over unstored; without the step each later field would be read two
  // bytes early.
  header.position += 2;
  for (auto& b : material.state_bits_entry) b = read_u8(header);
  // The counts stay in locals because they are needed only to size the arrays read further down.
  const std::uint8_t texture_count = read_u8(header);
  const std::uint8_t constant_count = read_u8(header);
  const std::uint8_t state_bits_count = read_u8(header);
  material.state_flags = read_u8(header);
  material.camera_region = read_u8(header);
  header.position += 1;
  std::array<ZonePointer, 4> words;  // technique set, textures, constants, state bits
  // The four words lie side by side in the header, so they are decoded together before the first
  // is followed.
  for (auto& word : words) {
    auto decoded = read_ptr(header);
    if (!decoded) return std::unexpected(decoded.error());
    word = *decoded;
  }

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  material.name = std::move(*name);
  // The technique set, constants and state bits are read even if they are then dropped, so a bad
  // one fails the material either way.
  auto technique_set = read_techset_ref(stream, std::nullopt, words[0], 4, kTechsetHeaderSize);
  if (!technique_set) return std::unexpected(std::move(technique_set.error()));
  auto textures = read_texture_def_array(stream, words[1], texture_count);
  if (!textures) return std::unexpected(std::move(textures.error()));
  material.textures = std::move(*textures);
  auto constants = read_constant_def_array(stream, words[2], constant_count);
  if (!constants) return std::unexpected(std::move(constants.error()));
  auto state_bits = read_state_bits_array(stream, words[3], state_bits_count);
  if (!state_bits) return std::unexpected(std::move(state_bits.error()));
  // Without keeping data a material keeps what naming and texturing need, not what drawing needs; but a
  // material another one may name by address keeps its constants and state bits while the consumer keeps
  // data, so that one draws as written.
  if (stream.keep) material.technique_set = std::move(*technique_set);
  if (keeps_shared_data(stream)) {
    material.constants = std::move(*constants);
    material.state_bits = std::move(*state_bits);
  }
  return material;
}

}  // namespace

ZoneResult<std::shared_ptr<const Water>> read_water_ref(ZoneStream& stream, ZonePointer pointer) {
  return read_sub_record<Water>(stream, pointer, 4, kWaterHeaderSize, read_water_body);
}

ZoneResult<SharedArray<TextureDef>> read_texture_def_array(ZoneStream& stream, ZonePointer pointer,
                                                           std::uint32_t count) {
  // The element size comes from the layout table because the TextureDef in memory holds a shared
  // pointer and can't be copied straight from the file.
  return read_array<TextureDef>(stream, pointer, count, 4, record_layout(RecordKind::TextureDef).size, read_texture_def);
}

ZoneResult<SharedArray<ConstantDef>> read_constant_def_array(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t count) {
  // Constants pass an alignment of 16, unlike the 4 of the other arrays here.
  return detail::read_droppable_plain_array<ConstantDef>(stream, pointer, count, 16);
}

ZoneResult<SharedArray<StateBits>> read_state_bits_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  return detail::read_droppable_plain_array<StateBits>(stream, pointer, count, 4);
}

// The caller gives header_size, but read_material_body reads the same fields whatever its value,
// so it must cover at least those.
ZoneResult<std::shared_ptr<const Material>> read_material_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                              ZonePointer pointer, std::uint32_t alignment,
                                                              std::uint32_t header_size) {
  return read_asset<Material>(stream, alias, pointer, alignment, header_size, true, read_material_body);
}

// For a material that no pointer field refers to, hence no alias address.
ZoneResult<std::shared_ptr<const Material>> read_material_asset(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t header_size) {
  return read_material_ref(stream, std::nullopt, pointer, 4, header_size);
}

ZoneResult<SharedArray<std::shared_ptr<const Material>>> read_material_ref_array(ZoneStream& stream,
                                                                                 ZonePointer pointer,
                                                                                 std::uint32_t count) {
  // Each element is one 4-byte pointer word, so three materials take 12 bytes of words.
  return read_array<std::shared_ptr<const Material>>(
      stream, pointer, count, 4, 4,
      [](ZoneStream& s, RecordCursor& element) -> ZoneResult<std::shared_ptr<const Material>> {
        // As with texture sources, the address of the word is taken before reading it and goes
        // along as the alias.
        const std::optional<Addr> field = element.field_addr();
        auto word = read_ptr(element);
        if (!word) return std::unexpected(word.error());
        return read_material_ref(s, field, *word, 4, kMaterialHeaderSize);
      });
}

}  // namespace zone_stream
}  // namespace assets::zone
