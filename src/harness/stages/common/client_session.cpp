/*
 * Judges a finished client run and supplies the steps that drive one. The check functions take the
 * run summary and return the first failure they meet, with check_run_report as the entry that
 * chains them. The session functions build on wait_alive and same_life, because a reading or an
 * action is worth little if the player died in the middle; in_one_life and record_in_one_life
 * repeat their work in that case. The step sequences at the end combine waits, clicks and
 * captures, and stop at the first step that fails.
 */
#include "harness/stages/common/client_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "util/ascii.h"

namespace harness::client_session {

using Json = nlohmann::json;
using stages::member_text;

// A step is listed unless its ok is true, so one without an ok counts as failed. A value that is
// no list gives an empty result, which looks like no failures; check_steps therefore tests for a
// list first.
std::vector<std::string> failed_step_list(const Json& steps) {
  std::vector<std::string> texts;
  if (!steps.is_array()) return texts;
  for (const Json& step : steps) {
    if (!stages::is_true(step, "ok")) texts.push_back(fmt::format("{} ({})", member_text(step, "step"), member_text(step, "note")));
  }
  return texts;
}

std::vector<std::string> material_failure_list(const Json& failures) {
  std::vector<std::string> texts;
  if (!failures.is_object()) return texts;
  for (const auto& [name, value] : failures.items()) {
    texts.push_back(fmt::format("{} ({})", name, value.is_string() ? value.get_ref<const std::string&>() : "?"));
  }
  return texts;
}

// Keeps the order and the duplicates of a: [1, 2, 2] against [1] gives [2, 2]. If b is no list,
// every entry of a is missing. Entries that only b has are not reported.
std::vector<Json> missing_entries(const Json& a, const Json& b) {
  std::vector<Json> missing;
  if (!a.is_array()) return missing;
  for (const Json& entry : a) {
    const bool seen = b.is_array() && std::ranges::any_of(b, [&](const Json& other) {
      return devctrl::protocol::json_equal(entry, other);
    });
    if (!seen) missing.push_back(entry);
  }
  return missing;
}

namespace {

using stages::member;

// A member that is missing reads as null.
const Json& at(const Json& object, std::string_view name) {
  // Static, so the returned reference stays valid after the call and lookups can be nested without
  // null tests. A reference to a found member lives only as long as the object it was read from.
  static const Json kNull;
  const Json* value = member(object, name);
  return value == nullptr ? kNull : *value;
}

std::string json_text(const Json& value) { return devctrl::protocol::to_text(value); }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  return fmt::format("{}", fmt::join(texts, separator));
}

std::string debug_list(const std::vector<Json>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const Json& value : values) texts.push_back(stages::debug_text(value));
  return "[" + joined(texts, ", ") + "]";
}

// An integer above 0 as a signed 64-bit value; an unsigned value past that range counts as 0.
bool is_positive_integer(const Json& value) {
  // The unsigned case comes first because the JSON library also answers true to is_number_integer
  // for unsigned values, and reading one above the signed maximum as int64 would turn it negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer() && value.get<std::int64_t>() > 0;
}

// Differs from is_positive_integer in the signed case only, where a negative value also counts;
// zero and unsigned values past the signed range are refused by both.
bool is_nonzero_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer() && value.get<std::int64_t>() != 0;
}

// Truncated toward zero, saturating at the type's bounds, NaN as 0.
std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  // As a double this literal rounds up to 2^63, the first value that no longer fits, and
  // converting that to int64 would be undefined; hence the comparison includes equality.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

util::Result<void> pass() { return {}; }

// menu_hud_after_the_prematch waits for the same four ids, written out there; a change here has to
// be made there too.
constexpr std::string_view kHudOwnerDraws[] = {"112", "117", "159", "150"};
constexpr std::int64_t kSprintBudgetCap = 16383;
constexpr std::uint64_t kSprintPerkBit = 0x400;

}  // namespace

// A missing error list passes, and entries that are not texts are ignored; all texts found go into
// one message.
util::Result<void> check_report_errors(const Json& gpu_health) {
  std::vector<std::string> errors;
  const Json& list = at(gpu_health, "errors");
  if (list.is_array()) {
    for (const Json& entry : list) {
      if (entry.is_string()) errors.push_back(entry.get<std::string>());
    }
  }
  if (!errors.empty()) return util::fail("graphics errors: " + joined(errors, "; "));
  return pass();
}

util::Result<void> check_render_report(const Json& document) {
  const Json& render = at(document, "render");
  const Json& materials = at(render, "material_failures");
  const Json& images = at(render, "image_failures");
  // Both containers must be present even when empty. A missing one would otherwise read as a run
  // without failures.
  if (!materials.is_object() || !images.is_array()) {
    return util::fail("the run reported no render record, so material and image failures were not checked");
  }
  if (!materials.empty()) {
    return util::fail(fmt::format("{} material(s) the renderer could not prepare, their draws skipped: {}",
                                  materials.size(), joined(material_failure_list(materials), ", ")));
  }
  if (!images.empty()) {
    return util::fail(fmt::format("{} image(s) did not load, drawn as placeholders: {}", images.size(), json_text(images)));
  }
  return pass();
}

util::Result<void> check_steps(const Json& document) {
  const Json& steps = at(document, "steps");
  // An empty list has no failed step and would pass below, so it is refused here.
  if (!steps.is_array() || steps.empty()) return util::fail("the run reported no steps, so nothing was exercised");
  const std::vector<std::string> failed = failed_step_list(steps);
  if (!failed.empty()) return util::fail("steps failed: " + joined(failed, ", "));
  return pass();
}

util::Result<void> check_torso_clips(const Json& net) {
  const Json& clips = at(net, "torso_clips");
  if (!clips.is_array()) return util::fail("the run reported no torso clips counter");
  const Json& frames = at(net, "remote_weapon_frames");
  // An empty clips list is a failure only if other players were seen handling weapons; with no
  // such frames there was nothing to animate.
  if (stages::is_positive_count(&frames) && clips.empty()) {
    return util::fail(fmt::format("other players handled weapons for {} frames but none ever played a torso animation",
                                  *stages::whole_count(&frames)));
  }
  return pass();
}

// Recomputes the budget from the inputs the HUD reported and compares the two: scale x 4 s x 1000,
// doubled with the perk, at most 16383 ms. A scale of 1.5 gives 6000 without the perk and 12000
// with it; a scale of 2.5 with the perk would be 20000 and is capped at 16383.
util::Result<void> check_sprint_budget(const Json& hud) {
  const Json& facts = at(hud, "sprint_facts");
  const Json& sprint = at(hud, "sprint");
  const Json& budget = sprint.is_array() && sprint.size() >= 2 ? sprint[1] : at(sprint, "");
  const Json& scale = at(facts, "scale");
  const Json& time = at(facts, "player_sprint_time");
  const Json& multiplier = at(facts, "perk_sprint_multiplier");
  const Json& perks = at(facts, "perks");
  if (!budget.is_number() || !scale.is_number() || !time.is_number() || !multiplier.is_number() ||
      !stages::whole_count(&perks)) {
    return util::fail("the HUD reported no sprint budget or its inputs");
  }
  const double sprint_time = time.get<double>();
  const double sprint_multiplier = multiplier.get<double>();
  // The formula below has 4 and 2 written into it, so it holds only for these values; any other
  // setting is reported as such and not as a wrong budget.
  if (sprint_time != 4.0 || sprint_multiplier != 2.0) {
    return util::fail(fmt::format("player_sprintTime {} / perk_sprintMultiplier {} are not the stock 4 / 2", sprint_time,
                                  sprint_multiplier));
  }
  const std::uint64_t perk_bits = *stages::whole_count(&perks);
  // Only this one bit decides: perks 0x480 contains it and doubles the budget, 0x380 does not.
  const int factor = (perk_bits & kSprintPerkBit) != 0 ? 2 : 1;
  const double scale_value = scale.get<double>();
  // Converted with saturation before the cap is applied, so an enormous scale ends at the cap and
  // not in an undefined conversion.
  const std::int64_t expected = std::min(saturating_int(scale_value * 4.0 * 1000.0 * factor), kSprintBudgetCap);
  const double have = budget.get<double>();
  // The expected value is truncated to whole milliseconds, so a difference of up to 1 ms either
  // way is accepted.
  if (std::abs(have - static_cast<double>(expected)) <= 1.0) return pass();
  return util::fail(fmt::format("sprint budget {} ms, but {} x scale {} x {} s x perk {} is {} (perks {:#x})", have,
                                json_text(at(facts, "weapon")), scale_value, sprint_time, factor, expected, perk_bits));
}

util::Result<void> check_hud_facts(const Json& hud) {
  if (!stages::is_true(hud, "live")) return util::fail("the HUD facts never went live");
  const Json& health = at(hud, "health");
  const Json& max_health = at(hud, "max_health");
  if (!is_positive_integer(health) || !is_positive_integer(max_health)) {
    return util::fail(fmt::format("health did not reach the client ({} of {})", json_text(health), json_text(max_health)));
  }
  // An empty clip fails here, which is why record_in_one_life waits for a reload to finish before
  // it writes the record.
  if (!is_nonzero_integer(at(at(hud, "weapon"), "clip"))) return util::fail("the HUD has no ammunition for the held weapon");
  const Json& map = at(hud, "map");
  if (!map.is_string() || map.get_ref<const std::string&>().empty()) {
    return util::fail("the map's minimap (setMiniMap) never reached the client");
  }
  if (auto sprint = check_sprint_budget(hud); !sprint) return sprint;
  const Json& drawn = at(hud, "drawn");
  for (const std::string_view id : kHudOwnerDraws) {
    if (!stages::is_positive_count(&at(drawn, id))) return util::fail(fmt::format("owner-draw {} never drew", id));
  }
  return pass();
}

// Expects the summary that finish_control_run builds, where net is the client's report section.
// Graphics, render and step failures come first, then whether the player spawned, then how the
// other players were drawn, and the HUD last. The first failure ends the check, so a later problem
// stays unreported until the earlier one is gone.
util::Result<void> check_run_report(const Json& document) {
  if (auto errors = check_report_errors(at(document, "gpu_health")); !errors) return errors;
  if (auto render = check_render_report(document); !render) return render;
  if (auto steps = check_steps(document); !steps) return steps;
  const Json& net = at(document, "net");
  if (!stages::is_true(net, "spawned")) return util::fail("the player never spawned (left floating as a spectator)");
  const Json& seen = at(net, "players_seen");
  const Json& drawn = at(net, "players_drawn");
  if (!seen.is_array() || !drawn.is_array()) return util::fail("the run reported no per-player draw counters");
  const Json& faults = at(net, "player_faults");
  if (faults.is_array() && !faults.empty()) {
    return util::fail("other players could not be drawn: " + debug_list(std::vector<Json>(faults.begin(), faults.end())));
  }
  // With nobody announced, the comparison below would find nothing missing and pass without having
  // tested any drawing.
  if (seen.empty()) return util::fail("the server announced no other player to draw");
  const std::vector<Json> never = missing_entries(seen, drawn);
  if (!never.empty()) {
    // never holds entries of seen only, so the subtraction cannot wrap. With seen [1, 2, 3] and
    // drawn [1], the text says 1 of the 3 and lists the other two.
    return util::fail(fmt::format("{} of the {} other players the server announced were ever drawn (never drawn: {})",
                                  seen.size() - never.size(), seen.size(), debug_list(never)));
  }
  if (auto torso = check_torso_clips(net); !torso) return torso;
  return check_hud_facts(at(document, "hud"));
}

// An item matches by its name or by the text it shows, both without regard to letter case, while
// the owning menu's name must match exactly. Hidden items are passed over, so the same text may
// occur on an invisible one.
bool menu_item_visible(const Json& menu_state, std::string_view menu, std::string_view text) {
  const Json& items = at(menu_state, "items");
  if (!items.is_array()) return false;
  for (const Json& item : items) {
    const Json& owner = at(item, "menu");
    if (!owner.is_string() || owner.get_ref<const std::string&>() != menu || !stages::is_true(item, "visible")) continue;
    const Json& name = at(item, "name");
    const Json& shown = at(item, "text");
    if (name.is_string() && util::iequals(name.get_ref<const std::string&>(), text)) return true;
    // Without the test for emptiness, an item that shows no text would match an empty wanted text.
    if (shown.is_string() && !shown.get_ref<const std::string&>().empty() &&
        util::iequals(shown.get_ref<const std::string&>(), text)) {
      return true;
    }
  }
  return false;
}

// Looks for the items in the top menu only, the last entry of the open list; the same item in a
// menu beneath does not count. The state is read once, so all names are judged against the same
// moment, and every problem is gathered before failing.
util::Result<void> open_menus(control::ControlSession& session, std::span<const std::string> wanted,
                              std::span<const std::string> refused) {
  auto menu = control::state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  const Json& open = at(*menu, "open");
  if (!open.is_array() || open.empty() || !open.back().is_string()) return util::fail("no menu is open");
  const std::string top = open.back().get<std::string>();
  std::vector<std::string> problems;
  for (const std::string& name : wanted) {
    if (!menu_item_visible(*menu, top, name)) problems.push_back("missing " + name);
  }
  for (const std::string& name : refused) {
    if (menu_item_visible(*menu, top, name)) problems.push_back("unexpected " + name);
  }
  if (!problems.empty()) return util::fail(fmt::format("{}: {}; open {}", top, joined(problems, ", "), json_text(open)));
  return pass();
}

// Returns the player section so that the caller can later hand it to same_life or wait_next_life.
// The deaths come from a second request and may be slightly newer than the player text in the same
// log line.
util::Result<Json> observe_player(control::ControlSession& session, std::vector<std::string>& log, std::string_view label) {
  auto player = control::state(session, "player");
  if (!player) return player;
  auto deaths = control::state_value(session, "hud.deaths");
  if (!deaths) return std::unexpected(std::move(deaths.error()));
  log.push_back(fmt::format("{}: player {}, deaths {}", label, json_text(*player), json_text(*deaths)));
  return player;
}

// Compares the spawn count as well as the alive flag, because a player who died and came back
// since the earlier reading is alive again but in another life. earlier must be a player section,
// such as the one wait_alive returns.
util::Result<void> same_life(control::ControlSession& session, const Json& earlier) {
  auto player = control::state(session, "player");
  if (!player) return std::unexpected(std::move(player.error()));
  const bool same = stages::is_true(*player, "alive") && stages::is_false(*player, "killcam") &&
                    devctrl::protocol::json_equal(at(*player, "spawn_count"), at(earlier, "spawn_count"));
  if (same) return pass();
  return util::fail(fmt::format("the observation changed life: {} -> {}", json_text(earlier), json_text(*player)));
}

namespace {

util::Result<Json> wait_alive_as(control::ControlSession& session, Json expectation) {
  using namespace std::chrono_literals;
  // While the player is dead the "player" section is the followed player's, who may well be alive; through
  // a kill-cam's replay it is the replayed killer's, alive and with no kill-cam entity, so the HUD's own
  // kill-cam flag is what says the replay is over.
  expectation["player.alive"] = true;
  expectation["player.killcam"] = false;
  expectation["hud.live.following"] = Json{{"ne", true}};
  expectation["hud.live.killcam"] = Json{{"ne", true}};
  if (auto back = control::expect_within(session, expectation, 60s, "the player did not come back to life"); !back) {
    return std::unexpected(std::move(back.error()));
  }
  // Read in a request of its own after the wait, so the player may have died in between; callers
  // that depend on the life compare again with same_life.
  return control::state(session, "player");
}

}  // namespace

util::Result<Json> wait_alive(control::ControlSession& session) { return wait_alive_as(session, Json::object()); }

// Asks for a spawn count above that of the ended life, so the old life cannot satisfy the wait:
// after count 3 it takes 4 or more. The client number is pinned as well, since the player section
// can be that of a followed player. A field missing from ended is not asked for, and with both
// missing this is the same as wait_alive.
util::Result<Json> wait_next_life(control::ControlSession& session, const Json& ended) {
  Json expectation = Json::object();
  if (const Json& client = at(ended, "client"); !client.is_null()) expectation["player.client"] = client;
  if (const Json& spawns = at(ended, "spawn_count"); spawns.is_number()) {
    expectation["player.spawn_count"] = Json{{"gt", spawns}};
  }
  return wait_alive_as(session, std::move(expectation));
}

util::Result<void> server_exec(control::ControlSession& session, std::string_view line) {
  auto reply = control::request(session, Json{{"cmd", "server"}, {"op", "exec"}, {"line", line}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Stops the bots before waiting for a living player, so that they do not kill the player again
// before body starts. Once they are stopped, each path goes through the command that sets them
// going again.
util::Result<void> with_bots_idle(control::ControlSession& session, const std::function<util::Result<void>()>& body) {
  if (auto idle = server_exec(session, "set bot_idle 1"); !idle) return idle;
  util::Result<void> ran;
  if (auto alive = wait_alive(session); !alive) ran = std::unexpected(std::move(alive.error()));
  // ran starts out as success, so body is skipped only when the wait for a living player failed.
  if (ran) ran = body();
  util::Result<void> active = server_exec(session, "set bot_idle 0");
  // The body's own failure is the more useful one and outranks a failure to restart the bots.
  if (!ran) return ran;
  return active;
}

// Repeats the actions only when they failed and the life changed meanwhile, three attempts at
// most. If they fail while the spawn count goes from 2 to 3, they run again; if the player is
// still in the same life, the failure is real and is returned at once. The actions must therefore
// bear being run again from their start.
util::Result<void> in_one_life(control::ControlSession& session, const std::function<util::Result<void>()>& actions) {
  for (int attempt = 1;; ++attempt) {
    auto life = wait_alive(session);
    if (!life) return std::unexpected(std::move(life.error()));
    util::Result<void> done = actions();
    if (done || attempt == 3 || same_life(session, *life)) return done;
  }
}

namespace {

// A reload under way empties the held weapon's clip until its last moment: the equipment run's launcher holds
// one shell, so its shot leaves the clip empty for the reload's 2.5 s of the player's weapon time, which on a
// loaded machine outlasts the stage's pause and its reading. The record waits for the reload to end; a clip
// that stays empty (no rounds left) is recorded as it is, for the judgement to name.
constexpr std::chrono::seconds kReloadWindow{30};

util::Result<void> wait_reloaded(control::ControlSession& session) {
  control::WaitOutcome outcome = control::wait(session, Json{{"hud.report.weapon.clip", Json{{"ne", 0}}}}, kReloadWindow);
  // Only an error of the wait itself is passed on; a clip still empty when the window closes lets
  // the caller carry on.
  if (auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(std::move(*error));
  return {};
}

}  // namespace

// Writes the record and then asks whether the player is still in the life that was waited for; if
// not, it waits for a new life and writes again under the same name. The third record is kept
// whatever the life, so a judgement of it may still find a dead player.
util::Result<Json> record_in_one_life(control::ControlSession& session, std::string_view file_name) {
  // On a loaded machine three bots kill often enough that reading again alone still ended runs with a dead
  // player's record; bots held still cannot. A client on someone else's server has no bots to hold, and
  // keeps to reading again.
  const bool held = static_cast<bool>(server_exec(session, "set bot_idle 1"));
  util::Result<Json> summary = util::fail("the run's record was not written");
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto life = wait_alive(session);
    if (life) {
      // Leaves the loop with break, not return, so that the bots are released below.
      if (auto reloaded = wait_reloaded(session); !reloaded) {
        summary = std::unexpected(std::move(reloaded.error()));
        break;
      }
    }
    summary = stages::finish_control_run(session, file_name);
    // If no living player could be had, one record is still written for the judgement to read, and
    // there is no further attempt.
    if (!life || !summary || same_life(session, *life)) break;
  }
  if (held) (void)server_exec(session, "set bot_idle 0");
  return summary;
}

// The ok and id members of a reply are ignored whatever they hold. A key the earlier reply lacked
// counts as changed; a key that has vanished goes unnoticed, since the caller can ask only about
// keys it has.
bool entry_changed(std::string_view key, const Json& value, const Json& earlier) {
  if (key == "ok" || key == "id") return false;
  const Json* before = member(earlier, key);
  return before == nullptr || !devctrl::protocol::json_equal(*before, value);
}

// Tests three start arguments by their effects: +connect by the joined server, +set by cg_fov, and
// +exec by a cvar that must read "ran". The cvars are asked for only after the join, which may
// take up to 120 s.
util::Result<void> check_command_line(control::ControlSession& session) {
  using namespace std::chrono_literals;
  if (auto joined_server = control::expect_within(session, Json{{"net.connected", true}}, 120s, "+connect did not join the server");
      !joined_server) {
    return std::unexpected(std::move(joined_server.error()));
  }
  auto fov = control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_fov"}});
  if (!fov) return std::unexpected(std::move(fov.error()));
  // The value must be the text "75"; a JSON number 75 would be refused.
  if (const Json& value = at(*fov, "value"); !(value.is_string() && value.get_ref<const std::string&>() == "75")) {
    return util::fail("+set cg_fov 75 did not outrank the profile's config: cg_fov is " + json_text(value));
  }
  auto exec = control::request(session, Json{{"cmd", "cvar"}, {"name", "zz_cmdline_exec"}});
  if (!exec) return std::unexpected(std::move(exec.error()));
  if (const Json& value = at(*exec, "value"); !(value.is_string() && value.get_ref<const std::string&>() == "ran")) {
    return util::fail("+exec did not run the file: zz_cmdline_exec is " + json_text(value));
  }
  return pass();
}

// Looks at the weapon before the deadline, so a weapon already in hand is accepted even with a
// limit of zero. Any name that begins with the prefix will do. On failure, missed gets the last
// value read, which need not be a text, and words the message.
util::Result<void> poll_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit,
                               WeaponDeadline deadline, const std::function<std::string(const Json&)>& missed) {
  using namespace std::chrono_literals;
  const platform::Clock& clock = *session.timing().clock;
  const auto until = clock.now() + limit;
  for (;;) {
    auto weapon = control::state_value(session, "player.weapon");
    if (!weapon) return std::unexpected(std::move(weapon.error()));
    if (weapon->is_string() && weapon->get_ref<const std::string&>().starts_with(prefix)) return {};
    const auto now = clock.now();
    // The two modes differ only when the time is exactly at the limit: with reached, a look at 1.0
    // s of a 1 s limit fails, while otherwise one more wait and one more look follow.
    if (deadline == WeaponDeadline::reached ? now >= until : now > until) return util::fail(missed(*weapon));
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }
}

namespace {

using namespace std::chrono_literals;

// Turns the reply of a wait into a plain success or failure, so that it can end a step body;
// clicked does the same for the point a click returns.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<void> clicked(util::Result<control::Point> point) {
  if (!point) return std::unexpected(std::move(point.error()));
  return {};
}

}  // namespace

// Needs both flags at once in the same expectation: spawned alone would also hold for a player who
// has died since.
util::Result<void> wait_spawn(control::ControlSession& session) {
  return held(control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                     "the player did not spawn"));
}

util::Result<void> spawn_step(control::ControlSession& session, std::string_view name) {
  return control::check_step(session, name, [&] { return wait_spawn(session); });
}

util::Result<void> capture_step(control::ControlSession& session, std::string_view name, std::string_view capture) {
  return control::check_step(session, name, [&] { return stages::capture_step(session, capture); });
}

// Opens the menu through its key bind, checks its items, takes the picture and closes it with
// Escape. The order matters: the items and the picture need the open menu, and the last wait makes
// sure that what follows does not start with the menu still up.
util::Result<void> direct_in_game_menu(control::ControlSession& session) {
  return control::check_step(session, "direct in-game menu", [&]() -> util::Result<void> {
    if (auto tapped = control::key_bind(session, "togglemenu", control::Action::Tap); !tapped) return tapped;
    // Any first entry in the open list is enough here; open_menus then looks at what the top menu
    // shows.
    if (auto opened = held(control::expect_within(session, Json{{"menu.open.0", Json{{"exists", true}}}}, 5s,
                                                  "the in-game menu did not open on the menu key"));
        !opened) {
      return opened;
    }
    // The map's display name must be shown; a bare "@" is a localize reference that found no text.
    const std::string wanted[] = {"Ruins"};
    const std::string refused[] = {"@"};
    if (auto items = open_menus(session, wanted, refused); !items) return items;
    if (auto shot = control::capture(session, "direct_menu"); !shot) return std::unexpected(std::move(shot.error()));
    if (auto tapped = control::key(session, "escape", control::Action::Tap); !tapped) return tapped;
    return held(control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 5s,
                                       "Escape did not close the in-game menu"));
  });
}

// Goes from the main menu to a living player by clicks alone, after one console command that sets
// the game type. Each click that opens a menu is followed by a wait for that menu, since the next
// item cannot be clicked before it is there.
util::Result<void> stock_menu_spawn(control::ControlSession& session) {
  return control::check_step(session, "stock menu spawn", [&]() -> util::Result<void> {
    // Set before the server is created, while the choice can still affect the match that Start
    // begins.
    if (auto typed = control::console_command(session, "set ui_netGametypeName war"); !typed) return typed;
    if (auto picked = clicked(control::click_menu_item(session, "Start New Server")); !picked) return picked;
    if (auto opened = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "createserver"}}}}, 20s,
                                                  "Start New Server did not open the create-server menu"));
        !opened) {
      return opened;
    }
    if (auto picked = clicked(control::click_menu_item(session, "Start")); !picked) return picked;
    // The click on Start sets the listen server going, so this limit is much longer than the ones
    // for menus that open within a running game.
    if (auto team = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}}, 90s,
                                                "the listen server's team menu did not open"));
        !team) {
      return team;
    }
    // The client drops a click on a menu the server opened a moment before: the team menu is given a moment
    // first, as the class menu is.
    if (auto ran = control::wait_frames(session, 500ms); !ran) return ran;
    if (auto picked = clicked(control::click_menu_item(session, "auto_assign")); !picked) return picked;
    if (auto classes = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                                   "the class menu did not open after the team was picked"));
        !classes) {
      return classes;
    }
    if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
    if (auto picked = clicked(control::click_menu_item(session, "Assault")); !picked) return picked;
    return wait_spawn(session);
  });
}

util::Result<void> menu_hud_after_the_prematch(control::ControlSession& session) {
  // These are the ids check_hud_facts later requires in the record. Waiting until each has drawn
  // at least once also keeps menu_steps from taking its picture before the HUD is up.
  return control::check_step(session, "menu HUD after the prematch", [&] {
    const Json drawn{{"hud.report.drawn.112", Json{{"ge", 1}}},
                     {"hud.report.drawn.117", Json{{"ge", 1}}},
                     {"hud.report.drawn.159", Json{{"ge", 1}}},
                     {"hud.report.drawn.150", Json{{"ge", 1}}}};
    return held(control::expect_within(session, drawn, 30s, "the weapon and compass HUD never drew after the prematch"));
  });
}

// The plain picture is taken before the in-game menu is opened, so the menu cannot cover the
// scene. The 3 s of frames let the view run on after the spawn.
util::Result<void> direct_steps(control::ControlSession& session) {
  if (auto spawned = spawn_step(session, "spawn"); !spawned) return spawned;
  if (auto ran = control::wait_frames(session, 3s); !ran) return ran;
  if (auto shot = capture_step(session, "direct capture", "direct"); !shot) return shot;
  return direct_in_game_menu(session);
}

// The captured picture depends on both steps before it: the spawn through the menus and the HUD
// having drawn. A failure in either returns early and leaves no picture.
util::Result<void> menu_steps(control::ControlSession& session) {
  if (auto spawned = stock_menu_spawn(session); !spawned) return spawned;
  if (auto hud = menu_hud_after_the_prematch(session); !hud) return hud;
  if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
  return capture_step(session, "menu capture", "menus");
}

// Lets the client run for 8 s after the spawn before the picture, longer than the 3 s in
// direct_steps.
util::Result<void> objective_steps(control::ControlSession& session) {
  if (auto spawned = spawn_step(session, "objective spawn"); !spawned) return spawned;
  if (auto ran = control::wait_frames(session, 8s); !ran) return ran;
  return capture_step(session, "objective capture", "objectives");
}

}  // namespace harness::client_session
