/*
 * Replaces personal values in text and masks them in raw bytes. from_environment gathers the home,
 * user and host values and make turns them into ordered patterns; scrub_text and scrub_bytes then
 * only read the finished Scrubber. Text may change length, since placeholders differ in size from
 * what they replace, while bytes are overwritten in place. The order set in make matters, because
 * scrub_text applies the patterns one after another to the result so far.
 */
#include "harness/scrub/scrub.h"

#include <algorithm>
#include <array>

#include <unistd.h>

#include "util/ascii.h"

namespace harness::scrub {
namespace {

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kUser = "<user>";
constexpr std::string_view kHost = "<host>";
// Measured after trimming: "C:\" leaves "C:" and is kept, "/" leaves nothing and is dropped.
constexpr std::size_t kMinHomeBytes = 2;
constexpr std::size_t kMinNameBytes = 3;

// A variable set to the empty string counts as unset, which lets first_set go on to its second
// name.
std::optional<std::string> non_empty(const platform::Environment& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> first_set(const platform::Environment& env, std::string_view first, std::string_view second) {
  if (auto value = non_empty(env, first)) return value;
  return non_empty(env, second);
}

std::optional<std::string> system_host_name() {
  // The array starts zeroed and gethostname is offered one byte less, so the text ends in a zero
  // even if a cut-off name comes back without one.
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name.data());
}

std::string replaced_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

// Each byte is followed by a zero high byte: "bob" becomes six bytes, b 0 o 0 b 0.
std::vector<std::byte> utf16le(std::string_view name) {
  // Names are ASCII in practice; a byte above 127 is widened as it stands, which never matches real UTF-16
  // of a non-ASCII character but never misplaces a mask either.
  std::vector<std::byte> form;
  form.reserve(name.size() * 2);
  for (const char c : name) {
    form.push_back(static_cast<std::byte>(c));
    form.push_back(std::byte{0});
  }
  return form;
}

std::byte lower(std::byte b) { return static_cast<std::byte>(util::to_lower(static_cast<char>(b))); }

// Slides a window the size of the form over the data, moving one byte after a miss and past the
// whole form after a match. The size check comes first, so no window reaches beyond the end.
void mask(std::span<std::byte> data, std::span<const std::byte> form) {
  if (form.empty() || form.size() > data.size()) return;
  std::size_t at = 0;
  while (at + form.size() <= data.size()) {
    const bool match = std::equal(form.begin(), form.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                                  [](std::byte f, std::byte d) { return lower(f) == lower(d); });
    if (!match) {
      ++at;
      continue;
    }
    for (std::size_t i = 0; i < form.size(); ++i) {
      // The zero halves of UTF-16 stay, so a masked name still reads as a run of "x" in that
      // encoding.
      if (form[i] == std::byte{0} && data[at + i] == std::byte{0}) continue;
      data[at + i] = std::byte{'x'};
    }
    at += form.size();
  }
}

}  // namespace

Scrubber from_environment(const platform::Environment& env) {
  const std::optional<std::string> home = first_set(env, "HOME", "USERPROFILE");
  const std::optional<std::string> user = first_set(env, "USER", "USERNAME");
  std::optional<std::string> host = system_host_name();
  if (!host) host = non_empty(env, "HOSTNAME");
  // The views passed here point into the local strings; make copies them into the Scrubber before
  // they go.
  return make(home, user, host);
}

Scrubber make(std::optional<std::string_view> home, std::optional<std::string_view> user,
              std::optional<std::string_view> host) {
  Scrubber scrubber;
  if (home) {
    std::string_view value = *home;
    while (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.remove_suffix(1);
    if (value.size() >= kMinHomeBytes) {
      // The home as given, with forward slashes, and with doubled backslashes as JSON writes it. A
      // path without backslashes gives the same pair three times.
      scrubber.replacements.emplace_back(std::string(value), std::string(kHome));
      scrubber.replacements.emplace_back(replaced_all(value, '\\', "/"), std::string(kHome));
      scrubber.replacements.emplace_back(replaced_all(value, '\\', "\\\\"), std::string(kHome));
    }
  }
  // Names serve both text and bytes; the home is a text pattern only.
  const auto add_name = [&](std::optional<std::string_view> name, std::string_view placeholder) {
    if (!name || name->size() < kMinNameBytes) return;
    scrubber.replacements.emplace_back(std::string(*name), std::string(placeholder));
    scrubber.names.emplace_back(*name);
  };
  add_name(user, kUser);
  add_name(host, kHost);
  // The home must go before the user name inside it: "/home/max" (9 bytes) is replaced whole
  // before "max" (3) is looked for.
  std::ranges::stable_sort(scrubber.replacements, std::greater{}, [](const auto& pair) { return pair.first.size(); });
  // unique removes only neighbours. Equal home pairs were added in a row and the stable sort keeps
  // them together.
  const auto [first, last] = std::ranges::unique(scrubber.replacements);
  scrubber.replacements.erase(first, last);
  return scrubber;
}

std::string scrub_text(const Scrubber& scrubber, std::string_view text) {
  std::string current(text);
  // Folding keeps every byte's position, so the folded copy is made again only after a replacement.
  std::string folded_text = util::to_lower(current);
  for (const auto& [pattern, placeholder] : scrubber.replacements) {
    // An empty pattern would be found at every position without moving `from` on, and the loop
    // would never end.
    if (pattern.empty()) continue;
    const std::string folded_pattern = util::to_lower(pattern);
    std::size_t at = folded_text.find(folded_pattern);
    if (at == std::string::npos) continue;
    std::string next;
    next.reserve(current.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = folded_text.find(folded_pattern, from)) {
      // Matches are found in the folded copy but text is taken from the original at the same
      // offsets, so the rest keeps its case.
      next.append(current, from, at - from);
      next += placeholder;
      from = at + pattern.size();
    }
    next.append(current, from, std::string::npos);
    current = std::move(next);
    folded_text = util::to_lower(current);
  }
  return current;
}

void scrub_bytes(const Scrubber& scrubber, std::span<std::byte> bytes) {
  for (const std::string& name : scrubber.names) {
    mask(bytes, std::as_bytes(std::span(name.data(), name.size())));
    mask(bytes, utf16le(name));
  }
}

}  // namespace harness::scrub
