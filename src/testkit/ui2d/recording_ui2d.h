// A 2D drawing context for tests that records every draw in order instead of batching it: quads with the
// name of their image and the clip they were drawn under, glyph runs and menu texts with their text. Text
// is measured in a fixed width, 8 pixels a character at scale 1 (colour escapes skipped, the widest line
// counts), and a line is the font's pixel height times the scale, so a test can work out every position by
// hand. Images come by material name, one per name, and keep that name; the white image is named "white";
// an image's repeating twin keeps its name and answers `repeats_u`. Records are kept between frames and
// overwritten after `clear` (which also removes the clip), so a warmed recorder allocates nothing for texts
// that fit again.
//
//   testkit::RecordingUi2d ctx;
//   ui::draw_text(ui, ctx, {.text = "hi", .font_id = 0, .scale = 0.25f});
//   EXPECT_EQ(ctx.texts()[0]->text, "hi");
//   EXPECT_EQ(ctx.image_name(ctx.quads()[0]->image), "loadscreen_mp_bravo");
//
// A stand-in for the HUD's look-ups sits beside it: "&KEY" shows the store's text of KEY or KEY itself,
// and rank badges come from a table a test fills; and `add_test_fonts` gives a store every font the font
// choice can name. For tests and benchmarks only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/draw.h"
#include "client/ui/images.h"
#include "util/string_hash.h"

namespace testkit {

inline constexpr float kRecordedGlyphWidth = 8.0f;

enum class DrawKind : std::uint8_t { Quad, Glyphs, MenuText };

// One recorded draw; the fields its kind does not use keep their defaults.
struct RecordedDraw {
  DrawKind kind = DrawKind::Quad;
  render::ui2d::SharedImage image;  // quads and glyph runs
  render::ui2d::Rect rect{};        // quads
  render::ui2d::TexRect tex{};      // quads
  std::optional<render::ui2d::Rotation> rotation;  // rotated quads
  std::optional<render::ui2d::Rect> clip;          // quads: the clip they were drawn under
  const assets::zone::Font* font = nullptr;  // glyph runs
  std::string text;                 // glyph runs and menu texts
  ui::Rgba colour{};
  float x = 0;
  float y = 0;
  float scale = 0;
  // Menu texts.
  std::uint32_t font_id = 0;
  std::int32_t style = 0;
  std::int32_t align_x = 0;
  std::int32_t align_y = 0;
  std::optional<ui::Rgba> style_colour;
  std::optional<ui::Rgba> glow;
};

// A rectangle as (x, y, width, height), for comparing in one expectation.
inline std::array<float, 4> rect_values(const render::ui2d::Rect& rect) {
  return {rect.x, rect.y, rect.width, rect.height};
}

class RecordingUi2d final : public ui::DrawContext, public ui::ImageCache {
 public:
  RecordingUi2d();

  // ui::ImageCache
  render::ui2d::SharedImage ui_image(const ui::UiAssets& store, std::string_view material_name) override;
  render::ui2d::SharedImage white() override { return white_; }
  render::ui2d::SharedImage repeating_u(const render::ui2d::SharedImage& image) override;

  // ui::DrawContext
  ui::ImageCache& images() override { return images_ ? *images_ : *this; }
  void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) override;
  void draw_image_rotated(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                          const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour,
                          const render::ui2d::Rotation& rotation) override;
  void set_clip(const std::optional<render::ui2d::Rect>& clip) override { clip_ = clip; }
  void draw_glyphs(const assets::zone::Font& font, const render::ui2d::SharedImage& glyphs, std::string_view text,
                   float x, float y, float scale, const render::ui2d::Colour& colour) override;
  float text_width(const assets::zone::Font& font, std::string_view text, float scale) override;
  render::ui2d::TextScale text_scale(const assets::zone::Font& font, float scale) override;
  std::optional<float> line_advance(const assets::zone::Font& font, std::string_view text) override;
  void draw_menu_text(const ui::UiState& ui, const ui::TextRequest& request) override;

  // What was drawn since the last clear, in order.
  std::span<const RecordedDraw> draws() const { return {records_.data(), count_}; }
  std::vector<const RecordedDraw*> of(DrawKind kind) const;
  std::vector<const RecordedDraw*> quads() const { return of(DrawKind::Quad); }
  std::vector<const RecordedDraw*> glyph_runs() const { return of(DrawKind::Glyphs); }
  std::vector<const RecordedDraw*> texts() const { return of(DrawKind::MenuText); }
  // The texts of the draws of a kind, in order.
  std::vector<std::string> texts_of(DrawKind kind) const;
  // The material name an image was made for, "white", or "" for an image from elsewhere.
  std::string_view image_name(const render::ui2d::SharedImage& image) const;
  // Whether the image is a twin from `repeating_u`.
  bool repeats_u(const render::ui2d::SharedImage& image) const;
  // The clip set now.
  const std::optional<render::ui2d::Rect>& clip() const { return clip_; }
  void clear() {
    count_ = 0;
    clip_.reset();
  }
  // Material names go to `cache` instead of being recorded, for tests of what a real cache makes of them.
  void use_images(ui::ImageCache& cache) { images_ = &cache; }

  // Material names in the order they were first asked for.
  std::vector<std::string> asked;

 private:
  RecordedDraw& next(DrawKind kind);

  std::vector<RecordedDraw> records_;
  std::size_t count_ = 0;
  render::ui2d::SharedImage white_;
  util::StringMap<render::ui2d::SharedImage> by_name_;
  std::map<const render::ui2d::Ui2dImage*, std::string> names_;
  std::vector<std::pair<render::ui2d::SharedImage, render::ui2d::SharedImage>> twins_;  // image, twin
  std::optional<render::ui2d::Rect> clip_;
  ui::ImageCache* images_ = nullptr;
};

class FakeHudLookups final : public ui::HudLookups {
 public:
  std::string localize_message(const ui::UiAssets& store, std::string_view text) const override;
  std::optional<ui::RankBadge> rank_lookup(const ui::UiState& ui, std::uint8_t rank,
                                           std::uint8_t prestige) const override;

  std::map<std::pair<std::uint8_t, std::uint8_t>, ui::RankBadge> ranks;
};

// Every font `ui::paint::pick_font` can name, and the developer font, as fonts of that pixel height.
void add_test_fonts(ui::UiAssets& store, std::int32_t pixel_height);

}  // namespace testkit
