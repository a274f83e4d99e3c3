// Console text and configuration files on a running server (the test fixture's, with its fakes and the
// real console vocabulary). The input is a console text, a NUL, the text of "fuzz.cfg", a NUL, the text of
// "other.cfg" (both in the search path). The text runs at once as a block of commands, then as a listen
// client's console line, then "fuzz.cfg" is executed and the command buffer run, as "exec" would. Running
// must end, and a failure must be one of the texts the commands give, never a crash.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "input.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "test_server.h"

namespace {

server::testing::ServerFixtureOptions with_files(std::string_view fuzz_cfg, std::string_view other_cfg) {
  server::testing::ServerFixtureOptions options;
  options.content = [fuzz_cfg, other_cfg](server::testing::FakeContent& content) {
    content.search_path_files["fuzz.cfg"] = std::string(fuzz_cfg);
    content.search_path_files["other.cfg"] = std::string(other_cfg);
  };
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::as_text(std::span(data, size)), '\0', 3);
  const std::string_view text = parts[0];
  fuzz::TestServer test(with_files(parts.size() > 1 ? parts[1] : "", parts.size() > 2 ? parts[2] : ""));
  server::Server& server = test.server();
  if (auto error = server::exec_text(server, text)) (void)error->size();
  server::run_command_buffer(server);
  if (auto printed = server::exec_server_line(server, text)) (void)printed->size();
  server::run_command_buffer(server);
  if (auto error = server::exec_config_file(server, "fuzz.cfg")) __builtin_trap();  // it is in the search path
  server::run_command_buffer(server);
  server::flush_console_output(server);
  return 0;
}
