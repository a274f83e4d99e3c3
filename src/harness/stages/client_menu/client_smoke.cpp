/*
 * Checks a thrown smoke grenade from two sides: a dedicated server starts, a first client joins,
 * throws and quits, and then a second client joins and must draw the same cloud. The cloud record
 * read by the first observer links the halves, because the late joiner must find the same number,
 * start_time and end_time in its own state, at a plausible age and with no burst counted. A failed
 * check in either observer ends the run, and its message becomes the reason of a failed stage
 * report. The order matters: the server stays up across both clients, and the second must arrive
 * before the cloud's 61000 ms life is over.
 */
#include "harness/stages/client_menu/client_smoke.h"

#include <limits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/dedicated_server.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"

namespace harness::client_smoke {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Drops the JSON of a successful wait or write and keeps the error, so that steps returning
// Result<void> can pass on a failure directly.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// The same reduction for menu clicks, where the clicked point is of no further use.
util::Result<void> clicked(util::Result<control::Point> point) {
  if (!point) return std::unexpected(std::move(point.error()));
  return {};
}

std::string text(const Json& value) { return devctrl::protocol::to_text(value); }

// A non-negative integer member, or nothing.
std::optional<std::uint64_t> count_member(const Json& object, std::string_view name) {
  // An absent member, a float such as 1.0 and a negative number give the same empty result, so the
  // caller has to word the failure.
  const Json* value = stages::member(object, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Unsigned values are taken first because one above the int64 maximum would not survive the
  // signed read below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

}  // namespace

// Each click waits until the menu holding its item is reported open, since the item cannot be
// picked earlier. The limits are separate (90 s, 30 s and 120 s), so a failure message names the
// phase that stalled.
util::Result<void> join_and_spawn(control::ControlSession& session, std::string_view address, std::string_view class_item) {
  if (auto typed = control::console_command(session, fmt::format("connect {}", address)); !typed) return typed;
  if (auto team = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}}, 90s,
                                              "the connected player's team menu did not open"));
      !team) {
    return team;
  }
  if (auto picked = clicked(control::click_menu_item(session, "auto_assign")); !picked) return picked;
  if (auto classes = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                                 "the class menu did not open"));
      !classes) {
    return classes;
  }
  if (auto picked = clicked(control::click_menu_item(session, class_item)); !picked) return picked;
  // Both conditions belong to one expectation: a spawn reported without a living player does not
  // end the wait.
  return held(control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                     "the player did not spawn"));
}

// A class without smoke is noted and the search goes on, but a failed join ends it at once,
// because the next class would meet the same connection. The client is left connected with the
// class whose name is returned.
util::Result<std::string> join_before_smoke(control::ControlSession& session, std::string_view address) {
  std::vector<std::string> held_instead;
  bool first = true;
  for (const std::string_view class_item : kStockClasses) {
    if (!first) {
      // Before the first class there is no connection to leave. For the later ones the old spawn
      // has to go first, or its state could satisfy the next join's waits.
      if (auto left = control::console_command(session, "disconnect"); !left) return std::unexpected(std::move(left.error()));
      // Lets the client run on after the disconnect before the next connect is typed.
      if (auto ran = control::wait_frames(session, 3s); !ran) return std::unexpected(std::move(ran.error()));
    }
    first = false;
    if (auto joined = join_and_spawn(session, address, class_item); !joined) return std::unexpected(std::move(joined.error()));
    // The slot value and the ammunition must both fit, so a class with offhand_secondary 0 but no
    // smoke ammunition is passed over.
    const Json smoke{{"player.offhand_secondary", 0}, {"player.smoke_ammo", Json{{"gt", 0}}}};
    auto armed = control::expect_within(session, smoke, 5s, "no smoke off-hand");
    if (armed) return std::string(class_item);
    // Any error from the wait above counts as "no smoke" for this class; the state is read anew to
    // record what the player held instead.
    auto player = control::state(session, "player");
    if (!player) return std::unexpected(std::move(player.error()));
    held_instead.push_back(fmt::format("{}: offhand_secondary={} smoke_ammo={}", class_item,
                                       stages::member_text(*player, "offhand_secondary"),
                                       stages::member_text(*player, "smoke_ammo")));
  }
  return util::fail(fmt::format("no stock class spawned with a smoke off-hand: {}", fmt::join(held_instead, "; ")));
}

util::Result<std::string> join_before_smoke_step(control::ControlSession& session, std::string_view address) {
  return control::check_step(session, "join before smoke", [&] { return join_before_smoke(session, address); });
}

// Waits until the player can throw, records the state, presses the bind, watches for priming,
// releases the bind and then waits for the cloud. It needs a player already spawned with smoke, as
// join_before_smoke leaves it.
util::Result<void> throw_smoke(control::ControlSession& session) {
  return control::check_step(session, "throw smoke with the off-hand bind", [&]() -> util::Result<void> {
    // The five conditions must hold together before the key goes down; a press while the weapon is
    // still busy could fail to prime the grenade and would look like a broken bind.
    const Json ready{{"player.weapons_enabled", true},
                     {"player.weapon_state", 0},
                     {"player.weapon_time", Json{{"le", 0}}},
                     {"player.offhand_secondary", 0},
                     {"player.smoke_ammo", Json{{"gt", 0}}}};
    if (auto armed = held(control::expect_within(
            session, ready, 30s, "the smoke class did not become ready with enabled weapons and smoke ammunition"));
        !armed) {
      return armed;
    }
    // Written before the key press, so the record exists even when priming, release or the cloud
    // fails afterwards.
    if (auto written = held(control::write_run(session, "ready-to-throw.json", {"player", "hud", "fx", "events", "sound"}));
        !written) {
      return written;
    }
    if (auto pressed = control::key_bind(session, "+smoke", Action::Down); !pressed) return pressed;
    // The result is kept and not returned here because the key is still down. The comparison is
    // "at least 17", so a state that has already moved higher between two polls still counts.
    const auto primed = held(control::expect_within(session, Json{{"player.weapon_state", Json{{"ge", 17}}}}, 5s,
                                                    "the smoke bind never primed an off-hand grenade"));
    // The bind goes up whatever priming showed; a failed release is the step's note.
    if (auto released = control::key_bind(session, "+smoke", Action::Up); !released) return released;
    if (!primed) return primed;
    // Exactly one entry is expected: an empty list keeps the wait going, and so does a second
    // cloud.
    return held(control::expect_within(session, Json{{"fx.persistent_smoke", Json{{"len", 1}}}}, 20s,
                                       "the player's smoke throw never produced a persistent cloud"));
  });
}

util::Result<void> join_after_the_smoke_burst(control::ControlSession& session, std::string_view address) {
  // This client does not throw, so the class is fixed and its off-hand is not looked at.
  return control::check_step(session, "join after the smoke burst",
                             [&] { return join_and_spawn(session, address, "Assault"); });
}

// The counters come from two separate state reads. They are running totals, so comparing them with
// {1, 1} or {0, 0} makes sense only on a client that has just started.
util::Result<std::pair<std::uint64_t, std::uint64_t>> burst_counts(control::ControlSession& session) {
  auto events = control::state(session, "events");
  if (!events) return std::unexpected(std::move(events.error()));
  auto sound = control::state(session, "sound");
  if (!sound) return std::unexpected(std::move(sound.error()));
  // Checked before the cue counter, so that a zero from a bank that is not ready is not taken for
  // silence.
  if (!stages::is_true(*sound, "ready")) return util::fail("sound bank not ready: " + text(*sound));
  const Json* world = stages::member(*events, "world");
  if (world == nullptr || !world->is_object()) return util::fail("missing world event counters: " + text(*events));
  std::uint64_t explosions = 0;
  // A world object without an "explosion" member means no such event so far and counts as 0, while
  // a member that is present but invalid, such as -1, is an error.
  if (world->contains("explosion")) {
    const auto counted = count_member(*world, "explosion");
    if (!counted) return util::fail("invalid explosion counter: " + text(*events));
    explosions = *counted;
  }
  // Unlike the event counter, this one has no default: an absent or non-integer value fails.
  const auto cues = count_member(*sound, "explosion_cues");
  if (!cues) return util::fail("missing explosion cue counter: " + text(*sound));
  return std::pair{explosions, *cues};
}

// A missing or non-array list and a wrong number of clouds give different messages; an empty list
// falls under the second. The entry is copied out, so it outlives the section it came from.
util::Result<Json> single_smoke_cloud(control::ControlSession& session) {
  auto fx = control::state(session, "fx");
  if (!fx) return fx;
  const Json* clouds = stages::member(*fx, "persistent_smoke");
  if (clouds == nullptr || !clouds->is_array()) return util::fail("persistent smoke FX diagnostics missing: " + text(*fx));
  if (clouds->size() != 1) return util::fail("expected the single thrown smoke cloud, got " + text(*clouds));
  return (*clouds)[0];
}

util::Result<std::int64_t> int_field(const Json& record, std::string_view key) {
  const Json* value = stages::member(record, key);
  if (value != nullptr && value->is_number_integer()) {
    // The JSON library keeps signed and unsigned integers apart, and both count as integers here.
    if (!value->is_number_unsigned()) return value->get<std::int64_t>();
    // An unsigned value above the int64 maximum would turn negative in the cast, so
    // 9223372036854775808 ends in the error below.
    if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
  }
  return util::fail(fmt::format("missing integer {}: {}", key, text(record)));
}

namespace {

const std::vector<std::string> kBeforeThrowSections = {"player", "hud", "fx", "events", "sound"};
// The record of a failed throw adds entities and console to the sections saved before it.
const std::vector<std::string> kThrowFailureSections = {"player", "hud", "fx", "events", "sound", "entities", "console"};
const std::vector<std::string> kStateSections = {"fx", "events", "sound", "player"};

// The smoke effect started exactly once on this client.
util::Result<bool> played_once(control::ControlSession& session) {
  auto played = control::state_value(session, "fx.played.persistent_smoke");
  if (!played) return std::unexpected(std::move(played.error()));
  // A value that is not an integer gives false and not an error; an error means that the read
  // itself failed.
  return played->is_number_integer() && played->get<std::int64_t>() == 1;
}

// A key missing from either record, or null in the first, counts as different, so two records that
// both lack it do not pass as equal.
bool same_member(const Json& a, const Json& b, std::string_view key) {
  const Json* left = stages::member(a, key);
  const Json* right = stages::member(b, key);
  return left != nullptr && right != nullptr && !left->is_null() && devctrl::protocol::json_equal(*left, *right);
}

}  // namespace

// The steps are tied to time: the cloud must be read right after the throw, while it is at most
// 200 ms old, and the repeat checks come after a further 2 s.
util::Result<FirstView> first_observer(control::ControlSession& session, std::string_view address) {
  FirstView view;
  auto joined = join_before_smoke_step(session, address);
  if (!joined) return std::unexpected(std::move(joined.error()));
  view.class_name = std::move(*joined);
  // The view is set after the spawn. The late joiner uses the same line with the first coordinate
  // 20 higher, so both look at the cloud from nearly the same place.
  if (auto typed = control::console_command(session, "setviewpos 200.8 2267.5 323.5 175.3 60"); !typed) {
    return std::unexpected(std::move(typed.error()));
  }
  if (auto ran = control::wait_frames(session, 1s); !ran) return std::unexpected(std::move(ran.error()));
  if (auto written = control::write_run(session, "before-throw.json", kBeforeThrowSections); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (auto thrown = throw_smoke(session); !thrown) {
    // What the client looked like when the throw failed; these two may fail as well without changing the verdict.
    (void)control::write_run(session, "throw-failure.json", kThrowFailureSections);
    (void)control::capture(session, "throw-failure");
    return std::unexpected(std::move(thrown.error()));
  }

  // No wait may come between the throw and this read, because it would use up the 200 ms window.
  // An age of 200 passes and 201 fails.
  auto cloud = single_smoke_cloud(session);
  if (!cloud) return std::unexpected(std::move(cloud.error()));
  auto age = int_field(*cloud, "age_ms");
  if (!age) return std::unexpected(std::move(age.error()));
  if (*age > kBurstWindowMs || !stages::is_true(*cloud, "live")) {
    return util::fail("the on-time observer did not exercise the <=200 ms burst window: " + text(*cloud));
  }
  auto burst = burst_counts(session);
  if (!burst) return std::unexpected(std::move(burst.error()));
  if (*burst != std::pair<std::uint64_t, std::uint64_t>{1, 1}) {
    return util::fail(fmt::format("on-time smoke must burst exactly once: events={}, cues={}", burst->first, burst->second));
  }
  auto start = int_field(*cloud, "start_time");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = int_field(*cloud, "end_time");
  if (!end) return std::unexpected(std::move(end.error()));
  // The difference must match exactly: start 1000 and end 62000 give 61000 and pass, while an end
  // of 62001 fails.
  if (*end - *start != kCloudLifeMs) return util::fail("smoke must retain its 61000 ms deadline: " + text(*cloud));

  // Gives further snapshots time to arrive; the counters read next must still show one effect
  // start and one burst.
  if (auto ran = control::wait_frames(session, 2s); !ran) return std::unexpected(std::move(ran.error()));
  auto once = played_once(session);
  if (!once) return std::unexpected(std::move(once.error()));
  auto again = burst_counts(session);
  if (!again) return std::unexpected(std::move(again.error()));
  if (!*once || *again != std::pair<std::uint64_t, std::uint64_t>{1, 1}) {
    return util::fail("on-time observer restarted smoke or replayed its burst across snapshots");
  }
  if (auto shot = control::capture(session, "on-time-smoke"); !shot) return std::unexpected(std::move(shot.error()));
  auto state = control::write_run(session, "state.json", kStateSections);
  if (!state) return std::unexpected(std::move(state.error()));
  // The record kept is the one from the first read, not a later one, and it is moved only now
  // because the messages above still print it.
  view.cloud = std::move(*cloud);
  view.run = std::move(*state);
  return view;
}

// Expects the client to join while the first observer's cloud is still alive. `first_cloud` is
// that observer's first read, so its age is lower than the one found here.
util::Result<LateView> late_joiner(control::ControlSession& session, std::string_view address, const Json& first_cloud) {
  if (auto joined = join_after_the_smoke_burst(session, address); !joined) return std::unexpected(std::move(joined.error()));
  if (auto typed = control::console_command(session, "setviewpos 220.8 2267.5 323.5 175.3 60"); !typed) {
    return std::unexpected(std::move(typed.error()));
  }
  // Being listed is not enough: the quad count must be above 0, which shows that the cloud is
  // drawn and not merely known.
  if (auto drawn = control::expect_within(
          session, Json{{"fx.persistent_smoke", Json{{"len", 1}}}, {"fx.persistent_smoke_quads", Json{{"gt", 0}}}}, 10s,
          "the late joiner never drew the already-developed smoke cloud");
      !drawn) {
    return std::unexpected(std::move(drawn.error()));
  }
  auto restored = single_smoke_cloud(session);
  if (!restored) return std::unexpected(std::move(restored.error()));
  // These fields stay fixed for the life of a cloud. age_ms is left out because it has to differ
  // between the observers.
  for (const std::string_view key : {"number", "start_time", "end_time"}) {
    if (!same_member(*restored, first_cloud, key)) {
      return util::fail(fmt::format("late smoke changed {}: first={}, late={}", key, text(first_cloud), text(*restored)));
    }
  }
  auto age = int_field(*restored, "age_ms");
  if (!age) return std::unexpected(std::move(age.error()));
  // Accepts ages from 2000 to 60999 ms. An age near 0 would mean that the effect had started anew
  // on joining, and 61000 is already the deadline.
  if (*age < 2000 || *age > kCloudLifeMs - 1 || !stages::is_true(*restored, "live")) {
    return util::fail("late smoke did not reconstruct visible FX at original age: " + text(*restored));
  }
  auto burst = burst_counts(session);
  if (!burst) return std::unexpected(std::move(burst.error()));
  // The burst happened before this client connected, so neither counter may have moved.
  if (burst->first != 0 || burst->second != 0) {
    return util::fail(fmt::format("late smoke replayed a burst: ({}, {})", burst->first, burst->second));
  }

  if (auto ran = control::wait_frames(session, 2s); !ran) return std::unexpected(std::move(ran.error()));
  auto advanced = single_smoke_cloud(session);
  if (!advanced) return std::unexpected(std::move(advanced.error()));
  auto once = played_once(session);
  if (!once) return std::unexpected(std::move(once.error()));
  if (!*once) return util::fail("repeated snapshots must start exactly one smoke effect per observer");
  auto later_age = int_field(*advanced, "age_ms");
  if (!later_age) return std::unexpected(std::move(later_age.error()));
  auto again = burst_counts(session);
  if (!again) return std::unexpected(std::move(again.error()));
  const bool same_start = same_member(*advanced, *restored, "start_time");
  // After the 2 s wait the age must have grown by at least 1000 ms, which leaves room for timing:
  // from 4000 it must reach 5000. A restarted effect would fall back to a low age or bring a new
  // start_time.
  if (!same_start || *later_age < *age + 1000 || again->first != 0 || again->second != 0) {
    return util::fail(fmt::format("smoke restarted or replayed across snapshots: {} -> {}", text(*restored), text(*advanced)));
  }
  if (auto shot = control::capture(session, "late-smoke"); !shot) return std::unexpected(std::move(shot.error()));
  auto state = control::write_run(session, "state.json", kStateSections);
  if (!state) return std::unexpected(std::move(state.error()));
  return LateView{std::move(*restored), std::move(*advanced), std::move(*state)};
}

namespace {

// The body: the server, then the two observers one after the other; the result record.
util::Result<Json> check_smoke(const std::filesystem::path& server_program, const std::filesystem::path& install,
                               const std::filesystem::path& stage_dir, const std::filesystem::path& client) {
  // The server object stays in this scope through both clients, since the cloud to be rejoined
  // exists there. No bots are added.
  auto server = stages::start_server({.program = server_program,
                                      .install = install,
                                      .folder = stage_dir / "server",
                                      .bot_count = 0,
                                      .log_file = stage_dir / "server" / "server.log",
                                      .control_file = std::nullopt});
  if (!server) return std::unexpected(std::move(server.error()));
  // The map must be up before a client connects; the team menu wait would otherwise run against a
  // server still loading.
  if (!stages::server_command(*server, "devmap mp_ruins", 120s)) return util::fail("server did not finish devmap mp_ruins");
  const std::string address = fmt::format("127.0.0.1:{}", server->port);
  const std::vector<std::string> args = {"--no-autojoin", "--duration", "300"};

  // Each client gets its own folder, because both observers write a file named state.json.
  auto early = control::launch_client(client, install, stage_dir / "early", args);
  if (!early) return std::unexpected(std::move(early.error()));
  auto first = first_observer(*early, address);
  if (!first) return std::unexpected(std::move(first.error()));
  // The first client is gone before the second starts. Its session is moved away here, and what is
  // needed later is already held in `first`.
  const control::ExitOutcome early_exit = control::quit(std::move(*early), 15s);
  if (!early_exit.exited || early_exit.code != 0) return util::fail("on-time smoke observer did not exit cleanly");

  auto late = control::launch_client(client, install, stage_dir / "late", args);
  if (!late) return std::unexpected(std::move(late.error()));
  auto seen = late_joiner(*late, address, first->cloud);
  if (!seen) return std::unexpected(std::move(seen.error()));
  Json result{{"advanced", seen->advanced}, {"class", first->class_name}, {"early", first->run},
              {"first", first->cloud},      {"late", seen->run},          {"restored", seen->restored}};
  // Even with the checks passed, a late client that does not exit within 15 s or exits with a
  // nonzero code fails the run.
  const control::ExitOutcome late_exit = control::quit(std::move(*late), 15s);
  if (!late_exit.exited || late_exit.code != 0) return util::fail("smoke observer did not exit cleanly");
  return result;
}

}  // namespace

// Separates three outcomes: a missing binary or install gives a skipped report, a failed check
// gives a failed report, and trouble with the setup or with writing the result is returned as an
// error.
util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kStageName, "orvik client binary missing");
  const auto server = stages::server_binary();
  if (!server) return stages::skipped(kStageName, "orvik-server binary missing");
  if (!ctx.install) return stages::skipped(kStageName, "no install");
  // There are two layers to unpack: an error, or an optional report. A report that is present ends
  // the stage as it stands; an empty one lets it go on.
  auto display = stages::list_display_modes(*client, kStageName);
  if (!display) return std::unexpected(std::move(display.error()));
  if (*display) return std::move(**display);
  std::error_code error;
  // Creating the nested folder also creates the stage folder above it.
  std::filesystem::create_directories(ctx.stage_dir / "server", error);
  if (error) return util::fail(fmt::format("{}: {}", (ctx.stage_dir / "server").string(), error.message()));

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto result = check_smoke(*server, *ctx.install, ctx.stage_dir, *client);
  if (!result) {
    report.status = Status::Failed;
    report.reason = result.error().message;
    return report;
  }
  if (const Json* class_name = stages::member(*result, "class"); class_name != nullptr && class_name->is_string()) {
    report.reason = fmt::format("thrown with the stock {} class", class_name->get<std::string>());
  }
  // The return value is inverted compared with the other calls: a value here is the failure text,
  // and an empty one means success.
  if (auto failed = stages::write_json_pretty(ctx.stage_dir / "smoke.json", *result)) return util::fail(*failed);
  const Json* restored = stages::member(*result, "restored");
  const Json* age = restored == nullptr ? nullptr : stages::member(*restored, "age_ms");
  // Falls back to 0.0 when the age is missing or not a number, so the metric is present in a
  // passed report.
  report.metrics["late_smoke_age_ms"] = age != nullptr && age->is_number() ? age->get<double>() : 0.0;
  // The paths are relative to the stage folder; the images lie in the folders given to the two
  // clients.
  report.files = {"smoke.json", "early/on-time-smoke.png", "late/late-smoke.png"};
  return report;
}

}  // namespace harness::client_smoke
