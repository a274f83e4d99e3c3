// A whole file read into memory at once, refused when it holds more than the caller expects, so that a
// damaged or hostile file cannot make us allocate without bound.
//
//   auto bytes = platform::read_whole_file(path, 1 << 20);  // the bytes, or an error code
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

// Every byte of the file, read after interruptions and short reads. EFBIG when it holds more than
// `max_bytes`; the system's error otherwise (ENOENT, EISDIR for a folder, …).
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& file,
                                                                          std::size_t max_bytes);

}  // namespace platform
