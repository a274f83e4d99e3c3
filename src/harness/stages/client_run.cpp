#include "harness/stages/client_run.h"

#include <fcntl.h>
#include <poll.h>

#include <utility>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/waits.h"
#include "harness/stages/programs.h"
#include "platform/descriptor.h"
#include "util/ascii.h"

namespace harness::stages {
namespace {

using namespace std::chrono_literals;
using control::Json;

Json member_or_null(const Json& object, std::string_view name) {
  if (!object.is_object()) return Json();
  const auto found = object.find(name);
  return found == object.end() ? Json() : *found;
}

std::string top_menu(const Json& open) {
  if (!open.is_array() || open.empty() || !open.back().is_string()) return {};
  return open.back().get<std::string>();
}

// Waits on the child's exit descriptor, so a client that ends is seen at once rather than at the next look.
void wait_on_exit(platform::ChildProcess& child, std::chrono::nanoseconds duration) {
  pollfd watched{.fd = child.exit_fd(), .events = POLLIN, .revents = 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  if (watched.fd >= 0) {
    (void)::poll(&watched, 1, static_cast<int>(ms));
  } else {
    (void)::poll(nullptr, 0, static_cast<int>(ms));
  }
}

}  // namespace

StageReport skipped(std::string_view stage, std::string_view reason) {
  StageReport report = StageReport::make(std::string(stage), Status::Skipped);
  report.reason = std::string(reason);
  return report;
}

util::Result<std::variant<std::filesystem::path, StageReport>> client_preflight(const StageCtx& ctx, std::string_view stage,
                                                                                bool need_install_folder) {
  const auto client = client_binary();
  if (!client) return skipped(stage, kNoClientBinary);
  if (!ctx.install) return skipped(stage, kNoInstall);
  std::error_code error;
  if (need_install_folder && !std::filesystem::is_directory(*ctx.install, error)) return skipped(stage, kInstallNotFound);
  auto display = list_display_modes(*client, stage);
  if (!display) return std::unexpected(std::move(display.error()));
  if (*display) return std::move(**display);
  return *client;
}

util::Result<Json> finish_control_run(control::ControlSession& session, std::string_view file_name) {
  auto record = control::write_run(session, file_name, {"client", "report", "hud", "render"});
  if (!record) return std::unexpected(std::move(record.error()));
  const Json client = member_or_null(*record, "client");
  const Json gpu_health = member_or_null(client, "gpu_health");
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
    if (clock.now() > deadline) {
      return util::fail(fmt::format("{} was not the top menu within {} s; open {}", menu,
                                    std::chrono::duration_cast<std::chrono::seconds>(limit).count(),
                                    devctrl::protocol::to_text(*open)));
    }
    if (auto waited = control::wait_frames(session, 100ms); !waited) return waited;
  }
}

util::Result<LoggedRun> run_with_log(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& log_file, std::chrono::nanoseconds limit,
                                     const ChildWait& wait) {
  const platform::Fd log(::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log) return util::fail(fmt::format("{}: {}", log_file.string(), std::system_category().message(errno)));
  platform::SpawnSpec spec;
  spec.program = program;
  spec.args = args;
  spec.in = platform::ChildInput::Null;
  spec.pipe_output = false;
  spec.out_fd = log.get();
  spec.err_fd = log.get();
  auto child = platform::ChildProcess::start(spec);
  if (!child) return util::fail(fmt::format("{}: {}", program.string(), child.error().message()));
  const platform::Clock& clock = *wait.clock;
  const auto deadline = clock.now() + limit;
  while (true) {
    auto exited = child->poll_exit();
    if (!exited) return util::fail(exited.error().message());
    if (*exited) return LoggedRun{.hung = false, .status = **exited};
    if (clock.now() >= deadline) {
      (void)child->kill_group();
      (void)child->wait_exit();
      return LoggedRun{.hung = true, .status = {}};
    }
    if (wait.nap) {
      wait.nap(*child, wait.poll);
    } else {
      wait_on_exit(*child, wait.poll);
    }
  }
}

}  // namespace harness::stages
