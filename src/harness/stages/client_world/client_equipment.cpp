/*
 * Plays each equipment case in a client of its own and judges it from three readings. run launches
 * the client, play_case goes through the menus and into sequence, and sequence repeats one_try
 * until its three readings fall in one life. The summary is then recorded, the client quits, and
 * judge_case weighs the readings, the summary and the exit together. Failures and notes of the
 * cases collect in two lists shared by the whole stage, so a failed case does not keep the next
 * one from running.
 */
#include "harness/stages/client_world/client_equipment.h"

#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"

namespace harness::client_equipment {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Looks up the count under net's "missiles_seen" by weapon name. A missing section, a section of
// the wrong type and an unlisted weapon give 0, so the judges cannot tell "not recorded" from
// "none seen".
std::uint64_t missiles_seen(const Json& net, std::string_view weapon) {
  if (!net.is_object()) return 0;
  const auto seen = net.find("missiles_seen");
  if (seen == net.end() || !seen->is_object()) return 0;
  const auto entry = seen->find(std::string(weapon));
  return entry == seen->end() ? 0 : stages::count_or_zero(&*entry);
}

// The match's bot plays, and on a slow machine it may kill the player part way through a sequence: the
// readings of two lives say nothing of the equipment, so such a try is run again from its first step once
// the player is back, a few times at most. Every try's steps are recorded, so a step that failed stays failed.
constexpr int kTries = 3;

// One try; nothing when the player's life ended before its last reading (`interrupted` says where).
util::Result<std::optional<Observations>> one_try(control::ControlSession& session,
                                                  const std::array<const world_steps::EquipmentStep*, 3>& steps,
                                                  const std::array<std::chrono::nanoseconds, 3>& pauses,
                                                  const std::array<std::string_view, 3>& captures, const Json& life,
                                                  std::string& interrupted) {
  Observations seen;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A failed step, pause or reading is an error and ends the whole sequence; it is not retried,
    // unlike a lost life.
    if (auto stepped = world_steps::equipment(session, *steps[i]); !stepped) return std::unexpected(stepped.error());
    if (auto paused = control::wait_frames(session, pauses[i]); !paused) return std::unexpected(paused.error());
    auto reading = observe(session, captures[i]);
    if (!reading) return std::unexpected(std::move(reading.error()));
    // Checked after the reading and before it is stored, so a reading taken across a death is
    // dropped with its try.
    if (auto same = client_session::same_life(session, life); !same) {
      interrupted = fmt::format("at {}: {}", captures[i], same.error().message);
      // An empty optional inside a successful result asks sequence for another try, while an
      // unexpected result makes it give up.
      return std::nullopt;
    }
    seen[i] = std::move(*reading);
  }
  return seen;
}

// Step, pause, reading, three times, in one life of the player; the first failure ends it.
util::Result<Observations> sequence(control::ControlSession& session,
                                    const std::array<const world_steps::EquipmentStep*, 3>& steps,
                                    const std::array<std::chrono::nanoseconds, 3>& pauses,
                                    const std::array<std::string_view, 3>& captures) {
  std::string interrupted;
  std::optional<Json> ended;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Right after a kill the section may still show the killer, alive: a key pressed then works nothing of
    // the player's, so a try again starts only in a life of his own.
    auto life = ended ? client_session::wait_next_life(session, *ended) : client_session::wait_alive(session);
    if (!life) return std::unexpected(std::move(life.error()));
    // Remembers the life this try runs in, so that the next attempt waits for a different one. On
    // the first attempt it is empty and any living player will do.
    ended = *life;
    auto tried = one_try(session, steps, pauses, captures, *life, interrupted);
    if (!tried) return std::unexpected(std::move(tried.error()));
    if (*tried) return std::move(**tried);
  }
  // Reached only when all the tries were cut short, so `interrupted` holds the capture name and
  // message of the last one.
  return util::fail(fmt::format("the player's life ended during each of {} tries, the last {}", kTries, interrupted));
}

}  // namespace

util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit,
                               std::string_view what) {
  return client_session::poll_weapon(session, prefix, limit, client_session::WeaponDeadline::passed, [&](const Json& weapon) {
    return fmt::format("{}: {} in hand", what, devctrl::protocol::to_text(weapon));
  });
}

util::Result<void> press_bound_key(control::ControlSession& session, std::string_view key) {
  auto bound = control::state_value(session, fmt::format("binds.{}", key));
  if (!bound) return std::unexpected(std::move(bound.error()));
  // An empty text counts as unbound. Without this test the key would be pressed to no effect, and
  // the caller would have to work out why nothing changed.
  if (!bound->is_string() || bound->get<std::string>().empty()) return util::fail(fmt::format("{} is not bound", key));
  if (auto down = control::key(session, key, Action::Down); !down) return down;
  // The wait lies between Down and Up so that the client runs frames with the key held.
  if (auto held = control::wait_frames(session, 1s); !held) return held;
  return control::key(session, key, Action::Up);
}

std::uint64_t count_missiles(const Json& entities) {
  if (!entities.is_object()) return 0;
  const auto list = entities.find("list");
  if (list == entities.end() || !list->is_array()) return 0;
  std::uint64_t missiles = 0;
  for (const Json& entity : *list) {
    if (!entity.is_object()) continue;
    const auto kind = entity.find("kind");
    const auto actor = entity.find("actor");
    // Only a boolean true marks an actor. A missile with no "actor" member, or with "actor": 1, is
    // still counted; one with "actor": true is not.
    const bool is_actor = actor != entity.end() && actor->is_boolean() && actor->get<bool>();
    if (kind != entity.end() && kind->is_string() && kind->get<std::string>() == "missile" && !is_actor) ++missiles;
  }
  return missiles;
}

// Takes the screenshot first and then fetches the values one after another, so picture and numbers
// are close in time but not from a single instant. A failed fetch fails the reading; a value of an
// unexpected type does not, and leaves the field at its default or zero.
util::Result<EquipmentObservation> observe(control::ControlSession& session, std::string_view name) {
  if (auto shot = control::capture(session, name); !shot) return std::unexpected(std::move(shot.error()));
  EquipmentObservation seen;
  auto weapon = control::state_value(session, "player.weapon");
  if (!weapon) return std::unexpected(std::move(weapon.error()));
  if (weapon->is_string()) seen.weapon = weapon->get<std::string>();
  auto entities = control::state(session, "entities");
  if (!entities) return std::unexpected(std::move(entities.error()));
  seen.missiles = count_missiles(*entities);
  auto explosions = control::state_value(session, "events.world.explosion");
  if (!explosions) return std::unexpected(std::move(explosions.error()));
  seen.explosions = stages::count_or_zero(&*explosions);
  auto stock = control::state_value(session, "hud.report.weapon.stock");
  if (!stock) return std::unexpected(std::move(stock.error()));
  // is_number_integer also holds for unsigned numbers, and one above the signed maximum would
  // change its value in the conversion. So 9223372036854775808 leaves the stock at -1, while 3 or
  // -2 is taken as it is.
  if (stock->is_number_integer() && (!stock->is_number_unsigned() ||
                                     stock->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())) {
    seen.stock = stock->get<std::int64_t>();
  }
  return seen;
}

util::Result<Observations> launcher_sequence(control::ControlSession& session) {
  // Steps, pauses and captures are matched by index: the rifle reading comes after 2 s, the
  // launcher reading after 2 s, the shot's after 3 s. The captures come from row 0 of
  // kEquipmentCases, so reordering that table would give this sequence the other row's names.
  return sequence(session, {&world_steps::kRifleInHand, &world_steps::kKey5Launcher, &world_steps::kAttackFiresLauncher},
                  {2s, 2s, 3s}, kEquipmentCases[0].captures);
}

util::Result<Observations> c4_sequence(control::ControlSession& session) {
  // Tied to row 1 of kEquipmentCases in the same way. Reading 0 is taken with the C4 raised, 1
  // after the plant and 2 after the detonation; judge_c4 relies on that order.
  return sequence(session, {&world_steps::kKey5C4, &world_steps::kThrowPlantsC4, &world_steps::kAttackSetsC4Off},
                  {2s, 2s, 3s}, kEquipmentCases[1].captures);
}

void judge_launcher(const Observations& seen, const Json& net, StageReport& report, std::vector<std::string>& failures,
                    std::vector<std::string>& notes) {
  // The shell is looked up under the weapon held after key 5 (reading 1), so no launcher name is
  // fixed here. The count comes from the summary, not from the three readings, so a shell that had
  // already gone by the last reading still counts.
  const std::uint64_t shells = missiles_seen(net, seen[1].weapon);
  report.metrics["launcher_shells"] = static_cast<double>(shells);
  if (shells > 0) {
    notes.push_back(fmt::format("key 5 raised {} from {}, and its shell reached the client", seen[1].weapon, seen[0].weapon));
  } else {
    failures.push_back(fmt::format("no {} shell reached the client after the shot", seen[1].weapon));
  }
}

// Follows the C4 through plant, stock and detonation and returns at the first link that fails, so
// a run adds at most one failure here. The explosion metric is set beforehand and is kept in
// either case.
void judge_c4(const Observations& seen, const Json& net, StageReport& report, std::vector<std::string>& failures,
              std::vector<std::string>& notes) {
  report.metrics["explosions"] = static_cast<double>(seen[2].explosions);
  // Either source proves the plant: a missile in the world at reading 1, or a "c4_mp" count in the
  // summary. With 0 in the world but 1 in the summary the judging goes on.
  if (seen[1].missiles == 0 && missiles_seen(net, "c4_mp") == 0) {
    failures.emplace_back("the C4 was never planted: no pack in the world");
    return;
  }
  // The stock has to fall between the readings: 2 then 1 passes, 2 then 2 fails. A stock
  // unreadable both times is -1 against -1 and fails too.
  if (seen[1].stock >= seen[0].stock) {
    failures.push_back(
        fmt::format("the plant spent no C4 ({} packs before, {} after)", seen[0].stock, seen[1].stock));
    return;
  }
  // Compared with the reading after the plant, not with zero, so earlier explosions do not count:
  // 3 then 4 passes, 3 then 3 fails.
  if (seen[2].explosions <= seen[1].explosions) {
    failures.push_back(fmt::format("detonating the C4 set nothing off ({} explosions before, {} after)",
                                   seen[1].explosions, seen[2].explosions));
    return;
  }
  notes.push_back(fmt::format("the C4 ({}) was planted with the throw button ({} packs left) and set off with the attack button",
                              seen[0].weapon, seen[1].stock));
  // Missiles left over are only noted and do not fail the case.
  if (seen[2].missiles > 0) notes.push_back(fmt::format("{} missile(s) still in the world", seen[2].missiles));
}

util::Result<Observations> play_case(control::ControlSession& session, const EquipmentCase& row) {
  if (auto started = world_steps::start_new_server(session); !started) return std::unexpected(started.error());
  if (auto team = world_steps::team_menu(session, "team menu", "auto_assign"); !team) return std::unexpected(team.error());
  if (auto cls = world_steps::class_menu(session, "class menu", row.class_item); !cls) return std::unexpected(cls.error());
  // Any sequence value other than Launcher plays the C4 steps, so a new enumerator needs its own
  // branch here and in judge_case.
  return row.sequence == Sequence::Launcher ? launcher_sequence(session) : c4_sequence(session);
}

void judge_case(const EquipmentCase& row, const util::Result<Observations>& played, const util::Result<Json>& summary,
                const control::ExitOutcome& exit, StageReport& report, std::vector<std::string>& failures,
                std::vector<std::string>& notes) {
  // Returns void, which lets the checks below record their text and leave judge_case in one
  // statement.
  const auto tagged = [&](std::string_view text) { failures.push_back(fmt::format("{}: {}", row.tag, text)); };
  // Has to come before the judging, which dereferences both `played` and `summary`.
  if (!played) return tagged(played.error().message);
  if (!summary) return tagged(summary.error().message);
  if (!exit.exited || exit.code != 0) {
    return tagged(fmt::format("the client did not exit successfully: {}", stages::exit_debug_text(exit)));
  }
  if (auto judged = client_session::check_run_report(*summary); !judged) return tagged(judged.error().message);
  // A summary without "net" becomes null, which missiles_seen reads as zero shells: the launcher
  // case then fails, while the C4 case can still pass on its readings.
  const Json net = summary->contains("net") ? (*summary)["net"] : Json(nullptr);
  if (row.sequence == Sequence::Launcher) {
    judge_launcher(*played, net, report, failures, notes);
  } else {
    judge_c4(*played, net, report, failures, notes);
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  for (const EquipmentCase& row : kEquipmentCases) {
    // The names are listed before the launch, so a case whose client does not start still has them
    // in the report.
    report.files.push_back(fmt::format("{}/state.json", row.tag));
    for (const std::string_view capture : row.captures) report.files.push_back(fmt::format("{}/{}.png", row.tag, capture));
    auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / row.tag,
                                          {"--bots", "1", "--duration", "240"});
    if (!session) {
      failures.push_back(fmt::format("{}: {}", row.tag, session.error().message));
      continue;
    }
    const util::Result<Observations> played = play_case(*session, row);
    // The record needs the open session, and quit below takes the session over, so this order is
    // fixed. A failed run is recorded through the plain finish instead, and judge_case then
    // reports the run's own error ahead of the summary.
    const util::Result<Json> summary =
        played ? client_session::record_in_one_life(*session, "state.json")
               : stages::finish_control_run(*session, "state.json");
    const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
    judge_case(row, played, summary, exit, report, failures, notes);
  }
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
    return report;
  }
  // Notes reach the report only when no case failed; metrics were written directly and stay either
  // way.
  report.notes.insert(report.notes.end(), notes.begin(), notes.end());
  return report;
}

}  // namespace harness::client_equipment
