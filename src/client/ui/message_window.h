// The settings of the four game message windows (chat, obituaries ...), read from the dvars
// con_gameMsgWindow<n>LineCount, MsgTime, ScrollTime, FadeInTime and FadeOutTime (seconds), with each
// window's defaults and limits, in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ui {

struct MessageWindowSettings {
  std::int32_t line_count = 0;
  std::int32_t msg_time_ms = 0;
  std::int32_t scroll_time_ms = 0;
  std::int32_t fade_in_ms = 0;
  std::int32_t fade_out_ms = 0;
  bool operator==(const MessageWindowSettings&) const = default;
};

// A dvar's value as a number; none when it is missing or not a number (the reader logs the latter).
using DvarNumber = std::function<std::optional<double>(std::string_view name)>;

// window is 0 to 3.
MessageWindowSettings message_window_settings(const DvarNumber& dvars, std::uint32_t window);

}  // namespace ui
