/*
 * Turns an errno code into an IoError: ENOENT becomes NotFound, other codes Os, with the number
 * kept.
 */
#include "assets/crc/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace assets {

IoError IoError::from_errno(int code) {
  const IoErrorKind kind = code == ENOENT ? IoErrorKind::NotFound : IoErrorKind::Os;
  return {kind, fmt::format("{} (os error {})", std::strerror(code), code), code};
}

}  // namespace assets
