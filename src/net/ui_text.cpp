/*
 * Turns user interface values into flat text and reads them back. Client-info text is a chain of
 * backslash-separated keys and values, which the reader walks in one pass, tolerating malformed
 * pairs. No state is kept between calls.
 */
#include "net/ui_text.h"

#include <fmt/format.h>

#include "util/decimal.h"

namespace net::ui {
namespace {

constexpr std::string_view kMenuResponse = "menuresponse ";

}  // namespace

// Text already in out stays in front. The reserve covers input without escapes; each escaped
// character takes one byte more.
void quote(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\n': out.append("\\n"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string write_client_info(const ClientInfo& info) {
  std::string name;
  name.reserve(info.name.size());
  // A backslash left in the name would end the value early and shift the pairing of keys and
  // values after it.
  for (const char c : info.name)
    if (c != '\\') name.push_back(c);
  return fmt::format("n\\{}\\t\\{}\\s\\{}\\k\\{}\\d\\{}\\r\\{}\\p\\{}", name, info.team, info.score, info.kills,
                     info.deaths, info.rank, info.prestige);
}

std::optional<ClientInfo> parse_client_info(std::string_view text) {
  if (text.empty()) return std::nullopt;
  ClientInfo info;
  while (!text.empty()) {
    const auto key_end = text.find('\\');
    const std::string_view key = text.substr(0, key_end);
    std::string_view value;
    // A last key with no backslash after it gets an empty value, so a number there becomes 0.
    if (key_end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(key_end + 1);
      const auto value_end = text.find('\\');
      value = text.substr(0, value_end);
      text = value_end == std::string_view::npos ? std::string_view() : text.substr(value_end + 1);
    }
    // The value is already consumed here, so skipping a key such as "nn" keeps the following pairs
    // aligned.
    if (key.size() != 1) continue;
    switch (key[0]) {
      case 'n': info.name = std::string(value); break;
      case 's': info.score = util::parse_decimal<std::int32_t>(value).value_or(0); break;
      case 'k': info.kills = util::parse_decimal<std::int32_t>(value).value_or(0); break;
      case 'd': info.deaths = util::parse_decimal<std::int32_t>(value).value_or(0); break;
      case 't': info.team = util::parse_decimal<std::uint8_t>(value).value_or(0); break;
      case 'r': info.rank = util::parse_decimal<std::uint8_t>(value).value_or(0); break;
      case 'p': info.prestige = util::parse_decimal<std::uint8_t>(value).value_or(0); break;
      default: break;
    }
  }
  return info;
}

std::string menu_response_command(std::string_view text, std::int32_t server_id) {
  // The prefix includes its trailing space, so "menuresponsex y" does not match.
  if (text.size() <= 12 || !text.starts_with(kMenuResponse)) return std::string(text);
  return fmt::format("{}{} {}", kMenuResponse, server_id, text.substr(kMenuResponse.size()));
}

}  // namespace net::ui
