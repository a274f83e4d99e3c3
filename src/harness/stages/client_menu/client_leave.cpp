/*
 * Leaves a running match through the in-game menu, checks that the client comes home to a main
 * menu that is not dark, and quits it from there. `run` launches the client and supplies the two
 * ways of ending it; `run_session` walks the functions in `step` in order and stops at the first
 * failure. The run's report is made while the client still runs, and only then is Quit clicked.
 * Afterwards the full list of steps and the quit result are added to that report, which
 * `check_exit_screen` judges.
 */
#include "harness/stages/client_menu/client_leave.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/exit_screen.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/support.h"
#include "util/ascii.h"

namespace harness::client_leave {
namespace {

using namespace std::chrono_literals;
using control::ControlSession;
using control::Json;

constexpr std::chrono::seconds kExitLimit{30};
// Red, green and blue adding up to more than this are lit.
constexpr unsigned kDarkSum = 24;

// Drops the reply and keeps the error, so that a wait can be returned as the result of a step.
// `clicked` does the same for a clicked point.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<void> clicked(util::Result<control::Point> point) {
  if (!point) return std::unexpected(std::move(point.error()));
  return {};
}

Json menu_holds(std::string_view menu) { return Json{{"menu.open", Json{{"contains", menu}}}}; }

}  // namespace

// Returns the expected names that have no entry in `steps`, in the order expected. Only the name
// counts: a step recorded as failed is not missing. With expected "home" and "shot=home" and a
// lone "home" entry, the result is "shot=home". If `steps` is not an array, every name is missing.
std::vector<std::string> missing_steps(std::span<const std::string_view> expected, const nlohmann::json& steps) {
  const auto recorded = [&](std::string_view name) {
    if (!steps.is_array()) return false;
    return std::ranges::any_of(steps, [&](const nlohmann::json& step) {
      if (!step.is_object()) return false;
      const auto it = step.find("step");
      // The type is tested first because `get_ref` throws on a value that is not a string.
      return it != step.end() && it->is_string() && it->get_ref<const std::string&>() == name;
    });
  };
  std::vector<std::string> missing;
  for (const std::string_view name : expected) {
    if (!recorded(name)) missing.emplace_back(name);
  }
  return missing;
}

// Tells whether an error text means that the other end has gone away, in which case the quit
// worked. "Connection reset by peer" counts, while a timeout text does not.
bool click_quit(std::string_view error) {
  // "connection abort" takes the system's ECONNABORTED text, "Software caused connection abort", as well as
  // "connection aborted".
  static constexpr std::array<std::string_view, 4> kClosed = {"the channel closed", "connection reset", "broken pipe",
                                                              "connection abort"};
  // The text is lowered but the list is not, so its entries must be written in lower case.
  const std::string lowered = util::to_lower(error);
  return std::ranges::any_of(kClosed, [&](std::string_view text) { return lowered.find(text) != std::string::npos; });
}

// Only waits for the spawn. The function of the same name in `step` walks the menus to get there.
util::Result<void> stock_menu_spawn(ControlSession& session) { return client_session::wait_spawn(session); }

// The share of lit pixels, from 0 to 1. Pixels are three bytes each: a 2 by 2 shot has 12 bytes,
// and one lit pixel among them gives 0.25. An empty shot gives 0 instead of a division by zero.
double lit_share(const client_models::Screenshot& shot) {
  const std::uint32_t pixels = shot.width * shot.height;
  if (pixels == 0) return 0.0;
  std::uint64_t lit = 0;
  // The bound leaves out an incomplete pixel at the end of the data.
  for (std::size_t at = 0; at + 2 < shot.pixels.size(); at += 3) {
    // The limit itself is still dark: 8, 8 and 8 add up to 24 and do not count, 8, 8 and 9 do.
    if (unsigned{shot.pixels[at]} + shot.pixels[at + 1] + shot.pixels[at + 2] > kDarkSum) ++lit;
  }
  return static_cast<double>(lit) / static_cast<double>(pixels);
}

namespace step {

// The same step as the client-session stage's: Start New Server, a war match, a team and the Assault class.
util::Result<void> stock_menu_spawn(ControlSession& session) { return client_session::stock_menu_spawn(session); }

util::Result<void> ingame(ControlSession& session) {
  return control::check_step(session, "ingame", [&]() -> util::Result<void> {
    if (auto tapped = control::key_bind(session, "togglemenu", control::Action::Tap); !tapped) return tapped;
    // Any open menu will do here; the step after it fails if that menu has no Leave Game item.
    if (auto opened = done(control::expect_within(session, Json{{"menu.open.0", Json{{"exists", true}}}}, 5s,
                                                  "the in-game menu did not open on the menu key"));
        !opened) {
      return opened;
    }
    // Gives the menu a second of frames before the picture is taken.
    if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
    auto copy = control::capture(session, "ingame");
    if (!copy) return std::unexpected(std::move(copy.error()));
    return {};
  });
}

// Only the click is judged here. Whether it opened anything is the concern of `leave_popup`.
util::Result<void> click_leave_game(ControlSession& session) {
  return control::check_step(session, "click=Leave Game",
                             [&] { return clicked(control::click_menu_item(session, "Leave Game")); });
}

util::Result<void> leave_popup(ControlSession& session) {
  // The number at the end of the name repeats the limit in seconds, as in "home=20". Name and
  // limit are separate literals, so a change to one needs the other.
  return control::check_step(session, "menu=popup_leavegame:5", [&]() -> util::Result<void> {
    if (auto opened = done(control::expect_within(session, menu_holds("popup_leavegame"), 5s,
                                                  "Leave Game did not open its confirmation popup"));
        !opened) {
      return opened;
    }
    return clicked(control::click_menu_item(session, "Yes"));
  });
}

util::Result<void> home(ControlSession& session) {
  return control::check_step(session, "home=20", [&]() -> util::Result<void> {
    // All three must hold, because a main menu alone would not show that the world and the
    // connection are gone.
    if (auto back = done(control::expect_within(
            session, Json{{"client.in_world", false}, {"menu.open", Json{{"contains", "main"}}}, {"net", nullptr}}, 20s,
            "Leave Game did not return to the main menu with no connection and no world"));
        !back) {
      return back;
    }
    // Two more seconds of frames pass before `shot_home` measures the screen.
    return control::wait_frames(session, 2s);
  });
}

// Writes its own record instead of using `check_step`, because the entry also has to carry the
// measured share.
util::Result<double> shot_home(ControlSession& session) {
  constexpr std::string_view kName = "shot=home";
  const double began = session.seconds_since_start();
  const auto measure = [&]() -> util::Result<double> {
    auto copy = control::capture(session, "home");
    if (!copy) return std::unexpected(std::move(copy.error()));
    auto shot = client_models::read_screenshot(*copy);
    if (!shot) return std::unexpected(std::move(shot.error()));
    return lit_share(*shot);
  };
  const util::Result<double> lit = measure();
  const double secs = session.seconds_since_start() - began;
  if (!lit) {
    // A failure is recorded too, and the error returned has the "{step}: {note}" form.
    session.add_step(control::make_step(kName, false, lit.error().message, secs));
    return util::fail(fmt::format("{}: {}", kName, lit.error().message));
  }
  Json record = control::make_step(kName, true, "", secs);
  // `run_session` finds this entry by its name and turns the value into a metric.
  record["lit_fraction"] = *lit;
  session.add_step(std::move(record));
  return lit;
}

// Needs the main menu on screen. It does not wait for the process to end; that is left to
// `run_session`.
util::Result<void> click_quit(ControlSession& session) {
  return control::check_step(session, "click=Quit", [&]() -> util::Result<void> {
    // A lost channel is still an error at this point, as nothing has confirmed the quit yet. Only
    // the click on "Yes" may be cut off.
    if (auto picked = clicked(control::click_menu_item(session, "Quit")); !picked) return picked;
    if (auto opened = done(control::expect_within(session, menu_holds("quit_popmenu"), 5s,
                                                  "Quit did not open its confirmation popup"));
        !opened) {
      return opened;
    }
    // The check below needs its qualified name, since inside `step` the function taking a session
    // hides the one taking a text.
    auto yes = clicked(control::click_menu_item(session, "Yes"));
    // The client may end and close its channel while the click is being answered: that is the quit.
    if (!yes && client_leave::click_quit(yes.error().message)) return {};
    return yes;
  });
}

}  // namespace step

StageReport run_session(util::Result<ControlSession> launched, const ClientEnd& end) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  if (!launched) return std::move(report).fail(launched.error().message);
  ControlSession& session = *launched;
  // Copied now because the session is moved away before the files are looked up.
  const std::filesystem::path folder = session.folder();

  // Called on the spot, so `steps` holds either success or the first failure.
  const auto steps = [&]() -> util::Result<void> {
    if (auto spawned = step::stock_menu_spawn(session); !spawned) return spawned;
    if (auto ran = control::wait_frames(session, 2s); !ran) return ran;
    if (auto opened = step::ingame(session); !opened) return opened;
    if (auto left = step::click_leave_game(session); !left) return left;
    if (auto confirmed = step::leave_popup(session); !confirmed) return confirmed;
    if (auto back = step::home(session); !back) return back;
    auto lit = step::shot_home(session);
    if (!lit) return std::unexpected(std::move(lit.error()));
    return {};
  }();
  // Made even after a failed step, and before the quit, while the client can still be asked for
  // its state.
  auto summary = stages::finish_control_run(session, control::kRunFile);
  std::optional<util::Result<void>> quit_step;
  // Left empty when an earlier part failed, so that Quit is clicked only from the state the steps
  // lead to.
  if (steps && summary) quit_step = step::click_quit(session);
  // Copied after the click, so it includes "click=Quit", and before the session is moved into one
  // of the two endings.
  const std::vector<Json> recorded = session.steps();
  bool quit = false;
  // After a good click the client must end by itself with code 0. Otherwise it is told to quit,
  // the outcome is ignored and `quit` stays false.
  if (quit_step && *quit_step) {
    const control::ExitOutcome exit = end.wait_exit(std::move(session), kExitLimit);
    quit = exit.exited && exit.code == 0;
  } else {
    (void)end.quit(std::move(session), kExitLimit);
  }

  report.files.push_back(fmt::format("control/{}", control::kRunFile));
  for (const std::string_view shot : {"ingame", "home"}) {
    std::error_code error;
    if (std::filesystem::exists(folder / fmt::format("{}.png", shot), error)) {
      report.files.push_back(fmt::format("control/{}.png", shot));
    }
  }

  // Keeps the first cause. Later problems fill it only while it is empty, so a failed step is not
  // hidden by what followed from it.
  std::string failure;
  if (!steps) {
    failure = steps.error().message;
  } else if (quit_step && !*quit_step) {
    failure = quit_step->error().message;
  }
  if (!summary) {
    if (failure.empty()) failure = fmt::format("the run's report could not be read: {}", summary.error().message);
  } else {
    Json& document = *summary;
    // The summary was made before Quit was clicked, so its steps are replaced by the full list
    // before it is judged and written.
    document["steps"] = Json(recorded);
    document["quit"] = quit;
    if (const Json* shot = stages::first_step_named(document["steps"], "shot=home")) {
      const Json* lit = stages::member(*shot, "lit_fraction");
      // The metric is 0 if the shot was recorded without a share, as happens when the capture
      // failed. If the step was never reached, there is no metric.
      report.metrics["home.lit_fraction"] = lit != nullptr && lit->is_number() ? lit->get<double>() : 0.0;
    }
    // The value returned is an error text, so a true result means that the write failed.
    if (auto written = stages::write_json_pretty(folder / control::kRunFile, document)) {
      if (failure.empty()) failure = fmt::format("could not finish the run report: {}", *written);
    } else if (auto judged = check_exit_screen(document); judged && failure.empty()) {
      failure = *judged;
    }
  }
  if (!failure.empty()) return std::move(report).fail(failure);
  report.notes.emplace_back(kPassedNote);
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  auto opened = stages::client_preflight(ctx, kStageName);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* report = std::get_if<StageReport>(&*opened)) return std::move(*report);
  const std::filesystem::path client = std::get<std::filesystem::path>(*opened);
  // These are the real endings. Passing them in lets a caller of `run_session` supply others.
  const ClientEnd end{
      .wait_exit = [](ControlSession&& session, std::chrono::nanoseconds limit) {
        return control::wait_exit(std::move(session), limit);
      },
      .quit = [](ControlSession&& session, std::chrono::nanoseconds limit) {
        return control::quit(std::move(session), limit);
      },
  };
  // The launch result is passed on unopened; `run_session` turns a failed launch into a failed
  // report.
  return run_session(control::launch_client(client, *ctx.install, ctx.stage_dir / "control", {"--bots", "9"}), end);
}

}  // namespace harness::client_leave
