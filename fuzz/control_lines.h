// What both control-channel targets share: the input cut into request lines as a control transport cuts
// them, and a reply sink that traps on any reply that is not one line of JSON with "ok".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devctrl/protocol.h"
#include "devctrl/transport.h"
#include "input.h"
#include "util/utf8.h"

namespace fuzz {

// LF ends a line, trailing CR and LF go, blank lines are skipped and the stream ends at bytes that are not
// UTF-8. Lines take turns among `connections` connections, numbered from 1.
inline std::vector<devctrl::ReceivedLine> control_lines(std::span<const std::uint8_t> bytes, std::size_t limit,
                                                        std::uint64_t connections) {
  std::vector<devctrl::ReceivedLine> lines;
  for (std::string_view line : split(as_text(bytes), '\n', limit)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (util::trim_unicode(line).empty()) continue;
    if (!util::is_valid_utf8(line)) break;
    lines.push_back({1 + lines.size() % connections, std::string(line), false});
  }
  return lines;
}

class JsonLineSink final : public devctrl::ReplySink {
 public:
  explicit JsonLineSink(std::vector<devctrl::ReceivedLine> lines, std::size_t* replies = nullptr)
      : lines_(std::move(lines)), replies_(replies) {}
  std::vector<devctrl::ReceivedLine> take_lines() override { return std::exchange(lines_, {}); }
  void send(std::uint64_t, std::string_view line) override {
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    const devctrl::Json reply = devctrl::Json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok")) __builtin_trap();
    if (replies_ != nullptr) ++*replies_;
  }

 private:
  std::vector<devctrl::ReceivedLine> lines_;
  std::size_t* replies_;
};

}  // namespace fuzz
