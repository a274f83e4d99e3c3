// Whole files: one read into memory at once, refused when it holds more than the caller expects, so that a
// damaged or hostile file cannot make us allocate without bound; and one write that replaces a file, so
// that a reader never finds half of it. The client and the server both keep files this way.
//
//   auto bytes = platform::read_whole_file(path, 1 << 20);  // the bytes, or an error code
//   if (auto written = platform::replace_file(path, text); !written) logging::warn(..., written.error());
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Every byte of the file, read after interruptions and short reads. EFBIG when it holds more than
// `max_bytes`; the system's error otherwise (ENOENT, EISDIR for a folder, …).
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& file,
                                                                          std::size_t max_bytes);

// Writes the whole file through a temporary beside it ("{path}.tmp", synced before it is renamed over the
// file), so that a failure never leaves half a file; "{path}: {system error}" on failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace platform
