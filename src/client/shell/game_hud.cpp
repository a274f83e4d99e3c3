#include "client/shell/game_hud.h"

#include <algorithm>
#include <variant>

#include "assets/zone/weapon_reticle.h"
#include "client/hud/fill.h"
#include "client/input/cvar.h"
#include "client/netplay/lookups.h"
#include "client/netplay/netplay.h"
#include "client/netplay/requests.h"
#include "client/netplay/stat_sync.h"
#include "client/ownerdraw/settings.h"
#include "client/shell/server_events.h"
#include "net/connection.h"
#include "sim/pm/spread.h"

namespace shell {
namespace {

// The handover's view of the HUD. Its refresh has nothing to do: the game state's frame refreshes the
// shell's HUD state itself, right after it applied the newest snapshot.
class HandoverHud final : public netplay::Hud {
 public:
  void refresh(const netplay::Netplay&, std::uint64_t, const std::optional<netplay::View>&) override {}
};

}  // namespace

void take_crosshair(FrameFields& frame, const std::optional<netplay::CrosshairPick>& target, bool has_view,
                    std::int32_t now_ms) {
  if (!has_view) {
    frame.crosshair_state = 2;
  } else if (target) {
    if (frame.crosshair_state != 1 || frame.crosshair_client != target->client) frame.crosshair_since_ms = now_ms;
    frame.crosshair_state = 1;
    frame.crosshair_client = target->client;
    frame.crosshair_flags = target->kind;
  } else {
    frame.crosshair_state = 0;
    frame.crosshair_flags = 0;
  }
  frame.crosshair_now_ms = now_ms;
}

void take_reticle(hud::HudView& view, const std::optional<netplay::CrosshairSlot>& slot, const ReticleInputs& from,
                  float projection_value) {
  constexpr std::uint8_t kShown = 0;
  constexpr std::uint8_t kHidden = 2;
  hud::ReticleState& reticle = view.reticle;
  reticle.projection_scale = projection_value;
  view.crosshair_kind = slot ? kShown : kHidden;
  // The HUD's counts read the fuse beside the crosshair's kind, not inside the reticle.
  view.grenade_cook_time_ms = slot ? from.cook_time_ms : 0;
  reticle.visibility = slot ? kShown : kHidden;
  if (!slot) return;
  reticle.spread = from.aim_spread;
  reticle.fade_value = slot->spread;
  reticle.fade_fraction = slot->aim_fraction;
  reticle.base_alpha = slot->alphas[0];
  reticle.minimum_alpha = slot->alphas[1];
  reticle.cook_time_ms = from.cook_time_ms;
  const assets::zone::ZoneWeaponDef* weapon = from.weapon;
  // A weapon the content does not know draws no pieces; its alpha, colour and report still follow the slot.
  if (!weapon) {
    reticle.weapon.reset();
    return;
  }
  // Written in place: a steady weapon keeps its material names' storage.
  hud::ReticleWeapon& out = reticle.weapon ? *reticle.weapon : reticle.weapon.emplace();
  const auto material_name = [](std::optional<std::string>& name, const assets::zone::SharedMaterial& material) {
    if (material && material->name) {
      if (!name) name.emplace();
      name->assign(*material->name);
    } else {
      name.reset();
    }
  };
  namespace roles = assets::zone::weapon_roles;
  material_name(out.centre_material, roles::reticle_centre_material(weapon->refs));
  material_name(out.side_material, roles::reticle_side_material(weapon->refs));
  const assets::zone::ZoneWeaponNumbers& n = weapon->numbers;
  out.centre_size = static_cast<std::int32_t>(roles::reticle_centre_size(n));
  out.side_size = static_cast<std::int32_t>(roles::reticle_side_size(n));
  out.minimum_offset = static_cast<std::int32_t>(roles::reticle_minimum_offset(n));
  out.weapon_type = n.weapon_type;
  out.cook_grows = roles::reticle_cook_grows(n) != 0;
  out.side_offset_factor = roles::reticle_side_offset_factor(n);
}

void take_damage(FrameFields& frame, hud::HudView& view, const sim::state::PlayerState* newest, std::int32_t now_ms,
                 const std::optional<GameHudView>& eye) {
  if (newest != nullptr) {
    // The indicators take the view's pitch as the angle vectors do (down positive).
    const sim::skel::Angles angles{eye ? eye->pitch : 0.0f, eye ? eye->yaw : 0.0f, 0.0f};
    hud::damage_dirs::update(frame.damage, *newest, now_ms, angles);
  }
  if (newest == nullptr || !eye) {
    view.hit_directions.clear();
    view.damage_alpha = 0;
    return;
  }
  view.damage_alpha = hud::damage_dirs::active(frame.damage, now_ms, eye->yaw, view.hit_directions);
}

void hand_over_hud(Shell& shell, const FrameFields& frame, netplay::Netplay& netplay) {
  HandoverHud hud;
  // The scoreboard draws the scores' rows, so a shown scoreboard always wants them.
  hud.scoreboard_shown = frame.scoreboard_shown;
  hud.wants_scores = frame.scoreboard_shown;
  netplay::update_hud(netplay, hud);
  shell.hud_view.connection_interrupted = hud.connection_interrupted;
  if (shell.hud_view.scoreboard_footer != hud.server_text) shell.hud_view.scoreboard_footer = hud.server_text;
}

void update_game_hud(Shell& shell, FrameFields& frame, const input::InputState& input, netplay::Netplay& netplay,
                     hudstate::MuteSet& mutes_sent, const GameHudFrame& at) {
  const input::DvarTable& dvars = input.dvars;
  hud::HudView& view = shell.hud_view;
  shell.clock_ms = at.clock_ms;
  if (const net::ui::GameState* state = ::netplay::game_state_of(netplay.connection)) {
    const auto& frames = netplay.connection.view.frames;
    hud::fill::ViewRecord record;
    if (at.view) {
      record.flags = 1;
      record.eye = at.view->eye;
    }
    hud::fill::fill_view({.game_state = state, .newest = frames.empty() ? nullptr : &frames.back().frame, .is_connected = true},
                         view, at.clock_ms, record);
  } else {
    view.snapshot_valid = false;
  }
  const auto& snapshots = netplay.connection.view.frames;
  take_damage(frame, view, view.snapshot_valid && !snapshots.empty() ? &snapshots.back().frame.player_state : nullptr,
              at.clock_ms, at.view);
  view.night_vision = view.snapshot_valid && !snapshots.empty() &&
                      netplay::night_vision_shown(&snapshots.back().frame.player_state,
                                                  netplay.play.settings.night_vision_effects);
  view.show_scores = at.scores_held;
  view.damage_icon_in_scope = at.damage_icon_in_scope;
  view.descriptive_text = at.descriptive_text;
  view.view_valid = at.view && at.view->projection;
  if (view.view_valid) view.view_projection = *at.view->projection;
  view.menu_input_mode = shell.ui.menu_context;
  const std::optional<netplay::CrosshairSlot> crosshair = view.snapshot_valid ? netplay.play.crosshair : std::nullopt;
  ReticleInputs reticle_weapon;
  netplay::WeaponAsset reticle_record;
  if (crosshair) {
    reticle_record = netplay::weapon_by_table_index(netplay.weapons, netplay.content_registry, crosshair->weapon);
    reticle_weapon.weapon = reticle_record.get();
    // The player the frame showed is the one whose slot this is.
    if (const auto& shown = netplay.play.shown_player; shown && netplay.move_params) {
      reticle_weapon.aim_spread = sim::pm::aim_spread(netplay.weapons.def(crosshair->weapon), *shown, *netplay.move_params);
      reticle_weapon.cook_time_ms = shown->grenade_time_left;
    }
  }
  take_reticle(view, crosshair, reticle_weapon, at.projection_value);

  const ownerdraw::HudSettings settings = ownerdraw::hud_settings(dvars);
  hudstate::step_radar_sweep(shell.hud_state, at.clock_ms, ownerdraw::radar_sweep_settings(dvars, settings));
  if (!shell.muted_clients.empty() || !mutes_sent.empty()) {
    const hudstate::MuteSet wanted(shell.muted_clients.begin(), shell.muted_clients.end());
    hudstate::sync_mutes(mutes_sent, wanted, netplay.connection);
  }

  // The subtitles asked for since the last frame, shown or dropped.
  if (!netplay.subtitles.empty()) {
    const bool shown = input::cvar::get(dvars, "cg_subtitles").value_or("1") != "0";
    ShellHudFeeds feeds(shell);
    for (const auto& [text, ms] : netplay.subtitles) {
      if (shown && text) show_subtitle(shell, input, feeds, *text, static_cast<std::uint32_t>(std::max(ms, 0)));
    }
    netplay.subtitles.clear();
  }
  // A level change first saves the stats the player has; the server's changes wait for the next level.
  if (!netplay.play.level_change) netplay::apply_stat_updates(shell.stats, netplay::take_stat_updates(netplay));

  frame.map_running = view.snapshot_valid;
  frame.intermission = view.snapshot_valid && view.intermission;
  frame.show_scores = at.scores_held;
  if (view.snapshot_valid) {
    if (shell.scoreboard.rows != view.score_rows) shell.scoreboard.rows = view.score_rows;
    shell.own_client = view.own_client;
    shell.own_team = view.own_team;
    // The print paths name the players as the game state knows them.
    if (shell.player_names != view.client_names) shell.player_names = view.client_names;
    if (shell.player_teams != view.client_teams) shell.player_teams = view.client_teams;
  }

  // The players in view for the overhead names, and who is under the crosshair since when.
  if (at.view && view.snapshot_valid) {
    netplay::name_labels(frame.labels_state, netplay,
                         {.server_time = netplay.play.server_time,
                          .local_client = view.own_client,
                          .eye = at.view->eye,
                          .pitch = at.view->pitch,
                          .yaw = at.view->yaw,
                          .dead = view.dead});
  } else {
    frame.labels_state.labels.clear();
    frame.labels_state.target.reset();
  }
  take_name_labels(frame, frame.labels_state);
  take_crosshair(frame, frame.labels_state.target, at.view.has_value(), at.clock_ms);
  view.crosshair_target_flags = frame.crosshair_state == 1 ? static_cast<std::uint8_t>(frame.crosshair_flags) : 0;
  netplay.play.crosshair_target_kind = view.crosshair_target_flags;

  // The world labels and the script debug lines are seen through the same camera. The world-label layer
  // stays off (its labels flag clear, its lists empty): nothing in play hands the client world icons, and the
  // players' names already draw through the overhead names, so listing them here would draw each twice. The
  // debug lines draw whatever a listen server's scripts drew.
  frame.label_view.valid = view.view_valid;
  frame.label_view.view_projection = view.view_projection;
  if (at.view) frame.label_view.origin = at.view->eye;
  frame.debug_view.present = view.view_valid;
  frame.debug_view.debug_draw = view.view_valid;
  frame.debug_view.view_projection = view.view_projection;
}

}  // namespace shell
