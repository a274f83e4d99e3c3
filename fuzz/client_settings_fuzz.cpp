// The client's settings readers on dvar texts from anywhere (config files, the console, a server's
// settings), and its command line on arguments a driver passes: lines "name value" fill a dvar table, then
// every reader runs on it; the same lines, cut at NUL, are a command line.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/footsteps.h"
#include "client/app/helpers.h"
#include "client/app/tweaks.h"
#include "client/display/settings.h"
#include "client/main/command_line.h"
#include "input.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace {

class Dvars final : public display::Dvars {
 public:
  std::optional<std::string> text(std::string_view name) const override {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  float number(std::string_view name, float fallback) const override {
    const auto it = values_.find(name);
    if (it == values_.end()) return fallback;
    return util::parse_float(util::trim_unicode(it->second)).value_or(fallback);
  }
  void set(std::string_view name, std::string_view value) override { values_.insert_or_assign(std::string(name), std::string(value)); }

 private:
  std::map<std::string, std::string, util::ILess> values_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  Dvars dvars;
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
