// The modes the entry runs after the command line: the self-tests and the application. Each is a function
// here so that the entry does not depend on how a mode is built; the program hands in the real ones
// (`client_modes`), the tests fakes. A mode that is not part of this build yet is a stand-in that fails with
// "… is not built yet": the effects self-test and the view-model tour, whose runners do not exist yet.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/display/client_options.h"
#include "devctrl/protocol.h"

namespace client::main {

// A self-test's report, or its failures (then there is no report).
using SelftestResult = std::expected<devctrl::Json, std::vector<std::string>>;

// The view-model tour always has a report once it ran; the report's failures decide the exit code.
struct TourReport {
  devctrl::Json report;
  std::vector<std::string> failures;
};

struct ClientModes {
  // The failure texts; empty when everything passed. Needs no install.
  std::function<std::vector<std::string>()> input_selftest;
  std::function<SelftestResult(const std::filesystem::path& install, const std::string& map)> audio_selftest;
  std::function<std::expected<TourReport, std::string>(const std::filesystem::path& install, const std::string& map,
                                                       std::size_t views, const std::optional<std::filesystem::path>& out)>
      viewmodel_tour;
  std::function<SelftestResult(const std::filesystem::path& install, const std::string& map)> fx_selftest;
  // The application, which also prints the display-mode listing.
  std::function<std::expected<void, std::string>(display::ClientOptions options)> run_app;
};

ClientModes stand_in_modes();
// The program's modes: the input and audio self-tests, the application on the live steps (with the
// display-mode listing), and the stand-ins of the modes not built yet.
ClientModes client_modes();

}  // namespace client::main
