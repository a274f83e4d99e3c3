/*
 * Reads a weapon definition by walking a table of rows that describes the header from first byte
 * to last. read_weapon_def() hands each row of kFields to read_row(), which copies numbers into
 * ZoneWeaponNumbers or follows pointer words into ZoneWeaponRefs. A pointer is resolved as soon as
 * its word is read, except for the accuracy graphs, whose words are gathered in GraphWords until
 * the last of them is in. The order of the rows is therefore also the order in which the stream is
 * asked for strings, models, materials and effects. Compile-time checks tie the table to the
 * header size and to the layout of ZoneWeaponNumbers.
 */
#include "assets/zone/weapon_def.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "assets/zone/array.h"
#include "assets/zone/effect.h"
#include "assets/zone/material.h"
#include "assets/zone/name_ref.h"
#include "assets/zone/shared_ref.h"
#include "util/check.h"

namespace assets::zone {
namespace {

using Kind = WeaponFieldKind;

// Gives single members and arrays of members one function shape, so a row can store its target as
// a plain function pointer. For a member with size() the index picks the element; for a single
// member it is ignored, and such a row has a count of 1.
template <auto Member>
auto& slot(ZoneWeaponRefs& refs, std::size_t i) {
  auto& member = refs.*Member;
  if constexpr (requires { member.size(); }) {
    return member[i];
  } else {
    return member;
  }
}

// Takes a length in bytes and stores a count of elements: 16 bytes of width 2 become 8 elements. A
// length that is no multiple of the width would lose its remainder in the division, and the
// coverage check would then stop the build.
constexpr WeaponField numeric(std::uint16_t offset, std::uint16_t bytes, std::uint8_t width = 4) {
  return {offset, static_cast<std::uint16_t>(bytes / width), width, Kind::Numeric, {}, 0};
}

// The type of Member decides which alternative of WeaponSlot is stored, while K decides which type
// resolve_into() asks for. The two have to agree, since std::get throws on a mismatch and no
// compile-time check here compares them.
template <Kind K, auto Member>
constexpr WeaponField pointers(std::uint16_t offset, std::uint16_t count = 1) {
  return {offset, count, 4, K, WeaponSlot(&slot<Member>), 0};
}

// For rows whose words do not go one by one into a member of ZoneWeaponRefs. They carry no slot,
// and read_row() has a case of its own for each of these kinds.
constexpr WeaponField words(std::uint16_t offset, Kind kind, std::uint16_t count) {
  return {offset, count, 4, kind, {}, 0};
}

using R = ZoneWeaponRefs;

// Numeric rows are given their place in ZoneWeaponNumbers, which keeps them back to back in header order.
template <std::size_t N>
constexpr std::array<WeaponField, N> with_numbers_offsets(std::array<WeaponField, N> rows) {
  // Running total of the numeric bytes so far. The rows at 0x0D8, 0x0E8, 0x108 and 0x128 hold 16,
  // 32, 32 and 36 bytes, so they land at 0, 16, 48 and 80, and the next numeric row, at 0x224,
  // lands at 116.
  std::uint16_t at = 0;
  for (WeaponField& row : rows) {
    if (row.kind != Kind::Numeric) continue;
    row.numbers_offset = at;
    at = static_cast<std::uint16_t>(at + row.count * row.width);
  }
  return rows;
}

// Each row has to start where the one before it ends: the view models fill sixteen 4-byte words
// from 0x00C, so the next row is at 0x04C. Splitting a numeric row is harmless if the pieces still
// touch, but a pointer row cannot change places without changing the order of reads.
constexpr auto kFields = with_numbers_offsets(std::array{
    pointers<Kind::Text, &R::name>(0x000),
    pointers<Kind::Text, &R::text_0x004>(0x004),
    pointers<Kind::Text, &R::text_0x008>(0x008),
    pointers<Kind::Model, &R::view_models>(0x00C, kWeaponModelSlots),
    pointers<Kind::Model, &R::hand_model>(0x04C),
    pointers<Kind::Text, &R::anim_names>(0x050, kWeaponAnimSlots),
    pointers<Kind::Text, &R::text_0x0d4>(0x0D4),
    numeric(0x0D8, 16, 2),
    numeric(0x0E8, 32, 2),
    numeric(0x108, 32, 2),
    numeric(0x128, 36),
    pointers<Kind::Effect, &R::effect_0x14c>(0x14C),
    pointers<Kind::Effect, &R::effect_0x150>(0x150),
    pointers<Kind::Named, &R::named_refs>(0x154, kWeaponNamedRefs),
    words(0x208, Kind::NamedList, 1),
    pointers<Kind::Effect, &R::effects_0x20c>(0x20C, 4),
    pointers<Kind::Material, &R::materials_0x21c>(0x21C, 2),
    numeric(0x224, 152),
    pointers<Kind::Model, &R::models_0x2bc>(0x2BC, kWeaponModelSlots),
    pointers<Kind::Model, &R::models_0x2fc>(0x2FC, 4),
    pointers<Kind::Material, &R::material_0x30c>(0x30C),
    numeric(0x310, 4),
    pointers<Kind::Material, &R::material_0x314>(0x314),
    numeric(0x318, 12),
    pointers<Kind::Text, &R::ammo_name>(0x324),
    numeric(0x328, 4),
    pointers<Kind::Text, &R::clip_name>(0x32C),
    numeric(0x330, 16),
    pointers<Kind::Text, &R::text_0x340>(0x340),
    numeric(0x344, 236),
    pointers<Kind::Material, &R::materials_0x430>(0x430, 2),
    numeric(0x438, 224),
    pointers<Kind::Material, &R::kill_icon>(0x518),
    numeric(0x51C, 8),
    pointers<Kind::Material, &R::material_0x524>(0x524),
    numeric(0x528, 20),
    pointers<Kind::Text, &R::text_0x53c>(0x53C),
    numeric(0x540, 68),
    pointers<Kind::Model, &R::model_0x584>(0x584),
    numeric(0x588, 4),
    pointers<Kind::Effect, &R::effect_0x58c>(0x58C),
    numeric(0x590, 4),
    pointers<Kind::Effect, &R::effect_0x594>(0x594),
    pointers<Kind::Named, &R::named_0x598>(0x598, 2),
    numeric(0x5A0, 264),
    pointers<Kind::Effect, &R::effect_0x6a8>(0x6A8),
    numeric(0x6AC, 24),
    pointers<Kind::Effect, &R::effect_0x6c4>(0x6C4),
    pointers<Kind::Named, &R::named_0x6c8>(0x6C8),
    numeric(0x6CC, 160),
    words(0x76C, Kind::GraphName, 2),
    words(0x774, Kind::GraphKnots, 2),
    words(0x77C, Kind::GraphKnots2, 2),
    words(0x784, Kind::GraphKnotCount, 2),
    words(0x78C, Kind::GraphKnotCount2, 2),
    numeric(0x794, 72),
    pointers<Kind::Text, &R::texts_0x7dc>(0x7DC, 2),
    numeric(0x7E4, 16),
    pointers<Kind::Text, &R::text_0x7f4>(0x7F4),
    numeric(0x7F8, 112),
    pointers<Kind::Text, &R::texts_0x868>(0x868, 2),
    numeric(0x870, 8),
});

// A gap, an overlap or a row out of order shows up as an offset that differs from the running end.
// The second total compares the numeric bytes with the size of ZoneWeaponNumbers, so padding in
// that struct or a member missing from it fails as well.
constexpr bool rows_cover_header() {
  std::size_t at = 0;
  std::size_t numbers = 0;
  for (const WeaponField& row : kFields) {
    if (row.offset != at) return false;
    at += std::size_t{row.count} * row.width;
    if (row.kind == Kind::Numeric) numbers += std::size_t{row.count} * row.width;
  }
  return at == kWeaponHeaderSize && numbers == sizeof(ZoneWeaponNumbers);
}
static_assert(rows_cover_header(), "the weapon rows cover the header once, in order, numbers included");

// Where the numeric byte at a header offset lands in ZoneWeaponNumbers.
constexpr std::size_t numbers_offset_of(std::size_t header_offset) {
  for (const WeaponField& row : kFields) {
    // The range is half open, so the first byte after a numeric row is not taken for part of it.
    // For 0x12C the row at 0x128 matches and gives 80 + 4 = 84.
    if (row.kind == Kind::Numeric && header_offset >= row.offset &&
        header_offset < std::size_t{row.offset} + std::size_t{row.count} * row.width) {
      return row.numbers_offset + (header_offset - row.offset);
    }
  }
  // Returned for an offset that lies in a pointer row or past the header. No member can sit there,
  // so a wrong entry in kNumbersAt fails the assertion below.
  return ~std::size_t{0};
}

// The named members and the first member of each run sit where their header offsets put them.
constexpr std::pair<std::size_t, std::size_t> kNumbersAt[] = {
    {offsetof(ZoneWeaponNumbers, u16_0x0d8), 0x0D8},
    {offsetof(ZoneWeaponNumbers, u16_0x108), 0x108},
    {offsetof(ZoneWeaponNumbers, weapon_type), 0x12C},
    {offsetof(ZoneWeaponNumbers, weapon_class), 0x130},
    {offsetof(ZoneWeaponNumbers, penetrate_type), 0x134},
    {offsetof(ZoneWeaponNumbers, impact_type), 0x138},
    {offsetof(ZoneWeaponNumbers, inventory_type), 0x13C},
    {offsetof(ZoneWeaponNumbers, fire_type), 0x140},
    {offsetof(ZoneWeaponNumbers, offhand_class), 0x144},
    {offsetof(ZoneWeaponNumbers, u32_0x224), 0x224},
    {offsetof(ZoneWeaponNumbers, bits_0x234), 0x234},
    {offsetof(ZoneWeaponNumbers, f32_0x294), 0x294},
    {offsetof(ZoneWeaponNumbers, u32_0x310), 0x310},
    {offsetof(ZoneWeaponNumbers, start_ammo), 0x320},
    {offsetof(ZoneWeaponNumbers, u32_0x328), 0x328},
    {offsetof(ZoneWeaponNumbers, max_ammo), 0x334},
    {offsetof(ZoneWeaponNumbers, clip_size), 0x338},
    {offsetof(ZoneWeaponNumbers, pellet_count), 0x33C},
    {offsetof(ZoneWeaponNumbers, damage), 0x34C},
    {offsetof(ZoneWeaponNumbers, fire_time), 0x36C},
    {offsetof(ZoneWeaponNumbers, u32_0x3f4), 0x3F4},
    {offsetof(ZoneWeaponNumbers, u32_0x438), 0x438},
    {offsetof(ZoneWeaponNumbers, hip_spread_min_stand), 0x450},
    {offsetof(ZoneWeaponNumbers, hip_spread_max_prone), 0x464},
    {offsetof(ZoneWeaponNumbers, bolt_action), 0x4E8},
    {offsetof(ZoneWeaponNumbers, clip_only), 0x500},
    {offsetof(ZoneWeaponNumbers, u32_0x51c), 0x51C},
    {offsetof(ZoneWeaponNumbers, u32_0x528), 0x528},
    {offsetof(ZoneWeaponNumbers, u32_0x540), 0x540},
    {offsetof(ZoneWeaponNumbers, proj_explosion), 0x588},
    {offsetof(ZoneWeaponNumbers, u32_0x590), 0x590},
    {offsetof(ZoneWeaponNumbers, u32_0x5a0), 0x5A0},
    {offsetof(ZoneWeaponNumbers, timed_detonation), 0x5AC},
    {offsetof(ZoneWeaponNumbers, bits_0x5c0), 0x5C0},
    {offsetof(ZoneWeaponNumbers, bits_0x634), 0x634},
    {offsetof(ZoneWeaponNumbers, bits_0x6ac), 0x6AC},
    {offsetof(ZoneWeaponNumbers, f32_0x6cc), 0x6CC},
    {offsetof(ZoneWeaponNumbers, ads_spread), 0x71C},
    {offsetof(ZoneWeaponNumbers, f32_0x724), 0x724},
    {offsetof(ZoneWeaponNumbers, u32_0x794), 0x794},
    {offsetof(ZoneWeaponNumbers, bits_0x7b4), 0x7B4},
    {offsetof(ZoneWeaponNumbers, u32_0x7e4), 0x7E4},
    {offsetof(ZoneWeaponNumbers, bits_0x7f8), 0x7F8},
    {offsetof(ZoneWeaponNumbers, min_damage), 0x800},
    {offsetof(ZoneWeaponNumbers, max_damage_range), 0x808},
    {offsetof(ZoneWeaponNumbers, min_damage_range), 0x80C},
    {offsetof(ZoneWeaponNumbers, bits_0x81c), 0x81C},
    {offsetof(ZoneWeaponNumbers, f32_0x870), 0x870},
};

// Catches what the size total cannot, such as two listed members of equal size changing places. A
// member that is not in kNumbersAt is not checked by itself, so a new named member should get an
// entry.
constexpr bool numbers_follow_header() {
  for (const auto& [member, header_offset] : kNumbersAt) {
    if (numbers_offset_of(header_offset) != member) return false;
  }
  return true;
}
static_assert(numbers_follow_header(), "ZoneWeaponNumbers keeps the header's numeric fields in header order");

// The graphs' ten words, taken before any of them is resolved.
struct GraphWords {
  // The header keeps the words by kind, both names and then both knot pointers, with the counts
  // last. The knots cannot be read before their count is known, so the pointers wait here across
  // several rows.
  std::array<ZonePointer, 2> names{}, knots{}, knots_2{};
  std::array<std::int32_t, 2> counts{};
  std::array<std::uint32_t, 2> counts_2{};
};

// Reads and resolves the row's pointers one at a time, finishing each target before the next word
// is taken. T has to be the type the row's slot was made for. On an error the targets already
// stored stay in refs, which read_weapon_def() then drops together with the weapon.
template <class T, class Read>
ZoneResult<void> resolve_into(const WeaponField& row, ZoneWeaponRefs& refs, RecordCursor& header, Read&& read) {
  const auto at = std::get<WeaponRefSlot<T>>(row.slot);
  for (std::size_t i = 0; i < row.count; ++i) {
    auto pointer = zone_stream::read_ptr(header);
    if (!pointer) return std::unexpected(pointer.error());
    auto value = read(*pointer);
    if (!value) return std::unexpected(std::move(value.error()));
    at(refs, i) = std::move(*value);
  }
  return {};
}

// Has to move the header on by exactly count times width bytes, whatever the kind;
// read_weapon_def() checks that before the next row.
ZoneResult<void> read_row(ZoneStream& stream, const WeaponField& row, RecordCursor& header, ZoneWeaponDef& weapon,
                          GraphWords& graphs) {
  ZoneWeaponRefs& refs = weapon.refs;
  switch (row.kind) {
    case Kind::Numeric: {
      const std::size_t bytes = std::size_t{row.count} * row.width;
      // Copies the bytes as they are, with no conversion per element, into the place
      // with_numbers_offsets() gave the row. The length check at the start of read_weapon_def() is
      // what makes sure the source bytes exist.
      std::memcpy(reinterpret_cast<std::byte*>(&weapon.numbers) + row.numbers_offset,
                  header.bytes.data() + header.position, bytes);
      // memcpy does not touch the cursor, so it is moved by hand here; the pointer cases move it
      // through read_ptr().
      header.position += bytes;
      return {};
    }
    case Kind::Text:
      return resolve_into<SharedText>(row, refs, header,
                                      [&](ZonePointer p) { return zone_stream::read_cstring(stream, p); });
    // Fills the same type as a Text row, but the word leads to a name record, and the text is
    // taken from that record.
    case Kind::Named:
      return resolve_into<SharedText>(row, refs, header, [&](ZonePointer p) { return read_named_ref(stream, p); });
    case Kind::Model:
      return resolve_into<SharedModel>(row, refs, header, [&](ZonePointer p) {
        return zone_stream::read_xmodel_ref(stream, std::nullopt, p, 4, zone_stream::kXModelHeaderSize);
      });
    case Kind::Material:
      return resolve_into<SharedMaterial>(row, refs, header, [&](ZonePointer p) {
        return zone_stream::read_material_ref(stream, std::nullopt, p, 4, zone_stream::kMaterialHeaderSize);
      });
    case Kind::Effect:
      return resolve_into<SharedEffect>(row, refs, header, [&](ZonePointer p) {
        return zone_stream::read_fx_ref(stream, std::nullopt, p);
      });
    // A single word stands for a whole array of names, so it is read here and not through a slot.
    case Kind::NamedList: {
      auto pointer = zone_stream::read_ptr(header);
      if (!pointer) return std::unexpected(pointer.error());
      auto list = read_named_ref_list(stream, *pointer);
      if (!list) return std::unexpected(std::move(list.error()));
      refs.named_ref_list = std::move(*list);
      return {};
    }
    case Kind::GraphName:
    case Kind::GraphKnots:
    case Kind::GraphKnots2: {
      // The three kinds differ only in where their two pointers are kept. Nothing is read from the
      // stream for them yet.
      auto& into = row.kind == Kind::GraphName ? graphs.names : row.kind == Kind::GraphKnots ? graphs.knots : graphs.knots_2;
      for (ZonePointer& p : into) {
        auto pointer = zone_stream::read_ptr(header);
        if (!pointer) return std::unexpected(pointer.error());
        p = *pointer;
      }
      return {};
    }
    case Kind::GraphKnotCount:
      // The cast makes a word with its top bit set negative, 0xFFFFFFFF becoming -1, and
      // read_accuracy_graph() refuses such a count.
      for (auto& count : graphs.counts) count = static_cast<std::int32_t>(zone_stream::read_u32(header));
      return {};
    case Kind::GraphKnotCount2:
      // This row has to stay behind the other graph rows in kFields, because the reads below use
      // all the words gathered by them.
      for (auto& count : graphs.counts_2) count = zone_stream::read_u32(header);
      // The last of the graph words: both graphs are read now, name and knots of graph 0 first.
      for (std::size_t g = 0; g < 2; ++g) {
        auto graph = read_accuracy_graph(stream, graphs.names[g], graphs.knots[g], graphs.knots_2[g], graphs.counts[g],
                                         graphs.counts_2[g]);
        if (!graph) return std::unexpected(std::move(graph.error()));
        refs.accuracy_graphs[g] = std::move(*graph);
      }
      return {};
  }
  // Each case above returns, so this point is reached only by a kind that has no case.
  ORVIK_CHECK(false, "weapon row of an unknown kind");
  return {};
}

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run of the
// program.
std::span<const WeaponField> weapon_fields() { return kFields; }

ZoneResult<SharedText> read_named_ref(ZoneStream& stream, ZonePointer pointer) {
  auto record = zone_stream::read_name_ref(stream, pointer, 4, 4);
  if (!record) return std::unexpected(std::move(record.error()));
  // Success with no record gives an empty SharedText and not an error, so a caller has to expect
  // an absent name. Of the record itself only the name is handed on.
  return *record ? (*record)->name : SharedText();
}

ZoneResult<std::shared_ptr<const std::array<SharedText, kWeaponNamedRefList>>> read_named_ref_list(
    ZoneStream& stream, ZonePointer pointer) {
  using List = std::array<SharedText, kWeaponNamedRefList>;
  // A null pointer is a valid weapon without a list; the caller gets a null list and no error.
  if (pointer.is_null()) return std::shared_ptr<const List>();
  return zone_stream::detail::read_array_as<List>(
      stream, pointer, kWeaponNamedRefList, 4, 4, [&](zone_stream::detail::PlacedArray& placed) -> ZoneResult<List> {
        // The list's words are all placed first; the name records they lead to follow in list order.
        List list;
        // A second cursor, over the list's own bytes and starting at 0, so reading its words
        // leaves the weapon header's position alone. It carries the block and offset at which the
        // list was placed.
        RecordCursor words{placed.bytes, 0, placed.addr.offset, static_cast<std::uint8_t>(placed.addr.block)};
        for (SharedText& name : list) {
          auto p = zone_stream::read_ptr(words);
          if (!p) return std::unexpected(p.error());
          auto text = read_named_ref(stream, *p);
          if (!text) return std::unexpected(std::move(text.error()));
          name = std::move(*text);
        }
        return list;
      });
}

ZoneResult<AccuracyGraph> read_accuracy_graph(ZoneStream& stream, ZonePointer name, ZonePointer knots,
                                              ZonePointer knots_2, std::int32_t knot_count,
                                              std::uint32_t knot_count_2) {
  // Has to come before the cast to unsigned below, where -1 would turn into 4294967295 knots. It
  // also comes before the first read, so a refused graph takes nothing from the stream.
  if (knot_count < 0) return std::unexpected(ZoneError::invalid("negative accuracy knot count"));
  AccuracyGraph graph;
  // Kept as it was read; the length of both knot arrays comes from knot_count.
  graph.knot_count_2 = knot_count_2;
  // Name, knots and second knots are read in this fixed order, and the first failure ends the
  // graph.
  auto text = zone_stream::read_cstring(stream, name);
  if (!text) return std::unexpected(std::move(text.error()));
  graph.name = std::move(*text);
  const auto count = static_cast<std::uint32_t>(knot_count);
  auto first = zone_stream::detail::read_plain_array<AccuracyKnot>(stream, knots, count, 4);
  if (!first) return std::unexpected(std::move(first.error()));
  graph.knots = std::move(*first);
  auto second = zone_stream::detail::read_plain_array<AccuracyKnot>(stream, knots_2, count, 4);
  if (!second) return std::unexpected(std::move(second.error()));
  graph.knots_2 = std::move(*second);
  return graph;
}

ZoneResult<ZoneWeaponDef> read_weapon_def(ZoneStream& stream, RecordCursor& header) {
  // Checked once for the whole header, since the numeric rows copy their bytes without a bounds
  // check of their own.
  ORVIK_CHECK(header.bytes.size() - header.position >= kWeaponHeaderSize, "weapon header shorter than its layout");
  // The cursor may stand anywhere in its bytes, while row offsets count from the start of the
  // weapon header.
  const std::size_t start = header.position;
  ZoneWeaponDef weapon;
  // Lives across the loop, because the graph words are spread over five rows.
  GraphWords graphs;
  for (const WeaponField& row : kFields) {
    // Stops at once if the row before took too many or too few bytes; otherwise all later fields
    // would be read from shifted positions.
    ORVIK_CHECK(header.position - start == row.offset, "weapon rows out of step with the header");
    if (auto read = read_row(stream, row, header, weapon, graphs); !read) return std::unexpected(std::move(read.error()));
  }
  return weapon;
}

namespace zone_stream {

ZoneResult<std::shared_ptr<const ZoneWeaponDef>> read_weapon_ref(ZoneStream& stream, ZonePointer pointer,
                                                                 std::uint32_t alignment, std::uint32_t header_size) {
  // read_weapon_def is passed as the function that turns the header into a weapon.
  return read_asset<ZoneWeaponDef>(stream, std::nullopt, pointer, alignment, header_size, true, read_weapon_def);
}

ZoneResult<std::shared_ptr<const ZoneWeaponDef>> read_weapon_asset(ZoneStream& stream, ZonePointer pointer,
                                                                   std::uint32_t header_size) {
  // The same read with the alignment fixed at 4.
  return read_weapon_ref(stream, pointer, 4, header_size);
}

}  // namespace zone_stream
}  // namespace assets::zone
