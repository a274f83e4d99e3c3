/*
 * Keeps timed text entries per window and turns them into positioned, fading lines on each draw.
 * Pushing stamps an entry with its start and expiry and trims the window; drawing first prunes
 * what has expired, then wraps the remaining entries into line buffers kept in MessageFeeds and
 * hands the newest lines to the feed line drawer through a canvas. Word widths are cached in the
 * entry, so the repeated wrapping mostly adds up numbers. An obituary becomes a line in window 0
 * and may also set the centre message, which has its own clock. Chat lines are stored and drawn
 * separately but are pruned by the window draw. All times are HUD milliseconds passed in by the
 * caller.
 */
#include "client/hud/message_feeds.h"

#include <algorithm>
#include <cmath>

#include "client/hud/elems.h"
#include "client/hud/kill_icons.h"
#include "client/hud/text.h"
#include "client/hud/view.h"
#include "util/utf8.h"

namespace hud::feed {
namespace {

namespace r2d = render::ui2d;

// An obituary with this killer number names no killer and sets no centre message.
constexpr std::uint16_t kWorldClient = 1023;
constexpr float kSquare = 1.4f;
constexpr std::string_view kHeadshotIcon = "killiconheadshot";
constexpr std::int32_t kChatFadeMs = 200;
constexpr std::int32_t kCentreFadeMs = 100;
constexpr std::int32_t kShadowed = 3;
constexpr std::int32_t kLeftOrTop = 1;
// Used for the centre message, whose position is already in screen pixels and must not be placed a
// second time.
constexpr std::int32_t kNoScale = 5;

// An index past the end falls to the last window, so 9 becomes 3 and a push always has a target;
// draw instead refuses such an index.
std::uint32_t clamp_window(std::uint32_t window) { return std::min<std::uint32_t>(window, kWindowCount - 1); }

// Lets callers add in 64 bits and keep a very long duration at the largest time, instead of
// overflowing into one that has already passed.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Empty for a client beyond the list. The view points into `names`, so it must be used before that
// list changes.
std::string_view name_of(const std::vector<std::string>& names, std::uint16_t client) {
  return client < names.size() ? std::string_view(names[client]) : std::string_view();
}

std::optional<std::uint8_t> team_of(const std::vector<std::uint8_t>& teams, std::uint16_t client) {
  if (client < teams.size()) return teams[client];
  return std::nullopt;
}

// Teams 1 and 2 count as playing. With the local player on team 1, a client on team 1 gets "^8"
// and one on team 2 gets "^9"; if either side is not playing, or the client's team is unknown, the
// name stays "^7".
std::string_view name_colour(const HudView& view, std::uint16_t client) {
  const auto team = team_of(view.client_teams, client);
  const auto playing = [](std::uint8_t t) { return t == 1 || t == 2; };
  if (!team || !playing(view.own_team) || !playing(*team)) return "^7";
  return *team == view.own_team ? "^8" : "^9";
}

std::string_view death_icon(std::string_view mean) {
  struct Icon {
    std::string_view mean;
    std::string_view material;
  };
  static constexpr Icon kIcons[] = {
      {"MOD_MELEE", "killiconmelee"},       {"MOD_CRUSH", "killiconcrush"},     {"MOD_IMPACT", "killiconimpact"},
      {"MOD_FALLING", "killiconfalling"},   {"MOD_SUICIDE", "killiconsuicide"}, {"MOD_HEAD_SHOT", kHeadshotIcon},
  };
  for (const Icon& icon : kIcons) {
    if (icon.mean == mean) return icon.material;
  }
  return "killicondied";
}

::feed::Icon kill_icon_piece(const HudView& view, const net::ui::command::Obituary& obituary) {
  // The weapon's own icon comes first. Without a weapon, a table entry or a material name, the
  // means of death picks the icon, so the line is never left without one.
  if (!obituary.weapon.empty()) {
    const fill::KillIcon* icon = fill::find_kill_icon(view.kill_icons, obituary.weapon);
    if (icon && icon->material && !icon->material->empty()) {
      // Sizes are in line heights: class 1 is 2.8 wide and 1.4 high, class 2 is 2.8 by 0.7, and
      // other classes are 1.4 square.
      const float height = icon->aspect_class == 2 ? 0.7f : kSquare;
      const float width = icon->aspect_class == 1 || icon->aspect_class == 2 ? 2.8f : kSquare;
      return {.material = *icon->material, .width = width, .height = height, .mirrored = icon->mirrored};
    }
  }
  return {.material = std::string(death_icon(obituary.mean)), .width = kSquare, .height = kSquare};
}

// Measures in the item's font, truncated to whole units; without a font every text is zero wide. Where the
// context can add advances up, widths also come from sums of the advances of a line's words and spaces.
class Measure {
 public:
  Measure(const ui::UiState& ui, ui::DrawContext& ctx, std::uint32_t font_id, float scale)
      : ctx_(ctx), font_(ui::paint::pick_font(ui.assets, font_id, scale, ui.placement.scale_y)), scale_(scale) {
    // With no font `space_` stays empty, which makes adds_up() false and keeps callers away from
    // advance(), where the font is dereferenced unchecked.
    if (!font_) return;
    space_ = ctx_.line_advance(*font_, " ");
    if (space_) glyph_scale_ = ctx_.text_scale(*font_, scale_).glyph_scale;
  }
  float operator()(std::string_view text) const {
    return font_ ? std::trunc(ctx_.text_width(*font_, text, scale_)) : 0.0f;
  }
  bool adds_up() const { return space_.has_value(); }
  // Only where `adds_up`.
  float advance(std::string_view text) const { return *ctx_.line_advance(*font_, text); }
  float space() const { return *space_; }
  // Scales the summed advance before truncating, so rounding happens once per line and not once
  // per word.
  float width_of(float advance) const { return std::trunc(advance * glyph_scale_); }
  const std::shared_ptr<const ::assets::zone::Font>& font() const { return font_; }
  const void* context() const { return &ctx_; }

 private:
  ui::DrawContext& ctx_;
  std::shared_ptr<const ::assets::zone::Font> font_;
  float scale_;
  std::optional<float> space_;
  float glyph_scale_ = 0;
};

// Appends wrapped lines after the `used` ones, reusing the lines (and their texts) of an earlier draw.
class LineSink {
 public:
  // `used` is the window's running line total, shared by the sinks of successive entries, while
  // `count_` starts at zero for each sink and so counts the lines of one entry.
  LineSink(std::vector<::feed::FeedEntry>& lines, std::size_t& used, const KillFeedEntry& entry)
      : lines_(lines), used_(used), entry_(entry) {}
  ::feed::FeedEntry& next() {
    ++count_;
    // Growing the vector may move its lines, so a reference from next() holds only until the
    // following call.
    if (used_ == lines_.size()) lines_.emplace_back();
    ::feed::FeedEntry& line = lines_[used_++];
    // A reused line still carries the times of whichever entry filled it last, so both are
    // overwritten.
    line.start_time = entry_.added;
    line.end_time = entry_.expires;
    return line;
  }
  void text(std::string_view text) {
    ::feed::FeedEntry& line = next();
    // A line that last held icons or several pieces is reset to one string; otherwise the string
    // is kept so that its buffer can be reused.
    if (line.segments.size() != 1 || !std::holds_alternative<std::string>(line.segments[0])) {
      line.segments.assign(1, std::string());
    }
    std::get<std::string>(line.segments[0]).assign(text);
  }
  std::size_t count() const { return count_; }

 private:
  std::vector<::feed::FeedEntry>& lines_;
  std::size_t& used_;
  const KillFeedEntry& entry_;
  std::size_t count_ = 0;
};

// Comparing sizes is enough because a line starts out empty or as a copy of the colour in force,
// and a colour is empty or two characters long. A line holding just "^1" therefore still counts as
// fresh.
bool holds_only_colour(const std::string& line, const std::string& colour) { return line.size() <= colour.size(); }

// The advances of the entry's words, measured once for each font and context; null where a line's width is no
// sum of its words' and spaces' advances (the context cannot add them up, or the text breaks lines).
const float* word_advances(WordAdvances& cache, std::string_view text, const Measure& measure) {
  if (!measure.adds_up()) return nullptr;
  // The owner as well as the address: a font freed and another made at its place must not match.
  const bool same_font = cache.font_address == measure.font().get() && !cache.font.owner_before(measure.font()) &&
                         !measure.font().owner_before(cache.font);
  // The length stands in for the text itself, so an entry's text must not be swapped for another
  // of equal length once it has been measured.
  if (!same_font || cache.context != measure.context() || cache.text_size != text.size()) {
    cache.words.clear();
    cache.breaks_lines = text.find_first_of("\n\r") != std::string_view::npos;
    std::size_t start = 0;
    // Splits exactly as wrap does, because wrap takes the advances by position. `<=` yields a last
    // empty word after a trailing space and one empty word for an empty text; "a  b" gives three
    // words, the middle one empty.
    while (!cache.breaks_lines && start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      cache.words.push_back(measure.advance(text.substr(start, end - start)));
      start = end + 1;
    }
    cache.font = measure.font();
    cache.font_address = measure.font().get();
    cache.context = measure.context();
    cache.text_size = text.size();
  }
  // Points into the cache, so it is valid until the next refill.
  return cache.breaks_lines ? nullptr : cache.words.data();
}

// Words join with a space while the line stays within the width; a word wider than a whole line is broken
// where the line runs out. With `advances` (one per word) a candidate line's width is the sum of the
// advances, else the candidate is measured whole.
void wrap(std::string_view text, const float* advances, float wrap_width, const Measure& measure, LineSink& sink,
          std::string& line, std::string& colour, std::string& candidate) {
  // The three strings are buffers owned by the caller, kept between draws for their capacity;
  // nothing in them is carried over from an earlier text.
  line.clear();
  colour.clear();
  const auto fits = [&](std::string_view s) { return measure(s) <= wrap_width; };
  const auto fits_advance = [&](float advance) { return measure.width_of(advance) <= wrap_width; };
  float line_advance = 0;
  std::size_t word_index = 0;
  std::size_t start = 0;
  // `<=` runs the body once for an empty text, matching the single empty word that word_advances
  // stores.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;

    // A fresh line takes its next word without a space, so spaces at the start of a line
    // disappear.
    const bool fresh = holds_only_colour(line, colour);
    bool joins = false;
    float joined = 0;
    if (advances) {
      const float word_advance = advances[word_index++];
      joined = line_advance + (fresh ? 0.0f : measure.space()) + word_advance;
      joins = fits_advance(joined) || (fresh && fits_advance(word_advance));
    } else {
      candidate.assign(line);
      if (!fresh) candidate += ' ';
      candidate += word;
      joins = fits(candidate) || (fresh && fits(word));
    }
    if (joins) {
      if (!fresh) line += ' ';
      line += word;
      line_advance = joined;
      // Tracks the colour in force, because lines are drawn separately and a continuation must
      // repeat the code to keep its colour.
      last_colour_code(word, colour);
      continue;
    }
    if (!fresh) {
      sink.text(line);
      line.assign(colour);
    }
    // The word alone does not fit: break it where the line runs out.
    std::size_t run_start = 0;
    // A word that was merely too long for the rest of the previous line passes through here too.
    // If it fits on its own line no cut is made, and it is appended whole as `rest`.
    std::size_t at = 0;
    while (at < word.size()) {
      // Steps by whole characters so that no cut falls inside a UTF-8 sequence; the minimum of 1
      // keeps the loop moving.
      const std::size_t length = std::max<std::size_t>(util::decode_one(word.substr(at)).length, 1);
      const std::size_t next = at + length;
      candidate.assign(line);
      candidate += word.substr(run_start, next - run_start);
      // The second test leaves at least one character on a line, even when that character alone is
      // too wide. With room for two, "abcd" is cut when "abc" fails: "ab" is emitted and "cd"
      // stays as the rest.
      if (!fits(candidate) && at > run_start) {
        const std::string_view kept = word.substr(run_start, at - run_start);
        line += kept;
        last_colour_code(kept, colour);
        sink.text(line);
        line.assign(colour);
        run_start = at;
      }
      at = next;
    }
    const std::string_view rest = word.substr(run_start);
    line += rest;
    last_colour_code(rest, colour);
    // The line now holds a piece of a word, for which there is no stored advance, so it is
    // measured afresh before further words are added to it.
    if (advances) line_advance = measure.advance(line);
  }
  // Drops a last line that holds nothing but a carried colour, unless it would be the entry's
  // first: an empty text still takes up one line.
  if (!(holds_only_colour(line, colour) && sink.count() > 0)) sink.text(line);
}

// The line drawer's canvas over the UI: the item's font, scale and style, its alignment modes.
class ItemCanvas final : public ::feed::FeedCanvas {
 public:
  ItemCanvas(const ui::UiState& ui, ui::DrawContext& ctx, const FeedItem& item, const Measure& measure)
      : ui_(ui), ctx_(ctx), item_(item), measure_(measure) {}
  float text_width(std::string_view text) override { return measure_(text); }
  void draw_text(float x, float y, std::string_view text, const ::feed::Rgba& colour) override {
    ui::draw_text(ui_, ctx_, {.text = text, .colour = colour, .font_id = item_.font_id, .scale = item_.text_scale,
                              .style = item_.text_style, .x = x, .y = y, .align_x = item_.align_x,
                              .align_y = item_.align_y});
  }
  ::feed::Rect place(const ::feed::Rect& r) override {
    const auto mode_x = static_cast<std::uint32_t>(item_.align_x);
    const auto mode_y = static_cast<std::uint32_t>(item_.align_y);
    // Places both edges and subtracts, so the size comes out in the same screen units as the
    // position.
    const float x0 = elems::place_x(ui_.placement, mode_x, r.x);
    const float y0 = elems::place_y(ui_.placement, mode_y, r.y);
    return {x0, y0, elems::place_x(ui_.placement, mode_x, r.x + r.w) - x0,
            elems::place_y(ui_.placement, mode_y, r.y + r.h) - y0};
  }
  void draw_image(std::string_view material, const ::feed::Rect& rect, std::array<float, 4> st,
                  const ::feed::Rgba& colour) override {
    ctx_.draw_image(ctx_.images().ui_image(ui_.assets, material), {rect.x, rect.y, rect.w, rect.h},
                    {st[0], st[1], st[2], st[3]}, {colour[0], colour[1], colour[2], colour[3]});
  }

 private:
  const ui::UiState& ui_;
  ui::DrawContext& ctx_;
  const FeedItem& item_;
  const Measure& measure_;
};

void prune(MessageFeeds& feeds, std::int32_t now) {
  // An entry is gone at the very millisecond it expires: added at 1000 for 5000 ms, it is removed
  // at 6000.
  for (auto& window : feeds.windows) {
    std::erase_if(window, [now](const KillFeedEntry& entry) { return now >= entry.expires; });
  }
  // Chat age is judged against the current layout, so a changed chat time applies to lines already
  // shown, whereas a window entry's expiry was fixed when it was pushed.
  const std::int64_t chat_time = feeds.layout.chat_time_ms;
  std::erase_if(feeds.chat, [&](const ChatLine& line) { return std::int64_t{now} - line.time >= chat_time; });
}

// Looks at the very first escape position only. "^1hello" gives the dark red tint; plain text, a
// later escape or the digits 7 to 9 give dark grey.
std::array<float, 3> chat_tint(std::string_view text) {
  static constexpr std::array<std::array<float, 3>, 7> kTints{{
      {0, 0, 0}, {0.25f, 0.09f, 0.09f}, {0, 0.25f, 0}, {0.25f, 0.25f, 0}, {0, 0, 0.25f}, {0, 0.25f, 0.25f},
      {0.25f, 0.09f, 0.25f},
  }};
  if (text.size() >= 2 && text[0] == '^' && text[1] >= '0' && text[1] <= '6') return kTints[text[1] - '0'];
  return {0.25f, 0.25f, 0.25f};
}

}  // namespace

void push_entry(MessageFeeds& feeds, std::uint32_t window, std::vector<FeedPiece> pieces, std::int32_t now,
                std::int32_t duration) {
  std::vector<KillFeedEntry>& entries = feeds.windows[clamp_window(window)];
  entries.push_back({.pieces = std::move(pieces), .added = now, .expires = saturate(std::int64_t{now} + duration)});
  // Held at zero before the cast, since a negative count would turn into a huge unsigned limit.
  const auto line_count = static_cast<std::size_t>(
      std::max(feeds.layout.message_windows[clamp_window(window)].line_count, std::int32_t{0}));
  // One push adds one entry and removes at most one, the oldest. With a line count of zero the new
  // entry itself goes at once.
  if (entries.size() > line_count) entries.erase(entries.begin());
}

void push_text(MessageFeeds& feeds, std::uint32_t window, std::string_view text, std::int32_t now) {
  // Clamped here as well, because the index is used before push_entry gets to clamp it.
  push_text_for(feeds, window, text, now, feeds.layout.message_windows[clamp_window(window)].msg_time_ms);
}

void push_text_for(MessageFeeds& feeds, std::uint32_t window, std::string_view text, std::int32_t now,
                   std::int32_t duration) {
  std::vector<FeedPiece> pieces;
  pieces.emplace_back(std::string(text));
  push_entry(feeds, window, std::move(pieces), now, duration);
}

std::string strip_control(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const util::Utf8Char ch = util::decode_one(name);
    if (!util::is_control_code(ch.code)) out += name.substr(0, ch.length);
    name.remove_prefix(ch.length);
  }
  return out;
}

void add_obituary(MessageFeeds& feeds, const net::ui::command::Obituary& obituary, const HudView& view,
                  const ui::UiAssets& strings, std::int32_t now) {
  // Obituaries that arrive during a killcam are dropped, not held back for later.
  if (view.killcam) return;
  const std::string victim = strip_control(name_of(view.client_names, obituary.victim));
  const std::string killer = strip_control(name_of(view.client_names, obituary.killer));
  // Suicides, world deaths and killers without a usable name show the icon and the victim alone.
  const bool killer_shown = !killer.empty() && obituary.killer != obituary.victim && obituary.killer != kWorldClient;

  std::vector<FeedPiece> pieces;
  // Text pieces carry their own colour codes and the spaces around the icon. For a teammate Ann
  // killing Bob, the pieces are "^8Ann^7 ", the icon and " ^9Bob".
  if (killer_shown) pieces.emplace_back(std::string(name_colour(view, obituary.killer)) + killer + "^7 ");
  pieces.emplace_back(kill_icon_piece(view, obituary));
  // For MOD_HEAD_SHOT, death_icon already picks this same icon, so it is not added again.
  if (obituary.headshot && obituary.mean != "MOD_HEAD_SHOT") {
    pieces.emplace_back(::feed::Icon{.material = std::string(kHeadshotIcon), .width = kSquare, .height = kSquare});
  }
  pieces.emplace_back(" " + std::string(name_colour(view, obituary.victim)) + victim);
  // The entry has at least two pieces, so draw puts it on a single line and never wraps it.
  push_entry(feeds, 0, std::move(pieces), now, feeds.layout.message_windows[0].msg_time_ms);

  if (!killer_shown) return;
  std::string template_text;
  std::string_view name;
  if (obituary.killer == view.own_client) {
    template_text = "CGAME_YOUKILLED\x15{}";
    name = victim;
  } else if (obituary.victim == view.own_client) {
    template_text = "CGAME_YOUWEREKILLED\x15{}";
    name = killer;
  } else {
    return;
  }
  const auto killer_team = team_of(view.client_teams, obituary.killer);
  const auto victim_team = team_of(view.client_teams, obituary.victim);
  // Equal teams make a teammate only when they are known and not 0, so two clients on team 0 are
  // not reported as such.
  if (killer_team && *killer_team != 0 && victim_team && *killer_team == *victim_team) {
    template_text += "\x14" "CGAME_TEAMMATE";
  }
  // A newer kill or death replaces the message on screen and restarts its clock.
  feeds.centre_text = compose_kill_message(strings, template_text, name);
  feeds.centre_start = now;
}

std::string compose_kill_message(const ui::UiAssets& strings, std::string_view template_text, std::string_view name) {
  const std::size_t marker = template_text.find('\x14');
  const std::string_view before = template_text.substr(0, marker);
  std::string filled;
  for (std::size_t at = 0; at < before.size();) {
    // Goes through the template once, so a name that itself contains "{}" is copied as it is and
    // not expanded again.
    if (before.substr(at, 2) == "{}") {
      filled += name;
      at += 2;
    } else {
      filled += before[at++];
    }
  }
  std::string out = localize_message(strings, filled);
  if (marker != std::string_view::npos) {
    out += ' ';
    out += localize_message(strings, template_text.substr(marker + 1));
  }
  return out;
}

void last_colour_code(std::string_view text, std::string& colour) {
  // Scans backwards, so the first match is the last code: "^1a^2b" gives "^2". `at` marks the end
  // of the pair, and stopping at 2 keeps the index from running below zero.
  for (std::size_t at = text.size(); at >= 2; --at) {
    if (text[at - 2] == '^' && text[at - 1] >= '0' && text[at - 1] <= '9') {
      colour.assign(text.substr(at - 2, 2));
      return;
    }
  }
}

std::uint32_t draw(MessageFeeds& feeds, std::int32_t window, const ui::UiState& ui, ui::DrawContext& ctx,
                   const FeedItem& item, const render::ui2d::Rect& rect, const ui::Rgba& colour, std::int32_t now) {
  if (window < 0 || window >= static_cast<std::int32_t>(kWindowCount)) return 0;
  prune(feeds, now);
  const auto index = static_cast<std::size_t>(window);
  const ui::MessageWindowSettings& settings = feeds.layout.message_windows[index];
  const float line_height = std::round(48 * item.text_scale);
  const Measure measure(ui, ctx, item.font_id, item.text_scale);

  // Wrap every entry into the reused lines.
  MessageFeeds::Scratch& scratch = feeds.scratch;
  std::vector<::feed::FeedEntry>& lines = scratch.lines[index];
  // Counts the lines filled by this draw. The buffer may be longer and hold leftovers past this
  // point, so nothing below goes by its size.
  std::size_t total = 0;
  for (KillFeedEntry& entry : feeds.windows[index]) {
    LineSink sink(lines, total, entry);
    const bool plain = entry.pieces.size() == 1 && std::holds_alternative<std::string>(entry.pieces[0]);
    if (plain) {
      const std::string& text = std::get<std::string>(entry.pieces[0]);
      wrap(text, word_advances(entry.advances, text, measure), kWrapWidths[index], measure, sink, scratch.line,
           scratch.colour, scratch.candidate);
    } else {
      sink.next().segments.assign(entry.pieces.begin(), entry.pieces.end());
    }
  }
  // The limit applies to wrapped lines, not entries: three entries of two lines each make six, and
  // with a line count of 4 drawing starts at index 2, in the middle of the feed if need be.
  const std::size_t shown = std::min(total, static_cast<std::size_t>(std::max(settings.line_count, 0)));
  const std::size_t first = total - shown;

  float scroll = 0;
  // Also keeps the division below from having a zero divisor.
  if (settings.scroll_time_ms > 0) {
    for (std::size_t i = first; i < total; ++i) {
      const std::int64_t age = std::int64_t{now} - lines[i].start_time;
      if (age >= settings.scroll_time_ms) continue;
      const float left = std::clamp(1 - static_cast<float>(age) / static_cast<float>(settings.scroll_time_ms), 0.0f,
                                    1.0f);
      // Each young line adds the part of its height still to be scrolled in. At age 100 of 250 ms,
      // 0.6 of a 12-unit line remains, which rounds to 7; the sum shifts the whole block, so
      // several new lines glide in together.
      scroll += std::round(line_height * left);
    }
  }

  const ::feed::FeedSettings drawer{.x = rect.x,
                                    .align_x = item.text_align,
                                    .scale = line_height,
                                    .fade_in_ms = static_cast<float>(settings.fade_in_ms),
                                    .reveal_ms = static_cast<float>(settings.scroll_time_ms),
                                    .fade_out_ms = static_cast<float>(settings.fade_out_ms)};
  ItemCanvas canvas(ui, ctx, item, measure);
  std::uint32_t drawn = 0;
  const float y0 = rect.y;
  const bool newest_first = item.window_mode == 1 || item.window_mode == 2;
  for (std::size_t k = 0; k < shown; ++k) {
    // k counts from the newest line in the scrolling modes, from the oldest drawn one otherwise.
    const std::size_t at = newest_first ? total - 1 - k : first + k;
    const float step = static_cast<float>(k) * line_height;
    float y = 0;
    switch (item.window_mode) {
      case 1: y = y0 + scroll - line_height - step; break;
      case 2: y = y0 - scroll + step; break;
      case 3: y = y0 - static_cast<float>(total - 1 - at) * line_height; break;
      default: y = y0 + line_height + step; break;
    }
    ::feed::FeedEntry& entry = lines[at];
    entry.colour = colour;
    ::feed::draw_line(drawer, entry, y, now, canvas, drawn);
  }
  return drawn;
}

void push_chat(MessageFeeds& feeds, std::string_view text, std::int32_t now) {
  // Trimming before the insert keeps the list at the limit even while no window is being drawn and
  // nothing gets pruned.
  if (feeds.chat.size() >= kChatLineLimit) feeds.chat.erase(feeds.chat.begin());
  feeds.chat.push_back({std::string(text), now});
}

void draw_chat(const MessageFeeds& feeds, const ui::UiState& ui, ui::DrawContext& ctx, std::int32_t now,
               bool alternate) {
  const std::size_t shown = std::min<std::size_t>(feeds.chat.size(), feeds.layout.chat_height);
  if (shown == 0) return;
  const bool tall = ui.placement.real_height > 768;
  const float line_height = tall ? 10.0f : 16.0f;
  const float margin = tall ? 24.0f : 36.0f;
  const float scale = line_height / 48;
  const Measure measure(ui, ctx, 0, scale);
  const auto& position = alternate ? feeds.layout.intermission_chat_position : feeds.layout.chat_position;
  const float chat_x = std::trunc(position[0]);
  const float chat_y = std::trunc(position[1]);
  const ui::ScreenPlacement& p = ui.placement;
  const std::size_t first = feeds.chat.size() - shown;
  for (std::size_t i = 0; i < shown; ++i) {
    const ChatLine& line = feeds.chat[first + i];
    const std::int64_t remaining = std::int64_t{feeds.layout.chat_time_ms} + line.time - now;
    // Fully opaque until the last 200 ms, then linear: 50 ms left gives 0.25. Nothing is pruned
    // here, so a line past its time is skipped below by its alpha, though it still takes up its
    // row.
    const float alpha = remaining > kChatFadeMs ? 1.0f : static_cast<float>(remaining) / kChatFadeMs;
    if (!(alpha > 0)) continue;
    // Rows are stacked upwards from chat_y, the newest line's box ending exactly on it.
    const float box_y = chat_y - static_cast<float>(shown - i) * line_height;
    // The box starts at x 0 and not at chat_x, so the margin has to cover the text's indent as
    // well.
    const float box_w = measure(line.text) + margin;
    const float x0 = elems::place_x(p, kLeftOrTop, 0);
    const float y0 = elems::place_y(p, kLeftOrTop, box_y);
    const r2d::Rect box{x0, y0, elems::place_x(p, kLeftOrTop, box_w) - x0,
                        elems::place_y(p, kLeftOrTop, box_y + line_height) - y0};
    const auto tint = chat_tint(line.text);
    // The box goes first because the text is drawn over it; both fade with the same alpha, the box
    // at 0.6 of it.
    ctx.draw_image(ctx.images().white(), box, {0, 0, 1, 1}, {tint[0], tint[1], tint[2], alpha * 0.6f});
    ui::draw_text(ui, ctx, {.text = line.text, .colour = {1, 1, 1, alpha}, .font_id = 0, .scale = scale,
                            .style = kShadowed, .x = chat_x, .y = box_y + line_height - 1, .align_x = kLeftOrTop,
                            .align_y = kLeftOrTop});
  }
}

void draw_centre_message(MessageFeeds& feeds, const ui::UiState& ui, ui::DrawContext& ctx, const FeedItem& item,
                         std::array<float, 2> position, ui::Rgba& colour, std::int32_t now) {
  if (!feeds.centre_text) return;
  const std::int64_t remaining = std::int64_t{feeds.centre_duration_ms} - (std::int64_t{now} - feeds.centre_start);
  // A start of 0 means that no message is running, so a text left without a start time is cleared
  // and not shown.
  if (feeds.centre_start == 0 || remaining <= 0) {
    feeds.centre_text.reset();
    return;
  }
  const float fade = remaining <= kCentreFadeMs - 1 ? static_cast<float>(remaining) / kCentreFadeMs : 1.0f;
  const float width = Measure(ui, ctx, item.font_id, item.text_scale)(*feeds.centre_text);
  // The measured width is in virtual units and the position in pixels, hence the scaling before
  // half of it is taken off.
  const float x = position[0] - std::round(width * ui.placement.scale_x * 0.5f);
  // Changes the caller's colour, which keeps the faded alpha after the call; passing the same
  // object again would fade it twice.
  colour[3] *= fade;
  ui::draw_text(ui, ctx, {.text = *feeds.centre_text, .colour = colour, .font_id = item.font_id,
                          .scale = item.text_scale, .style = item.text_style, .x = x, .y = position[1],
                          .align_x = kNoScale, .align_y = kNoScale});
}

}  // namespace hud::feed
