// Filter expressions: comma-separated directives, each a bare level (for every target) or target=level (for
// that target and every target below it, "server" covering "server::netsv"). The most specific matching
// directive decides; an event passes when its level is at least as severe as the one the directive names.
// Levels: trace, debug, info, warn, error, and off (nothing passes). A target that no directive matches
// passes errors only. White space around directives and their parts is ignored, empty directives too.
//
//   warn,server=debug,net::netchan=trace
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace logging {

// The least severe level that passes, or kOff when nothing passes.
using Threshold = std::uint8_t;
inline constexpr Threshold kOff = 5;

class Filter {
 public:
  // The parse error is a text for people: it quotes the directive at fault and says what is wrong.
  static std::expected<Filter, std::string> parse(std::string_view expression);

  Threshold threshold(std::string_view target) const;
  bool allows(Level level, std::string_view target) const {
    return static_cast<Threshold>(level) >= threshold(target);
  }

  // The most and the least severe thresholds any target can get: levels below `lowest` never pass, levels
  // at or above `highest` always do.
  Threshold lowest() const { return lowest_; }
  Threshold highest() const { return highest_; }

 private:
  struct Directive {
    std::string target;  // empty for a bare level
    Threshold threshold;
  };
  std::vector<Directive> directives_;
  Threshold lowest_ = static_cast<Threshold>(Level::Error);
  Threshold highest_ = static_cast<Threshold>(Level::Error);
};

}  // namespace logging
