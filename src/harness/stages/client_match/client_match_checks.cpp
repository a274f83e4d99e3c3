// The judgement of a match's client.json: connection, body, movement, prediction, drawing, firing, recoil,
// damage, sound, effects and script errors, in one fixed order.
#include <cstdint>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/json_member.h"
#include "harness/report/frag_suicide.h"
#include "harness/stages/client_match/client_match.h"
#include "util/decimal.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;


// Renders the JSON value as it stands in the report, so a member that is absent shows up in a
// message as "null" instead of breaking the formatting.
std::string json_text(const Json& value) { return value.dump(); }

// A missing member arrives here as null and counts as empty. The callers use that both ways: no
// player_attachments is a failure, while no failed sound list is a pass.
bool non_empty_list(const Json& value) { return value.is_array() && !value.empty(); }
bool non_empty_object(const Json& value) { return value.is_object() && !value.empty(); }

// Reads a count strictly: text, negatives and floating values give nullopt, so 2.0 is refused
// although it is whole. The second test is needed because a Json built from a C++ int holds a
// signed integer, which is_number_unsigned does not accept.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// Keeps fractions that {:.0f} would round away: a count of 1799.5 against a limit of 1800 prints
// as 1799.5, not as a puzzling 1800.
std::string num(double value) { return util::shortest_double(value); }

}  // namespace

// Steps one key at a time and keeps going after a miss, since a lookup in anything but an object
// gives null again. An empty path returns the value itself. The result is a reference, so the
// report must outlive it.
const Json& json_at(const Json& value, std::span<const std::string_view> keys) {
  const Json* at = &value;
  for (const std::string_view key : keys) at = &control::member_or_null(*at, key);
  return *at;
}

// Strict on type: the text "true" and the number 1 both read as false, so a flag written in the
// wrong type fails its check.
bool flag_at(const Json& value, std::span<const std::string_view> keys) {
  const Json& at = json_at(value, keys);
  return at.is_boolean() && at.get<bool>();
}

// A missing or non-numeric member becomes 0 and is not recorded anywhere, unlike
// ReportSection::counter, whose missing names end up in the verdict. Use it where 0 already gives
// the right outcome, or test the member's presence as well.
double number_at(const Json& value, std::span<const std::string_view> keys) {
  const Json& at = json_at(value, keys);
  return at.is_number() ? at.get<double>() : 0;
}

// Returns a failure text, or nullopt when the count is present and zero. An unreadable count is a
// failure of its own, so a client that stops reporting it cannot pass by silence.
std::optional<std::string> precache_warmup(const Json& report) {
  const auto entries = non_negative_integer(json_at(report, {"precache", "in_game_entries"}));
  if (!entries) return "the client reported no precache counts (precache.in_game_entries in client.json)";
  if (*entries == 0) return std::nullopt;
  return fmt::format("frames of play prepared {} warm-up entries of the server's precache list ({:.0f} ms): the load "
                     "screen left them",
                     *entries, number_at(report, {"precache", "in_game_ms"}));
}

// Counts the sites whose message and place both equal the known pair, then caps that at the number
// of frag suicides the server counted. Two matching sites with one suicide excuse one error; the
// other remains a failure.
std::uint64_t frag_suicide_errors(const Json& server) {
  std::uint64_t sites = 0;
  const Json& errors = json_at(server, {"script_error_sites"});
  if (errors.is_array()) {
    for (const Json& site : errors) {
      const Json& message = json_at(site, {"message"});
      const Json& at = json_at(site, {"at"});
      if (message.is_string() && message.get_ref<const std::string&>() == kFragSuicideError && at.is_string() &&
          at.get_ref<const std::string&>() == kFragSuicideSite) {
        ++sites;
      }
    }
  }
  // Without a usable suicide count nothing is excused, however many sites match.
  const auto suicides = non_negative_integer(json_at(server, {"stats", "frag_suicides"}));
  return suicides ? std::min(sites, *suicides) : 0;
}

// Passes when both counts are readable, the first is not zero and it has reached the second: 40 of
// 40 passes, 39 of 40 fails. 0 of 0 fails too, because a match that named no effect proves
// nothing.
std::optional<std::string> effect_names(const Json& fx) {
  const Json& at_gamestate = json_at(fx, {"names_at_gamestate"});
  const Json& by_end = json_at(fx, {"names"});
  const auto named = non_negative_integer(at_gamestate);
  const auto total = non_negative_integer(by_end);
  if (named && total && *named != 0 && *named >= *total) return std::nullopt;
  // Prints the raw members instead of the parsed counts, so a missing or mistyped one can be seen
  // in the message.
  return fmt::format("the gamestate did not name every effect: {} named when it completed, {} by the end",
                     json_text(at_gamestate), json_text(by_end));
}

// Accepts either a list of names or an object keyed by name. Entries of a list that are not text
// are skipped, so ["b", 3, "c"] gives "b, c", and a list with no text at all counts as nothing
// missing.
std::optional<std::string> names_missing(std::string_view prefix, const Json& value) {
  std::vector<std::string> names;
  if (value.is_array()) {
    for (const Json& entry : value) {
      if (entry.is_string()) names.push_back(entry.get<std::string>());
    }
  } else if (value.is_object()) {
    // The values are ignored. nlohmann's default object keeps its keys sorted, so the message
    // lists them alphabetically.
    for (const auto& [key, entry] : value.items()) names.push_back(key);
  }
  if (names.empty()) return std::nullopt;
  return fmt::format("{} names missing: {}", prefix, fmt::join(names, ", "));
}

// Runs the checks from top to bottom and appends a text for each fault without stopping at the
// first. Callers can see the order of the texts, and the tests compare it exactly, so a moved
// check changes the result. A missing counter reads as NaN, which makes the threshold comparisons
// below false; it is reported through the missing lists at the end instead.
MatchVerdict check_match_report(const Json& report, std::span<const double> frame_costs, const PhaseTable& phases) {
  MatchVerdict verdict;
  auto& failures = verdict.failures;
  ReportSection net = ReportSection::of(report, "net");
  ReportSection server = ReportSection::of(report, "server");
  const Json& net_json = net.section;

  // The counters several checks share are read first, so the missing list names them in this order.
  const double snapshots = net.counter({"snapshots"});
  const double corrections = net.counter({"prediction_corrections"});
  const double predictions = net.counter({"predictions"});
  const double moved = net.counter({"moved"});
  const double path = net.counter({"path"});
  const double seen = net.counter({"players_seen_max"});
  const double shots = server.counter({"person", "shots"});
  const double hits = server.counter({"person", "hits"});
  // Copied as read, so a missing counter leaves NaN in the verdict rather than a zero that would
  // look like a real count.
  verdict.shots = shots;
  verdict.hits = hits;

  if (!flag_at(net_json, {"connected"})) failures.emplace_back("the client never connected");
  if (!flag_at(net_json, {"spawned"})) failures.emplace_back("the server never gave the player a body");
  // Both measures must be low to fail: 50 moved with a path of 600 passes, with a path of 400 it
  // fails.
  if (moved < 100 && path < 500) failures.push_back(fmt::format("the player barely moved ({:.0f} units walked)", path));
  if (seen < 4) failures.push_back(fmt::format("at most {} other players drawn of {} bots", num(seen), kMatchBots));
  if (snapshots < 1800) failures.push_back(fmt::format("only {} snapshots in {} s", num(snapshots), kMatchSeconds));
  // Allows up to one correction in seven predictions: 14 of 100 gives 98 and passes, 15 gives 105
  // and fails. Zero predictions needs its own test, because 0 > 0 would let it through.
  if (predictions == 0 || 7 * corrections > predictions) {
    failures.push_back(fmt::format("the server corrected {} of {} predictions", num(corrections), num(predictions)));
  }
  {
    const double median = number_at(net_json, {"cmd_minus_drawn_ms", "median"});
    const double p95 = number_at(net_json, {"cmd_minus_drawn_ms", "p95"});
    // The sign shows the direction of the offset, so the size is compared: a median of -36 fails
    // the limit of 35. The object test catches an absent measurement, whose two numbers would read
    // as a perfect 0.
    if (std::abs(p95) > 50 || std::abs(median) > 35 || !json_at(net_json, {"cmd_minus_drawn_ms"}).is_object()) {
      failures.push_back(fmt::format("the usercmds were stamped a median {:.0f} ms (95th percentile {:.0f}) from the "
                                     "time the others were drawn at (antilag judges shots at the stamp)",
                                     median, p95));
    }
  }
  {
    const double jerk = number_at(net_json, {"eye_speed", "over_twice_median"});
    // An absent eye_speed reads as 0 and passes here, in contrast to the stamp check above. The
    // value is a fraction, so 0.025 is printed as 2.5%.
    if (jerk > 0.02 && json_at(net_json, {"eye_speed"}).is_object()) {
      failures.push_back(fmt::format(
          "{:.1f}% of the drawn frames moved the eye over twice as fast as the median: the view is jerky", jerk * 100));
    }
  }
  for (std::string& text : frame_pacing(report, frame_costs, phases, true)) failures.push_back(std::move(text));
  if (auto text = precache_warmup(report)) failures.push_back(std::move(*text));

  {
    const double snaps = net.counter({"view", "stair_snaps"});
    const double frames = net.counter({"view", "stair_frames"});
    if (snaps > 0) {
      failures.push_back(fmt::format("{} of {} stair steps jumped the drawn eye instead of easing it (last: logical "
                                     "jump, drawn jump, offset, dt = {})",
                                     num(snaps), num(frames), json_text(json_at(net_json, {"view", "stair_last_snap"}))));
    }
  }
  {
    const double steps = net.counter({"view", "steps"});
    const double step_max = net.counter({"view", "step_max"});
    // The maximum is judged only once a step was climbed; a match on flat ground has nothing to
    // smooth and passes. The lean and landing checks follow the same pattern.
    if (steps >= 1 && step_max <= 0) failures.emplace_back("the player climbed steps but the camera never smoothed one");
  }
  {
    const double lean_frames = net.counter({"view", "lean_frames"});
    const double lean_max = net.counter({"view", "lean_max"});
    if (lean_frames >= 1 && lean_max < 1) failures.emplace_back("the player leaned but the camera did not move sideways");
  }
  {
    const double landings = net.counter({"view", "landings"});
    const double dip_max = net.counter({"view", "dip_max"});
    if (landings >= 1 && dip_max <= 0) failures.emplace_back("the player landed from a jump but the view never dipped");
  }
  if (net.counter({"viewmodel_frames"}) < 90) failures.emplace_back("the first-person weapon was hardly drawn");
  if (const Json& without = json_at(net_json, {"weapons_without_models"}); non_empty_object(without)) {
    failures.push_back(fmt::format("weapons without a model: {}", json_text(without)));
  }
  {
    const double models_seen = net.counter({"script_models_seen"});
    const double models_drawn = net.counter({"script_models_drawn"});
    // Zero seen is handled first, since 0 seen and 0 drawn would otherwise pass the comparison
    // that follows.
    if (models_seen < 1) {
      failures.emplace_back("the server published no script_model for the client to draw");
    } else if (models_seen > models_drawn) {
      failures.push_back(fmt::format("{} of {} script_models drawn; models missing: {}", num(models_drawn),
                                     num(models_seen), json_text(json_at(net_json, {"script_models_unloaded"}))));
    }
  }
  // Skipped when no other player was drawn, because the player count check has already reported
  // that.
  if (seen >= 1 && !non_empty_list(json_at(net_json, {"player_attachments"}))) {
    failures.emplace_back("players were drawn but none carried a model the scripts attached");
  }
  {
    const double errors = server.counter({"script_errors"});
    const std::uint64_t excused = frag_suicide_errors(server.section);
    // Excused errors still leave a note, so they stay visible in the verdict without failing the
    // match.
    if (excused > 0) {
      verdict.notes.push_back(fmt::format(
          "{} stock-script error(s) at {} from a frag suicide, which the stock scripts raise too (#539)", excused,
          kFragSuicideSite));
    }
    // Only the remainder counts: 2 errors with 1 excused reports 1. If more are excused than were
    // counted the difference is negative and passes.
    if (errors - static_cast<double>(excused) > 0) {
      failures.push_back(fmt::format("{} script runtime errors on the server", num(errors - static_cast<double>(excused))));
    }
  }

  if (shots < 1) {
    failures.push_back(fmt::format(
        "the player never fired a shot the server ran ({} frames alive with an enemy in sight, {} attack cmds)",
        num(number_at(net_json, {"target_frames"})), num(number_at(net_json, {"attack_cmds"}))));
  }
  // Not simply the else of the test above: when the shots counter is missing, both comparisons are
  // false and neither block runs. The kick counters are read inside, so they are not demanded of a
  // match without shots.
  if (shots >= 1) {
    if (net.counter({"view_kick_max"}) <= 0) failures.emplace_back("shots were fired but the view never kicked");
    if (net.counter({"view_kick_in_cmd_max"}) <= 0) failures.emplace_back("shots were fired but no cmd carried the kick");
    if (net.counter({"view_kick_settled"}) < 1) failures.emplace_back("the view kicked but never came back to rest");
  }
  // A gun without a spring has no recoil to measure, so the whole block is skipped for it.
  // Settling is asked only after the recoil has moved, which keeps one fault from giving two
  // texts.
  if (net.counter({"gun_speed_given"}) > 0 && flag_at(net_json, {"gun_has_spring"})) {
    if (net.counter({"gun_recoil_max"}) <= 0) {
      failures.emplace_back("shots kicked the gun but its recoil never moved");
    } else if (net.counter({"gun_recoil_settled"}) < 1) {
      failures.emplace_back("the gun recoiled but never came back to rest");
    }
  }
  {
    const double events = net.counter({"damage_events"});
    const double flash_max = net.counter({"damage_flash_max"});
    const double wedges_max = net.counter({"damage_wedges_max"});
    verdict.damage_events = events;
    // Either sign is enough: a flash of any strength or one whole wedge. It fails when both are
    // absent, as with a flash of 0 and 0.5 wedges.
    if (events >= 1 && flash_max <= 0 && wedges_max < 1) {
      failures.push_back(fmt::format("the player state counted {} hits but the HUD showed neither a flash nor a damage "
                                     "wedge",
                                     num(events)));
    }
  }

  const Json& sound = json_at(net_json, {"sound"});
  // Without tables no sound can start, so one failure with the reported error replaces the series
  // of checks in the else branch.
  if (!flag_at(sound, {"ready"})) {
    failures.push_back(fmt::format("the sound tables never loaded: {}", json_text(json_at(sound, {"error"}))));
  } else {
    const double started = net.counter({"sound", "started"});
    if (started < 50) failures.push_back(fmt::format("only {} sounds started", num(started)));
    // Adds up the named channels, so a sound on either of a pair satisfies the check. The span
    // points into the argument list, which lives until the call returns; it must not be stored.
    const auto heard = [&](std::initializer_list<std::string_view> channels) {
      return channel_sum(sound, std::span(channels.begin(), channels.size()));
    };
    if (heard({"weapon", "weapon2d"}) < 1) failures.emplace_back("no weapon fire was heard");
    if (heard({"body", "body2d"}) < 1) failures.emplace_back("no footsteps were heard");
    if (heard({"ambient", "music"}) < 1) failures.emplace_back("neither the map's ambience nor music played");
    if (net.counter({"sound", "lost_commands"}) > 0) failures.emplace_back("the mixer's command queue overflowed");
    if (const Json& failed = json_at(sound, {"failed"}); non_empty_list(failed)) {
      failures.push_back(fmt::format("sound files failed: {}", json_text(failed)));
    }
    if (auto text = names_missing("sound", json_at(sound, {"missing"}))) failures.push_back(std::move(*text));
  }

  // The event and effect numbers from here on come through number_at, so an absent one counts as 0
  // and fails its check directly instead of appearing in the missing list.
  const double impacts = number_at(net_json, {"events", "bullet_impact"});
  if (shots >= 1 && impacts < 1) failures.emplace_back("shots were fired but the client saw no bullet impact event");
  const double flesh = number_at(net_json, {"fx", "flesh_hits"});
  if (hits >= 1 && flesh < 1) failures.emplace_back("enemies were hit but the client saw no bullet impact on flesh");
  const double blood = number_at(net_json, {"fx", "played", "blood"});
  if (flesh >= 1 && blood < 1) failures.push_back(fmt::format("{} impacts on players drew no blood", num(flesh)));
  // With the check above this leaves a range: for 10 flesh impacts, 1 to 10 blood effects pass, 0
  // and 11 fail.
  if (flesh < blood) {
    failures.push_back(
        fmt::format("{} blood effects for {} impacts on players: one impact draws one", num(blood), num(flesh)));
  }
  {
    // Stands outside the sound block, so it also runs when the tables never loaded and then adds a
    // second failure.
    const std::string_view channels[] = {"bulletimpact"};
    if (impacts >= 1 && channel_sum(sound, channels) < 1) {
      failures.push_back(fmt::format("{} bullet impacts reached the client but none was heard: {}", num(impacts),
                                     json_text(json_at(sound, {"by_channel"}))));
    }
  }
  const double fires = number_at(net_json, {"events", "weapon_fire"});
  if (shots >= 1 && fires < 1) failures.emplace_back("shots were fired but the client saw no weapon fire event");
  if (fires >= 1 && number_at(net_json, {"fx", "played", "muzzle_flash"}) < 1) {
    failures.emplace_back("weapons fired but no muzzle flash played");
  }
  // An impact may play under any of these three names, so they are summed before asking whether
  // one played at all.
  const double played = number_at(net_json, {"fx", "played", "bullet_impact"}) +
                        number_at(net_json, {"fx", "played", "bullet_impact_flesh"}) +
                        number_at(net_json, {"fx", "played", "bullet_impact_noblood"});
  if (impacts >= 1 && played < 1) failures.emplace_back("bullet impacts happened but none played an effect");
  if (played >= 1 && number_at(net_json, {"fx", "quads_max"}) < 1) {
    failures.emplace_back("impact effects played but no sprite was ever drawn");
  }
  const Json& fx = json_at(net_json, {"fx"});
  if (const Json& look = json_at(fx, {"look_missing"}); non_empty_list(look)) {
    failures.push_back(fmt::format("vision or shock files the scripts named are missing: {}", json_text(look)));
  }
  if (auto text = names_missing("effect", json_at(fx, {"missing"}))) failures.push_back(std::move(*text));
  if (auto text = effect_names(fx)) failures.push_back(std::move(*text));
  if (const double faults = net.counter({"skin_faults"}); faults > 0) {
    failures.push_back(
        fmt::format("{} skinned surfaces had vertices outside their model (stretched triangles)", num(faults)));
  }
  // Must stay after the last counter read: the section collects missing names as counters are
  // asked for, and a later read would not be listed.
  if (auto text = missing_counters_text(net)) failures.push_back(std::move(*text));
  if (auto text = missing_counters_text(server)) failures.push_back(std::move(*text));
  return verdict;
}

}  // namespace harness::client_match
