// Map rotation strings on a running server (the test fixture's, with its fakes and the real console
// vocabulary). The input is sv_mapRotation, a NUL, sv_mapRotationCurrent, a NUL, and g_gametype. The
// rotation then runs four times, as "map_rotate" does. Each time what is left of the pass is a tail of the
// text the rotation read (the current pass, or the whole rotation), so a rotation never invents a map.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "input.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "server/core/vocabulary.h"
#include "test_server.h"

namespace {

std::string cvar_text(const server::Server& server, std::string_view name) {
  return std::string(server::cvar::get_string(server.cvars, name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::as_text(std::span(data, size)), '\0', 3);
  fuzz::TestServer test;
  server::Server& server = test.server();
  server.keep_data = true;
  (void)server::cvar::set_checked(server.cvars, "sv_mapRotation", parts[0], false);
  if (parts.size() > 1) (void)server::cvar::set_checked(server.cvars, "sv_mapRotationCurrent", parts[1], false);
  if (parts.size() > 2) (void)server::cvar::set_checked(server.cvars, "g_gametype", parts[2], false);
  for (int turn = 0; turn < 4; ++turn) {
    const std::string rotation = cvar_text(server, "sv_mapRotation");
    const std::string current = cvar_text(server, "sv_mapRotationCurrent");
    if (auto error = server::rotate_map(server)) (void)error->size();
    server::run_command_buffer(server);
    server::flush_console_output(server);
    const std::string left = cvar_text(server, "sv_mapRotationCurrent");
    if (!current.ends_with(left) && !rotation.ends_with(left)) __builtin_trap();
  }
  return 0;
}
