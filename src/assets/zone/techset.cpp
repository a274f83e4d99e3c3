/*
 * Reads technique sets from a zone stream, from the set's slots down through techniques and passes
 * to shaders and their arguments. Each body function first takes the fields of its fixed-size
 * header, then reads what the pointers in it lead to. The reads share one stream that moves
 * forward, so their order is the file's order and cannot be rearranged without decoding the wrong
 * bytes. Nested records go through read_sub_record, while argument arrays and shader programs
 * belong to a single owner and are accepted only inline. The first error ends the whole read and
 * is passed up unchanged.
 */
#include "assets/zone/techset.h"

#include <algorithm>
#include <cstring>

#include "assets/zone/shared_ref.h"
#include "util/bytes.h"

namespace assets::zone {

namespace zone_stream {
namespace {

constexpr std::uint32_t kPassSize = record_layout(RecordKind::Pass).size;
constexpr std::uint32_t kArgSize = record_layout(RecordKind::ShaderArg).size;
constexpr std::uint32_t kTechniqueSize = record_layout(RecordKind::Technique).size;
static_assert(record_layout(RecordKind::TechniqueSet).links[1].repeat == kTechniqueSlotCount,
              "the layout walks every technique slot");
constexpr std::uint32_t kShaderSize = record_layout(RecordKind::Shader).size;

// Reads 36 bytes: three single-byte fields, one skipped byte, and 16 routing pairs.
ZoneResult<VertexDecl> read_vertex_decl_body(ZoneStream&, RecordCursor& header) {
  VertexDecl decl;
  decl.stream_count = read_u8(header);
  decl.has_optional_source = read_u8(header) != 0;
  decl.is_loaded = read_u8(header) != 0;
  header.position += 1;
  // A braced list is evaluated left to right, so the first byte read is the first of the pair;
  // function arguments would not promise that order.
  for (auto& route : decl.routing) route = {read_u8(header), read_u8(header)};
  return decl;
}

// The header is the name pointer, four skipped bytes, the program pointer, the program size and
// load_for_renderer. The name is read before the program because it comes first in the stream.
ZoneResult<Shader> read_shader_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  header.position += 4;
  auto program_ptr = read_ptr(header);
  if (!program_ptr) return std::unexpected(program_ptr.error());
  const std::uint16_t program_size = read_u16(header);
  Shader shader;
  shader.load_for_renderer = read_u16(header);

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  shader.name = std::move(*name);
  // A null program gives a shader without bytecode, whatever size the header states.
  if (program_ptr->is_null()) return shader;
  // Programs belong to one shader: an address is refused like an insert.
  if (!program_ptr->is_inline()) return std::unexpected(ZoneError::bad_pointer(program_ptr->word()));
  // The size counts 32-bit words, so a program_size of 10 takes 40 bytes.
  auto words = skip_block_data(stream, 4, std::uint32_t{program_size} * 4);
  if (!words) return std::unexpected(std::move(words.error()));
  // No bytes come back when the stream does not keep data or the size is 0. The program then stays
  // empty instead of becoming a run of zero words.
  if (!words->bytes.empty()) {
    shader.program.resize(program_size);
    std::memcpy(shader.program.data(), words->bytes.data(), words->bytes.size());
  }
  return shader;
}

ZoneResult<ShaderLiteral> read_literal_body(ZoneStream&, RecordCursor& header) {
  return ShaderLiteral{read_f32(header), read_f32(header), read_f32(header), read_f32(header)};
}

// Reads `count` arguments. A null pointer is valid only for a count of 0. The count is the sum of
// three bytes, so at most 765.
ZoneResult<std::vector<ShaderArg>> read_args(ZoneStream& stream, ZonePointer pointer, std::uint32_t count) {
  if (pointer.is_null()) {
    if (count == 0) return std::vector<ShaderArg>();
    return std::unexpected(ZoneError::bad_pointer(0));
  }
  // Argument arrays belong to one pass: neither an insert nor an address may name one.
  if (!pointer.is_inline()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  // The whole array is taken from the stream first and walked with its own cursor. Inline literals
  // follow the array, so reading them moves the stream and leaves this cursor alone.
  auto placed = alloc_block_data(stream, 4, count * kArgSize);
  if (!placed) return std::unexpected(std::move(placed.error()));
  RecordCursor cursor = zone_stream::cursor(*placed);
  std::vector<ShaderArg> args;
  args.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ShaderArg arg;
    arg.kind = read_u16(cursor);
    arg.dest = read_u16(cursor);
    // The kind decides how the payload is split, but each known kind consumes the same four bytes:
    // a pointer, a 16-bit and two 8-bit fields, or one 32-bit word. A new kind must do so too, or
    // the next argument would be read from the wrong place.
    switch (arg.kind) {
      case 1:
      case 7: {
        auto literal_ptr = read_ptr(cursor);
        if (!literal_ptr) return std::unexpected(literal_ptr.error());
        auto literal = read_sub_record<ShaderLiteral>(stream, *literal_ptr, 4, record_layout(RecordKind::ShaderLiteral).size, read_literal_body);
        if (!literal) return std::unexpected(std::move(literal.error()));
        // A null literal is refused, so code that meets a ShaderArgLiteral from this reader can
        // rely on its pointer being set.
        if (!*literal) return std::unexpected(ZoneError::invalid("null literal argument"));
        arg.value = ShaderArgLiteral{std::move(*literal)};
        break;
      }
      case 3:
      case 5: {
        ShaderArgCodeConst code;
        code.index = read_u16(cursor);
        code.first_row = read_u8(cursor);
        code.row_count = read_u8(cursor);
        arg.value = code;
        break;
      }
      case 4:
        arg.value = ShaderArgCodeSampler{read_u32(cursor)};
        break;
      case 0:
      case 2:
      case 6:
        arg.value = ShaderArgNameHash{read_u32(cursor)};
        break;
      default:
        return std::unexpected(ZoneError::invalid("unknown shader argument type"));
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The name pointer is the header's first word, yet the name itself is read last, after the passes
// and everything they refer to. In a technique set the name comes before the techniques.
ZoneResult<Technique> read_technique_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  Technique technique;
  technique.flags = read_u16(header);
  const std::uint16_t pass_count = read_u16(header);
  // All pass records lie together ahead of what they point to, so they are placed as one array
  // before the first pass is decoded.
  auto placed = alloc_block_data(stream, 4, std::uint32_t{pass_count} * kPassSize);
  if (!placed) return std::unexpected(std::move(placed.error()));
  RecordCursor passes = zone_stream::cursor(*placed);
  technique.passes.reserve(pass_count);
  for (std::uint16_t i = 0; i < pass_count; ++i) {
    Pass pass;
    auto decl_ptr = read_ptr(passes);
    if (!decl_ptr) return std::unexpected(decl_ptr.error());
    auto vs_ptr = read_ptr(passes);
    if (!vs_ptr) return std::unexpected(vs_ptr.error());
    auto ps_ptr = read_ptr(passes);
    if (!ps_ptr) return std::unexpected(ps_ptr.error());
    pass.per_prim_arg_count = read_u8(passes);
    pass.per_obj_arg_count = read_u8(passes);
    pass.stable_arg_count = read_u8(passes);
    pass.custom_sampler_flags = read_u8(passes);
    auto args_ptr = read_ptr(passes);
    if (!args_ptr) return std::unexpected(args_ptr.error());

    // The record's fields are complete by now, and what they point to follows in the order
    // declaration, vertex shader, pixel shader, arguments. A null declaration or shader is not
    // refused here as a null literal is.
    auto decl = read_sub_record<VertexDecl>(stream, *decl_ptr, 4, record_layout(RecordKind::VertexDecl).size, read_vertex_decl_body);
    if (!decl) return std::unexpected(std::move(decl.error()));
    pass.vertex_decl = std::move(*decl);
    auto vs = read_sub_record<Shader>(stream, *vs_ptr, 4, kShaderSize, read_shader_body);
    if (!vs) return std::unexpected(std::move(vs.error()));
    pass.vertex_shader = std::move(*vs);
    auto ps = read_sub_record<Shader>(stream, *ps_ptr, 4, kShaderSize, read_shader_body);
    if (!ps) return std::unexpected(std::move(ps.error()));
    pass.pixel_shader = std::move(*ps);
    // One array holds the three groups back to back. Counts of 2, 1 and 3 give 6 arguments, with
    // the groups starting at 0, 2 and 3.
    const std::uint32_t arg_count =
        std::uint32_t{pass.per_prim_arg_count} + pass.per_obj_arg_count + pass.stable_arg_count;
    auto args = read_args(stream, *args_ptr, arg_count);
    if (!args) return std::unexpected(std::move(args.error()));
    pass.args = std::move(*args);
    technique.passes.push_back(std::move(pass));
  }
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  technique.name = std::move(*name);
  return technique;
}

ZoneResult<TechniqueSet> read_techset_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  TechniqueSet set;
  set.world_vert_format = read_u8(header);
  set.has_been_uploaded = read_u8(header) != 0;
  // Four pointer bytes, two flag bytes and these six skipped ones put the slot words at offset 12.
  header.position += 6;
  std::array<ZonePointer, kTechniqueSlotCount> slots;
  // All 34 slot words belong to the header and are collected before the name or a technique is
  // read from the stream.
  for (auto& slot : slots) {
    auto word = read_ptr(header);
    if (!word) return std::unexpected(word.error());
    slot = *word;
  }
  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  set.name = std::move(*name);
  // Techniques are read in slot order, which matters because a later slot may name by address one
  // that an earlier slot read inline.
  for (std::size_t i = 0; i < kTechniqueSlotCount; ++i) {
    auto technique = read_sub_record<Technique>(stream, slots[i], 4, kTechniqueSize, read_technique_body);
    if (!technique) return std::unexpected(std::move(technique.error()));
    set.techniques[i] = std::move(*technique);
  }
  return set;
}

}  // namespace

ZoneResult<std::shared_ptr<const TechniqueSet>> read_techset_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                 ZonePointer pointer, std::uint32_t alignment,
                                                                 std::uint32_t header_size) {
  return read_asset<TechniqueSet>(stream, alias, pointer, alignment, header_size, true, read_techset_body);
}

// Reads a set that has no alias address, at alignment 4.
ZoneResult<std::shared_ptr<const TechniqueSet>> read_techset_asset(ZoneStream& stream, ZonePointer pointer,
                                                                   std::uint32_t header_size) {
  return read_techset_ref(stream, std::nullopt, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
