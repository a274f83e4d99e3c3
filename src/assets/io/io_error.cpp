/*
 * Turns errno values into IoError; the one-argument form composes its text, then delegates so the
 * kind is chosen in one place.
 */
#include "assets/io/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace assets {

IoError IoError::from_errno(int code) { return from_errno(code, fmt::format("{} (os error {})", std::strerror(code), code)); }

IoError IoError::from_errno(int code, std::string message) {
  const IoErrorKind kind = code == ENOENT ? IoErrorKind::NotFound : IoErrorKind::Os;
  return {kind, std::move(message), code};
}

}  // namespace assets
