// What the UI's painters draw with: the frame's 2D drawing context (`DrawContext`: images, glyph runs, text
// measures and the menu text drawer) and the HUD's few look-ups they show (`HudLookups`: server texts and
// rank badges), both as small interfaces because the batcher's owner and the HUD sit elsewhere. The client
// backs the context with its 2D batcher and image cache (`BatchContext`); tests record what is drawn.
//
//   ui::BatchContext ctx(batcher, images);
//   ui::draw_text(ui, ctx, {.text = "Loading", .font_id = 6, .scale = 0.5f, .x = 320, .y = 145});
//
// Client only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/zone/font.h"
#include "client/ui/assets.h"
#include "client/ui/images.h"
#include "client/ui/state.h"
#include "render/ui2d/text.h"
#include "render/ui2d/ui2d.h"

namespace ui {

// One text run of the menu text drawer: x and y in virtual units, placed through the alignment modes (5:
// pixels as given); the scale is relative to the font's 48-pixel base.
struct TextRequest {
  std::string_view text{};
  Rgba colour{1, 1, 1, 1};
  std::uint32_t font_id = 0;
  float scale = 0;
  std::int32_t style = 0;
  float x = 0;
  float y = 0;
  std::int32_t align_x = 0;
  std::int32_t align_y = 0;
  std::optional<Rgba> style_colour{};
  std::optional<Rgba> glow{};  // drawn with glow of this colour; none: no glow
};

class DrawContext {
 public:
  virtual ~DrawContext() = default;
  virtual ImageCache& images() = 0;
  virtual void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                          const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) = 0;
  // The image turned by the rotation's angle (radians) about its pivot (pixels).
  virtual void draw_image_rotated(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour,
                                  const render::ui2d::Rotation& rotation) = 0;
  // The clip of the quads drawn from now on, in pixels; none removes it. A new frame starts without one.
  virtual void set_clip(const std::optional<render::ui2d::Rect>& clip) = 0;
  // Glyphs at pixel x and y, without shadow.
  virtual void draw_glyphs(const ::assets::zone::Font& font, const render::ui2d::SharedImage& glyphs,
                           std::string_view text, float x, float y, float scale,
                           const render::ui2d::Colour& colour) = 0;
  // The widest line in pixels, colour escapes skipped.
  virtual float text_width(const ::assets::zone::Font& font, std::string_view text, float scale) = 0;
  virtual render::ui2d::TextScale text_scale(const ::assets::zone::Font& font, float scale) = 0;
  // The widest line's advance before scaling, for callers that add up the widths of parts of a line: a
  // context that gives one promises that `text_width` is it times `text_scale`'s glyph scale, bit for bit,
  // and that for texts without line breaks the advances of texts joined at a space, or after a complete
  // colour escape, add up exactly. None (the default) where it cannot; callers then measure texts whole.
  virtual std::optional<float> line_advance(const ::assets::zone::Font& font, std::string_view text);
  // The menu text drawer: the font for the request's id and scale at the placement's vertical scale, the
  // point placed through the alignment modes; nothing when the font is missing.
  virtual void draw_menu_text(const UiState& ui, const TextRequest& request) = 0;
};

inline void draw_text(const UiState& ui, DrawContext& ctx, const TextRequest& request) {
  ctx.draw_menu_text(ui, request);
}

// The context over the client's 2D batcher and image cache. A menu text is drawn with the font's glyph page
// at its placed point rounded halves away from zero, the scale taken times the horizontal screen scale,
// style 3 with a 1-pixel and style 6 with a 2-pixel shadow, style 128 with every glyph one width apart.
class BatchContext final : public DrawContext {
 public:
  BatchContext(render::ui2d::Ui2d& batch, ImageCache& images) : batch_(batch), images_(images) {}
  ImageCache& images() override { return images_; }
  void draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                  const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) override;
  void draw_image_rotated(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                          const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour,
                          const render::ui2d::Rotation& rotation) override;
  void set_clip(const std::optional<render::ui2d::Rect>& clip) override;
  void draw_glyphs(const ::assets::zone::Font& font, const render::ui2d::SharedImage& glyphs, std::string_view text,
                   float x, float y, float scale, const render::ui2d::Colour& colour) override;
  float text_width(const ::assets::zone::Font& font, std::string_view text, float scale) override;
  render::ui2d::TextScale text_scale(const ::assets::zone::Font& font, float scale) override;
  std::optional<float> line_advance(const ::assets::zone::Font& font, std::string_view text) override;
  void draw_menu_text(const UiState& ui, const TextRequest& request) override;

 private:
  render::ui2d::Ui2d& batch_;
  ImageCache& images_;
};

// A rank's badge: its icon's material name and its text.
struct RankBadge {
  std::string icon_material;
  std::string text;
  bool operator==(const RankBadge&) const = default;
};

// The HUD's look-ups the painters show.
class HudLookups {
 public:
  virtual ~HudLookups() = default;
  // A text starting with "&" (not "&&") is localized; a key the store lacks shows itself.
  virtual std::string localize_message(const UiAssets& store, std::string_view text) const = 0;
  // None when the rank tables give nothing for the rank and prestige.
  virtual std::optional<RankBadge> rank_lookup(const UiState& ui, std::uint8_t rank, std::uint8_t prestige) const = 0;
};

namespace paint {

// To the nearest integer, halves away from zero, saturated to the signed 32-bit range; NaN gives 0.
std::int32_t nearest(double value);

}  // namespace paint
}  // namespace ui
