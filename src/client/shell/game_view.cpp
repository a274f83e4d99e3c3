/*
 * Copies the HUD view and the HUD state into the shell's game view, then rebuilds the feed expiry
 * lists and the scoreboard rows, and takes the player's own numbers from the row that carries the
 * own client. Both HUD records have to be filled before it runs.
 */
#include "client/shell/game_view.h"

#include "client/shell/shell.h"

namespace shell {
namespace {

void fill_row(PlayerRow& out, const hud::ScoreboardRow& row) {
  out.name.assign(row.name);
  out.status_icon.assign(row.status_icon);
  // A number's position is its only label here, so this order is part of what a row means.
  out.values.assign({row.score, row.ping, row.deaths, row.kills, row.assists});
  out.client = row.client;
  out.rank = row.rank;
  out.prestige = row.prestige;
}

}  // namespace

void refresh_game_view(Shell& shell) {
  const hud::HudView& view = shell.hud_view;
  const hudstate::HudState& hud = shell.hud_state;
  GameView& game = shell.game;
  game.killcam = view.killcam;
  game.night_vision = view.night_vision;
  game.scope_overlay = view.scope_overlay;
  game.dead = view.dead;
  game.intermission = view.intermission;
  game.following = view.followed_client;
  game.allies_score = view.allies_score;
  game.axis_score = view.axis_score;
  game.hud_time = view.clock_ms;
  game.team = hud.team;
  game.time_left = hud.game_end_seconds;
  // An empty game type keeps the last announced one.
  if (!hud.game_type.empty()) game.gametype = hud.game_type;
  game.clip_ammo = hud.weapon ? hud.weapon->clip : 0;
  for (std::size_t slot = 0; slot < game.slot_flags.size(); ++slot) {
    game.slot_flags[slot] = hud.action_slots[slot].shown ? 1 : 0;
  }
  for (std::size_t feed = 0; feed < kFeedCount; ++feed) {
    auto& expiry = game.feed_expiry[feed];
    expiry.clear();
    for (const auto& entry : view.feeds.windows[feed]) expiry.push_back(entry.expires);
  }
  // Rows are refilled in place: a steady scoreboard keeps its names' storage from frame to frame.
  game.player_rows.resize(view.score_rows.size());
  for (std::size_t row = 0; row < view.score_rows.size(); ++row) {
    const hud::ScoreboardRow& score = view.score_rows[row];
    fill_row(game.player_rows[row], score);
    // Without a row of the own client, the four numbers stay as an earlier frame left them.
    if (score.client == view.own_client) {
      game.score = score.score;
      game.kills = score.kills;
      game.deaths = score.deaths;
      game.ping = score.ping;
    }
  }
}

}  // namespace shell
