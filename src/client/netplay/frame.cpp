/*
 * Runs one client frame: it pumps the connection, hands on voice and menu events, sends a user
 * command or a keep-alive, and fills a `NetplayView` from the newest snapshot. `frame` drives the
 * other functions, and they share `netplay.play`, which also carries values from one frame to the
 * next. The player's own view is predicted and its eye placed by `place_eye`; a followed player or
 * a demo takes the eye from the snapshot's player state instead. Both ways end in an `EyeContext`
 * that the frame services draw from, so it must be filled before they run.
 */
#include "client/netplay/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "client/fog/fog.h"
#include "client/netplay/command.h"
#include "client/netplay/labels.h"
#include "client/netplay/stat_sync.h"
#include "client/netplay/stats.h"
#include "client/netplay/view.h"
#include "client/netplay/view_model.h"
#include "logging/log.h"
#include "net/connection.h"
#include "net/game_state.h"
#include "net/menu_answers.h"
#include "net/snapshot.h"
#include "net/snapshot_world.h"
#include "sim/pm/sway.h"
#include "util/ascii.h"

namespace netplay {
namespace {

using sim::state::PlayerState;
using Instant = std::chrono::nanoseconds;

constexpr std::string_view kTarget = "orvik::netplay";
// Two bits, and either one is enough: the test in `frame` is against zero, not against the whole
// mask.
constexpr std::uint32_t kViewModelHidden = 0x300;
constexpr std::uint32_t kCrosshairTargetBits = kFriendlyTarget | kEnemyTarget;
constexpr std::uint8_t kTurretType = 3;
constexpr std::uint32_t kTurretInUse = 0x40;
constexpr std::uint16_t kMovementConfigString = 2;
constexpr std::uint16_t kFogConfigString = 9;
constexpr float kDegToRad = 0.017453292f;
constexpr float kLn2 = 0.6931472f;

// The result is a reference that `PhaseClock` keeps, so a clock set on the connection has to
// outlive the frame.
const platform::Clock& clock_of(const Netplay& netplay) {
  return netplay.connection.clock != nullptr ? *netplay.connection.clock : platform::system_clock();
}

// The phases of one frame, each ended by a mark.
class PhaseClock {
 public:
  PhaseClock(const platform::Clock& clock, std::vector<PhaseTiming>& phases)
      : clock_(clock), phases_(phases), start_(clock.now()), last_(start_) {}
  // A phase lasts from the previous mark to this one, so work done between two marks is charged to
  // the later name. With marks at 2 ms and 5 ms after the start the entries are 2 and 3.
  void mark(std::string_view name) {
    const Instant now = clock_.now();
    phases_.push_back({name, ms(now - last_)});
    last_ = now;
  }
  float total_ms() const { return ms(clock_.now() - start_); }
  Instant now() const { return clock_.now(); }
  Instant start() const { return start_; }

 private:
  static float ms(Instant d) { return static_cast<float>(static_cast<double>(d.count()) / 1e6); }
  const platform::Clock& clock_;
  std::vector<PhaseTiming>& phases_;
  // Must stay declared before `last_`, which is initialised from it: members are initialised in
  // the order of their declaration, whatever the constructor's list says.
  Instant start_;
  Instant last_;
};

// The first map event is no change if it names the map already loaded, whatever the case of its
// letters; it merely confirms the join. With nothing loaded, or another map loaded, even the first
// event is a change. After that the same name counts as well, so a level started again on the same
// map is taken up.
void note_level(Netplay& netplay, const std::string& map) {
  FrameState& play = netplay.play;
  const std::optional<std::string>& loaded = netplay.content_registry.map_name;
  const bool join = !play.level_announced && loaded && util::iequals(*loaded, map);
  play.level_announced = true;
  if (join) return;
  play.level_change = map;  // a newer change replaces one not taken yet
  // The new level's clock starts again near 0, and its first snapshot came with this change: a command of
  // this very frame stamped on from the old level's last time would run ahead of the level by its length.
  play.last_command_time = 0;
}

void voice_and_menus(Netplay& netplay, FrameServices& services, Instant now) {
  FrameState& play = netplay.play;
  // Swapped, not copied: the connection gets back an empty list that keeps its room.
  play.voice_in.clear();
  std::swap(play.voice_in, netplay.connection.received_voice);
  // With playback off the records are dropped undecoded, but they have still been swapped out, so
  // the connection's list does not grow.
  if (play.voice_playback) {
    for (const net::ServerVoice& record : play.voice_in) {
      // A muted talker is skipped before `voice_heard` is touched, so he does not show as having
      // spoken. A talker number past the end of `muted` counts as not muted and is still decoded.
      if (record.talker < play.muted.size() && play.muted[record.talker]) continue;
      if (record.talker < play.voice_heard.size()) play.voice_heard[record.talker] = now;
      services.decode_voice(record, now);
    }
  }
  play.voice_in.clear();
  services.expire_talkers(now);

  net::ui::GameState* state = game_state_of(netplay.connection);
  if (state != nullptr && state->ready && !play.names_at_gamestate) play.names_at_gamestate = player_name_count(*state);
  if (state == nullptr || state->events.empty()) return;
  play.menu_in.clear();
  play.menu_in.reserve(state->events.size());
  std::move(state->events.begin(), state->events.end(), std::back_inserter(play.menu_in));
  state->events.clear();
  for (const auto& event : play.menu_in) {
    if (const auto* print = std::get_if<net::ui::event::Print>(&event)) {
      netplay.play.last_menu_text = print->text;
      break;
    }
  }
  // Map events are noted before the list is handed on, because both ways out below empty
  // `menu_in`. This also makes level changes independent of `auto_join`.
  for (const auto& event : play.menu_in) {
    if (const auto* map = std::get_if<net::ui::event::Map>(&event)) note_level(netplay, map->name);
  }
  if (!state->ready || !netplay.auto_join) {
    queue_pending_menu_events(play, play.menu_in);
    return;
  }
  // The list is moved into the call and may be left in any valid state, hence the clear after it.
  // What the automatic answers did not use goes on to the pending events.
  auto answers = net::ui::menu_responses(play.menu_class_counter, std::move(play.menu_in), netplay.autoplay.has_value());
  play.menu_in.clear();
  for (const std::string& command : answers.commands) net::client::send_command(netplay.connection, command);
  queue_pending_menu_events(play, answers.remaining);
}

// Turns the view by as much as the server's delta angles changed since the last snapshot that was
// not followed. The first such snapshot has nothing to compare with and is just remembered.
// Reading the same snapshot again in a later frame adds 0, so calling this once a frame does not
// turn the view twice.
void follow_delta_angles(Netplay& netplay, const net::SnapshotFrame& snapshot) {
  if (snapshot.follow) return;
  const std::array<float, 2> now{snapshot.player_state.delta_angles[0], snapshot.player_state.delta_angles[1]};
  if (const auto& before = netplay.play.last_delta_angles) {
    netplay.view_pitch += wrap_difference(now[0], (*before)[0]);
    netplay.view_yaw += wrap_difference(now[1], (*before)[1]);
  }
  netplay.play.last_delta_angles = now;
}

void read_movement(Netplay& netplay, const net::ui::GameState* state) {
  const std::string_view text = state ? net::ui::config_string(*state, kMovementConfigString) : std::string_view{};
  FrameState& play = netplay.play;
  // `movement_read` covers the first call: an empty config string would equal a stored text that
  // is still empty, and the parameters would never be parsed.
  if (play.movement_read && text == play.movement_text) return;
  play.movement_read = true;
  play.movement_text.assign(text);
  netplay.anims = content::anim_lookup(netplay.content_registry);
  netplay.move_params = std::make_shared<const sim::pm::MoveParams>(sim::pm::pm_params::parse(text));
}

void find_turret(Netplay& netplay, const net::SnapshotFrame& snapshot, std::uint16_t client,
                 const net::ui::GameState* state, FrameServices& services) {
  FrameState& play = netplay.play;
  // Emptied first, so leaving the turret, or a pose that fails to load, leaves no slot from an
  // earlier frame. The first turret in use by this client decides; the search does not go on after
  // a failed pose.
  play.turret.reset();
  for (const net::EntityState& e : snapshot.entities) {
    if (e.type != kTurretType || (e.flags & kTurretInUse) == 0 || e.other_num != client) continue;
    if (state == nullptr) return;
    const std::string_view model = net::ui::model_name(*state, e.model);
    auto pose = services.turret_pose(model);
    if (!pose) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "turret-pose", kTarget, "turret rest pose failed",
                    {{"seen", static_cast<std::uint64_t>(e.number)}, {"model", model}, {"error", pose.error()}});
      return;
    }
    play.turret = TurretSlot{std::move(*pose), {e.origin[0], e.origin[1], e.origin[2]},
                             {e.angles[0], e.angles[1], e.angles[2]}};
    return;
  }
}

bool alive(const PlayerState& ps) { return ps.move_type < 7; }

// Times come from the server: their difference is taken in 64 bits and kept in range.
std::int32_t elapsed_ms(std::int32_t now, std::int32_t then) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{now} - then, INT32_MIN, INT32_MAX));
}

bool hides_crosshair(std::uint8_t weapon_state) {
  switch (weapon_state) {
    case 1: case 2: case 3: case 4: case 7: case 12: case 13: case 14: return true;
    default: return false;
  }
}

}  // namespace

// Spread and aiming both fade the first alpha, and the second is the floor. With alphas 0.8 and
// 0.2, a spread of 51 and half aimed, it is 0.8 * (0.8 * 0.5) = 0.32; at spread 255 or fully aimed
// the product is 0 and 0.2 remains.
float crosshair_alpha(const CrosshairSlot& c) {
  return std::max((1 - c.spread / 255) * (c.alphas[0] * (1 - c.aim_fraction)), c.alphas[1]);
}

namespace {

std::optional<CrosshairSlot> crosshair_slot(const FrameState& play, const PlayerState& ps, std::int32_t t) {
  if (!alive(ps) || !play.settings.draw_crosshair || hides_crosshair(ps.weapon_state)) return std::nullopt;
  // Compared exactly: while aiming is still under way the crosshair stays and fades through
  // `crosshair_alpha`, and it goes at the full fraction alone.
  if (ps.ads_fraction == 1.0f && play.hide_crosshair_when_aiming) return std::nullopt;
  // Widened to 64 bits so that far apart times cannot overflow. With 5000 as the end, the
  // crosshair is hidden at 4999 and back at 5000.
  if (std::int64_t{play.crosshair_hidden_until} - t >= 1) return std::nullopt;
  // A grenade readied from the off-hand is the weapon in hand while it cooks, so its reticle is the one shown.
  const std::uint32_t weapon = (ps.weapon_flags & kViewsOffhand) != 0 ? ps.offhand_weapon : ps.weapon;
  return CrosshairSlot{.weapon = static_cast<std::uint16_t>(weapon),
                       .spread = ps.aim_spread,
                       .aim_fraction = ps.ads_fraction,
                       .alphas = {play.settings.crosshair_alpha, play.settings.crosshair_alpha_min}};
}

// The eye of the predicted player, with the kick, sway and dips; Part of "kick+camera+view_model".
// Stair steps and eye speeds, for the statistics: a step the smoothing covers shows as a glide, one it
// misses as a jump of the eye.
void eye_statistics(FrameState& play, const PlayerState& ps, std::uint32_t snapshot, const Vec3& eye, float raw_height,
                    float step_offset, float landing_dip, float dt) {
  ViewStats& stats = play.view_stats;
  const bool new_snapshot = !play.last_snapshot || *play.last_snapshot != snapshot;
  if (new_snapshot && play.last_eye && play.last_raw_eye_height && alive(ps) && dt > 0 && dt < 0.03f) {
    const float change = std::fabs(raw_height - *play.last_raw_eye_height);
    // For a height change of 10 units, a smoothing offset of 8 or more counts as a stair step, and
    // an eye that moved by more than 6 counts as a visible jump. The two tests are independent, so
    // one step can count as both.
    if (change >= 3 && change < 24 && std::fabs(landing_dip) < 15.99f) {
      if (std::fabs(step_offset) >= 0.8f * change) ++stats.stair_steps;
      const float shown = std::fabs(eye[2] - (*play.last_eye)[2]);
      if (shown > 0.6f * change) {
        ++stats.visible_jumps;
        stats.last_jump = {change, shown};
      }
    }
  }
  if (play.last_eye && dt > 0 && dt < 0.05f) {
    const float moved = sim::length(sim::sub(eye, *play.last_eye));
    // A move of 64 units or more in one frame is taken for a change of place, such as a respawn,
    // and would spoil the speeds.
    if (moved < 64) {
      stats.eye_speeds.add(moved / dt);
    }
  }
  play.last_snapshot = snapshot;
  play.last_raw_eye_height = raw_height;
}

// A NaN leaves the maximum as it was.
void note_max(float& largest, float value) {
  if (std::fabs(value) > largest) largest = std::fabs(value);
}

// A NaN bob leaves the maximum as it was.
void note_bob(FrameState& play, float bob) {
  play.eye_bob = bob;
  if (std::fabs(bob) > play.view_stats.bob_max) play.view_stats.bob_max = std::fabs(bob);
}

// Must run after `predict`, whose error and step smoothing it reads, and after `predicted_events`
// has been filled. The returned context points at `ps`, so the caller has to keep that state alive
// for as long as the context is used.
EyeContext place_eye(Netplay& netplay, const PlayerState& ps, std::uint32_t snapshot, std::int32_t t,
                     std::int32_t render, float dt, std::uint16_t client, FrameServices& services) {
  FrameState& play = netplay.play;
  const PredictionState& prediction = netplay.prediction;
  const Vec3 error = net::view::decay_prediction_error(prediction.error, prediction.error_time, render);
  const Vec3 origin{ps.origin[0] + error[0], ps.origin[1] + error[1], ps.origin[2] + error[2]};
  if (play.previous_origin) {
    const double moved = sim::length(sim::sub(origin, *play.previous_origin));
    if (moved < 64) play.path_length += moved;
  }
  if (!play.first_origin) play.first_origin = origin;
  play.previous_origin = origin;

  const bool is_alive = alive(ps);
  const sim::weapon::WeaponDef& def = netplay.weapons.def(ps.weapon);
  // Taken before the kick is advanced or cleared, so that `kick_settled` counts the frame in which
  // the angles reach exactly zero. A kick cut off by death counts too.
  const bool had_kick = play.kick.angles != std::array<float, 3>{};
  if (is_alive && dt > 0) {
    advance_kick(play.kick, dt, kKickCentring);
  } else if (!is_alive) {
    play.kick = {};
    play.recoil = {};
  }
  // Two shots in one frame leave the velocity of the last but the recoil of both. The kick was
  // already advanced above, so a new velocity starts to move the view in the next frame.
  for (const net::view::PlayerEvent& e : play.predicted_events) {
    if (e.code != 26 && e.code != 27) continue;
    const auto k = fire_kick(def, ps, netplay.randoms[0]);
    play.kick.velocity = {k[0], k[1], k[2]};
    play.recoil[0] += k[3];
    play.recoil[1] += k[4];
  }
  sim::pm::damage_kick(play.weapon_view, ps);
  Vec3 sway{};
  const sim::pm::WeaponViewParams& view_params = def.view.params;
  if (is_alive && view_params.aim_idle_sway) {
    const float step = sim::pm::take_view_time_step(play.weapon_view, ps.command_time);
    sim::pm::advance_idle_sway(play.weapon_view, ps, view_params, step);
    sway = sim::pm::idle_and_kick_offset(play.weapon_view, ps, view_params);
  } else if (!is_alive) {
    play.weapon_view.idle_scale = 1;
    play.weapon_view.idle_clock = 0;
  }

  const float step_offset =
      step_smoothing_offset(prediction.step_smoothing.step_offset, elapsed_ms(render, prediction.step_smoothing.step_time));
  const Vec3 angles{netplay.view_pitch + play.kick.angles[0] + sway[0], netplay.view_yaw + play.kick.angles[1] + sway[1],
                    play.kick.angles[2] + sway[2]};
  // Comparing the count after the call shows whether the events held a landing. Its time is kept
  // in command time, the clock the gun's dip is measured on below, and not in render time.
  const std::uint64_t landings = play.landing.landings;
  const ViewOffset bob = apply_landing_events(play.landing, {.events = play.predicted_events,
                                                             .base_pitch = angles[0],
                                                             .base_yaw = angles[1],
                                                             .player = ps,
                                                             .params = *netplay.move_params,
                                                             .time = render,
                                                             .step_offset = step_offset,
                                                             .weapon_view = std::nullopt});
  if (play.landing.landings != landings) play.landing_time = ps.command_time;
  if (play.landing_time) {
    const float a = ps.ads_fraction;
    // Aiming softens the gun's dip: fully aimed it is 0.5, or 0.5 * 1.5 = 0.75 for a weapon with
    // idle sway; not aimed it is 1 for both.
    const float scale = (1 - a / 2) * (view_params.aim_idle_sway ? 1 + a / 2 : 1.0f);
    const float dip = landing_dip_factor(elapsed_ms(ps.command_time, *play.landing_time)) * scale;
    play.gun_landing = {dip * play.landing_scales[0], dip * play.landing_scales[1]};
  }
  Vec3 eye{origin[0] + bob.eye[0], origin[1] + bob.eye[1], origin[2] + ps.view_height + bob.eye[2]};
  note_bob(play, bob.bob);
  eye_statistics(play, ps, snapshot, eye, origin[2] + ps.view_height, step_offset, bob.landing_dip, dt);

  ViewStats& stats = play.view_stats;
  if (is_alive && ps.damage_event != stats.last_damage_event) ++stats.damage_events;
  // Followed while dead as well, so damage that changed the event then is not counted when the
  // player lives again.
  stats.last_damage_event = ps.damage_event;
  stats.largest_kick_pitch = std::max(stats.largest_kick_pitch, std::fabs(play.kick.angles[0]));
  if (had_kick && play.kick.angles == std::array<float, 3>{}) ++stats.kick_settled;
  stats.largest_sway[0] = std::max(stats.largest_sway[0], std::fabs(sway[0]));
  stats.largest_sway[1] = std::max(stats.largest_sway[1], std::fabs(sway[1]));
  if (is_alive && ps.lean != 0) ++stats.lean_frames;
  // The camera's sideways move, not the lean fraction: a full lean is only half a fraction but 15 units.
  if (is_alive) note_max(stats.lean_max, bob.lean_distance);
  note_max(stats.dip_max, bob.landing_dip);
  note_max(stats.step_max, step_offset);
  if (stats.last_view_angles) {
    const auto& [pitch, yaw] = *stats.last_view_angles;
    // Yaw goes through `wrap_difference` because it may cross the end of the circle: from 359 to 1
    // is a turn of 2, not 358.
    note_max(stats.turn_max, std::max(std::fabs(angles[0] - pitch), std::fabs(wrap_difference(angles[1], yaw))));
  }
  stats.last_view_angles = std::array<float, 2>{angles[0], angles[1]};
  // States from 31 up share the last counter, which keeps the index in range for both arrays it is
  // used on.
  const std::size_t weapon_state = std::min<std::size_t>(ps.weapon_state, 31);
  ++stats.weapon_state_frames[weapon_state];
  play.crosshair = crosshair_slot(play, ps, t);
  if (play.crosshair) {
    // A slot can exist with an alpha of 0, so frames are counted by what could be seen and not by
    // the slot alone.
    if (crosshair_alpha(*play.crosshair) > 0) ++stats.crosshair_frames[weapon_state];
  }

  EyeContext context{.server_time = t,
                     .render_time = render,
                     .client = client,
                     .dt = dt,
                     .eye = eye,
                     .angles = angles,
                     .player = &ps,
                     .events = play.predicted_events};
  // Comes after the statistics and the landing, which need the player's own eye. The camera
  // replaces the position alone; the angles stay as computed above.
  if (!is_alive) {
    context.eye = services.death_camera(context);
    ++stats.death_camera_frames;
    note_max(stats.death_range_max, static_cast<float>(sim::length(sim::sub(context.eye, eye))));
  }
  // The player's own eye, not the death camera's: the next frame's eye speed is measured from it, and a
  // camera pulled in by a wall would otherwise show as a fast eye in every dead frame.
  play.last_eye = eye;
  play.eye_yaw = is_alive ? netplay.view_yaw : ps.view_angles[1];
  return context;
}

void fill_fog(NetplayView& view, const Netplay& netplay, std::int32_t t) {
  const fog::FogValues fog = fog::value_at(netplay.fog, t);
  view.fog = fog;
  view.fog_enabled = fog[fog::kDensity] > 0;
  // The distance at which exponential fog has taken half the light: a density of 0.001 gives
  // 0.6931472 / 0.001, about 693 units. Without fog it is 0, which also avoids dividing by zero.
  view.fog_halfway = view.fog_enabled ? kLn2 / fog[fog::kDensity] : 0;
}

void slow_frame_report(Netplay& netplay, const PhaseClock& clock, std::span<const PhaseTiming> phases) {
  report_slow_frame(phases, clock.start(), netplay.play.slow_reports, clock_of(netplay));
}

}  // namespace

// Appends the events in their order and leaves the given list empty. Past `kEventLimit` the oldest
// pending ones are dropped, so a queue nobody reads stays bounded and keeps the latest.
void queue_pending_menu_events(FrameState& play, std::vector<net::ui::UiEvent>& events) {
  std::vector<net::ui::UiEvent>& pending = play.menu_pending;
  std::move(events.begin(), events.end(), std::back_inserter(pending));
  events.clear();
  if (pending.size() > net::ui::kEventLimit) {
    pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(net::ui::kEventLimit));
  }
}

// Hands a change out once: the slot is emptied by the same step, and later calls give nothing
// until `note_level` sets it again.
std::optional<std::string> take_level_change(Netplay& netplay) { return std::exchange(netplay.play.level_change, std::nullopt); }

// The shortest turn between two angles in degrees, from -180 up to but not including 180. From 350
// to 10: -340 + 180 = -160, fmod leaves it negative, so 360 is added to give 200, and 200 - 180 =
// 20. A half turn either way comes out as -180.
float wrap_difference(float to, float from) {
  const float shifted = std::fmod(to - from + 180.0f, 360.0f);
  return (shifted < 0 ? shifted + 360.0f : shifted) - 180.0f;
}

NetplayView& frame(NetplayView& view, Netplay& netplay, float dt, const GameInput& given, FrameServices& services) {
  // The view's own lists are filled again, so a view kept from frame to frame allocates nothing once grown.
  std::vector<PhaseTiming>& phases = view.phases;
  phases.clear();
  phases.reserve(kPhaseCapacity);
  std::vector<PartInstance>& draws = view.draws;
  draws.clear();
  PhaseClock clock(clock_of(netplay), phases);
  FrameState& play = netplay.play;
  // Set before the early return below, so a frame without a snapshot or server time reports
  // nothing to draw. Fields such as the origin and the fog then still hold the values of an
  // earlier frame and must not be read.
  view.state = NetplayView::kNothing;
  play.first_person = NetplayView::kNothing;

  net::client::pump_connection(netplay.connection, std::chrono::milliseconds(0));
  send_kept_stat_sync(netplay);
  clock.mark("pump");
  voice_and_menus(netplay, services, clock.now());
  clock.mark("voice+menus");

  const auto t = net::view::server_time(netplay.connection.view, net::client::now_ms(netplay.connection));
  if (netplay.connection.view.frames.empty() || !t) {
    send_keep_alive(netplay);
    slow_frame_report(netplay, clock, phases);
    return view;
  }
  // The newest snapshot is read where it lies: nothing after the pump changes the ring this frame.
  const net::SnapshotFrame& snapshot = netplay.connection.view.frames.back().frame;
  const std::uint16_t client = net::snapshot::client_num(snapshot);
  const logging::Span span("snapshot_apply", {{"server_time", static_cast<std::int64_t>(*t)},
                                              {"client", static_cast<std::uint64_t>(client)}});
  play.server_time = *t;
  const std::int32_t render = elapsed_ms(*t, kRenderDelayMs);
  net::ui::GameState* state = game_state_of(netplay.connection);
  if (state != nullptr) fog::apply_configstring(netplay.fog, net::ui::config_string(*state, kFogConfigString), *t);
  follow_delta_angles(netplay, snapshot);

  // The autoplay replaces the frame's moves, turns and buttons before anything reads them.
  const GameInput driven = netplay.autoplay ? services.autoplay(netplay, dt, given, *t) : GameInput{};
  const GameInput& input = netplay.autoplay ? driven : given;
  turn_view(netplay, input, &snapshot, dt);
  run_local_commands(netplay, input, &snapshot, services);
  steer_melee(netplay, input, &snapshot, *t, dt, services);
  // Once there is a snapshot, a frame sends either a command or a keep-alive, so the connection
  // hears from the client even when no command is due.
  if (auto command = due_user_command(netplay, input, snapshot, *t, clock.now())) {
    send_user_command(netplay, *command);
  } else {
    send_keep_alive(netplay);
  }
  clock.mark("input+cmd");

  const PlayerState* shown = &snapshot.player_state;
  const bool demo = std::holds_alternative<net::connection::PlayingDemo>(netplay.connection.state);
  EyeContext eye;
  // A shock's kick shakes what the player sees, not where it aims: it goes into the view only.
  std::array<float, 2> view_kick{};
  // Declared outside the branch because `shown` and `eye.player` point into it and are still used
  // after the branch ends.
  PredictionResult predicted;
  if (!snapshot.follow && !demo) {
    read_movement(netplay, state);
    net::snapshot::link_entities(netplay.entity_world, snapshot, client);
    find_turret(netplay, snapshot, client, state, services);
    predicted = predict(netplay.prediction, {snapshot.player_state, snapshot.inventory, snapshot}, level_of(netplay),
                        {.now = render, .clock = render});
    clock.mark("predict");
    ++play.predictions;
    play.melee_flag = predicted.state.weapon_state == 12;
    const std::uint8_t move_type = predicted.state.move_type;
    // Narrower than `alive`, which takes in all types below 7. Types 2 to 5 place the eye like a
    // living player's, but coming back from one of them to 0, 1 or 6 adds to `spawn_count`.
    const bool living = move_type == 0 || move_type == 1 || move_type == 6;
    if (living) play.spawned = true;
    if (living && !play.was_alive) {
      ++play.spawn_count;
      if (netplay.look_state) netplay.look_state->player_respawned();
    }
    play.was_alive = living;
    for (const auto& e : predicted.events) ++play.event_tally[e.code];
    // Has to be stored before `place_eye`, which takes the shots' kick and the landings from this
    // list.
    play.predicted_events = predicted.events;
    play.shown_player = predicted.state;
    shown = &predicted.state;

    eye = place_eye(netplay, predicted.state, snapshot.number, *t, render, dt, client, services);
    std::optional<PartInstance> view_model;
    if (play.settings.draw_gun) view_model = services.view_model(eye);
    play.view_model_filled = view_model.has_value();
    clock.mark("kick+camera+view_model");

    services.hear(eye);
    // The weapon in hand has changed, so a switch still pending was meant for the old one and is
    // dropped.
    if (predicted.state.weapon != play.weapon_seen) {
      play.pending_switch = {};
      play.weapon_seen = static_cast<std::uint16_t>(predicted.state.weapon);
      play.primary_to_return = primary_weapon_of(netplay.weapons, play.weapon_seen);
    }
    clock.mark("hear+feedback");
    const LookStep look = services.events_and_look(eye);
    play.turn_limits = look.turn_limits;
    view_kick = look.view_kick;
    clock.mark("events+look");
    draws.reserve(64);
    services.apply_snapshot(eye, draws);
    note_drawn_time(play, render);
    clock.mark("remote_players");
    // The labels that judge the target run after this frame, so the shown player takes the last judgement.
    play.shown_player->weapon_flags = (play.shown_player->weapon_flags & ~kCrosshairTargetBits) |
                                      (play.crosshair_target_kind & kCrosshairTargetBits);
    services.script_models(eye, draws);
    clock.mark("script_models+items+vehicles");
    // Made right after the eye, but added behind the players and script models; it is moved out
    // here, so nothing may use it afterwards.
    if (view_model) draws.push_back(std::move(*view_model));
    view.dof = services.depth_of_field(eye);
    const DepthOfField& d = view.dof;
    // A blur range counts if it is more than one unit deep, and the far one needs some blur as
    // well: near from 0 to 1 does not count, 0 to 2 does.
    if (d.near_start + 1 < d.near_end || (d.far_start + 1 < d.far_end && d.far_blur > 0)) ++play.dof_frames;
    clock.mark("dof");
    services.effects(eye);
    clock.mark("fx");
  } else {
    // No prediction runs here, so the events and kick of the last predicted frame are cleared;
    // otherwise they would linger while someone else is shown.
    play.predicted_events.clear();
    play.kick = {};
    play.view_model_filled = false;
    const PlayerState& ps = snapshot.player_state;
    play.shown_player = ps;
    sim::pm::damage_kick(play.weapon_view, ps);
    net::snapshot::link_entities(netplay.entity_world, snapshot, client);
    const ViewOffset bob = view_bob(play.landing, {.events = {},
                                                   .base_pitch = ps.view_angles[0],
                                                   .base_yaw = ps.view_angles[1],
                                                   .player = ps,
                                                   .params = *netplay.move_params,
                                                   .time = render,
                                                   .step_offset = 0,
                                                   .weapon_view = std::nullopt});
    note_bob(play, bob.bob);
    eye = {.server_time = *t,
           .render_time = render,
           .client = client,
           .dt = dt,
           .eye = {ps.origin[0] + bob.eye[0], ps.origin[1] + bob.eye[1], ps.origin[2] + ps.view_height + bob.eye[2]},
           .angles = {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]},
           .player = &ps,
           .events = {}};
    draws.reserve(64);
    if (services.follow(eye, draws)) ++play.kill_cam_frames;
    note_drawn_time(play, render);
    view.dof = services.depth_of_field(eye);
    const DepthOfField& d = view.dof;
    if (d.near_start + 1 < d.near_end || (d.far_start + 1 < d.far_end && d.far_blur > 0)) ++play.dof_frames;
    clock.mark("follow: kill_cam+players+models+fx");
  }
  if (play.props_drawn) services.props(draws);

  slow_frame_report(netplay, clock, phases);
  // The flags and move type 5 both hide the view model, but the flags alone also narrow its angle.
  const bool hidden_flags = (shown->player_flags & kViewModelHidden) != 0;
  view.hide_view_model = hidden_flags || shown->move_type == 5;
  view.view_model_angle = hidden_flags ? 55.0f : 90.0f;
  fill_fog(view, netplay, *t);
  view.origin = eye.eye;
  view.angles = {(eye.angles[0] + view_kick[0]) * kDegToRad, (eye.angles[1] + view_kick[1]) * kDegToRad,
                 eye.angles[2] * kDegToRad};
  // Tells whether a view model was made, not whether it shows: a hidden one still gives
  // `kSceneWithViewModel`, with `hide_view_model` set beside it.
  view.state = play.view_model_filled ? NetplayView::kSceneWithViewModel : NetplayView::kScene;
  play.first_person = view.state;
  // The drawn eye, in degrees: what a struck prop is struck from and what viewpos prints.
  netplay.view = View{.origin = eye.eye, .angles = eye.angles};
  return view;
}

}  // namespace netplay
