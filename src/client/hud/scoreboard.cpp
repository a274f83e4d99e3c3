/*
 * Lays out, measures and draws the scoreboard. layout_rows turns the score rows into banner and
 * player lines with y positions in virtual units; draw walks those lines, and Board converts them
 * to pixels and passes text and images to the draw context. Cell text is shrunk by fit_scale
 * before it is placed, and rank icons come from string tables searched by table_cell. The caller
 * owns the scroll line, and draw lays the rows out again on each call.
 */
#include "client/hud/scoreboard.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "assets/zone/stringtable.h"
#include "client/hud/text.h"
#include "client/ui/assets.h"
#include "logging/log.h"
#include "net/game_state.h"

namespace hud::scores {
namespace {

constexpr float kLineGap = 4;
constexpr float kVirtualHeight = 480;

std::array<float, 4> mix(const std::array<float, 4>& from, const std::array<float, 4>& to, float u) {
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = from[i] + (to[i] - from[i]) * u;
  return out;
}

namespace r2d = render::ui2d;

constexpr r2d::TexRect kWholeImage{0, 0, 1, 1};
constexpr ui::Rgba kWhite{1, 1, 1, 1};
constexpr std::int32_t kLeft = 1;
constexpr std::int32_t kSubTop = 0;
constexpr float kHeaderScale = 0.2975f;
constexpr float kBannerScale = 0.35f;

enum class Align : std::uint8_t { Left, Centre, Right };
// `kind` selects the case in draw's switch and `width` is a fraction of the row's width. Headers
// are centred whatever `align` says.
struct Column {
  std::uint8_t kind;
  std::string_view header;
  float width;
  Align align;
};
// The fractions add up to 1 here and in kWithoutPing, so the cells end at the row background's
// right edge. Kind 3 has no case in draw and only holds its width open.
constexpr Column kWithPing[] = {
    {0, "", 0.05f, Align::Left},
    {1, "", 0.05f, Align::Right},
    {2, "", 0.35f, Align::Left},
    {3, "", 0.05f, Align::Left},
    {4, "CGAME_SB_SCORE", 0.1f, Align::Right},
    {5, "CGAME_SB_KILLS", 0.1f, Align::Right},
    {6, "CGAME_SB_ASSISTS", 0.1f, Align::Right},
    {7, "CGAME_SB_DEATHS", 0.1f, Align::Right},
    {8, "CGAME_SB_PING", 0.1f, Align::Right},
};
constexpr Column kWithoutPing[] = {
    {0, "", 0.07f, Align::Left},
    {1, "", 0.05f, Align::Right},
    {2, "", 0.43f, Align::Left},
    {3, "", 0.05f, Align::Left},
    {4, "CGAME_SB_SCORE", 0.1f, Align::Right},
    {5, "CGAME_SB_KILLS", 0.1f, Align::Right},
    {6, "CGAME_SB_ASSISTS", 0.1f, Align::Right},
    {7, "CGAME_SB_DEATHS", 0.1f, Align::Right},
};

// The board's placement: virtual x from the safe area's left edge, virtual y from the top.
struct Board {
  const ui::UiState& ui;
  ui::DrawContext& ctx;
  // Only x is shifted by the safe area. With both scales 1.5 and safe_min_x 20, the point (79,
  // 128.5) becomes (138.5, 192.75).
  r2d::Rect pixels(float x, float y, float w, float h) const {
    const ui::ScreenPlacement& p = ui.placement;
    return {x * p.scale_x + p.safe_min_x, y * p.scale_y, w * p.scale_x, h * p.scale_y};
  }
  void image(std::string_view material, float x, float y, float w, float h, const r2d::Colour& colour) const {
    ctx.draw_image(ctx.images().ui_image(ui.assets, material), pixels(x, y, w, h), kWholeImage, colour);
  }
  void fill(float x, float y, float w, float h, const r2d::Colour& colour) const {
    ctx.draw_image(ctx.images().white(), pixels(x, y, w, h), kWholeImage, colour);
  }
  std::shared_ptr<const ::assets::zone::Font> font(float scale) const {
    return ui::paint::pick_font(ui.assets, 0, scale, ui.placement.scale_y);
  }
  float width(std::string_view text, float scale) const {
    const auto picked = font(scale);
    return picked ? std::trunc(ctx.text_width(*picked, text, scale)) : 0.0f;
  }
  void text(std::string_view run, float x, float y, float scale, const ui::Rgba& colour, std::int32_t style = 3) const {
    ui::draw_text(ui, ctx, {.text = run, .colour = colour, .font_id = 0, .scale = scale, .style = style, .x = x,
                            .y = y, .align_x = kLeft, .align_y = kSubTop});
  }
};

// Fits the text first, because the chosen scale decides the font, line height and width that the
// placement needs. Scales under 0.2 are drawn with style 0 instead of 3.
void draw_cell(const Board& board, std::string_view text, float x, float width, float row_y, float row_height,
               Align align, const ui::Rgba& colour) {
  if (text.empty()) return;
  const float scale = fit_scale(board.ui, board.ctx, text, width);
  const auto font = board.font(scale);
  const float line = font ? std::trunc(board.ctx.text_scale(*font, scale).line_height) : 0.0f;
  const float text_width = board.width(text, scale);
  float at = x;
  if (align == Align::Centre) at = x + (width - text_width) / 2;
  if (align == Align::Right) at = x + width - text_width - 4;
  board.text(text, at, row_y + (line + row_height) / 2, scale, colour, scale < 0.2f ? 0 : 3);
}

}  // namespace

// A height of 435 gives 22.5. A board taller than 480 is held at 0 so that its top stays on
// screen.
float board_top(const ScoreboardSettings& settings) { return std::max((kVirtualHeight - settings.height) / 2, 0.0f); }

// Each banner and each player counts as one line. Lines before `first_line` only advance the
// counter; later ones are placed until one does not fit. PlayerLine holds an index, so the layout
// must be used with the same rows in the same order.
ScoreLayout layout_rows(std::span<const ScoreboardRow> rows, std::uint8_t own_team, std::uint32_t first_line,
                        const ScoreboardSettings& settings) {
  const auto has_team = [&](std::uint8_t team) {
    return std::ranges::any_of(rows, [&](const ScoreboardRow& row) { return row.team == team; });
  };
  std::vector<std::uint8_t> order;
  // One player in either team brings up both banners, so the other side shows even when empty.
  // Only a viewer on team 1 gets that team first.
  if (has_team(1) || has_team(2)) {
    order = own_team == 1 ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{2, 1};
  }
  if (has_team(0)) order.push_back(0);
  if (has_team(3)) order.push_back(3);

  const float top = board_top(settings);
  const auto row_height = static_cast<float>(settings.item_height);
  const auto banner_height = static_cast<float>(settings.banner_height);
  const float rows_top = top + 49 + row_height;
  // With the defaults the lines run from 22.5 + 49 + 18 = 89.5 to 435 + 22.5 - 20 = 437.5. draw
  // repeats this sum for its scroll track, so change both together.
  const float bottom = settings.height + top - 20;
  const std::uint32_t first = std::max(first_line, 1u);

  ScoreLayout layout;
  layout.rows_top = rows_top;
  // draw puts the column headers level with the first banner. When that banner is scrolled away,
  // the list starts at 128.5 instead of 89.5 to stay clear of them.
  float y = first > 1 ? rows_top + banner_height + kLineGap : rows_top;
  std::uint32_t line = 1;
  for (std::size_t t = 0; t < order.size(); ++t) {
    const std::uint8_t team = order[t];
    const auto count = static_cast<std::uint64_t>(std::ranges::count(rows, team, &ScoreboardRow::team));
    // Overflow is final: after one line fails to fit, no later one is placed, so a short row
    // cannot slip in below a banner that was too tall.
    if (!layout.is_overflowing) {
      if (line < first) {
        ++line;
      } else if (bottom >= y + banner_height) {
        layout.rows.emplace_back(TeamBanner{team, count, y});
        y += banner_height + kLineGap;
        ++line;
      } else {
        layout.is_overflowing = true;
      }
    }
    for (std::size_t index = 0; index < rows.size() && !layout.is_overflowing; ++index) {
      if (rows[index].team != team) continue;
      if (line < first) {
        ++line;
      } else if (bottom >= y + row_height) {
        layout.rows.emplace_back(PlayerLine{index, y});
        y += row_height + kLineGap;
        ++line;
      } else {
        layout.is_overflowing = true;
      }
    }
    if (t + 1 < order.size()) y += kLineGap;
  }
  layout.total_lines = rows.size() + order.size();
  return layout;
}

PingGraph ping_graph(std::int32_t ping, const ScoreboardSettings& settings) {
  const std::int32_t most = settings.ping_max_bars;
  // Each whole interval of ping costs one bar, and at least one bar stays. With 4 bars and an
  // interval of 100, a ping of 250 keeps 4 - 2 = 2.
  const std::int32_t bars = std::max(most - std::max(ping, 0) / settings.ping_interval, 1);
  const std::int32_t half = most / 2;
  const auto step = static_cast<float>(std::max(half, 1));
  PingGraph graph{.bars = bars};
  // With 4 bars, 1 bar is midway between high and medium, 2 are medium and 4 are low. When
  // ping_max_bars is 1, `half` is 0 and the floor of 1 in `step` keeps the division defined.
  if (bars < half) {
    graph.colour = mix(settings.ping_high, settings.ping_medium, static_cast<float>(bars) / step);
  } else {
    graph.colour = mix(settings.ping_medium, settings.ping_low, static_cast<float>(bars - std::max(half, 1)) / step);
  }
  return graph;
}

float fit_scale(const ui::UiState& ui, ui::DrawContext& ctx, std::string_view text, float width) {
  constexpr float kLargest = 0.35f;
  constexpr float kStep = 0.025f;
  constexpr float kSmallest = 0.075f;
  constexpr int kScaleCount = 12;  // 0.35 down to 0.075
  float scale = kLargest;
  // Counts steps instead of comparing scales, because repeated subtraction gathers rounding that
  // could add or lose the last step. Without a font the width is 0, so the first scale fits any
  // width from 0 up.
  for (int n = 0; n < kScaleCount; ++n, scale -= kStep) {
    const auto font = ui::paint::pick_font(ui.assets, 0, scale, ui.placement.scale_y);
    const float text_width = font ? ctx.text_width(*font, text, scale) : 0.0f;
    if (text_width <= width) return scale;
  }
  // Ties the count to the smallest scale: 11 steps down from 0.35 give 0.075, while a thirteenth
  // scale would be 0.05 and stop the build.
  static_assert(kLargest - (kScaleCount - 1) * kStep > kSmallest - kStep / 2);
  return 0.05f;
}

std::optional<std::string_view> table_cell(const assets::zone::StringTable& table, std::int32_t key,
                                           std::int32_t column) {
  if (table.cells == nullptr || table.column_count <= 0 || column < 0 || column >= table.column_count) return std::nullopt;
  const std::string wanted = std::to_string(key);
  const auto columns = static_cast<std::size_t>(table.column_count);
  // Cells lie row after row in one array, so the search stops at the rows it holds in full: 10
  // cells in 4 columns allow at most 2, whatever row_count says.
  const std::size_t rows = std::min(static_cast<std::size_t>(std::max(table.row_count, 0)), table.cells->size() / columns);
  for (std::size_t row = 0; row < rows; ++row) {
    // A cell that names no string reads as empty.
    if ((*table.cells)[row * columns].value_or("") == wanted) return (*table.cells)[row * columns + column].value_or("");
  }
  return std::nullopt;
}

std::optional<RankIcon> load_rank_tables(const ui::UiState& ui, std::uint8_t rank, std::uint8_t prestige) {
  const auto icons = ui::assets::find_string_table(ui.assets, "mp/rankiconTable.csv");
  const auto ranks = ui::assets::find_string_table(ui.assets, "mp/rankTable.csv");
  if (icons == nullptr || ranks == nullptr) {
    // Static so that the site outlives the call: while a table is missing, draw reaches this point
    // for each non-spectator row it shows.
    static logging::dedup::DedupSite site;
    logging::debug(site, "rank-tables", "orvik::hud::scores", "rank string tables are not loaded, no rank icons");
    return std::nullopt;
  }
  // Column 0 holds the key, so prestige 0 reads column 1. A prestige past the last column gives no
  // icon.
  const std::optional<std::string_view> icon = table_cell(*icons, rank, prestige + 1);
  if (!icon || icon->empty()) return std::nullopt;
  return RankIcon{std::string(*icon), std::string(table_cell(*ranks, rank, 14).value_or(""))};
}

void draw(const ui::UiState& ui, ui::DrawContext& ctx, const HudView& view, const TeamDisplay& teams,
          const ScoreboardSettings& settings, std::uint32_t scroll_line) {
  const std::span<const ScoreboardRow> rows = view.score_rows;
  if (rows.empty()) return;
  const Board board{ui, ctx};
  const ScoreLayout layout = layout_rows(rows, view.own_team, scroll_line, settings);
  const ui::ScreenPlacement& p = ui.placement;
  const float top = board_top(settings);
  const float bottom = settings.height + top - 20;
  // The safe area's pixel width is turned into virtual units before centring: 640 at scale 1 gives
  // (640 - 500) / 2 = 70.
  const float left = std::max(((p.safe_max_x - p.safe_min_x) / p.scale_x - settings.width) / 2, 0.0f);
  const float x0 = left + 9;
  const float row_width = settings.width - 18;
  const auto row_height = static_cast<float>(settings.item_height);
  const auto banner_height = static_cast<float>(settings.banner_height);
  const std::span<const Column> columns = settings.ping_text ? std::span<const Column>(kWithPing)
                                                             : std::span<const Column>(kWithoutPing);

  float column_x = x0;
  for (const Column& column : columns) {
    const float column_width = row_width * column.width;
    if (!column.header.empty()) {
      const std::string header = localize_message(ui.assets, column.header);
      board.text(header, column_x + (column_width - board.width(header, kHeaderScale)) / 2,
                 layout.rows_top + banner_height, kHeaderScale, kWhite);
    }
    column_x += column_width;
  }

  std::string cell;
  for (const ScoreLine& line : layout.rows) {
    if (const auto* banner = std::get_if<TeamBanner>(&line)) {
      const std::size_t slot = std::min<std::size_t>(banner->team, 3);
      float x = x0;
      if (!teams.icons[slot].empty()) {
        board.image(teams.icons[slot], x0, banner->y, banner_height, banner_height, {1, 1, 1, 1});
        x = x0 + banner_height + 8;
      }
      const std::string name = localize_message(ui.assets, teams.names[slot]);
      board.text(name, x, banner->y + banner_height, kBannerScale, kWhite);
      x += board.width(name, kBannerScale);
      board.text("( " + std::to_string(banner->player_count) + " )", x + 8, banner->y + banner_height, kBannerScale,
                 kWhite);
      continue;
    }
    const auto& player = std::get<PlayerLine>(line);
    const ScoreboardRow& row = rows[player.row];
    // Team numbers above 3 share slot 3, which keeps the index inside the four-entry arrays.
    const std::size_t slot = std::min<std::size_t>(row.team, 3);
    const auto& team_colour = teams.colours[slot];
    board.fill(x0, player.y, row_width, row_height, {team_colour[0], team_colour[1], team_colour[2], 0.5f});
    const bool is_own = row.client == view.own_client;
    const ui::Rgba colour =
        is_own ? ui::Rgba{teams.own_colour[0], teams.own_colour[1], teams.own_colour[2], 1} : kWhite;
    const bool is_spectator = row.team == net::ui::kSpectatorTeam;
    float x = x0;
    for (const Column& column : columns) {
      const float cw = row_width * column.width;
      switch (column.kind) {
        case 0:
          // Leaves only the switch, so `x` still moves past the blank column.
          if (is_spectator) break;
          if (const auto rank = load_rank_tables(ui, row.rank, row.prestige)) {
            board.image(rank->material, x, player.y, row_height, row_height, {1, 1, 1, 1});
            // The text gets what the square icon leaves: 24.1 - 18 = 6.1 in a 482 wide row with
            // the ping column. The floor of 1 keeps the width positive when the row is taller than
            // the column is wide.
            draw_cell(board, rank->text, x + row_height, std::max(cw - row_height, 1.0f), player.y, row_height,
                      Align::Left, colour);
          }
          break;
        case 1:
          if (!row.status_icon.empty()) board.image(row.status_icon, x + cw - row_height, player.y, row_height, row_height, {1, 1, 1, 1});
          break;
        case 2:
          draw_cell(board, row.name, x, cw, player.y, row_height, column.align, colour);
          break;
        case 4:
        case 5:
        case 6:
        case 7: {
          if (is_spectator) break;
          // The order must follow column kinds 4 to 7, since the kind minus 4 is the index.
          const std::int32_t values[] = {row.score, row.kills, row.assists, row.deaths};
          cell = std::to_string(values[column.kind - 4]);
          draw_cell(board, cell, x, cw, player.y, row_height, column.align, colour);
          break;
        }
        case 8:
          cell = std::to_string(std::max(row.ping, 0));
          draw_cell(board, cell, x, cw, player.y, row_height, column.align, colour);
          break;
        default:
          break;
      }
      x += cw;
    }
    if (settings.ping_graph) {
      const PingGraph graph = ping_graph(row.ping, settings);
      const auto most = static_cast<float>(settings.ping_max_bars);
      const float graph_width = row_width * settings.ping_width;
      // One unit of each bar's share is the gap to the next: 17.352 / 4 - 1 is about 3.34.
      const float bar_width = std::max(graph_width / most - 1, 1.0f);
      const float gx = x + 8;
      const auto& bg = settings.ping_background;
      board.fill(gx - 1, player.y, graph_width + 2, row_height, {bg[0], bg[1], bg[2], bg[3]});
      float bar_x = gx;
      for (std::int32_t i = 1; i <= graph.bars; ++i) {
        // Bars stand on the row's bottom edge. With 4 bars in an 18 high row they are 3.15, 6.3,
        // 9.45 and 12.6 high.
        const float bar_height = static_cast<float>(i) * (settings.ping_height * row_height) / most;
        board.fill(bar_x, player.y + row_height - bar_height, bar_width, bar_height,
                   {graph.colour[0], graph.colour[1], graph.colour[2], graph.colour[3]});
        bar_x += bar_width + 1;
      }
    }
  }

  if (!view.scoreboard_footer.empty()) {
    const float footer_width = board.width(view.scoreboard_footer, kBannerScale);
    board.text(view.scoreboard_footer, left + settings.width - 13 - footer_width, top + settings.height - 8,
               kBannerScale, kWhite);
  }

  // At the end of the list nothing overflows any more, so a scroll line past 1 also keeps the bar
  // up.
  if (layout.is_overflowing || scroll_line >= 2) {
    const r2d::Rect track = board.pixels(left + settings.width - 8, layout.rows_top + banner_height, 4,
                                         bottom - layout.rows_top - banner_height);
    ctx.draw_image(ctx.images().white(), track, kWholeImage, {1, 1, 1, 0.15f});
    const auto total = static_cast<float>(std::max<std::uint64_t>(layout.total_lines, 1));
    const auto shown = static_cast<float>(std::max<std::size_t>(layout.rows.size(), 1));
    const auto first = static_cast<float>(scroll_line > 1 ? scroll_line - 1 : 0);
    // Derived from the track's pixel rectangle and drawn directly, because Board would scale it a
    // second time.
    const r2d::Rect thumb{track.x, track.y + first / total * track.height, track.width,
                          track.height * std::min(shown / total, 1.0f)};
    ctx.draw_image(ctx.images().white(), thumb, kWholeImage, {1, 1, 1, 0.5f});
  }
}

}  // namespace hud::scores
