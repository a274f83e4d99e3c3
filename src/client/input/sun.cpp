/*
 * Writes the sun dvars as quoted lines of text and reads them back through the config code. Saving
 * builds and measures the text first, then checks the config folder and the name, so the disk is
 * touched last. Loading applies the same two name checks, tries the config folder, then the search
 * path, and hands the first text it gets to exec_required. Both directions build the path with one
 * helper, so a saved name is found again under that name.
 */
#include "client/input/sun.h"

#include <fmt/format.h>

#include "assets/vfs/search_path.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

namespace input {

// load_sun passes this same list to exec_required, so a name added here is both written on save
// and required on load.
const std::array<std::string_view, 21> kSunDvars = {
    "r_sunsprite_shader",   "r_sunsprite_size",      "r_sunflare_shader",     "r_sunflare_min_size",
    "r_sunflare_min_angle", "r_sunflare_max_size",   "r_sunflare_max_angle",  "r_sunflare_max_alpha",
    "r_sunflare_fadein",    "r_sunflare_fadeout",    "r_sunblind_min_angle",  "r_sunblind_max_angle",
    "r_sunblind_max_darken", "r_sunblind_fadein",    "r_sunblind_fadeout",    "r_sunglare_min_angle",
    "r_sunglare_max_angle", "r_sunglare_max_lighten", "r_sunglare_fadein",    "r_sunglare_fadeout",
    "r_sun_fx_position",
};

namespace {

// A sun file is a few hundred bytes; a bigger one is no sun file and is not read whole.
constexpr std::size_t kSunReadLimit = 1u << 20;

std::string relative_path(std::string_view name) { return fmt::format("sun/{}.sun", name); }

// A name that could leave the sun folder or name another drive is refused before anything is read or
// written. A leading slash stays inside it: "sun//dusk.sun" is the sun folder's "dusk.sun".
bool is_refused(std::string_view relative) {
  // The dots are looked for anywhere, not just as a whole path part, so "a..b" is refused too.
  return relative.find("..") != std::string_view::npos || relative.find('\0') != std::string_view::npos ||
         relative.find(':') != std::string_view::npos;
}

// A file that can't be read or isn't valid UTF-8 gives nothing, which sends load_sun on to the
// install's copy.
std::optional<std::string> read_config_copy(const std::filesystem::path& file) {
  auto bytes = platform::read_whole_file(file, kSunReadLimit);
  if (!bytes) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_install_copy(const assets::vfs::Vfs& search_path, std::string_view relative) {
  auto bytes = assets::vfs::read_file(search_path, relative);
  if (!bytes || !*bytes) return std::nullopt;
  // Text that isn't UTF-8 is converted here, where the config folder's copy would be passed over.
  return util::lossy_utf8(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
}

}  // namespace

std::string sun_text(const DvarTable& table) {
  std::string text;
  for (const std::string_view name : kSunDvars) {
    text += fmt::format("{} \"{}\"\n", name, cvar::text_or_empty(table, name));
  }
  return text;
}

std::expected<std::filesystem::path, SunError> save_sun(const InputState& state, std::string_view name) {
  const std::string text = sun_text(state.dvars);
  // The limit itself is already too long: 8191 bytes pass, 8192 don't.
  if (text.size() >= kSunTextLimit) return std::unexpected(SunError{SunErrorKind::TextTooLong, {}});
  if (!state.config_dir) return std::unexpected(SunError{SunErrorKind::NoConfigFolder, {}});
  const std::string relative = relative_path(name);
  const auto normal = config::safe_relative_path(relative);
  // The error carries the path as it was asked for, since a refused name may have no normal form.
  if (is_refused(relative) || !normal) {
    return std::unexpected(SunError{SunErrorKind::RefusedPath, (*state.config_dir / relative).string()});
  }
  const std::filesystem::path path = *state.config_dir / *normal;
  if (auto written = write_with_folders(path, text); !written) {
    return std::unexpected(SunError{SunErrorKind::WriteFailure, written.error().text()});
  }
  return path;
}

std::optional<config::RequiredDvars> load_sun(InputState& state, std::string_view name) {
  const std::string relative = relative_path(name);
  const auto normal = config::safe_relative_path(relative);
  if (!normal || is_refused(relative)) return std::nullopt;
  std::optional<std::string> text;
  if (state.config_dir) text = read_config_copy(*state.config_dir / *normal);
  if (!text && state.search_path != nullptr) text = read_install_copy(*state.search_path, *normal);
  if (!text) return std::nullopt;
  // The normalised path goes along as the file's label in messages, as in 'sun/dusk.sun'.
  return config::exec_required(state.dvars, kSunDvars, *text, *normal);
}

}  // namespace input
