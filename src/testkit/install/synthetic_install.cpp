/*
 * Builds a game install in memory: zones of assets, the archive, the localization file and the
 * loose files, ready to be written under a folder. ZoneBuilder's adding methods intern strings at
 * once but store each asset as a deferred emitter; body() then writes the strings and the type
 * list and runs the emitters in the order they were added. The free functions assemble shader
 * listings into technique sets and materials, which those emitters or the callers place in a zone.
 * SyntheticInstall keeps the builders by name and turns them into fastfiles in files(), which both
 * write() and install_materials() go through. The reading functions send materials back through
 * the zone loader, so that callers get them as decoded records.
 */
#include "testkit/install/synthetic_install.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <expected>
#include <stdexcept>

#include <fmt/format.h>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/sm3/assembler.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/install/textures.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"

namespace testkit {
namespace {

// Listed by standard_install() with no data behind it, to make a zone whose reading breaks off at
// that entry.
constexpr std::uint32_t kGameWorldSp = 13;

}  // namespace

// Gives the index of a string in the zone's list and adds it when it is new, so equal texts share
// one number. It has to be called while an asset is being added, not from an emitter: body()
// writes the list before the first emitter runs. The index is 16 bits wide, which bounds the
// list's length.
std::uint16_t ZoneBuilder::name(std::string_view text) {
  // Entry 0 is left out of the search, so no text is ever matched to index 0; the weapon()
  // overload with names below uses 0 for "no name".
  for (std::size_t i = 1; i < strings_.size(); ++i) {
    if (strings_[i] == text) return static_cast<std::uint16_t>(i);
  }
  strings_.emplace_back(std::string(text));
  return static_cast<std::uint16_t>(strings_.size() - 1);
}

// Type and emitter stay one pair because body() makes the type list and the data from the same
// sequence; the two must agree entry by entry. Returning the builder lets calls be chained.
ZoneBuilder& ZoneBuilder::entry(std::uint32_t type, Emit emit) {
  entries_.emplace_back(type, std::move(emit));
  return *this;
}

ZoneBuilder& ZoneBuilder::raw_file(std::string name, std::string text) {
  // The strings are captured by value, since the emitter runs long after this call returns and
  // runs again for every body().
  return entry(ZoneWriter::kRawFile, [name, text](ZoneWriter& zw) { zw.raw_file(name, text); });
}

ZoneBuilder& ZoneBuilder::raw_file_unterminated(std::string name, std::string text) {
  return entry(ZoneWriter::kRawFile, [name, text](ZoneWriter& zw) {
    // The stored length leaves the last byte out; the reader keeps it as the byte after the file.
    util::ByteWriter header;
    // The two inline marks stand for the name and the text, which follow the header in that order.
    // For the 11 characters of "set kept 1;" the length stored is 10 while all 11 bytes are
    // written below. The text must not be empty, or the length would be -1.
    header.u32(ZoneWriter::kInline).i32(static_cast<std::int32_t>(text.size()) - 1).u32(ZoneWriter::kInline);
    zw.begin_asset(header.data());
    zw.string(name);
    zw.place(1, static_cast<std::uint32_t>(text.size()));
    zw.out().text(text);
    zw.end_asset();
  });
}

ZoneBuilder& ZoneBuilder::string_table(std::string name, std::int32_t columns, std::int32_t rows,
                                       std::vector<std::string> cells) {
  return entry(ZoneWriter::kStringTable,
               [=](ZoneWriter& zw) { zw.string_table(name, columns, rows, cells); });
}

namespace {

// Packs the assembler's bytes into the 32-bit words that a shader record holds, low byte first: 00
// 03 FE FF becomes 0xFFFE0300, the vs_3_0 version word.
std::vector<std::uint32_t> program_words(std::string_view listing) {
  const std::vector<std::uint8_t> bytes = assemble_sm3(listing);
  std::vector<std::uint32_t> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The top byte is widened to unsigned before its shift; as a promoted int, a value of 128 or
    // more would be shifted into the sign bit.
    out[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (std::uint32_t{bytes[4 * i + 3]} << 24);
  }
  return out;
}

}  // namespace

// A one-pass technique for full-screen draws. The vertex shader hands the position on untouched,
// so the vertices must already be in clip space. An empty `code_sampler` selects the shader that
// draws the vertex colour alone.
ZoneWriter::TechniqueSet post_techset(std::string name, std::string_view code_sampler) {
  constexpr std::string_view kVertex = R"(vs_3_0
dcl_position v0
dcl_color0 v1
dcl_texcoord0 v2
dcl_position o0
dcl_color0 o1
dcl_texcoord0 o2
mov o0, v0
mov o1, v1
mov o2, v2
)";
  constexpr std::string_view kColour = R"(ps_3_0
dcl_color0 v0
mov oC0, v0
)";
  // The caller's sampler name goes into the constant table for register 0, the same s0 that texld
  // reads; the texel is then multiplied by the vertex colour.
  const std::string sampled = fmt::format(R"(ps_3_0
.ctab
.const {} sampler 0 1
dcl_color0 v0
dcl_texcoord0 v1
dcl_2d s0
texld r0, v1, s0
mul oC0, r0, v0
)",
                                          code_sampler);
  // Three streams match the three source and destination pairs of the routing below; the count and
  // the pairs have to change together.
  ZoneWriter::VertexDecl decl{.stream_count = 3};
  decl.routing = {0, 0, 1, 2, 2, 4};  // position, colour 0 and texture coordinate 0 of the Screen vertex
  const auto technique = ZoneWriter::Ref<ZoneWriter::Technique>::of(
      {.name = "post",
       .passes = {{.vertex_decl = ZoneWriter::Ref<ZoneWriter::VertexDecl>::of(decl),
                   .vertex_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of({.name = "post_vs", .program = program_words(kVertex)}),
                   .pixel_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of(
                       {.name = "post_ps", .program = program_words(code_sampler.empty() ? kColour : sampled)})}}});
  ZoneWriter::TechniqueSet set{.name = std::move(name)};
  // Slot 4 alone is filled, so the set has nothing to draw with in the other slots.
  set.techniques[4] = technique;
  return set;
}

void add_post_materials(ZoneBuilder& code_post) {
  using Blend = PostLook::Blend;
  constexpr std::string_view kFeedback = "feedbackSampler";
  constexpr std::string_view kScene = "resolvedSceneSampler";
  // Each row gives a material's name, the sampler it reads and its blend. The two rows with an
  // empty sampler, "shellshock_flashed" and "$glare_blind", get the colour-only shader of
  // post_techset().
  const std::pair<std::string_view, PostLook> looks[] = {
      {"feedbackreplace", {kFeedback}},
      {"feedbackblend", {kFeedback, Blend::Alpha}},
      {"feedbackfilmblend", {kFeedback, Blend::Alpha}},
      {"postfx_color", {kScene}},
      {"postfx_dof", {kScene}},
      {"postfx_dof_color", {kScene}},
      {"dof_downsample", {kScene}},
      {"dof_near_coc", {kScene}},
      {"small_blur", {kFeedback}},
      {"glow_consistent_setup", {kFeedback}},
      {"glow_apply_bloom", {kFeedback, Blend::Add}},
      {"shellshock", {kFeedback, Blend::Alpha}},
      {"shellshock_flashed", {{}, Blend::Alpha}},
      {"$glare_blind", {{}, Blend::Alpha}},
  };
  for (const auto& [name, look] : looks) code_post.post_material(std::string(name), look);
  // One material for each tap count, "filter_symmetric_1" to "filter_symmetric_8". All eight draw
  // the same plain copy of the feedback image; only the names differ.
  for (int taps = 1; taps <= 8; ++taps) code_post.post_material(fmt::format("filter_symmetric_{}", taps), {kFeedback});
}

// The simplest set that draws: position and vertex colour pass straight through, with no matrix,
// texture or shader argument. As in post_techset(), positions are taken as clip space.
ZoneWriter::TechniqueSet drawable_techset(std::string name) {
  constexpr std::string_view kVertex = R"(vs_3_0
dcl_position v0
dcl_color0 v1
dcl_position o0
dcl_color0 o1
mov o0, v0
mov o1, v1
)";
  constexpr std::string_view kPixel = R"(ps_3_0
dcl_color0 v0
mov oC0, v0
)";
  // The same low-byte-first packing as program_words() above.
  const auto words = [](std::string_view listing) {
    const std::vector<std::uint8_t> bytes = assemble_sm3(listing);
    std::vector<std::uint32_t> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (std::uint32_t{bytes[4 * i + 3]} << 24);
    }
    return out;
  };
  ZoneWriter::VertexDecl decl{.stream_count = 2};
  decl.routing = {0, 0, 1, 2};  // position from source 0, colour 0 from source 1
  const auto technique = ZoneWriter::Ref<ZoneWriter::Technique>::of(
      {.name = "unlit",
       .passes = {{.vertex_decl = ZoneWriter::Ref<ZoneWriter::VertexDecl>::of(decl),
                   .vertex_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of({.name = "unlit_vs", .program = words(kVertex)}),
                   .pixel_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of({.name = "unlit_ps", .program = words(kPixel)})}}});
  ZoneWriter::TechniqueSet set{.name = std::move(name)};
  // One technique record is shared by the four slots, so a change to it shows in all of them.
  for (const std::size_t slot : {1, 2, 4, 7}) set.techniques[slot] = technique;
  return set;
}

namespace {

// A vertex shader in our listing syntax for every world-space technique below: the position through the
// world-view-projection rows (code constant 80, four rows into c0..c3), then `tail`.
std::string world_vertex(std::string_view declarations, std::string_view tail) {
  // `declarations` is pasted right before the position output's line, so unless it is empty it
  // must end in a newline. It must leave v0 and o0 alone, and the tail's own constants start at
  // c4, because c0..c3 hold the matrix. With both parts empty the result is a plain transform,
  // which the cookie caster uses.
  return fmt::format(R"(vs_3_0
dcl_position v0
{}dcl_position o0
dp4 o0.x, v0, c0
dp4 o0.y, v0, c1
dp4 o0.z, v0, c2
dp4 o0.w, v0, c3
{})",
                     declarations, tail);
}

// The lit draw: the colour of the face's direction (each axis its hue), dimmed where it turns from the sun
// (code constant 35), times the vertex colour and the material's colour map at the vertex's texture
// coordinate, whose alpha it keeps. The normal arrives as four bytes 0..255.
constexpr std::string_view kLitVertexDecls =
    "dcl_normal v1\ndcl_color0 v2\ndcl_texcoord0 v3\ndcl_color0 o1\ndcl_texcoord0 o2\ndcl_texcoord1 o3\n";
// c4 holds 2/255 and -1, so a normal's byte 0 becomes -1 and 255 becomes 1.
constexpr std::string_view kLitVertexTail = "mad o2.xyz, v1, c4.x, c4.y\nmov o1, v2\nmov o3, v3\n";
// c2 is {0, 0.5, 0.25, 1}. The sun term is clamped at 0 and mapped to 0.5..1, and each normal axis
// to a hue of 0.25..0.75. A face with normal (0, 0, 1) turned straight to the sun gets (0.5, 0.5,
// 0.75); turned away it gets half of that. The map's alpha is copied to the output because the
// alpha test of a card material works on it.
constexpr std::string_view kLitPixel = R"(ps_3_0
.ctab
.const colorMap sampler 0 1
dcl_color0 v0
dcl_texcoord0 v1
dcl_texcoord1 v2
dcl_2d s0
dp3 r0.x, v1, c1
max r0.x, r0.x, c2.x
mad r0.x, r0.x, c2.y, c2.y
mad r1.xyz, v1, c2.z, c2.y
mul r1.xyz, r1, r0.x
mul r1.xyz, r1, v0
texld r7, v2, s0
mul r1.xyz, r1, r7
mov r1.w, r7.w
mov oC0, r1
)";
// The lit draw in a shadow: the eye-relative position (code constant 60 into c5..c8) through the view's
// shadow lookup (code constant 84 into c9..c12: the sun's in the main view, a spot's in its light's view),
// compared a little nearer the light (so a caster does not shadow itself) against the shadow map the
// sampler names; where the map holds something nearer the lit colour is halved. The spot's lookup is a
// projection; the sun's gives the near cascade's place in the atlas, and a point outside that cascade is
// looked up in the far one (its place is the near one's times c4.w plus c4.xy, code constant 32).
constexpr std::string_view kShadowVertexDecls =
    "dcl_normal v1\ndcl_color0 v2\ndcl_texcoord0 v3\ndcl_color0 o1\ndcl_texcoord0 o2\ndcl_texcoord1 o3\ndcl_texcoord2 o4\n";
// The shadow place takes the second texture coordinate, which moves the colour map's coordinate to
// the third. The plain lit tail has the map's coordinate in second place, so the pixel shaders of
// the two can't be exchanged.
constexpr std::string_view kShadowVertexTail = R"(mad o2.xyz, v1, c4.x, c4.y
mov o1, v2
mov o4, v3
dp4 r0.x, v0, c5
dp4 r0.y, v0, c6
dp4 r0.z, v0, c7
dp4 r0.w, v0, c8
dp4 o3.x, r0, c9
dp4 o3.y, r0, c10
dp4 o3.z, r0, c11
dp4 o3.w, r0, c12
)";
// The same lighting as kLitPixel up to the vertex colour, leaving the result in r1.xyz. The
// version line and the constant table are missing here because shadowed_pixel() puts them in
// front; s0 is the shadow map and s1 the colour map.
constexpr std::string_view kLitHead = R"(dcl_color0 v0
dcl_texcoord0 v1
dcl_texcoord1 v2
dcl_texcoord2 v3
dcl_2d s0
dcl_2d s1
dp3 r0.x, v1, c1
max r0.x, r0.x, c2.x
mad r0.x, r0.x, c2.y, c2.y
mad r1.xyz, v1, c2.z, c2.y
mul r1.xyz, r1, r0.x
mul r1.xyz, r1, v0
)";
constexpr std::string_view kShadowedTail = R"(add r6.z, r6.z, c3.y
texld r2, r6, s0
mad r2.x, r2.x, c3.x, c3.x
mul r1.xyz, r1, r2.x
texld r7, v3, s1
mul r1.xyz, r1, r7
mov r1.w, r7.w
mov oC0, r1
)";
// Leaves the projected place in r6 by dividing all components by w.
constexpr std::string_view kSpotShadowLookup = R"(rcp r3.w, v2.w
mul r6, v2, r3.w
)";
// r5 collects the distances of the near place from the four edges of its tile, each drawn in by
// kEdge, and the smallest decides: zero or more takes the near place r3, less takes the far place
// r4. At (0.5, 0.25) the smallest is 0.248, so the near cascade is read; at (0.5, 0.499) it is
// 0.498 - 0.499 = -0.001, so the far one is. Depth is the same for both.
constexpr std::string_view kSunShadowLookup = R"(mov r3, v2
mad r4.xy, r3, c4.w, c4
mov r4.z, r3.z
add r5.x, r3.x, -c3.z
add r5.y, -r3.x, c3.w
add r5.z, r3.y, -c3.z
add r5.w, -r3.y, c5.x
min r5.x, r5.x, r5.y
min r5.z, r5.z, r5.w
min r5.x, r5.x, r5.z
cmp r6.xyz, r5.x, r3, r4
)";
// The order is fixed: the head's declarations come before any instruction, the lookup fills r6,
// and the tail reads r6. The shadow sampler sits at register 0, so the material's colour map has
// to be bound to register 1.
std::string shadowed_pixel(std::string_view sampler, std::string_view lookup) {
  return fmt::format("ps_3_0\n.ctab\n.const {} sampler 0 1\n.const colorMap sampler 1 1\n{}{}{}", sampler, kLitHead,
                     lookup, kShadowedTail);
}
// Depth for the shadow maps and float z: z / w of the clip position.
constexpr std::string_view kDepthVertexDecls = "dcl_texcoord0 o1\n";
// c2 and c3 are the z and w rows of the clip matrix, so the pixel shader receives z and w apart
// and divides them itself.
constexpr std::string_view kDepthVertexTail = "dp4 o1.x, v0, c2\ndp4 o1.y, v0, c3\n";
// The quotient goes to all four channels. Alpha therefore holds depth too, which is why
// world_material() gives a card's depth draws a state without the alpha test.
constexpr std::string_view kDepthPixel = R"(ps_3_0
dcl_texcoord0 v0
rcp r0.x, v0.y
mul r0, v0.x, r0.x
mov oC0, r0
)";
// A light's share, added: its colour (code constant 1) falling off linearly to nothing at its radius, from
// the position relative to the eye (the eye-relative world rows, code constant 60, into c4..c6) against
// the light's (code constant 0: origin less the eye, 1 / radius).
constexpr std::string_view kLightVertexDecls = "dcl_texcoord0 o1\n";
// Three rows are enough, since the pixel shader needs only x, y and z for the distance.
constexpr std::string_view kLightVertexTail = "dp4 o1.x, v0, c4\ndp4 o1.y, v0, c5\ndp4 o1.z, v0, c6\n";
// The distance is the reciprocal of the reciprocal square root, and the share is 1 - distance /
// radius, saturated. For a radius of 200, c0.w is 0.005: at distance 50 the light gives 0.75 of
// its colour, and from 200 on it gives nothing.
constexpr std::string_view kLightPixel = R"(ps_3_0
dcl_texcoord0 v0
add r0.xyz, v0, -c0
dp3 r0.x, r0, r0
rsq r0.x, r0.x
rcp r0.x, r0.x
mad_sat r0.x, r0.x, -c0.w, c2.x
mul r1, c1, r0.x
mov oC0, r1
)";
// A shadow cookie's caster: solid shadow in the cell.
constexpr std::string_view kCookieCasterPixel = R"(ps_3_0
mov oC0, c0
)";
// A cookie's receiver: the eye-relative position (code constant 60 into c4..c7) through the cookie's atlas
// matrix (the shadow lookup on eye-relative positions, code constant 84 into c8..c11), the atlas sampled
// there; where a caster drew (alpha 1) the colour under it is halved, elsewhere it stays (multiplied by 1).
constexpr std::string_view kCookieVertexDecls = "dcl_texcoord0 o1\n";
constexpr std::string_view kCookieVertexTail = R"(dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
dp4 r0.w, v0, c7
dp4 o1.x, r0, c8
dp4 o1.y, r0, c9
dp4 o1.z, r0, c10
dp4 o1.w, r0, c11
)";
// texldp divides by w before it samples. With c0 = {-0.5, 1}, an alpha of 1 gives 0.5 and an alpha
// of 0 gives 1; the multiplying blend of world_material() then applies that factor to the picture.
constexpr std::string_view kCookiePixel = R"(ps_3_0
.ctab
.const shadowCookieSampler sampler 0 1
dcl_texcoord0 v0
dcl_2d s0
texldp r0, v0, s0
mad r1, r0.w, c0.x, c0.y
mov oC0, r1
)";

// The payload has the first constant's index in its low bits and the number of rows in its top
// byte: index 80 with 4 rows is 0x04000050. The rows land in `rows` registers in a run from `dest`
// on.
ZoneWriter::Arg code_rows(std::uint16_t kind, std::uint16_t dest, std::uint16_t index, std::uint8_t rows) {
  return {.kind = kind, .dest = dest, .payload = std::uint32_t{index} | std::uint32_t{rows} << 24};
}
// The material's colour map at the pixel stage's sampler register.
ZoneWriter::Arg colour_map(std::uint16_t dest) { return {.kind = 2, .dest = dest, .payload = kColourMapHash}; }
ZoneWriter::Arg literal(std::uint16_t kind, std::uint16_t dest, ZoneWriter::Literal value) {
  return {.kind = kind, .dest = dest, .literal = ZoneWriter::Ref<ZoneWriter::Literal>::of(value)};
}

// One pass: the vertex shader, the pixel shader and the arguments of both (kinds 1 and 3 the vertex
// stage's literals and code constants, 5 and 7 the pixel stage's code constants and literals), over the
// declaration `routing` (pairs of source and destination).
ZoneWriter::Ref<ZoneWriter::Technique> world_technique(std::string name, std::string_view vertex,
                                                       std::string_view pixel, std::vector<ZoneWriter::Arg> args,
                                                       std::vector<std::uint8_t> routing = {0, 0}) {
  // Two routing bytes make one stream, so the list must have an even length and fit the
  // declaration's own array. The default {0, 0} is the position alone.
  ZoneWriter::VertexDecl decl{.stream_count = static_cast<std::uint8_t>(routing.size() / 2)};
  std::copy(routing.begin(), routing.end(), decl.routing.begin());
  // Counted here because `args` is moved into the record below. All arguments of the pass are
  // counted as stable.
  const auto stable = static_cast<std::uint8_t>(args.size());
  return ZoneWriter::Ref<ZoneWriter::Technique>::of(
      {.name = name,
       .passes = {{.vertex_decl = ZoneWriter::Ref<ZoneWriter::VertexDecl>::of(decl),
                   .vertex_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of({.name = name + "_vs", .program = program_words(vertex)}),
                   .pixel_shader = ZoneWriter::Ref<ZoneWriter::Shader>::of({.name = name + "_ps", .program = program_words(pixel)}),
                   .stable = stable,
                   .args = std::move(args)}}});
}

}  // namespace

// Builds the techniques a world surface can be drawn with and files them by slot. world_material()
// picks blend and depth states by the same slot numbers, so a technique moved to another slot
// needs its state moved as well.
ZoneWriter::TechniqueSet world_techset(std::string name) {
  // Fills c0..c3 of the vertex stage, which world_vertex() relies on; each technique here takes it
  // as its first argument.
  const ZoneWriter::Arg clip = code_rows(3, 0, 80, 4);
  const auto depth = world_technique("depth", world_vertex(kDepthVertexDecls, kDepthVertexTail), kDepthPixel, {clip});
  const auto lit = world_technique("lit", world_vertex(kLitVertexDecls, kLitVertexTail), kLitPixel,
                                   {clip, literal(1, 4, {2.0f / 255, -1, 0, 0}), code_rows(5, 1, 35, 1),
                                    literal(7, 2, {0, 0.5f, 0.25f, 1}), colour_map(0)},
                                   {0, 0, 3, 1, 1, 2, 2, 4});  // position, normal, colour 0, texture coordinate 0
  // The edge a point keeps from the near cascade's tile (u in 0..1, v in 0..0.5) to be looked up there.
  constexpr float kEdge = 0.002f;
  // Both shadow draws share this argument list. Vertex registers c5..c8 and c9..c12 are the two
  // matrices of kShadowVertexTail. The pixel stage numbers its registers apart from the vertex
  // stage, so its c4 is code constant 32 while the vertex stage's c4 is the normal's scale. The
  // literals in c3 and c5 hold the halving, the depth bias and the tile's edges.
  const auto shadowed = [&](std::string name, std::string_view sampler, std::string_view lookup) {
    return world_technique(
        std::move(name), world_vertex(kShadowVertexDecls, kShadowVertexTail), shadowed_pixel(sampler, lookup),
        {clip, literal(1, 4, {2.0f / 255, -1, 0, 0}), code_rows(3, 5, 60, 4), code_rows(3, 9, 84, 4),
         code_rows(5, 1, 35, 1), code_rows(5, 4, 32, 1), literal(7, 2, {0, 0.5f, 0.25f, 1}),
         literal(7, 3, {0.5f, -0.002f, kEdge, 1 - kEdge}), literal(7, 5, {0.5f - kEdge, 0, 0, 0}), colour_map(1)},
        {0, 0, 3, 1, 1, 2, 2, 4});
  };
  const auto sun_shadowed = shadowed("lit_sun_shadow", "shadowmapSamplerSun", kSunShadowLookup);
  const auto spot_shadowed = shadowed("lit_spot_shadow", "shadowmapSamplerSpot", kSpotShadowLookup);
  // c2.x is the 1 from which kLightPixel subtracts the scaled distance.
  const auto light = world_technique("light", world_vertex(kLightVertexDecls, kLightVertexTail), kLightPixel,
                                     {clip, code_rows(3, 4, 60, 3), code_rows(5, 0, 0, 1), code_rows(5, 1, 1, 1),
                                      literal(7, 2, {1, 0, 0, 0})});
  // Black with alpha 1: the alpha is what the receiver reads to know that a caster drew there.
  const auto caster = world_technique("cookie_caster", world_vertex("", ""), kCookieCasterPixel,
                                      {clip, literal(7, 0, {0, 0, 0, 1})});
  const auto receiver = world_technique("cookie_receiver", world_vertex(kCookieVertexDecls, kCookieVertexTail),
                                        kCookiePixel,
                                        {clip, code_rows(3, 4, 60, 4), code_rows(3, 8, 84, 4), literal(7, 0, {-0.5f, 1, 0, 0})});
  ZoneWriter::TechniqueSet set{.name = std::move(name)};
  for (const std::size_t slot : {1, 2, 3}) set.techniques[slot] = depth;
  // The lit slots leave out 9 and 11, which get the sun's and the spot's shadowed variants just
  // below.
  for (const std::size_t slot : {4, 5, 7, 8, 10, 12}) set.techniques[slot] = lit;
  set.techniques[9] = sun_shadowed;
  set.techniques[11] = spot_shadowed;
  for (const std::size_t slot : {21, 22, 23}) set.techniques[slot] = light;
  set.techniques[30] = caster;
  set.techniques[31] = receiver;
  return set;
}

// A material whose colour is added to what is already drawn, with no texture and no lighting. It
// shares world_vertex() with the world's techniques and so is placed in world space like them.
ZoneWriter::Material added_material(std::string name) {
  // The world-space position through the view, the vertex colour as it is.
  constexpr std::string_view kColourPixel = "ps_3_0\ndcl_color0 v0\nmov oC0, v0\n";
  const auto added = world_technique("added", world_vertex("dcl_color0 v1\ndcl_color0 o1\n", "mov o1, v1\n"),
                                     kColourPixel, {code_rows(3, 0, 80, 4)}, {0, 0, 1, 2});
  // Every draw of the main view, lit or in a shadow; no depth or shadow draw, as light hides nothing.
  ZoneWriter::TechniqueSet set{.name = "added_" + name};
  // The same slots that world_techset() gives to its lit and shadowed draws, so the surface looks
  // alike whichever of them is chosen.
  for (const std::size_t slot : {4, 5, 7, 8, 9, 10, 11, 12}) set.techniques[slot] = added;
  ZoneWriter::Material material{.name = std::move(name), .sort_key = kAddedSortKey};
  material.technique_set = ZoneWriter::Ref<ZoneWriter::TechniqueSet>::of(std::move(set));
  // Every channel written, no culling; one and one added; no depth test.
  material.state_bits = {{0x18000800u | 2 | 2 << 4 | 1 << 8, 0x2}};
  return material;
}

// Makes a complete world material from a name: technique set, colour map and one state per kind of
// draw. The image is referred to by name and size; its pixels are not put in here.
ZoneWriter::Material world_material(std::string name, std::string_view colour_map) {
  // An empty `colour_map` leaves the choice to world_colour_map(), which goes by the material's
  // name.
  const std::string_view image_name = colour_map.empty() ? world_colour_map(name) : colour_map;
  // The lookup can come back null; the image then keeps its name with a width and height of 0, and
  // the material is no card.
  const TextureImage* image = find_texture_image(image_name);
  const bool card = image != nullptr && image->card;
  ZoneWriter::Material material{.name = name};
  material.technique_set = ZoneWriter::Ref<ZoneWriter::TechniqueSet>::of(world_techset("world_" + name));
  // Colour (2), repeating and filtered with mips.
  material.textures = {{.name_hash = kColourMapHash,
                        .name_start = 'c',
                        .name_end = 'p',
                        .sampler_state = 0x12,
                        .semantic = 2,
                        .image = ZoneWriter::Ref<ZoneWriter::Image>::of(
                            {.name = std::string(image_name), .semantic = 2, .width = image ? image->side : std::uint16_t{0},
                             .height = image ? image->side : std::uint16_t{0}})}};
  // Entry 0 for what draws the surface itself, both sides, depth tested and written; 1 for the lights,
  // added over it; 2 for the cookie receivers, multiplied into its colour. Neither of the last two writes
  // depth. A card's own draw keeps only what its colour map's alpha holds at half or more; 3, for its depth
  // draws (whose colour is no alpha), keeps everything.
  constexpr std::uint32_t kWrite = 0x18000800;        // every channel written, alpha test off, no culling
  constexpr std::uint32_t kWriteColour = 0x08000800;  // the same without alpha
  // Clears the bit that turns the alpha test off and sets the comparison: 0x18000800 becomes
  // 0x18003000.
  constexpr std::uint32_t kAlphaTested = (kWrite & ~0x800u) | 3u << 12;  // alpha at least 128 / 255
  // The low bits are Direct3D blend factors. Entry 1 is one and one. Entry 2 is destination colour
  // and zero, so a receiver's 0.5 over a picture value of 0.8 leaves 0.4. The second word differs
  // in its lowest bit, set in the entries that write depth (0xD) and clear in the others (0xC).
  // The order counts, as the slots below refer to entries by index.
  material.state_bits = {{card ? kAlphaTested : kWrite, 0xD},
                         {kWrite | 2 | 2 << 4 | 1 << 8, 0xC},
                         {kWriteColour | 9 | 1 << 4 | 1 << 8, 0xC},
                         {kWrite, 0xD}};
  // These are the light slots of world_techset(), and 31 is its cookie receiver; the numbers must
  // stay in step with that function.
  for (const std::size_t slot : {21, 22, 23}) material.state_bits_entry[slot] = 1;
  material.state_bits_entry[31] = 2;
  // Without this, a card's depth draws would run the alpha test on a depth value instead of on the
  // map's alpha.
  if (card) {
    for (const std::size_t slot : {1, 2, 3}) material.state_bits_entry[slot] = 3;
  }
  return material;
}

// Starts from a full world material and adds one technique for the post-scene pass, so that the
// surface keeps its other draws.
ZoneWriter::Material distortion_material(std::string name) {
  // The scene as it stood before the post-scene pass, read at the draw's texture coordinate and tinted by its
  // vertex colour: what stands behind the draw, bent.
  constexpr std::string_view kDistortionPixel = R"(ps_3_0
.ctab
.const resolvedPostSunSampler sampler 0 1
dcl_color0 v0
dcl_texcoord0 v1
dcl_texcoord1 v2
dcl_2d s0
texld r0, v2, s0
mul oC0, r0, v0
)";
  constexpr std::uint16_t kDistortionFlag = 0x1;
  // Reuses the lit vertex shader, so the texture coordinate arrives as the second one (v2) and the
  // vertex colour as v0.
  const ZoneWriter::Ref<ZoneWriter::Technique> bend =
      world_technique("distortion", world_vertex(kLitVertexDecls, kLitVertexTail), kDistortionPixel,
                      {code_rows(3, 0, 80, 4), literal(1, 4, {2.0f / 255, -1, 0, 0}), code_rows(5, 1, 35, 1),
                       literal(7, 2, {0, 0.5f, 0.25f, 1})},
                      {0, 0, 3, 1, 1, 2, 2, 4});
  // world_technique() takes no flags and returns a finished reference, so the record is copied,
  // flagged and wrapped anew.
  ZoneWriter::Technique flagged = *bend.record;
  flagged.flags = kDistortionFlag;
  // `name` is moved from here on; the lines below use material.name.
  ZoneWriter::Material material = world_material(std::move(name));
  // A copy again, given a name of its own because its contents now differ from those of the plain
  // "world_" set.
  ZoneWriter::TechniqueSet set = *material.technique_set.record;
  set.name = "distortion_" + material.name;
  set.techniques[kPostSceneSlot] = ZoneWriter::Ref<ZoneWriter::Technique>::of(std::move(flagged));
  material.technique_set = ZoneWriter::Ref<ZoneWriter::TechniqueSet>::of(std::move(set));
  return material;
}

// The material for assets that only need to exist and be drawable: an unlit set of its own, no
// textures, and the record's defaults for the rest.
ZoneWriter::Material drawable_material(std::string name) {
  ZoneWriter::Material material{.name = name};
  material.technique_set = ZoneWriter::Ref<ZoneWriter::TechniqueSet>::of(drawable_techset("unlit_" + name));
  return material;
}


namespace {

// The filter for the read-back below. It asks for every asset type with its data but declines
// nested assets, so a material held inside a model, for instance, is not asked for.
class Materials final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

// The materials of one fastfile's bytes, in its order, or the readers' refusal.
std::expected<std::vector<std::shared_ptr<const assets::zone::Material>>, std::string> read_materials(
    std::vector<std::uint8_t> fastfile) {
  // The zone owns its bytes: what the records keep of them outlives the caller's copy.
  auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(std::move(fastfile)));
  // A fastfile that can't be opened gives the loader's own error text; no asset has been visited
  // at that point.
  if (!zone) return std::unexpected(zone.error().text());
  std::vector<std::shared_ptr<const assets::zone::Material>> out;
  const auto summary = assets::zone::decode_assets(std::move(*zone), Materials(), [&](assets::zone::ZoneAsset asset) {
    // get() yields null for an asset of another type, which is passed over.
    if (auto material = asset.get<assets::zone::Material>()) out.push_back(std::move(material));
  });
  // A failure part way discards the materials gathered so far, so the caller gets either the whole
  // zone's list or an error.
  if (!summary) return std::unexpected(summary.error().text());
  return out;
}

}  // namespace

// Writes the material into a zone of its own and decodes it again, so the caller holds what the
// readers make of it. Throws std::runtime_error, with the material's name in front, if the zone is
// refused or doesn't yield exactly one material.
std::shared_ptr<const assets::zone::Material> read_material(const ZoneWriter::Material& material) {
  ZoneWriter zw;
  // The zone has no strings and a type list with one entry, matching the single asset written
  // next.
  zw.begin({}, {ZoneWriter::kMaterial});
  zw.material(material);
  const auto read = read_materials(make_fastfile(zw.body()));
  if (!read) throw std::runtime_error(material.name + ": " + read.error());
  if (read->size() != 1) throw std::runtime_error(material.name + ": the zone gave no material");
  return read->front();
}

// Decodes the materials of all the install's fastfiles into one list, in the order of files(). A
// material of the same name in two zones appears twice.
std::vector<std::shared_ptr<const assets::zone::Material>> install_materials(const SyntheticInstall& install) {
  std::vector<std::shared_ptr<const assets::zone::Material>> out;
  // files() returns a fresh list that lives as long as the loop, so each file's bytes can be moved
  // out without touching the install.
  for (InstallFile& file : install.files()) {
    if (!file.path.ends_with(".ff")) continue;
    // A zone the readers refuse (the install's deliberately broken one) is not loaded by the engine either.
    auto read = read_materials(std::move(file.bytes));
    if (read) out.insert(out.end(), read->begin(), read->end());
  }
  return out;
}

ZoneBuilder& ZoneBuilder::material(std::string name) {
  return entry(ZoneWriter::kMaterial, [name](ZoneWriter& zw) { zw.material(drawable_material(name)); });
}

ZoneBuilder& ZoneBuilder::world_material(std::string name, std::string_view colour_map) {
  // The view is copied into a string the emitter owns, because the text it points at may be gone
  // by the time the zone is written.
  return entry(ZoneWriter::kMaterial, [name, map = std::string(colour_map)](ZoneWriter& zw) {
    // The qualification is needed: inside the class the plain name would find this member function
    // and not the free one.
    zw.material(testkit::world_material(name, map));
  });
}

ZoneBuilder& ZoneBuilder::post_material(std::string name, PostLook look) {
  return entry(ZoneWriter::kMaterial, [name, look](ZoneWriter& zw) {
    // Every channel written, no culling, no depth test; the blend in the low bits.
    std::uint32_t low = 0x18000800;
    // With the base bits, alpha blending comes to 0x18000965 and the additive line below to
    // 0x18000922. Any other blend leaves the bits as they are, which draws opaque.
    if (look.blend == PostLook::Blend::Alpha) low |= 5 | 6 << 4 | 1 << 8;  // source alpha, one minus it, add
    if (look.blend == PostLook::Blend::Add) low |= 2 | 2 << 4 | 1 << 8;    // one, one, add
    zw.material({.name = name,
                 .technique_set = ZoneWriter::Ref<ZoneWriter::TechniqueSet>::of(post_techset("post_" + name, look.code_sampler)),
                 .state_bits = {{low, 0x2}}});
  });
}

ZoneBuilder& ZoneBuilder::image(std::string name) {
  return entry(ZoneWriter::kImage, [name](ZoneWriter& zw) {
    zw.image({.name = name, .load_def = ZoneWriter::Ref<ZoneWriter::LoadDef>::of({.format = 7, .pixels = {1, 2, 3, 4}})});
  });
}

ZoneBuilder& ZoneBuilder::model(std::string model_name, const std::vector<std::string>& bones) {
  // The bone names enter the string list here, at once, while the record itself is written later.
  return model(model_record(std::move(model_name), bones));
}

// Makes a model record without adding it to the zone, though its bone names do join this zone's
// string list. The record is therefore good only for the builder that made it. The bones stand
// apart along a slanted line: bone 2 rests at (2, 0, 4).
ZoneWriter::XModel ZoneBuilder::model_record(std::string model_name, const std::vector<std::string>& bones) {
  std::vector<ZoneWriter::Bone> list;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    ZoneWriter::Bone bone;
    bone.name = name(bones[i]);
    // The parent is stored as a distance, so bone 3 stores 3 to reach bone 0, and the root stores
    // 0. One byte holds it.
    bone.parent = static_cast<std::uint8_t>(i);  // places back: every bone under the root
    const float at = static_cast<float>(i);
    bone.trans = {at, 0, 2 * at, 0};
    // The first four numbers are a quaternion without rotation and the next three the rest place.
    // Every bone hangs directly on the root at the origin, so its offset and its place in the
    // model are the same.
    bone.base_mat = {0, 0, 0, 1, at, 0, 2 * at, 2};
    list.push_back(bone);
  }
  return model_of(std::move(model_name), std::move(list), {-16, -16, 0}, {16, 16, 72});
}

ZoneBuilder& ZoneBuilder::model(ZoneWriter::XModel m) {
  return entry(ZoneWriter::kXModel, [m = std::move(m)](ZoneWriter& zw) { zw.xmodel(m); });
}

namespace {

// A bone's matrix is named by its byte offset, 64 bytes a bone.
constexpr std::uint16_t kBoneMatrixBytes = 64;

// Draws a model as its hit boxes: one surface with a run of vertices for each bone that has a box.
// `bones` and model.bones are walked by one index, so they must list the same bones in the same
// order.
void give_hit_box_surface(ZoneWriter::XModel& model, const std::vector<ModelBone>& bones, std::string_view colour_map) {
  std::vector<ModelVertex> vertices;
  std::vector<Triangle> triangles;
  std::vector<ZoneWriter::RigidVertList> runs;
  for (std::size_t i = 0; i < bones.size() && i < model.bones.size(); ++i) {
    const ModelBone& bone = bones[i];
    // A bone whose corners coincide has no box and gets no run.
    if (bone.box_min == bone.box_max) continue;
    // The skinning takes a vertex from the bone's rest place, so the box stands there around the bone.
    const auto& rest = model.bones[i].base_mat;
    const ZoneWriter::Vec3 at{rest[4], rest[5], rest[6]};
    const std::vector<ModelVertex> box = box_vertices({at[0] + bone.box_min[0], at[1] + bone.box_min[1], at[2] + bone.box_min[2]},
                                                      {at[0] + bone.box_max[0], at[1] + bone.box_max[1], at[2] + bone.box_max[2]});
    // Where this box starts in the shared lists. The positions are 16 bits wide, so the boxes of a
    // model together must stay below 65,536 vertices.
    const auto first_vertex = static_cast<std::uint16_t>(vertices.size());
    const auto first_triangle = static_cast<std::uint16_t>(triangles.size());
    for (Triangle triangle : box_triangles()) {
      // box_triangles() counts corners from 0 for a single box; adding the start makes them point
      // at this box's vertices in the shared list.
      for (std::uint16_t& corner : triangle) corner = static_cast<std::uint16_t>(corner + first_vertex);
      triangles.push_back(triangle);
    }
    vertices.insert(vertices.end(), box.begin(), box.end());
    // Bone 3 is named by offset 192. The run's triangle count is what this box has just added to
    // the list.
    runs.push_back({.bone_offset = static_cast<std::uint16_t>(i * kBoneMatrixBytes),
                    .vert_count = static_cast<std::uint16_t>(box.size()),
                    .tri_offset = first_triangle,
                    .tri_count = static_cast<std::uint16_t>(triangles.size() - first_triangle)});
  }
  // With no box at all the model is left as it came, without surface or material.
  if (runs.empty()) return;
  model.surfaces = {rigid_surface(vertices, triangles, std::move(runs))};
  model.materials = {ZoneWriter::Ref<ZoneWriter::Material>::of(world_material(model.name, colour_map))};
  // The nearest level of detail draws the one surface, at index 0.
  model.lods[0] = {.surf_count = 1, .surf_index = 0};
}

}  // namespace

// Adds a model whose bones carry hit boxes and, when a colour map is given, are drawn as those
// boxes too. Unlike model_record(), it takes each bone's parent from the input.
ZoneBuilder& ZoneBuilder::model_with_boxes(std::string model_name, const std::vector<ModelBone>& bones,
                                          std::string_view colour_map) {
  std::vector<ZoneWriter::Bone> list;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const ModelBone& from = bones[i];
    ZoneWriter::Bone bone;
    bone.name = name(from.name);
    // The input has the parent's index and the record the distance to it: bone 5 under bone 2
    // stores 3. A bone must therefore come after its parent in the list.
    bone.parent = static_cast<std::uint8_t>(i - from.parent);  // places back
    bone.trans = {from.offset[0], from.offset[1], from.offset[2], 0};
    bone.part_classification = from.hit_class;
    bone.base_mat = {0, 0, 0, 1, from.offset[0], from.offset[1], from.offset[2], 1};
    float radius_squared = 0;
    // Derives the sphere around the box from its corners: the centre is their mean, and the
    // squared radius the sum of the squared half sides. A box from (-4, -4, 0) to (4, 4, 10) has
    // its centre at (0, 0, 5) and a squared radius of 16 + 16 + 25 = 57.
    for (std::size_t axis = 0; axis < 3; ++axis) {
      bone.bounds_min[axis] = from.box_min[axis];
      bone.bounds_max[axis] = from.box_max[axis];
      bone.offset[axis] = (from.box_min[axis] + from.box_max[axis]) / 2;
      const float half = (from.box_max[axis] - from.box_min[axis]) / 2;
      radius_squared += half * half;
    }
    bone.radius_squared = radius_squared;
    list.push_back(bone);
  }
  ZoneWriter::XModel record = model_of(model_name, std::move(list), {-16, -16, 0}, {16, 16, 72});
  // Without a colour map the model has hit boxes but nothing to draw.
  if (!colour_map.empty()) give_hit_box_surface(record, bones, colour_map);
  return model(std::move(record));
}

ZoneBuilder& ZoneBuilder::anim(ZoneWriter::XAnimParts a) {
  return entry(ZoneWriter::kXAnimParts, [a = std::move(a)](ZoneWriter& zw) { zw.xanim(a); });
}

ZoneBuilder& ZoneBuilder::weapon(assets::zone::ZoneWeaponDef w) {
  // Held by a shared pointer so that copies of the emitter, such as those only() makes, share one
  // record.
  auto shared = std::make_shared<const assets::zone::ZoneWeaponDef>(std::move(w));
  return entry(kWeapon, [shared](ZoneWriter& zw) { emit_weapon(zw, *shared); });
}

ZoneBuilder& ZoneBuilder::weapon(assets::zone::ZoneWeaponDef w, WeaponZoneRefs refs) {
  auto shared = std::make_shared<const assets::zone::ZoneWeaponDef>(std::move(w));
  // `refs` supplies the assets that the weapon's words point at, which the overload above leaves
  // out.
  return entry(kWeapon, [shared, refs = std::move(refs)](ZoneWriter& zw) { emit_weapon(zw, *shared, refs); });
}

// Fills in the weapon's string numbers before adding it. They are indices into this builder's
// list, so the finished record belongs to this zone alone.
ZoneBuilder& ZoneBuilder::weapon(assets::zone::ZoneWeaponDef w, const std::vector<std::string>& names,
                                 const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto& numbers = w.numbers;
  // Names beyond the array's room are dropped, and places without a name keep the number they had.
  for (std::size_t i = 0; i < names.size() && i < numbers.u16_0x0d8.size(); ++i) numbers.u16_0x0d8[i] = name(names[i]);
  for (std::size_t i = 0; i < pairs.size() && i < numbers.u16_0x0e8.size(); ++i) {
    // The two arrays run side by side, key and value at the same index. An empty value is stored
    // as 0 instead of being interned, as standard_install() does for "tracer".
    numbers.u16_0x0e8[i] = name(pairs[i].first);
    numbers.u16_0x108[i] = pairs[i].second.empty() ? 0 : name(pairs[i].second);
  }
  return weapon(std::move(w));
}

ZoneBuilder& ZoneBuilder::localize(std::string key, std::string text) {
  return entry(ZoneWriter::kLocalize, [key, text](ZoneWriter& zw) { zw.localize({.text = text, .key = key}); });
}

ZoneBuilder& ZoneBuilder::sound(std::string name) {
  return entry(ZoneWriter::kSound, [name](ZoneWriter& zw) { zw.sound({.name = name}); });
}

ZoneBuilder& ZoneBuilder::sound(ZoneWriter::Sound list) {
  return entry(ZoneWriter::kSound, [list = std::move(list)](ZoneWriter& zw) { zw.sound(list); });
}

// Each menu is written inside the list as a record with nothing but its name set.
ZoneBuilder& ZoneBuilder::menu_list(std::string name, const std::vector<std::string>& menus) {
  ZoneWriter::MenuList list{.name = std::move(name)};
  for (const std::string& menu : menus) {
    ZoneWriter::Menu m;
    m.window.name = menu;
    list.menus.push_back(ZoneWriter::Ref<ZoneWriter::Menu>::of(std::move(m)));
  }
  return entry(ZoneWriter::kMenuFile, [list = std::move(list)](ZoneWriter& zw) { zw.menu_list(list); });
}

ZoneBuilder& ZoneBuilder::clip_map(assets::zone::Clipmap map) {
  auto shared = std::make_shared<const assets::zone::Clipmap>(std::move(map));
  return entry(kClipMapMp, [shared](ZoneWriter& zw) { emit_clip_map(zw, *shared); });
}

ZoneBuilder& ZoneBuilder::effect(std::string name) {
  return entry(ZoneWriter::kFx, [name](ZoneWriter& zw) { zw.effect({.name = name}); });
}

ZoneBuilder& ZoneBuilder::impact_fx(std::string name) {
  return entry(ZoneWriter::kImpactFx, [name](ZoneWriter& zw) { zw.impact_fx({.name = name}); });
}

ZoneBuilder& ZoneBuilder::snd_driver_globals() {
  // The type appears in the zone's list and the emitter writes no bytes for it.
  return entry(ZoneWriter::kSndDriverGlobals, [](ZoneWriter&) {});
}

// Lists any type number with no data after it, for zones that a reader is meant to give up on at
// that entry.
ZoneBuilder& ZoneBuilder::unsupported(std::uint32_t type) {
  return entry(type, [](ZoneWriter&) {});
}

// Makes an animation that moves its root in a straight line from `from` to `to`, with a key every
// `step` frames. Like model_record(), it interns names in this zone without adding the asset; the
// caller passes the result to anim().
ZoneWriter::XAnimParts ZoneBuilder::moving_anim(std::string anim_name, std::uint16_t frames, ZoneWriter::Vec3 from,
                                                ZoneWriter::Vec3 to, std::uint16_t step,
                                                const std::vector<std::pair<std::string, float>>& notes,
                                                bool looping) {
  ZoneWriter::XAnimParts a = animation_of(std::move(anim_name), frames, {name("tag_origin")}, {}, looping);
  // 30 frames a second, then the animation's whole runs per second: 20 frames give 1.5. Zero
  // frames give 0 instead of a division by zero.
  a.rate_values = {30.0f, frames == 0 ? 0.0f : 30.0f / frames};
  // The time is stored as the float's bit pattern, not converted to an integer.
  for (const auto& [note, time] : notes) a.notify.push_back({name(note), std::bit_cast<std::uint32_t>(time)});
  ZoneWriter::AnimDeltaTrans t;
  constexpr float kSteps = 1000.0f;
  t.mins = from;
  // Keys are whole steps from 0 to 1,000 along the way, and each axis has its own step size. Going
  // from 0 to 60 makes a step of 0.06.
  for (int i = 0; i < 3; ++i) t.frame_size[i] = (to[i] - from[i]) / kSteps;
  std::vector<std::uint16_t> key_frames;
  // A step of 0 is raised to 1, as the loop would otherwise never advance.
  for (std::uint32_t f = 0; f < frames; f += std::max<std::uint16_t>(step, 1)) key_frames.push_back(static_cast<std::uint16_t>(f));
  // The loop stops short of the last frame, so it is added exactly once, even when the step
  // doesn't divide the length: 20 frames by 5 give keys 0, 5, 10, 15 and 20.
  key_frames.push_back(frames);
  // Happens only with zero frames. The root then simply stays at `from`, and the division by
  // `frames` below is never reached.
  if (key_frames.size() < 2) {
    t.frame0 = from;
  } else {
    // Stores the last key's index, not the number of keys: five keys give 4.
    t.size = static_cast<std::uint16_t>(key_frames.size() - 1);
    t.indices = key_frames;
    for (const std::uint16_t f : key_frames) {
      // In a 30-frame animation the key at frame 3 is 1000 * 3 / 30 = 100 steps. All three axes
      // share the number because their step sizes already differ.
      const auto q = static_cast<std::uint16_t>(std::lround(kSteps * f / frames));
      t.frames.push_back({q, q, q});
    }
  }
  a.delta_flag = 1;
  a.delta_part = ZoneWriter::AnimDeltaPart{.trans = std::move(t)};
  return a;
}

// Makes a builder with just the entries of one type, in their old order.
ZoneBuilder ZoneBuilder::only(std::uint32_t type) const {
  ZoneBuilder kept;
  // The string list is copied whole, unused strings included, because the kept emitters hold
  // indices into it.
  kept.strings_ = strings_;
  for (const auto& entry : entries_) {
    if (entry.first == type) kept.entries_.push_back(entry);
  }
  return kept;
}

// Strings and types go out first, then each entry's data in the order of the type list. Each call
// starts a new writer and leaves the builder unchanged, so a zone can be written repeatedly or
// added to afterwards.
std::vector<std::uint8_t> ZoneBuilder::body() const {
  ZoneWriter zw;
  std::vector<std::uint32_t> types;
  for (const auto& [type, emit] : entries_) types.push_back(type);
  zw.begin(strings_, types);
  for (const auto& [type, emit] : entries_) emit(zw);
  return zw.body();
}

std::vector<std::uint8_t> ZoneBuilder::fastfile() const { return make_fastfile(body(), 1); }

// Finds a zone or creates an empty one, so merely asking for a name makes files() write a fastfile
// for it.
ZoneBuilder& SyntheticInstall::zone(std::string_view name) {
  auto it = zones.find(name);
  if (it == zones.end()) it = zones.emplace(std::string(name), ZoneBuilder{}).first;
  return it->second;
}

// A user map takes precedence over a stock zone of the same name. A name found in neither becomes
// a stock zone, so a user map has to be put into `usermaps` before this can find it.
ZoneBuilder& SyntheticInstall::map(std::string_view name) {
  if (auto it = usermaps.find(name); it != usermaps.end()) return it->second;
  return zone(name);
}

// Renders the whole install as paths with bytes. Every call builds all archives and fastfiles
// again, so later changes to the builders show up in the next call.
std::vector<InstallFile> SyntheticInstall::files() const {
  std::vector<InstallFile> out;
  // The language is both the text of localization.txt and the folder that holds the stock zones.
  const std::string text = language + "\r\n";
  out.push_back({"localization.txt", {text.begin(), text.end()}});
  ZipWriter main_archive;
  for (const auto& [name, contents] : main_files) main_archive.add(name, contents);
  out.push_back({"main/zq_00.zqd", main_archive.build().bytes});
  for (const auto& [name, builder] : zones) out.push_back({"zone/" + language + "/" + name + ".ff", builder.fastfile()});
  for (const auto& [name, builder] : usermaps) out.push_back({"usermaps/" + name + "/" + name + ".ff", builder.fastfile()});
  // Without a mod folder the mod's builder is ignored, whatever it contains.
  if (mod_folder) out.push_back({"mods/" + *mod_folder + "/mod.ff", mod.fastfile()});
  // Loose files come last, so write() reaches them after a generated file of the same path.
  out.insert(out.end(), loose_files.begin(), loose_files.end());
  return out;
}

// Writes everything under `root` and returns the mod's relative path, such as "mods/orvikmod", or
// an empty string when the install has no mod.
std::string SyntheticInstall::write(const std::filesystem::path& root) const {
  for (const InstallFile& file : files()) write_file(root / file.path, file.bytes);
  return mod_folder ? "mods/" + *mod_folder : std::string();
}

std::string SyntheticInstall::write(const InstallTree& tree) const { return write(tree.root()); }

// Adds the mantle animations, each 20 frames long with a key every 5. All move 16 units forward
// and rise by the height beside the name, so "mp_mantle_up_57" ends at (16, 0, 57) and the root
// entry stays level.
void mantle_animations(ZoneBuilder& zone) {
  const std::array<std::pair<const char*, float>, 11> kMantles = {{
      {"mp_mantle_root", 0},       {"mp_mantle_up_57", 57},    {"mp_mantle_up_51", 51},
      {"mp_mantle_up_45", 45},     {"mp_mantle_up_39", 39},    {"mp_mantle_up_33", 33},
      {"mp_mantle_up_27", 27},     {"mp_mantle_up_21", 21},    {"mp_mantle_over_high", 60},
      {"mp_mantle_over_mid", 48},  {"player_mantle_over_low", 36},
  }};
  for (const auto& [name, height] : kMantles) {
    zone.anim(zone.moving_anim(name, 20, {0, 0, 0}, {16, 0, height}, 5));
  }
}

// A small install with deliberate overlaps between zones. "shared.cfg" is in four of them with the
// zone's own name as its text, so the copy that was loaded can be told from its contents;
// "MP_RIFLE" likewise has a different text in common_mp and localized_common_mp.
SyntheticInstall standard_install() {
  SyntheticInstall install;

  ZoneBuilder& code = install.zone("code_post_gfx_mp");
  code.material("$default").material("white");
  code.raw_file("shared.cfg", "code_post_gfx_mp");
  code.sound("ui_click").snd_driver_globals();
  code.effect("misc/missing_fx").effect("impacts/default_hit").impact_fx("default");

  ZoneBuilder& localized_code = install.zone("localized_code_post_gfx_mp");
  localized_code.localize("MENU_PLAY", "Play").raw_file("shared.cfg", "localized_code_post_gfx_mp");

  ZoneBuilder& common = install.zone("common_mp");
  common.raw_file("shared.cfg", "common_mp")
      .raw_file("editor/keys.txt", "origin|vector\nmodel|string\n")
      .raw_file("maps/mp/gametypes/dm.gsc", "main() {}\n")
      .raw_file_unterminated("unterminated.cfg", "set kept 1;");
  common.string_table("mp/rank_table.csv", 2, 2, {"0", "private", "1", "corporal"});
  common.model("body_mp_soldier", {"tag_origin", "pelvis", "tag_aim", "tag_weapon_right"})
      .model("viewhands_soldier", {"tag_origin", "tag_view"})
      .model("prop_crate", {"tag_origin"});
  mantle_animations(common);
  // Covers 60 units in 30 frames, which is one second, and loops.
  common.anim(common.moving_anim("pb_stand_run", 30, {0, 0, 0}, {60, 0, 0}, 3, {}, true));
  // Equal ends keep the root still; the animation is there for its two notes.
  common.anim(common.moving_anim("pb_stand_alert", 10, {0, 0, 0}, {0, 0, 0}, 10,
                                 {{"anim_gunhand_left", 0.2f}, {"anim_gunhand_right", 0.6f}}));
  common.anim(common.moving_anim("pt_stand_shoot", 10, {0, 0, 0}, {0, 0, 0}, 10));
  common.anim(common.moving_anim("viewmodel_rifle_fire", 10, {0, 0, 0}, {0, 0, 0}, 10));
  common.weapon(rifle("rifle_mp").record(), {"rifle_fire", "rifle_reload"},
                {{"sound_fire", "weap_rifle_fire"}, {"tracer", ""}, {"sound_reload", "weap_rifle_reload"}});
  common.weapon(pistol("pistol_mp").record());
  common.sound("weap_rifle_fire").sound("weap_rifle_reload");
  common.menu_list("ui_mp/hud.txt", {"hud", "scoreboard"});
  common.localize("MP_RIFLE", "Rifle");

  install.zone("localized_common_mp").localize("MP_RIFLE", "Rifle (localized)").localize("MP_PISTOL", "Pistol");

  // Setting the folder is what makes files() include the mod. Its "rifle_mp" repeats the name from
  // common_mp with a clip of 5, so the two can be told apart once loaded.
  install.mod_folder = "orvikmod";
  install.mod.weapon(rifle("rifle_mp").clip("rifle_clip", 5).record());
  install.mod.raw_file("mod.cfg", "set mod 1");

  ZoneBuilder& alpha = install.zone("mp_alpha");
  alpha.clip_map(box_room().build());
  alpha.raw_file("shared.cfg", "mp_alpha").raw_file("maps/mp/mp_alpha.gsc", "main() {}\n");
  alpha.model("alpha_prop", {"tag_origin"});

  // Created in `usermaps` directly, so its fastfile goes to the usermaps folder and
  // map("mp_bravo") finds it there.
  ZoneBuilder& bravo = install.usermaps["mp_bravo"];
  bravo.clip_map(mantle_room().build());
  bravo.raw_file("maps/mp/mp_bravo.gsc", "main() {}\n");

  // A good raw file comes before the entry without data, so a reader has one complete asset behind
  // it when it fails.
  install.zone("broken_sp").raw_file("before.cfg", "read before the failure").unsupported(kGameWorldSp);
  return install;
}

}  // namespace testkit
