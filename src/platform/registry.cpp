#include "platform/registry.h"

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : (c == '/' ? '\\' : c); };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

class SystemRegistry final : public Registry {
 public:
  std::optional<std::string> read_string(Hive, std::string_view key, std::string_view value) const override {
    const bool steam_key = same_key(key, "SOFTWARE\\Valve\\Steam") || same_key(key, "SOFTWARE\\WOW6432Node\\Valve\\Steam");
    if (steam_key && (same_key(value, "SteamPath") || same_key(value, "InstallPath"))) {
      return linux_steam_path(system_environment());
    }
    return std::nullopt;
  }
};

}  // namespace

const Registry& system_registry() {
  static const SystemRegistry registry;
  return registry;
}

std::optional<std::string> FakeRegistry::read_string(Hive hive, std::string_view key, std::string_view value) const {
  for (const auto& [k, data] : values_) {
    if (std::get<0>(k) == hive && same_key(std::get<1>(k), key) && same_key(std::get<2>(k), value)) return data;
  }
  return std::nullopt;
}

std::optional<std::string> linux_steam_path(const Environment& env) {
  auto home = env.get("HOME");
  if (!home || home->empty()) return std::nullopt;
  const std::filesystem::path base(*home);
  for (const auto& candidate : {base / ".steam" / "steam", base / ".local" / "share" / "Steam"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace platform
