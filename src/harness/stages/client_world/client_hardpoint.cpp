/*
 * Plays a match on a listen server in which the person is given an airstrike, picks a target on
 * the map and calls the strike, then checks that the HUD drew it. run launches the client,
 * check_strike works through the steps and returns the failure texts, and world_steps::finish_run
 * takes the session, the report and those texts. The remaining functions ask the server or the
 * client's state for counts and clients, either once or repeatedly up to a deadline. They pace
 * themselves with wait_frames.
 */
#include "harness/stages/client_world/client_hardpoint.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "harness/control/waits.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "util/utf8.h"

namespace harness::client_hardpoint {
namespace {

using namespace std::chrono_literals;
using control::Json;

constexpr auto kPoll = 250ms;

// An unsigned decimal 64-bit number: an optional leading "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // std::from_chars accepts no plus sign, so one is taken off by hand; a second one makes the text
  // invalid.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end has to be the end of the text: "12a" stops at the letter and gives nothing, as does a
  // value too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// For the failure texts only; the fraction is dropped, so 2500 ms reads as 2.
long long whole_seconds(std::chrono::nanoseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

}  // namespace

// The command and the operation are set after the fields are taken over, so a field of the same
// name cannot replace them. Fields that are no object count as none.
util::Result<Json> server_request(control::ControlSession& session, std::string_view op, Json fields) {
  Json request = fields.is_object() ? std::move(fields) : Json::object();
  request["cmd"] = "server";
  request["op"] = op;
  return control::request(session, std::move(request));
}

// A refusal that ends in "only 7" gives 7. The prefix holds both the name and the demanded
// minimum, so a refusal of another demand or a different error gives nothing.
std::optional<std::uint64_t> count_in_refusal(std::string_view name, std::string_view failure) {
  const std::string prefix = fmt::format("expect {} {}: only ", name, kProbeMinimum);
  if (!failure.starts_with(prefix)) return std::nullopt;
  return parse_unsigned(util::trim_unicode(failure.substr(prefix.size())));
}

// The count is read out of the server's refusal to confirm that it has reached kProbeMinimum. If
// the server does confirm it, the true count is unknown and kProbeMinimum is returned as its lower
// bound. An error that is no such refusal is passed on.
util::Result<std::uint64_t> server_exec(control::ControlSession& session, std::string_view name) {
  auto reply = server_request(session, "exec", Json{{"line", fmt::format("expect {} {}", name, kProbeMinimum)}});
  if (reply) return kProbeMinimum;
  if (auto value = count_in_refusal(name, reply.error().message)) return *value;
  return std::unexpected(std::move(reply.error()));
}

// The deadline is looked at only after a read, so even a limit of zero gives one read, and a count
// reached in the last read still passes. Keep the minimum at or below kProbeMinimum, the number
// returned for every count from there up.
util::Result<std::uint64_t> server_exec_until(control::ControlSession& session, std::string_view name,
                                              std::uint64_t minimum, std::chrono::nanoseconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto value = server_exec(session, name);
    if (!value) return value;
    if (*value >= minimum) return value;
    if (clock.now() > deadline) {
      return util::fail(
          fmt::format("the server's {} stayed at {} for {} s (want {})", name, *value, whole_seconds(limit), minimum));
    }
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
  }
}

// Running out of time is no error here: the last value is returned and the caller has to compare
// it. The threshold must be exceeded, so 3 needs a count of 4, whereas server_exec_until is
// content with equality.
util::Result<std::uint64_t> wait_report_count(control::ControlSession& session, std::string_view name,
                                              std::uint64_t threshold, std::chrono::nanoseconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  const std::string path = fmt::format("report.{}", name);
  for (;;) {
    auto read = control::state_value(session, path);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::uint64_t value = stages::count_or_zero(&*read);
    if (value > threshold || clock.now() > deadline) return value;
    if (auto paused = control::wait_frames(session, kPoll); !paused) return std::unexpected(std::move(paused.error()));
  }
}

// check_strike takes a 0 from here as a miss, but a failed read as the end of its checks.
util::Result<std::uint64_t> state_at(control::ControlSession& session, std::string_view id) {
  auto read = control::state_value(session, fmt::format("hud.report.drawn.{}", id));
  if (!read) return std::unexpected(std::move(read.error()));
  return stages::count_or_zero(&*read);
}

// Changes nothing on the server: it returns the first client whose "bot" member is plainly false.
// A client without that member, or with one that is no boolean, is passed over and not taken for
// the person.
util::Result<Json> airstrike_reward_setup(control::ControlSession& session) {
  auto reply = server_request(session, "state", Json{{"what", "clients"}});
  if (!reply) return reply;
  const auto clients = reply->find("clients");
  if (clients != reply->end() && clients->is_array()) {
    for (const Json& client : *clients) {
      if (!client.is_object()) continue;
      const auto bot = client.find("bot");
      if (bot != client.end() && bot->is_boolean() && !bot->get<bool>()) return client;
    }
  }
  return util::fail("the server has no person");
}

// An empty list means success. A step that the later ones depend on returns at once with its
// single text, while a missing drawing is collected and the checks continue.
std::vector<std::string> check_strike(control::ControlSession& session, StageReport& report) {
  const auto failed = [](const util::Error& error) { return std::vector<std::string>{error.message}; };
  if (auto team = world_steps::team_menu(session, "team menu", "auto_assign"); !team) return failed(team.error());
  if (auto cls = world_steps::class_menu(session, "class menu", "Assault"); !cls) return failed(cls.error());
  // The bots stand still from the reward to the strike: one that kills the person meanwhile takes the reward
  // out of his action slot until he plays again, and the tap then raises nothing.
  std::uint64_t strikes = 0;
  // The count leaves the callback through the captured variable, because the callback's own result
  // carries only success or an error. It is used only after that result was tested.
  const util::Result<void> struck = client_session::with_bots_idle(session, [&]() -> util::Result<void> {
    if (auto reward = world_steps::airstrike_reward(session); !reward) return reward;
    if (auto paused = control::wait_frames(session, 2s); !paused) return paused;
    if (auto shot = control::capture(session, "dpad"); !shot) return std::unexpected(std::move(shot.error()));
    if (auto pick = world_steps::action_slot_map_pick(session); !pick) return pick;
    if (auto paused = control::wait_frames(session, 3s); !paused) return paused;
    if (auto shot = control::capture(session, "pick"); !shot) return std::unexpected(std::move(shot.error()));
    auto called = world_steps::attack_calls_strike(session);
    if (!called) return std::unexpected(std::move(called.error()));
    strikes = *called;
    return {};
  });
  if (!struck) return failed(struck.error());

  report.metrics["airstrikes"] = static_cast<double>(strikes);
  std::vector<std::string> misses;
  // A missing plane icon is noted without returning, so the report still gets the mark count and
  // the owner-draw metrics.
  if (auto icon = control::expect_within(session, Json{{"hud.report.plane_marks", Json{{"ge", 1}}}}, 6s,
                                         "an active airstrike never drew a minimap plane icon (156)");
      !icon) {
    misses.push_back(std::move(icon.error().message));
  }
  auto marks = control::state_value(session, "hud.report.plane_marks");
  if (!marks) return failed(marks.error());
  report.metrics["plane_marks"] = static_cast<double>(stages::count_or_zero(&*marks));
  for (const std::string_view id : kStrikeOwnerDraws) {
    auto drawn = state_at(session, id);
    if (!drawn) return failed(drawn.error());
    // Stored before the test for 0, so an owner-draw that never drew still shows in the metrics.
    report.metrics[fmt::format("drawn.{}", id)] = static_cast<double>(*drawn);
    if (*drawn == 0) misses.push_back(fmt::format("owner-draw {} never drew", id));
  }
  return misses;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight gives either a finished report, which is handed on, or the client's path. The
  // pointer below refers into that result, which therefore has to stay alive until the launch.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  // Without joining by itself, the client leaves the team and class menus for check_strike to
  // answer.
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / "strike",
                                        {"--listen", "--bots", "3", "--no-autojoin", "--duration", "240"});
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  // The texts have to be in hand before the next call, which moves the session away.
  std::vector<std::string> failures = check_strike(*session, report);
  world_steps::finish_run(std::move(*session), report, std::move(failures), {"player", "hud", "console"},
                          {"strike/state.json", "strike/dpad.png", "strike/pick.png"});
  return report;
}

}  // namespace harness::client_hardpoint
