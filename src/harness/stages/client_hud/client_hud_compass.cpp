/*
 * Makes a bot near the person fire an unsilenced weapon, a silenced one and a grenade, and
 * compares the client's compass counters before and after each. The unsilenced shots must raise
 * the fire pings and drawn marks; the other two must leave the counters as they were. An attempt
 * spoiled by a death is repeated, while a wrong result on a valid attempt is final. Bot and server
 * settings are put in place before the tests and put back before their result is reported, so a
 * failed test still goes through the restoring steps.
 */
#include "harness/stages/client_hud/client_hud_compass.h"

#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Shared by the weapon and grenade tests. Each attempt places the bot anew, and only spoiled
// attempts use up the count.
constexpr int kAttempts = 3;

// Growth of a running counter, held at 0 when it went back: 5 to 8 gives 3, and 8 to 5 gives 0
// where plain unsigned subtraction would wrap to a huge number.
std::uint64_t rise(std::uint64_t before, std::uint64_t after) { return after > before ? after - before : 0; }

// One attempt goes through placing the bot, raising the weapon, settling, reading a baseline,
// firing and reading again. The bot is checked after each phase, and the person at the end,
// because counters are worth judging only if both lived through the same spawn. The judgement
// itself belongs to judge_fire_pings.
util::Result<std::string> weapon_ping_test(control::ControlSession& session, std::uint64_t person, std::uint64_t bot,
                                           std::string_view label, std::string_view weapon, bool ping_wanted) {
  // Reasons of spoiled attempts. They become the error if all attempts are spent, or an addition
  // to the note if a later one succeeds.
  std::vector<std::string> dead;
  // Declared outside the loop so that whatever place_bot leaves in it carries over to the next
  // attempt.
  std::size_t counter = 0;
  const platform::Clock& clock = *session.timing().clock;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto person_before = wait_person_alive(session, person);
    if (!person_before) return std::unexpected(std::move(person_before.error()));
    if (auto back = wait_bot_respawn(session, bot, label); !back) return std::unexpected(std::move(back.error()));
    auto placement = place_bot(session, bot, person, *person_before, counter);
    if (!placement) return std::unexpected(std::move(placement.error()));
    // The placement is either Lost, which spends this attempt, or Placed with the bot's record at
    // its spot. Errors were already returned above.
    if (const auto* lost = std::get_if<Lost>(&*placement)) {
      dead.push_back(fmt::format("attempt {}: {}", attempt, lost->why));
      continue;
    }
    const Json placed = std::get<Placed>(*placement).record;
    // Sent with a last argument of 0 for the raising phase; the command that must produce shots
    // follows later with 500. The loop below waits until the server reports the weapon in the
    // bot's hands.
    if (auto raised = server_exec(session, fmt::format("devbotfire {} {} 0", bot, weapon)); !raised) {
      return std::unexpected(std::move(raised.error()));
    }
    const auto began = clock.now();
    std::optional<Json> raised;
    bool died = false;
    for (;;) {
      auto record = server_client(session, bot);
      if (!record) return std::unexpected(std::move(record.error()));
      // Being alive is not enough: a bot could die and respawn between two polls half a second
      // apart. The comparison with the placed record catches that.
      if (!alive(*record) || !same_spawn(*record, placed)) {
        dead.push_back(fmt::format("attempt {}: bot {} died at its spot raising {}: placed: {}; now: {}", attempt, bot,
                                   weapon, describe_client(placed), describe_client(*record)));
        died = true;
        break;
      }
      if (member_or_null(*record, "weapon_name") == Json(weapon)) {
        raised = std::move(*record);
        break;
      }
      // A living bot that does not raise the weapon within 6 s fails the test outright, since this
      // is no death that another attempt could get round.
      if (clock.now() - began > 6s) {
        return util::fail(fmt::format("{}: bot {} never raised {}: {}; placed: {}", label, bot, weapon,
                                      describe_client(*record), describe_client(placed)));
      }
      if (auto paused = control::wait_frames(session, 500ms); !paused) return std::unexpected(std::move(paused.error()));
    }
    if (died) continue;
    // The baseline is read only after this pause, so pings and marks counted while the weapon came
    // up are already in it and are not credited to the shots.
    if (auto paused = control::wait_frames(session, 5s); !paused) return std::unexpected(std::move(paused.error()));
    auto before = ping_counters(session);
    if (!before) return std::unexpected(std::move(before.error()));
    auto bot_before = server_client(session, bot);
    if (!bot_before) return std::unexpected(std::move(bot_before.error()));
    // Compared with the record from the moment the weapon was up, to make sure that the same life
    // still holds the same weapon before it is told to fire.
    if (!same_spawn(*bot_before, *raised) || member_or_null(*bot_before, "weapon_name") != Json(weapon) ||
        !alive(*bot_before)) {
      dead.push_back(fmt::format("attempt {} lost the weapon while settling: {}", attempt, describe_client(*bot_before)));
      continue;
    }
    if (auto fired = server_exec(session, fmt::format("devbotfire {} {} 500", bot, weapon)); !fired) {
      return std::unexpected(std::move(fired.error()));
    }
    // Together with the next wait, the counters are read 7 s after the firing command, which
    // leaves the mark time to be drawn and to go.
    if (auto paused = control::wait_frames(session, 2s); !paused) return std::unexpected(std::move(paused.error()));
    if (auto paused = control::wait_frames(session, 5s); !paused) return std::unexpected(std::move(paused.error()));
    auto after = ping_counters(session);
    if (!after) return std::unexpected(std::move(after.error()));
    auto bot_after = server_client(session, bot);
    if (!bot_after) return std::unexpected(std::move(bot_after.error()));
    auto person_after = server_client(session, person);
    if (!person_after) return std::unexpected(std::move(person_after.error()));
    // A bot that died after the command may have fired only in part, so its counters are not
    // judged, whether they look right or wrong.
    if (!same_spawn(*bot_after, *bot_before) || !alive(*bot_after)) {
      dead.push_back(fmt::format("attempt {} before: {}; after: {}", attempt, describe_client(*bot_before),
                                 describe_client(*bot_after)));
      continue;
    }
    // The same holds for the person, whose own record is compared with the one taken at the start
    // of the attempt.
    if (!same_spawn(*person_after, *person_before) || !alive(*person_after)) {
      dead.push_back(fmt::format("attempt {}: the person died (deaths {} -> {}, health {})", attempt,
                                 json_of(*person_before, "deaths"), json_of(*person_after, "deaths"),
                                 json_of(*person_after, "health")));
      continue;
    }
    // From here the attempt is valid and its verdict stands: a failure is returned without using
    // the attempts that remain.
    auto note = judge_fire_pings(session, bot, label, ping_wanted, *before, *after, *bot_before, *bot_after);
    if (!note) return note;
    return with_bot_deaths(std::move(*note), dead);
  }
  return util::fail(fmt::format("{}: the bot or the person died during every attempt: {}", label, fmt::join(dead, "; ")));
}

}  // namespace

// Follows the same attempt scheme as weapon_ping_test, but needs proof from the server that a
// grenade existed, because a throw that never happened would leave the counters unchanged too. It
// passes only with a grenade seen, no counted shot and equal counters.
util::Result<std::string> grenade_test(control::ControlSession& session, std::uint64_t person, std::uint64_t bot) {
  std::vector<std::string> dead;
  std::size_t counter = 0;
  const platform::Clock& clock = *session.timing().clock;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto person_before = wait_person_alive(session, person);
    if (!person_before) return std::unexpected(std::move(person_before.error()));
    if (auto back = wait_bot_respawn(session, bot, "grenade"); !back) return std::unexpected(std::move(back.error()));
    auto placement = place_bot(session, bot, person, *person_before, counter);
    if (!placement) return std::unexpected(std::move(placement.error()));
    if (const auto* lost = std::get_if<Lost>(&*placement)) {
      dead.push_back(fmt::format("attempt {}: {}", attempt, lost->why));
      continue;
    }
    if (auto paused = control::wait_frames(session, 5s); !paused) return std::unexpected(std::move(paused.error()));
    auto before = ping_counters(session);
    if (!before) return std::unexpected(std::move(before.error()));
    auto bot_before = server_client(session, bot);
    if (!bot_before) return std::unexpected(std::move(bot_before.error()));
    if (!alive(*bot_before)) {
      dead.push_back(fmt::format("attempt {}: the bot died settling: {}", attempt, describe_client(*bot_before)));
      continue;
    }
    // The baseline and the bot's record are taken before this command, so everything the throw
    // changes falls between the two readings.
    if (auto thrown = server_exec(session, fmt::format("devbotfire {} frag {}", bot, 1000)); !thrown) {
      return std::unexpected(std::move(thrown.error()));
    }
    // Once true it stays true, so a grenade that appears in one poll and is gone in the next still
    // counts.
    bool grenade_seen = false;
    // Weapon states of the bot during the throw, kept for the error text to show how far a failed
    // throw got.
    std::vector<std::string> trace;
    const auto began = clock.now();
    while (clock.now() - began < 2500ms) {
      auto entities = control::request(session, Json{{"cmd", "server"}, {"op", "state"}, {"what", "entities"}});
      if (!entities) return std::unexpected(std::move(entities.error()));
      const Json& list = member_or_null(*entities, "value");
      if (list.is_array()) {
        for (const Json& entity : list) grenade_seen = grenade_seen || member_or_null(entity, "classname") == Json("grenade");
      }
      auto record = server_client(session, bot);
      if (!record) return std::unexpected(std::move(record.error()));
      std::string line = fmt::format("state {} weapon {} flags {} offhand {} fuse {} pm_flags {} buttons {}",
                                     json_of(*record, "weapon_state"), json_of(*record, "weapon"),
                                     json_of(*record, "weapon_flags"), json_of(*record, "offhand_index"),
                                     json_of(*record, "grenade_time_left"), json_of(*record, "pm_flags"),
                                     json_of(*record, "buttons"));
      // Only changes are kept: states A, A, B, A are recorded as A | B | A, which keeps some 2.5 s
      // of polling readable.
      if (trace.empty() || trace.back() != line) trace.push_back(std::move(line));
      if (auto paused = control::wait_frames(session, 100ms); !paused) return std::unexpected(std::move(paused.error()));
    }
    if (auto paused = control::wait_frames(session, 5s); !paused) return std::unexpected(std::move(paused.error()));
    auto after = ping_counters(session);
    if (!after) return std::unexpected(std::move(after.error()));
    auto bot_after = server_client(session, bot);
    if (!bot_after) return std::unexpected(std::move(bot_after.error()));
    const std::string traced = fmt::format("{}", fmt::join(trace, " | "));
    // A respawn spoils the attempt only if no grenade was seen. Once one has been seen, the throw
    // took place and the counters can be judged even if the bot died afterwards.
    if (!grenade_seen && !same_spawn(*bot_after, *bot_before)) {
      dead.push_back(fmt::format("attempt {} before: {}; after: {}; trace [{}]", attempt, describe_client(*bot_before),
                                 describe_client(*bot_after), traced));
      continue;
    }
    const std::uint64_t shots = rise(count_or_zero(&member_or_null(*bot_before, "shots")),
                                     count_or_zero(&member_or_null(*bot_after, "shots")));
    if (grenade_seen && shots == 0 && *before == *after) {
      return with_bot_deaths(
          fmt::format("grenade: thrown, 0 shots, counters {} -> {}", counts_text(*before), counts_text(*after)), dead);
    }
    // The causes are tried in this order, so a counted shot is named before a changed counter. The
    // last text is reached only when both are in order, which leaves the unseen grenade as the
    // reason.
    const std::string problem =
        shots > 0 ? fmt::format("grenade: the throw counted {} FireWeapon shots", shots)
        : *before != *after
            ? fmt::format("grenade: want no compass ping, counters {} -> {}", counts_text(*before), counts_text(*after))
            : std::string("grenade: no grenade entity on the server; the bot never threw");
    return util::fail(fmt::format("{}; bot {} before: {}; after: {}; trace [{}]", problem, bot,
                                  describe_client(*bot_before), describe_client(*bot_after), traced));
  }
  return util::fail(fmt::format("grenade: the bot died during every attempt: {}", fmt::join(dead, "; ")));
}

namespace {

// What compass_test hands back through a reference even when it fails, so that the caller can
// return the bot to its place and judge the person's survival.
struct CompassRun {
  std::optional<std::uint64_t> bot;
  // Stays null until the bot's record has been read; the caller tests for three elements before it
  // uses them.
  Json bot_origin;
  // The person's record against which deaths are counted at the end. The caller sets it first, and
  // a complete run replaces it with a later one.
  Json person;
};

// Runs the three tests on one and the same bot and gathers a line from each. The first failure
// skips the rest.
util::Result<std::vector<std::string>> compass_test(control::ControlSession& session, std::uint64_t enemy_team,
                                                    std::uint64_t person, CompassRun& run) {
  auto bot = find_enemy_bot(session, enemy_team);
  if (!bot) return std::unexpected(std::move(bot.error()));
  auto record = server_client(session, *bot);
  if (!record) return std::unexpected(std::move(record.error()));
  // Stored before the first test teleports the bot, so the origin is the place where it stood
  // beforehand.
  run.bot = *bot;
  run.bot_origin = member_or_null(*record, "origin");
  std::vector<std::string> lines;
  auto loud = weapon_ping_test(session, person, *bot, "unsilenced", "mp5_mp", true);
  if (!loud) return std::unexpected(std::move(loud.error()));
  lines.push_back(std::move(*loud));
  auto quiet = weapon_ping_test(session, person, *bot, "silenced", "mp5_silencer_mp", false);
  if (!quiet) return std::unexpected(std::move(quiet.error()));
  lines.push_back(std::move(*quiet));
  auto grenade = grenade_test(session, person, *bot);
  if (!grenade) return std::unexpected(std::move(grenade.error()));
  lines.push_back(std::move(*grenade));
  // Read again after the tests because the person may have died in an attempt that was repeated.
  // Such deaths must not count in the caller's final comparison.
  auto back = wait_person_alive(session, person);
  if (!back) return std::unexpected(std::move(back.error()));
  run.person = std::move(*back);
  return lines;
}

}  // namespace

// Takes the three counters from a single HUD state, so they belong to the same moment and can be
// compared as a set.
util::Result<Counts> ping_counters(control::ControlSession& session) {
  auto hud = control::state(session, "hud");
  if (!hud) return std::unexpected(std::move(hud.error()));
  const Json& report = member_or_null(*hud, "report");
  std::array<std::uint64_t, 3> values{};
  // The values are passed on by position, so this order has to match the order of the fields in
  // Counts.
  const std::array<std::string_view, 3> names = {"enemy_fire_pings", "enemy_flag_pings", "enemy_firing_marks"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Json& value = member_or_null(report, names[i]);
    // A missing or negative counter is an error and not 0. Read as 0 before and after, it would
    // look like "no ping" and let the silenced and grenade tests pass without evidence. Whole
    // numbers are accepted in signed or unsigned form.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
      return util::fail(fmt::format("hud.report.{} is missing", names[i]));
    }
    values[i] = count_or_zero(&value);
  }
  return Counts{values[0], values[1], values[2]};
}

// The ping must be held exactly as long as the sound played, and the mark must go about 2000 ms
// later, give or take 200. With played 300, a mark of 2050 and gone at 2150 pass: 2050 is within
// 2500, and the later of the two reaches 2100. A mark of 2600 fails. Using the later value allows
// for the gap between the last frame with the mark and the first without it.
util::Result<void> check_fire_timing(std::int64_t played, std::int64_t ping, std::int64_t mark, std::int64_t gone) {
  if (ping == played && mark <= played + 2200 && std::max(mark, gone) >= played + 1800) return {};
  return util::fail(fmt::format("fire timing: played {} ms, held {} ms, mark {} ms, gone {} ms; want {} ms", played, ping,
                                mark, gone, played + 2000));
}

// Leaves a first-attempt success as it is and otherwise adds the spoiled attempts, so that a pass
// that needed repeats remains visible.
std::string with_bot_deaths(std::string note, const std::vector<std::string>& dead) {
  if (dead.empty()) return note;
  return fmt::format("{} (bot died in {} earlier attempts: {})", note, dead.size(), fmt::join(dead, "; "));
}

// Compares the two readings of a valid attempt, and for a wanted ping also its timing. Counters at
// 3 fire pings, 1 flag ping and 40 marks going to 4, 1 and 52 satisfy the unsilenced case and fail
// the silenced one.
util::Result<std::string> judge_fire_pings(control::ControlSession& session, std::uint64_t bot, std::string_view label,
                                           bool ping_wanted, const Counts& before, const Counts& after,
                                           const Json& bot_before, const Json& bot_after) {
  const std::uint64_t shots =
      rise(count_or_zero(&member_or_null(bot_before, "shots")), count_or_zero(&member_or_null(bot_after, "shots")));
  std::optional<std::string> problem;
  // Comes first because unchanged counters prove nothing about a silenced weapon that did not
  // fire.
  if (shots == 0) {
    problem = fmt::format("{}: the bot never fired", label);
  } else if (ping_wanted && (after.fire_pings <= before.fire_pings || after.marks <= before.marks)) {
    problem = fmt::format("{}: want a compass ping, counters {} -> {}, {} shots", label, counts_text(before),
                          counts_text(after), shots);
  } else if (!ping_wanted && after != before) {
    problem = fmt::format("{}: want no compass ping, counters {} -> {}, {} shots", label, counts_text(before),
                          counts_text(after), shots);
  }
  if (problem) {
    return util::fail(fmt::format("{}; bot {} before: {}; after: {}", *problem, bot, describe_client(bot_before),
                                  describe_client(bot_after)));
  }
  // Pairs each path with the error for a value that is no usable number. The order is that of
  // check_fire_timing's parameters, which are filled by index.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTimings = {{
      {"hud.report.last_fire_played_ms", "missing independent audio length"},
      {"hud.report.last_fire_ping_ms", "missing firing hold"},
      {"hud.report.last_fire_mark_ms", "missing rendered mark lifetime"},
      {"hud.report.last_fire_gone_ms", "missing first frame without the mark"},
  }};
  std::array<Json, 4> timing;
  // The times are required only where a ping is wanted; without one there may be no new times to
  // check.
  if (ping_wanted) {
    std::array<std::int64_t, 4> values{};
    for (std::size_t i = 0; i < kTimings.size(); ++i) {
      auto value = control::state_value(session, kTimings[i].first);
      if (!value) return std::unexpected(std::move(value.error()));
      // Signed values are taken as they are, unsigned ones only if they fit a signed 64-bit
      // number. Null, fractions and text end in the paired error.
      if (value->is_number_integer() && !value->is_number_unsigned()) {
        values[i] = value->get<std::int64_t>();
      } else if (value->is_number_unsigned() && value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        values[i] = static_cast<std::int64_t>(value->get<std::uint64_t>());
      } else {
        return util::fail(std::string(kTimings[i].second));
      }
    }
    if (auto timed = check_fire_timing(values[0], values[1], values[2], values[3]); !timed) {
      return std::unexpected(std::move(timed.error()));
    }
  }
  // Read for the note in both cases and kept as raw JSON, so a time that is absent in the silenced
  // test is printed and does not fail it.
  for (std::size_t i = 0; i < kTimings.size(); ++i) {
    auto value = control::state_value(session, kTimings[i].first);
    if (!value) return std::unexpected(std::move(value.error()));
    timing[i] = std::move(*value);
  }
  // The hold is printed before the audio length, so the indexes run 1, 0, 2, 3 and not in table
  // order.
  return fmt::format("{}: {} fire pings, {} flag pings, {} marks drawn, hold {} ms, audio {} ms, mark lifetime {}-{} ms",
                     label, rise(before.fire_pings, after.fire_pings), rise(before.flag_pings, after.flag_pings),
                     rise(before.marks, after.marks), devctrl::protocol::to_text(timing[1]),
                     devctrl::protocol::to_text(timing[0]), devctrl::protocol::to_text(timing[2]),
                     devctrl::protocol::to_text(timing[3]));
}

// Compares the bot's yaw with the direction opposite to the person's and turns the person a
// quarter when the two nearly face each other. The returned text says which case applied.
util::Result<std::string> face_out_of_the_bots_line(control::ControlSession& session, control::LookDriver& look) {
  if (auto idle = server_exec(session, "set bot_idle 1"); !idle) return std::unexpected(std::move(idle.error()));
  auto alive = control::expect_within(session, Json{{"player.alive", true}}, 60s, "the person is not alive");
  if (!alive) return std::unexpected(std::move(alive.error()));
  auto team = control::state_value(session, "player.team");
  if (!team) return std::unexpected(std::move(team.error()));
  auto bot = find_enemy_bot(session, 3 - count_or_zero(&*team));
  if (!bot) return std::unexpected(std::move(bot.error()));
  auto record = server_client(session, *bot);
  if (!record) return std::unexpected(std::move(record.error()));
  auto aim = control::state_value(session, "player.aim_angles");
  if (!aim) return std::unexpected(std::move(aim.error()));
  const float bot_yaw = control::vector_of(member_or_null(*record, "viewangles"))[1];
  const float person_yaw = control::vector_of(*aim)[1];
  // Zero means the two views are exactly opposed. With the person at 10 and the bot at 200 the
  // result is 10, so the person turns; with the bot at 100 it is -90, and the view is left alone.
  const float off_line = control::wrap_degrees(bot_yaw - person_yaw - 180);
  if (std::fabs(off_line) >= 60) return fmt::format("bot {} faces {:.0f} degrees off the line", *bot, off_line);
  // The turn is based on the yaw read above, the same one from which the difference was computed.
  if (auto turned = control::turn(look, session, 90, 0, person_yaw); !turned) {
    return std::unexpected(std::move(turned.error()));
  }
  if (auto settled = control::wait_frames(session, 500ms); !settled) return std::unexpected(std::move(settled.error()));
  return fmt::format("bot {} faced {:.0f} degrees off the line; the person turned a quarter", *bot, off_line);
}

// Prepares the server and the client's fade time, runs compass_test, and restores the bot and the
// settings before it looks at the outcome. The person must also survive the moment when the bot is
// released.
util::Result<std::string> compass_firing_pings(control::ControlSession& session) {
  auto team_value = control::state_value(session, "player.team");
  if (!team_value) return std::unexpected(std::move(team_value.error()));
  const std::uint64_t team = count_or_zero(&*team_value);
  if (team != 1 && team != 2) return util::fail(fmt::format("the person is on no team ({})", team));
  for (const std::string_view line : {"set bot_idle 1", "set developer 1"}) {
    if (auto set = server_exec(session, line); !set) return std::unexpected(std::move(set.error()));
  }
  // The mark lifetimes in check_fire_timing are measured around 2000 ms, so this value and those
  // limits have to be changed together.
  if (auto fade = control::request(session, Json{{"cmd", "cvar"}, {"name", "compassSoundPingFadeTime"}, {"value", "2"}});
      !fade) {
    return std::unexpected(std::move(fade.error()));
  }
  auto client_value = control::state_value(session, "player.client");
  if (!client_value) return std::unexpected(std::move(client_value.error()));
  const auto person = whole_count(&*client_value);
  if (!person) return util::fail("no client slot");
  auto person_before = server_client(session, *person);
  if (!person_before) return std::unexpected(std::move(person_before.error()));
  CompassRun run;
  // A fallback for a run that ends early, so the record is filled whatever compass_test gets to.
  run.person = *person_before;
  // The result is only kept here, not returned on failure, because the bot still has to be moved
  // back and the settings reset.
  auto tested = compass_test(session, 3 - team, *person, run);
  // The bot is missing if none was found, and the origin may be null. In either case there is no
  // place to return to and the teleport is left out.
  if (run.bot && run.bot_origin.is_array() && run.bot_origin.size() == 3) {
    if (auto moved = server_exec(session, fmt::format("devtele {} {} {} {}", *run.bot, devctrl::protocol::to_text(run.bot_origin[0]),
                                                      devctrl::protocol::to_text(run.bot_origin[1]),
                                                      devctrl::protocol::to_text(run.bot_origin[2])));
        !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  // Comes after the teleport, so the bot is already back at its old place when it is released.
  for (const std::string_view line : {"set bot_idle 0", "set developer 0"}) {
    if (auto set = server_exec(session, line); !set) return std::unexpected(std::move(set.error()));
  }
  auto person_after = server_client(session, *person);
  if (!person_after) return std::unexpected(std::move(person_after.error()));
  // A failed test is reported only now. An error in one of the restoring steps above returns
  // earlier and takes its place.
  if (!tested) return std::unexpected(std::move(tested.error()));
  // An unchanged death count rules out a death followed by a respawn, and the alive check rules
  // out a person who is down now. Lost health alone does not fail the run and is only noted.
  if (devctrl::protocol::json_equal(member_or_null(*person_after, "deaths"), member_or_null(run.person, "deaths")) &&
      alive(*person_after)) {
    tested->push_back(fmt::format("person health {} -> {}", json_of(run.person, "health"), json_of(*person_after, "health")));
    return fmt::format("compass: {}", fmt::join(*tested, "; "));
  }
  return util::fail(fmt::format("the person died releasing the bot: before {}, after {}",
                                devctrl::protocol::to_text(run.person), devctrl::protocol::to_text(*person_after)));
}

}  // namespace harness::client_hud
