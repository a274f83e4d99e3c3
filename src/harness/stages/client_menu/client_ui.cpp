/*
 * Starts the client once to tour its menus and turns what it leaves behind into a stage report.
 * run makes the preflight checks and hands the client's path to run_tour, which starts the client
 * with the words from tour_args, waits for it and reads ui.json from the stage's ui folder.
 * judge_tour and missing_menus take only parsed JSON, so the verdict can be tested without a
 * client. A hung client, a bad exit code or an unreadable report gives a failed report; an error
 * result is kept for trouble in the harness itself.
 */
#include "harness/stages/client_menu/client_ui.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/session.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "platform/whole_file.h"

namespace harness::client_ui {
namespace {

using nlohmann::json;

// A tour report names a few dozen menus; anything near this is not the client's.
constexpr std::size_t kMaxTourBytes = std::size_t{64} << 20;

// Tells an absent member, printed as "null", from a present one, printed as it stands, so a reason
// shows exactly what the client wrote.
std::string json_text_or_null(const json* value) { return value == nullptr ? "null" : devctrl::protocol::to_text(*value); }

}  // namespace

std::span<const std::string_view> expected_menus() { return kExpectedMenus; }

std::vector<std::string> missing_menus(std::span<const std::string_view> expected, const nlohmann::json& entries) {
  std::vector<std::string> texts;
  for (const std::string_view name : expected) {
    // The array test comes first, so a report without a list of menus yields every expected name.
    // The comparison is exact, and a name listed twice in the entries still counts once as found.
    const bool named = entries.is_array() && std::ranges::any_of(entries, [&](const nlohmann::json& entry) {
      const nlohmann::json* menu = stages::member(entry, "menu");
      return menu != nullptr && menu->is_string() && menu->get_ref<const std::string&>() == name;
    });
    if (!named) texts.push_back(fmt::format("{} missing from the report", name));
  }
  return texts;
}

// The order matters to the tests: their shell script finds the ui folder as its ninth word.
std::vector<std::string> tour_args(const std::filesystem::path& install, const std::filesystem::path& stage_dir) {
  return {"--install",   install.string(), "--size", "1280x720", "--config-dir", (stage_dir / "config").string(),
          "--harness-profile", "--ui-tour", (stage_dir / "ui").string()};
}

StageReport judge_tour(const json& tour) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  const json* listed = stages::member(tour, "menus");
  // Anything but an array counts as an empty list, which then fails through the expected menus
  // rather than through an error here.
  const json menus = listed != nullptr && listed->is_array() ? *listed : json::array();
  std::vector<std::string> failures;
  std::optional<double> lit_min;
  for (const json& entry : menus) {
    const json* named = stages::member(entry, "menu");
    const std::string name = named != nullptr && named->is_string() ? named->get<std::string>() : "?";
    const json* lit_value = stages::member(entry, "lit_fraction");
    const bool has_lit = lit_value != nullptr && lit_value->is_number();
    // A missing or non-numeric fraction is judged as 0.0 and so fails as dark, while has_lit keeps
    // it out of lit_min below.
    const double lit = has_lit ? lit_value->get<double>() : 0.0;
    const json* open = stages::member(entry, "open");
    const bool is_open = open != nullptr && open->is_boolean() && open->get<bool>();
    // The limit itself passes: 0.02 is lit enough, 0.019 fails and prints as "lit 1.9%". An error
    // member fails the entry whatever its value.
    if (lit < kMinLit || !is_open || stages::member(entry, "error") != nullptr) {
      failures.push_back(fmt::format("{} (open {}, lit {:.1f}%)", name, json_text_or_null(open), lit * 100));
    }
    // Judged apart from the drawing, so one entry can add two failures.
    if (stages::is_false(entry, "setitemcolor")) failures.push_back(fmt::format("{} (setitemcolor backcolor not applied)", name));
    const json* screenshot = stages::member(entry, "screenshot");
    if (screenshot != nullptr && screenshot->is_string()) report.files.push_back("ui/" + screenshot->get<std::string>());
    // value_or(lit) makes the first measured entry the starting minimum.
    if (has_lit) lit_min = std::min(lit_min.value_or(lit), lit);
  }
  for (std::string& missing : missing_menus(kExpectedMenus, menus)) failures.push_back(std::move(missing));

  const json* images = stages::member(tour, "missing_images");
  const std::size_t missing_images = images != nullptr && images->is_array() ? images->size() : 0;
  report.metrics["menus"] = static_cast<double>(menus.size());
  report.metrics["lit_min"] = lit_min.value_or(0.0);
  report.metrics["missing_images"] = static_cast<double>(missing_images);
  report.files.push_back("ui/ui.json");
  report.notes.push_back(fmt::format("{} menus drawn, {} UI images missing", menus.size(), missing_images));
  if (!failures.empty() || missing_images != 0) {
    report.status = Status::Failed;
    // When only images are missing, the join is empty and the reason reads "menus that did not
    // draw: ; missing images: [...]".
    report.reason = fmt::format("menus that did not draw: {}; missing images: {}", fmt::join(failures, ", "),
                                json_text_or_null(images));
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The preflight gives either a finished report, which ends the stage here, or the client's path.
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  return run_tour(ctx, std::get<std::filesystem::path>(*opened));
}

util::Result<StageReport> run_tour(const StageCtx& ctx, const std::filesystem::path& client, const stages::LoggedRunner& run) {
  const std::filesystem::path ui = ctx.stage_dir / "ui";
  std::error_code error;
  // The folder has to exist before the client starts, since its log is written there as well as
  // its report.
  std::filesystem::create_directories(ui, error);
  if (error) return util::fail(fmt::format("{}: {}", ui.string(), error.message()));
  // ctx.install must hold a value here. The runner's answer has two layers: an error if the run
  // itself failed, and an empty optional if the client outlived the limit.
  auto ran = run(client, tour_args(*ctx.install, ctx.stage_dir), ui / control::kClientLog, kClientLimit);
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!*ran) {
    return StageReport::failed(std::string(kStageName),
                               fmt::format("client hung (killed after {} s)", kClientLimit.count()));
  }
  if ((*ran)->code_word() != 0) {
    return StageReport::failed(std::string(kStageName), fmt::format("client exited with {} (see ui/client.log)",
                                                                    control::exit_status_text(**ran)));
  }
  auto bytes = platform::read_whole_file(ui / "ui.json", kMaxTourBytes);
  if (!bytes) return StageReport::failed(std::string(kStageName), fmt::format("no ui.json: {}", bytes.error().message()));
  auto tour = devctrl::protocol::parse_value(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!tour) return StageReport::failed(std::string(kStageName), fmt::format("no ui.json: {}", tour.error()));
  return judge_tour(*tour);
}

}  // namespace harness::client_ui
