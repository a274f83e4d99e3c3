#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/descriptor.h"

namespace platform {

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& file,
                                                                          std::size_t max_bytes) {
  const auto fail = [](int err) { return std::unexpected(std::error_code(err, std::system_category())); };
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno);
  std::vector<std::uint8_t> bytes;
  // The size is only a hint (the file may grow or shrink while it is read), trusted no further than the cap.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes));
  }
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) return fail(EFBIG);
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

}  // namespace platform
