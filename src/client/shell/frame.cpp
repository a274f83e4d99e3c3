/*
 * Brings the scoreboard, names, crosshair and HUD statistics up to date for a frame, then paints
 * the menus, HUD, debug lines and prompt. update_frame derives state from the dvars and the shell;
 * the longer paint_frame draws from it, and the shorter one opens and flushes the 2D batch around
 * that. FrameFields carries values between the steps, such as team colours, scoreboard visibility
 * and running counters, while statistics gather in the shell's HUD view. Order matters in
 * update_frame: the end of game menu is settled before the scoreboard's visibility, and the fade
 * times before the crosshair's colour.
 */
#include "client/shell/frame.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "client/hud/background.h"
#include "client/hud/elems.h"
#include "client/hud/fill.h"
#include "client/hud/frame.h"
#include "client/hud/layout.h"
#include "client/hud/scoreboard.h"
#include "client/hud/stats.h"
#include "client/hud/text.h"
#include "client/shell/server_events.h"
#include "client/shell/ui_env.h"
#include "client/ui/overlay.h"
#include "client/ui/items.h"
#include "client/ui/lookups.h"
#include "client/ui/paint/frame.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace shell {
namespace {

// The map list's and the server list's list feeders.
constexpr std::int32_t kMapListFeeder = 4;
constexpr std::int32_t kServerListFeeder = 2;

// Server texts localized the HUD's way; rank badges from the rank tables the UI loaded.
class ShellHudLookups final : public ui::HudLookups {
 public:
  std::string localize_message(const ui::UiAssets& store, std::string_view text) const override {
    return hud::localize_message(store, text);
  }
  std::optional<ui::RankBadge> rank_lookup(const ui::UiState& ui, std::uint8_t rank, std::uint8_t prestige) const override {
    auto icon = hud::scores::load_rank_tables(ui, rank, prestige);
    // A rank without an icon gets no badge rather than an empty one.
    if (!icon) return std::nullopt;
    return ui::RankBadge{std::move(icon->material), std::move(icon->text)};
  }
};

// The script debug lines drawn over the scene of the frame.
class FrameDebugDrawer final : public hud::debug::DebugDrawer {
 public:
  // Only references are kept, so the drawer must not outlive the context, UI state or view.
  // paint_frame makes one on the stack for a single frame.
  FrameDebugDrawer(ui::DrawContext& ctx, const ui::UiState& ui, const hud::debug::DebugView& view)
      : ctx_(ctx), ui_(ui), view_(view) {}
  hud::debug::DebugDrawCounts draw(const listen::DebugDrawLists& lists) override {
    const ui::ScreenPlacement& p = ui_.placement;
    return hud::debug::draw_script_debug(ctx_, ui_, view_, {p.real_width, p.real_height, p.scale_y, p.scale_y}, lists);
  }

 private:
  ui::DrawContext& ctx_;
  const ui::UiState& ui_;
  const hud::debug::DebugView& view_;
};

// A menu counts as open at any depth of the stack, not just on top; an unknown name counts as
// closed.
bool menu_is_open(const ui::UiState& ui, std::string_view name) {
  const auto menu = ui::find_menu(ui, name);
  return menu && std::ranges::find(ui.open_stack, *menu) != ui.open_stack.end();
}

// A missing dvar and an empty one both give empty text; `exists` tells them apart, so that
// end_of_game does not create a dvar that was not there.
std::string_view trimmed_dvar(const input::InputState& input, std::string_view name, bool& exists) {
  const auto text = input::cvar::get(input.dvars, name);
  exists = text.has_value();
  return text ? util::trim_unicode(*text) : std::string_view();
}

// At intermission "1" in ui_showEndOfGame picks the endofgame menu and any other value, or none,
// the scoreboard menu. When that branch does not apply and a map is running, an existing dvar with
// another value goes back to "0".
void end_of_game(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input) {
  bool exists = false;
  const std::string_view show = trimmed_dvar(input, "ui_showEndOfGame", exists);
  // Open menus in context 2 keep the screen, so neither menu is opened over them.
  if (frame.intermission && !(shell.ui.menu_context == 2 && !shell.ui.open_stack.empty())) {
    const std::string_view name = show == "1" ? "endofgame" : "scoreboard";
    // Opened until it is open: the menu may be refused while another has the screen.
    if (!menu_is_open(shell.ui, name)) open_menu(shell, env, name);
  } else if (frame.map_running && exists && show != "0") {
    // Reached only while the value differs from "0". Writing it every frame would mark the
    // configuration dirty every frame.
    input::cvar::set(input.dvars, "ui_showEndOfGame", "0", false);
    input.config_dirty = true;
  }
}

void scoreboard(Shell& shell, FrameFields& frame) {
  // At intermission the endofgame menu takes the board's place, but show_scores still brings the
  // board up.
  const bool shown = frame.show_scores || (frame.intermission && !menu_is_open(shell.ui, "endofgame"));
  frame.scoreboard_shown = shown;
  // The line the board opens at is the one it is drawn and scrolled from: a scroll of an earlier showing is
  // forgotten once the board goes down.
  ScoreboardScroll& board = shell.scoreboard;
  if (!shown || board.rows.empty()) {
    frame.scoreboard_first_row = 0;
    board.top = 0;
    return;
  }
  // Kept while the board stays up, so the list does not jump as the ranks change.
  if (board.top == 0) {
    // A top of 0 means that no line is chosen yet. scoreboard_first_row starts at 1, so a chosen
    // line cannot be mistaken for that, and the cap makes its 64-bit result fit.
    board.top = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        scoreboard_first_row(board, shell.own_client, shell.own_team, shell.scoreboard_settings), 0xFFFFFFFF));
  }
  frame.scoreboard_first_row = board.top;
}

// State 2 leaves colour and counters as they were, state 1 tints by the target, and other states
// give white.
void crosshair(FrameFields& frame, const input::InputState& input, const hud::TeamColors& colours) {
  if (frame.crosshair_state == 2) return;
  std::array<float, 3> colour{1, 1, 1};
  if (frame.crosshair_state == 1) {
    // Widened before the subtraction, so times far apart do not overflow a narrower type. For a
    // target held since 1000 with a fade-in of 200, the tint starts at 1200.
    const std::int64_t on_target = std::int64_t{frame.crosshair_now_ms} - frame.crosshair_since_ms;
    const bool enemy = (frame.crosshair_flags & kCrosshairEnemy) && on_target >= frame.enemy_fade_in_ms;
    // Tested before the enemy colour, so a friendly tint wins when both flags are set and due.
    if ((frame.crosshair_flags & kCrosshairFriendly) && on_target >= frame.friendly_fade_in_ms) {
      colour = {colours.own[0], colours.own[1], colours.own[2]};
    } else if (enemy && input::cvar::get_number(input.dvars, "cg_crosshairEnemyColor", 0) != 0) {
      colour = {colours.enemy[0], colours.enemy[1], colours.enemy[2]};
    }
    // Counted even when the dvar turns the enemy tint off, so the second counter tells how many
    // due frames stayed white. A team colour that is itself pure white counts there as well.
    if (enemy) {
      ++frame.enemy_target_frames;
      if (colour == std::array<float, 3>{1, 1, 1}) ++frame.enemy_target_white_frames;
    }
  }
  frame.crosshair_colour = colour;
}

}  // namespace

// Finds the line, counted from 1, at which the board should open so that the viewer's own row is
// in view. Rows of the viewer's team ahead of that row are counted; a viewer without a row counts
// the whole team. Team 3 opens at the top.
std::uint64_t scoreboard_first_row(const ScoreboardScroll& scores, std::optional<std::uint16_t> own_client,
                                   std::uint8_t own_team, const hud::scores::ScoreboardSettings& layout) {
  if (own_team == 3) return 1;
  // Worked out first, so that an unknown client, or one not on the board, does not end the count
  // below.
  const bool has_own_row = own_client && std::ranges::any_of(scores.rows, [&](const hud::ScoreboardRow& row) {
                             return row.client == *own_client;
                           });
  std::int64_t before = 0;
  for (const hud::ScoreboardRow& row : scores.rows) {
    if (has_own_row && row.client == *own_client) break;
    if (row.team == own_team) ++before;
  }
  const double item = layout.item_height;
  // What is left of the height after the fixed parts is divided into rows with a gap of 4. With
  // height 300, banner 24 and item 16 that is 206 / 20, so 10 rows. The lower bound keeps a board
  // too short for one row from giving a negative count.
  const double fit = std::floor(std::max((layout.height - 54 - layout.banner_height - item) / (item + 4), 0.0));
  // The cap keeps a huge quotient within the range of the integer cast.
  const auto visible = static_cast<std::int64_t>(std::min(fit, 1e9));
  // With 10 visible rows and 9 teammates ahead, the own row is the tenth and still fits, so the
  // board opens at 1. With 12 ahead it opens at 12 - 5 + 2 = 9, leaving part of the page above the
  // own row.
  if (before + 1 <= visible) return 1;
  return static_cast<std::uint64_t>(before - visible / 2 + 2);
}

namespace {

// The overhead names and head icons of the frame, in the colours given.
void name_pass(Shell& shell, const FrameFields& frame, const hud::names::TeamColours& colours) {
  const hud::HudView& view = shell.hud_view;
  const hud::names::NameFrame names{.players = frame.name_players,
                                    .names = view.client_names,
                                    .teams = view.client_teams,
                                    .ranks = view.client_rank_bytes,
                                    .local_team = view.own_team,
                                    .view_origin = view.eye_position,
                                    .now = view.clock_ms,
                                    .crosshair = frame.crosshair_target};
  // Fills shell.names, which count_names and the head icon notes read, so this pass has to run
  // before them.
  hud::names::update(shell.names, names, shell.name_settings, colours);
}

// What the name painter drew this frame, for the HUD's statistics: the names and head icons over heads, whether
// one of those names was the crosshair target's, and whether a player in range was under the crosshair at all.
void count_names(hud::HudStats& stats, const hud::names::NameState& names, bool crosshair_target) {
  // The first two keep the peak of a single frame, while the crosshair counters grow by at most
  // one per frame.
  stats.names_max = std::max<std::uint64_t>(stats.names_max, names.names.size());
  stats.head_icons_max = std::max<std::uint64_t>(stats.head_icons_max, names.head_icons.size());
  if (std::ranges::any_of(names.names, &hud::names::NameEntry::crosshair)) ++stats.crosshair_name_frames;
  if (crosshair_target) ++stats.crosshair_due_frames;
}

// The server list's row of the browser's selected server, -1 when there is none or it is not listed.
std::int32_t selected_server_row(Shell& shell) {
  if (!shell.selected_server || !shell.browser) return -1;
  // Filtered again before the search, so the row number fits the list as it stands now.
  shell.browser->filtered_rows(shell, shell.server_rows);
  for (std::size_t row = 0; row < shell.server_rows.size(); ++row) {
    if (shell.server_rows[row]->address == *shell.selected_server) return static_cast<std::int32_t>(row);
  }
  return -1;
}

}  // namespace

// Copies the labels one for one, turning numeric flags into bools. It has to run before
// update_frame if that frame's names and sight counts are to follow the new labels.
void take_name_labels(FrameFields& frame, const netplay::NameLabelState& labels) {
  frame.name_players.resize(labels.labels.size());
  for (std::size_t i = 0; i < labels.labels.size(); ++i) {
    const netplay::NameLabel& label = labels.labels[i];
    frame.name_players[i] = {.position = label.position,
                             .has_script_icon = label.has_script_icon,
                             .script_icon = label.script_icon,
                             .team = label.team,
                             .client = label.client,
                             .state = label.state,
                             .in_sight = label.in_sight != 0,
                             .talking = label.talking != 0,
                             .lost_connection = label.lost_connection != 0,
                             .in_killcam = label.in_killcam != 0};
  }
  // Cleared first, so labels without a target do not leave the previous target in place.
  frame.crosshair_target.reset();
  if (labels.target) frame.crosshair_target = hud::names::CrosshairTarget{labels.target->client, labels.target->kind};
}

void update_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, input::InputState& input) {
  refresh_game_view(shell);
  refresh_print_settings(shell, input);
  shell.scoreboard_settings = hud::layout::scoreboard_settings(input.dvars);
  ui::retry_script_menu(shell.ui, env);
  if (shell.browser) shell.browser->take_server_status(shell);

  ShellHudFeeds feeds(shell);
  // Appended to the renames still waiting in the shell. The view's list is then cleared, so each
  // rename is handed over once and no moved-from entry is read again.
  for (auto& rename : shell.hud_view.renames) shell.renames.push_back(std::move(rename));
  shell.hud_view.renames.clear();
  print_renames(shell, input, feeds);

  // Acts on the change only; a reset in every frame would wipe messages as they arrive.
  if (frame.map_running != frame.map_running_last) {
    frame.map_running_last = frame.map_running;
    // A new map, or none, starts with empty windows and feeds; only the HUD's layout carries over.
    const hud::layout::HudLayout layout = shell.hud_view.feeds.layout;
    shell.hud_view.feeds = hud::feed::MessageFeeds{};
    shell.hud_view.feeds.layout = layout;
    shell.console_lines.clear();
  }
  // Runs before scoreboard(), which asks whether the endofgame menu is open, and this call may
  // have just opened it.
  end_of_game(shell, frame, env, input);
  scoreboard(shell, frame);
  shell.game.scoreboard_shown = frame.scoreboard_shown;
  if (frame.map_running) {
    std::uint64_t rows_shown = 0;
    if (frame.scoreboard_shown) {
      // Laid out here just for the row count in the statistics; the drawing later starts from
      // shell.scoreboard.top.
      const hud::scores::ScoreLayout layout =
          hud::scores::layout_rows(shell.scoreboard.rows, shell.own_team,
                                   static_cast<std::uint32_t>(std::min<std::uint64_t>(frame.scoreboard_first_row, 0xFFFFFFFF)),
                                   shell.scoreboard_settings);
      rows_shown = layout.rows.size();
    }
    shell.name_settings = netplay::name_draw_settings(input.dvars);
    frame.team_colours = hud::team_colors(input.dvars);
    // crosshair() compares the time on target with these two, so they must be set before it is
    // called below.
    frame.friendly_fade_in_ms = shell.name_settings.friendly_fade_in;
    frame.enemy_fade_in_ms = shell.name_settings.enemy_fade_in;
    const auto& own = frame.team_colours.own;
    const auto& enemy = frame.team_colours.enemy;
    // The tints the crosshair's colours are judged against: the teams' colours of this frame.
    auto& team_tints = shell.hud_view.stats.crosshair_team_tints;
    team_tints[0] = hud::stats::tint_text({own[0], own[1], own[2]});
    team_tints[1] = hud::stats::tint_text({enemy[0], enemy[1], enemy[2]});
    name_pass(shell, frame, hud::names::TeamColours{{{own[0], own[1], own[2]}, {enemy[0], enemy[1], enemy[2]}}});
    count_names(shell.hud_view.stats, shell.names, frame.crosshair_target.has_value());
    for (const hud::names::HeadIcon& icon : shell.names.head_icons) {
      if (icon.material) hud::stats::note_head_icon(shell.hud_view.stats, *icon.material);
    }
    hud::stats::add_frame(shell.hud_view.stats, shell.hud_view, frame.scoreboard_shown, rows_shown);
    // The kill cam had the viewer's own body in sight: the entry that wears the "you" marker.
    const auto seen_you = [](const hud::names::NamePlayer& p) { return p.in_killcam && p.in_sight; };
    if (shell.hud_view.killcam && std::ranges::any_of(frame.name_players, seen_you)) {
      ++shell.hud_view.stats.killcam_you_frames;
    }
    // A teammate in sight: another player of the viewer's own side whom the sight trace reached. A spectator
    // or a game without teams has no teammates; the viewer's own body in a replay is not one.
    const hud::HudView& view = shell.hud_view;
    const auto friend_in_sight = [&view](const hud::names::NamePlayer& p) {
      // The size check comes before the lookup, so a client number beyond the team table counts as
      // no teammate.
      const bool own_side = (view.own_team == 1 || view.own_team == 2) && p.client < view.client_teams.size() &&
                            view.client_teams[p.client] == view.own_team;
      return own_side && p.in_sight && !p.in_killcam;
    };
    if (std::ranges::any_of(frame.name_players, friend_in_sight)) ++shell.hud_view.stats.friends_in_sight_frames;
    // crosshair() adds to running totals, so the difference across the call is what this frame
    // contributed: 0 or 1 for each counter.
    const std::uint64_t due_before = frame.enemy_target_frames;
    const std::uint64_t white_before = frame.enemy_target_white_frames;
    crosshair(frame, input, frame.team_colours);
    // The control channel reads the enemy-colour frames from the HUD's statistics, not from the frame.
    shell.hud_view.stats.crosshair_enemy_due_frames += static_cast<std::uint32_t>(frame.enemy_target_frames - due_before);
    shell.hud_view.stats.crosshair_enemy_due_white_frames +=
        static_cast<std::uint32_t>(frame.enemy_target_white_frames - white_before);
    shell.hud_view.reticle.colour = frame.crosshair_colour;
  } else {
    // Without a map the names still get their pass, with white for both teams, but the statistics
    // and the crosshair stay untouched.
    name_pass(shell, frame, hud::names::TeamColours{{{1, 1, 1}, {1, 1, 1}}});
  }
  // While this menu is open, the list's row follows the selected server, whose place can shift
  // whenever the list is filtered.
  if (const auto menu = ui::find_menu(shell.ui, "pc_join_unranked");
      menu && std::ranges::find(shell.ui.open_stack, *menu) != shell.ui.open_stack.end()) {
    ui::select_feeder_row(shell.ui, env, kServerListFeeder, selected_server_row(shell));
  }
  if (const auto row = frame.pending_map_row) {
    // Cleared so that one request selects one row and is not repeated in the next frame.
    frame.pending_map_row.reset();
    // The lower bound is written as a difference because the literal 2147483648 does not fit a
    // 32-bit int.
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(*row, -2147483647 - 1, 2147483647));
    ui::select_feeder_row(shell.ui, env, kMapListFeeder, clamped);
  }
}

// Collects the commands whose keys the HUD has to name. Texts are localized before the search,
// since the bind names may stand only in the localized form. A command can appear more than once
// in the result.
void hud_key_commands(const Shell& shell, std::vector<std::string>& out) {
  out.clear();
  const auto add = [&](std::string_view text) {
    for (const std::string_view command : hud::find_bind_names(text)) out.emplace_back(command);
  };
  for (const hud::HudElemView& element : shell.hud_view.elements) {
    add(hud::localize_message(shell.ui.assets, element.text));
    add(hud::localize_message(shell.ui.assets, element.label));
  }
  // A vote on screen adds its two commands directly rather than through bind names found in a
  // text.
  if (shell.hud_view.vote.text) {
    out.emplace_back("vote yes");
    out.emplace_back("vote no");
  }
}

void refresh_key_texts(Shell& shell, FrameFields& frame, const input::InputState& input) {
  hud_key_commands(shell, frame.key_commands);
  util::StringMap<std::string> texts;
  for (const std::string& command : frame.key_commands) {
    // The lookup comes first, so key_text runs once per command however many elements mention it.
    if (texts.find(command) == texts.end()) texts.emplace(command, key_text(shell, input, command));
  }
  // Unlike the commands above, a follow hint's command gets an entry only when some key is bound
  // to it. The comparison ignores case, and the first matching bind supplies the key's name.
  for (const hud::FollowHint& hint : hud::follow_hints(shell.hud_view.follow_hint_flags)) {
    for (const std::string_view command : hint.commands) {
      if (texts.find(command) != texts.end()) continue;
      for (const auto& [key, bound] : input.binds) {
        if (util::iequals(bound, command)) {
          texts.emplace(std::string(command), ui::key_display_name(shell.ui.assets, hud::fill::key_label(key)));
          break;
        }
      }
    }
  }
  // The map is replaced as a whole, so commands that no longer appear drop out and a changed
  // binding takes effect.
  shell.hud_view.bind_names = std::move(texts);
}

// Draws back to front. Context 0 paints the menus alone. Other contexts begin with the debug lines
// and end with the debug overlay; in context 1 with 2D on, night vision, the first element pass,
// world labels, menus and the rest of the HUD come between them, in that order. The prompt comes
// last in every context.
void paint_frame(Shell& shell, FrameFields& frame, ui::UiEnv& env, const input::InputState& input,
                 ui::paint::ItemDrawer& items, ui::DrawContext& ctx) {
  ui::read_team_dvars(frame.team_display, input.dvars);
  refresh_print_settings(shell, input);
  // Done before any drawing, so the HUD's texts find the key names of this frame.
  refresh_key_texts(shell, frame, input);
  frame.team_colours = hud::team_colors(input.dvars);

  bool exists = false;
  const bool cheats = input::cvar::get_number(input.dvars, "sv_cheats", 0) != 0;
  // cg_draw2D counts only while sv_cheats is on. A missing dvar gives empty text, which is not
  // "0", so 2D is drawn then too.
  frame.draw_2d = !cheats || trimmed_dvar(input, "cg_draw2D", exists) != "0";
  shell.debug_corner = hudstate::debug_corner_settings(input.dvars);

  const std::chrono::nanoseconds now = shell.clock->now();
  // The first paint has no earlier time to measure from, so it records nothing.
  if (frame.last_paint) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *frame.last_paint).count();
    // The times form a ring: frame_count keeps growing and its remainder picks the slot, so once
    // the ring is full the oldest time is overwritten. It counts frames recorded, not slots in
    // use.
    frame.frame_times[frame.frame_count % kFrameTimeCount] =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 0xFFFFFFFF));
    ++frame.frame_count;
  }
  frame.last_paint = now;

  const ShellHudLookups lookups;
  if (shell.menu_context == 0) {
    frame.debug_lines = {};
    ui::paint_frame(shell.ui, env, items, ctx, false);
    // This context draws no overlay, so the result of an earlier frame must not remain.
    frame.debug_overlay.reset();
  } else {
    FrameDebugDrawer debug(ctx, shell.ui, frame.debug_view);
    frame.debug_lines = {};
    hud::debug::draw_shared_debug(frame.debug_lines, debug);
    if (shell.menu_context == 1 && frame.draw_2d) {
      hud::HudView& view = shell.hud_view;
      hud::HudDrawReport below = hud::draw_night_vision(shell.ui, ctx, view, lookups);
      frame.shown_elements.clear();
      hud::elems::draw(shell.ui, ctx, view, false, frame.shown_elements);
      // The list is lent to the report for the statistics and swapped back afterwards. That avoids
      // a copy and leaves the shown elements in the frame.
      below.shown_elements.swap(frame.shown_elements);
      hud::stats::add_draw_report(view.stats, below, view);
      below.shown_elements.swap(frame.shown_elements);
      ui::paint::draw_world_labels(shell.ui, ctx, lookups, frame.label_view, frame.labels, frame.label_settings,
                                   frame.label_stats);
      ui::paint_frame(shell.ui, env, items, ctx, true);
      // The board is drawn from the line that scoreboard() chose and kept, so it does not jump
      // while it stays up.
      const hud::HudDrawReport report = hud::draw_frame(shell.ui, ctx, view, frame.team_display.teams,
                                                        shell.scoreboard_settings, shell.scoreboard.top);
      hud::stats::add_draw_report(view.stats, report, view);
    } else {
      ui::paint_frame(shell.ui, env, items, ctx, false);
    }
    const ui::paint::FrameTimes times{.durations_ms = frame.frame_times, .frames_recorded = frame.frame_count};
    frame.debug_overlay = ui::paint::draw_debug_overlay(
        shell.ui, ctx, times,
        {.offset_x = shell.debug_corner.offset_x, .offset_y = shell.debug_corner.offset_y,
         .mode = shell.debug_corner.fps_mode, .labels = shell.debug_corner.labels},
        shell.primitive_count);
  }

  // The prompt shows what the player types, over everything else.
  const console::ConsoleInput& typing = shell.console_input;
  const auto line = [&](ui::paint::EditLine& out) {
    out.characters.assign(typing.chars.begin(), typing.chars.end());
    out.cursor = typing.cursor;
  };
  switch (typing.mode) {
    case console::ConsoleMode::ChatAll:
    case console::ConsoleMode::ChatTeam: {
      // Replaced only when another kind of prompt was there, so the existing state carries on
      // while the player types.
      if (!std::holds_alternative<ui::paint::ChatTyping>(frame.chat)) frame.chat = ui::paint::ChatTyping{};
      auto& chat = std::get<ui::paint::ChatTyping>(frame.chat);
      chat.team = typing.mode == console::ConsoleMode::ChatTeam;
      line(chat.line);
      break;
    }
    case console::ConsoleMode::Console: {
      if (!std::holds_alternative<ui::paint::ConsoleTyping>(frame.chat)) frame.chat = ui::paint::ConsoleTyping{};
      line(std::get<ui::paint::ConsoleTyping>(frame.chat).line);
      break;
    }
    default:
      // Any other mode closes the prompt and drops the line held in the frame.
      frame.chat = ui::paint::ChatClosed{};
  }
  const auto& say = shell.hud_layout.say_position;
  ui::paint::draw_chat_prompt(shell.ui, ctx, lookups, frame.chat, shell.console_lines, {say[0], say[1]});
}

void paint_frame(Shell& shell, FrameFields& frame, input::InputState& input, const render::gpuapi::TextureView& target,
                 std::uint32_t width, std::uint32_t height) {
  // Left before the batch is begun, so a begun frame also reaches its flush.
  if (!shell.ui2d || !shell.images) return;
  render::ui2d::begin_frame(*shell.ui2d, width, height);
  ShellUiEnv env(shell, input, &frame);
  ui::BatchContext ctx(*shell.ui2d, *shell.images);
  // The one env object serves both as the UI's environment and as the item drawer.
  paint_frame(shell, frame, env, input, env, ctx);
  // The context batches its drawing, so the flush has to follow the whole paint.
  render::ui2d::flush(*shell.ui2d, target, std::nullopt);
}

}  // namespace shell
