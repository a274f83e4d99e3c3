/*
 * Cuts the text into lines, each line into comma-separated fields, and each field into a value or
 * its default. Both number fields go through one strict reader, and a small wrapper for each
 * applies its range. Only accepted lines add an entry, so comments, blank lines and lines without
 * a usable name do not shift the numbers of later channels.
 */
#include "audio/bank/channels.h"

#include <array>
#include <charconv>
#include <optional>

#include "util/ascii.h"

namespace audio::bank {
namespace {

constexpr std::size_t kFields = 6;

// A decimal number with an optional leading '+', the whole field.
std::optional<std::uint64_t> read_number(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no sign for an unsigned value, so "-1" and "++7" fail here.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error == std::errc::result_out_of_range && end == field.data() + field.size()) {
    return std::uint64_t{0} - 1;  // all digits, just too many of them: as large as it gets
  }
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::uint8_t read_priority(std::string_view field) {
  const auto value = read_number(field);
  // Out of range means the default, not the nearest value: 300 gives 0, not 255.
  return value && *value <= 255 ? static_cast<std::uint8_t>(*value) : 0;
}

std::uint8_t read_max_voices(std::string_view field) {
  const auto value = read_number(field);
  return value && *value >= 1 && *value <= 63 ? static_cast<std::uint8_t>(*value) : kMaxChannels;
}

}  // namespace

std::vector<ChannelDef> parse_channels(std::string_view text) {
  std::vector<ChannelDef> channels;
  while (!text.empty() && channels.size() < kMaxChannels) {
    const std::size_t end = text.find('\n');
    const std::string_view line = util::trim(text.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and leave the last line in the text to be
    // read again.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;

    std::array<std::string_view, kFields> fields{};
    std::string_view rest = line;
    for (std::size_t i = 0; i < kFields; ++i) {
      const std::size_t comma = rest.find(',');
      fields[i] = util::trim(rest.substr(0, comma));
      // Fields not reached stay empty, which leaves restricted and pausable true. Text after the
      // sixth field is dropped.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (fields[0].empty() || fields[0].size() > kMaxChannelNameBytes) continue;
    channels.push_back({.name = std::string(fields[0]),
                        .priority = read_priority(fields[1]),
                        .spatial = util::iequals(fields[2], "3d"),
                        .restricted = !util::iequals(fields[3], "unrestricted"),
                        .pausable = !util::iequals(fields[4], "nopause"),
                        .max_voices = read_max_voices(fields[5])});
  }
  return channels;
}

}  // namespace audio::bank
