#include "harness/stages/web_match.h"

#include "harness/stages/dedicated_server.h"

#include <system_error>

#include <fmt/format.h>

namespace harness::web_match {

bool web_files(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::exists(folder / "serve.py", error) && std::filesystem::exists(folder / "pkg" / "orvik_bg.wasm", error);
}

std::string no_engine_command(std::string_view command) { return fmt::format("no engine command {}", command); }

void report_reader(platform::Fd output, std::shared_ptr<util::Channel<std::string>> channel) {
  constexpr std::string_view kReport = "REPORT ";
  stages::read_lines(output.get(), [&](std::string line) {
    // A stage that stopped listening has closed the channel; the rest of the output is still read away.
    if (line.starts_with(kReport)) (void)channel->send(line.substr(kReport.size()));
    return true;
  });
  output.reset();
  channel->close();
}

}  // namespace harness::web_match
