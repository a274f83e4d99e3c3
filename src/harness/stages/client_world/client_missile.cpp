/*
 * Checks that a grenade thrown by the player is drawn, explodes and makes a sound on the client of
 * a listen server. The explosion and cue counters run on through the match, so play reads them
 * before the throw and again after it, and judge compares the two. A step or request that fails
 * ends play with that single failure, while judge can report several misses. After a successful
 * launch, both paths finish in world_steps::finish_run.
 */
#include "harness/stages/client_world/client_missile.h"

#include <variant>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_missile {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// The steps return no value, so only the error of a reply is kept.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

// Carrying a frag with the weapons free is not enough: the server must also count at least 2 as
// playing, which is waited for separately with its own limit.
util::Result<void> a_frag_in_hand(control::ControlSession& session) {
  return control::check_step(session, "a frag in hand", [&]() -> util::Result<void> {
    if (auto carried = held(control::expect_within(session,
                                                   Json{{"player.weapons_enabled", true}, {"hud.report.frag", Json{{"gt", 0}}}},
                                                   45s, "the player never carried a frag with the weapons free"));
        !carried) {
      return carried;
    }
    auto playing = client_hardpoint::server_exec_until(session, "playing", 2, 60s);
    if (!playing) return std::unexpected(std::move(playing.error()));
    return {};
  });
}

// The caller must read frags_before ahead of the press, since the throw is proven by the count
// falling below it: from 2, the HUD has to show 1 or 0.
util::Result<void> throw_the_frag(control::ControlSession& session, std::uint64_t frags_before) {
  return control::check_step(session, "throw the frag with +frag", [&]() -> util::Result<void> {
    if (auto pressed = control::key_bind(session, "+frag", Action::Down); !pressed) return pressed;
    // The result is kept instead of returned at once, because returning here would leave the bind
    // held down.
    const auto primed = held(control::expect_within(session, Json{{"player.weapon_state", Json{{"ge", 17}}}}, 5s,
                                                    "the frag bind never primed a grenade"));
    // The bind goes up whatever priming showed; a failed release is the step's note.
    if (auto released = control::key_bind(session, "+frag", Action::Up); !released) return released;
    if (!primed) return primed;
    return held(control::expect_within(session, Json{{"hud.report.frag", Json{{"lt", frags_before}}}}, 10s,
                                       "the grenade count did not drop after the throw"));
  });
}

namespace {

// A state value read as a count: a non-negative integer, else 0.
util::Result<std::uint64_t> count_at(control::ControlSession& session, std::string_view path) {
  // Only a failed read is an error; a value of the wrong type becomes 0 and so looks like a
  // counter that never moved.
  auto value = control::state_value(session, path);
  if (!value) return std::unexpected(std::move(value.error()));
  return stages::count_or_zero(&*value);
}

util::Result<Observations> play(control::ControlSession& session) {
  if (auto team = world_steps::team_menu(session, "team menu", "auto_assign"); !team) return std::unexpected(team.error());
  if (auto picked = world_steps::class_menu(session, "class menu", "Assault"); !picked) return std::unexpected(picked.error());
  if (auto carried = a_frag_in_hand(session); !carried) return std::unexpected(carried.error());
  Observations seen;
  // The three starting counts are read once the frag is in hand and before the throw. Read any
  // later, they could already include the explosion, and judge would find no rise.
  auto frags = count_at(session, "hud.report.frag");
  if (!frags) return std::unexpected(frags.error());
  auto explosions = count_at(session, "events.world.explosion");
  if (!explosions) return std::unexpected(explosions.error());
  seen.explosions_before = *explosions;
  auto cues = count_at(session, "sound.explosion_cues");
  if (!cues) return std::unexpected(cues.error());
  seen.cues_before = *cues;
  if (auto thrown = throw_the_frag(session, *frags); !thrown) return std::unexpected(thrown.error());
  // Returns as soon as the count is above 0. If 5 s pass first it returns the 0, which is not an
  // error here but becomes a miss in judge.
  auto drawn = client_hardpoint::wait_report_count(session, "projectiles_max_drawn", 0, 5s);
  if (!drawn) return std::unexpected(drawn.error());
  seen.drawn = *drawn;
  // A late explosion still counts at the read below; only a failed wait request ends the run.
  const control::WaitOutcome exploded =
      control::wait(session, Json{{"events.world.explosion", Json{{"gt", seen.explosions_before}}}}, 15s);
  if (const auto* error = std::get_if<util::Error>(&exploded)) return std::unexpected(*error);
  // The sound section is read a second after the event, so a cue that follows the explosion by
  // some frames still counts.
  if (auto ran = control::wait_frames(session, 1s); !ran) return std::unexpected(ran.error());
  auto after = count_at(session, "events.world.explosion");
  if (!after) return std::unexpected(after.error());
  seen.explosions_after = *after;
  // The whole section is kept, because judge needs its ready flag and error text as well as the
  // cue count.
  auto sound = control::state(session, "sound");
  if (!sound) return std::unexpected(sound.error());
  seen.sound = std::move(*sound);
  return seen;
}

}  // namespace

// The metrics hold the totals after the throw, not the rise. With 2 explosions before and 3 after,
// explosion_events is 3 and the check passes; 2 and 2 is a miss.
std::vector<std::string> judge(const Observations& seen, StageReport& report) {
  const Json* cue_value = stages::member(seen.sound, "explosion_cues");
  const std::uint64_t cues_after = cue_value == nullptr ? 0 : stages::count_or_zero(cue_value);
  report.metrics["projectiles_drawn"] = static_cast<double>(seen.drawn);
  report.metrics["explosion_events"] = static_cast<double>(seen.explosions_after);
  report.metrics["explosion_cues"] = static_cast<double>(cues_after);
  std::vector<std::string> failures;
  if (seen.drawn == 0) failures.emplace_back("the client drew no projectile model for the thrown grenade");
  if (seen.explosions_before >= seen.explosions_after) failures.emplace_back("the client never received the grenade's explosion");
  // Without loaded sound tables a missing cue proves nothing, so the load error is reported in its
  // place and the two sound failures never appear together.
  if (!stages::is_true(seen.sound, "ready")) {
    failures.push_back(fmt::format("the sound tables never loaded, so the explosion's cue was never checked: {}",
                                   stages::member_text(seen.sound, "error")));
  } else if (seen.cues_before >= cues_after) {
    failures.emplace_back("the explosion made no sound cue");
  }
  return failures;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto preflight = stages::client_preflight(ctx, kStageName);
  if (!preflight) return std::unexpected(std::move(preflight.error()));
  if (auto* finished = std::get_if<StageReport>(&*preflight)) return std::move(*finished);
  const std::filesystem::path client = std::get<std::filesystem::path>(*preflight);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto session = control::launch_client(client, *ctx.install, ctx.stage_dir / "missile",
                                        {"--listen", "--bots", "1", "--no-autojoin", "--duration", "300"});
  // There is no session to finish after a failed launch, so the report is returned directly with
  // the launch error as its reason.
  if (!session) {
    report.status = Status::Failed;
    report.reason = session.error().message;
    return report;
  }
  std::vector<std::string> failures;
  // When play fails, judge is not called and the report carries none of its metrics.
  if (auto seen = play(*session); !seen) {
    failures.push_back(seen.error().message);
  } else {
    failures = judge(*seen, report);
  }
  // Takes the session over, so nothing may use it after this call.
  world_steps::finish_run(std::move(*session), report, std::move(failures),
                          {"player", "hud", "events", "sound", "report", "console"}, {"missile/state.json"});
  return report;
}

}  // namespace harness::client_missile
