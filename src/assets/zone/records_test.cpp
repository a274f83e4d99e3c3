// The record readers of materials, technique sets, images, water, fonts, localized strings and sounds,
// reached through their asset-list entries. Each kind has one zone written out by hand, byte by byte,
// which the test kit's writer must reproduce and the reader must decode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "assets/vfs/search_path.h"
#include "assets/zone/db.h"
#include "assets/zone/font.h"
#include "assets/zone/image.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/records_test.h"
#include "assets/zone/sound.h"
#include "assets/zone/techset.h"
#include "assets/zqi/load.h"
#include "testkit/heap.h"
#include "testkit/install_tree.h"
#include "testkit/zqi_writer.h"

namespace assets::zone {
namespace {

// The bytes are laid out in stream order while two block cursors advance: the asset-list entry and
// the name go to Virtual, the headers and pixels to Temp. The result is used twice, first as the
// answer the writer must produce and then as the decoder's input, so a mistake that writer and
// reader have in common still shows up against the literal bytes.
TEST(Images, AHandWrittenImageWithItsPixels) {
  Hand h = zone_of({W::kImage});                                          // Virtual 0: the entry
  h.u32(3).u32(kInline).u16(0).u8(0).u8(2).u8(0).zeros(3).u32(0).u32(0);  // Temp 0: the image header
  // The name word closes the 36-byte image header and the load definition's word stands at byte 4,
  // yet the name's text is read first. The order of words in a header is therefore not the order
  // of the data behind them, and the next three lines must keep this sequence.
  h.u16(2).u16(1).u16(1).u8(5).u8(0).u32(kInline);
  h.text("img");                                        // Virtual 8
  // A 16-byte load definition: the level count, a zero byte, three 16-bit dimensions, the format
  // and the number of pixel bytes. That last 4 has to match the run of pixels written after it,
  // because the reader takes its length from here.
  h.u8(1).u8(0).u16(2).u16(1).u16(1).u32(0x15).u32(4);  // Temp 36: the load definition
  h.u8(10).u8(20).u8(30).u8(40);                        // Temp 52: its pixels
  // The declared sizes of the nine blocks, Temp first and Virtual fifth. Temp holds 36 bytes of
  // header, 16 of load definition and 4 pixels, 56 in all; Virtual holds the 8-byte entry and
  // "img" with its terminating zero, 12 in all.
  const auto body = h.body({56, 0, 0, 0, 12, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kImage});
  zw.image({.name = "img",
            .map_type = 3,
            .semantic = 2,
            .category = 5,
            .width = 2,
            .height = 1,
            .depth = 1,
            .load_def = W::Ref<W::LoadDef>::of({.dimensions = {2, 1, 1}, .format = 0x15, .pixels = {10, 20, 30, 40}})});
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_EQ(decoded.summary->high_water[0], 56u);
  // Temp is reused from asset to asset. Its cursor is back at 0 when the entry is done, and the
  // high-water mark alone remembers the 56 bytes. The offsets in the tests with two entries depend
  // on this rewind.
  EXPECT_EQ(decoded.summary->block_cursors[0], 0u);
  const auto image = decoded.get<GfxImage>(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::GfxImage);
  EXPECT_EQ(text_of(image->name), "img");
  EXPECT_EQ(image->map_type, 3u);
  EXPECT_EQ(image->semantic, 2);
  EXPECT_EQ(image->category, 5);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->depth, 1);
  ASSERT_NE(image->load_def, nullptr);
  EXPECT_EQ(image->load_def->level_count, 1);
  EXPECT_EQ(image->load_def->dimensions, (std::array<std::uint16_t, 3>{2, 1, 1}));
  EXPECT_EQ(image->load_def->format, 0x15u);
  EXPECT_EQ(image->load_def->data, (util::ByteList{10, 20, 30, 40}));
}

// The first zone has four forms of the load definition word side by side: insert, address, null
// and inline. Sharing is proved by comparing pointers, since equal contents could also come from
// two separate copies.
TEST(Images, ALoadDefinitionIsSharedThroughItsInsertSlotOnly) {
  ZoneWriter zw;
  zw.begin({}, {W::kImage, W::kImage, W::kImage, W::kImage});
  // The writer fills this place in while it writes image "a", so the address word can be taken
  // from it only after that call. Moving the second image up would read a place that nobody has
  // set yet.
  W::Place def_slot;
  zw.image({.name = "a", .load_def = W::Ref<W::LoadDef>::insert({.format = 7, .pixels = {1, 2, 3}}, &def_slot)});
  zw.image({.name = "b", .load_def = W::Ref<W::LoadDef>::at(def_slot.word())});
  zw.image({.name = "none"});
  zw.image({.name = "c", .load_def = W::Ref<W::LoadDef>::of({.pixels = {9}})});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  ASSERT_NE(decoded.get<GfxImage>(0)->load_def, nullptr);
  EXPECT_EQ(decoded.get<GfxImage>(1)->load_def, decoded.get<GfxImage>(0)->load_def);
  EXPECT_EQ(decoded.get<GfxImage>(1)->load_def->data, (util::ByteList{1, 2, 3}));
  EXPECT_EQ(decoded.get<GfxImage>(2)->load_def, nullptr);

  // An inline definition is registered nowhere: its header's place in Temp names nothing.
  ZoneWriter again;
  again.begin({}, {W::kImage, W::kImage});
  again.image({.name = "c", .load_def = W::Ref<W::LoadDef>::of({.pixels = {9}})});
  // 36 is the size of an image header, so the first image's load definition did start at this Temp
  // offset. The word itself is well formed and is decoded into block and offset; it is the lookup
  // that finds nothing there, which is why the error is a bad offset and not a bad pointer.
  again.image({.name = "d", .load_def = W::Ref<W::LoadDef>::at(W::address_word(Block::Temp, 36))});
  const auto refused = decode(again);
  ASSERT_FALSE(refused.summary.has_value());
  EXPECT_EQ(refused.summary.error(), ZoneError::bad_offset({ZoneBlock::Temp, 36}));
}

TEST(Fonts, NullWordsLeaveFieldsAbsent) {
  ZoneWriter zw;
  zw.begin({}, {W::kFont, W::kLocalize, W::kLocalize});
  // A null glyph word wins over the count of 3: no glyph bytes are read. The font still gets an
  // empty list, not a null one, so callers may dereference it without a check. Texts differ, as
  // the last checks show: a null word there leaves the shared text itself null.
  zw.font({.name = "f", .glyphs_word = 0, .glyph_count = 3});
  zw.localize({.key = "ONLY_A_KEY"});
  zw.localize({});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_TRUE(decoded.get<Font>(0)->glyphs->empty());
  EXPECT_EQ(decoded.get<Font>(0)->find_glyph(' '), nullptr);
  EXPECT_EQ(decoded.get<Localize>(1)->text, nullptr);
  EXPECT_EQ(text_of(decoded.get<Localize>(1)->key), "ONLY_A_KEY");
  EXPECT_EQ(decoded.get<Localize>(2)->key, nullptr);
}

// The zone reader and the image loader meet only through the image's name here. Decoding receives
// no file system, so it cannot open the image file; it leaves the load definition null, and the
// pixels are then fetched separately under the name it decoded.
TEST(Images, AnImageWithoutPixelsInTheZoneLoadsFromTheImageFileOfItsName) {
  testkit::InstallTree install;
  const std::vector<std::uint8_t> rgba = {3, 2, 1, 9};
  install.minimal();
  // The path is the image name "wall" placed between main/images/ and .zqi. If the name in the
  // material below changes, this path must change with it, or the load at the end finds no file.
  install.file("main/images/wall.zqi",
               testkit::zqi_file({.format = 1, .flags = zqi::kFlagSingleLevel, .width = 1, .height = 1},
                                 std::vector<std::vector<std::uint8_t>>{testkit::zqi_plain_pixels(1, rgba)}));
  ZoneWriter zw;
  zw.begin({}, {W::kMaterial});
  zw.material(
      {.name = "wall", .textures = {{.image = W::Ref<W::Image>::of({.name = "wall", .width = 1, .height = 1})}}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto image = (*decoded.get<Material>(0)->textures)[0].image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->load_def, nullptr);
  const auto vfs = vfs::open_base(install.root(), 0);
  ASSERT_TRUE(vfs) << vfs.error().text();
  const auto pixels = zqi::load_image(*vfs, *image->name, 0);
  ASSERT_TRUE(pixels) << pixels.error().text();
  EXPECT_EQ(pixels->width, image->width);
  // The plain pixels were packed from the same four values, so getting them back in this order
  // also covers the channel order, which four distinct numbers make visible: any swap of 3, 2, 1
  // and 9 would fail.
  EXPECT_EQ(pixels->surfaces[0].pixels, rgba);
}

TEST(Materials, AHandWrittenMaterialWithAWaterSlotAndSixteenAlignedConstants) {
  // The header that follows is 80 bytes, all of Temp's declared size. Its 64-bit draw_surf is
  // written as two words, the low half first: 0x05060708 and then 0x01020304 read back as
  // 0x0102030405060708.
  Hand h = zone_of({W::kMaterial});  // Virtual 0: the entry
  // Temp 0: the material header.
  h.u32(kInline).u8(1).u8(2).u8(3).u8(4).u32(0x05060708).u32(0x01020304).u32(0x11).u16(0x22).zeros(2);
  for (std::uint8_t i = 0; i < 34; ++i) h.u8(i);
  // Three counts of 1 for textures, constants and state bits, then the flags, the camera region
  // and a zero byte. Of the four words behind them the first, for the technique set, is null; the
  // other three are inline and announce data that follows in the same order as their counts.
  h.u8(1).u8(1).u8(1).u8(5).u8(6).u8(0).u32(0).u32(kInline).u32(kInline).u32(kInline);
  // "m" and its zero end at Virtual 10, and the texture slot starts at 12. Alignment moves the
  // block cursor without taking bytes from the stream, so nothing is written for the gap. Filler
  // bytes here would shift all that follows.
  h.text("m");                                              // Virtual 8
  h.u32(0xAABBCCDD).u8(0).u8(1).u8(2).u8(11).u32(kInline);  // Virtual 12: the texture slot
  // The water record is 68 bytes, from 24 to 92: 48 on this line, then the four code constants and
  // a null image word. The two inline words near its start stand for h0 and w_term, whose grids of
  // 1 × 1 cells follow as one pair of floats and one float.
  h.f32(1).u32(kInline).u32(kInline).u32(1).u32(1).f32(2).f32(3).f32(4).f32(5).f32(0).f32(1).f32(0.5f);  // Virtual 24
  h.f32(1).f32(2).f32(3).f32(4).u32(0);
  h.f32(0.25f).f32(0.75f);                                                                // Virtual 92: h0
  h.f32(0.5f);                                                                            // Virtual 100: w_term
  // w_term ends at 104, but constants are aligned to 16, so they begin at 112. With an alignment
  // of 4 they would begin at 104 and the declared Virtual size of 152 would no longer come out.
  // One constant is 32 bytes: the hash, 12 bytes of name and four floats.
  h.u32(7).u8('c').u8('o').u8('l').u8('o').u8('r').zeros(7).f32(1).f32(0).f32(0).f32(1);  // Virtual 112
  h.u32(0x11223344).u32(0x55667788);                                                      // Virtual 144: the state bits
  const auto body = h.body({80, 0, 0, 0, 152, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kMaterial});
  W::Material m{.name = "m",
                .game_flags = 1,
                .sort_key = 2,
                .atlas_rows = 3,
                .atlas_columns = 4,
                .draw_surf = 0x0102030405060708ull,
                .surface_type_bits = 0x11,
                .hash_index = 0x22};
  for (std::uint8_t i = 0; i < 34; ++i) m.state_bits_entry[i] = i;
  m.state_flags = 5;
  m.camera_region = 6;
  m.textures = {{.name_hash = 0xAABBCCDD,
                 .name_end = 1,
                 .sampler_state = 2,
                 .semantic = 11,
                 .water = W::Ref<W::Water>::of({.float_time = 1,
                                                .m = 1,
                                                .n = 1,
                                                .lx = 2,
                                                .lz = 3,
                                                .gravity = 4,
                                                .wind_velocity = 5,
                                                .wind_direction = {0, 1},
                                                .amplitude = 0.5f,
                                                .code_constant = {1, 2, 3, 4},
                                                .h0 = {{0.25f, 0.75f}},
                                                .w_term = {0.5f}})}};
  m.constants = {{.name_hash = 7, .name = "color", .literal = {1, 0, 0, 1}}};
  m.state_bits = {{0x11223344, 0x55667788}};
  zw.material(m);
  // Compared before decoding, so a difference here points at the writer or at the hand-written
  // bytes and leaves the reader out of it.
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto material = decoded.get<Material>(0);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(text_of(material->name), "m");
  EXPECT_EQ(material->game_flags, 1);
  EXPECT_EQ(material->sort_key, 2);
  EXPECT_EQ(material->atlas_rows, 3);
  EXPECT_EQ(material->atlas_columns, 4);
  EXPECT_EQ(material->draw_surf, 0x0102030405060708ull);
  EXPECT_EQ(material->surface_type_bits, 0x11u);
  EXPECT_EQ(material->hash_index, 0x22);
  EXPECT_EQ(material->state_bits_entry[33], 33);
  EXPECT_EQ(material->state_flags, 5);
  EXPECT_EQ(material->camera_region, 6);
  EXPECT_EQ(material->technique_set, nullptr);
  ASSERT_EQ(material->textures->size(), 1u);
  const TextureDef& slot = (*material->textures)[0];
  EXPECT_EQ(slot.name_hash, 0xAABBCCDDu);
  EXPECT_EQ(slot.name_end, 1);
  EXPECT_EQ(slot.sampler_state, 2);
  ASSERT_TRUE(slot.is_water());
  const auto water = slot.water();
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->m, 1);
  EXPECT_EQ(water->gravity, 4);
  EXPECT_EQ(water->wind_direction, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(water->code_constant, (std::array<float, 4>{1, 2, 3, 4}));
  ASSERT_NE(water->h0_at(0, 0), nullptr);
  EXPECT_EQ(*water->h0_at(0, 0), (F32Pair{0.25f, 0.75f}));
  EXPECT_EQ(*water->w_term_at(0, 0), 0.5f);
  // The grid has one row and one column, so column 1 lies outside it. The accessor answers null
  // instead of reaching past the single cell, and the checks above test it for null before they
  // dereference.
  EXPECT_EQ(water->h0_at(0, 1), nullptr);
  EXPECT_EQ(water->image, nullptr);
  ASSERT_EQ(material->constants->size(), 1u);
  const ConstantDef& constant = (*material->constants)[0];
  EXPECT_EQ(constant.name_hash, 7u);
  // The name field is 12 bytes wide and this constructor stops at the first zero. That works
  // because "color" leaves seven zero bytes behind it; a name filling all 12 bytes would need an
  // explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(constant.name.data())), "color");
  EXPECT_EQ(constant.literal, (std::array<float, 4>{1, 0, 0, 1}));
  ASSERT_EQ(material->state_bits->size(), 1u);
  EXPECT_EQ((*material->state_bits)[0].words, (std::array<std::uint32_t, 2>{0x11223344, 0x55667788}));
}

TEST(TechniqueSets, AHandWrittenTechniqueSet) {
  Hand h = zone_of({W::kTechset});                   // Virtual 0: the entry
  h.u32(kInline).u8(9).u8(1).zeros(6).u32(kInline);  // Temp 0: the header, slot 0 inline
  // With slot 0 inline on the line above, these 33 null words make 34 slots. The header comes to
  // 12 + 34 × 4 = 148 bytes, the whole of Temp, and everything behind the slots lives in Virtual.
  h.zeros(33 * 4);
  h.text("t");                                                                 // Virtual 8
  h.u32(kInline).u16(1).u16(1);                                                // Virtual 12: the technique
  // A 20-byte pass: words for the declaration, the vertex shader and the null pixel shader, then
  // three argument counts (1 per primitive, 0 per object, 0 stable), the sampler flags and the
  // argument word. Declaration, shader and arguments then follow in the order of their words.
  h.u32(kInline).u32(kInline).u32(0).u8(1).u8(0).u8(0).u8(0x40).u32(kInline);  // Virtual 20: its pass
  h.u8(2).u8(1).u8(1).u8(0);                                                   // Virtual 40: the vertex declaration
  for (std::uint8_t i = 0; i < 32; ++i) h.u8(i);
  h.zeros(64);
  // 16 bytes, with two small numbers at the end: the program's length, 1, counted in 32-bit words
  // and not in bytes, and then the renderer value 3. The name's text comes before the program, and
  // ends at 159, so the program is aligned to 160.
  h.u32(kInline).u32(0).u32(kInline).u16(1).u16(3);  // Virtual 140: the vertex shader
  h.text("vs");                                      // Virtual 156
  h.u32(0xFFFE0300);                                 // Virtual 160: its program
  h.u16(7).u16(4).u32(kInline);                      // Virtual 164: the argument
  h.f32(1).f32(2).f32(3).f32(4);                     // Virtual 172: its literal
  // The technique's name comes last, after its passes and all they refer to, although its word is
  // the first of the technique. The set's own name, in contrast, came before its techniques. The
  // three bytes end at 191, the declared size.
  h.text("tq");                                      // Virtual 188
  const auto body = h.body({148, 0, 0, 0, 191, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kTechset});
  W::TechniqueSet t{.name = "t", .world_vert_format = 9, .has_been_uploaded = true};
  W::VertexDecl decl{.stream_count = 2, .has_optional_source = true, .is_loaded = true};
  for (std::uint8_t i = 0; i < 32; ++i) decl.routing[i] = i;
  W::Pass pass{.vertex_decl = W::Ref<W::VertexDecl>::of(decl),
               .vertex_shader = W::Ref<W::Shader>::of({.name = "vs", .load_for_renderer = 3, .program = {0xFFFE0300}}),
               .per_prim = 1,
               .custom_sampler_flags = 0x40,
               .args = {{.kind = 7, .dest = 4, .literal = W::Ref<W::Literal>::of({1, 2, 3, 4})}}};
  t.techniques[0] = W::Ref<W::Technique>::of({.name = "tq", .flags = 1, .passes = {pass}});
  zw.technique_set(t);
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto set = decoded.get<TechniqueSet>(0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(text_of(set->name), "t");
  EXPECT_EQ(set->world_vert_format, 9);
  EXPECT_TRUE(set->has_been_uploaded);
  // Starts at 1 because slot 0 holds the one technique. The null words must leave their slots
  // empty and must not repeat the technique before them.
  for (std::size_t i = 1; i < kTechniqueSlotCount; ++i) EXPECT_EQ(set->techniques[i], nullptr);
  const auto technique = set->techniques[0];
  ASSERT_NE(technique, nullptr);
  EXPECT_EQ(text_of(technique->name), "tq");
  EXPECT_EQ(technique->flags, 1);
  ASSERT_EQ(technique->passes.size(), 1u);
  const Pass& p = technique->passes[0];
  ASSERT_NE(p.vertex_decl, nullptr);
  EXPECT_EQ(p.vertex_decl->stream_count, 2);
  EXPECT_TRUE(p.vertex_decl->has_optional_source);
  // The routing bytes were written as 0 to 31 and are read as 16 pairs, so pair 15 holds bytes 30
  // and 31. Checking the last pair shows that the pairs are neither shifted nor cut short.
  EXPECT_EQ(p.vertex_decl->routing[15], (std::array<std::uint8_t, 2>{30, 31}));
  ASSERT_NE(p.vertex_shader, nullptr);
  EXPECT_EQ(text_of(p.vertex_shader->name), "vs");
  EXPECT_EQ(p.vertex_shader->load_for_renderer, 3);
  EXPECT_EQ(p.vertex_shader->program, (std::vector<std::uint32_t>{0xFFFE0300}));
  EXPECT_EQ(p.pixel_shader, nullptr);
  EXPECT_EQ(p.custom_sampler_flags, 0x40);
  ASSERT_EQ(p.args.size(), 1u);
  // The arguments are one list, and the three counts of the pass divide it into consecutive
  // stretches. With counts 1, 0 and 0 the single argument falls into the first stretch and the
  // stable one is empty.
  EXPECT_EQ(p.per_prim_args().size(), 1u);
  EXPECT_TRUE(p.stable_args().empty());
  EXPECT_EQ(p.args[0].kind, 7);
  EXPECT_EQ(p.args[0].dest, 4);
  const auto* literal = std::get_if<ShaderArgLiteral>(&p.args[0].value);
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(*literal->value, (ShaderLiteral{1, 2, 3, 4}));
}

TEST(Fonts, AHandWrittenFontAndLocalizedString) {
  Hand h = zone_of({W::kFont, W::kLocalize});                                                // Virtual 0: the entries
  h.u32(kInline).u32(16).u32(1).u32(0).u32(0).u32(kInline);                                  // Temp 0: the font header
  // The two entries take 16 bytes, so the name starts at 16 and ends at 18, and the 24-byte glyph
  // is aligned to 20. The texts of the localized string are not aligned: "Hello" starts at 44
  // where the glyph ends, and the key at 50.
  h.text("f");                                                                               // Virtual 16
  h.u16('A').u8(0xFF).u8(2).u8(9).u8(8).u8(10).u8(0x7F).f32(0).f32(0.5f).f32(0.25f).f32(1);  // Virtual 20
  // Temp has been rewound after the font, so this 8-byte header overlays the font's. Temp's
  // declared size is therefore the larger of the two, 24, and not their sum of 32.
  h.u32(kInline).u32(kInline);         // Temp 0: the localized string header
  h.text("Hello").text("MENU_HELLO");  // Virtual 44, 50
  const auto body = h.body({24, 0, 0, 0, 61, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kFont, W::kLocalize});
  zw.font({.name = "f",
           .pixel_height = 16,
           .glyphs = {{.code_point = 'A',
                       .offset_x = -1,
                       .offset_y = 2,
                       .advance = 9,
                       .width = 8,
                       .height = 10,
                       .unused = 0x7F,
                       .tex_rect = {0, 0.5f, 0.25f, 1}}}});
  zw.localize({.text = "Hello", .key = "MENU_HELLO"});
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto font = decoded.get<Font>(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::Font);
  EXPECT_EQ(text_of(font->name), "f");
  EXPECT_EQ(font->pixel_height, 16);
  EXPECT_EQ(font->material, nullptr);
  EXPECT_EQ(font->outline_material, nullptr);
  ASSERT_EQ(font->glyphs->size(), 1u);
  // Byte 7 is not part of the glyph.
  EXPECT_EQ((*font->glyphs)[0], (Glyph{'A', -1, 2, 9, 8, 10, {0, 0.5f, 0.25f, 1}}));
  // The result points into the font's own list, so it is valid only while that list lives. The
  // optional second argument is the index at which the search starts; an index past the end finds
  // nothing, as the two checks further down require.
  EXPECT_EQ(font->find_glyph('A'), &(*font->glyphs)[0]);
  EXPECT_EQ(font->find_glyph('B'), nullptr);
  EXPECT_EQ(font->find_glyph('A', 1), nullptr) << "a search from past the glyph";
  EXPECT_EQ(font->find_glyph('A', 7), nullptr) << "a start past the list";
  const auto localize = decoded.get<Localize>(1);
  ASSERT_NE(localize, nullptr);
  EXPECT_EQ(decoded.assets[1].kind, ZoneAssetKind::Localize);
  EXPECT_EQ(text_of(localize->text), "Hello");
  EXPECT_EQ(text_of(localize->key), "MENU_HELLO");
}

TEST(Sounds, AHandWrittenAliasListWithItsFileCurveAndSpeakerMap) {
  // The alias list and its files and speaker map lie in Virtual, but the curve's 72-byte record
  // goes to Temp behind the 12-byte sound header, giving 84. The curve is an asset in its own
  // right, as its own asset-list entry in the next test shows; its name still goes to Virtual.
  Hand h = zone_of({W::kSound});                     // Virtual 0: the entry
  h.u32(kInline).u32(kInline).u32(1);                // Temp 0: the sound header
  h.text("s");                                       // Virtual 8
  // An alias is 92 bytes, from 12 to 104. The sixteen plain values are written as 1 to 16 so that
  // a field read from the wrong offset shows a wrong number. Value 1 is at byte 20 and value 9 at
  // byte 52, in line with word_20 and words_52; the curve's word at byte 72 splits the run between
  // 13 and 14.
  h.u32(kInline).u32(0).u32(0).u32(0).u32(kInline);  // Virtual 12: the alias
  for (std::uint32_t v = 1; v <= 13; ++v) h.u32(v);
  h.u32(kInline).u32(14).u32(15).u32(16).u32(kInline);
  h.text("a");                                                   // Virtual 104
  h.u8(2).u8(1).u16(0).u32(kInline).u32(kInline);                // Virtual 108: the sound file
  h.text("f").text("x.wav");                                     // Virtual 120, 122
  h.u32(kInline).u32(12).f32(0).f32(1).f32(1).f32(0).zeros(48);  // Temp 12: the curve
  h.text("c");                                                   // Virtual 128
  // The speaker map takes 408 bytes: 8 for the flag and the name word, then four channel maps of
  // 100 each. It runs from 132 to 540, where its name begins.
  h.u8(1).zeros(3).u32(kInline);                                 // Virtual 132: the speaker map
  h.u32(7).u32(1).u32(2).u32(3).u32(4).zeros(80);                // its first channel map
  h.zeros(100);
  h.u32(1).zeros(96);  // byte 208: the second row
  h.zeros(100);
  h.text("sp");  // Virtual 540
  const auto body = h.body({84, 0, 0, 0, 543, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kSound});
  W::SoundAlias alias{.texts = {"a", std::nullopt, std::nullopt, std::nullopt},
                      .sound_file = W::Ref<W::SoundFile>::of({.kind = 2, .folder = "f", .file = "x.wav"})};
  for (std::uint32_t v = 0; v < 16; ++v) alias.values[v] = v + 1;
  alias.curve = W::Ref<W::SoundCurve>::of({.name = "c", .knot_count = 12, .knots = {{{0, 1}, {1, 0}}}});
  W::SpeakerMap map{.flag = true, .name = "sp"};
  // The writer numbers the four channel maps in a flat list and the reader arranges them as rows
  // of two: map 2 starts at byte 8 + 2 × 100 = 208 and becomes rows[1][0]. The 7 exceeds the six
  // entries a channel map has room for.
  map.maps[0] = {.entry_count = 7, .levels = {{{1, 2, 3, 4}}}};
  map.maps[2].entry_count = 1;
  alias.speaker_map = W::Ref<W::SpeakerMap>::of(map);
  zw.sound({.name = "s", .aliases = {alias}});
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto sound = decoded.get<Sound>(0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(text_of(sound->name), "s");
  ASSERT_EQ(sound->aliases->size(), 1u);
  const SoundAlias& a = (*sound->aliases)[0];
  EXPECT_EQ(text_of(a.name), "a");
  EXPECT_EQ(a.subtitle, nullptr);
  EXPECT_EQ(a.word_20, 1u);
  EXPECT_EQ(a.ranges, (std::array<std::uint32_t, 6>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(a.flags, 8u);
  EXPECT_EQ(a.words_52, (std::array<std::uint32_t, 4>{9, 10, 11, 12}));
  EXPECT_EQ(a.word_68, 13u);
  EXPECT_EQ(a.words_76, (std::array<std::uint32_t, 3>{14, 15, 16}));
  ASSERT_NE(a.sound_file, nullptr);
  EXPECT_EQ(a.sound_file->kind, SoundFileKind::Streamed);
  EXPECT_TRUE(a.sound_file->exists);
  EXPECT_EQ(text_of(a.sound_file->folder), "f");
  EXPECT_EQ(text_of(a.sound_file->file), "x.wav");
  ASSERT_NE(a.sound_curve, nullptr);
  EXPECT_EQ(text_of(a.sound_curve->name), "c");
  EXPECT_EQ(a.sound_curve->knot_count, 12u);
  // The stored count of 12 is kept as read, but the record has room for 8 knots, and the view of
  // used knots stops there. The channel map with its count of 7 behaves alike and shows 6. Code
  // that loops should go through these views and not through the raw counts.
  EXPECT_EQ(a.sound_curve->used_knots().size(), 8u);
  EXPECT_EQ(a.sound_curve->knots[1], (F32Pair{1, 0}));
  ASSERT_NE(a.speaker_map, nullptr);
  EXPECT_TRUE(a.speaker_map->flag);
  EXPECT_EQ(text_of(a.speaker_map->name), "sp");
  EXPECT_EQ(a.speaker_map->rows[0][0].entry_count, 7u);
  EXPECT_EQ(a.speaker_map->rows[0][0].used().size(), 6u);
  EXPECT_EQ(a.speaker_map->rows[0][0].entries[0], (SpeakerLevels{1, 2, {3, 4}}));
  EXPECT_EQ(a.speaker_map->rows[1][0].entry_count, 1u);
  EXPECT_EQ(a.speaker_map->rows[0][1].entry_count, 0u);
}

TEST(Sounds, AHandWrittenLoadedSoundAndCurve) {
  Hand h = zone_of({W::kLoadedSound, W::kSoundCurve});  // Virtual 0: the entries
  // Eleven words, 44 bytes; the fourth is the number of sample bytes and must agree with the
  // samples written two lines below. Header and samples come to 48, but the curve that reuses Temp
  // from 0 needs 72, so 72 is the declared size.
  h.u32(kInline).u32(1).u32(0).u32(4).u32(22050).u32(16).u32(1).u32(0xA).u32(0xB).u32(0).u32(kInline);  // Temp 0
  h.text("l");                                                                                          // Virtual 16
  h.u8(1).u8(2).u8(3).u8(4);                                                        // Temp 44: the samples
  h.u32(kInline).u32(3).f32(0).f32(1).f32(0.5f).f32(0.5f).f32(1).f32(0).zeros(40);  // Temp 0: the curve
  h.text("k");                                                                      // Virtual 18
  const auto body = h.body({72, 0, 0, 0, 20, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kLoadedSound, W::kSoundCurve});
  // Format, rate, bits and channels are left to the writer's defaults. The comparison with the
  // hand-written bytes fixes those defaults at 1, 22050, 16 and 1, so changing one of them in the
  // test kit breaks this test.
  zw.loaded_sound({.name = "l", .kept = {0xA, 0xB}, .data = {1, 2, 3, 4}});
  zw.sound_curve({.name = "k", .knot_count = 3, .knots = {{{0, 1}, {0.5f, 0.5f}, {1, 0}}}});
  EXPECT_EQ(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto loaded = decoded.get<LoadedSound>(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(text_of(loaded->name), "l");
  EXPECT_EQ(loaded->format, 1u);
  EXPECT_EQ(loaded->sample_rate, 22050u);
  EXPECT_EQ(loaded->bits_per_sample, 16u);
  EXPECT_EQ(loaded->channel_count, 1u);
  EXPECT_EQ(loaded->kept, (std::array<std::uint32_t, 2>{0xA, 0xB}));
  EXPECT_EQ(*loaded->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  const auto curve = decoded.get<SoundCurve>(1);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(text_of(curve->name), "k");
  // A count of 3 is below the room for 8, so the used knots end at the count and the five zero
  // knots behind them stay out of sight.
  ASSERT_EQ(curve->used_knots().size(), 3u);
  EXPECT_EQ(curve->used_knots()[1], (F32Pair{0.5f, 0.5f}));
}

// Builds a pass with one argument in each of the three groups: a literal, a code constant and a
// code sampler. Each pointer receives the place where that record was written, for a later
// reference by address; a caller that needs no address passes null. The places are filled when the
// pass is written out, not when this returns.
W::Pass full_pass(W::Place* decl, W::Place* vs, W::Place* ps, W::Place* literal) {
  return {.vertex_decl = W::Ref<W::VertexDecl>::of({.stream_count = 1}, decl),
          .vertex_shader = W::Ref<W::Shader>::of({.name = "vs", .program = {1, 2, 3}}, vs),
          .pixel_shader = W::Ref<W::Shader>::of({.name = "ps", .program = {4}}, ps),
          .per_prim = 1,
          .per_obj = 1,
          .stable = 1,
          .args = {{.kind = 1, .literal = W::Ref<W::Literal>::of({1, 1, 1, 1}, literal)},
                   {.kind = 3, .payload = 0x0302'0001},
                   {.kind = 4, .payload = 9}}};
}

// The pixel count is chosen freely and need not fit the 4 × 4 size: the bulky zone gives it 1 <<
// 20 bytes. Reading goes by the length in the load definition, not by width and height.
W::Image image_with_pixels(std::string name, std::size_t pixel_bytes) {
  return {.name = std::move(name),
          .width = 4,
          .height = 4,
          .load_def = W::Ref<W::LoadDef>::of({.format = 1, .pixels = std::vector<std::uint8_t>(pixel_bytes, 0x5A)})};
}

TEST(Materials, AnInlineTechniqueSetSharesDeclarationsShadersLiteralsAndImagesWithASecondMaterial) {
  ZoneWriter zw;
  zw.begin({}, {W::kMaterial, W::kMaterial});
  W::Place decl, vs, ps, literal, technique, field_image, slot_image;
  W::TechniqueSet first_set{.name = "first"};
  // The places handed over here are set during the first zw.material call. That is why the second
  // set is built after it: word() is evaluated on the spot, and earlier it would give an address
  // that does not exist yet.
  first_set.techniques[0] =
      W::Ref<W::Technique>::of({.name = "lit", .passes = {full_pass(&decl, &vs, &ps, &literal)}}, &technique);
  zw.material({.name = "a",
               .technique_set = W::Ref<W::TechniqueSet>::of(first_set),
               .textures = {{.image = W::Ref<W::Image>::of(image_with_pixels("wall", 16), &field_image)},
                            {.image = W::Ref<W::Image>::insert(image_with_pixels("floor", 16), &slot_image)}}});
  W::TechniqueSet second_set{.name = "second"};
  second_set.techniques[0] = W::Ref<W::Technique>::of(
      {.name = "again",
       .passes = {{.vertex_decl = W::Ref<W::VertexDecl>::at(decl.word()),
                   .vertex_shader = W::Ref<W::Shader>::at(vs.word()),
                   .pixel_shader = W::Ref<W::Shader>::at(ps.word()),
                   .stable = 1,
                   .args = {{.kind = 7, .literal = W::Ref<W::Literal>::at(literal.word())}}}}});
  // Slot 5 names a whole technique by address, while slot 0 is a new technique whose parts are
  // shared one by one. The two cover sharing at different depths, so slot 5 must equal the first
  // set's slot 0 and slot 0 must not.
  second_set.techniques[5] = W::Ref<W::Technique>::at(technique.word());
  zw.material({.name = "b",
               .technique_set = W::Ref<W::TechniqueSet>::of(second_set),
               .textures = {{.image = W::Ref<W::Image>::at(field_image.word())},
                            {.image = W::Ref<W::Image>::at(slot_image.word())}}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto a = decoded.get<Material>(0);
  const auto b = decoded.get<Material>(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a->technique_set, nullptr);
  ASSERT_NE(b->technique_set, nullptr);
  const Pass& first = a->technique_set->techniques[0]->passes[0];
  const Pass& second = b->technique_set->techniques[0]->passes[0];
  EXPECT_EQ(first.vertex_decl, second.vertex_decl);
  EXPECT_EQ(first.vertex_shader, second.vertex_shader);
  EXPECT_EQ(first.pixel_shader, second.pixel_shader);
  EXPECT_EQ(first.vertex_shader->program, (std::vector<std::uint32_t>{1, 2, 3}));
  // The two arguments have different kinds, 1 in the first pass and 7 in the second, but both
  // carry a literal. The pointers are compared, so the second must have found the first's record
  // and not read another.
  EXPECT_EQ(std::get<ShaderArgLiteral>(first.args[0].value).value,
            std::get<ShaderArgLiteral>(second.args[0].value).value);
  EXPECT_EQ(b->technique_set->techniques[5], a->technique_set->techniques[0]);
  ASSERT_EQ(first.args.size(), 3u);
  // The payload 0x03020001 splits into a 16-bit index in the low half, 1, and two bytes above it,
  // 2 and then 3.
  EXPECT_EQ(std::get<ShaderArgCodeConst>(first.args[1].value), (ShaderArgCodeConst{1, 2, 3}));
  EXPECT_EQ(std::get<ShaderArgCodeSampler>(first.args[2].value).sampler, 9u);
  // The views point into the one argument list and copy nothing. With counts 1, 1 and 1 the
  // per-object view starts at element 1 and the stable view at element 2, which also fixes the
  // order of the groups.
  EXPECT_EQ(first.per_obj_args().data(), &first.args[1]);
  EXPECT_EQ(first.stable_args().data(), &first.args[2]);
  // An inline image is known by the slot's field, an insert one by its alias slot.
  ASSERT_EQ(b->textures->size(), 2u);
  EXPECT_EQ((*b->textures)[0].image(), (*a->textures)[0].image());
  EXPECT_EQ((*b->textures)[1].image(), (*a->textures)[1].image());
  EXPECT_EQ(text_of((*a->textures)[1].image()->name), "floor");
}

TEST(Materials, WaterSlotsShareTheirRecordAndGridsOfAnySize) {
  ZoneWriter zw;
  zw.begin({}, {W::kMaterial, W::kMaterial});
  W::Place water_at;
  // The cell count is the product of the two sides, so -1 × -1 gives 1 and one cell of each grid
  // is read. The refusal of -1 × 2 in the damaged records below rests on the same product, which
  // is negative there.
  const W::Water grid{.m = -1, .n = -1, .h0 = {{1, 2}}, .w_term = {3}, .image = W::Ref<W::Image>::of({.name = "sea"})};
  zw.material({.name = "water",
               .textures = {{.semantic = 11, .water = W::Ref<W::Water>::of(grid, &water_at)},
                            {.semantic = 11, .image = W::Ref<W::Image>::of({.name = "not read"})},
                            {.semantic = 11, .water = W::Ref<W::Water>::of({.m = 0, .n = 7})}}});
  zw.material({.name = "again", .textures = {{.semantic = 11, .water = W::Ref<W::Water>::at(water_at.word())}}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto textures = decoded.get<Material>(0)->textures;
  ASSERT_EQ(textures->size(), 3u);
  const auto water = (*textures)[0].water();
  ASSERT_NE(water, nullptr);
  EXPECT_EQ((*decoded.get<Material>(1)->textures)[0].water(), water);
  // -1 × -1 is one cell, though no grid index reaches it.
  EXPECT_EQ(water->h0->size(), 1u);
  EXPECT_EQ(water->h0_at(0, 0), nullptr);
  EXPECT_EQ(text_of(water->image->name), "sea");
  // Semantic 11 reads water whatever the pointer was written for: a null one here.
  EXPECT_TRUE((*textures)[1].is_water());
  EXPECT_EQ((*textures)[1].water(), nullptr);
  // 0 × 7 is no cells at all. The water record still exists with an empty grid, unlike the slot
  // before it, which has no water record.
  EXPECT_TRUE((*textures)[2].water()->h0->empty());
}

// Everything that keeping data changes: pixels, programs, samples, constants, state bits, water grids.
ZoneWriter bulky_zone() {
  ZoneWriter zw;
  zw.begin({}, {W::kImage, W::kTechset, W::kMaterial, W::kLoadedSound});
  zw.image(image_with_pixels("pixels", 1 << 20));
  W::TechniqueSet set{.name = "set"};
  set.techniques[0] =
      W::Ref<W::Technique>::of({.name = "t", .passes = {full_pass(nullptr, nullptr, nullptr, nullptr)}});
  zw.technique_set(set);
  W::TechniqueSet inner{.name = "inner"};
  // Copies the reference, not an address, so the technique is written out a second time inside the
  // material's own set. The zone then has programs both under an entry of its own and nested in a
  // material.
  inner.techniques[1] = set.techniques[0];
  zw.material({.name = "m",
               .technique_set = W::Ref<W::TechniqueSet>::of(inner),
               .textures = {{.image = W::Ref<W::Image>::of(image_with_pixels("slot", 4096))},
                            {.semantic = 11,
                             .water = W::Ref<W::Water>::of({.m = 2,
                                                            .n = 3,
                                                            .gravity = 9,
                                                            .h0 = std::vector<std::array<float, 2>>(6),
                                                            .w_term = std::vector<float>(6, 1),
                                                            .image = W::Ref<W::Image>::of({.name = "w"})})}},
               .constants = {{.name = "c"}, {.name = "d"}},
               .state_bits = {{1, 2}}});
  zw.loaded_sound({.name = "samples", .data = std::vector<std::uint8_t>(1 << 20, 7)});
  return zw;
}

// The unwanted bytes still have to pass through the reader, because blocks and stream must advance
// alike or later addresses would be off. Equal consumed bytes, cursors and high-water marks prove
// that; the rest of the test shows which fields come out empty.
TEST(Records, WithoutKeepingDataTheSameBytesAreReadAndOnlyTheBulkIsDropped) {
  const ZoneWriter zw = bulky_zone();
  const auto body = zw.body();
  const auto kept = decode_body(body, Filter(true));
  // Measured after the first decode, whose two megabytes stay alive in "kept". Taken any earlier,
  // the difference would include them and the limit on what is held would fail.
  const std::size_t heap_before = testkit::heap_in_use();
  const auto dropped = decode_body(body, Filter(false));
  const std::size_t held = testkit::heap_in_use() - heap_before;
  ASSERT_TRUE(kept.summary.has_value()) << kept.summary.error().text();
  ASSERT_TRUE(dropped.summary.has_value()) << dropped.summary.error().text();
  EXPECT_EQ(dropped.summary->consumed, kept.summary->consumed);
  EXPECT_EQ(dropped.summary->block_cursors, kept.summary->block_cursors);
  EXPECT_EQ(dropped.summary->high_water, kept.summary->high_water);
  // The reader's marks are also compared with the writer's own count, block by block. Comparing
  // the two decodes with each other would not notice a mistake they both make.
  for (std::size_t b = 0; b < kZoneBlockCount; ++b)
    EXPECT_EQ(kept.summary->high_water[b], zw.high_water(static_cast<Block>(b)));
  // Two megabytes of pixels and samples are not held; the zone's own bytes are what remains.
  EXPECT_LT(held, body.size() / 2);

  const auto image = dropped.get<GfxImage>(0);
  // The load definition survives with its format and loses just its bytes. An empty data list
  // therefore does not mean that the image came without a definition.
  ASSERT_NE(image->load_def, nullptr);
  EXPECT_EQ(image->load_def->format, 1u);
  EXPECT_TRUE(image->load_def->data.empty());
  EXPECT_EQ(kept.get<GfxImage>(0)->load_def->data.size(), 1u << 20);

  const auto set = dropped.get<TechniqueSet>(1);
  const Pass& pass = set->techniques[0]->passes[0];
  EXPECT_EQ(text_of(pass.vertex_shader->name), "vs");
  EXPECT_TRUE(pass.vertex_shader->program.empty());
  EXPECT_EQ(pass.args.size(), 3u);
  EXPECT_EQ(kept.get<TechniqueSet>(1)->techniques[0]->passes[0].vertex_shader->program.size(), 3u);

  const auto material = dropped.get<Material>(2);
  EXPECT_EQ(text_of(material->name), "m");
  // The set nested in the material is gone, whereas the set that is an entry of its own, checked
  // above, keeps its passes and arguments. A null technique set here does not mean that the zone
  // had none.
  EXPECT_EQ(material->technique_set, nullptr);
  EXPECT_TRUE(material->constants->empty());
  EXPECT_TRUE(material->state_bits->empty());
  ASSERT_EQ(material->textures->size(), 2u);
  EXPECT_EQ(text_of((*material->textures)[0].image()->name), "slot");
  const auto water = (*material->textures)[1].water();
  EXPECT_TRUE(water->h0->empty());
  EXPECT_TRUE(water->w_term->empty());
  EXPECT_EQ(water->gravity, 9);
  // The record still describes a 2 × 3 grid, in which (1, 2) is the last cell, but the values were
  // dropped. The accessor has to go by what is held and answers null; in the kept decode the same
  // cell gives 1.
  EXPECT_EQ(water->h0_at(1, 2), nullptr);
  EXPECT_EQ(text_of(water->image->name), "w");
  const auto kept_material = kept.get<Material>(2);
  ASSERT_NE(kept_material->technique_set, nullptr);
  EXPECT_EQ(kept_material->constants->size(), 2u);
  EXPECT_EQ(kept_material->state_bits->size(), 1u);
  EXPECT_EQ(*(*kept_material->textures)[1].water()->w_term_at(1, 2), 1.0f);

  EXPECT_TRUE(dropped.get<LoadedSound>(3)->data->empty());
  EXPECT_EQ(kept.get<LoadedSound>(3)->data->size(), 1u << 20);
}

// A consumer that keeps only materials: a font and an image entry are read without keeping data, and a
// wanted material names what they read by address.
class MaterialsOnly final : public AssetFilter {
 public:
  bool wants(AssetType type) const override { return type == AssetType::Material; }
  bool keep_data() const override { return true; }
  // Refuses nested records of every type. The test below still expects the material's images and
  // water with their data, so this answer must not cost a wanted record the parts it refers to.
  bool wants_nested(AssetType) const override { return false; }
};

// At the time the font is read nobody can tell that a later material will point into it. If its
// pixels, grids, constants or state bits had been dropped as unwanted, the addresses would lead to
// empty records, so they must stay available until the wanted material asks for them.
TEST(Records, AWantedMaterialFindsWholeWhatAnUnwantedRecordReadBeforeIt) {
  ZoneWriter zw;
  zw.begin({}, {W::kImage, W::kFont, W::kMaterial});
  zw.image(image_with_pixels("entry", 64));
  W::Place image_at, water_at, constants_at, bits_at;
  zw.font({.name = "f",
           .material = W::Ref<W::Material>::of(
               {.name = "glyphs",
                .textures = {{.image = W::Ref<W::Image>::of(image_with_pixels("slot", 32), &image_at)},
                             {.semantic = 11,
                              .water = W::Ref<W::Water>::of({.m = 2, .n = 3, .h0 = std::vector<std::array<float, 2>>(6),
                                                             .w_term = std::vector<float>(6, 1)},
                                                            &water_at)}},
                .constants = {{.name = "c", .literal = {1, 2, 3, 4}}, {.name = "d"}},
                .state_bits = {{5, 6}},
                .constants_where = &constants_at,
                .state_bits_where = &bits_at})});
  // The blank constants and state bits only supply the counts, 2 and 1. With the two address words
  // set, the contents come from the arrays written with the font's material, as the literal 1, 2,
  // 3, 4 checked below shows.
  zw.material({.name = "kept",
               .textures = {{.image = W::Ref<W::Image>::at(image_at.word())},
                            {.image = W::Ref<W::Image>::at(zw.entry_slot(0).word())},
                            {.semantic = 11, .water = W::Ref<W::Water>::at(water_at.word())}},
               .constants = {{}, {}},
               .state_bits = {{}},
               .constants_word = constants_at.word(),
               .state_bits_word = bits_at.word()});
  const auto decoded = decode(zw, MaterialsOnly());
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  // Unwanted entries are not delivered, so the material, third in the zone, is found at index 0.
  ASSERT_EQ(decoded.assets.size(), 1u);
  const auto material = decoded.get<Material>(0);
  ASSERT_NE(material, nullptr);
  ASSERT_EQ(material->constants->size(), 2u);
  EXPECT_EQ((*material->constants)[0].literal, (std::array<float, 4>{1, 2, 3, 4}));
  ASSERT_EQ(material->state_bits->size(), 1u);
  EXPECT_EQ((*material->state_bits)[0].words, (std::array<std::uint32_t, 2>{5, 6}));
  ASSERT_EQ(material->textures->size(), 3u);
  const auto slot = (*material->textures)[0].image();
  const auto entry = (*material->textures)[1].image();
  ASSERT_TRUE(slot && slot->load_def && entry && entry->load_def);
  EXPECT_EQ(slot->load_def->data.size(), 32u);
  EXPECT_EQ(entry->load_def->data.size(), 64u);
  const auto water = (*material->textures)[2].water();
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->h0->size(), 6u);
  ASSERT_NE(water->w_term_at(1, 2), nullptr);
  EXPECT_EQ(*water->w_term_at(1, 2), 1.0f);
}

TEST(Sounds, AliasListsShareCurvesLoadedSoundsFilesAndSpeakerMapsByAddress) {
  ZoneWriter zw;
  zw.begin({}, {W::kSound, W::kSound, W::kSound, W::kSound, W::kLoadedSound});
  W::Place curve_field, file_at, map_at, loaded_field, data_slot, list_at;
  W::SoundAlias first{.texts = {"first", "subtitle", "next", "together"}};
  first.sound_file = W::Ref<W::SoundFile>::of(
      {.kind = 1,
       .loaded = W::Ref<W::LoadedSound>::of(
           {.name = "x.wav", .data = {1, 2}, .data_word = kInsert, .data_where = &data_slot}, &loaded_field)},
      &file_at);
  first.curve = W::Ref<W::SoundCurve>::of({.name = "fade"}, &curve_field);
  first.speaker_map = W::Ref<W::SpeakerMap>::of({.name = "stereo"}, &map_at);
  zw.sound({.name = "one", .aliases = {first}, .aliases_where = &list_at});
  W::SoundAlias second{.texts = {"second"}};
  second.sound_file = W::Ref<W::SoundFile>::at(file_at.word());
  second.curve = W::Ref<W::SoundCurve>::at(curve_field.word());
  second.speaker_map = W::Ref<W::SpeakerMap>::at(map_at.word());
  W::SoundAlias third{.texts = {"third"}};
  // A new sound file around an already read loaded sound. The checks want the file to be a
  // different record and its samples' owner to be the same one, so sharing at the inner level must
  // not merge the outer.
  third.sound_file = W::Ref<W::SoundFile>::of({.kind = 1, .loaded = W::Ref<W::LoadedSound>::at(loaded_field.word())});
  zw.sound({.name = "two", .aliases = {second, third}});
  // The first list again, by address, with a count that differs from its length.
  zw.sound({.name = "three", .aliases_word = list_at.word(), .alias_count = 4});
  // A count of 0 gives an empty list although the address is good. Together with the sound before
  // it this fixes the rule: any other count takes the registered list whole, here one alias where
  // 4 were announced, and zero takes nothing.
  zw.sound({.name = "four", .aliases_word = list_at.word(), .alias_count = 0});
  zw.loaded_sound({.name = "again", .data_word = data_slot.word()});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto one = decoded.get<Sound>(0);
  const auto two = decoded.get<Sound>(1);
  const SoundAlias& a = (*one->aliases)[0];
  const SoundAlias& b = (*two->aliases)[0];
  const SoundAlias& c = (*two->aliases)[1];
  EXPECT_EQ(text_of(a.chain_alias_name), "next");
  EXPECT_EQ(text_of(a.secondary_alias_name), "together");
  EXPECT_EQ(b.sound_file, a.sound_file);
  EXPECT_EQ(b.sound_curve, a.sound_curve);
  EXPECT_EQ(b.speaker_map, a.speaker_map);
  ASSERT_NE(c.sound_file, nullptr);
  // Both must hold: another file record here, and the very same loaded sound on the next line.
  EXPECT_NE(c.sound_file, a.sound_file);
  EXPECT_EQ(c.sound_file->loaded, a.sound_file->loaded);
  EXPECT_EQ(*a.sound_file->loaded->data, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(decoded.get<Sound>(2)->aliases, one->aliases);
  EXPECT_TRUE(decoded.get<Sound>(3)->aliases->empty());
  EXPECT_EQ(decoded.get<LoadedSound>(4)->data, a.sound_file->loaded->data);
}

TEST(Sounds, SoundFilesOfOtherKindsReadNothingMoreAndAnyFormatLoads) {
  ZoneWriter zw;
  zw.begin({}, {W::kSound, W::kLoadedSound});
  // Two words that are refused wherever a pointer without an insert form is expected. For kinds 0
  // and 3 they are plain bytes, so the zone must load; checking them as pointers regardless of
  // kind would turn this zone into an error.
  const std::array<std::uint32_t, 2> damaged = {0x90000001u, kInsert};
  zw.sound({.name = "s",
            .aliases = {{.sound_file = W::Ref<W::SoundFile>::of({.kind = 0, .words = damaged})},
                        {.sound_file = W::Ref<W::SoundFile>::of({.kind = 3, .exists = false, .words = damaged})}}});
  zw.loaded_sound({.name = "adpcm", .format = 3, .bits_per_sample = 4});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto aliases = decoded.get<Sound>(0)->aliases;
  EXPECT_EQ((*aliases)[0].sound_file->kind, SoundFileKind::None);
  EXPECT_TRUE((*aliases)[0].sound_file->exists);
  EXPECT_FALSE((*aliases)[1].sound_file->exists);
  EXPECT_EQ((*aliases)[1].sound_file->loaded, nullptr);
  EXPECT_EQ(decoded.get<LoadedSound>(1)->format, 3u);
  // The cursor agrees with the writer's, so nothing was read behind the two sound files. A stray
  // read could otherwise go unnoticed until some later record is out of step.
  EXPECT_EQ(decoded.summary->block_cursors[4], zw.cursor(Block::Virtual));
}

TEST(TechniqueSets, ASetOfNullSlotsLoadsWithAllSlotsEmpty) {
  ZoneWriter zw;
  zw.begin({}, {W::kTechset});
  zw.technique_set({.name = "empty"});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  for (const auto& technique : decoded.get<TechniqueSet>(0)->techniques) EXPECT_EQ(technique, nullptr);
}

TEST(Sounds, EmptyAliasListsReadNoAliasBytes) {
  ZoneWriter zw;
  zw.begin({}, {W::kSound, W::kSound});
  // A null word skips the list entirely, alignment included, which is why the next name starts at
  // 19 and not at 20. The announced count of 5 has no effect.
  zw.sound({.name = "ab", .aliases_word = 0, .alias_count = 5});  // Virtual 16: "ab", to 19
  // "c" ends at 21 and the inline list, though it has no aliases, still aligns the cursor to 24.
  // Skipping the alignment for an empty list would leave every later Virtual address three bytes
  // short.
  zw.sound({.name = "c"});                                        // Virtual 19: "c"; its empty list aligns to 24
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_TRUE(decoded.get<Sound>(0)->aliases->empty());
  EXPECT_TRUE(decoded.get<Sound>(1)->aliases->empty());
  EXPECT_EQ(decoded.summary->block_cursors[4], 24u);
  EXPECT_EQ(zw.cursor(Block::Virtual), 24u);
}

// The leading comma marks an entry as a mere reference: the record is to come from the database
// under the name without the comma. "Foo" is not filed, so the answer falls back on the sound
// called "null", and without that one the load fails.
TEST(Sounds, AMissingAliasListIsAnsweredFromTheDatabaseOnlyWhenTheNullSoundIsFiled) {
  for (const bool has_null : {true, false}) {
    SCOPED_TRACE(has_null);
    ZoneWriter zw;
    std::vector<std::uint32_t> types = {W::kSound};
    // The null sound has to come first in the zone, since a reference is answered with what has
    // been filed by then. This also makes "Foo" entry 1 in the decoded list.
    if (has_null) types.insert(types.begin(), W::kSound);
    zw.begin({}, types);
    if (has_null) zw.sound({.name = "null", .aliases = {W::SoundAlias{.texts = {"silence"}}}});
    zw.sound({.name = ",Foo"});
    AssetDb database;
    const auto decoded = decode_body(zw.body(), Filter(true, true), &database);
    if (!has_null) {
      ASSERT_FALSE(decoded.summary.has_value());
      EXPECT_EQ(decoded.summary.error(), ZoneError::missing_default(AssetType::Sound, "null", "Foo"));
      continue;
    }
    ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    const auto answered = decoded.get<Sound>(1);
    EXPECT_EQ(text_of(answered->name), "Foo");
    EXPECT_TRUE(answered->aliases->empty());
  }
}

// An insert word reads the record in place and also reserves a slot for it. The slot lies in
// Virtual, which is not rewound between assets, so the second font can still reach a material
// whose header was in Temp.
TEST(Materials, AnInsertMaterialIsOneRecordForEveryLaterAddressWord) {
  ZoneWriter zw;
  zw.begin({}, {W::kFont, W::kFont});
  W::Place slot;
  zw.font({.name = "a",
           .material = W::Ref<W::Material>::insert({.name = "glyphs"}, &slot),
           .outline_material = W::Ref<W::Material>::at(0)});
  zw.font({.name = "b",
           .material = W::Ref<W::Material>::at(slot.word()),
           .outline_material = W::Ref<W::Material>::at(slot.word())});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto material = decoded.get<Font>(0)->material;
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(decoded.get<Font>(0)->outline_material, nullptr);
  EXPECT_EQ(decoded.get<Font>(1)->material, material);
  EXPECT_EQ(decoded.get<Font>(1)->outline_material, material);
  EXPECT_EQ(slot.block, Block::Virtual);
}

// A renamed material is a copy of the top record with a new name; textures, constants, state bits
// and technique set are the same objects as in the source. They are shared as const, so neither
// material can change them for the other.
TEST(Materials, RenamingSharesEveryRecordButTheName) {
  Material source;
  source.name = std::make_shared<const std::string>("$default");
  source.sort_key = 7;
  source.technique_set = std::make_shared<const TechniqueSet>();
  source.textures = std::make_shared<const std::vector<TextureDef>>(1);
  source.constants = std::make_shared<const std::vector<ConstantDef>>(2);
  const auto renamed = db::rename_material(source, std::make_shared<const std::string>("brick"));
  EXPECT_EQ(*source.name, "$default");
  EXPECT_EQ(*renamed->name, "brick");
  EXPECT_EQ(renamed->sort_key, 7);
  EXPECT_EQ(renamed->technique_set, source.technique_set);
  EXPECT_EQ(renamed->textures, source.textures);
  EXPECT_EQ(renamed->constants, source.constants);
  EXPECT_EQ(renamed->state_bits, source.state_bits);
  // Even an unchanged name gives a new record. Callers may rely on never getting the source itself
  // back, and should not compare addresses to find out whether a rename had any effect.
  const auto same_name = db::rename_material(source, source.name);
  EXPECT_NE(same_name.get(), &source);
  EXPECT_EQ(same_name->name, source.name);
}

TEST(Materials, AFontsMissingMaterialIsTheDefaultUnderItsName) {
  ZoneWriter zw;
  zw.begin({}, {W::kMaterial, W::kFont});
  zw.material({.name = "$default", .textures = {{.image = W::Ref<W::Image>::of({.name = "$white"})}}});
  zw.font({.name = "fonts/small", .material = W::Ref<W::Material>::of({.name = ",Glyphs"})});
  AssetDb database;
  const auto decoded = decode_body(zw.body(), Filter(true, true), &database);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto fallback = decoded.get<Material>(0);
  const auto material = decoded.get<Font>(1)->material;
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(text_of(material->name), "Glyphs");
  EXPECT_EQ(material->textures, fallback->textures);
  // The answer is handed to the font but not filed, so a search for its name still fails and a
  // real material of that name can be added later. The next line searches in capitals and
  // succeeds, so lookups ignore case and the miss here is not a matter of spelling.
  EXPECT_EQ(db::find_asset(database, "glyphs"), nullptr);
  EXPECT_EQ(db::find_asset(database, "$DEFAULT"), fallback);
}

TEST(Records, DamagedRecordsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(ZoneWriter&)> write;
    std::uint32_t type;
    ZoneError error;
  };
  // Wraps one pass in the smallest set that can carry it, one technique in slot 0. The argument
  // and shader cases below state just the field that is damaged.
  const auto set_with = [](W::Pass pass) {
    W::TechniqueSet set{.name = "s"};
    set.techniques[0] = W::Ref<W::Technique>::of({.name = "t", .passes = {std::move(pass)}});
    return set;
  };
  // Each row damages one thing and names the exact error, so a refusal for another reason fails
  // too. In address words the top four bits are the block and the rest is the offset plus one:
  // 0x90000001 asks for block 9, while blocks run from 0 to 8. The alias count of 46,684,428 is
  // the smallest whose bytes overflow: times 92 it is 4,294,967,376, just above 2^32.
  const Case cases[] = {
      {"a negative glyph count, before the name",
       [](ZoneWriter& zw) { zw.font({.name = "f", .glyphs_word = 0, .glyph_count = -1}); }, W::kFont,
       ZoneError::invalid("negative glyph count")},
      {"a font material word past the blocks",
       [](ZoneWriter& zw) { zw.font({.name = "f", .material = W::Ref<W::Material>::at(0x90000001u)}); }, W::kFont,
       ZoneError::bad_pointer(0x90000001u)},
      {"a negative alias count", [](ZoneWriter& zw) { zw.sound({.name = "s", .alias_count = -1}); }, W::kSound,
       ZoneError::invalid("negative sound alias count")},
      {"an alias count whose bytes pass 32 bits, before any is read",
       [](ZoneWriter& zw) { zw.sound({.name = "s", .alias_count = 46'684'428}); }, W::kSound,
       ZoneError::invalid("array too large")},
      {"an alias list behind an insert word",
       [](ZoneWriter& zw) { zw.sound({.name = "s", .aliases_word = kInsert, .alias_count = 1}); }, W::kSound,
       ZoneError::bad_pointer(kInsert)},
      {"a streamed sound file's second word past the blocks, before either text",
       [](ZoneWriter& zw) {
         // The first word is good and the second is not. The error must come up before the
         // folder's text is read, so both words are checked together ahead of either text.
         zw.sound({.name = "s",
                   .aliases = {{.sound_file = W::Ref<W::SoundFile>::of(
                                    {.kind = 2, .folder = "d", .words = {{kInline, 0x90000001u}}})}}});
       },
       W::kSound, ZoneError::bad_pointer(0x90000001u)},
      {"a sound file behind an insert word",
       [](ZoneWriter& zw) { zw.sound({.name = "s", .aliases = {{.sound_file = W::Ref<W::SoundFile>::at(kInsert)}}}); },
       W::kSound, ZoneError::bad_pointer(kInsert)},
      {"a water grid of 2^32 cells",
       [](ZoneWriter& zw) {
         // 65536 × 65536 is 2^32, which is 0 in 32 bits. Multiplied in that width the grid would
         // pass for an empty one, so the product has to be formed in a wider type before it is
         // checked.
         zw.material(
             {.name = "m", .textures = {{.semantic = 11, .water = W::Ref<W::Water>::of({.m = 65536, .n = 65536})}}});
       },
       W::kMaterial, ZoneError::invalid("bad water grid")},
      {"a negative water grid",
       [](ZoneWriter& zw) {
         zw.material({.name = "m", .textures = {{.semantic = 11, .water = W::Ref<W::Water>::of({.m = -1, .n = 2})}}});
       },
       W::kMaterial, ZoneError::invalid("bad water grid")},
      {"a water source behind an insert word",
       [](ZoneWriter& zw) {
         zw.material({.name = "m", .textures = {{.semantic = 11, .water = W::Ref<W::Water>::at(kInsert)}}});
       },
       W::kMaterial, ZoneError::bad_pointer(kInsert)},
      {"a constants word past the blocks, before the name",
       [](ZoneWriter& zw) { zw.material({.name = "m", .constants_word = 0x90000001u}); }, W::kMaterial,
       ZoneError::bad_pointer(0x90000001u)},
      {"an image name word in block 10 beside a good load definition",
       [](ZoneWriter& zw) {
         // The name word is the last of the header, and the load definition beside it is valid.
         // The bad word must be refused all the same.
         zw.image({.name = "i", .load_def = W::Ref<W::LoadDef>::of({}), .name_word = 0xA0000001u});
       },
       W::kImage, ZoneError::bad_pointer(0xA0000001u)},
      {"a material named by the Temp place of an inline one",
       [](ZoneWriter& zw) {
         // The first font's header fills Temp 0 to 24, so its inline material starts at 24. By the
         // time the second font uses that address, Temp has been rewound and the offset names
         // nothing. The place is set by the first call and used by the second, so the two must
         // stay in this order.
         W::Place temp;
         zw.font({.name = "f", .material = W::Ref<W::Material>::of({.name = "m"}, &temp)});
         zw.font({.name = "g", .material = W::Ref<W::Material>::at(temp.word())});
       },
       W::kFont, ZoneError::bad_offset({ZoneBlock::Temp, 24})},  // after the first font's header
      {"a technique behind an insert word",
       [](ZoneWriter& zw) {
         // Techniques may be inline or shared by address but have no insert form, so the insert
         // word is refused as a pointer. Slot 3 shows that the check also covers slots behind null
         // ones.
         W::TechniqueSet set{.name = "s"};
         set.techniques[3] = W::Ref<W::Technique>::at(kInsert);
         zw.technique_set(set);
       },
       W::kTechset, ZoneError::bad_pointer(kInsert)},
      {"an argument kind of 8",
       [&](ZoneWriter& zw) { zw.technique_set(set_with({.stable = 1, .args = {{.kind = 8}}})); }, W::kTechset,
       ZoneError::invalid("unknown shader argument type")},
      {"a literal argument without its literal",
       [&](ZoneWriter& zw) { zw.technique_set(set_with({.per_obj = 1, .args = {{.kind = 7}}})); }, W::kTechset,
       ZoneError::invalid("null literal argument")},
      {"arguments counted but not there",
       [&](ZoneWriter& zw) { zw.technique_set(set_with({.per_prim = 1, .args_word = 0})); }, W::kTechset,
       ZoneError::bad_pointer(0)},
      {"arguments by address",
       [&](ZoneWriter& zw) { zw.technique_set(set_with({.per_prim = 1, .args_word = 0x40000001u})); }, W::kTechset,
       ZoneError::bad_pointer(0x40000001u)},
      {"a shader program by address",
       [&](ZoneWriter& zw) {
         // A program has to be inline, so the word 0x40000001 is refused as a pointer before any
         // lookup. In the next row the same word stands for a shader, which may be shared by
         // address; there it is decoded to Virtual 0 and fails because no shader was read at that
         // place.
         zw.technique_set(
             set_with({.vertex_shader = W::Ref<W::Shader>::of({.name = "vs", .program_word = 0x40000001u})}));
       },
       W::kTechset, ZoneError::bad_pointer(0x40000001u)},
      {"a shader named where none was read",
       [&](ZoneWriter& zw) { zw.technique_set(set_with({.pixel_shader = W::Ref<W::Shader>::at(0x40000001u)})); },
       W::kTechset, ZoneError::bad_offset({ZoneBlock::Virtual, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw;
    std::vector<std::uint32_t> types{c.type};
    // One case writes two fonts and needs a second entry in the asset list. It is recognised by
    // the opening words of its label, so rewording that label also drops the entry and changes
    // what the case tests.
    if (std::string_view(c.what).starts_with("a material named")) types.push_back(c.type);
    zw.begin({}, types);
    c.write(zw);
    const auto decoded = decode(zw);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), c.error) << decoded.summary.error().text();
  }
}

// A small zone of every record kind here, with data shared by address between its records.
TEST(Records, EveryTruncationAndManyCorruptionsAreRefusedWithoutACrash) {
  const auto body = testkit::common_records_body();
  const auto whole = decode_body(body);
  ASSERT_TRUE(whole.summary.has_value()) << whole.summary.error().text();
  EXPECT_EQ(whole.assets.size(), 11u);
  expect_cuts_refused_and_damage_survived(body, 5);
}

TEST(Records, ADeclaredSizeBeyondItsBlockIsRefusedBeforeAnythingIsHeld) {
  ZoneWriter zw;
  zw.begin({}, {W::kLoadedSound});
  // Declares a length of 4,294,967,040 bytes with no samples behind it. A reader that reserved
  // memory by the declared length before checking it against the block would ask for almost 4 GB.
  zw.loaded_sound({.name = "huge", .data_length = 0xFFFFFF00u});
  const std::size_t heap_before = testkit::heap_in_use();
  const auto decoded = decode(zw);
  // The limit of 1 MiB leaves room for ordinary bookkeeping and for the error, but not for a
  // buffer sized by the declared length. It is checked before the error, as a refusal that comes
  // after the allocation would be too late.
  EXPECT_LT(testkit::heap_in_use() - heap_before, std::size_t{1} << 20);
  ASSERT_FALSE(decoded.summary.has_value());
  // Temp was declared with 44 bytes, just the header. The samples would start there and end at 44
  // + 4,294,967,040 = 4,294,967,084, and the error reports that end and the block's size.
  EXPECT_EQ(decoded.summary.error(), ZoneError::block_overflow(ZoneBlock::Temp, 44ull + 0xFFFFFF00u, 44));
  EXPECT_EQ(decoded.summary.error().text(), "block Temp overflow: 4294967084 > 44");
}

}  // namespace
}  // namespace assets::zone
