// Personal values out of a run bundle: the user's home folder, user name and host name become "<home>",
// "<user>" and "<host>" in every text, and the two names are masked with "x" in crash dumps. One Scrubber
// is made per run, from the values as they are when the run starts.
//
//   const Scrubber scrubber = scrub::from_environment();
//   std::string text = scrub::scrub_text(scrubber, log_text);
//   scrub::scrub_bytes(scrubber, dump_bytes);  // same length afterwards
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace harness {

struct Scrubber {
  // (pattern, placeholder), longest pattern first; equal lengths in the order they were added.
  std::vector<std::pair<std::string, std::string>> replacements;
  // Masked in raw bytes: the user and host names that were long enough to be patterns.
  std::vector<std::string> names;
};

namespace scrub {

// The values from the environment (HOME or USERPROFILE, USER or USERNAME) and the system's host name
// (HOSTNAME only when the system reports none).
Scrubber from_environment(const platform::Environment& env = platform::system_environment());

// Home paths of at least two bytes once their trailing separators are gone, and names of at least three
// bytes; shorter values would match ordinary text.
Scrubber make(std::optional<std::string_view> home, std::optional<std::string_view> user,
              std::optional<std::string_view> host);

// Every pattern replaced, ASCII case ignored, longer patterns first.
std::string scrub_text(const Scrubber& scrubber, std::string_view text);

// The names masked in place in their UTF-8 and UTF-16LE forms, ASCII case ignored; the length never changes.
void scrub_bytes(const Scrubber& scrubber, std::span<std::byte> bytes);

}  // namespace scrub
}  // namespace harness
