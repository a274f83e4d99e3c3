// The client's settings readers on dvar texts from anywhere (config files, the console, a server's
// settings), and its command line on arguments a driver passes: lines "name value" fill a dvar table, then
// every reader runs on it; the same lines, cut at NUL, are a command line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/footsteps.h"
#include "client/app/helpers.h"
#include "client/app/tweaks.h"
#include "client/display/settings.h"
#include "client/display/testing/fake_dvars.h"
#include "client/main/command_line.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  display::testing::FakeDvars dvars;
  for (const std::string_view line : fuzz::split(text, '\n', 512)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    dvars.set(line.substr(0, blank), line.substr(blank + 1));
  }
  (void)display::read_settings(dvars);
  (void)app::read_sun_dvars(dvars);
  (void)app::read_film_dvars(dvars, app::FilmRecord{});
  (void)app::read_glow_dvars(dvars, app::GlowRecord{});
  app::ViewRecord view;
  app::read_view_dvars(dvars, app::WorldLights{}, view);
  (void)sound::read_cheat_dvars(dvars);
  (void)app::cvar_int(dvars, "rate", 90000);
  (void)app::watch_film_sample(dvars);

  std::vector<std::string> args;
  for (const std::string_view arg : fuzz::split(text, '\0', 256)) args.emplace_back(arg);
  (void)client::main::parse_command_line(args);
  return 0;
}
