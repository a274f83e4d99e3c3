// The byte layouts of the drawing records (materials, their texture slots, technique sets, techniques,
// passes, shaders and their arguments, images): how large each record's fixed part is and which of its
// fields lead to more data, in the order the data follows in the stream. The readers take their sizes from
// here, and an entry that is passed over (AssetFilter::passes_over) is walked through these layouts alone:
// every block placement and every byte the readers would take is taken, every refusal they would give for
// what is passed over is given, and nothing is built.
//
//   auto header = zone_stream::alloc_block_data(stream, 4, record_layout(RecordKind::Material).size);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "assets/zone/asset_type.h"

namespace assets::zone {

enum class RecordKind : std::uint8_t {
  Material,
  TextureDef,
  ConstantDef,
  StateBits,
  TechniqueSet,
  Technique,
  Pass,
  VertexDecl,
  Shader,
  ShaderArg,
  ShaderLiteral,
  Image,
  ImageLoadDef,
  Water,
};

// A little-endian unsigned field of a record; width 0 is no field.
struct LayoutField {
  std::uint16_t offset = 0;
  std::uint8_t width = 0;
};

// How a field leads to its data.
enum class LinkForm : std::uint8_t {
  // A pointer word naming a zero-terminated string.
  Text,
  // A pointer word naming a record in the asset form: its fixed part in Temp, an insert word also takes an
  // alias slot, and what it points to goes to Virtual unless `in_temp`.
  Asset,
  // A pointer word naming a record in the plain form, placed where the current block stands; no insert.
  SubRecord,
  // A pointer word and a count: elements of `target`, shared by address like every array.
  Array,
  // As Array, for plain values that lead nowhere.
  PlainArray,
  // A pointer word and a count: elements only this record holds; a null word needs a zero count and an
  // address is refused.
  OwnArray,
  // A pointer word and a count of 32-bit words only this record holds (a shader's program): null or inline.
  OwnWords,
  // No pointer word: `count` elements of `target` follow the fixed part.
  Following,
  // No pointer word: `count` bytes follow the fixed part, unaligned.
  FollowingBytes,
  // A pointer word to a record whose own reader passes over it (its layout is not described here).
  ByReader,
};

// When a link is followed, by a selector field of the record.
enum class LinkWhen : std::uint8_t { Always, Equals, Differs, OneOf };

struct RecordLink {
  LinkForm form = LinkForm::Text;
  // The offset of the pointer word (unused by the Following forms).
  std::uint16_t word = 0;
  // The same link in this many pointer words in a row (a technique set's slots).
  std::uint16_t repeat = 1;
  RecordKind target = RecordKind::Material;
  // The count is the sum of these fields, in elements, bytes or words as the form has it.
  std::array<LayoutField, 3> count{};
  std::uint32_t alignment = 4;
  bool in_temp = false;
  // A null word is refused with this reason.
  std::string_view null_refused{};
  LinkWhen when = LinkWhen::Always;
  LayoutField selector{};
  // Equals and Differs: the value; OneOf: a bit a selector value.
  std::uint32_t value = 0;
};

// A record's fixed part and its links, in stream order. A record with a kind field refuses a kind above
// the highest it knows with its reason before any link is looked at.
struct RecordLayout {
  RecordKind kind;
  std::uint32_t size;
  std::span<const RecordLink> links;
  LayoutField kind_field{};
  std::uint32_t highest_kind = 0;
  std::string_view unknown_kind{};
};

namespace layout_detail {

using enum LinkForm;
using enum RecordKind;

constexpr LayoutField u8_at(std::uint16_t offset) { return {offset, 1}; }
constexpr LayoutField u16_at(std::uint16_t offset) { return {offset, 2}; }
constexpr LayoutField u32_at(std::uint16_t offset) { return {offset, 4}; }

inline constexpr RecordLink kMaterialLinks[] = {
    {.form = Text, .word = 0},
    {.form = Asset, .word = 64, .target = TechniqueSet},
    {.form = Array, .word = 68, .target = TextureDef, .count = {u8_at(58)}},
    {.form = PlainArray, .word = 72, .target = ConstantDef, .count = {u8_at(59)}, .alignment = 16},
    {.form = PlainArray, .word = 76, .target = StateBits, .count = {u8_at(60)}},
};
// The source word names water when the slot's semantic is 11, an image otherwise.
inline constexpr RecordLink kTextureDefLinks[] = {
    {.form = ByReader, .word = 8, .target = Water, .when = LinkWhen::Equals, .selector = u8_at(7), .value = 11},
    {.form = Asset, .word = 8, .target = Image, .when = LinkWhen::Differs, .selector = u8_at(7), .value = 11},
};
inline constexpr RecordLink kTechniqueSetLinks[] = {
    {.form = Text, .word = 0},
    {.form = SubRecord, .word = 12, .repeat = 34, .target = Technique},
};
inline constexpr RecordLink kTechniqueLinks[] = {
    {.form = Following, .target = Pass, .count = {u16_at(6)}},
    {.form = Text, .word = 0},
};
inline constexpr RecordLink kPassLinks[] = {
    {.form = SubRecord, .word = 0, .target = VertexDecl},
    {.form = SubRecord, .word = 4, .target = Shader},
    {.form = SubRecord, .word = 8, .target = Shader},
    {.form = OwnArray, .word = 16, .target = ShaderArg, .count = {u8_at(12), u8_at(13), u8_at(14)}},
};
inline constexpr RecordLink kShaderLinks[] = {
    {.form = Text, .word = 0},
    {.form = OwnWords, .word = 8, .count = {u16_at(12)}},
};
// Argument kinds 1 and 7 name a literal.
inline constexpr RecordLink kShaderArgLinks[] = {
    {.form = SubRecord,
     .word = 4,
     .target = ShaderLiteral,
     .null_refused = "null literal argument",
     .when = LinkWhen::OneOf,
     .selector = u16_at(0),
     .value = (1u << 1) | (1u << 7)},
};
inline constexpr RecordLink kImageLinks[] = {
    {.form = Text, .word = 32},
    {.form = Asset, .word = 4, .target = ImageLoadDef, .in_temp = true},
};
// The pixels go where the fixed part went, borrowing Temp space.
inline constexpr RecordLink kImageLoadDefLinks[] = {
    {.form = FollowingBytes, .count = {u32_at(12)}, .alignment = 1},
};

inline constexpr RecordLayout kLayouts[] = {
    {Material, 80, kMaterialLinks},
    {TextureDef, 12, kTextureDefLinks},
    {ConstantDef, 32, {}},
    {StateBits, 8, {}},
    {TechniqueSet, 148, kTechniqueSetLinks},
    {Technique, 8, kTechniqueLinks},
    {Pass, 20, kPassLinks},
    {VertexDecl, 100, {}},
    {Shader, 16, kShaderLinks},
    {ShaderArg, 8, kShaderArgLinks, u16_at(0), 7, "unknown shader argument type"},
    {ShaderLiteral, 16, {}},
    {Image, 36, kImageLinks},
    {ImageLoadDef, 16, kImageLoadDefLinks},
    {Water, 68, {}},
};

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    if (static_cast<std::size_t>(kLayouts[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "a layout is found by its kind");

}  // namespace layout_detail

constexpr const RecordLayout& record_layout(RecordKind kind) {
  return layout_detail::kLayouts[static_cast<std::size_t>(kind)];
}

// The layout an entry of the asset list is walked through when it is passed over; none when its own reader
// passes over it.
constexpr std::optional<RecordKind> entry_layout(AssetType type) {
  switch (type) {
    case AssetType::Material:
      return RecordKind::Material;
    case AssetType::TechniqueSet:
      return RecordKind::TechniqueSet;
    case AssetType::Image:
      return RecordKind::Image;
    default:
      return std::nullopt;
  }
}

}  // namespace assets::zone
