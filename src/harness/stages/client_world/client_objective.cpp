/*
 * Launches a client that hosts its own Search and Destroy match, walks it through a chain of steps
 * up to a planted bomb, and turns what it saw into a stage report. The run hands the session to
 * the plant check, which stops at the first failed step and otherwise records two metrics and
 * looks for unlocalized HUD text. The reads of the listen server's cvars, entities and counters
 * are separate functions that ask through the session. The session is given away to the closing
 * step at the end, so everything that needs the live client has to come before it.
 */
#include "harness/stages/client_world/client_objective.h"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/waits.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/programs.h"

namespace harness::client_objective {
namespace {

using namespace std::chrono_literals;
using control::Json;

// The text elements of `section`.`member` when that is a list.
void gather_texts(const Json& hud, std::string_view section, std::string_view member, std::vector<std::string>& texts) {
  // A missing or differently shaped section adds nothing, so a HUD without these lists counts as
  // having no unresolved text.
  if (!hud.is_object()) return;
  const auto part = hud.find(section);
  if (part == hud.end() || !part->is_object()) return;
  const auto list = part->find(member);
  if (list == part->end() || !list->is_array()) return;
  for (const Json& text : *list) {
    if (text.is_string()) texts.push_back(text.get<std::string>());
  }
}

}  // namespace

util::Result<void> bots_idle_setup(control::ControlSession& session, std::string_view name, std::string_view expected,
                                   std::chrono::nanoseconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto reply = client_hardpoint::server_request(session, "cvar", Json{{"name", name}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A reply without the member is treated as null, which can't match and is printed as null in
    // the failure.
    const Json value = reply->contains("value") ? (*reply)["value"] : Json(nullptr);
    // Just a text can match. A cvar answered as the number 1 fails against "1", although the
    // message then reads "stayed 1 (want 1)".
    if (value.is_string() && value.get<std::string>() == expected) return {};
    // The check follows the read, so even a limit of zero gets one read, and a read exactly at the
    // deadline is followed by one more pause and read.
    if (clock.now() > deadline) {
      return util::fail(
          fmt::format("the server's {} stayed {} (want {})", name, devctrl::protocol::to_text(value), expected));
    }
    if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
  }
}

util::Result<std::uint64_t> count_raised_triggers(const Json& reply) {
  const auto list = reply.is_object() ? reply.find("value") : reply.end();
  if (!reply.is_object() || list == reply.end() || !list->is_array()) {
    return util::fail("the listen server answered with no entity list");
  }
  std::uint64_t raised = 0;
  for (const Json& entity : *list) {
    // One malformed entity is passed over rather than failing the whole count; just a reply
    // without a list is an error.
    if (!entity.is_object()) continue;
    const auto classname = entity.find("classname");
    if (classname == entity.end() || !classname->is_string() || classname->get<std::string>() != "trigger_multiple") {
      continue;
    }
    const auto origin = entity.find("origin");
    if (origin == entity.end() || !origin->is_array() || origin->size() < 3 || !(*origin)[2].is_number()) continue;
    // The third component is the height, and the limit itself is not raised: 5000.0 is left out,
    // 5000.5 counts.
    if ((*origin)[2].get<double>() > kRaisedHeight) ++raised;
  }
  return raised;
}

util::Result<std::uint64_t> take_the_bomb_setup_devtele_to_its_pickup(control::ControlSession& session) {
  auto reply = client_hardpoint::server_request(session, "state", Json{{"what", "entities"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return count_raised_triggers(*reply);
}

util::Result<std::uint64_t> hold_activate_in_the_zone(control::ControlSession& session) {
  // Nothing here presses the bind, so the caller must already hold +activate. The hint is captured
  // before the plant is awaited, and a refused capture ends the step without asking the server for
  // its plants.
  if (auto paused = control::wait_frames(session, 2s); !paused) return std::unexpected(std::move(paused.error()));
  if (auto shot = control::capture(session, "hint"); !shot) return std::unexpected(std::move(shot.error()));
  return client_hardpoint::server_exec_until(session, "plants", 1, 15s);
}

std::optional<std::string> unlocalized_text(const Json& hud) {
  std::vector<std::string> texts;
  // A text present in both lists is named twice, as nothing removes duplicates.
  gather_texts(hud, "report", "unresolved_text", texts);
  gather_texts(hud, "stats", "unresolved", texts);
  if (texts.empty()) return std::nullopt;
  return fmt::format("unlocalized text on screen: {}", fmt::join(texts, ", "));
}

// Each step needs the state the one before it left, so the first error returns alone, before any
// metric is written.
std::vector<std::string> check_plant(control::ControlSession& session, StageReport& report) {
  const auto failed = [](const util::Error& error) { return std::vector<std::string>{error.message}; };
  if (auto team = world_steps::team_menu(session, "team menu", "Marines"); !team) return failed(team.error());
  if (auto cls = world_steps::class_menu(session, "class menu", "Assault"); !cls) return failed(cls.error());
  if (auto idle = world_steps::bots_idle(session); !idle) return failed(idle.error());
  if (auto bomb = world_steps::take_the_bomb(session); !bomb) return failed(bomb.error());
  if (auto zone = world_steps::in_the_bomb_zone(session); !zone) return failed(zone.error());
  auto plants = world_steps::hold_activate(session);
  if (!plants) return failed(plants.error());
  if (auto paused = control::wait_frames(session, 1s); !paused) return failed(paused.error());

  report.metrics["plants"] = static_cast<double>(*plants);
  // The draws of owner-draw 72 are a running count, read once the plant is done; a count that is
  // absent reads as 0.
  auto hints = client_hardpoint::state_at(session, "72");
  if (!hints) return failed(hints.error());
  report.metrics["hint_draws"] = static_cast<double>(*hints);
  auto hud = control::state(session, "hud");
  if (!hud) return failed(hud.error());
  std::vector<std::string> misses;
  if (auto miss = unlocalized_text(*hud)) misses.push_back(std::move(*miss));
  return misses;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight gives either a finished report, returned as it stands, or the path of the client
  // to launch.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path* client = &std::get<std::filesystem::path>(*opened);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / "plant",
                                        {"--listen", "--gametype", "sd", "--bots", "4", "--no-autojoin", "--duration", "240"});
  // A launch that fails becomes a failed report with its message, not an error of the stage
  // function.
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  std::vector<std::string> failures = check_plant(*session, report);
  world_steps::finish_run(std::move(*session), report, std::move(failures), {"player", "hud", "console"},
                          {"plant/state.json", "plant/hint.png"});
  return report;
}

}  // namespace harness::client_objective
