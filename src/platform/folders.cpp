#include "platform/folders.h"

#include <system_error>

namespace platform {

std::filesystem::path config_root(const Environment& env) {
  if (auto appdata = env.get("APPDATA"); appdata && !appdata->empty()) return *appdata;
  if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg;
  if (auto home = env.get("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".config";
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

}  // namespace platform
