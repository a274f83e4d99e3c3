/*
 * Puts a live bot next to the player on the listen server, waits for the client's HUD statistics
 * to show what that should cause, and tries another distance when they do not. The player's team
 * and client slot are read first, because the bot's side and the teleport command depend on them.
 * A failed server or state call ends a check at once, while a try that merely did not show the
 * wanted result leaves a text note. The notes are joined into the final error, so a failure tells
 * what each distance looked like.
 */
#include "harness/stages/client_hud/client_hud_aim.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_hud_helpers.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Longest hold of one try. With three distances, a complete failure spends up to 75 s in holding
// alone.
constexpr auto kHold = 25s;
constexpr auto kColourWindow = 15s;
constexpr auto kColourPoll = 250ms;
// Added to the due-frame count read before aiming. The comparison is strict, so from a count of
// 100 the hold must reach at least 161.
constexpr std::uint64_t kFadeInFrames = 60;

// Gives a member as text for a note. A value that is no object and a missing member both read
// "null", so building a note cannot fail on an incomplete report.
std::string member_json(const Json& object, std::string_view name) {
  if (!object.is_object()) return "null";
  const auto it = object.find(name);
  return it == object.end() ? "null" : devctrl::protocol::to_text(*it);
}

// What the client and the server saw of the bot and the player after a try that did not hold.
util::Result<std::string> try_note(control::ControlSession& session, std::uint64_t bot, int distance,
                                   const std::string& failure) {
  // Three separate reads follow, so the note describes the moments just after the failed hold, not
  // the hold itself. An error in one of them replaces the note.
  auto entities = control::state(session, "entities");
  if (!entities) return std::unexpected(std::move(entities.error()));
  // Stays "None" when the client's entity list holds no player entry for this bot, which tells a
  // bot the client never saw from one that was badly placed.
  std::string seen = "None";
  const auto list = entities->is_object() ? entities->find("list") : entities->end();
  if (entities->is_object() && list != entities->end() && list->is_array()) {
    for (const Json& entry : *list) {
      // The entry is const, so operator[] may be used only on a key known to be present; hence the
      // contains check here and in the summary below. An empty count is unequal to the bot's
      // number and skips the entry.
      if (!entry.is_object() || entry.value("kind", Json()) != Json("player") ||
          whole_count(entry.contains("client") ? &entry["client"] : nullptr) != bot) {
        continue;
      }
      Json summary = Json::object();
      for (const char* name : {"origin", "team", "dead", "stance", "actor"}) {
        summary[name] = entry.contains(name) ? entry[name] : Json(nullptr);
      }
      seen = fmt::format("Some({})", devctrl::protocol::to_text(summary));
      break;
    }
  }
  auto player = control::state(session, "player");
  if (!player) return std::unexpected(std::move(player.error()));
  auto record = server_client(session, bot);
  if (!record) return std::unexpected(std::move(record.error()));
  return fmt::format(
      "bot {} at {} units: {}; client sees bot {}; player origin {} aim {} crosshair flags {}; server bot origin {} "
      "alive {} team {}",
      bot, distance, failure, seen, member_json(*player, "origin"), member_json(*player, "aim_angles"),
      member_json(*player, "crosshair_flags"), member_json(*record, "origin"), member_json(*record, "alive"),
      member_json(*record, "team"));
}

}  // namespace

// Each distance gets a fresh bot lookup, a teleport beside the player's slot and one hold with the
// look driver locked on that bot. Only a hold that fails moves on to the next distance; errors
// from the lookup, the teleport or the note return immediately.
util::Result<void> find_player_to_aim(control::ControlSession& session, control::LookDriver& look, bool enemy,
                                      const Json& expectation, std::string_view what) {
  auto team_value = control::state_value(session, "player.team");
  if (!team_value) return std::unexpected(std::move(team_value.error()));
  const std::uint64_t team = count_or_zero(&*team_value);
  if (team != 1 && team != 2) return util::fail(fmt::format("the player is on no team ({})", team));
  // The sides are 1 and 2, so 3 - team is the opposite one: 1 gives 2 and 2 gives 1. The check
  // above keeps other values out of this subtraction.
  const std::uint64_t bot_team = enemy ? 3 - team : team;
  auto client_value = control::state_value(session, "player.client");
  if (!client_value) return std::unexpected(std::move(client_value.error()));
  const std::optional<std::uint64_t> slot = whole_count(&*client_value);
  if (!slot) return util::fail("the player has no client slot");

  std::vector<std::string> notes;
  for (const int distance : kAimDistances) {
    // Looked up again for each distance, since the bot of the previous try may no longer be a
    // usable target.
    auto bot = find_enemy_bot(session, bot_team);
    if (!bot) return std::unexpected(std::move(bot.error()));
    if (auto placed = server_exec(session, fmt::format("devtele {} near {} {}", *bot, *slot, distance)); !placed) {
      return placed;
    }
    look.target_mode = control::TargetMode::Client;
    look.target_client = *bot;
    auto held = control::hold_until(look, session, expectation, kHold, what);
    // Put back before the result is looked at, so that success and failure both leave the caller's
    // driver on Nearest with no client set.
    look.target_mode = control::TargetMode::Nearest;
    look.target_client = 0;
    if (held) return {};
    auto note = try_note(session, *bot, distance, held.error().message);
    if (!note) return std::unexpected(std::move(note.error()));
    notes.push_back(std::move(*note));
  }
  return util::fail(fmt::format("{}", fmt::join(notes, "; ")));
}

// Runs in a fixed order: the cvar must have taken, then the counters are read, then the aim is
// held, then the capture is made and the counters are read again. Frames drawn with the former
// colour thus stay out of the comparison.
util::Result<void> crosshair_enemy_colour_off(control::ControlSession& session, control::LookDriver& look) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kColourWindow;
  for (;;) {
    // The request is repeated until the reply itself reports "0", because the client may go on
    // answering with another value for a while. The value is compared as a JSON string, so a
    // numeric 0 would not match.
    auto reply =
        control::request(session, Json{{"cmd", "cvar"}, {"name", "cg_crosshairEnemyColor"}, {"value", "0"}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const Json value = reply->value("value", Json());
    if (value == Json("0")) break;
    // Tested after the reply, so a value that arrives late but correct is still accepted.
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("cg_crosshairEnemyColor stayed {} after the server turned sv_cheats on",
                                    devctrl::protocol::to_text(value)));
    }
    if (auto paused = control::wait_frames(session, kColourPoll); !paused) return paused;
  }
  auto before = enemy_due_counts(session);
  if (!before) return std::unexpected(std::move(before.error()));
  // The limit is relative to the count before aiming, since the statistic is a running total and
  // may already be above 60.
  const Json expectation{{"hud.stats.crosshair_enemy_due_frames", Json{{"gt", before->due + kFadeInFrames}}}};
  if (auto aimed = find_player_to_aim(
          session, look, true, expectation,
          "the crosshair was never held on an enemy past the fade-in with cg_crosshairEnemyColor 0");
      !aimed) {
    return aimed;
  }
  if (auto captured = control::capture(session, "crosshair_enemy_white"); !captured) {
    return std::unexpected(std::move(captured.error()));
  }
  auto after = enemy_due_counts(session);
  if (!after) return std::unexpected(std::move(after.error()));
  // Counters that went back (a restarted client HUD) grew by nothing.
  const std::uint64_t due = after->due > before->due ? after->due - before->due : 0;
  const std::uint64_t white = after->white > before->white ? after->white - before->white : 0;
  // Both rises cover the same span. If due goes from 100 to 165 and white from 40 to 105, both are
  // 65 and the check passes; white ending at 104 fails as 64 of 65 frames.
  if (white == due) return {};
  return util::fail(
      fmt::format("with cg_crosshairEnemyColor 0 the crosshair over an enemy was white on {} of {} frames", white, due));
}

util::Result<void> killcam(control::ControlSession& session) {
  auto team_value = control::state_value(session, "player.team");
  if (!team_value) return std::unexpected(std::move(team_value.error()));
  const auto team = whole_count(&*team_value);
  // An empty optional compares unequal to both numbers, so a missing team is rejected here too and
  // *team can be read below.
  if (team != 1u && team != 2u) {
    return util::fail(
        fmt::format("the player is on no team ({})", team ? fmt::format("Some({})", *team) : std::string("None")));
  }
  auto client_value = control::state_value(session, "player.client");
  if (!client_value) return std::unexpected(std::move(client_value.error()));
  const auto slot = whole_count(&*client_value);
  if (!slot) return util::fail("the player has no client slot");
  if (auto active = server_exec(session, "set bot_idle 0"); !active) return active;

  const platform::Clock& clock = *session.timing().clock;
  std::vector<std::string> notes;
  // Only a killcam that ran without raising the marker count leads to the next distance. A player
  // who does not come alive, or a killcam that does not start, ends the whole check.
  for (const int distance : kKillcamDistances) {
    // Waiting for the killcam flag to be false as well keeps the previous try's killcam from being
    // taken for the new one.
    if (auto alive = control::expect_within(session, Json{{"player.alive", true}, {"hud.live.killcam", false}}, 60s,
                                            "the player was not alive to be killed");
        !alive) {
      return std::unexpected(std::move(alive.error()));
    }
    // The frame count runs on across tries, so each try is measured from its own starting value:
    // with 12 here, a count of 13 is enough.
    auto baseline = state_number(session, "hud.stats.killcam_you_frames");
    if (!baseline) return std::unexpected(std::move(baseline.error()));
    auto bot = find_enemy_bot(session, 3 - *team);
    if (!bot) return std::unexpected(std::move(bot.error()));
    if (auto placed = server_exec(session, fmt::format("devtele {} near {} {}", *bot, *slot, distance)); !placed) {
      return placed;
    }
    if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
    auto bot_record = server_client(session, *bot);
    if (!bot_record) return std::unexpected(std::move(bot_record.error()));
    auto player_record = server_client(session, *slot);
    if (!player_record) return std::unexpected(std::move(player_record.error()));
    // Composed before the kill, so that a later note shows where both stood and which way the bot
    // looked at that time.
    const std::string description =
        fmt::format("bot origin {} view {} alive {} session {}, player origin {}", member_json(*bot_record, "origin"),
                    member_json(*bot_record, "viewangles"), member_json(*bot_record, "alive"),
                    member_json(*bot_record, "session"), member_json(*player_record, "origin"));
    if (bot_record->value("alive", Json()) == Json(true)) {
      if (auto killed = server_exec(session, fmt::format("devkill {} {}", *slot, *bot)); !killed) return killed;
    }
    if (auto started = control::expect_within(session, Json{{"hud.live.killcam", true}}, 30s,
                                              "no killcam started after the bot's kill");
        !started) {
      return std::unexpected(std::move(started.error()));
    }
    const auto deadline = clock.now() + 30s;
    for (;;) {
      // Both values below come from this one HUD state. The frame count is tested before the
      // killcam flag, so a marker counted in the last frame still succeeds though the killcam has
      // already ended.
      auto hud = control::state(session, "hud");
      if (!hud) return std::unexpected(std::move(hud.error()));
      const Json* you = devctrl::protocol::lookup_path(*hud, "stats.killcam_you_frames");
      if (const auto frames = whole_count(you); frames && *frames > *baseline) return {};
      const Json* running = devctrl::protocol::lookup_path(*hud, "live.killcam");
      if (running == nullptr || *running != Json(true) || clock.now() >= deadline) break;
      // Steps a single frame, so that a short killcam is sampled closely.
      if (auto stepped = control::step_frames(session, 1); !stepped) return stepped;
    }
    notes.push_back(fmt::format("bot {} at {} units [{}]", *bot, distance, description));
  }
  return util::fail(
      fmt::format("no killcam showed the viewer's body for the you marker; killed by {}", fmt::join(notes, ", ")));
}

}  // namespace harness::client_hud
