/*
 * Paints menu items chosen by a numeric id and steps the settings behind some of them when a key
 * arrives. On the drawing path, info_text offers the item to the HUD painter first, then paints
 * the map preview or centred message directly, and otherwise asks label_text for a string that
 * draw_item_text places. On the key path, owner_draw_key turns the key into a step of +1 or -1 and
 * wraps the stored value. The two paths meet only in shared state: the dvars and the shell's
 * tables, which a key press changes and the next paint reads.
 */
#include "client/shell/owner_draw.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "client/netplay/remote.h"
#include "client/serverlist/sort.h"
#include "client/shell/browser.h"
#include "client/shell/frame.h"
#include "client/shell/tables_view.h"
#include "client/ui/roles.h"
#include "util/ascii.h"

namespace shell {
namespace {

namespace serverlist = client::serverlist;

constexpr std::int32_t kPixelAlign = 5;

// label_text answers for all of these but kCentredMessage and kMapPreview, which info_text paints
// before it asks for a label.
enum OwnerDraw : std::int32_t {
  kCentredMessage = 90,
  kGameType = 205,
  kNetSource = 220,
  kServerFilter = 222,
  kCurrentGameType = 245,
  kRefreshState = 247,
  kKeyBindPrompt = 250,
  kJoinGameType = 253,
  kMapPreview = 254,
};

// The dvar's number (trimmed, decimal, truncated, saturated), below 1 or unreadable giving 0.
std::int32_t dvar_index(const input::DvarTable& dvars, std::string_view name) {
  // There is no upper bound here, so a caller must compare the result with its table size or wrap
  // it before indexing.
  return std::max(serverlist::dvar_number(input::cvar::get(dvars, name)), 0);
}

// +1 for Enter and the left button, -1 for the right button, 0 for a key the buttons leave to the menus.
int key_step(std::uint32_t key) {
  if (key == kKeyEnter || key == kKeyMouse1) return 1;
  if (key == kKeyMouse2) return -1;
  return 0;
}

// The remainder is taken twice because % keeps the sign of a negative value in C++. Stepping back
// from 0 with a count of 3 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2. A stale value past the end
// folds in too: 9 stepped forward with a count of 4 gives 2. The count must not be 0, as it is the
// divisor.
std::size_t step_modulo(std::int64_t value, int step, std::size_t count) {
  const auto c = static_cast<std::int64_t>(count);
  return static_cast<std::size_t>(((value + step) % c + c) % c);
}

std::string localized(const ui::UiState& ui, std::string_view key) { return ownerdraw::localize_or_key(ui, key); }

// The colour is both input and output: it is dimmed in place while a query runs and left alone
// otherwise.
std::string refresh_state_text(ShellUiEnv& env, const ui::UiState& ui, ui::Rgba& colour) {
  const Shell& shell = env.shell();
  const input::DvarTable& dvars = env.input().dvars;
  const serverlist::BrowserSource source = net_source(dvars);
  if (source == serverlist::BrowserSource::Internet) {
    // The two master server messages come before the running test, so they win over the waiting
    // text, and they concern the Internet source alone.
    if (util::is_blank(input::cvar::text_or_empty(dvars, "cl_masters"))) return "No master server set (cl_masters)";
    if (shell.server_list.no_master) return std::string(serverlist::kNoMasterText);
  }
  if (refresh_running(shell, source)) {
    // The text swings between its colour and 80 % of it while the query runs.
    const auto t = static_cast<double>(clock_ms(shell) / 75);
    // The sine is mapped from -1..1 to 0..1 and then takes away up to a fifth: sine -1 gives a
    // factor of 1.0, 0 gives 0.9 and 1 gives 0.8.
    const auto fade = static_cast<float>(1.0 - 0.2 * (std::sin(t) * 0.5 + 0.5));
    for (float& component : colour) component *= fade;
    if (source == serverlist::BrowserSource::Internet) return localized(ui, "EXE_WAITINGFORMASTERSERVERRESPONSE");
    const std::size_t count = source == serverlist::BrowserSource::Local ? shell.server_list.local_rows.size()
                                                                          : shell.server_list.favorites.size();
    return localize_with_arg(ui, "EXE_GETTINGINFOFORSERVERS", fmt::format("{}", count));
  }
  // The source's number is the suffix of the dvar read, so each source keeps its own refresh text;
  // slot 1 reads ui_lastServerRefresh_1.
  const auto slot = static_cast<int>(source);
  return localize_with_arg(ui, "EXE_REFRESHTIME",
                           input::cvar::text_or_empty(dvars, fmt::format("ui_lastServerRefresh_{}", slot)));
}

// No value means the id has no label here and nothing is drawn. An empty string is still a label
// and goes through the normal text path.
std::optional<std::string> label_text(ShellUiEnv& env, const ui::UiState& ui, std::int32_t id, ui::Rgba& colour) {
  const Shell& shell = env.shell();
  const input::DvarTable& dvars = env.input().dvars;
  const auto& types = shell.tables.game_types;
  switch (id) {
    case kGameType: {
      const auto row = static_cast<std::size_t>(dvar_index(dvars, "ui_gametype"));
      // A row past the table shows the "all" text instead of indexing out of range. The display
      // name is used as it stands, while kCurrentGameType below looks it up as a localization key
      // first.
      return row < types.size() ? types[row].display_name : localized(ui, "EXE_ALL");
    }
    case kNetSource: {
      constexpr std::string_view kSources[] = {"EXE_LOCAL", "EXE_INTERNET", "EXE_FAVORITES"};
      // The same whole-number rule as the list it names, so label and list always agree.
      const auto source = static_cast<std::size_t>(net_source(dvars));
      return localize_with_arg(ui, "EXE_NETSOURCE", localized(ui, kSources[source]));
    }
    case kServerFilter:
      return localize_with_arg(ui, "EXE_SERVERFILTER", localized(ui, "EXE_ALL"));
    case kCurrentGameType: {
      // With no game types there is no row to index, so this must come before the lookup.
      if (types.empty()) return std::string();
      const std::string& shown = types[current_gametype_row(shell, dvars)].display_name;
      if (const auto text = ui::find_localized(ui.assets, shown)) return std::string(*text);
      return shown;
    }
    case kRefreshState:
      return refresh_state_text(env, ui, colour);
    case kKeyBindPrompt:
      return localized(ui, ui.bind_wait ? "EXE_KEYWAIT" : "EXE_KEYCHANGE");
    case kJoinGameType: {
      const GameTypeRow* row = join_gametype_row(shell, dvars);
      return row ? row->display_name : localized(ui, "EXE_ALL");
    }
    default:
      return std::nullopt;
  }
}

void draw_map_preview(const Shell& shell, const ui::UiState& ui, ui::DrawContext& ctx, const ui::PixelRect& rect) {
  const auto& maps = shell.tables.maps;
  // This also covers an empty map table, where even index 0 is out of range.
  if (shell.tables.selected_map >= maps.size()) return;
  const auto image = ctx.images().ui_image(ui.assets, maps[shell.tables.selected_map].preview);
  ctx.draw_image(image, {rect.x, rect.y, rect.w, rect.h}, {0, 0, 1, 1}, {1, 1, 1, 1});
}

void draw_centred_message(const Shell& shell, const ui::UiState& ui, ui::DrawContext& ctx,
                          const ::assets::zone::MenuItem& item, const ui::PixelRect& rect, const ui::Rgba& colour,
                          hud::feed::MessageFeeds& feeds) {
  // Only the item's font, scale and style, and the rectangle's corner, reach the feed painter; the
  // words come from the feeds and the timing from the HUD time.
  const hud::feed::FeedItem feed_item{.font_id = static_cast<std::uint32_t>(item.font),
                                      .text_scale = item.text_scale,
                                      .text_style = item.text_style};
  ui::Rgba faded = colour;
  hud::feed::draw_centre_message(feeds, ui, ctx, feed_item, {rect.x, rect.y}, faded, shell.game.hud_time);
}

// The caller must make sure the game type table is not empty, since its size is the divisor in
// step_modulo and the row is then indexed.
void cycle_game_type(ShellUiEnv& env, int step) {
  Shell& shell = env.shell();
  input::DvarTable& dvars = env.input().dvars;
  const auto& types = shell.tables.game_types;
  const std::size_t row = step_modulo(static_cast<std::int64_t>(current_gametype_row(shell, dvars)), step, types.size());
  input::cvar::set(dvars, "ui_netGametype", fmt::format("{}", row), false);
  input::cvar::set(dvars, "ui_netGametypeName", types[row].name, false);
  input::cvar::set(dvars, "g_gametype", types[row].name, false);
  // The map list is worked out from the dvar table, so the new game type has to be written before
  // this call.
  const auto maps = input::cvar::maps_for_gametype(dvars, TablesView(shell));
  const auto found = std::ranges::find(maps, shell.tables.selected_map);
  // The position counts within the filtered list, while its entries are rows of the full map
  // table. With a list of 2, 5, 7 and map 5 selected, the position is 1 and the map stays; with
  // map 4 selected, the position falls back to 0 and map 2 is chosen.
  const std::size_t position = found == maps.end() ? 0 : static_cast<std::size_t>(found - maps.begin());
  // An empty list leaves the selected map and its dvars as they were, though row 0 is still handed
  // to the frame below.
  if (!maps.empty()) {
    shell.tables.selected_map = maps[position];
    set_current_map(dvars, maps[position]);
  }
  if (FrameFields* frame = env.frame()) frame->pending_map_row = static_cast<std::int64_t>(position);
}

}  // namespace

// The argument is inserted as given, so a caller that wants it translated does that first, as the
// net source label does.
std::string localize_with_arg(const ui::UiState& ui, std::string_view key, std::string_view argument) {
  return netplay::replace_placeholder(localized(ui, key), argument);
}

void draw_item_text(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item, float x,
                    float y, const ui::Rgba& colour, std::string_view text) {
  // The position is already in pixels, so only the item's offset is scaled: x 100 with an offset
  // of 4 at scale 1.5 lands at 106.
  ui::draw_text(ui, ctx,
                {.text = text,
                 .colour = colour,
                 .font_id = static_cast<std::uint32_t>(item.font),
                 .scale = item.text_scale,
                 .style = item.text_style,
                 .x = x + item.text_align_x * ui.placement.scale_x,
                 .y = y + item.text_align_y * ui.placement.scale_y,
                 .align_x = kPixelAlign,
                 .align_y = kPixelAlign});
}

void info_text(ShellUiEnv& env, const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
               const ui::PixelRect& rect, const ui::Rgba& colour, const OwnerDrawHud& hud) {
  const std::uint32_t id = ui::menu_roles::owner_draw(item.window);
  // A true result means the HUD painter handled the item, and returning here keeps it from being
  // painted twice.
  if (hud.hud && ownerdraw::draw(*hud.hud, ui, ctx, item, id, rect, colour)) return;
  const auto signed_id = static_cast<std::int32_t>(id);
  if (signed_id == kMapPreview) {
    draw_map_preview(env.shell(), ui, ctx, rect);
    return;
  }
  if (signed_id == kCentredMessage) {
    if (hud.feeds) draw_centred_message(env.shell(), ui, ctx, item, rect, colour, *hud.feeds);
    return;
  }
  // A copy is needed because label_text may dim the colour, and the caller's is const.
  ui::Rgba text_colour = colour;
  if (const auto text = label_text(env, ui, signed_id, text_colour)) {
    draw_item_text(ui, ctx, item, rect.x, rect.y, text_colour, *text);
  }
}

bool owner_draw_key(ShellUiEnv& env, ui::UiState& ui, std::int32_t id, std::uint32_t key) {
  const int step = key_step(key);
  if (step == 0) return false;
  Shell& shell = env.shell();
  input::DvarTable& dvars = env.input().dvars;
  const std::size_t types = shell.tables.game_types.size();
  switch (id) {
    case kGameType: {
      // An empty table leaves the key untaken and avoids a division by zero; kCurrentGameType
      // takes the key even then, but changes nothing.
      if (types == 0) return false;
      const std::size_t row = step_modulo(dvar_index(dvars, "ui_gametype"), step, types);
      input::cvar::set(dvars, "ui_gametype", fmt::format("{}", row), false);
      return true;
    }
    case kNetSource: {
      // The count of 3 matches the source names in label_text, and must change with them.
      const std::size_t source = step_modulo(static_cast<std::int64_t>(net_source(dvars)), step, 3);
      input::cvar::set(dvars, "ui_netSource", fmt::format("{}", source), false);
      // The refresh follows the dvar write, so the input it is given already holds the new source.
      refresh_browser(shell, env.input(), ui, true);
      shell.selected_server.reset();
      return true;
    }
    case kServerFilter:
      shell.selected_server.reset();
      return true;
    case kCurrentGameType:
      if (types > 0) cycle_game_type(env, step);
      return true;
    case kJoinGameType: {
      // One value more than there are types, so 3 types cycle through 0 to 3. The extra one also
      // keeps the divisor above 0 when the table is empty.
      const std::size_t value = step_modulo(dvar_index(dvars, "ui_joinGameType"), step, types + 1);
      input::cvar::set(dvars, "ui_joinGameType", fmt::format("{}", value), false);
      shell.selected_server.reset();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace shell
