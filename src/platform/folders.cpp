/*
 * Works out paths from environment variables, the proc file system and the links on disk. Failed
 * lookups come back as nothing or as an error code. The inside test resolves both paths first and
 * then compares them element by element, so spelling and links do not affect the answer.
 */
#include "platform/folders.h"

#include <iterator>
#include <system_error>

namespace platform {

std::filesystem::path config_root(const Environment& env) {
  // An empty variable counts as unset; taken as it is, it would give an empty root and place the
  // files relative to the working directory. APPDATA="" with HOME=/h gives /h/.config.
  if (auto appdata = env.get("APPDATA"); appdata && !appdata->empty()) return *appdata;
  if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg;
  if (auto home = env.get("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".config";
  // With none of the three set, the root is relative to the working directory.
  return std::filesystem::path(".config");
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> executable_folder() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

std::expected<bool, std::error_code> lies_inside(const std::filesystem::path& path,
                                                 const std::filesystem::path& folder) {
  std::error_code error;
  // The weak form accepts parts that do not exist, so a file can be judged before it is made.
  const std::filesystem::path real_folder = std::filesystem::weakly_canonical(folder, error);
  if (error) return std::unexpected(error);
  const std::filesystem::path real_path = std::filesystem::weakly_canonical(path, error);
  if (error) return std::unexpected(error);
  // Whole elements are compared because a text prefix would put /run/stage2 inside /run/stage.
  auto part = real_path.begin();
  for (auto it = real_folder.begin(); it != real_folder.end(); ++it, ++part) {
    // A trailing separator leaves an empty last element, which every path under the folder matches.
    if (it->empty() && std::next(it) == real_folder.end()) return true;
    // The end is tested first, as the end iterator must not be read. A path that runs out early,
    // such as / against /run, is outside; one equal to the folder ends the loop and counts as
    // inside.
    if (part == real_path.end() || *part != *it) return false;
  }
  return true;
}

}  // namespace platform
