// The HUD's timed text windows: four message windows (0 the kill feed with the obituaries, 1 the server's
// printed messages, 2 subtitles, 3 drawable but unfed), the player chat lines with their tinted boxes and the
// centre message of the local player's own kills and deaths. The shell pushes into them as server commands
// arrive and draws the windows in the menu items that name them; the background layer draws the chat.
//
//   hud::feed::push_text(view.feeds, 1, "Bob joined", view.clock_ms);
//   hud::feed::add_obituary(view.feeds, obituary, view, ui.assets, view.clock_ms);
//   const std::uint32_t lines = hud::feed::draw(view.feeds, 0, ui, ctx, item, rect, colour, view.clock_ms);
//
// Names and texts from the server are never used as format strings. Client only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/feed.h"
#include "client/hud/layout.h"
#include "client/ui/assets.h"
#include "client/ui/draw.h"
#include "client/ui/state.h"
#include "net/server_command.h"

namespace hud {
struct HudView;
}

namespace hud::feed {

// A text that may carry colour escapes, or an icon sized in line heights.
using FeedPiece = ::feed::Segment;

// What a window keeps of a text entry's last wrap: the advances of its words (split at spaces) in the font and
// context that measured them, so that the re-wrap of every draw measures no word twice.
struct WordAdvances {
  std::weak_ptr<const ::assets::zone::Font> font;
  const void* font_address = nullptr;
  const void* context = nullptr;
  std::size_t text_size = 0;
  bool breaks_lines = false;  // then a line's width is no sum, and every candidate is measured whole
  std::vector<float> words;
};

struct KillFeedEntry {
  std::vector<FeedPiece> pieces;
  std::int32_t added = 0;    // HUD ms
  std::int32_t expires = 0;  // added plus its duration
  WordAdvances advances{};
};

struct ChatLine {
  std::string text;
  std::int32_t time = 0;  // HUD ms when it arrived
};

inline constexpr std::size_t kWindowCount = 4;
inline constexpr std::size_t kChatLineLimit = 8;
// Window 1 wraps narrower than the others.
inline constexpr std::array<float, kWindowCount> kWrapWidths{455, 390, 455, 455};

struct MessageFeeds {
  std::array<std::vector<KillFeedEntry>, kWindowCount> windows;  // oldest first
  std::vector<ChatLine> chat;                                    // oldest first
  std::vector<std::string> printed;                              // the shell's console history
  std::optional<std::string> centre_text;
  std::int32_t centre_start = 0;  // 0: none is showing
  ::hud::layout::HudLayout layout = ::hud::layout::hud_settings(input::DvarTable{});
  std::int32_t centre_duration_ms = 3000;
  // Each window's lines of its last draw and the wrapper's texts, kept so that a steady feed re-wraps
  // without allocating.
  struct Scratch {
    std::array<std::vector<::feed::FeedEntry>, kWindowCount> lines;
    std::string line, colour, candidate;
  } scratch;
};

// How the menu item that draws a window places it.
struct FeedItem {
  std::uint32_t font_id = 0;
  float text_scale = 0.25f;
  std::int32_t text_style = 0;
  std::int32_t text_align = 0;   // 0 starting at the rectangle's x, 1 centred on it, 2 ending at it
  std::int32_t window_mode = 0;  // 1 bottom-up scrolling, 2 top-down scrolling, 3 bottom-up, else top-down
  std::int32_t align_x = 0;      // screen alignment modes of the item
  std::int32_t align_y = 0;
};

void push_entry(MessageFeeds& feeds, std::uint32_t window, std::vector<FeedPiece> pieces, std::int32_t now,
                std::int32_t duration);
// A one-piece text entry lasting the window's message time.
void push_text(MessageFeeds& feeds, std::uint32_t window, std::string_view text, std::int32_t now);
void push_text_for(MessageFeeds& feeds, std::uint32_t window, std::string_view text, std::int32_t now,
                   std::int32_t duration);

// The kill-feed line of one obituary and, for the local player's own kills and deaths, the centre message.
// Control characters are dropped from the names first, so that no name can switch the message's pieces.
void add_obituary(MessageFeeds& feeds, const net::ui::command::Obituary& obituary, const HudView& view,
                  const ui::UiAssets& strings, std::int32_t now);

// The template's part before its first 0x14 with every "{}" replaced by the name, localized; after a 0x14 a
// space and the rest localized on its own.
std::string compose_kill_message(const ui::UiAssets& strings, std::string_view template_text, std::string_view name);

// Sets `colour` to the text's last colour escape ("^" and an ASCII digit); unchanged when it has none.
void last_colour_code(std::string_view text, std::string& colour);

// The name without control characters (C0, DEL and C1).
std::string strip_control(std::string_view name);

// Prunes every window and the chat, then draws one window's newest lines in the item's rectangle (virtual
// units); the number of lines drawn. A window past 3 draws and prunes nothing.
std::uint32_t draw(MessageFeeds& feeds, std::int32_t window, const ui::UiState& ui, ui::DrawContext& ctx,
                   const FeedItem& item, const render::ui2d::Rect& rect, const ui::Rgba& colour, std::int32_t now);

// At most eight lines are kept, the oldest going first.
void push_chat(MessageFeeds& feeds, std::string_view text, std::int32_t now);
// The newest chat-height lines at the chat position, or the intermission one when `alternate` is set.
void draw_chat(const MessageFeeds& feeds, const ui::UiState& ui, ui::DrawContext& ctx, std::int32_t now,
               bool alternate);
// Centred on `position` (screen pixels) in the item's font; the colour's alpha takes the fade. An expired
// message, or one never started, is dropped.
void draw_centre_message(MessageFeeds& feeds, const ui::UiState& ui, ui::DrawContext& ctx, const FeedItem& item,
                         std::array<float, 2> position, ui::Rgba& colour, std::int32_t now);

}  // namespace hud::feed
