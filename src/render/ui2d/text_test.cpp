/*
 * Checks text layout by comparing the quads that draw_text queues with ones laid out independently
 * from the test font's glyph descriptions. TextTest needs no device: it draws into a plain Ui2d,
 * quads() turns the vertices back into rectangles, and laid_out() gives the expected ones for a
 * single line. Several tests draw more than once and rely on begin_frame to empty the queue in
 * between. Lookup, width and scale are tested directly, and a last test renders through the GPU
 * and compares with a stored image.
 */
#include "render/ui2d/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/font/fonts.h"
#include "testkit/gpu/gpu.h"

namespace render::ui2d {
namespace {

using RGBA = std::array<std::uint8_t, 4>;

// 46 − 32 = 14, the same entry as kFallbackGlyph, derived here from the character itself.
constexpr std::size_t kFullStop = '.' - 32;

// The glyph count decides what the font can draw: 96 covers 32 to 127, more adds sorted entries,
// and 14 or fewer leaves out the fallback.
std::shared_ptr<const UiFont> font_of(std::size_t glyphs, std::int32_t pixel_height = 16) {
  return testkit::read_font(testkit::font_description("fonts/test", pixel_height, glyphs));
}

std::size_t entry_of(char c) { return static_cast<std::size_t>(c - 32); }

// A quad as queued: its first vertex (top-left corner), its size and colour.
struct Quad {
  float x, y, width, height;
  RGBA colour;
};

std::vector<Quad> quads(const Ui2d& ui) {
  std::vector<Quad> out;
  // Six vertices make a quad, and the one at offset 2 is the corner opposite the first. The + 5
  // keeps an incomplete group at the end from being read.
  for (std::size_t i = 0; i + 5 < ui.vertices.size(); i += 6) {
    const Ui2dVertex& tl = ui.vertices[i];
    const Ui2dVertex& br = ui.vertices[i + 2];
    // The colour is taken from the first vertex alone, so a quad with differing corner colours
    // would go unnoticed.
    out.push_back({tl.x, tl.y, br.x - tl.x, br.y - tl.y, tl.colour});
  }
  return out;
}

// The quads a plain layout of these entries gives at (x, y) with glyph scale g, each glyph after the one
// before by its advance.
std::vector<Quad> laid_out(const std::vector<std::size_t>& entries, float x, float y, float g, RGBA colour) {
  std::vector<Quad> out;
  float pen = 0;
  for (const std::size_t entry : entries) {
    const auto glyph = testkit::glyph_of(entry);
    // A blank glyph gives no quad but still moves the pen, so the result can be shorter than
    // `entries`, and an index into it need not be an index into the text.
    if (glyph.width != 0 && glyph.height != 0) {
      out.push_back({x + (glyph.offset_x + pen) * g, y + (glyph.offset_y) * g, glyph.width * g, glyph.height * g, colour});
    }
    pen += glyph.advance;
  }
  return out;
}

void expect_quads(const std::vector<Quad>& got, const std::vector<Quad>& want) {
  // Stops this helper when the counts differ, before the loop could index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(got[i].x, want[i].x);
    EXPECT_FLOAT_EQ(got[i].y, want[i].y);
    EXPECT_FLOAT_EQ(got[i].width, want[i].width);
    EXPECT_FLOAT_EQ(got[i].height, want[i].height);
    EXPECT_EQ(got[i].colour, want[i].colour);
  }
}

// Text queues quads only: a batcher without a device takes them.
class TextTest : public testing::Test {
 protected:
  // Runs before each test, so a test starts with an empty queue.
  void SetUp() override { begin_frame(ui, 640, 480); }
  void draw(const UiFont& font, std::string_view text, const TextStyle& style = {}, std::uint32_t limit = 0,
            Colour colour = {1, 1, 1, 1}) {
    draw_text(ui, font, glyphs, glow, text, 10, 40, 1.0f / 3.0f, colour, style, limit);
  }

  Ui2d ui;
  // Two separate images, so a draw can be told to belong to glyphs or glow by comparing pointers.
  // Their contents are never looked at, since nothing is rendered here.
  SharedImage glyphs = std::make_shared<const Ui2dImage>();
  SharedImage glow = std::make_shared<const Ui2dImage>();
  std::shared_ptr<const UiFont> ascii = font_of(96);  // 16 pixels high: g = 1 at scale 1/3
};

TEST_F(TextTest, EscapesColourWithoutMovingOrCounting) {
  const RGBA white{255, 255, 255, 255}, red{255, 92, 92, 255};
  draw(*ascii, "^1Red^7 and");
  const std::vector<std::size_t> entries = {entry_of('R'), entry_of('e'), entry_of('d'), entry_of(' '),
                                            entry_of('a'), entry_of('n'), entry_of('d')};
  auto want = laid_out(entries, 10, 40, 1, white);
  // Indexes 0 to 2 are R, e and d, as no blank glyph comes before them; the space after them
  // leaves no quad.
  for (std::size_t i = 0; i < 3; ++i) want[i].colour = red;
  expect_quads(quads(ui), want);
  EXPECT_EQ(ui.draws.size(), 1u) << "colours are per vertex";

  struct Case {
    const char* text;
    std::uint32_t limit;
    std::vector<std::size_t> entries;
    std::vector<RGBA> colours;
  };
  const RGBA green{0, 255, 0, 128}, plain{255, 255, 255, 128}, pink{255, 92, 92, 128};
  // With limit 3, "a^2bcd" still shows a, b and c because the escape isn't counted. In "^2^" the
  // escape takes the first two characters, and the last "^" has no digit after it, so it is drawn,
  // in green.
  const Case cases[] = {
      {"50^", 0, {entry_of('5'), entry_of('0'), entry_of('^')}, {plain, plain, plain}},
      {"^x", 0, {entry_of('^'), entry_of('x')}, {plain, plain}},
      {"^^1a", 0, {entry_of('^'), entry_of('a')}, {plain, pink}},
      {"a^2bcd", 3, {entry_of('a'), entry_of('b'), entry_of('c')}, {plain, green, green}},
      {"^2^", 1, {entry_of('^')}, {green}},
      {"", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    begin_frame(ui, 640, 480);
    // An alpha of 128/255 comes back as 128 on the fixed colours as well, showing that an escape
    // keeps the caller's alpha.
    draw(*ascii, c.text, {}, c.limit, {1, 1, 1, 128.0f / 255.0f});
    auto expected = laid_out(c.entries, 10, 40, 1, plain);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i].colour = c.colours[i];
    expect_quads(quads(ui), expected);
  }
}

TEST_F(TextTest, TheFixedAndTeamColours) {
  // Both team colours have alpha 0, while the expected quads have the caller's 200. Set once
  // before the loop, so begin_frame must leave them in place. A channel of 0.5 is 127.5 and rounds
  // to 128.
  ui.team_colours = {Colour{0.2f, 0.4f, 0.6f, 0.0f}, Colour{1, 0, 0.5f, 0.0f}};
  const std::pair<const char*, RGBA> cases[] = {
      {"^0a", {0, 0, 0, 200}},       {"^1a", {255, 92, 92, 200}},  {"^2a", {0, 255, 0, 200}},
      {"^3a", {255, 255, 0, 200}},   {"^4a", {0, 0, 255, 200}},    {"^5a", {0, 255, 255, 200}},
      {"^6a", {255, 92, 255, 200}},  {"^7a", {10, 20, 30, 200}},   {"^8a", {51, 102, 153, 200}},
      {"^9a", {255, 0, 128, 200}},
  };
  for (const auto& [text, colour] : cases) {
    SCOPED_TRACE(text);
    begin_frame(ui, 640, 480);
    draw(*ascii, text, {}, 0, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 200 / 255.0f});
    ASSERT_EQ(quads(ui).size(), 1u);
    EXPECT_EQ(quads(ui)[0].colour, colour);
  }
}

TEST_F(TextTest, GlyphLookup) {
  const auto large = font_of(200);
  const auto tiny = font_of(10);
  auto renumbered = testkit::font_description("fonts/odd", 16, 96);
  // Entry 65 now claims to be "b", so a lookup of "a" has to notice the mismatch rather than trust
  // the position.
  renumbered.glyphs[entry_of('a')].code_point = 'b';
  const auto odd = testkit::read_font(renumbered);
  struct Case {
    const char* what;
    const UiFont* font;
    char32_t character;
    std::optional<std::size_t> entry;  // none: skipped
  };
  // 127 sits at entry 127 − 32 = 95, the last fixed one. 0x100A7 cut to 16 bits would be 0xA7,
  // which this font does have at entry 97, so a lost upper part would show as 97 instead of 14.
  // The 10-glyph font ends at character 41 and has no entry 14 either, so "a" finds nothing at
  // all.
  const Case cases[] = {
      {"ASCII by its entry", ascii.get(), 'a', entry_of('a')},
      {"the last ASCII entry", ascii.get(), 127, 95},
      {"a sorted character", large.get(), 0xA7, 97},
      {"the last sorted character", large.get(), testkit::font_code(199), 199},
      {"a character between the sorted ones", large.get(), 0xA8, kFullStop},
      {"above 65,535, never cut to 16 bits", large.get(), 0x100A7, kFullStop},
      {"an emoji", large.get(), 0x1F600, kFullStop},
      {"an emoji without sorted entries", ascii.get(), 0x1F600, kFullStop},
      {"a control character", large.get(), '\t', kFullStop},
      {"an ASCII entry holding another code", odd.get(), 'a', kFullStop},
      {"a small font has its first entries", tiny.get(), '!', entry_of('!')},
      {"a small font has no fallback", tiny.get(), 'a', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const assets::zone::Glyph* found = find_text_glyph(*c.font, c.character);
    if (!c.entry) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // The lookup returns a pointer into the font's own glyph array, so the difference from its
    // start is the entry number.
    EXPECT_EQ(found - c.font->glyphs->data(), static_cast<std::ptrdiff_t>(*c.entry));
  }
  EXPECT_EQ(monospace_advance(*ascii), testkit::glyph_of(entry_of('o')).advance);
  EXPECT_EQ(monospace_advance(*odd), testkit::glyph_of(entry_of('o')).advance);
  // 60 glyphs include the full stop at 14 but not the "o" at 79, so the fallback's advance is
  // used. The 10-glyph font has neither and gives 0.
  EXPECT_EQ(monospace_advance(*font_of(60)), testkit::glyph_of(kFullStop).advance) << "no entry 79";
  EXPECT_EQ(monospace_advance(*tiny), 0);
}

TEST_F(TextTest, MalformedTextAndMissingGlyphs) {
  // Each malformed sequence is one U+FFFD, drawn with the fallback.
  draw(*ascii, "a\xff\xc3(b\xe2\x82");
  expect_quads(quads(ui), laid_out({entry_of('a'), kFullStop, kFullStop, entry_of('('), entry_of('b'), kFullStop}, 10, 40, 1,
                                   {255, 255, 255, 255}));
  // A 10-glyph font skips what it lacks: no quad, no advance, but the glyph counts against the limit.
  const auto tiny = font_of(10);
  begin_frame(ui, 640, 480);
  // "!", "a" and "#" use up the limit of 3 although "a" draws nothing, so the quotation mark is
  // never reached.
  draw(*tiny, "!a#\"", {}, 3);
  expect_quads(quads(ui), laid_out({entry_of('!'), entry_of('#')}, 10, 40, 1, {255, 255, 255, 255}));
  begin_frame(ui, 640, 480);
  draw(*tiny, "!#", {.monospace = true});
  const auto mono = quads(ui);
  ASSERT_EQ(mono.size(), 2u);
  // Subtracting each glyph's own offset leaves the pen, which must be the same for both.
  EXPECT_FLOAT_EQ(mono[1].x - testkit::glyph_of(entry_of('#')).offset_x, mono[0].x - testkit::glyph_of(entry_of('!')).offset_x)
      << "a monospace advance of 0";
}

TEST_F(TextTest, LinesMonospaceAndScale) {
  // Scale 1 on a 16-pixel font: g = 3, 48-pixel lines.
  draw_text(ui, *ascii, glyphs, glow, "ab\ncd\re", 0, 100, 1.0f, {1, 1, 1, 1}, {}, 0);
  auto want = laid_out({entry_of('a'), entry_of('b')}, 0, 100, 3, {255, 255, 255, 255});
  const auto second = laid_out({entry_of('c'), entry_of('d')}, 0, 148, 3, {255, 255, 255, 255});
  // "\r" keeps the line, so "e" starts at the same place as "c", at y = 100 + 16 · 3 = 148.
  const auto third = laid_out({entry_of('e')}, 0, 148, 3, {255, 255, 255, 255});
  want.insert(want.end(), second.begin(), second.end());
  want.insert(want.end(), third.begin(), third.end());
  expect_quads(quads(ui), want);

  begin_frame(ui, 640, 480);
  draw(*ascii, "il.", {.monospace = true});
  const auto mono = quads(ui);
  const float advance = testkit::glyph_of(entry_of('o')).advance;
  ASSERT_EQ(mono.size(), 3u);
  // The pen steps by the advance of "o" for both narrow glyphs, while each keeps its own offset
  // within its cell.
  EXPECT_FLOAT_EQ(mono[1].x, 10 + testkit::glyph_of(entry_of('l')).offset_x + advance);
  EXPECT_FLOAT_EQ(mono[2].x, 10 + testkit::glyph_of(kFullStop).offset_x + 2 * advance);

  struct Case {
    std::int32_t pixel_height;
    float scale, line_height, glyph_scale;
  };
  // 24 pixels at 0.5 give 0.5 · 48 / 24 = 1. Heights of 0 and −4 are divided as if they were 1,
  // giving 24 and 48, but the line height still uses the real value: 0 · 24 = 0 and −4 · 48 =
  // −192.
  const Case cases[] = {{24, 0.5f, 24, 1}, {16, 1, 48, 3}, {48, 0.25f, 12, 0.25f}, {0, 0.5f, 0, 24}, {-4, 1, -192, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel_height);
    // Has no glyph table set: text_scale reads only the pixel height.
    UiFont font;
    font.pixel_height = c.pixel_height;
    const TextScale s = text_scale(font, c.scale);
    EXPECT_FLOAT_EQ(s.line_height, c.line_height);
    EXPECT_FLOAT_EQ(s.glyph_scale, c.glyph_scale);
  }
}

TEST_F(TextTest, WidthIsTheWidestLine) {
  // Adds up entries directly, without escapes, breaks or fallback, so it may be given only the
  // characters that are expected to be drawn.
  const auto advance = [](std::string_view s) {
    float sum = 0;
    for (const char c : s) sum += testkit::glyph_of(entry_of(c)).advance;
    return sum;
  };
  struct Case {
    const char* text;
    std::uint32_t limit;
    float width;  // font pixels
  };
  // "\r" resets the pen but not the widest value: "abcd\rcd" keeps the width of "abcd", and
  // "ab\rcde" takes that of "cde". The last two carets of "^1ab^^" have no digit after them and
  // count. The stray 0x80 byte is measured as the full stop that replaces it.
  const Case cases[] = {
      {"ab\ncde", 0, advance("cde")},
      {"abcd\ncd", 0, advance("abcd")},
      {"abcd\rcd", 0, advance("abcd")},
      {"ab\rcde", 0, advance("cde")},
      {"^1ab^^", 0, advance("ab^^")},
      {"abcde", 2, advance("ab")},
      {"ab\ncde", 3, advance("ab")},
      {"", 0, 0},
      {"\n\n", 0, 0},
      {"a \x80", 0, advance("a .")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 1.5 is the glyph scale here: 0.5 · 48 / 16.
    EXPECT_FLOAT_EQ(text_width(*ascii, c.text, c.limit, 0.5f), c.width * 1.5f);
    // text_advance takes no limit, so the limited cases have nothing to compare with.
    if (c.limit != 0) continue;
    // Unscaled, it is the width's own sum: callers adding up the parts of a line get the width to the bit.
    EXPECT_EQ(text_advance(*ascii, c.text), c.width);
    // 0.3 and 1.7 have no exact float value, so exact equality holds only if both sides multiply
    // the same sum by the same factor, once.
    for (const float scale : {0.5f, 0.3f, 1.7f}) {
      EXPECT_EQ(text_width(*ascii, c.text, 0, scale),
                text_advance(*ascii, c.text) * text_scale(*ascii, scale).glyph_scale);
    }
  }
}

TEST_F(TextTest, ShadowsBeforeEachGlyphAndGlowAfterAll) {
  const TextStyle style{.glow = TextGlow{0.5f, 1.0f, 0.25f, 1.0f}, .shadow_offset = 2};
  draw_text(ui, *ascii, glyphs, glow, "ab", 10, 40, 2.0f / 3.0f, {1, 1, 1, 0.5f}, style, 0);  // g = 2
  const auto got = quads(ui);
  // Two glyphs, each with a shadow and four glow quads. The order is shadow a, a, shadow b, b,
  // then four glows for a and four for b, which the indexes below depend on.
  ASSERT_EQ(got.size(), 2u * 2 + 2u * 4);
  const auto plain = laid_out({entry_of('a'), entry_of('b')}, 10, 40, 2, {255, 255, 255, 128});
  for (std::size_t glyph = 0; glyph < 2; ++glyph) {
    SCOPED_TRACE(glyph);
    const Quad& shadow = got[2 * glyph];
    EXPECT_FLOAT_EQ(shadow.x, plain[glyph].x + 2) << "the offset is in target pixels";
    EXPECT_FLOAT_EQ(shadow.y, plain[glyph].y + 2);
    EXPECT_EQ(shadow.colour, (RGBA{0, 0, 0, 128}));
    expect_quads({got[2 * glyph + 1]}, {plain[glyph]});
    // Two font pixels each way, times g = 2. Unlike the shadow offset, these grow with the text.
    const std::array<std::array<float, 2>, 4> offsets = {{{-4, -4}, {-4, 4}, {4, -4}, {4, 4}}};
    for (std::size_t k = 0; k < 4; ++k) {
      const Quad& q = got[4 + 4 * glyph + k];
      EXPECT_FLOAT_EQ(q.width, 1.75f * plain[glyph].width);
      EXPECT_FLOAT_EQ(q.height, 1.125f * plain[glyph].height);
      EXPECT_FLOAT_EQ(q.x, plain[glyph].x - 0.375f * plain[glyph].width + offsets[k][0]);
      EXPECT_FLOAT_EQ(q.y, plain[glyph].y - 0.0625f * plain[glyph].height + offsets[k][1]);
      // A tenth of the glow colour: 0.05 · 255 = 12.75 gives 13, 0.1 · 255 = 25.5 gives 26, and
      // 0.025 · 255 = 6.375 gives 6. The alpha of 0.5 is the text's, since a glow has none.
      EXPECT_EQ(q.colour, (RGBA{13, 26, 6, 128}));
    }
  }
  // One draw per image: shadows share the glyph image, and the glow quads don't interrupt them.
  ASSERT_EQ(ui.draws.size(), 2u);
  EXPECT_EQ(ui.draws[0].image, glyphs);
  EXPECT_EQ(ui.draws[1].image, glow);

  // No glow without an amount or without its image.
  for (const auto& [amount, image] : {std::pair{0.0f, glow}, std::pair{1.0f, SharedImage{}}}) {
    begin_frame(ui, 640, 480);
    draw_text(ui, *ascii, glyphs, image, "ab", 10, 40, 1, {1, 1, 1, 1}, {.glow = TextGlow{1, 1, 1, amount}}, 0);
    // Two glyphs of six vertices, with no shadow and no glow.
    EXPECT_EQ(ui.vertices.size(), 12u);
  }
}

class TextGpuTest : public testkit::gpu::GpuTest {};

TEST_F(TextGpuTest, AbWithAShadow) {
  auto ui = new_ui2d(std::make_shared<const gpu::GpuContext>(*context), gpuapi::TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(ui) << ui.error().message;
  auto cache = texture::new_cache(nullptr, std::nullopt);
  const auto atlas = texture::load_image(cache, *context, testkit::glyph_image());
  ASSERT_NE(atlas, nullptr);
  const auto glyph_image = make_image(*ui, atlas, Ui2dBlend::Alpha, 0x61);
  ASSERT_TRUE(glyph_image);
  const auto font = font_of(96);
  // CopySrc is needed besides RenderAttachment because the pixels are copied back after the flush.
  auto target = context->device.create_texture({.label = "target",
                                                .size = {64, 64, 1},
                                                .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(target);
  begin_frame(*ui, 64, 64);
  // g = 4: each atlas texel is a 4 × 4 block, glyphs 32 pixels high.
  draw_text(*ui, *font, *glyph_image, nullptr, "Ab", 8, 40, 4.0f / 3.0f, {1, 0.5f, 0, 1}, {.shadow_offset = 1}, 0);
  EXPECT_EQ(ui->draws.size(), 1u);
  // draw_text has only queued vertices up to here; the flush renders them, so the readback must
  // follow it.
  flush(*ui, *target->create_view(), gpuapi::Color{0.2, 0.2, 0.6, 1});
  const auto image = testkit::gpu::read_image(context->device, *target);
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("text_ab_shadow.pam"), image));
}

}  // namespace
}  // namespace render::ui2d
