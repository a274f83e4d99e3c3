/*
 * Fills the table of functions from which the entry picks the mode to run. The table starts with
 * functions that just fail with a text, then each is replaced by one that calls the mode's runner.
 * The replacements keep no state; they pass the arguments on and turn the runner's result into the
 * form the entry expects.
 */
#include "client/main/modes.h"

#include <cstdio>

#include "client/app/live_app.h"
#include "client/app/sdl_start.h"
#include "client/fx_selftest/run.h"
#include "client/listen/bolted/bolted_game.h"
#include "client/input/selftest.h"
#include "client/sound/selftest.h"
#include "client/vmtour/tour.h"

namespace client::main {

// Sets every function, since calling an empty std::function throws. The input self-test reports
// failure through a non-empty list, the others through std::unexpected. The initialisers must keep
// the order of the fields in ClientModes.
ClientModes stand_in_modes() {
  return ClientModes{
      .input_selftest = [] { return std::vector<std::string>{"the input self-test is not built yet"}; },
      .audio_selftest = [](const std::filesystem::path&, const std::string&) -> SelftestResult {
        return std::unexpected(std::vector<std::string>{"the audio self-test is not built yet"});
      },
      .viewmodel_tour = [](const std::filesystem::path&, const std::string&, std::size_t,
                           const std::optional<std::filesystem::path>&) -> std::expected<TourReport, std::string> {
        return std::unexpected(std::string("the view-model tour is not built yet"));
      },
      .fx_selftest = [](const std::filesystem::path&, const std::string&) -> SelftestResult {
        return std::unexpected(std::vector<std::string>{"the effects self-test is not built yet"});
      },
      .run_app = [](display::ClientOptions) -> std::expected<void, std::string> {
        return std::unexpected(std::string("the application is not built yet"));
      },
  };
}

ClientModes client_modes() {
  ClientModes modes = stand_in_modes();
  modes.input_selftest = [] { return input::run_selftest(); };
  modes.audio_selftest = [](const std::filesystem::path& install, const std::string& map) -> SelftestResult {
    return sound::audio_selftest(install, map);
  };
  modes.viewmodel_tour = [](const std::filesystem::path& install, const std::string& map, std::size_t views,
                           const std::optional<std::filesystem::path>& out) -> std::expected<TourReport, std::string> {
    auto tour = vmtour::run(install, map, views, out);
    if (!tour) return std::unexpected(std::move(tour.error()));
    // Problems found on the way travel beside the report, not as an error, so the report survives
    // them.
    return TourReport{std::move(tour->report), std::move(tour->problems)};
  };
  modes.fx_selftest = [](const std::filesystem::path& install, const std::string& map) -> SelftestResult {
    return fx_selftest::run(install, map, listen::bolted_game_maker());
  };
  modes.run_app = [](display::ClientOptions options) -> std::expected<void, std::string> {
    // With --json or without, the listing is its one line; it needs neither an install nor the application.
    if (options.list_display_modes) {
      return app::run_display_listing([](std::string_view line) {
        // Written by length, as a string_view need not end in a null. The flush hands the text on
        // at once even when standard output is a pipe.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      });
    }
    return app::run_live(std::move(options));
  };
  return modes;
}

}  // namespace client::main
