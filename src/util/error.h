// A plain error value for code that has no error type of its own: the message is the whole story.
// Modules with their own failure kinds define their own error types (kind + detail + text()).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace util {

struct Error {
  std::string message;
  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace util
