/*
 * Builds an ordered list of candidate folders from the command line, the environment, the
 * remembered file, the registry and Steam, then returns the first that holds main and zone. The
 * full list is built before the first folder is checked, so the registry and the files are read
 * even when an early place wins. Places that fail become text lines, which not_found_message joins
 * for the user. When none fits and prompting is allowed, a picked folder passes the same check and
 * is stored for the next run.
 */
#include "install/locate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "logging/log.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "util/utf8.h"
#include "util/ascii.h"

namespace install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "install";
constexpr std::string_view kNoData = " (no main/ and zone/)";
// A remembered path is one line; anything this large is not one we wrote.
constexpr std::size_t kRememberedLimit = 1 << 20;

constexpr std::string_view kGameKeys[] = {
    "SOFTWARE\\WOW6432Node\\Brevantic\\Quellmark 4",
    "SOFTWARE\\Brevantic\\Quellmark 4",
};
constexpr std::string_view kSteamKey = "SOFTWARE\\Valve\\Steam";

bool qualifies(const fs::path& folder) { return has_subfolder(folder, "main") && has_subfolder(folder, "zone"); }


// The whole file as UTF-8 text; nothing (no error) when it does not exist.
std::expected<std::optional<std::string>, std::string> read_text_file(const fs::path& file) {
  std::error_code ec;
  // A missing file is tested before ec, because status may set ec as well when the file does not
  // exist. The other way round, a missing file could be logged as unreadable.
  const auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (ec) return std::unexpected(ec.message());
  if (fs::is_directory(status)) return std::unexpected(std::string("Is a directory"));
  const auto bytes = platform::read_whole_file(file, kRememberedLimit);
  if (!bytes) {
    if (bytes.error().value() == ENOENT) return std::nullopt;
    if (bytes.error().value() == EFBIG) return std::unexpected(std::string("the file is larger than 1 MiB"));
    return std::unexpected(bytes.error().message());
  }
  std::string text(bytes->begin(), bytes->end());
  if (!util::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::optional<std::string> read_text_quietly(const fs::path& file) {
  auto text = read_text_file(file);
  if (!text) return std::nullopt;
  return *text;
}

std::optional<fs::path> remembered_folder(const platform::Environment& env) {
  const auto dir = config_dir(env);
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return std::nullopt;
  const fs::path file = *dir / kRememberedFile;
  auto text = read_text_file(file);
  if (!text) {
    logging::warn(kTarget, "remembered install path unreadable", {{"file", file}, {"error", text.error()}});
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  std::string_view first = **text;
  // For "  /games/q \r\nmore" this leaves "  /games/q \r", then the CR goes, then trim gives
  // "/games/q".
  if (const auto lf = first.find('\n'); lf != std::string_view::npos) first = first.substr(0, lf);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = util::trim(first);
  if (first.empty()) return std::nullopt;
  return fs::path(std::string(first));
}

// A variable set to an empty string counts as unset, so it cannot add an empty path as a
// candidate.
std::optional<std::string> nonempty_var(const platform::Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The components that make a path what it is: repeated separators, a trailing separator and "." steps
// after the first component do not make two paths differ.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    // "/a/./b//" gives "/", "a" and "b". A leading "." stays, so "./a" and "a" differ, and ".." is
    // not resolved.
    if (part.empty() || (part == "." && !parts.empty())) continue;
    parts.push_back(part);
  }
  return parts;
}

// Puts the libraries from a Steam folder's own vdf right behind that folder. This order matters,
// because the duplicate check below compares direct neighbours.
std::vector<InstallCandidate> steam_places(const InstallHost& host) {
  std::vector<fs::path> steam_folders;
  if (auto steam = host.registry->read_string(platform::Hive::CurrentUser, kSteamKey, "SteamPath")) {
    steam_folders.emplace_back(*steam);
  }
  for (std::string_view var : {"ProgramFiles(x86)", "ProgramFiles"}) {
    if (auto base = host.env->get(var)) steam_folders.push_back(fs::path(*base) / "Steam");
  }

  std::vector<fs::path> libraries;
  for (const auto& steam : steam_folders) {
    libraries.push_back(steam);
    const auto vdf = read_text_quietly(steam / "steamapps" / "libraryfolders.vdf");
    if (!vdf) continue;
    std::string_view rest = *vdf;
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (auto folder = vdf_path_value(line)) libraries.emplace_back(*folder);
    }
  }

  std::vector<InstallCandidate> places;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    // The neighbour is taken from libraries, not from places, so a run of equal entries shrinks to
    // its first one. A, A, B, A gives A, B, A: the later A is tried again.
    if (i > 0 && components(libraries[i]) == components(libraries[i - 1])) continue;
    places.push_back({"Steam library " + libraries[i].string(), libraries[i] / "steamapps" / "common" / "Quellmark 4"});
  }
  return places;
}

// The order of the push_back calls decides which install wins and how the failures are listed.
std::vector<InstallCandidate> places_to_try(const InstallQuery& query, const InstallHost& host) {
  std::vector<InstallCandidate> places;
  if (query.arg_path) places.push_back({query.arg_label, *query.arg_path});
  if (auto vexa = nonempty_var(*host.env, "VEXA_PATH")) places.push_back({"VEXA_PATH", fs::path(*vexa)});
  if (auto remembered = remembered_folder(*host.env)) places.push_back({"remembered path", *remembered});
  for (std::string_view key : kGameKeys) {
    if (auto value = host.registry->read_string(platform::Hive::LocalMachine, key, "InstallPath")) {
      places.push_back({"registry HKLM\\" + std::string(key), fs::path(*value)});
    }
  }
  for (auto& steam : steam_places(host)) places.push_back(std::move(steam));
  places.push_back({"./VEXA", fs::path("VEXA")});
  if (query.exe_dir) {
    places.push_back({"VEXA next to the executable", *query.exe_dir / "VEXA"});
    places.push_back({"the executable's folder", *query.exe_dir});
  }
  return places;
}

// Writes the path as one line for remembered_folder. A failure is logged and goes no further, so
// find_install still returns the folder the user picked.
void remember(const fs::path& picked, const platform::Environment& env) {
  const auto dir = config_dir(env);
  if (!dir) return;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) {
    logging::warn(kTarget, "cannot create the config folder; install path not remembered",
                  {{"dir", *dir}, {"error", ec.message()}});
    return;
  }
  const fs::path file = *dir / kRememberedFile;
  const std::string content = picked.string() + "\n";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  std::string error;
  if (out == nullptr) {
    error = std::strerror(errno);
  } else {
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    // fclose may change errno, so the write's error is saved first.
    const int write_errno = errno;
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
    // after a good fwrite.
    const bool closed = std::fclose(out) == 0;
    if (!written) error = std::strerror(write_errno);
    else if (!closed) error = std::strerror(errno);
  }
  if (!error.empty()) logging::warn(kTarget, "install path not remembered", {{"file", file}, {"error", error}});
}

}  // namespace

std::optional<fs::path> config_dir(const platform::Environment& env) {
  // config_root is asked only once one of these three has a value; an empty APPDATA with nothing
  // else set gives no folder.
  const bool has_root = nonempty_var(env, "APPDATA") || nonempty_var(env, "XDG_CONFIG_HOME") || nonempty_var(env, "HOME");
  if (!has_root) return std::nullopt;
  return platform::config_root(env) / "orvik";
}

// Lists the folder and compares names instead of opening folder / name, since on a case-sensitive
// file system "main" would miss a folder called "MAIN". A folder that is missing or cannot be
// listed gives false.
bool has_subfolder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!util::iequals(it->path().filename().string(), name)) continue;
    std::error_code type_ec;
    // A plain file of the right name does not end the search: a folder "MAIN" may lie beside a
    // file "main".
    if (fs::is_directory(it->path(), type_ec)) return true;
  }
  return false;
}

// Splits the line at its quotes, so the key is piece 1 and the value piece 3: "path" "D:\\Games"
// gives an empty piece, path, a blank, D:\\Games and an empty piece. At least three quotes are
// needed for four pieces.
std::optional<std::string> vdf_path_value(std::string_view line) {
  if (const auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto quote = line.find('"', start);
    pieces.push_back(line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start));
    if (quote == std::string_view::npos) break;
    start = quote + 1;
  }
  if (pieces.size() < 4 || pieces[1] != "path") return std::nullopt;
  std::string folder;
  const std::string_view raw = pieces[3];
  for (std::size_t i = 0; i < raw.size(); ++i) {
    folder += raw[i];
    // A doubled backslash becomes one and a single one stays, so four in a row give two.
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
  }
  return folder;
}

InstallLookup find_install(const InstallQuery& query, const InstallHost& host) {
  InstallLookup lookup;
  for (auto& place : places_to_try(query, host)) {
    if (qualifies(place.path)) {
      lookup.found = std::move(place);
      return lookup;
    }
    lookup.looked_at.push_back(place.label + ": " + place.path.string() + std::string(kNoData));
  }

  if (!query.allow_prompt) {
    lookup.looked_at.emplace_back("folder prompt: disabled");
    return lookup;
  }
  lookup.prompted = true;
  auto picked = host.pick_folder ? host.pick_folder(kPickerTitle) : platform::pick_folder(kPickerTitle);
  // The outer test catches a picker that could not be shown, the inner one a cancelled one; the
  // error text is dropped.
  if (!picked || !*picked) {
    lookup.looked_at.emplace_back("folder prompt: cancelled or unavailable");
    return lookup;
  }
  const fs::path folder = **picked;
  if (!qualifies(folder)) {
    lookup.looked_at.push_back("folder prompt: " + folder.string() + std::string(kNoData));
    return lookup;
  }
  // Reached only after the folder passed the check, so a bad pick does not come back as a
  // candidate next run. Folders found in the list are not written.
  remember(folder, *host.env);
  lookup.found = InstallCandidate{"folder prompt", folder};
  return lookup;
}

std::string not_found_message(const InstallLookup& lookup, std::string_view program_name) {
  std::string text = "Quellmark 4 install not found (a folder with main and zone). Looked at:\n";
  for (const auto& line : lookup.looked_at) text += "  " + line + "\n";
  text += "Run ";
  text += program_name;
  text += " with --install <folder>, or set VEXA_PATH to the folder, or run orvik once and pick the folder when it asks.";
  return text;
}

void show_not_found_dialog(std::string_view message) {
  // Where no message box exists the caller has already written the message to standard error.
  (void)platform::show_message_box(kNotFoundTitle, message);
}

}  // namespace install
