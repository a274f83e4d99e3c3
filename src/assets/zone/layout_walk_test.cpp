// Passing over drawing records through their layouts against passing over them through their readers: the
// same bytes, blocks and refusals on whole and damaged zones, and the same wanted entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/font.h"
#include "assets/zone/layout.h"
#include "assets/zone/load.h"
#include "testkit/zone_writer.h"
#include "util/bytes.h"

namespace assets::zone {
namespace {

using testkit::ZoneWriter;
using ZW = ZoneWriter;

// Wants the localized entries alone and passes over everything else.
class LocalizedAmongDrawing final : public AssetFilter {
 public:
  bool wants(AssetType type) const override { return type == AssetType::Localize; }
  bool keep_data() const override { return true; }
  bool wants_nested(AssetType) const override { return false; }
  bool passes_over(AssetType) const override { return true; }
};

struct PassedOver {
  ZoneResult<ZoneSummary> summary;
  std::vector<std::pair<std::string, std::string>> entries;
};

PassedOver pass_over_body(const std::vector<std::uint8_t>& body, bool walk_layouts) {
  auto zone = load_fastfile(std::make_unique<MemorySource>(testkit::make_fastfile(body, 0)));
  if (!zone) return {std::unexpected(zone.error()), {}};
  zone->stream.walk_layouts = walk_layouts;
  PassedOver out{ZoneSummary{}, {}};
  out.summary = decode_assets(std::move(*zone), LocalizedAmongDrawing(), [&](ZoneAsset asset) {
    const auto entry = asset.get<Localize>();
    out.entries.emplace_back(entry && entry->key ? *entry->key : "-", entry && entry->text ? *entry->text : "-");
  });
  return out;
}

// The outcome as one comparable text: where the zone ended or why it was refused, and the entries.
std::string outcome_of(const PassedOver& p) {
  std::string out;
  if (p.summary) {
    out = "consumed " + std::to_string(p.summary->consumed);
    for (std::size_t b = 0; b < kZoneBlockCount; ++b) {
      out += " " + std::to_string(p.summary->block_cursors[b]) + "/" + std::to_string(p.summary->high_water[b]);
    }
  } else {
    out = "refused: " + p.summary.error().text();
  }
  for (const auto& [key, text] : p.entries) out += " | " + key + "=" + text;
  return out;
}

ZW::Pass busy_pass(ZW::Place* decl, ZW::Place* vs, ZW::Place* literal) {
  return {.vertex_decl = ZW::Ref<ZW::VertexDecl>::of({.stream_count = 2}, decl),
          .vertex_shader = ZW::Ref<ZW::Shader>::of({.name = "vs", .program = {1, 2, 3}}, vs),
          .pixel_shader = ZW::Ref<ZW::Shader>::of({.name = "ps", .program = {}, .program_word = ZW::kNull}),
          .per_prim = 1,
          .per_obj = 1,
          .stable = 2,
          .args = {{.kind = 1, .literal = ZW::Ref<ZW::Literal>::of({1, 2, 3, 4}, literal)},
                   {.kind = 3, .payload = 0x0302'0001},
                   {.kind = 4, .payload = 9},
                   {.kind = 7, .literal = ZW::Ref<ZW::Literal>::of({5, 6, 7, 8})}}};
}

// Every link form of the drawing records: inline, insert and address words, empty and full arrays, water
// and image slots, a technique named again by address, a second pass sharing the first's records, an image
// with pixels behind an insert load definition, and localized entries among them, one naming a passed-over
// string by address.
std::vector<std::uint8_t> drawing_body() {
  ZoneWriter zw;
  zw.begin({"script"}, {ZW::kMaterial, ZW::kLocalize, ZW::kTechset, ZW::kImage, ZW::kMaterial, ZW::kLocalize});
  ZW::Place decl, vs, literal, technique, image_at, insert_at, constants_at;
  ZW::TechniqueSet set{.name = "lit_set"};
  ZW::Pass again{.vertex_decl = ZW::Ref<ZW::VertexDecl>::at(decl.word()),
                 .vertex_shader = ZW::Ref<ZW::Shader>::at(vs.word()),
                 .pixel_shader = ZW::Ref<ZW::Shader>::at(vs.word()),
                 .stable = 1,
                 .args = {{.kind = 7, .literal = ZW::Ref<ZW::Literal>::at(literal.word())}}};
  set.techniques[0] = ZW::Ref<ZW::Technique>::of({.name = "lit", .passes = {busy_pass(&decl, &vs, &literal)}}, &technique);
  set.techniques[3] = ZW::Ref<ZW::Technique>::of({.name = "two", .passes = {again, again}});
  zw.material({.name = "wall",
               .technique_set = ZW::Ref<ZW::TechniqueSet>::of(set),
               .textures = {{.image = ZW::Ref<ZW::Image>::of(
                                 {.name = "wall_c", .load_def = ZW::Ref<ZW::LoadDef>::of({.pixels = {1, 2, 3, 4, 5}})},
                                 &image_at)},
                            {.image = ZW::Ref<ZW::Image>::insert({.name = "wall_n"}, &insert_at)},
                            {.semantic = 11,
                             .water = ZW::Ref<ZW::Water>::of(
                                 {.m = 2, .n = 1, .h0 = {{1, 2}, {3, 4}}, .w_term = {5, 6},
                                  .image = ZW::Ref<ZW::Image>::at(image_at.word())})}},
               .constants = {{.name_hash = 7, .name = "colour", .literal = {1, 0, 0, 1}}},
               .state_bits = {{1, 2}, {3, 4}},
               .constants_where = &constants_at});
  zw.localize({.text = "wall", .key = "NAMED_BY_ADDRESS", .share_text = true});
  ZW::TechniqueSet second{.name = "second_set"};
  second.techniques[1] = ZW::Ref<ZW::Technique>::at(technique.word());
  zw.technique_set(second);
  zw.image({.name = "loose",
            .width = 2,
            .height = 2,
            .load_def = ZW::Ref<ZW::LoadDef>::insert({.format = 7, .pixels = std::vector<std::uint8_t>(16, 9)})});
  zw.material({.name = "bare",
               .technique_set = ZW::Ref<ZW::TechniqueSet>::at(ZW::kNull),
               .textures = {{.image = ZW::Ref<ZW::Image>::at(insert_at.word())}},
               .constants = {{.name_hash = 1}},
               .state_bits = {},
               .constants_word = constants_at.word()});
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// A material whose texture slots take more bytes than an array the walk copies to its own frame (1,024):
// the slots' elements go through the scratch area while inline images, pixels and water between them are
// taken.
std::vector<std::uint8_t> many_slots_body() {
  ZoneWriter zw;
  zw.begin({}, {ZW::kMaterial, ZW::kLocalize});
  ZW::Place first;
  ZW::Material m{.name = "many", .technique_set = ZW::Ref<ZW::TechniqueSet>::at(ZW::kNull)};
  for (std::uint8_t i = 0; i < 100; ++i) {
    ZW::TextureSlot slot{.name_hash = i, .semantic = static_cast<std::uint8_t>(i % 7)};
    if (i % 3 == 0) {
      slot.image = ZW::Ref<ZW::Image>::of(
          {.name = "slot_" + std::to_string(i),
           .load_def = ZW::Ref<ZW::LoadDef>::of({.pixels = std::vector<std::uint8_t>(i + 1u, i)})},
          i == 0 ? &first : nullptr);
    } else if (i == 50) {
      slot.semantic = 11;
      slot.water = ZW::Ref<ZW::Water>::of({.m = 1, .n = 1, .h0 = {{1, 2}}, .w_term = {3}});
    } else {
      slot.image = ZW::Ref<ZW::Image>::at(first.word());
    }
    m.textures.push_back(std::move(slot));
  }
  zw.material(m);
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// The same technique written out in slot after slot, as technique sets hold it: copies met at cursors of
// other residues (after set names of other lengths), one differing in a program word and one in an argument,
// copies named by address again, and localized entries naming strings of a later copy by address.
std::vector<std::uint8_t> repeated_techniques_body() {
  ZoneWriter zw;
  zw.begin({}, {ZW::kTechset, ZW::kTechset, ZW::kTechset, ZW::kLocalize, ZW::kLocalize, ZW::kLocalize});
  const auto technique = [](std::vector<std::uint32_t> program, std::uint32_t payload, ZW::Place* at = nullptr) {
    ZW::Pass pass{.vertex_decl = ZW::Ref<ZW::VertexDecl>::of({.stream_count = 2}),
                  .vertex_shader = ZW::Ref<ZW::Shader>::of({.name = "unlit_vs", .program = std::move(program)}),
                  .pixel_shader = ZW::Ref<ZW::Shader>::of({.name = "unlit_ps", .program = {4, 5}}),
                  .stable = 1,
                  .args = {{.kind = 3, .payload = payload}}};
    return ZW::Ref<ZW::Technique>::of({.name = "unlit", .passes = {pass}}, at);
  };
  ZW::Place named;
  ZW::TechniqueSet first{.name = "first_set"};
  for (const std::size_t slot : {0, 1, 2, 6, 9}) first.techniques[slot] = technique({1, 2, 3}, 7);
  first.techniques[3] = technique({1, 2, 8}, 7);
  first.techniques[4] = technique({1, 2, 3}, 6);
  first.techniques[5] = technique({1, 2, 3}, 7, &named);
  first.techniques[7] = ZW::Ref<ZW::Technique>::at(named.word());
  zw.technique_set(first);
  for (const char* name : {"second", "third_s"}) {
    ZW::TechniqueSet next{.name = name};
    for (const std::size_t slot : {0, 4, 33}) next.techniques[slot] = technique({1, 2, 3}, 7);
    zw.technique_set(next);
  }
  zw.localize({.text = "unlit_ps", .key = "LAST_SHADER", .share_last_text = true});
  zw.localize({.text = "unlit", .key = "LAST_TECHNIQUE", .share_last_text = true});
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// Entries alike but for their strings, as most of a zone's materials and images are: names of other lengths
// (what follows them placed at other residues), a set named as the one before, a technique renamed, sets
// behind insert words, one material with another program word and one with a texture slot among them, the
// last ones alike again, and localized entries naming by address a varying and an unvarying string of a
// later copy.
std::vector<std::uint8_t> alike_entries_body() {
  struct Alike {
    const char* name;
    const char* set;
    const char* technique = "unlit";
    std::uint32_t program_word = 3;
    bool insert = false;
    bool slot = false;
  };
  const Alike alike[] = {
      {"m", "set_m"},
      {"mat_1", "set_mat_1"},
      {"mat_22", "set_mat_1"},
      {"mat_333", "set_mat_333", "unlit"},
      {"mat_4444", "s", "lit"},
      {"mat_5", "set_mat_5", "lit", 9},
      {"a_material_named_at_much_greater_length", "set_mat_6", "lit"},
      {"mat_8", "set_mat_8", "lit", 3, true},
      {"mat_9", "set_mat_9_", "lit", 3, true},
      {"mat_7", "set_mat_7", "lit", 3, false, true},
      {"mat_10", "set_mat_10", "lit"},
      {"mat_11", "set_mat_11", "lit"},
  };
  std::vector<std::uint32_t> types;
  for (std::size_t i = 0; i < std::size(alike); ++i) types.push_back(ZW::kMaterial);
  for (int i = 0; i < 3; ++i) types.push_back(ZW::kImage);
  for (int i = 0; i < 4; ++i) types.push_back(ZW::kLocalize);
  ZoneWriter zw;
  zw.begin({}, types);
  for (const Alike& a : alike) {
    const ZW::Pass pass{.vertex_decl = ZW::Ref<ZW::VertexDecl>::of({.stream_count = 2}),
                        .vertex_shader = ZW::Ref<ZW::Shader>::of({.name = "vs", .program = {1, 2, a.program_word}}),
                        .pixel_shader = ZW::Ref<ZW::Shader>::of({.name = "ps", .program = {4, 5}}),
                        .stable = 1,
                        .args = {{.kind = 3, .payload = 7}}};
    const auto technique = ZW::Ref<ZW::Technique>::of({.name = a.technique, .passes = {pass}});
    ZW::TechniqueSet set{.name = a.set};
    for (const std::size_t slot : {1, 2, 4, 7}) set.techniques[slot] = technique;
    ZW::Material m{.name = a.name,
                   .technique_set = a.insert ? ZW::Ref<ZW::TechniqueSet>::insert(set) : ZW::Ref<ZW::TechniqueSet>::of(set),
                   .constants = {{.name_hash = 7, .name = "colour", .literal = {1, 0, 0, 1}}},
                   .state_bits = {{1, 2}}};
    if (a.slot) m.textures = {{.image = ZW::Ref<ZW::Image>::of({.name = "slot_image"})}};
    zw.material(m);
  }
  for (const char* name : {"img_a", "img_bb", "img_a"}) {
    zw.image({.name = name, .load_def = ZW::Ref<ZW::LoadDef>::of({.format = 7, .pixels = {1, 2, 3, 4, 5}})});
  }
  zw.localize({.text = "set_mat_9_", .key = "LAST_SET", .share_last_text = true});
  zw.localize({.text = "lit", .key = "LAST_TECHNIQUE", .share_last_text = true});
  zw.localize({.text = "img_bb", .key = "AN_IMAGE", .share_last_text = true});
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// Materials alike in every byte their walk reads but each unlike the one before in bytes it does not read
// (hash index, draw surface, state entries, constant and state values, vertex routing, program words,
// argument payloads, literals, technique flags), with now and then one unlike in a byte it does read (an
// argument's kind that makes it name a literal, a program one word longer, a slot more, a state-bits count,
// a texture slot of water), and localized entries naming by address strings of the last copy.
std::vector<std::uint8_t> unread_bytes_body() {
  struct Unlike {
    std::uint16_t arg_kind = 3;
    std::size_t program_words = 3;
    bool extra_slot = false;
    std::size_t state_bits = 1;
    bool water = false;
  };
  const Unlike read_unlike[] = {{}, {}, {}, {.arg_kind = 1}, {}, {}, {.program_words = 4}, {}, {.extra_slot = true},
                                {}, {.state_bits = 2}, {}, {}, {.water = true}, {}, {}};
  std::vector<std::uint32_t> types(std::size(read_unlike), ZW::kMaterial);
  types.insert(types.end(), {ZW::kLocalize, ZW::kLocalize, ZW::kLocalize});
  ZoneWriter zw;
  zw.begin({}, types);
  for (std::size_t i = 0; i < std::size(read_unlike); ++i) {
    const Unlike& u = read_unlike[i];
    const auto v = static_cast<std::uint8_t>(i + 1);
    ZW::VertexDecl decl{.stream_count = 2};
    decl.routing = {v, 0, v, 2};
    std::vector<std::uint32_t> program(u.program_words, 0x100u * v);
    ZW::Arg arg{.kind = u.arg_kind, .dest = v, .payload = 7u * v};
    if (u.arg_kind == 1) arg.literal = ZW::Ref<ZW::Literal>::of({float(v), 0, 0, 1});
    const ZW::Pass pass{.vertex_decl = ZW::Ref<ZW::VertexDecl>::of(decl),
                        .vertex_shader = ZW::Ref<ZW::Shader>::of({.name = "vs", .program = program}),
                        .pixel_shader = ZW::Ref<ZW::Shader>::of({.name = "ps", .program = {v, 5}}),
                        .stable = 1,
                        .custom_sampler_flags = v,
                        .args = {arg}};
    const auto technique = ZW::Ref<ZW::Technique>::of({.name = "unlit", .flags = v, .passes = {pass}});
    ZW::TechniqueSet set{.name = "set_" + std::to_string(i)};
    for (const std::size_t slot : {1, 2, 4, 7}) set.techniques[slot] = technique;
    if (u.extra_slot) set.techniques[9] = technique;
    ZW::Material m{.name = "mat_" + std::to_string(i),
                   .draw_surf = 0x1'0000'0001ull * v,
                   .hash_index = static_cast<std::uint16_t>(0x0101 * v),
                   .technique_set = ZW::Ref<ZW::TechniqueSet>::of(set),
                   .constants = {{.name_hash = v, .name = "colour", .literal = {1, float(v), 0, 1}}},
                   .state_bits = std::vector<std::array<std::uint32_t, 2>>(u.state_bits, {v, v})};
    m.state_bits_entry.fill(v);
    if (u.water) {
      m.textures = {{.semantic = 11, .water = ZW::Ref<ZW::Water>::of({.m = 1, .n = 1, .h0 = {{1, 2}}, .w_term = {3}})}};
    }
    zw.material(m);
  }
  zw.localize({.text = "set_15", .key = "LAST_SET", .share_last_text = true});
  zw.localize({.text = "ps", .key = "LAST_SHADER", .share_last_text = true});
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// One of a run of materials as the bodies below vary it: its strings, what its walk reads (an argument
// naming a literal, the program's length, a slot more, the number of state entries) and a byte it does not
// read.
struct RunMaterial {
  std::string name;
  std::string set;
  bool literal = false;
  std::size_t program_words = 3;
  std::string pixel_shader = "ps";
  bool extra_slot = false;
  std::size_t state_bits = 1;
  std::uint8_t unread = 0;
};

// The materials, then localized entries naming by address the last one's set and pixel shader names.
std::vector<std::uint8_t> run_of_materials_body(const std::vector<RunMaterial>& materials) {
  std::vector<std::uint32_t> types(materials.size(), ZW::kMaterial);
  types.insert(types.end(), {ZW::kLocalize, ZW::kLocalize, ZW::kLocalize});
  ZoneWriter zw;
  zw.begin({}, types);
  for (const RunMaterial& m : materials) {
    const std::uint8_t v = m.unread;
    ZW::Arg arg{.kind = 3, .dest = v, .payload = 7u * v};
    if (m.literal) {
      arg.kind = 1;
      arg.literal = ZW::Ref<ZW::Literal>::of({float(v), 0, 0, 1});
    }
    const std::vector<std::uint32_t> program(m.program_words, 0x100u * v);
    const ZW::Pass pass{.vertex_decl = ZW::Ref<ZW::VertexDecl>::of({.stream_count = 2}),
                        .vertex_shader = ZW::Ref<ZW::Shader>::of({.name = "vs", .program = program}),
                        .pixel_shader = ZW::Ref<ZW::Shader>::of({.name = m.pixel_shader, .program = {v, 5}}),
                        .stable = 1,
                        .args = {arg}};
    const auto technique = ZW::Ref<ZW::Technique>::of({.name = "unlit", .flags = v, .passes = {pass}});
    ZW::TechniqueSet set{.name = m.set};
    for (const std::size_t slot : {1, 2, 4, 7}) set.techniques[slot] = technique;
    if (m.extra_slot) set.techniques[9] = technique;
    zw.material({.name = m.name,
                 .hash_index = v,
                 .technique_set = ZW::Ref<ZW::TechniqueSet>::of(set),
                 .state_bits = std::vector<std::array<std::uint32_t, 2>>(m.state_bits, {v, v})});
  }
  zw.localize({.text = materials.back().set, .key = "LAST_SET", .share_last_text = true});
  zw.localize({.text = materials.back().pixel_shader, .key = "LAST_SHADER", .share_last_text = true});
  zw.localize({.text = "Start", .key = "MENU_START"});
  return zw.body();
}

// Alike materials enough to fill the stream's buffer several times over, so that entries lie across its
// refills with the bytes their walk reads on either side: names of many lengths, unread bytes unlike from one
// to the next, and every few entries one unlike in a byte the walk reads.
std::vector<std::uint8_t> refilled_body() {
  std::vector<RunMaterial> materials;
  for (std::size_t i = 0; i < 240; ++i) {
    materials.push_back({.name = "mat_" + std::string(i % 5, 'm') + std::to_string(i),
                         .set = "set_" + std::string(i % 13, 's') + std::to_string(i),
                         .literal = i % 7 == 3,
                         .program_words = i % 11 == 5 ? 4u : 3u,
                         .extra_slot = i % 17 == 9,
                         .unread = static_cast<std::uint8_t>(i)});
  }
  return run_of_materials_body(materials);
}

// Materials of two kinds in turn, unlike in bytes their walk reads and in a string, with names of many
// lengths: each is like the one before the one before.
std::vector<std::uint8_t> in_turn_body() {
  std::vector<RunMaterial> materials;
  for (std::size_t i = 0; i < 24; ++i) {
    const bool second = i % 2 == 1;
    materials.push_back({.name = "mat_" + std::string(i % 3, 'm') + std::to_string(i),
                         .set = "set_" + std::string(i % 5, 's') + std::to_string(i),
                         .literal = second,
                         .pixel_shader = second ? "ps_b" : "ps",
                         .state_bits = second ? 2u : 1u});
  }
  return run_of_materials_body(materials);
}

TEST(LayoutWalk, WholeZonesArePassedOverAsTheirReadersPassOverThem) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> bodies = {
      {"drawing records", drawing_body()},
      {"a material of many texture slots", many_slots_body()},
      {"techniques written again and again", repeated_techniques_body()},
      {"entries alike but for their strings", alike_entries_body()},
      {"entries alike but for bytes their walk does not read", unread_bytes_body()},
      {"alike entries across the buffer's refills", refilled_body()},
      {"entries of two kinds in turn", in_turn_body()},
      {"one of each other record", testkit::common_records_body()},
      {"effects, worlds and menus", testkit::effects_worlds_menus_body()},
  };
  for (const auto& [what, body] : bodies) {
    SCOPED_TRACE(what);
    const PassedOver walked = pass_over_body(body, true);
    const PassedOver read = pass_over_body(body, false);
    ASSERT_TRUE(read.summary.has_value()) << read.summary.error().text();
    EXPECT_EQ(outcome_of(walked), outcome_of(read));
  }
  const PassedOver drawing = pass_over_body(drawing_body(), true);
  EXPECT_EQ(drawing.entries, (std::vector<std::pair<std::string, std::string>>{{"NAMED_BY_ADDRESS", "wall"},
                                                                               {"MENU_START", "Start"}}));
  const PassedOver alike = pass_over_body(alike_entries_body(), true);
  EXPECT_EQ(alike.entries, (std::vector<std::pair<std::string, std::string>>{{"LAST_SET", "set_mat_9_"},
                                                                             {"LAST_TECHNIQUE", "lit"},
                                                                             {"AN_IMAGE", "img_bb"},
                                                                             {"MENU_START", "Start"}}));
  const PassedOver unread = pass_over_body(unread_bytes_body(), true);
  EXPECT_EQ(unread.entries, (std::vector<std::pair<std::string, std::string>>{
                                {"LAST_SET", "set_15"}, {"LAST_SHADER", "ps"}, {"MENU_START", "Start"}}));
  const std::vector<std::uint8_t> refilled = refilled_body();
  ASSERT_GT(refilled.size(), 3 * ZoneStream::kBufferSize);
  EXPECT_EQ(pass_over_body(refilled, true).entries,
            (std::vector<std::pair<std::string, std::string>>{{"LAST_SET", "set_" + std::string(239 % 13, 's') + "239"},
                                                              {"LAST_SHADER", "ps"},
                                                              {"MENU_START", "Start"}}));
  EXPECT_EQ(pass_over_body(in_turn_body(), true).entries,
            (std::vector<std::pair<std::string, std::string>>{
                {"LAST_SET", "set_sss23"}, {"LAST_SHADER", "ps_b"}, {"MENU_START", "Start"}}));
  const PassedOver repeated = pass_over_body(repeated_techniques_body(), true);
  EXPECT_EQ(repeated.entries, (std::vector<std::pair<std::string, std::string>>{
                                  {"LAST_SHADER", "unlit_ps"}, {"LAST_TECHNIQUE", "unlit"}, {"MENU_START", "Start"}}));
}

// Every word of the drawing zone's body replaced in turn by a damaging one, and the body cut short at each
// point: the walk refuses what the readers refuse, with their reason, and accepts what they accept.
TEST(LayoutWalk, DamagedZonesAreRefusedWithTheReadersReasons) {
  const std::vector<std::uint8_t> body = drawing_body();
  struct Damage {
    const char* what;
    std::uint32_t word;
  };
  const Damage damages[] = {
      {"a word no pointer decodes from", 0x9000'0002u},
      {"an insert word", ZW::kInsert},
      {"an inline word", ZW::kInline},
      {"a null word", ZW::kNull},
      {"a large count", 0x00FF'FFFFu},
      {"an address far into Virtual", 0x4000'1001u},
  };
  std::set<std::string> refusals;
  std::size_t accepted = 0;
  const auto compare = [&](const std::vector<std::uint8_t>& damaged, const std::string& where) {
    const std::string walked = outcome_of(pass_over_body(damaged, true));
    const std::string read = outcome_of(pass_over_body(damaged, false));
    EXPECT_EQ(walked, read) << where;
    if (read.starts_with("refused: ")) {
      refusals.insert(read.substr(0, read.find(" |")));
    } else {
      ++accepted;
    }
  };
  // The zone header and list header are read alike either way; the damage starts at the script strings.
  for (std::size_t at = 60; at + 4 <= body.size(); ++at) {
    for (const Damage& d : damages) {
      std::vector<std::uint8_t> damaged = body;
      for (std::size_t k = 0; k < 4; ++k) damaged[at + k] = static_cast<std::uint8_t>(d.word >> (8 * k));
      compare(damaged, std::string(d.what) + " at " + std::to_string(at));
    }
  }
  for (std::size_t length = 60; length < body.size(); length += 3) {
    compare(std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length)),
            "cut at " + std::to_string(length));
  }
  const std::vector<std::uint8_t> many = many_slots_body();
  for (std::size_t length = 60; length < many.size(); length += 13) {
    compare(std::vector<std::uint8_t>(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(length)),
            "many slots cut at " + std::to_string(length));
  }
  // Techniques taken again at once, and entries taken by replaying the walk of one before them, meet damage
  // of their own: each of their words, the body cut within them, and blocks too small for them, by a byte to
  // the whole of the last copies.
  struct Copies {
    const char* what;
    std::vector<std::uint8_t> body;
    std::size_t damage_every, cut_every;
    std::vector<ZoneBlock> short_blocks;
    std::uint32_t short_up_to, short_every;
  };
  const Copies copies[] = {
      {"repeated", repeated_techniques_body(), 3, 5, {ZoneBlock::Virtual}, 700, 2},
      {"alike", alike_entries_body(), 7, 11, {ZoneBlock::Temp, ZoneBlock::Virtual}, 2500, 7},
      {"unread bytes", unread_bytes_body(), 11, 13, {ZoneBlock::Virtual}, 3000, 11},
      {"in turn", in_turn_body(), 61, 67, {ZoneBlock::Virtual}, 3000, 61},
  };
  for (const Copies& c : copies) {
    const std::string what = c.what;
    for (std::size_t at = 60; at + 4 <= c.body.size(); at += c.damage_every) {
      for (const Damage& d : damages) {
        std::vector<std::uint8_t> damaged = c.body;
        for (std::size_t k = 0; k < 4; ++k) damaged[at + k] = static_cast<std::uint8_t>(d.word >> (8 * k));
        compare(damaged, what + ": " + d.what + " at " + std::to_string(at));
      }
    }
    for (std::size_t length = 60; length < c.body.size(); length += c.cut_every) {
      compare(std::vector<std::uint8_t>(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(length)),
              what + " cut at " + std::to_string(length));
    }
    for (const ZoneBlock block : c.short_blocks) {
      const std::size_t field = 8 + 4 * static_cast<std::size_t>(block);
      const std::uint32_t block_size = util::load_le<std::uint32_t>(c.body.data() + field);
      for (std::uint32_t short_by = 1; short_by < c.short_up_to && short_by < block_size; short_by += c.short_every) {
        std::vector<std::uint8_t> damaged = c.body;
        const std::uint32_t size = block_size - short_by;
        std::memcpy(damaged.data() + field, &size, sizeof size);
        compare(damaged, what + ": block " + std::to_string(static_cast<int>(block)) + " short by " + std::to_string(short_by));
      }
    }
  }
  // The damage reached the walk's every kind of refusal, and some damage is harmless.
  for (const char* reason : {"invalid pointer", "overflow", "unknown shader argument type", "null literal argument",
                             "fastfile i/o"}) {
    bool seen = false;
    for (const std::string& r : refusals) seen = seen || r.find(reason) != std::string::npos;
    EXPECT_TRUE(seen) << reason;
  }
  EXPECT_GT(accepted, 0u);
}

// A brush passed over that names its planes by address with a side count of a billion: its reader takes
// it as its layout does, at once, building nothing.
TEST(LayoutWalk, ABrushNamingABillionPlanesByAddressIsPassedOverAtOnce) {
  ZoneWriter zw;
  zw.begin({}, {ZW::kXModel, ZW::kXModel});
  ZW::Place run;
  ZW::Brush first{.sides = {{}, {}}, .planes = {{.dist = 1}, {.dist = 2}}, .planes_where = &run};
  ZW::XModel m{.name = "runs", .root_bones = 0, .array_words = {}};
  m.phys_geoms = ZW::Ref<ZW::PhysGeomList>::of({.geoms = {{.brush = ZW::Ref<ZW::Brush>::of(first)}}});
  zw.xmodel(m);
  ZW::Brush second{.maxs = {1234.5f, -4321.25f, 77.125f}};
  second.planes_word = run.word();
  ZW::XModel n{.name = "again", .root_bones = 0, .array_words = {}};
  n.phys_geoms = ZW::Ref<ZW::PhysGeomList>::of({.geoms = {{.brush = ZW::Ref<ZW::Brush>::of(second)}}});
  zw.xmodel(n);
  std::vector<std::uint8_t> body = zw.body();
  // The second brush's maxs lead its side count and sides word: a billion sides, behind no word.
  util::ByteWriter maxs;
  maxs.f32(1234.5f).f32(-4321.25f).f32(77.125f);
  const std::vector<std::uint8_t> mark = maxs.take();
  const auto found = std::search(body.begin(), body.end(), mark.begin(), mark.end());
  ASSERT_NE(found, body.end());
  const auto at = static_cast<std::size_t>(found - body.begin()) + mark.size();
  const std::uint32_t patch[2] = {1u << 30, ZW::kNull};
  std::memcpy(body.data() + at, patch, sizeof patch);
  const PassedOver walked = pass_over_body(body, true);
  const PassedOver read = pass_over_body(body, false);
  ASSERT_TRUE(read.summary.has_value()) << read.summary.error().text();
  EXPECT_EQ(outcome_of(walked), outcome_of(read));
}

}  // namespace
}  // namespace assets::zone
