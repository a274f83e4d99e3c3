// Effects and impact tables through their asset-list entries: one zone written out by hand, byte by byte,
// that the test kit's writer must reproduce; the element count check, the order of an effect's data, the
// visuals of every element type and the two groups of an impact row.
#include "assets/zone/effect.h"

#include <gtest/gtest.h>

#include <functional>

#include "assets/zone/material.h"
#include "assets/zone/records_test.h"
#include "assets/zone/xmodel.h"

namespace assets::zone {
namespace {

constexpr std::uint32_t kNull = ZoneWriter::kNull;

// With zero words for the textures, constants and state bits, no array follows the material
// header. The hand-written zone therefore needs just the name word, 76 zero bytes and the name's
// text.
W::Material plain_material(std::string name) {
  return {.name = std::move(name), .textures_word = 0, .constants_word = 0, .state_bits_word = 0};
}

// The values here are the ones hand_written_effect spells out byte by byte, so the two must be
// changed together. Nonzero values are spread over the 252-byte record, often in the last slot of
// an array, so that a field shifted by a few bytes shows as a mismatch.
W::FxElem described_elem() {
  W::FxElem e{.flags = 5, .spawn = {6, 7}, .spawn_frustum_cull_radius = 9, .msec = {0, 100, 0, 0}};
  e.spawn_and_fade[0] = 0.5f;
  e.motion[0] = 1.5f;
  // The last of 28 motion floats. They fill bytes 56 to 168 of the record, and this one must come
  // back as reflection_factor.amplitude.
  e.motion[27] = -2;
  e.atlas[5] = 9;
  e.atlas_entry_count = 3;
  e.elem_type = 0;
  e.vel_samples[0][0] = 1;
  // A velocity sample is 24 floats: 12 for the local frame, then 12 for the world frame. Index 23
  // therefore decodes as the last component of world.total_delta.amplitude.
  e.vel_samples[0][23] = 24;
  e.vis_samples[0].base = {.color = {1, 2, 3, 4}, .rotation_delta = 0.25f, .size = {1, 2}, .scale = 3};
  e.materials = {W::Ref<W::Material>::of(plain_material("mat"))};
  e.coll_maxs[2] = 4;
  e.effect_names[0] = "hit";
  e.emit[3] = 8;
  e.trail = W::Ref<W::FxTrail>::of({.scroll_time_msec = 1, .repeat_dist = 2, .split_dist = 3,
                                    .verts = {{1, 2, 3, 4, 5}}, .indices = {0}});
  e.sort_order = 1;
  e.lighting_frac = 2;
  // Written as 2, not 1, since the decoded flag is expected to be true for a nonzero byte other
  // than 1.
  e.use_item_clip = 2;
  // The record's final byte, at offset 251, so the writer has to emit the full 252 bytes before
  // the samples start.
  e.byte_251 = 0x7F;
  return e;
}

// The offsets in the comments can be checked by adding sizes: the entry takes 8 bytes, "fx" with
// its terminator 3, one byte aligns to 12, and the 252-byte element ends at 264. Records with an
// asset header go to Temp, while texts, arrays and the trail go to Virtual.
std::vector<std::uint8_t> hand_written_effect() {
  Hand h = zone_of({W::kFx});  // Virtual 0: the entry
  // Eight words: the name, three plain values, the three element counts 1, 0 and 0, and the
  // element array. That makes 32 bytes, which is why the material header starts at Temp 32.
  h.u32(kInline).u32(1).u32(2).u32(3).u32(1).u32(0).u32(0).u32(kInline);  // Temp 0: the header
  h.text("fx");                                                            // Virtual 8
  // Virtual 12: the element.
  h.u32(5).u32(6).u32(7).f32(0.5f).zeros(20).f32(9).u32(0).u32(100).u32(0).u32(0);
  // After the motion floats come the atlas bytes with 9 in the sixth, the 16-bit entry count, the
  // element type, the visual count 1 and two sample counts. The sample counts are stored less one,
  // so their zeros stand for one sample each.
  h.f32(1.5f).zeros(26 * 4).f32(-2).zeros(5).u8(9).u16(3).u8(0).u8(1).u8(0).u8(0);
  // The three inline words stand for the velocity samples, the visual samples and the visual, and
  // their data follow in that order. The 20 zero bytes put the 4 at byte 212 of the record, which
  // is coll_maxs[2].
  h.u32(kInline).u32(kInline).u32(kInline).zeros(20).f32(4).u32(kInline).u32(0).u32(0).zeros(12).f32(8);
  h.u32(kInline).u8(1).u8(2).u8(2).u8(0x7F);
  h.f32(1).zeros(22 * 4).f32(24);                                       // Virtual 264: the velocity sample
  h.u8(1).u8(2).u8(3).u8(4).f32(0.25f).f32(0).f32(1).f32(2).f32(3).zeros(24);  // Virtual 360: the visual sample
  // A material header is 80 bytes, so Temp grows from 32 to 112 while Virtual stays at 408 for the
  // name.
  h.u32(kInline).zeros(76);                                             // Temp 32: the material header
  h.text("mat");                                                        // Virtual 408
  h.text("hit");                                                        // Virtual 412
  h.u32(1).u32(2).u32(3).u32(1).u32(kInline).u32(1).u32(kInline);      // Virtual 416: the trail
  h.f32(1).f32(2).f32(3).f32(4).f32(5);                                 // Virtual 444: its vertex
  h.u16(0);                                                             // Virtual 464: its index
  // Nine block sizes: Temp is the first and Virtual the fifth. Temp needs 32 + 80 = 112 bytes, and
  // Virtual ends after the two-byte index at 464 + 2 = 466.
  return h.body({112, 0, 0, 0, 466, 0, 0, 0, 0});
}

TEST(Effects, AHandWrittenEffectWithOneElementItsSamplesVisualNameAndTrail) {
  const auto body = hand_written_effect();
  ZoneWriter zw;
  zw.begin({}, {W::kFx});
  zw.effect({.name = "fx", .flags = 1, .total_size = 2, .msec_looping_life = 3, .elems = {described_elem()}});
  // Checks the writer against the hand-made bytes first. The later tests rely on that writer, so a
  // mistake shared by writer and reader would otherwise go unseen.
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);

  // Decodes the hand-written bytes, not the writer's, so this half of the test stays independent
  // of the writer.
  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::FxEffectDef);
  const auto effect = decoded.get<FxEffectDef>(0);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(text_of(effect->name), "fx");
  EXPECT_EQ(effect->flags, 1);
  EXPECT_EQ(effect->total_size, 2);
  EXPECT_EQ(effect->msec_looping_life, 3);
  // The effect is given no counts, so the writer puts its single element into the first of the
  // three.
  EXPECT_EQ(effect->looping_count, 1u);
  ASSERT_EQ(effect->elems->size(), 1u);
  const FxElemDef& e = (*effect->elems)[0];
  EXPECT_EQ(e.flags, 5);
  EXPECT_EQ(e.spawn, (std::array<std::int32_t, 2>{6, 7}));
  EXPECT_EQ(e.spawn_range.base, 0.5f);
  EXPECT_EQ(e.spawn_frustum_cull_radius, 9);
  EXPECT_EQ(e.spawn_delay_msec.amplitude, 100);
  EXPECT_EQ(e.spawn_origin[0].base, 1.5f);
  EXPECT_EQ(e.reflection_factor.amplitude, -2);
  EXPECT_EQ(e.atlas[5], 9);
  EXPECT_EQ(e.atlas_entry_count, 3);
  EXPECT_EQ(e.elem_type, 0);
  ASSERT_EQ(e.vel_samples->size(), 1u);
  EXPECT_EQ((*e.vel_samples)[0].local.velocity.base[0], 1);
  EXPECT_EQ((*e.vel_samples)[0].world.total_delta.amplitude[2], 24);
  ASSERT_EQ(e.vis_samples->size(), 1u);
  const VisState& vis = (*e.vis_samples)[0].base;
  EXPECT_EQ(vis.color, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(vis.rotation_delta, 0.25f);
  EXPECT_EQ(vis.size, (std::array<float, 2>{1, 2}));
  EXPECT_EQ(vis.scale, 3);
  const auto* materials = std::get_if<FxMaterials>(&e.visuals);
  ASSERT_NE(materials, nullptr);
  ASSERT_EQ(materials->list->size(), 1u);
  EXPECT_EQ(text_of((*materials->list)[0]->name), "mat");
  EXPECT_EQ(e.coll_maxs, (Vec3f{0, 0, 4}));
  EXPECT_EQ(text_of(e.effect_on_impact), "hit");
  EXPECT_EQ(e.effect_on_death, nullptr);
  EXPECT_EQ(e.emit_dist_variance.amplitude, 8);
  ASSERT_NE(e.trail, nullptr);
  EXPECT_EQ(e.trail->split_dist, 3);
  EXPECT_EQ(*e.trail->verts, (std::vector<TrailVertex>{{1, 2, 3, 4, 5}}));
  EXPECT_EQ(*e.trail->indices, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(e.sort_order, 1);
  EXPECT_EQ(e.lighting_frac, 2);
  EXPECT_TRUE(e.use_item_clip);
}

// The first three rows add up to exactly 2^32, which 32-bit arithmetic would turn into 0 and
// accept as an empty effect. In the fourth the sum 17,043,522 is a valid count, but at 252 bytes
// an element it needs 4,294,967,544 bytes, more than 32 bits hold. The last row shows that the
// three counts are added: 2 + 3 + 4 = 9.
TEST(Effects, TheElementCountIsASumThatNeverWraps) {
  struct Case {
    std::array<std::uint32_t, 3> counts;
    std::optional<ZoneError> error;
  };
  const Case cases[] = {
      {{0xFFFFFFFFu, 1, 0}, ZoneError::invalid("bad effect element count")},
      {{0x80000000u, 0x7FFFFFFFu, 1}, ZoneError::invalid("bad effect element count")},
      {{0xFFFFFFFFu, 0, 1}, ZoneError::invalid("bad effect element count")},
      {{17'043'521, 0, 1}, ZoneError::invalid("array too large")},
      {{2, 3, 4}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts[0]);
    ZoneWriter zw;
    zw.begin({}, {W::kFx});
    W::Effect effect{.name = "fx", .counts = c.counts};
    // The failing rows get no elements, because their error is expected from the counts alone.
    if (!c.error) effect.elems.assign(9, W::FxElem{});
    zw.effect(effect);
    const auto decoded = decode(zw);
    if (c.error) {
      // An assertion, not an expectation: asking an expected for its error while it holds a value
      // is undefined behaviour, so the test has to stop here.
      ASSERT_FALSE(decoded.summary.has_value());
      EXPECT_EQ(decoded.summary.error(), *c.error);
    } else {
      ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
      EXPECT_EQ(decoded.get<FxEffectDef>(0)->elems->size(), 9u);
    }
  }
}

TEST(Effects, AllElementRecordsComeBeforeTheFirstElementsSamples) {
  // Two elements whose records and samples differ in every field looked at: read in any other order, the
  // second record would be taken from the first element's samples.
  W::FxElem first{.flags = 0x11};
  // Three samples with the mark in the last one, so the second element is read correctly only if
  // the full run of samples is consumed after both records.
  first.vel_samples = std::vector<W::FxVelSample>(3);
  first.vel_samples[2][0] = 7;
  W::FxElem second{.flags = 0x22, .elem_type = 8, .names = {"boom"}};
  second.vis_samples[0].base.scale = 9;
  ZoneWriter zw;
  zw.begin({}, {W::kFx});
  zw.effect({.name = "fx", .elems = {first, second}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto& elems = *decoded.get<FxEffectDef>(0)->elems;
  ASSERT_EQ(elems.size(), 2u);
  EXPECT_EQ(elems[0].flags, 0x11);
  EXPECT_EQ(elems[1].flags, 0x22);
  ASSERT_EQ(elems[0].vel_samples->size(), 3u);
  EXPECT_EQ((*elems[0].vel_samples)[2].local.velocity.base[0], 7);
  EXPECT_EQ((*elems[1].vis_samples)[0].base.scale, 9);
  const auto* sounds = std::get_if<FxSounds>(&elems[1].visuals);
  ASSERT_NE(sounds, nullptr);
  EXPECT_EQ(text_of((*sounds->list)[0]), "boom");
}

// The stored count is one byte, so 0 stands for 1 sample and 255 for 256. Both ends of the range
// are tried.
TEST(Effects, SampleCountsAreTheStoredCountsPlusOne) {
  for (const std::size_t samples : {std::size_t{1}, std::size_t{256}}) {
    SCOPED_TRACE(samples);
    W::FxElem e;
    e.vel_samples = std::vector<W::FxVelSample>(samples);
    // The mark sits in the last sample, so reading one too few would lose it. Float 5 is the third
    // component of the first amplitude, after three base floats.
    e.vel_samples.back()[5] = 3;
    e.vis_samples = std::vector<W::FxVisSample>(samples);
    ZoneWriter zw;
    zw.begin({}, {W::kFx});
    zw.effect({.name = "fx", .elems = {e}});
    const auto decoded = decode(zw);
    ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    const FxElemDef& elem = (*decoded.get<FxEffectDef>(0)->elems)[0];
    ASSERT_EQ(elem.vel_samples->size(), samples);
    EXPECT_EQ(elem.vel_samples->back().local.velocity.amplitude[2], 3);
    EXPECT_EQ(elem.vis_samples->size(), samples);
  }
}

// Checks which alternative of the visuals variant an element type selects and what its list holds.
// Where the data lie depends on the count too: a single material, model or effect name uses the
// field itself as its pointer, while two materials lie behind it. A decal pair goes through a
// pointer even when there is just one.
TEST(Effects, VisualsFollowTheElementType) {
  struct Case {
    const char* what;
    W::FxElem elem;
    std::size_t variant;
    std::vector<std::string> names;  // of the listed visuals, "<none>" for an absent one
  };
  const auto material = [](std::string name) { return W::Ref<W::Material>::of(plain_material(std::move(name))); };
  // Flattens any alternative to a list of names so that one comparison serves the whole table.
  const auto names_of = [](const FxVisuals& v) {
    std::vector<std::string> out;
    std::visit(
        [&](const auto& list) {
          // The alternative for types without visuals has no list member. This test at compile
          // time skips it, and the result stays empty.
          if constexpr (requires { list.list; }) {
            for (const auto& item : *list.list) {
              using Item = std::remove_cvref_t<decltype(item)>;
              if constexpr (std::is_same_v<Item, SharedText>) {
                out.push_back(text_of(item));
              } else if constexpr (std::is_same_v<Item, DecalMaterials>) {
                // A decal item holds its materials together, so one pair adds two names.
                for (const auto& m : item.materials) out.push_back(m ? text_of(m->name) : "<none>");
              } else {
                out.push_back(item ? text_of(item->name) : "<none>");
              }
            }
          }
        },
        v);
    return out;
  };
  const Case cases[] = {
      {"one material in the field itself", {.elem_type = 0, .materials = {material("a")}}, 1, {"a"}},
      {"no material: the null field is read and the list is empty", {.elem_type = 4}, 1, {}},
      {"two materials behind the field",
       {.elem_type = 3, .materials = {material("a"), W::Ref<W::Material>::at(kNull)}},
       1,
       {"a", "<none>"}},
      {"one model in the field itself",
       {.elem_type = 5, .models = {W::Ref<W::XModel>::of({.name = "mdl", .root_bones = 0, .array_words = {}})}},
       2,
       {"mdl"}},
      {"type 7 ignores an inline word", {.elem_type = 7, .visuals_word = kInline}, 0, {}},
      {"type 12 ignores an inline word", {.elem_type = 12, .visuals_word = kInline}, 0, {}},
      {"two sound names", {.elem_type = 8, .names = {"s1", std::nullopt}}, 3, {"s1", "<none>"}},
      {"one decal pair, through a pointer",
       {.elem_type = 9, .decals = {{material("d1"), material("d2")}}},
       5,
       {"d1", "d2"}},
      {"one effect name in the field itself", {.elem_type = 10, .names = {"e1"}}, 4, {"e1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw;
    zw.begin({}, {W::kFx});
    zw.effect({.name = "fx", .elems = {c.elem}});
    const auto decoded = decode(zw);
    ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
    const FxVisuals& visuals = (*decoded.get<FxEffectDef>(0)->elems)[0].visuals;
    // The index tells an empty material list, index 1, from no visuals at all, index 0. The names
    // alone are empty in both cases.
    EXPECT_EQ(visuals.index(), c.variant);
    EXPECT_EQ(names_of(visuals), c.names);
  }
}

TEST(Effects, NamesTrailsAndEffectsAreSharedByAddress) {
  ZoneWriter zw;
  zw.begin({}, {W::kFx, W::kFx});
  // Filled in while the first effect is written. trail.word() may therefore be used only after
  // that call, which is why the second element is built later.
  W::Place trail;
  W::FxElem first;
  first.trail = W::Ref<W::FxTrail>::of({.verts = {{1, 1, 1, 1, 1}}}, &trail);
  // The effect's name lies right after the asset list.
  first.effect_name_words[0] = W::address_word(Block::Virtual, 16);
  zw.effect({.name = "fx", .elems = {first}});
  W::FxElem second;
  second.trail = W::Ref<W::FxTrail>::at(trail.word());
  zw.effect({.name = "other", .elems = {second}});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto a = decoded.get<FxEffectDef>(0);
  const auto b = decoded.get<FxEffectDef>(1);
  // Compares pointers, not texts: the impact name must be the very string read for the effect's
  // own name, not an equal copy.
  EXPECT_EQ((*a->elems)[0].effect_on_impact.get(), a->name.get());
  ASSERT_NE((*a->elems)[0].trail, nullptr);
  EXPECT_EQ((*a->elems)[0].trail.get(), (*b->elems)[0].trail.get());
}

// The table is 12 rows of 33 words, 1584 bytes, so it runs from Virtual 12 to 1596. In each row
// the words 0 to 28 are surface effects and 29 to 32 flesh effects.
TEST(ImpactEffects, AHandWrittenTableWithASurfaceAndAFleshEffect) {
  Hand h = zone_of({W::kImpactFx});  // Virtual 0: the entry
  h.u32(kInline).u32(kInline);       // Temp 0: the header
  h.text("i");                       // Virtual 8
  // Virtual 12: twelve rows of 33 words.
  h.u32(kInline).zeros(28 * 4).u32(kInline).zeros(3 * 4).zeros(11 * 132);
  h.u32(kInline).zeros(24).u32(kNull);  // Temp 8: the first effect
  h.text("a");                          // Virtual 1596
  // Starts at Temp 8 again, because the first effect's header space has been given back by then.
  h.u32(kInline).zeros(24).u32(kNull);  // Temp 8: the second
  h.text("b");                          // Virtual 1598
  // Temp counts its highest use: 8 bytes of table header and one 32-byte effect header make 40,
  // not 72. Virtual ends at 1598 + 2 = 1600.
  const auto body = h.body({40, 0, 0, 0, 1600, 0, 0, 0, 0});

  ZoneWriter zw;
  zw.begin({}, {W::kImpactFx});
  W::ImpactFx impact{.name = "i"};
  // A null element word with zero counts gives an effect that is just a name, and it has to decode
  // to an empty element list.
  impact.table[0][0] = W::Ref<W::Effect>::of({.name = "a", .elems_word = kNull});
  impact.table[0][29] = W::Ref<W::Effect>::of({.name = "b", .elems_word = kNull});
  zw.impact_fx(impact);
  EXPECT_EQ(zw.body(), body) << first_difference(zw.body(), body);

  const auto decoded = decode_body(body);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto table = decoded.get<ImpactFx>(0);
  ASSERT_EQ(table->table->size(), 12u);
  const ImpactFxEntry& row = (*table->table)[0];
  EXPECT_EQ(text_of(row.surface_effects[0]->name), "a");
  EXPECT_TRUE(row.surface_effects[0]->elems->empty());
  // Column 28 is the last surface effect. It is null while column 29 is set, which pins the
  // boundary between the two groups.
  EXPECT_EQ(row.surface_effects[28], nullptr);
  EXPECT_EQ(text_of(row.flesh_effects[0]->name), "b");
}

TEST(ImpactEffects, RowsSplitIntoSurfaceAndFleshEffectsAndShareEffectsByTheirWord) {
  ZoneWriter zw;
  zw.begin({}, {W::kImpactFx});
  W::ImpactFx impact{.name = "impacts"};
  impact.table[0][0] = W::Ref<W::Effect>::of({.name = "dirt"});
  // The last surface column uses an insert word, which must deliver an effect just as the inline
  // words beside it do.
  impact.table[0][28] = W::Ref<W::Effect>::insert({.name = "metal"});
  impact.table[0][29] = W::Ref<W::Effect>::of({.name = "flesh"});
  // The row table follows the header's name: entry list 8, name "impacts" at 8 to 16, table at 16.
  impact.table[1][0] = W::Ref<W::Effect>::at(W::address_word(Block::Virtual, 16));
  zw.impact_fx(impact);
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_EQ(decoded.assets[0].kind, ZoneAssetKind::ImpactFx);
  const auto table = decoded.get<ImpactFx>(0);
  EXPECT_EQ(text_of(table->name), "impacts");
  ASSERT_EQ(table->table->size(), 12u);
  const ImpactFxEntry& row = (*table->table)[0];
  EXPECT_EQ(text_of(row.surface_effects[0]->name), "dirt");
  EXPECT_EQ(text_of(row.surface_effects[28]->name), "metal");
  EXPECT_EQ(text_of(row.flesh_effects[0]->name), "flesh");
  EXPECT_EQ(row.surface_effects[1], nullptr);
  // Equal pointers show that row 1 shares row 0's effect and did not read a second one.
  EXPECT_EQ((*table->table)[1].surface_effects[0].get(), row.surface_effects[0].get());
  for (const auto& effect : (*table->table)[2].surface_effects) EXPECT_EQ(effect, nullptr);
  for (const auto& effect : (*table->table)[2].flesh_effects) EXPECT_EQ(effect, nullptr);
}

// A null table word gives no rows at all, not twelve rows of null effects.
TEST(ImpactEffects, ANullTableIsEmpty) {
  ZoneWriter zw;
  zw.begin({}, {W::kImpactFx});
  zw.impact_fx({.name = "none", .table_word = kNull});
  const auto decoded = decode(zw);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  EXPECT_TRUE(decoded.get<ImpactFx>(0)->table->empty());
}

// The words used here show the address form: the top hex digit names the block and the rest is the
// offset plus one. So 0x40000001 is Virtual offset 0, and 0x90000001 names a tenth block where
// there are nine.
TEST(Effects, DamagedEffectsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(ZoneWriter&)> write;
    std::uint32_t type;
    ZoneError error;
  };
  const auto one = [](W::FxElem e) { return W::Effect{.name = "fx", .elems = {std::move(e)}}; };
  const Case cases[] = {
      {"an impact row whose last word is past the blocks, before any of its effects",
       [](ZoneWriter& zw) {
         W::ImpactFx impact{.name = "i"};
         impact.table[0][0] = W::Ref<W::Effect>::of({.name = "never read"});
         // Word 32 is the last of the row. Its error must win although word 0 holds a readable
         // effect, so the row's words are checked before any effect is read.
         impact.table[0][32] = W::Ref<W::Effect>::at(0x90000001u);
         zw.impact_fx(impact);
       },
       W::kImpactFx, ZoneError::bad_pointer(0x90000001u)},
      {"an ignored visuals word that names no block",
       [&](ZoneWriter& zw) { zw.effect(one({.elem_type = 7, .visuals_word = 0x90000001u})); }, W::kFx,
       ZoneError::bad_pointer(0x90000001u)},
      {"a trail behind an insert word", [&](ZoneWriter& zw) { zw.effect(one({.trail = W::Ref<W::FxTrail>::at(kInsert)})); },
       W::kFx, ZoneError::bad_pointer(kInsert)},
      {"velocity samples behind an insert word", [&](ZoneWriter& zw) { zw.effect(one({.vel_word = kInsert})); },
       W::kFx, ZoneError::bad_pointer(kInsert)},
      {"a trail named where none was read",
       [&](ZoneWriter& zw) { zw.effect(one({.trail = W::Ref<W::FxTrail>::at(0x40000001u)})); }, W::kFx,
       ZoneError::bad_offset({ZoneBlock::Virtual, 0})},
      {"a decal pair's second word past the blocks",
       [&](ZoneWriter& zw) {
         zw.effect(one({.elem_type = 9, .decals = {{W::Ref<W::Material>::of(plain_material("m")),
                                                    W::Ref<W::Material>::at(0x90000001u)}}}));
       },
       W::kFx, ZoneError::bad_pointer(0x90000001u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneWriter zw;
    zw.begin({}, {c.type});
    c.write(zw);
    const auto decoded = decode(zw);
    ASSERT_FALSE(decoded.summary.has_value());
    EXPECT_EQ(decoded.summary.error(), c.error) << decoded.summary.error().text();
  }
}

}  // namespace
}  // namespace assets::zone

namespace assets::zone {
namespace {

// The effect filed as misc/missing_fx comes first in the zone, so it is in the database when the
// table is read. The name with a leading comma is then answered with that effect's content.
TEST(ImpactEffects, AnInsertEffectIsAnsweredFromTheDatabaseWithTheMissingEffect) {
  ZoneWriter zw;
  zw.begin({}, {W::kFx, W::kImpactFx});
  // The flags value 9 marks this element, so the test can tell that the table's effect took its
  // content from here.
  zw.effect({.name = "misc/missing_fx", .elems = {W::FxElem{.flags = 9}}});
  W::ImpactFx impact{.name = "i"};
  impact.table[0][0] = W::Ref<W::Effect>::insert({.name = ",fx/none"});
  zw.impact_fx(impact);
  AssetDb database;
  const auto decoded = decode_body(zw.body(), Filter(true, true), &database);
  ASSERT_TRUE(decoded.summary.has_value()) << decoded.summary.error().text();
  const auto& effect = (*decoded.get<ImpactFx>(1)->table)[0].surface_effects[0];
  ASSERT_NE(effect, nullptr);
  // The delivered effect has the requested name without its comma, not the name of the effect that
  // supplied the elements.
  EXPECT_EQ(text_of(effect->name), "fx/none");
  ASSERT_EQ(effect->elems->size(), 1u);
  EXPECT_EQ((*effect->elems)[0].flags, 9);
}

}  // namespace
}  // namespace assets::zone
