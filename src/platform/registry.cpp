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

// The text between the quotes that open at `at`, with backslash escapes undone; `at` moves past the close.
std::optional<std::string> quoted(std::string_view line, std::size_t& at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out += line[++i];
    } else if (line[i] == '"') {
      at = i + 1;
      return out;
    } else {
      out += line[i];
    }
  }
  return std::nullopt;
}

}  // namespace

TextRegistry::TextRegistry(std::string_view text) {
  std::string section;
  bool in_section = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      in_section = close != std::string_view::npos;
      section.clear();
      if (!in_section) continue;
      const std::string_view raw = line.substr(1, close - 1);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // Wine doubles the separators of key paths.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
        section += raw[i];
      }
      continue;
    }
    if (!in_section) continue;
    std::size_t at = 0;
    auto name = quoted(line, at);
    if (!name || at >= line.size() || line[at] != '=') continue;
    ++at;
    auto data = quoted(line, at);
    if (!data) continue;
    values_.emplace_back(section, std::move(*name), std::move(*data));
  }
}

std::optional<std::string> TextRegistry::read_string(Hive, std::string_view key, std::string_view value) const {
  for (const auto& [k, name, data] : values_) {
    if (same_key(k, key) && same_key(name, value)) return data;
  }
  return std::nullopt;
}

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
