#include "client/main/modes.h"

namespace client::main {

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

}  // namespace client::main
