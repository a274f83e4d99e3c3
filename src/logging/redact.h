// Masking of secrets in written text. Every line that logging writes (standard error, the log file, the
// in-game console, captured events) passes through `redact` first. The rule is purely textual, so it
// covers whatever produced the line: formatted events, echoed console commands, quoted configuration.
//
// A word (a run of ASCII letters, digits and underscores) that contains password, passwd, cdkey or cd_key
// (in any case) has the value after it masked; so has the first argument after the word rcon, the
// second after connect when the first names a server (any word but a number or the few prose words the
// engine's own messages put there), and the sixth after connect when the first is a number (a connect request as it
// travels: challenge, protocol, qport, pure, name, password); not when the word is a path component
// ("::", ".", "-", "/" or "{" directly before it, as in "server::rcon").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace logging {

inline constexpr std::string_view kMask = "***";

// The masked text: a view of the input itself when nothing was masked (no copy), else an owned copy.
// Holds a view of the input, so it must not outlive it.
class Redacted {
 public:
  explicit Redacted(std::string_view unchanged) : text_(unchanged) {}
  explicit Redacted(std::string masked) : owned_(std::move(masked)), text_(*owned_) {}
  Redacted(const Redacted&) = delete;
  Redacted& operator=(const Redacted&) = delete;

  std::string_view text() const { return text_; }
  bool is_masked() const { return owned_.has_value(); }

 private:
  std::optional<std::string> owned_;
  std::string_view text_;
};

Redacted redact(std::string_view text);

// The byte range [first, second) of the value that belongs to the word ending at `word_end`, or none.
std::optional<std::pair<std::size_t, std::size_t>> value_span(std::string_view text, std::size_t word_end);

// True when the word holds one of the secret keys (password, passwd, cdkey, cd_key), ignoring ASCII case.
bool has_secret_key(std::string_view word);

}  // namespace logging
