#include "client/input/script_exec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "assets/vfs/search_path.h"
#include "client/input/config.h"
#include "logging/log.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace input {
namespace {

constexpr std::string_view kTarget = "orvik::input";
// A script bigger than this is no script: refuse it rather than hold it.
constexpr std::size_t kScriptLimit = 16u << 20;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  for (std::size_t count = 0; count < limit && end < text.size(); ++count) {
    end += util::decode_one(text.substr(end)).length;
  }
  return text.substr(0, end);
}

std::nullopt_t refuse_escape(InputState& state, std::string_view name) {
  logging::warn(kTarget, kExecEscapes, {{"name", name}});
  print_console(state, std::string(kExecEscapes));
  return std::nullopt;
}

ExecExpansion expand(std::string_view text, std::optional<std::string> base) {
  return ExecExpansion{config::split_command_text(text), std::move(base)};
}

std::optional<ExecExpansion> vstr(InputState& state, std::span<const std::string> args) {
  if (args.size() != 1) {
    print_console(state, "vstr <variablename> : execute a variable command");
    return std::nullopt;
  }
  const auto text = cvar::get(state.dvars, args[0]);
  if (!text) {
    print_console(state, args[0] + " doesn't exist");
    return std::nullopt;
  }
  return expand(*text, std::nullopt);
}

std::optional<ExecExpansion> from_search_path(const InputState& state, std::string_view name) {
  if (state.search_path == nullptr) return std::nullopt;
  const std::string game_path = config::with_cfg_extension(first_characters(name, kExecSearchNameLimit));
  // A read error was logged by the search path; the disk gets its turn as for a missing file.
  auto bytes = assets::vfs::read_file(*state.search_path, game_path);
  if (!bytes || !*bytes) return std::nullopt;
  return expand(util::lossy_utf8(as_text(**bytes)), std::nullopt);
}

std::optional<ExecExpansion> from_disk(InputState& state, const std::string& name, const std::string* base,
                                       bool echo) {
  std::optional<std::filesystem::path> folder;
  if (base != nullptr) {
    folder = std::filesystem::path(*base);
  } else {
    folder = state.config_dir;
  }
  // Scripts written for the game separate folders with either slash; this system knows only "/".
  std::string file = config::with_cfg_extension(name);
  std::ranges::replace(file, '\\', '/');
  if (!folder) {
    logging::warn(kTarget, "couldn't exec: no config folder", {{"name", name}});
    print_console(state, "couldn't exec " + name);
    return std::nullopt;
  }
  const std::filesystem::path path = *folder / file;
  auto fail = [&](std::string_view error) {
    logging::warn(kTarget, fmt::format("couldn't exec: {}", error), {{"name", name}, {"path", path}});
    print_console(state, "couldn't exec " + name);
    return std::nullopt;
  };
  // A link inside the folder may still point out of it: the file read must lie under the folder.
  if (const auto inside = platform::lies_inside(path, *folder); inside && !*inside) return refuse_escape(state, name);
  auto bytes = platform::read_whole_file(path, kScriptLimit);
  if (!bytes) return fail(bytes.error().message());
  const std::string_view text = as_text(*bytes);
  if (!util::is_valid_utf8(text)) return fail("the file is not valid UTF-8");
  if (echo) print_console(state, fmt::format("execing {} from disk", name));
  return expand(text, path.parent_path().string());
}

}  // namespace

bool stays_in_base_folder(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return false;
  // A drive prefix, or a colon anywhere, which names a drive or a stream on some systems.
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<ExecExpansion> exec_or_vstr(InputState& state, std::string_view word, std::span<const std::string> args,
                                          const std::string* base, bool echo) {
  if (util::to_lower(word) == "vstr") return vstr(state, args);
  if (args.size() != 1) {
    print_console(state, "exec <filename> : execute a script file");
    return std::nullopt;
  }
  // Refused before either lookup, so a name means the same file wherever it is found.
  if (!stays_in_base_folder(args[0])) return refuse_escape(state, args[0]);
  if (auto found = from_search_path(state, args[0])) return found;
  return from_disk(state, args[0], base, echo);
}

}  // namespace input
