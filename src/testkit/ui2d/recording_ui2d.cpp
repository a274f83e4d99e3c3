/*
 * Stands in for the 2D renderer and the image cache in tests, storing each draw call as a
 * RecordedDraw instead of painting. Images are blank objects told apart by address, and names_
 * leads from the address back to the material name. Text is measured with one fixed glyph width,
 * so layouts can be worked out by hand. Fake lookups and test fonts supply the rest of what the
 * interface code asks for.
 */
#include "testkit/ui2d/recording_ui2d.h"

#include <algorithm>
#include <memory>

#include "testkit/font/fonts.h"
#include "util/utf8.h"

namespace testkit {

RecordingUi2d::RecordingUi2d() : white_(std::make_shared<const render::ui2d::Ui2dImage>()) {
  // Entered in names_ alone, so ui_image asked for a material called "white" makes a separate
  // image.
  names_.emplace(white_.get(), "white");
}

render::ui2d::SharedImage RecordingUi2d::ui_image(const ui::UiAssets&, std::string_view material_name) {
  if (const auto found = by_name_.find(material_name); found != by_name_.end()) return found->second;
  auto image = std::make_shared<const render::ui2d::Ui2dImage>();
  by_name_.emplace(std::string(material_name), image);
  names_.emplace(image.get(), std::string(material_name));
  // Reached only on the first request for a name, so asked lists each material once, in order of
  // first use.
  asked.emplace_back(material_name);
  return image;
}

render::ui2d::SharedImage RecordingUi2d::repeating_u(const render::ui2d::SharedImage& image) {
  // A twin is its own repeating form, so applying this twice gives the same image as once.
  if (repeats_u(image)) return image;
  for (const auto& [source, twin] : twins_) {
    if (source == image) return twin;
  }
  auto twin = std::make_shared<const render::ui2d::Ui2dImage>();
  // The twin takes the name of its source, so image_name cannot tell them apart; repeats_u can.
  names_.emplace(twin.get(), std::string(image_name(image)));
  twins_.emplace_back(image, twin);
  return twin;
}

bool RecordingUi2d::repeats_u(const render::ui2d::SharedImage& image) const {
  return std::ranges::any_of(twins_, [&](const auto& t) { return t.second == image; });
}

// Hands out the next record, growing the list only when no earlier slot is left to reuse. Each
// draw kind fills only some fields, so a field missing from the reset below would show a value
// from an older draw.
RecordedDraw& RecordingUi2d::next(DrawKind kind) {
  if (count_ == records_.size()) records_.emplace_back();
  RecordedDraw& r = records_[count_++];
  // Field by field, so the text keeps its storage for the next text.
  r.kind = kind;
  r.image.reset();
  r.rect = {};
  r.tex = {};
  r.rotation.reset();
  r.clip.reset();
  r.font = nullptr;
  r.text.clear();
  r.colour = {};
  r.x = r.y = r.scale = 0;
  r.font_id = 0;
  r.style = r.align_x = r.align_y = 0;
  r.style_colour.reset();
  r.glow.reset();
  return r;
}

void RecordingUi2d::draw_image(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                               const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour) {
  RecordedDraw& r = next(DrawKind::Quad);
  r.image = image;
  r.rect = rect;
  r.tex = tex;
  r.colour = {colour.r, colour.g, colour.b, colour.a};
  r.clip = clip_;
}

void RecordingUi2d::draw_image_rotated(const render::ui2d::SharedImage& image, const render::ui2d::Rect& rect,
                                       const render::ui2d::TexRect& tex, const render::ui2d::Colour& colour,
                                       const render::ui2d::Rotation& rotation) {
  draw_image(image, rect, tex, colour);
  // draw_image has just taken the record at count_ - 1. The kind stays Quad, and only the rotation
  // marks the difference.
  records_[count_ - 1].rotation = rotation;
}

void RecordingUi2d::draw_glyphs(const assets::zone::Font& font, const render::ui2d::SharedImage& glyphs,
                                std::string_view text, float x, float y, float scale,
                                const render::ui2d::Colour& colour) {
  RecordedDraw& r = next(DrawKind::Glyphs);
  // Only the address is kept, so the font must outlive the reading of the record; the text is
  // copied.
  r.font = &font;
  r.image = glyphs;
  r.text.assign(text);
  r.x = x;
  r.y = y;
  r.scale = scale;
  r.colour = {colour.r, colour.g, colour.b, colour.a};
}

namespace {

// Glyphs of the widest line, escapes skipped: every glyph is one fixed width.
std::size_t widest_glyph_count(std::string_view text) {
  std::size_t widest = 0;
  std::size_t line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // A caret and a digit form a colour escape and take no width; a caret before anything else
    // counts as a glyph. "^1ab\ncde" has lines of 2 and 3 glyphs and gives 3.
    if (text[at] == '^' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      at += 2;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    const util::Utf8Char c = byte < 0x80 ? util::Utf8Char{byte, 1} : util::decode_one(text.substr(at));
    // Moves on by at least one byte, so a decoded length of 0 cannot loop forever.
    at += std::max<std::size_t>(c.length, 1);
    if (c.code == U'\n') {
      line = 0;
      continue;
    }
    widest = std::max(widest, ++line);
  }
  return widest;
}

}  // namespace

float RecordingUi2d::text_width(const assets::zone::Font&, std::string_view text, float scale) {
  return static_cast<float>(widest_glyph_count(text)) * kRecordedGlyphWidth * scale;
}

std::optional<float> RecordingUi2d::line_advance(const assets::zone::Font&, std::string_view text) {
  // The same measure as text_width but without the scale, and never empty.
  return static_cast<float>(widest_glyph_count(text)) * kRecordedGlyphWidth;
}

render::ui2d::TextScale RecordingUi2d::text_scale(const assets::zone::Font& font, float scale) {
  // The first value is the line height in pixels, the second the glyph scale: a font 16 pixels
  // high at scale 0.5 gives 8 and 0.5.
  return {static_cast<float>(font.pixel_height) * scale, scale};
}

void RecordingUi2d::draw_menu_text(const ui::UiState&, const ui::TextRequest& request) {
  RecordedDraw& r = next(DrawKind::MenuText);
  r.text.assign(request.text);
  r.colour = request.colour;
  r.font_id = request.font_id;
  r.scale = request.scale;
  r.style = request.style;
  // Position and alignment are stored as requested; the alignment is not applied to x and y.
  r.x = request.x;
  r.y = request.y;
  r.align_x = request.align_x;
  r.align_y = request.align_y;
  r.style_colour = request.style_colour;
  r.glow = request.glow;
}

// The pointers lead into the recorder's own records, in drawing order, and later recording may
// overwrite what they show. texts_of copies the strings and has no such limit.
std::vector<const RecordedDraw*> RecordingUi2d::of(DrawKind kind) const {
  std::vector<const RecordedDraw*> out;
  for (const RecordedDraw& r : draws()) {
    if (r.kind == kind) out.push_back(&r);
  }
  return out;
}

std::vector<std::string> RecordingUi2d::texts_of(DrawKind kind) const {
  std::vector<std::string> out;
  for (const RecordedDraw* r : of(kind)) out.push_back(r->text);
  return out;
}

std::string_view RecordingUi2d::image_name(const render::ui2d::SharedImage& image) const {
  const auto found = names_.find(image.get());
  // An image not made here gives an empty name. Otherwise the view points into names_ and lasts as
  // long as that entry.
  return found == names_.end() ? std::string_view() : std::string_view(found->second);
}

std::string FakeHudLookups::localize_message(const ui::UiAssets& store, std::string_view text) const {
  // One leading ampersand marks a key: "&KEY" gives its localized text, or "KEY" when none is
  // found. Plain text and text starting with "&&" come back unchanged.
  if (!text.starts_with('&') || text.starts_with("&&")) return std::string(text);
  text.remove_prefix(1);
  return std::string(ui::find_localized(store, text).value_or(text));
}

std::optional<ui::RankBadge> FakeHudLookups::rank_lookup(const ui::UiState&, std::uint8_t rank,
                                                         std::uint8_t prestige) const {
  // Rank and prestige must both match an entry; there is no fallback to the same rank at another
  // prestige.
  const auto found = ranks.find({rank, prestige});
  if (found == ranks.end()) return std::nullopt;
  return found->second;
}

void add_test_fonts(ui::UiAssets& store, std::int32_t pixel_height) {
  static constexpr std::string_view kNames[] = {"fonts/smallfont",  "fonts/bigfont",       "fonts/normalfont",
                                                "fonts/boldfont",   "fonts/extrabigfont",  "fonts/consolefont",
                                                "fonts/objectivefont", "fonts/smalldevfont"};
  for (const std::string_view name : kNames) {
    // Goes through read_font, so tests use fonts parsed from a description; a font already stored
    // under the name is replaced.
    store.fonts[std::string(name)] = read_font(font_description(std::string(name), pixel_height, 96));
  }
}

}  // namespace testkit
