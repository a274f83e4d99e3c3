/*
 * Holds the steps that client stages share around a controlled run: checks before the start,
 * waiting for a menu, thin step bodies, and the closing record. A stage goes through
 * client_preflight first, drives the session, and ends with finish_control_run, whose summary is
 * cut from the record just written. Errors from the control layer are passed on unchanged, while a
 * missing prerequisite becomes a Skipped report instead of an error.
 */
#include "harness/stages/common/client_run.h"

#include <utility>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "util/ascii.h"

namespace harness::stages {
namespace {

using namespace std::chrono_literals;
using control::member_or_null;
using control::Json;

// An empty, missing or non-list value and a last entry that is no text all give the empty name,
// which is why wait_top_menu with an empty name is met by each of them.
std::string top_menu(const Json& open) {
  if (!open.is_array() || open.empty() || !open.back().is_string()) return {};
  return open.back().get<std::string>();
}

}  // namespace

std::string exit_debug_text(std::optional<std::int32_t> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::string exit_debug_text(const control::ExitOutcome& exit) {
  return exit_debug_text(exit.exited ? std::optional(exit.code) : std::nullopt);
}

util::Result<std::variant<std::filesystem::path, StageReport>> client_preflight(const StageCtx& ctx, std::string_view stage,
                                                                                bool need_install_folder) {
  const auto client = client_binary();
  if (!client) return skipped(stage, kNoClientBinary);
  if (!ctx.install) return skipped(stage, kNoInstall);
  // With an error_code the folder test does not throw; a path that cannot be examined reads as no
  // folder and skips the stage.
  std::error_code error;
  if (need_install_folder && !std::filesystem::is_directory(*ctx.install, error)) return skipped(stage, kInstallNotFound);
  auto display = list_display_modes(*client, stage);
  if (!display) return std::unexpected(std::move(display.error()));
  // The probe succeeded but handed back a finished report, so the stage ends with that report.
  if (*display) return std::move(**display);
  return *client;
}

util::Result<Json> finish_control_run(control::ControlSession& session, std::string_view file_name) {
  auto record = control::write_run(session, file_name, {"client", "report", "hud", "render"});
  if (!record) return std::unexpected(std::move(record.error()));
  const Json client = member_or_null(*record, "client");
  const Json gpu_health = member_or_null(client, "gpu_health");
  // A missing client section, a missing gpu_health and an explicit null all arrive here as null
  // and fail alike; the message prints the client section to tell them apart.
  if (gpu_health.is_null()) {
    return util::fail(fmt::format("the state document has no client.gpu_health: {}", devctrl::protocol::to_text(client)));
  }
  Json summary = Json::object();
  summary["gpu_health"] = gpu_health;
  summary["hud"] = member_or_null(member_or_null(*record, "hud"), "report");
  summary["net"] = member_or_null(*record, "report");
  summary["render"] = member_or_null(*record, "render");
  summary["steps"] = member_or_null(*record, "steps");
  return summary;
}

util::Result<void> wait_top_menu(control::ControlSession& session, std::string_view menu, std::chrono::nanoseconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  while (true) {
    auto open = control::state_value(session, "menu.open");
    if (!open) return std::unexpected(std::move(open.error()));
    if (util::iequals(top_menu(*open), menu)) return {};
    // Tested after the reading, so the menu is looked at once even with a limit of zero. Time
    // equal to the deadline is not yet past it: with a 2 s limit and waits of exactly 0.1 s, the
    // look at 2.0 s still leads to another wait and the one at 2.1 s fails.
    if (clock.now() > deadline) {
      return util::fail(fmt::format("{} was not the top menu within {} s; open {}", menu,
                                    std::chrono::duration_cast<std::chrono::seconds>(limit).count(),
                                    devctrl::protocol::to_text(*open)));
    }
    if (auto waited = control::wait_frames(session, 100ms); !waited) return waited;
  }
}

util::Result<void> click_step(control::ControlSession& session, std::string_view item) {
  auto clicked = control::click_menu_item(session, item);
  if (!clicked) return std::unexpected(std::move(clicked.error()));
  return {};
}

util::Result<void> capture_step(control::ControlSession& session, std::string_view name) {
  auto copied = control::capture(session, name);
  if (!copied) return std::unexpected(std::move(copied.error()));
  return {};
}

util::Result<void> expect_step(control::ControlSession& session, control::Json expectation, std::chrono::seconds limit,
                               std::string_view note) {
  auto held = control::expect_within(session, std::move(expectation), limit, note);
  if (!held) return std::unexpected(std::move(held.error()));
  return {};
}

}  // namespace harness::stages
