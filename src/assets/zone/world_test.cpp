// The small world records through their asset-list entries, and the asset form without a caller alias
// that the large world and weapon records are read in, around a body reader of their own.
#include "assets/zone/world.h"

#include <gtest/gtest.h>

#include "assets/zone/effect.h"
#include "assets/zone/image.h"
#include "assets/zone/menu.h"
#include "assets/zone/shared_ref.h"
#include "assets/zone/records_test.h"

namespace assets::zone {

// A stand-in for a large record: its header holds a name pointer, the rest is not looked at.
struct LargeRecord {
  SharedText name;
};

namespace {

constexpr std::uint32_t kNull = ZoneWriter::kNull;

// Pins the byte layout from both sides: a body spelled out by hand must equal what the writer
// produces, and decoding it must give the stored values back. The offsets in the margin are
// positions in the blocks, not in the stream.
TEST(WorldRecords, AHandWrittenCommonWorldGameWorldAndLightDefinition) {
  // Three entries take 24 bytes of the Virtual block, which is why the first text lands at 24.
  Hand h = zone_of({W::kComWorld, W::kGameWorldMp, W::kLightDef});  // Virtual 0: the entries
  h.u32(kInline).u32(7).u32(1).u32(kInline);                        // Temp 0: the common world
  h.text("w");                                                      // Virtual 24
  // The text "w" with its terminator ends at 26, and the 4-byte alignment moves the light to 28.
  // That gap exists only in the block; no padding is written to the stream. The 0xEE is the byte
  // the reader skips.
  h.u8(1).u8(2).u8(3).u8(0xEE);                                     // Virtual 28: its light
  for (std::uint32_t v = 1; v <= 15; ++v) h.u32(v);
  h.u32(kInline);
  // The light covers 28 to 95 (68 bytes), so its name starts at 96 and, with the terminator, ends
  // just before 100.
  h.text("sun");                                   // Virtual 96
  h.u32(kInline);                                  // Temp 0: the game world
  h.text("mp");                                    // Virtual 100
  h.u32(kInline).u32(kNull).u8(9).zeros(3).u32(0x1234);  // Temp 0: the light definition
  h.text("ld");                                    // Virtual 103
  // These are the block sizes, Temp first. Temp needs just 16, the largest single header, because
  // each header starts again at Temp 0. Virtual needs 106: the last text starts at 103 and takes 3
  // bytes.
  const auto body = h.body({16, 0, 0, 0, 106, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kComWorld, W::kGameWorldMp, W::kLightDef});
  // The flag is 2 here and active is 7 below, so the test also shows that any nonzero stored
  // value, not just 1, reads as true.
  W::WorldLight light{.kind = 1, .flag = 2, .byte2 = 3, .byte3 = 0xEE, .name = "sun"};
  for (std::uint32_t v = 0; v < 15; ++v) light.values[v] = v + 1;
  zw.com_world({.name = "w", .active = 7, .lights = {light}});
  zw.game_world_mp("mp");
  zw.light_def({.name = "ld", .image_byte = 9, .int_value = 0x1234});
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_EQ(decoded.assets.size(), 3u);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::ComWorld);
  EXPECT_EQ(decoded.assets[1].kind, ZoneAssetKind::GameWorldMp);
  EXPECT_EQ(decoded.assets[2].kind, ZoneAssetKind::LightDef);
  const auto world = decoded.get<ComWorld>(0);
  EXPECT_EQ(text_of(world->name), "w");
  EXPECT_TRUE(world->active);
  ASSERT_EQ(world->lights->size(), 1u);
  const WorldLight& sun = (*world->lights)[0];
  EXPECT_EQ(text_of(sun.name), "sun");
  EXPECT_EQ(sun.kind, 1);
  EXPECT_TRUE(sun.flag);
  EXPECT_EQ(sun.byte2, 3);
  EXPECT_EQ(sun.values[0], 1u);
  EXPECT_EQ(sun.values[14], 15u);
  EXPECT_EQ(text_of(decoded.get<GameWorldMp>(1)->name), "mp");
  const auto def = decoded.get<LightDef>(2);
  EXPECT_EQ(text_of(def->name), "ld");
  EXPECT_EQ(def->image, nullptr);
  EXPECT_EQ(def->image_byte, 9);
  EXPECT_EQ(def->int_value, 0x1234u);
}

// Each case pairs a lights word and count with either the expected list length or the exact error.
// The list is empty when the word is null, whatever the count, and also when the count is 0, even
// if the word is an address at which nothing was read.
TEST(WorldRecords, LightListsByCountAndWord) {
  struct Case {
    const char* what;
    W::ComWorld world;
    ZoneResult<std::size_t> lights;
  };
  // The size limit comes from 68 bytes per light: 63,161,284 lights need 4,294,967,312 bytes, just
  // over the 32-bit maximum of 4,294,967,295, while 63,161,283 need 4,294,967,244 and fit. The
  // fitting list then fails on the block instead. It would start at Virtual 12: an 8-byte entry
  // plus the 2 bytes of "w" is 10, aligned up to 4.
  const Case cases[] = {
      {"a null list with a count", {.name = "w", .lights_word = kNull, .light_count = 5}, 0},
      {"an address with no count, where nothing is registered",
       {.name = "w", .lights_word = W::address_word(Block::Virtual, 0x100), .light_count = 0},
       0},
      {"an inline list of no lights", {.name = "w"}, 0},
      {"two lights", {.name = "w", .lights = {{.name = "a"}, {.name = std::nullopt}}}, 2},
      {"a light list behind an insert word", {.name = "w", .lights_word = kInsert, .light_count = 1},
       std::unexpected(ZoneError::bad_pointer(kInsert))},
      {"a light list named where none was read",
       {.name = "w", .lights_word = W::address_word(Block::Virtual, 0x100), .light_count = 1},
       std::unexpected(ZoneError::bad_offset({ZoneBlock::Virtual, 0x100}))},
      {"a lights word past the blocks", {.name = "w", .lights_word = 0x90000001u},
       std::unexpected(ZoneError::bad_pointer(0x90000001u))},
      {"a list one light past 32 bits of bytes", {.name = "w", .light_count = 63'161'284},
       std::unexpected(ZoneError::invalid("array too large"))},
      // The largest count that fits passes the size check and needs that many bytes of the block.
      {"the largest list that fits", {.name = "w", .light_count = 63'161'283},
       std::unexpected(ZoneError::block_overflow(ZoneBlock::Virtual, 12ull + 63'161'283ull * 68, 12))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw;
    zw.begin({}, {W::kComWorld});
    zw.com_world(c.world);
    const auto decoded = decode(zw);
    // For a case that must fail, the whole error is compared, not just the fact of failure, so a
    // refusal for the wrong reason is caught too.
    if (!c.lights) {
      ASSERT_FALSE(decoded.summary.has_value());
      EXPECT_EQ(decoded.summary.error(), c.lights.error()) << decoded.summary.error().text();
      continue;
    }
    ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    EXPECT_EQ(decoded.get<ComWorld>(0)->lights->size(), *c.lights);
  }
}

TEST(WorldRecords, TwoWorldsShareOneLightListByItsAddress) {
  ZoneWriter zw;
  zw.begin({}, {W::kComWorld, W::kComWorld});
  W::Place lights;
  zw.com_world({.name = "a", .lights = {{.name = "l"}}, .lights_where = &lights});
  // The count of 3 deliberately disagrees with the single light stored for "a". A list named by
  // address is taken as it was registered, so this count neither fails nor resizes it.
  zw.com_world({.name = "b", .lights_word = lights.word(), .light_count = 3});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  // Comparing the pointers proves sharing; equal contents would also pass if the list had been
  // copied.
  EXPECT_EQ(decoded.get<ComWorld>(0)->lights.get(), decoded.get<ComWorld>(1)->lights.get());
}

TEST(WorldRecords, ALightDefinitionKeepsItsImage) {
  ZoneWriter zw;
  zw.begin({}, {W::kLightDef});
  zw.light_def({.name = "ld", .image = W::Ref<W::Image>::of({.name = "falloff", .width = 4})});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto def = decoded.get<LightDef>(0);
  ASSERT_NE(def->image, nullptr);
  EXPECT_EQ(text_of(def->image->name), "falloff");
  EXPECT_EQ(def->image->width, 4);
}

TEST(WorldRecords, EffectsWorldsAndMenusSurviveEveryTruncationAndManyCorruptions) {
  const auto body = testkit::effects_worlds_menus_body();
  const auto whole = decode_body(body);
  ASSERT_TRUE(whole.summary.has_value()) << whole.summary.error().text();
  ASSERT_EQ(whole.assets.size(), 6u);
  const auto effect = whole.get<FxEffectDef>(0);
  // The impact table must point at the very effect object read as asset 0, which shows that
  // references between assets resolve before the body is cut and damaged below.
  EXPECT_EQ((*whole.get<ImpactFx>(1)->table)[0].surface_effects[0].get(), effect.get());
  const auto menu = whole.get<MenuList>(5)->menus.at(0);
  EXPECT_EQ(menu->items.size(), 2u);
  expect_cuts_refused_and_damage_survived(body, 7);
}

// The stream as the decoder has it: Virtual current, block sizes as the writer accounted for them.
ZoneStream stream_of(const ZoneWriter& zw) {
  ZoneStream s(std::make_unique<MemorySource>(zw.out().data()));
  // The reader gets exactly the space the writer counted, so a reader that takes more from a block
  // than the writer did runs into an overflow instead of passing unnoticed.
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) s.block_sizes[b] = zw.high_water(static_cast<Block>(b));
  zone_stream::push_block(s, ZoneBlock::Virtual);
  return s;
}

// Covers a light with an inline definition, one without, and the address, insert and
// unregistered-definition cases. The reads share one stream and depend on their order: the inline
// ones consume the data, and the address lookup works only after the first light has been read.
TEST(WorldRecords, RenderWorldLightsAreSharedByAddressAndKeepTheirDefinition) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  util::ByteWriter lit;
  // The last two bytes are nonzero filler that the reader must skip; if it did not, values[0]
  // would not come out as 1.
  lit.u8(3).u8(2).u8(0xAA).u8(0xBB);
  for (std::uint32_t v = 1; v <= 14; ++v) lit.u32(v);
  lit.u32(kInline);
  const W::Place first = zw.data(4, lit.data());
  // The definition is written straight after its light because the reader follows the inline
  // pointer before it goes on to the next light.
  zw.light_def({.name = "ld"});
  util::ByteWriter bare;
  // 60 zero bytes and the null definition word make up the full 64-byte record.
  bare.zeros(60).u32(kNull);
  zw.data(4, bare.data());

  ZoneStream s = stream_of(zw);
  auto light = gfxworld::read_light(s, ZonePointer::inline_data());
  ASSERT_TRUE(light.has_value()) << light.error().text();
  EXPECT_EQ((*light)->kind, 3);
  EXPECT_TRUE((*light)->flag);
  EXPECT_EQ((*light)->values[0], 1u);
  EXPECT_EQ((*light)->values[13], 14u);
  ASSERT_NE((*light)->def, nullptr);
  EXPECT_EQ(text_of((*light)->def->name), "ld");
  auto without = gfxworld::read_light(s, ZonePointer::inline_data());
  ASSERT_TRUE(without.has_value()) << without.error().text();
  EXPECT_EQ((*without)->def, nullptr);
  const Addr first_addr{ZoneBlock::Virtual, first.offset};
  // Reading by address returns the same object as the first read and consumes nothing from the
  // stream.
  EXPECT_EQ(gfxworld::read_light(s, ZonePointer::at(first_addr))->get(), light->get());
  // The sub-record form has no insert variant, so that pointer is refused as a bad one.
  EXPECT_EQ(gfxworld::read_light(s, ZonePointer::insert()).error(), ZoneError::bad_pointer(kInsert));
  // The definition read for the light was not registered: the place of its header names nothing.
  EXPECT_EQ(zone_stream::read_lightdef_ref(s, ZonePointer::at({ZoneBlock::Temp, 0})).error(),
            ZoneError::bad_offset({ZoneBlock::Temp, 0}));
}

// Reads the name pointer from the first 4 bytes of the header and ignores the rest, whatever the
// header size. The text "bad" makes it fail on purpose, so that a test can see an error from a
// body reader come back through read_asset.
ZoneResult<LargeRecord> large_body(ZoneStream& s, RecordCursor& header) {
  auto name = zone_stream::read_ptr(header);
  if (!name) return std::unexpected(name.error());
  auto text = zone_stream::read_cstring(s, *name);
  if (!text) return std::unexpected(text.error());
  // The middle check guards the dereference, as a name can be absent without being an error.
  if (text && *text && **text == "bad") return std::unexpected(ZoneError::invalid("bad body"));
  return LargeRecord{std::move(*text)};
}

// An inline name word padded with zeros to the given size, so 284 gives 4 + 280 bytes. The size
// must be at least 4, since the unsigned subtraction would wrap below that.
std::vector<std::uint8_t> large_header(std::uint32_t size) {
  util::ByteWriter w;
  w.u32(kInline).zeros(size - 4);
  return w.take();
}

ZoneResult<std::shared_ptr<const LargeRecord>> read_large(ZoneStream& s, ZonePointer pointer, std::uint32_t size) {
  return zone_stream::read_asset<LargeRecord>(s, std::nullopt, pointer, 4, size, true, large_body);
}

// Writes three records and reads them back in the same order: one inline, one behind an insert,
// and one whose body fails. The sizes differ so that the Temp figures can be told apart.
TEST(LargeReferences, OnlyAnInsertRegistersTheRecordAndTheHeaderIsGivenBack) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  const W::Place inline_header = zw.begin_asset(large_header(284));
  zw.string("map");
  zw.end_asset();
  zw.begin_asset(large_header(732), true);
  // The slot's place has to be taken while this is still the latest insert; it is the address
  // under which the record is looked up later.
  const W::Place slot = zw.last_alias();
  zw.string("world");
  zw.end_asset();
  zw.begin_asset(large_header(2168));
  zw.string("bad");
  zw.end_asset();

  ZoneStream s = stream_of(zw);
  auto map = read_large(s, ZonePointer::inline_data(), 284);
  ASSERT_TRUE(map.has_value()) << map.error().text();
  EXPECT_EQ(text_of((*map)->name), "map");
  // Block 0 is Temp. Its cursor is back at 0 once the record is read, so the next header reuses
  // the same space.
  EXPECT_EQ(s.block_cursors[0], 0u);
  auto world = read_large(s, ZonePointer::insert(), 732);
  ASSERT_TRUE(world.has_value()) << world.error().text();
  const Addr slot_addr{ZoneBlock::Virtual, slot.offset};
  EXPECT_EQ(read_large(s, ZonePointer::at(slot_addr), 732)->get(),
            world->get());
  const Addr header_addr{ZoneBlock::Temp, inline_header.offset};
  // The inline record was read successfully, yet its header address resolves to nothing.
  // Registering it would be wrong, because the next header overwrites that place.
  EXPECT_EQ(read_large(s, ZonePointer::at(header_addr), 284).error(),
            ZoneError::bad_offset(header_addr));
  // A null pointer is a success that holds a null record, not an error.
  EXPECT_EQ(read_large(s, ZonePointer::null(), 284)->get(), nullptr);
  EXPECT_EQ(read_large(s, ZonePointer::inline_data(), 2168).error(),
            ZoneError::invalid("bad body"));
  // The peak is the largest header, not the sum of 284, 732 and 2168 (3184), which confirms that
  // the headers never overlapped in time.
  EXPECT_EQ(s.high_water[0], 2168u);
}

}  // namespace
}  // namespace assets::zone
