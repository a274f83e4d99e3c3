#include "assets/zone/detail/inflate.h"

#include <zlib.h>

#include <climits>
#include <string>

#include "assets/zone/zone_error.h"
#include "util/check.h"

namespace assets::zone {
namespace {

constexpr std::size_t kInputBuffer = 32 * 1024;

class InflateSource final : public ByteSource {
 public:
  explicit InflateSource(std::unique_ptr<ByteSource> compressed)
      : compressed_(std::move(compressed)), input_(new std::uint8_t[kInputBuffer]) {
    z_ = {};
    ORVIK_CHECK(inflateInit(&z_) == Z_OK, "zlib inflater could not be set up");
  }
  ~InflateSource() override { inflateEnd(&z_); }
  InflateSource(const InflateSource&) = delete;
  InflateSource& operator=(const InflateSource&) = delete;

  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    if (finished_ || out.empty()) return std::size_t{0};
    const auto want = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    z_.next_out = out.data();
    z_.avail_out = want;
    // Inflate may consume input without producing output; keep feeding until something comes out.
    while (z_.avail_out == want) {
      if (z_.avail_in == 0) {
        auto count = compressed_->read(std::span(input_.get(), kInputBuffer));
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return std::unexpected(IoError::unexpected_eof());
        z_.next_in = input_.get();
        z_.avail_in = static_cast<uInt>(*count);
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        finished_ = true;
        break;
      }
      // Without progress on input that is there, the data cannot be inflated.
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) {
        return std::unexpected(
            IoError::invalid_data(std::string("invalid zlib data: ") + (z_.msg != nullptr ? z_.msg : zError(rc))));
      }
    }
    return static_cast<std::size_t>(want - z_.avail_out);
  }

 private:
  std::unique_ptr<ByteSource> compressed_;
  std::unique_ptr<std::uint8_t[]> input_;
  z_stream z_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> make_inflate_source(std::unique_ptr<ByteSource> compressed) {
  return std::make_unique<InflateSource>(std::move(compressed));
}

}  // namespace assets::zone
