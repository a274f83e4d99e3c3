/*
 * Reads a file into memory under a byte cap, and replaces a file by way of a temporary. System
 * errors come back as values: an error code from the read, a text with the path from the
 * replacement. Replacing keeps a fixed order of write, sync, close and rename, and a failure after
 * the temporary is open removes it again.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/descriptor.h"

namespace platform {
namespace {

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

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
    // `bytes` never outgrows the cap, so the subtraction cannot wrap. With a cap of 99999 and a
    // file of 100000 bytes, a full first block leaves room for 34463, and the 34464 that follow
    // give EFBIG.
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) return fail(EFBIG);
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
  const auto fail = [&](int code) { return std::unexpected(path.string() + ": " + error_text(code)); };
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return fail(errno);
  if (auto written = write_all(fd.get(), text, Sink::File); !written) {
    const int code = written.error().value();
    ::unlink(temporary.c_str());
    return fail(code);
  }
  // The close is checked too, since some file systems report a failed write only there.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(code);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(code);
  }
  return {};
}

}  // namespace platform
