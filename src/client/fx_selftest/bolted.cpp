/*
 * Plays effects on model tags and measures whether they follow as the models move. check_bolted
 * picks fixtures from the loaded content and runs a phase on two hand-made missiles, then one on a
 * script model, which passes its entity and event state on to check_bolted_reuse. In the frame
 * loops draw reports the tag positions, flush_pending settles waiting bolts, and advance updates
 * and collects the draws; a bolt needs its entity drawn before it can be placed. A failure comes
 * back as text, and nullopt is a pass.
 */
#include "client/fx_selftest/bolted.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "client/effects/bolted.h"
#include "client/effects/draws.h"
#include "client/effects/event_effects.h"
#include "client/effects/state.h"
#include "client/effects/update.h"
#include "client/events/events.h"
#include "client/fx_selftest/tag_origin.h"
#include "client/models/library.h"
#include "client/models/player_model.h"
#include "logging/capture.h"
#include "logging/consumer.h"
#include "net/snapshot.h"

namespace fx_selftest {
namespace {

namespace z = assets::zone;
using fx::operator+;

constexpr std::int32_t kFrame = 50;
// An element placed relative to its effect: placement bits 0xC0 read 0x80.
constexpr std::int32_t kPlacementMask = 0xC0, kEffectRelative = 0x80;
// An element this long-lived, spawned at the start, outlasts the missile phase, whose last frame
// is at 24 * 50 = 1200 ms, so something is left to measure after the move.
constexpr std::int32_t kLongLifeMs = 1500;
// The tag must move at least this far in both phases, or a small follow error would prove nothing.
constexpr float kLeastDisplacement = 3.0f;
constexpr float kMostFollowError = 1.0f;
// The kill-cam marking of a replayed frame: the archive time of its replayed state.
constexpr std::uint32_t kKillcamArchiveMs = 5000;
constexpr std::size_t kEffectNameSlots = 99;
// The missile phase's two missiles: the first is drawn, the second never is.
constexpr std::uint16_t kDrawnMissile = 200, kUndrawnMissile = 201;

void set(float (&to)[3], const fx::Vec3& from) {
  for (std::size_t k = 0; k < 3; ++k) to[k] = from[k];
}

std::string some_form(const std::optional<std::uint16_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

std::string list_form(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    if (out.size() > 1) out += ", ";
    out += nlohmann::json(text).dump();
  }
  return out + "]";
}

// JSON has no NaN or infinity, so a measurement that is not finite is written as null.
nlohmann::json json_number(float value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

std::string warning_text(const logging::CapturedEvent& event) {
  return fmt::format("{} {}", logging::level_name(event.level), event.message);
}
// Levels above Warn count too.
bool is_warning(const logging::CapturedEvent& event) { return event.level >= logging::Level::Warn; }

// Poses the parts at the given place and lets update_bolted look up the tags it asks for among
// them. A tag that the model lacks yields nullopt.
void draw(effects::ClientEffects& state, const models::ModelLibrary& library, const models::PosedModel& posed,
          std::uint16_t entity, std::uint16_t model_index, const fx::Vec3& origin, const fx::Vec3& angles) {
  const std::vector<models::ModelPart> parts = models::part_instances(posed, origin, angles, models::HiddenMask{});
  effects::update_bolted(state, entity, model_index, [&](std::string_view tag) -> std::optional<fx::FxPlacement> {
    const auto place = models::tag_transform(parts, library, tag);
    if (!place) return std::nullopt;
    return fx::FxPlacement{.origin = place->origin, .axes = place->axes};
  });
}

effects::ClientEffects fresh_effects(const BoltedScene& scene) {
  return effects::new_effects(scene.library.registry, scene.world);
}
void advance(const BoltedScene& scene, effects::ClientEffects& state, std::int32_t now, effects::EffectDraws& draws) {
  effects::update(state, now, scene.entity_world, scene.entity_world);
  effects::collect_draws(state, scene.blast, 0, 0, 0, draws);
}

// The entity lookups of the sub-run's events answer no entity: every event it plays is on a tag.
const effects::WeaponResolver& no_weapons() {
  static const effects::WeaponResolver resolver = [](std::uint16_t) { return std::shared_ptr<const z::ZoneWeaponDef>(); };
  return resolver;
}

// Hands every event on and counts those that bolt an effect.
std::uint64_t play_events(effects::ClientEffects& state, const std::vector<events::EntityEvent>& list) {
  std::uint64_t bolted = 0;
  // Counts the tag events handed on, whether or not their effects later find the tag.
  for (const events::EntityEvent& event : list) {
    effects::handle_event(state, event, no_weapons());
    if (std::holds_alternative<events::PlayFxOnTag>(event)) ++bolted;
  }
  return bolted;
}

void load_tags(events::EventState& events_state, const BoltedGame& game) {
  const std::vector<std::pair<std::size_t, std::string>> strings = game.effect_tag_strings();
  // The views point into strings, which therefore has to live until load_effect_tags has returned.
  std::vector<std::pair<std::size_t, std::string_view>> views(strings.begin(), strings.end());
  events::load_effect_tags(events_state.effect_tags, views);
}

struct Fixtures {
  std::string model;
  std::shared_ptr<const models::PosedModel> posed_model;
  std::shared_ptr<const models::PosedModel> posed_plane;
  std::string effect;
  MissileChoice missile;
};

// Stops at the first fixture that cannot be found or posed and returns that error, so a returned
// Fixtures is complete.
std::expected<Fixtures, std::string> choose_fixtures(models::ModelLibrary& library) {
  Fixtures f;
  auto model = bolted_effect_model(library.registry);
  if (!model) return std::unexpected(model.error());
  f.model = std::move(*model);
  auto posed = models::posed_instance(library, f.model, {});
  if (!posed) return std::unexpected(posed.error());
  f.posed_model = std::move(*posed);
  auto plane = models::posed_instance(library, kPlaneModel, {});
  if (!plane) return std::unexpected(plane.error());
  f.posed_plane = std::move(*plane);
  auto effect = bolted_effect(library.registry);
  if (!effect) return std::unexpected(effect.error());
  f.effect = std::move(*effect);
  auto missile = bolted_missile(library.registry);
  if (!missile) return std::unexpected(missile.error());
  f.missile = std::move(*missile);
  return f;
}

// Bolts the effect to two missiles but draws just the first. The drawn one must carry its effect
// along when it jumps, the other must end in exactly one warning that it was never drawn, and
// nothing else may warn.
std::optional<std::string> missile_phase(const BoltedScene& scene, const Fixtures& f, nlohmann::json& metrics) {
  std::array<net::EntityState, 2> states{net::snapshot::new_entity_state(kDrawnMissile),
                                         net::snapshot::new_entity_state(kUndrawnMissile)};
  for (net::EntityState& s : states) {
    s.type = net::entity_type::kMissile;
    set(s.origin, scene.blast);
  }
  effects::ClientEffects state = fresh_effects(scene);
  // Played before the frame loop, so both bolts have to wait for a missile that has not been drawn
  // yet.
  for (const net::EntityState& s : states) {
    effects::handle_event(state, events::PlayFxOnTag{s.number, f.effect, f.missile.tag, s.model}, no_weapons());
  }
  auto projectile = models::posed_instance(scene.library, f.missile.model, {});
  if (!projectile) return projectile.error();
  std::vector<logging::CapturedEvent> captured;
  effects::EffectDraws draws;
  // Frames 0 and 1 pass undrawn, drawing starts at 100 ms, and from 500 ms the first missile sits
  // 32 units along x. Setting that origin again in later frames adds nothing, as it is computed
  // from blast.
  for (std::int32_t k = 0; k < 25; ++k) {
    const std::int32_t now = kFrame * k;
    if (k >= 10) set(states[0].origin, scene.blast + fx::Vec3{32, 0, 0});
    // The order matters: last frame's marks are cleared, then the missile is drawn, and then the
    // flush looks at what this frame drew.
    effects::clear_bolt_marks(state);
    if (k >= 2) {
      draw(state, scene.library, **projectile, kDrawnMissile, states[0].model, sim::to_vec3(states[0].origin),
           sim::to_vec3(states[0].angles));
    }
    std::vector<logging::CapturedEvent> frame = logging::capture_events([&] { effects::flush_pending(state, states, now); });
    // Collected over all frames, so a report repeated in a later flush shows as a count above one.
    captured.insert(captured.end(), std::make_move_iterator(frame.begin()), std::make_move_iterator(frame.end()));
    advance(scene, state, now, draws);
  }
  const effects::BoltStats& stats = state.bolt_stats;
  const auto [unposed, others] = sort_missile_warnings(captured, stats.missing_tags);
  metrics["bolted_missile_weapon"] = f.missile.weapon;
  metrics["bolted_missile_tag_displacement"] = json_number(stats.tag_displacement);
  metrics["bolted_missile_follow_error"] = json_number(stats.follow_error);
  metrics["bolted_unposed_reported"] = unposed;
  if (stats.tag_displacement >= kLeastDisplacement && stats.follow_error <= kMostFollowError && unposed == 1 &&
      others.empty()) {
    return std::nullopt;
  }
  return fmt::format(
      "bolted missile: tag displacement {}, follow error {}, never-drawn bolts {} with {} warning(s) (want 1), other "
      "warnings {}",
      stats.tag_displacement, stats.follow_error, stats.missing_tags, unposed, list_form(others));
}

// What a later frame needs to draw an entity, copied out because the snapshot it came from is gone
// by then.
struct Drawable {
  std::uint16_t number = 0;
  std::uint16_t model_index = 0;
  fx::Vec3 origin{};
  fx::Vec3 angles{};
};

}  // namespace

// Checks effects on an entity number that changes owners. Relative to start, a plane spawns at 250
// ms and is freed at 1050, and a new script model takes its number at 1650. The plane's recorded
// flight is then replayed as a killcam from 2050 to 2850 and from 3450 to 4250, before and after
// six script calls at 3050 and 3150. Events are tallied by the moment they come out of the scan.
std::optional<std::string> check_bolted_reuse(BoltedGame& game, const BoltedScene& scene, std::uint16_t script_model,
                                              events::EventState& events_state, nlohmann::json& metrics) {
  const std::int32_t start = game.level_time();
  if (!game.placement(script_model)) return std::string("script model vanished");
  // New effects make the bolt statistics cover this check alone, while events_state carries on
  // from the caller's snapshots.
  effects::ClientEffects state = fresh_effects(scene);

  std::optional<std::uint16_t> plane, respawned;
  std::vector<std::vector<net::EntityState>> flight;
  std::deque<std::vector<Drawable>> queued;
  std::uint64_t live = 0, ahead = 0, behind = 0, exits = 0;
  std::vector<logging::CapturedEvent> captured;
  effects::EffectDraws draws;
  const std::int32_t ahead_start = start + 2050, ahead_end = start + 2850;
  const std::int32_t behind_start = start + 3450, behind_end = start + 4250;

  // The 93 frames run from start + 50 to start + 4650. The equality tests on t rely on each of
  // those times being start plus a multiple of kFrame.
  for (std::int32_t i = 0; i < 93; ++i) {
    const std::int32_t t = start + 50 + kFrame * i;
    game.set_level_time(t);
    if (t == start + 250) {
      game.free_entity(script_model);
      // Spawned in the frame its predecessor was freed: the freed number is too fresh to take.
      auto spawned = game.spawn_script_model(kPlaneModel, scene.blast);
      if (!spawned) return spawned.error();
      plane = *spawned;
      if (auto failure = game.call("plane", *plane)) return failure;
    }
    if (t == start + 1050) {
      if (!plane) return std::string("no plane");
      game.free_entity(*plane);
    }
    if (t == start + 1650) {
      // Two models are spawned, and the second has to receive the plane's number. Without that the
      // replays would not put the plane over the script model, so the check ends here.
      auto first = game.spawn_script_model(scene.model, scene.blast);
      if (!first) return first.error();
      auto second = game.spawn_script_model(scene.model, scene.blast);
      if (!second) return second.error();
      respawned = *second;
      if (!plane || *second != *plane) {
        return fmt::format("the script model took entity {}, not the plane's {}", *second, some_form(plane));
      }
    }
    if (t == start + 3050 || t == start + 3150) {
      if (!respawned) return std::string("no script model");
      // Three calls in each of two frames make up the 6 live events wanted below, as one call of
      // main bolts one effect.
      for (int k = 0; k < 3; ++k) {
        if (auto failure = game.call("main", *respawned)) return failure;
      }
    }
    load_tags(events_state, game);
    net::SnapshotFrame frame = net::snapshot::new_frame();
    // Numbering from 100 stays above the 17 frames of script_model_phase, so the shared
    // events_state sees the numbers go on rising.
    frame.number = static_cast<std::uint32_t>(i + 100);
    frame.server_time = t;
    const bool in_ahead = ahead_start <= t && t < ahead_end;
    const bool in_behind = behind_start <= t && t < behind_end;
    std::vector<net::EntityState> visible = game.visible_entities();
    if (in_ahead || in_behind) {
      if (flight.empty()) return std::string("no plane flight to replay");
      // The flight holds 15 frames (start + 300 to start + 1000) but a replay lasts 16. At start +
      // 2800 the index is (2800 - 2050) / 50 = 15 and is held at 14, the last recorded frame.
      const std::size_t at = static_cast<std::size_t>((t - (in_ahead ? ahead_start : behind_start)) / kFrame);
      frame.entities = flight[std::min(flight.size() - 1, at)];
      frame.follow.emplace();
      frame.follow->archive_ms = kKillcamArchiveMs;
    } else {
      if (start + 250 < t && t < start + 1050) flight.push_back(visible);
      frame.entities = std::move(visible);
    }

    const std::uint64_t bolted = play_events(state, events::scan_snapshot(events_state, frame));
    // The entry frame of each replay has its own counter, and the first live frame after either
    // one counts as an exit. An event in the middle of a replay falls to live and so upsets the
    // expected 6.
    if (t == ahead_start) {
      ahead += bolted;
    } else if (t == behind_start) {
      behind += bolted;
    } else if (t == ahead_end || t == behind_end) {
      exits += bolted;
    } else {
      live += bolted;
    }

    effects::clear_bolt_marks(state);
    // Drawn two frames late, as a client interpolating behind its newest snapshot draws.
    std::vector<Drawable> drawables;
    for (const net::EntityState& e : frame.entities) {
      if (e.type != net::entity_type::kScriptModel && e.type != net::entity_type::kClientModel) continue;
      drawables.push_back({e.number, e.model, sim::to_vec3(e.origin), sim::to_vec3(e.angles)});
    }
    queued.push_back(std::move(drawables));
    // With three lists queued the front one is two frames old: what frame 10 queued is drawn in
    // frame 12.
    if (queued.size() == 3) {
      // The plane's model is registered when the plane first spawns.
      const std::uint16_t plane_index = game.model_index(kPlaneModel);
      for (const Drawable& d : queued.front()) {
        // Index 0 stands for a model not registered yet and must not match a drawable whose own
        // index is 0.
        const bool is_plane = plane_index != 0 && d.model_index == plane_index;
        const models::PosedModel& posed = is_plane ? *scene.posed_plane : *scene.posed_model;
        draw(state, scene.library, posed, d.number, d.model_index, d.origin, d.angles);
      }
      queued.pop_front();
    }
    std::vector<logging::CapturedEvent> events =
        logging::capture_events([&] { effects::flush_pending(state, frame.entities, t); });
    captured.insert(captured.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    advance(scene, state, t, draws);
  }

  std::vector<std::string> warnings;
  for (const logging::CapturedEvent& e : captured) {
    if (is_warning(e)) warnings.push_back(warning_text(e));
  }
  const effects::BoltStats& stats = state.bolt_stats;
  const bool new_number = plane && *plane != script_model;
  metrics["bolted_reuse_new_number"] = new_number ? 1 : 0;
  metrics["bolted_reuse_events"] = live;
  metrics["bolted_reuse_killcam_ahead_events"] = ahead;
  metrics["bolted_reuse_killcam_behind_events"] = behind;
  metrics["bolted_reuse_killcam_exit_events"] = exits;
  metrics["bolted_reuse_resolved_frames"] = stats.resolved_frames;
  metrics["bolted_reuse_missing_tags"] = stats.missing_tags;
  metrics["bolted_reuse_warnings"] = warnings.size();
  // Entering the first replay must bring 4 events, entering the second none, and returning to live
  // must not play anything again. The test of resolved_frames rejects a run that is quiet because
  // no bolt was placed.
  if (new_number && live == 6 && ahead == 4 && behind == 0 && exits == 0 && stats.resolved_frames >= 1 &&
      stats.missing_tags == 0 && warnings.empty()) {
    return std::nullopt;
  }
  return fmt::format(
      "plane spawned as entity {} in the frame entity {} was freed, then replayed by killcams over the script model "
      "{}: live events {} (6 expected), past-ahead entry events {} (4 expected), past-behind entry events {}, exit "
      "events {}, resolved frames {}, missing tags {}, warnings {}",
      some_form(plane), script_model, some_form(respawned), live, ahead, behind, exits, stats.resolved_frames,
      stats.missing_tags, list_form(warnings));
}

namespace {

// Has a script play one effect on a moving script model and compares effect and tag, then checks
// the error for a tag the model lacks. The reuse check runs only after all of this passed, as it
// goes on with the same entity and events_state.
std::optional<std::string> script_model_phase(const BoltedScene& scene, const Fixtures& f, BoltedGame& game,
                                              nlohmann::json& metrics) {
  const auto started = game.start(f.effect, scene.model, scene.blast);
  if (!started) return started.error();
  const std::uint16_t entity = *started;

  events::EventState events_state;
  // The effect under test takes slot 0; the other 98 names stay empty.
  events_state.effect_names.assign(kEffectNameSlots, std::string());
  events_state.effect_names[0] = f.effect;
  {
    // This scan is the baseline. It has to come before the script plays the effect, so that the
    // event is new to events_state in the loop. An entity seen for the first time must not report
    // events.
    net::SnapshotFrame first = net::snapshot::new_frame();
    first.entities = game.visible_entities();
    if (!events::scan_snapshot(events_state, first).empty()) return std::string("a script model first seen replayed events");
  }
  if (auto failure = game.call("main", entity)) return failure;
  // Loaded after the call, so that a tag string the call adds is in the table when the loop scans
  // the event.
  load_tags(events_state, game);
  effects::ClientEffects state = fresh_effects(scene);
  std::uint64_t bolted = 0;
  effects::EffectDraws draws;
  // Seventeen frames cover 0 to 800 ms. The move is called at 500 ms, which leaves 300 ms of
  // motion to measure.
  for (std::int32_t p = 0; p <= 16; ++p) {
    const std::int32_t now = kFrame * p;
    game.set_level_time(now);
    if (p == 10) {
      if (auto failure = game.call("move", entity)) return failure;
    }
    game.run_mover(entity);
    net::SnapshotFrame frame = net::snapshot::new_frame();
    frame.number = static_cast<std::uint32_t>(p + 1);
    frame.server_time = now;
    frame.entities = game.visible_entities();
    bolted += play_events(state, events::scan_snapshot(events_state, frame));
    effects::clear_bolt_marks(state);
    if (p >= 2) {
      const auto placed = game.placement(entity);
      if (!placed) return std::string("script model vanished");
      // The placement comes from the game but the model index from the snapshot; an entity that
      // the snapshot lacks is drawn with index 0.
      const net::EntityState* carried = net::snapshot::find_entity(frame, entity);
      draw(state, scene.library, *scene.posed_model, entity, carried ? carried->model : 0, placed->first, placed->second);
    }
    effects::flush_pending(state, frame.entities, now);
    advance(scene, state, now, draws);
  }
  const effects::BoltStats& stats = state.bolt_stats;
  metrics["bolted_events"] = bolted;
  metrics["bolted_tag_displacement"] = json_number(stats.tag_displacement);
  metrics["bolted_element_displacement"] = json_number(stats.element_displacement);
  metrics["bolted_follow_error"] = json_number(stats.follow_error);
  metrics["bolted_model"] = scene.model;
  metrics["bolted_effect"] = f.effect;

  // call returns the failure's text, so here nullopt is the bad outcome.
  const std::optional<std::string> missing = game.call("missing", entity);
  if (!missing) return std::string("unknown-tag playfxontag unexpectedly succeeded");
  const std::string stock = fmt::format("tag 'unknown_tag' does not exist on entity with model '{}'", scene.model);
  // The message must name the tag and the model, and the survived field must be absent, as its
  // presence would mean that the script ran on after the error.
  const bool stock_error = missing->find(stock) != std::string::npos && !game.level_has_field("survived");
  metrics["bolted_unknown_tag_error"] = stock_error ? 1 : 0;
  if (bolted == 1 && stats.tag_displacement >= kLeastDisplacement && stats.element_displacement >= kLeastDisplacement &&
      stats.follow_error <= kMostFollowError && stock_error) {
    return check_bolted_reuse(game, scene, entity, events_state, metrics);
  }
  return fmt::format("bolted effect: events {}, tag displacement {}, element displacement {}, follow error {}, stock "
                     "missing-tag error {}",
                     bolted, stats.tag_displacement, stats.element_displacement, stats.follow_error, stock_error);
}

}  // namespace

// Splits the warnings into reports on the undrawn missile and the rest. A report has level Warn
// exactly, is recognised by bolt_entity_never_drawn and names entity 201. The same message for
// missile 200 goes to the others, which makes the missile phase fail.
MissileWarnings sort_missile_warnings(std::span<const logging::CapturedEvent> captured, std::uint64_t unplaced) {
  const auto is_report = [](const logging::CapturedEvent& e) {
    return e.level == logging::Level::Warn && effects::bolt_entity_never_drawn(e) &&
           e.field("entity") == std::to_string(kUndrawnMissile);
  };
  MissileWarnings sorted;
  for (const logging::CapturedEvent& e : captured) {
    if (is_report(e)) {
      ++sorted.unposed;
    } else if (is_warning(e)) {
      sorted.others.push_back(warning_text(e));
    }
  }
  // A report counts only if the statistics agree: with one warning but two unplaced bolts, unposed
  // becomes 0 and the caller's test for 1 fails.
  if (unplaced != 1) sorted.unposed = 0;
  return sorted;
}

// Picks the first effect, in name order, with an element that is placed relative to its effect,
// lives at least 1500 ms and spawns without delay. The sort makes the choice repeatable for the
// same content.
std::expected<std::string, std::string> bolted_effect(const content::ContentRegistry& content) {
  std::vector<const z::FxEffectDef*> defs;
  for (const content::ZoneIndex* index : {&content.common, &content.map}) {
    for (const auto& [key, entry] : index->effects) {
      // Borrowed pointers: the registry keeps ownership and outlives this call.
      if (entry.payload) defs.push_back(entry.payload.get());
    }
  }
  // Unnamed ones first, then by name: the index keeps no order of its own.
  std::ranges::stable_sort(defs, [](const z::FxEffectDef* a, const z::FxEffectDef* b) {
    // Two unnamed effects compare as equal, which keeps the order strict, and names are read only
    // where both exist. Among equal names the stable sort leaves the common zone's effect before
    // the map's.
    if (static_cast<bool>(a->name) != static_cast<bool>(b->name)) return !a->name;
    return a->name && *a->name < *b->name;
  });
  for (const z::FxEffectDef* def : defs) {
    const bool fits = std::ranges::any_of(*def->elems, [](const z::FxElemDef& elem) {
      return (elem.flags & kPlacementMask) == kEffectRelative && elem.life_span_msec.base >= kLongLifeMs &&
             elem.spawn_delay_msec.base == 0;
    });
    if (!fits) continue;
    // Unnamed effects are tried first, so a fitting one ends the search with an error even if a
    // named one would fit too.
    if (!def->name) return std::unexpected(std::string("bolted fixture effect has no name"));
    return *def->name;
  }
  return std::unexpected(std::string("no loaded long-lived effect-relative element for bolted fixture"));
}

std::expected<MissileChoice, std::string> bolted_missile(const content::ContentRegistry& content) {
  std::vector<std::string> names = content::iter_weapon_names(content);
  std::ranges::sort(names);
  // unique drops neighbouring duplicates only, so it depends on the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::optional<MissileChoice> first;
  for (const std::string& name : names) {
    const auto weapon = content::find_weapon(content, name);
    if (!weapon) continue;
    const z::SharedModel& model = z::weapon_roles::projectile_model(weapon->refs);
    if (!model || !model->name) continue;
    const content::SharedNames tags = content::find_slot7_info(content, *model->name);
    // The bolt needs a tag to sit on, so a weapon whose projectile model has no first tag name is
    // passed over without an error.
    if (!tags || tags->empty() || !tags->front()) continue;
    MissileChoice choice{name, *model->name, *tags->front()};
    // The preferred weapon wins wherever it stands in the order. Without it the loop runs to the
    // end and the first usable weapon by name is returned.
    if (name == kPreferredMissile) return choice;
    if (!first) first = std::move(choice);
  }
  if (first) return *std::move(first);
  return std::unexpected(std::string("no loaded weapon with a tagged projectile model"));
}

// Runs the phases in order; a failure among the missiles returns before the script is started. The
// fixtures live here until both phases are done, as the phases read the effect and missile names
// from them.
std::optional<std::string> check_bolted(models::ModelLibrary& library, std::shared_ptr<const z::GfxWorld> world,
                                        const sim::world::World& entity_world, const fx::Vec3& blast,
                                        nlohmann::json& metrics, BoltedGame& game) {
  const auto fixtures = choose_fixtures(library);
  if (!fixtures) return fixtures.error();
  const BoltedScene scene{.library = library,
                          .world = std::move(world),
                          .entity_world = entity_world,
                          .blast = blast,
                          .model = fixtures->model,
                          .posed_model = fixtures->posed_model,
                          .posed_plane = fixtures->posed_plane};
  if (auto failure = missile_phase(scene, *fixtures, metrics)) return failure;
  return script_model_phase(scene, *fixtures, game, metrics);
}

}  // namespace fx_selftest
