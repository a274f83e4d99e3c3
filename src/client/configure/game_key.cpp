#include "client/configure/game_key.h"

#include <algorithm>

#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace configure {
namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A registry text far larger than any hive we expect is refused rather than read.
constexpr std::size_t kMaxKeySourceBytes = 64u << 20;

// Wipes a copy of key text when it goes out of scope.
struct Wiped {
  std::string text;
  ~Wiped() { std::fill(text.begin(), text.end(), '\0'); }
};

}  // namespace

std::optional<mpdata_crypt::KeyMaterial> key_from_value(std::string_view data) {
  const auto words = util::split_white_space(data);
  if (words.size() != 1) return std::nullopt;
  const std::string_view token = words.front();
  if (token.size() != 20 || !std::ranges::all_of(token, is_ascii_alnum)) return std::nullopt;
  return mpdata_crypt::key_material(std::span<const char, 16>(token.data(), 16));
}

std::optional<mpdata_crypt::KeyMaterial> key_from_tool_output(std::string_view tool_output) {
  Wiped repaired;
  std::string_view text = util::as_utf8(tool_output, repaired.text);
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto words = util::split_white_space(line);
    if (words.empty()) continue;
    const std::string_view rest(words.front().data(), line.data() + line.size() - words.front().data());
    if (rest.size() < kGameKeyValueName.size() ||
        !util::iequals(rest.substr(0, kGameKeyValueName.size()), kGameKeyValueName)) {
      continue;
    }
    return key_from_value(words.back());
  }
  return std::nullopt;
}

std::optional<mpdata_crypt::KeyMaterial> query_game_key(const platform::Registry& registry,
                                                         const GameKeySettings& settings) {
  for (const auto& path : settings.key_paths) {
    auto data = registry.read_string(platform::Hive::LocalMachine, path, kGameKeyValueName);
    if (!data) continue;
    const Wiped value{std::move(*data)};
    if (auto material = key_from_value(value.text)) return material;
  }
  return std::nullopt;
}

std::optional<mpdata_crypt::KeyMaterial> query_game_key(const GameKeySettings& settings) {
  if (settings.key_paths.empty()) return std::nullopt;
  if (!settings.key_source) return query_game_key(platform::system_registry(), settings);
  auto bytes = platform::read_whole_file(*settings.key_source, kMaxKeySourceBytes);
  if (!bytes) return std::nullopt;
  Wiped text{std::string(bytes->begin(), bytes->end())};
  std::fill(bytes->begin(), bytes->end(), std::uint8_t{0});
  const platform::TextRegistry registry(text.text);
  return query_game_key(registry, settings);
}

}  // namespace configure
