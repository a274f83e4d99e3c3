/*
 * Gives the control operations a view of the running client as JSON sections, optional values and
 * probe facts, and carries their commands back into it. The shell is read through its pointer when
 * a question is asked, so a change there shows in the next answer, while the GPU description is
 * taken once, in set_gpu. What has not been plugged in gives null, no value or an unset group
 * instead of an error. Objects plugged in by pointer are not owned here, so the setters must be
 * called with null before the shell or the game is destroyed.
 */
#include "client/app/client_parts.h"

#include <mutex>
#include <utility>

#include "client/console/input_line.h"
#include "client/hud/killcam.h"
#include "client/hud/reticle.h"
#include "client/hud/stats.h"
#include "client/input/state.h"
#include "client/listen/listen.h"
#include "client/shell/command.h"
#include "client/shell/server_events.h"
#include "client/shell/ui_env.h"
#include "client/ui/items.h"
#include "client/ui/runtime.h"

namespace app {
namespace {

using devctrl::finite_or_null;
using devctrl::Json;

// The value of ReticleState::visibility for which menu_probes leaves the crosshair's alpha unset.
constexpr std::uint8_t kReticleHidden = 2;

// The order is x, y, width, height. JSON has no form for NaN or infinity, so the numbers go
// through finite_or_null and a bad layout still gives a document that can be written.
Json rect(float x, float y, float w, float h) {
  return Json::array({finite_or_null(x), finite_or_null(y), finite_or_null(w), finite_or_null(h)});
}

// The item with keyboard focus: the topmost open menu that has one.
Json focused_item(const ui::UiState& ui) {
  // The back of open_stack is the topmost menu. With {0, 3} open, menu 3 is asked first, and menu
  // 0 only when menu 3 has no usable focus.
  for (auto open = ui.open_stack.rbegin(); open != ui.open_stack.rend(); ++open) {
    // An index outside the loaded menus passes the search on to the menu below; it does not end
    // it.
    if (*open >= ui.menus.size()) continue;
    const ui::MenuState& menu = ui.menus[*open];
    if (!menu.focused_item || *menu.focused_item >= menu.items.size()) continue;
    const ui::ItemState& item = menu.items[*menu.focused_item];
    // Item states and item definitions are matched by index. A menu without a definition, or with
    // a shorter one, still reports its focused item, with an empty name.
    const assets::zone::MenuItem* def =
        menu.def && *menu.focused_item < menu.def->items.size() ? &menu.def->items[*menu.focused_item] : nullptr;
    const std::string name = def && def->window.name ? std::string(*def->window.name) : std::string();
    return Json::object({{"menu", menu.name}, {"item", name}, {"rect", rect(item.rect.x, item.rect.y, item.rect.w, item.rect.h)}});
  }
  // Becomes JSON null, which is how "no focus" reads in the menu section.
  return nullptr;
}

}  // namespace

// The context goes through set_gpu even though it is already in modules_, because that call makes
// the description. The argument is a copy of the shared pointer, so moving it back into the same
// field loses nothing.
LiveParts::LiveParts(ClientModules modules) : modules_(std::move(modules)) { set_gpu(modules_.gpu); }

// A game needs both the netplay and its map services; either one missing counts as no game. A new
// pair destroys the former control before building its own, so a pointer got from game() must not
// be kept across this call.
void LiveParts::set_game(netplay::Netplay* netplay, netplay::MapServices* services, const props::Props* props) {
  if (netplay != nullptr && services != nullptr) {
    game_.emplace(*netplay, *services, props);
  } else {
    game_.reset();
  }
}

// The old description is dropped first, so that a null context leaves none behind. Writing
// modules().gpu directly would skip this and leave gpu_description() telling of the former
// context.
void LiveParts::set_gpu(std::shared_ptr<render::gpu::GpuContext> gpu) {
  modules_.gpu = std::move(gpu);
  gpu_description_.reset();
  if (modules_.gpu) gpu_description_ = render::gpu::describe(*modules_.gpu);
}

void LiveParts::exec_text(std::string_view line) {
  // The shell's dispatcher runs the line now or queues it behind a pending wait, as a typed one.
  if (shell_ != nullptr) return shell::run_command_text(*shell_, modules_.input, line, input::CommandOrigin::Control);
  // Without a shell the input state runs what it can, such as `set`, and a shell word like
  // `setfromdvar` ends up in its forward queue.
  input::exec_command_text(modules_.input, line, std::nullopt, true);
}

void LiveParts::mark_device_lost() {
  if (!modules_.gpu || !modules_.gpu->error_state) return;
  render::gpu::GpuErrorState& state = *modules_.gpu->error_state;
  // A real loss recorded first keeps its own reason.
  if (render::gpu::recorded_lost_reason(*modules_.gpu)) return;
  // The device itself goes, so that the window's surface gives no frame and the frame driver finds the loss
  // and makes a new one, as it would after a real loss; a flag alone leaves every frame drawn as before.
  modules_.gpu->device.destroy();
  // Taken after destroy(), so the lock covers just the write. Writing last also lets this text
  // replace a reason recorded during that call.
  const std::lock_guard lock(state.lost_lock);
  state.lost_reason = std::string(kLostOnRequest);
}

// Items of all open menus go into one flat list, so every entry carries its menu's name. A null
// section means that the menu system is down, while empty lists mean that it is up with nothing
// open.
Json LiveParts::menu_section() const {
  if (shell_ == nullptr) return nullptr;
  const ui::UiState& ui = shell_->ui;
  const shell::ShellUiEnv env(*shell_, modules_.input);
  Json open = Json::array();
  Json items = Json::array();
  for (const std::string_view name : ui::open_menu_names(ui)) {
    open.push_back(std::string(name));
    const std::optional<std::size_t> menu = ui::find_menu(ui, name);
    const std::vector<ui::MenuItemInfo> infos = ui::menu_item_infos(ui, env, name);
    // The same index picks the info and, through item_value, the item in the menu, so this relies
    // on menu_item_infos keeping the menu's item order.
    for (std::size_t i = 0; i < infos.size(); ++i) {
      const ui::MenuItemInfo& info = infos[i];
      // An item of a type without a value has none; an empty edit field has the empty text.
      const std::optional<std::string> value = menu ? ui::item_value(ui, env, *menu, i) : std::nullopt;
      items.push_back(Json::object({{"menu", std::string(name)},
                                    {"name", info.name},
                                    {"text", info.text},
                                    {"visible", info.visible},
                                    {"decoration", info.decoration},
                                    {"value", value ? Json(*value) : Json(nullptr)},
                                    {"choice", info.choice},
                                    {"owner_draw", static_cast<std::int64_t>(info.owner_draw)},
                                    {"rect", rect(info.rect.x, info.rect.y, info.rect.w, info.rect.h)}}));
    }
  }
  Json icons = Json::array();
  for (const ui::ListImageRecord& icon : ui.list_images) {
    icons.push_back(Json::object({{"feeder", icon.feeder}, {"row", icon.row}, {"col", icon.column}, {"material", icon.image}}));
  }
  return Json::object({{"open", std::move(open)},
                       {"focused", focused_item(ui)},
                       {"items", std::move(items)},
                       {"build", ui.build_text ? Json(std::string(*ui.build_text)) : Json(nullptr)},
                       {"server_rows", shell_->server_rows.size()},
                       {"list_icons", std::move(icons)}});
}

Json LiveParts::hud_section() const {
  if (shell_ == nullptr) return nullptr;
  const shell::GameView& game = shell_->game;
  bool feed = false;
  // True when any line in any feed window ends strictly after the HUD time. At hud_time 1000 a
  // line ending at 900 is over, and one ending at 1200 sets the flag.
  for (const auto& expiry : game.feed_expiry) {
    for (const std::int32_t end : expiry) feed = feed || end > game.hud_time;
  }
  Json rows = Json::array();
  for (const shell::PlayerRow& row : game.player_rows) {
    // The team table is indexed by client number and may be shorter than the row's client needs;
    // such a row gets team 0. Client 3 with the table {0, 0, 0, 2} gives [3, 2].
    const std::uint8_t team = row.client < shell_->player_teams.size() ? shell_->player_teams[row.client] : 0;
    rows.push_back(Json::array({row.client, team}));
  }
  Json open = Json::array();
  for (const std::string_view name : ui::open_menu_names(shell_->ui)) open.push_back(std::string(name));
  // May be absent while the shell is up. Then "report" is null, but "stats" is still there, since
  // it comes from the shell's own HUD view.
  const hudstate::HudState* hud = modules_.hud;
  return Json::object(
      {{"report", hud ? hudstate::report_stats(*hud) : Json(nullptr)},
       {"stats", hud::report_stats(shell_->hud_view.stats)},
       {"live", Json::object({{"killcam", game.killcam},
                              {"night_vision", game.night_vision},
                              {"dead", game.dead},
                              {"intermission", game.intermission},
                              {"following", game.following.has_value()},
                              {"feed", feed},
                              {"players_listed", game.player_rows.size()},
                              {"score_rows", std::move(rows)},
                              {"own", shell_->own_client ? Json(*shell_->own_client) : Json(nullptr)},
                              {"own_team", shell_->own_team}})},
       {"missing_images", shell::missing_images(*shell_)},
       {"scoreboard_shown", game.scoreboard_shown},
       {"scores_top", shell_->scoreboard.top},
       {"dead", game.dead},
       {"intermission", game.intermission},
       {"team", game.team},
       {"gametype", game.gametype},
       {"time_left", game.time_left},
       {"allies_score", game.allies_score},
       {"axis_score", game.axis_score},
       {"score", game.score},
       {"kills", game.kills},
       {"deaths", game.deaths},
       {"ping", game.ping},
       {"clip_ammo", game.clip_ammo},
       {"open_menus", std::move(open)}});
}

// Null only when capture and playback are both absent. With one of them, the other's fields fall
// back to 0, false or null, and a capture object without a stream counts as a closed microphone.
Json LiveParts::voice_section() const {
  const voice::MicCapture* mic = modules_.microphone;
  const voice::VoicePlayback* playback = modules_.voice_playback;
  if (mic == nullptr && playback == nullptr) return nullptr;
  return Json::object({{"heard", playback ? playback->last_heard.size() : 0u},
                       {"sent", mic ? mic->blocks_sent : 0u},
                       {"mic_open", mic != nullptr && mic->stream != nullptr},
                       {"note", mic && mic->status_text ? Json(*mic->status_text) : Json(nullptr)}});
}

Json LiveParts::render_section() const {
  // Stands in when no dropped renderer left failures, because render_report takes the kept ones by
  // reference. The current ones go as a pointer, which may be null.
  static const RenderFailures kNone;
  return render_report(modules_.kept_failures ? *modules_.kept_failures : kNone, modules_.current_failures);
}

std::optional<host::ConsoleView> LiveParts::console() const {
  if (shell_ == nullptr) return std::nullopt;
  // A chat field open takes the typed text as the console does, and is reported as an open console.
  return host::ConsoleView{.open = modules_.routing.text_target != kTextGame,
                           .field = console::line_text(shell_->console_input),
                           .lines = shell_->console_lines};
}

// The newest entry of the series: {4, 9} gives 9. No value means that no frame was recorded, which
// differs from a frame that drew 0 surfaces.
std::optional<std::uint64_t> LiveParts::surfaces_drawn() const {
  if (modules_.surfaces_drawn == nullptr || modules_.surfaces_drawn->empty()) return std::nullopt;
  return modules_.surfaces_drawn->back();
}

// Asks the listen module directly; no pointer to the server is kept here that would need clearing
// when it stops.
bool LiveParts::has_listen_server() const { return listen::is_running(); }

listen::RequestAnswer LiveParts::post_request(const devctrl::ControlRequest& request) {
  return listen::post_request(request);
}

host::ProbeFacts LiveParts::probe_facts() const {
  host::ProbeFacts facts;
  if (game_) {
    // Must come before the air_camera assignment, which replaces one field of this record and
    // would otherwise be overwritten.
    facts.game = game_->probes();
    // The game state's record leaves out the aerial camera's distance, field of view and close height: the
    // camera is read from the dvars whole.
    facts.game->air_camera = camera_probe_text(killcam::settings(modules_.input.dvars), false);
  }
  if (shell_ != nullptr) facts.menus = menu_probes(*shell_, shell_frame_);
  facts.renderer = modules_.renderer;
  facts.film = modules_.film;
  facts.window_position = modules_.window_position;
  return facts;
}

// With a null `frame` the overlay text and the 2D switch keep the defaults of MenuProbes;
// everything else comes from the shell.
host::MenuProbes menu_probes(const shell::Shell& shell, const shell::FrameFields* frame) {
  host::MenuProbes probes;
  if (frame != nullptr) {
    probes.fps_text = frame->debug_overlay;
    probes.hud2d = frame->draw_2d;
  }
  // A subtitle shows until its end time passes the shell's clock, which stamped it.
  for (const hud::feed::KillFeedEntry& line : shell.hud_view.feeds.windows[shell::kSubtitleWindow]) {
    // The comparison is strict: at clock 5000 a line expiring at 5000 is over, and one expiring at
    // 5001 still shows.
    probes.subtitle_showing = probes.subtitle_showing || line.expires > shell.clock_ms;
  }
  probes.centre_time = shell.centre_print_ms;
  const hud::ReticleState& reticle = shell.hud_view.reticle;
  // The alpha is the one crosshair_layout works out, not the raw base_alpha: a base of 0 with a
  // minimum of 0.75 reports 0.75. Hidden leaves it unset, so that it can't be mistaken for an
  // alpha of 0.
  if (reticle.visibility != kReticleHidden) probes.crosshair_alpha = hud::crosshair_layout(reticle).alpha;
  return probes;
}

}  // namespace app
