/*
 * Turns the script elements of the HUD view into image and text draws for one pass, background or
 * foreground. draw() filters the elements by flags and current colour, then sends waypoints to
 * draw_waypoint(), which projects a world point, and the others to draw_content(), which builds
 * the texts, measures them, places the box and draws last. Virtual 640 × 480 coordinates become
 * pixels in place(), and from there on positions stay in pixels. Moves, scaling, pulses and clocks
 * are worked out afresh from the element clock on each call, so no animation state is kept between
 * frames.
 */
#include "client/hud/elems.h"

#include <algorithm>
#include <limits>

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "client/hud/text.h"
#include "client/ui/assets.h"
#include "gsc/float_format.h"
#include "logging/log.h"
#include "net/snapshot_hud.h"
#include "util/utf8.h"

namespace hud::elems {
namespace {

constexpr std::int32_t kHourMs = 3'600'000;

struct FontRow {
  std::uint32_t font_id;
  float factor;
};
// By font number: default, bigfixed, smallfixed, objective, big, small.
constexpr FontRow kFonts[] = {{0, 0.25f}, {4, 0.5f}, {5, 0.33333334f}, {6, 0.25f}, {2, 0.25f}, {3, 0.25f}};

// Gives a - b + c: the sum is formed in 64 bits, where it cannot overflow, and then clamped to the
// 32-bit range. A time far from the clock thus sticks at the limit and keeps its sign.
std::int32_t saturated_add(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int64_t sum = std::int64_t{a} - b + c;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

std::int32_t difference(std::int32_t a, std::int32_t b) { return saturated_add(a, b, 0); }

}  // namespace

ElementFont element_font(std::uint8_t font) {
  // A number past the table falls back to the default font with `is_known` false, which lets
  // draw_content() warn and still draw.
  if (font >= std::size(kFonts)) return {0, 0.25f, false};
  return {kFonts[font].font_id, kFonts[font].factor, true};
}

float anchor_fraction(std::uint32_t anchor) {
  constexpr float kFractions[] = {0.0f, 0.5f, 1.0f, 0.0f};
  // The mask keeps the index inside the table for any input; value 3 acts like 0, with the box
  // starting at the point.
  return kFractions[anchor & 3u];
}

float place_x(const ui::ScreenPlacement& screen, std::uint32_t mode, float x) {
  switch (mode) {
    case 0: return x * screen.scale_x + screen.sub_left;
    case 1: return x * screen.scale_x + screen.safe_min_x;
    case 2: return x * screen.scale_x + screen.real_width / 2;
    case 3: return x * screen.scale_x + screen.safe_max_x;
    // Mode 4 stretches over the real window width and ignores `scale_x`: at 1280 pixels one
    // virtual unit is 2 pixels wide. box_side() makes the same exception for sizes, so position
    // and size must change together.
    case 4: return x * (screen.real_width / 640.0f);
    case 5: return x;
    case 6: return x * 640.0f / screen.real_width * screen.scale_x;
    default: return x * screen.scale_x + (screen.safe_min_x + screen.safe_max_x) / 2;
  }
}

float place_y(const ui::ScreenPlacement& screen, std::uint32_t mode, float y) {
  switch (mode) {
    case 0: return y * screen.scale_y;
    case 1: return y * screen.scale_y + screen.safe_min_y;
    case 2: return screen.real_height / 2 + y * screen.scale_y;
    case 3: return y * screen.scale_y + screen.safe_max_y;
    case 4: return y * (screen.real_height / 480.0f);
    case 5: return y;
    case 6: return y * 480.0f / screen.real_height * screen.scale_y;
    default: return (screen.safe_min_y + screen.safe_max_y) / 2 + y * screen.scale_y;
  }
}

std::array<float, 2> place(const ui::ScreenPlacement& screen, std::uint8_t align, std::uint8_t screen_align, float x,
                           float y, float width, float height) {
  // The anchor share is taken off in pixels, after the point is converted, so `width` and `height`
  // must already be pixels. A 40 × 20 box centred both ways on pixel (100, 100) gets its corner at
  // (80, 90).
  const float px = place_x(screen, (screen_align >> 3) & 7u, x) - width * anchor_fraction((align >> 2) & 3u);
  const float py = place_y(screen, screen_align & 7u, y) - height * anchor_fraction(align & 3u);
  return {px, py};
}

void timer_text(std::uint8_t type, std::int32_t time, std::int32_t now, std::string& out) {
  out.clear();
  std::int32_t remaining = 0;
  switch (type) {
    // Countdowns round up, so zero appears only once the time is reached: 1 ms left gives 1000 ms
    // and shows 0:01, while 0 left gives 999 and shows 0:00. Type 9 does the same in tenths by
    // adding 99. The count-up types 8 and 10 truncate instead.
    case 7: remaining = saturated_add(time, now, 999); break;
    case 8: remaining = difference(now, time); break;
    case 9: remaining = saturated_add(time, now, 99); break;
    case 10: remaining = difference(now, time); break;
    default: return;
  }
  const std::int32_t ms = std::max(remaining, 0);
  // Tested on the rounded value, so the layout agrees with the digits: 3,599,001 ms left on type 7
  // becomes 3,600,000 and shows 1:00:00, not 0:00.
  const bool has_hours = remaining >= kHourMs;
  auto to = std::back_inserter(out);
  if (type == 7 || type == 8) {
    const std::int32_t seconds = ms / 1000;
    if (has_hours) {
      fmt::format_to(to, "{}:{:02}:{:02}", ms / kHourMs, (seconds % 3600) / 60, seconds % 60);
    } else {
      fmt::format_to(to, "{}:{:02}", (seconds % 3600) / 60, seconds % 60);
    }
    return;
  }
  const std::int32_t tenths = ms / 100;
  if (has_hours) {
    fmt::format_to(to, "{}:{:02}:{:02}.{}", ms / kHourMs, (tenths % 36000) / 600, (tenths % 600) / 10, tenths % 10);
  } else {
    fmt::format_to(to, "{}:{:02}.{}", (tenths % 36000) / 600, (tenths % 600) / 10, tenths % 10);
  }
}

void merge_label(std::string& label, std::string& text) {
  // With either side empty both strings stay as they are, so a lone label remains in `label` and
  // draw_content() draws it as a label run.
  if (label.empty() || text.empty()) return;
  if (const std::size_t at = label.find("&&1"); at != std::string::npos) {
    label.replace(at, 3, text);
  } else {
    label += text;
  }
  // The merged string was built in `label`; the swap moves it to `text`, and the old text that
  // lands in `label` is cleared so that it is not drawn a second time.
  text.swap(label);
  label.clear();
}

}  // namespace hud::elems

namespace hud::elems {
namespace {

namespace r2d = render::ui2d;

constexpr std::uint8_t kForeground = 1;
constexpr std::uint8_t kHideWhenDead = 2;
constexpr std::uint8_t kHideInMenus = 4;
constexpr std::uint8_t kArchived = 8;
constexpr std::int32_t kTextStyle = 3;
// Screen mode 5 passes coordinates through unchanged. Text positions are already pixels when they
// reach ui::draw_text(), and another mode would scale or shift them again.
constexpr std::int32_t kPixelMode = 5;
constexpr r2d::TexRect kWholeImage{0, 0, 1, 1};
constexpr float kPi = 3.14159265358979f;

// Red sits in the lowest byte and alpha in the highest: 0x800000FF is full red with alpha 128/255.
// The checks that shift by 24 rely on the same layout.
r2d::Colour unpack(std::uint32_t packed) {
  const auto byte = [&](int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; };
  return {byte(0), byte(8), byte(16), byte(24)};
}

ui::Rgba rgba(const r2d::Colour& c) { return {c.r, c.g, c.b, c.a}; }

bool is_material_kind(std::uint8_t type) {
  return type == net::hud_elem_type::kMaterial || type == net::hud_elem_type::kClock ||
         type == net::hud_elem_type::kClockUp;
}

// The frame's constants of the waypoints' edge icons and pointers.
struct EdgeFrame {
  float pointer_distance = 0;  // A
  float fade_distance = 0;     // D
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  float far = 0;
};

// At scale 1 in a 640 × 480 window the pointer distance is 30, the horizontal range 139 to 604,
// the vertical range 36 to 414 and `far` 1120.
EdgeFrame edge_frame(const ui::ScreenPlacement& p) {
  EdgeFrame f;
  f.pointer_distance = 15 * (p.scale_x + p.scale_y);
  // Keeps the divisor of the pointer's fade in draw_edge() above zero even when the scales are
  // zero.
  f.fade_distance = std::max(f.pointer_distance, 0.1f);
  const float q = 6 * p.scale_y + f.pointer_distance;
  const float r = 103 * p.scale_x + q;
  f.min_x = r;
  // In a very small window the right limit could fall below the left one; std::clamp needs its
  // bounds in order, so the maximum is raised to the minimum. `max_y` is guarded the same way.
  f.max_x = std::max(p.real_width - q, r);
  f.min_y = q;
  f.max_y = std::max(p.real_height - 30 * p.scale_y - q, q);
  f.far = p.real_width + p.real_height;
  return f;
}

// Holds references only, so the objects behind them, including the EdgeFrame local to draw(), must
// outlive it.
struct Context {
  const ui::UiState& ui;
  ui::DrawContext& ctx;
  const HudView& view;
  const EdgeFrame& edge;
};

void draw_image(Context& c, std::string_view material, const r2d::Rect& rect, const r2d::Colour& colour) {
  if (material.empty()) return;
  c.ctx.draw_image(c.ctx.images().ui_image(c.ui.assets, material), rect, kWholeImage, colour);
}

// Draws the edge icon at the projected point, lifted by 17 virtual units and clamped into the edge
// rectangle. If the clamp moved it, a pointer is drawn first, towards the true position.
void draw_edge(Context& c, const HudElemView& e, float px, float py, float size, const r2d::Colour& colour) {
  const ui::ScreenPlacement& p = c.ui.placement;
  py -= 17 * p.scale_y;
  const float cx = std::clamp(px, c.edge.min_x, c.edge.max_x);
  const float cy = std::clamp(py, c.edge.min_y, c.edge.max_y);
  const float dx = px - cx;
  const float dy = py - cy;
  const float off = std::sqrt(dx * dx + dy * dy);
  if (off > 0) {
    r2d::Colour pointer = colour;
    // The pointer fades in with the overshoot, so it does not pop up when the point crosses the
    // limit: 15 pixels past it with a fade distance of 30 gives half the alpha.
    if (off < c.edge.fade_distance) pointer.a *= off / c.edge.fade_distance;
    const float nx = dx / off;
    const float ny = dy / off;
    const float centre_x = cx + c.edge.pointer_distance * nx;
    const float centre_y = cy + c.edge.pointer_distance * ny;
    const r2d::Rect rect{centre_x - 12.5f * p.scale_x, centre_y - 6 * p.scale_y, 25 * p.scale_x, 12 * p.scale_y};
    // The angle is 0 for straight up and a quarter turn for right. Pixel y grows downwards, hence
    // the minus on `ny`.
    c.ctx.draw_image_rotated(c.ctx.images().ui_image(c.ui.assets, "hud_offscreenobjectivepointer"), rect,
                             kWholeImage, pointer, {std::atan2(nx, -ny), centre_x, centre_y});
    // A clamped icon drops the distance shrink of draw_waypoint() and is drawn at full size.
    size = 1;
  }
  const float w = 36 * p.scale_x * size;
  const float h = 36 * p.scale_y * size;
  draw_image(c, e.offscreen_material, {cx - w / 2, cy - h / 2, w, h}, colour);
}

void draw_waypoint(Context& c, const HudElemView& e, const r2d::Colour& colour) {
  if (e.waypoint_state != 1 || !c.view.view_valid) return;
  const ui::ScreenPlacement& p = c.ui.placement;
  const auto& pos = e.waypoint;
  const auto& eye = c.view.eye_position;
  const float d = std::sqrt((pos[0] - eye[0]) * (pos[0] - eye[0]) + (pos[1] - eye[1]) * (pos[1] - eye[1]) +
                            (pos[2] - eye[2]) * (pos[2] - eye[2]));
  // Size falls linearly from 1 at 1000 units to 0.8 at 3000, with no jump at either end; at 2000
  // it is 0.9.
  float size = 1;
  if (d >= 3000) {
    size = 0.8f;
  } else if (d > 1000) {
    const float u = (d - 1000) / 2000;
    size = (1 - u) + 0.8f * u;
  }
  const auto& m = c.view.view_projection;
  std::array<float, 4> clip{};
  for (std::size_t row = 0; row < 4; ++row) {
    // The point is a row vector times the matrix, so the translation comes from m[3]. A transposed
    // matrix would give wrong positions here without any error.
    clip[row] = pos[0] * m[0][row] + pos[1] * m[1][row] + pos[2] * m[2][row] + m[3][row];
  }
  const float width = p.real_width;
  const float height = p.real_height;
  // Only a point in front of the eye may be divided by w; the threshold also keeps the division
  // away from zero.
  if (clip[3] > 0.001f) {
    const float px = (clip[0] / clip[3] * 0.5f + 0.5f) * width;
    // Clip y points up and pixel y down, so y is subtracted from the middle.
    const float py = (0.5f - clip[1] / clip[3] * 0.5f) * height;
    if (e.offscreen_material.empty()) {
      const float side = std::max<float>(e.state.height, 1) * 0.0043f * height * size;
      draw_image(c, e.material, {px - side / 2, py - side / 2, side, side}, colour);
      return;
    }
    draw_edge(c, e, px, py, size, colour);
    return;
  }
  if (e.offscreen_material.empty()) return;
  // Behind the eye the direction comes from clip x and y undivided, since dividing by a negative w
  // would swap the sides. A point almost straight behind has no usable direction and keeps the
  // default, downwards.
  float nx = 0;
  float ny = 1;
  if (std::abs(clip[0]) >= 0.0001f || std::abs(clip[1]) >= 0.0001f) {
    const float length = std::sqrt(clip[0] * clip[0] + clip[1] * clip[1]);
    nx = clip[0] / length;
    ny = -clip[1] / length;
  }
  // A push of width plus height along the direction ends outside the window, which makes
  // draw_edge() clamp the icon.
  draw_edge(c, e, width / 2 + c.edge.far * nx, height / 2 + c.edge.far * ny, size, colour);
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    // Advancing by at least one byte ends the loop even if the decoder reports length 0.
    // first_characters() steps the same way, so its limits match these counts.
    at += std::max<std::size_t>(util::decode_one(text.substr(at)).length, 1);
  }
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < limit && at < text.size(); ++n) {
    at += std::max<std::size_t>(util::decode_one(text.substr(at)).length, 1);
  }
  return text.substr(0, at);
}

float box_side(std::uint16_t size, bool is_full_screen, float full_scale, float scale, float line) {
  // A size of 0 stands for one text line, so an icon without a size follows the font.
  if (size == 0) return line;
  return static_cast<float>(size) * (is_full_screen ? full_scale : scale);
}

void draw_content(Context& c, const HudElemView& e, r2d::Colour colour) {
  const ui::ScreenPlacement& p = c.ui.placement;
  const net::HudElemState& s = e.state;
  const std::int32_t t = c.view.element_clock_ms;
  const ElementFont font = element_font(s.font);
  if (!font.is_known) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "hud-font", "orvik::hud::elems", "hud element names an unknown font number, using the default",
                  {{"font", std::to_string(s.font)}});
  }
  const float scale = s.fontscale * font.factor;
  const auto picked = ui::paint::pick_font(c.ui.assets, font.font_id, scale, p.scale_y);
  // The line height is truncated before scaling, as the widths below are. Without a picked font
  // the line and the text widths are 0.
  const float line = picked ? std::trunc(c.ctx.text_scale(*picked, scale).line_height) * p.scale_y : 0;

  std::string label = e.label.empty() ? std::string() : localize_message(c.ui.assets, e.label);
  std::string text;
  switch (s.type) {
    case net::hud_elem_type::kText: text = localize_message(c.ui.assets, e.text); break;
    case net::hud_elem_type::kValue: text = gsc::format_float(s.value); break;
    case net::hud_elem_type::kPlayerName:
    case net::hud_elem_type::kMapName:
    case net::hud_elem_type::kGameType: text = e.text; break;
    // For a type outside 7 to 10 this leaves `text` empty, so merge_label() does nothing and the
    // label stays a run of its own to the left of the box.
    default: timer_text(s.type, s.time, t, text); break;
  }
  merge_label(label, text);
  // Names are expanded before measuring and before the pulse counts letters, so both work on the
  // text that is shown.
  if (!label.empty()) label = expand_bind_names(label, c.view.bind_names);
  if (!text.empty()) text = expand_bind_names(text, c.view.bind_names);
  const auto width_of = [&](const std::string& run) {
    return run.empty() || !picked ? 0.0f : std::trunc(c.ctx.text_width(*picked, run, scale)) * p.scale_x;
  };
  const float label_width = width_of(label);
  const float text_width = width_of(text);

  const bool is_material = is_material_kind(s.type);
  float box_width = 0;
  float box_height = 0;
  float wide = text_width + label_width;
  float high = line;
  if (is_material) {
    const std::uint32_t hmode = (s.screen_align >> 3) & 7u;
    const std::uint32_t vmode = s.screen_align & 7u;
    box_width = box_side(s.width, hmode == 4, p.real_width / 640, p.scale_x, line);
    box_height = box_side(s.height, vmode == 4, p.real_height / 480, p.scale_y, line);
    if (s.scale_time > 0 && t - s.scale_start_time < s.scale_time) {
      const std::uint32_t from_hmode = (s.from_screen_align >> 3) & 7u;
      const std::uint32_t from_vmode = s.from_screen_align & 7u;
      const float from_width = box_side(s.from_width, from_hmode == 4, p.real_width / 640, p.scale_x, line);
      const float from_height = box_side(s.from_height, from_vmode == 4, p.real_height / 480, p.scale_y, line);
      const float u = net::snapshot::hud_timer_progress_b(s, t);
      // Blends from the old size to the new one before place() runs, so a centred or right-aligned
      // box stays on its anchor while it grows. The old size is read with its own screen modes.
      box_width = from_width + (box_width - from_width) * u;
      box_height = from_height + (box_height - from_height) * u;
    }
    wide = box_width + label_width;
    high = std::max(box_height, line);
  }

  auto pos = place(p, s.align, s.screen_align, s.x, s.y, wide, high);
  // Both ends are placed with the current box size and their corners are blended: from 50 to 100
  // at v = 0.25 gives 62.5. The fraction is kept during the move, and only a resting element is
  // rounded to whole pixels.
  if (const float v = net::snapshot::hud_timer_progress(s, t); v < 1) {
    const auto from = place(p, s.from_align, s.from_screen_align, s.from_x, s.from_y, wide, high);
    pos = {from[0] + (pos[0] - from[0]) * v, from[1] + (pos[1] - from[1]) * v};
  } else {
    pos = {std::round(pos[0]), std::round(pos[1])};
  }
  const float fy = anchor_fraction(s.align & 3u);

  std::optional<ui::Rgba> glow;
  if ((s.glowcolor >> 24) != 0) glow = rgba(unpack(s.glowcolor));
  std::optional<std::size_t> letter_limit;
  if (!is_material && s.pulse_start_time != 0 && s.pulse_speed > 0) {
    const std::int32_t elapsed = std::max(difference(t, s.pulse_start_time), 0);
    const auto letters = static_cast<std::uint32_t>(elapsed) / static_cast<std::uint32_t>(s.pulse_speed);
    float fade = 1;
    if (s.pulse_decay_duration > 0) {
      // Before the decay starts the difference is negative and the clamp holds the fade at 1. With
      // 250 ms elapsed, a start of 200 and a duration of 100, the fade is 0.5.
      fade = std::clamp(1 - static_cast<float>(difference(elapsed, s.pulse_decay_start)) /
                                static_cast<float>(s.pulse_decay_duration),
                        0.0f, 1.0f);
    }
    if (fade <= 0) return;
    colour.a *= fade;
    if (glow) (*glow)[3] *= fade;
    // The first letter shows at once: 250 ms at 100 ms a letter gives 2 + 1 = 3. The layout above
    // used the full width, so the text does not shift while it is being typed.
    letter_limit = std::min<std::size_t>(std::size_t{letters} + 1, character_count(text));
  }

  const auto draw_run = [&](std::string_view run, float x, float y) {
    ui::draw_text(c.ui, c.ctx, {.text = run, .colour = rgba(colour), .font_id = font.font_id, .scale = scale,
                                .style = kTextStyle, .x = x, .y = y, .align_x = kPixelMode, .align_y = kPixelMode,
                                .glow = glow});
  };
  if (!label.empty()) {
    draw_run(label, pos[0], std::round(pos[1] + (high - line) * fy + line));
    // The label takes the left part of the box reserved in `wide`; what follows starts after it.
    pos[0] += label_width;
  }
  const r2d::Rect box{pos[0], pos[1] + (high - box_height) * fy, box_width, box_height};
  if (s.type == net::hud_elem_type::kMaterial) {
    draw_image(c, e.material, box, colour);
  } else if (is_material) {
    // Stops here because the needle's name is built from the material's, and an empty one would
    // ask for an image called "needle".
    if (e.material.empty()) return;
    draw_image(c, e.material, box, colour);
    const bool counts_down = s.type == net::hud_elem_type::kClock;
    const std::int32_t ms = std::max(counts_down ? difference(s.time, t) : difference(t, s.time), 0);
    // Without a duration the needle turns once a minute.
    const double turns = static_cast<double>(ms) / (s.duration > 0 ? s.duration : 60'000);
    // Dropping the whole turns leaves an angle below one full turn: 15,000 ms of 60,000 is a
    // quarter turn.
    const auto angle = static_cast<float>((turns - std::trunc(turns)) * 2 * kPi);
    const std::string needle = e.material + "needle";
    c.ctx.draw_image_rotated(c.ctx.images().ui_image(c.ui.assets, needle), box, kWholeImage, colour,
                             {angle, box.x + box.width / 2, box.y + box.height / 2});
  } else if (!text.empty() && letter_limit.value_or(1) > 0) {
    const std::string_view shown = letter_limit ? first_characters(text, *letter_limit) : std::string_view(text);
    draw_run(shown, pos[0], std::round(pos[1] + line));
  }
}

}  // namespace

void draw(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view, bool foreground,
          std::vector<std::uint64_t>& shown) {
  const EdgeFrame edge = edge_frame(ui.placement);
  Context c{ui, ctx, view, edge};
  const bool is_menu_open = !ui.open_stack.empty();
  for (std::size_t index = 0; index < view.elements.size(); ++index) {
    const HudElemView& e = view.elements[index];
    const std::uint8_t flags = e.state.flags;
    if (((flags & kForeground) != 0) != foreground) continue;
    if ((flags & kHideWhenDead) != 0 && view.dead) continue;
    if ((flags & kHideInMenus) != 0 && is_menu_open) continue;
    const std::uint32_t packed = net::snapshot::hud_color_at(e.state, view.element_clock_ms);
    // A fully transparent element is skipped before the list is written, so it is missing from
    // `shown` as well.
    if ((packed >> 24) == 0) continue;
    if (e.state.type == net::hud_elem_type::kWaypoint) {
      draw_waypoint(c, e, unpack(packed));
    } else {
      draw_content(c, e, unpack(packed));
    }
    // `shown` is appended to and not cleared, so a caller may collect several passes in one list.
    if (view.killcam && (flags & kArchived) == 0) shown.push_back(index);
  }
}

}  // namespace hud::elems
