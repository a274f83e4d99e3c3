#include "assets/zone/detail/inflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/zone/zone_error.h"
#include "util/check.h"

namespace assets::zone {
namespace {

constexpr std::size_t kInputBuffer = 32 * 1024;

// A failure met while filling a request: the bytes inflated before the step that failed are given first,
// as a reader asking for less would have had them, and the failure on this read or the next; from then on
// every read gives it again.
IoResult<std::size_t> fail_after(std::optional<IoError>& failure, IoError error, std::size_t delivered) {
  failure = std::move(error);
  if (delivered > 0) return delivered;
  return std::unexpected(*failure);
}

class ZlibSource final : public ByteSource {
 public:
  explicit ZlibSource(std::unique_ptr<ByteSource> compressed)
      : compressed_(std::move(compressed)), input_(new std::uint8_t[kInputBuffer]) {
    z_ = {};
    ORVIK_CHECK(inflateInit(&z_) == Z_OK, "zlib inflater could not be set up");
  }
  ~ZlibSource() override { inflateEnd(&z_); }
  ZlibSource(const ZlibSource&) = delete;
  ZlibSource& operator=(const ZlibSource&) = delete;

  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    if (failure_) return std::unexpected(*failure_);
    if (finished_ || out.empty()) return std::size_t{0};
    const auto want = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    z_.next_out = out.data();
    z_.avail_out = want;
    // The whole request is filled, not only what one piece of input gives: a short count sends the stream's
    // next bytes through its buffer and one more copy.
    while (z_.avail_out > 0) {
      const uInt before = z_.avail_out;
      if (z_.avail_in == 0) {
        auto input = compressed_->lend(std::span(input_.get(), kInputBuffer));
        if (!input) return fail(input.error(), want - before);
        if (input->empty()) return fail(IoError::unexpected_eof(), want - before);
        z_.next_in = const_cast<Bytef*>(input->data());
        z_.avail_in = static_cast<uInt>(input->size());
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        finished_ = true;
        break;
      }
      // Without progress on input that is there, the data cannot be inflated.
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) {
        return fail(
            IoError::invalid_data(std::string("invalid zlib data: ") + (z_.msg != nullptr ? z_.msg : zError(rc))),
            want - before);
      }
    }
    return static_cast<std::size_t>(want - z_.avail_out);
  }

 private:
  IoResult<std::size_t> fail(IoError error, std::size_t delivered) {
    return fail_after(failure_, std::move(error), delivered);
  }

  std::unique_ptr<ByteSource> compressed_;
  std::unique_ptr<std::uint8_t[]> input_;
  z_stream z_;
  bool finished_ = false;
  std::optional<IoError> failure_;
};

IoError invalid(std::string_view reason) { return IoError::invalid_data("invalid zlib data: " + std::string(reason)); }

// The texts of ISA-L's failures, worded as zlib words the same failures.
std::string_view isal_failure(int rc) {
  switch (rc) {
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    case ISAL_INVALID_BLOCK:
      return "invalid block type";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_NEED_DICT:
      return "need dictionary";
    default:
      return "invalid code";
  }
}

class IsalSource final : public ByteSource {
 public:
  explicit IsalSource(std::unique_ptr<ByteSource> compressed)
      : compressed_(std::move(compressed)), input_(new std::uint8_t[kInputBuffer]), state_(new inflate_state) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
  }

  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    if (failure_) return std::unexpected(*failure_);
    if (finished_ || out.empty()) return std::size_t{0};
    inflate_state& st = *state_;
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), UINT32_MAX));
    st.next_out = out.data();
    st.avail_out = want;
    // The whole request is filled, not only what one piece of input gives: a short count sends the stream's
    // next bytes through its buffer and one more copy.
    while (st.avail_out > 0) {
      const std::uint32_t before = st.avail_out;
      if (st.avail_in == 0) {
        auto input = compressed_->lend(std::span(input_.get(), kInputBuffer));
        if (!input) return fail(input.error(), want - before);
        if (input->empty()) return fail(IoError::unexpected_eof(), want - before);
        // ISA-L only reads its input; the pointer is not const in its interface.
        st.next_in = const_cast<std::uint8_t*>(input->data());
        st.avail_in = static_cast<std::uint32_t>(input->size());
        for (std::size_t i = 0; header_seen_ < 2 && i < input->size(); ++i) {
          header_[header_seen_++] = (*input)[i];
          // ISA-L does not look at the header's check bits; zlib refuses the stream before any byte.
          if (header_seen_ == 2) {
            if (const auto bad = header_failure(); !bad.empty()) return fail(invalid(bad), want - before);
          }
        }
      }
      const int rc = isal_inflate(&st);
      if (rc == ISAL_NEED_DICT || rc < 0) return fail(invalid(failure(rc)), want - before);
      if (st.block_state == ISAL_BLOCK_FINISH) {
        finished_ = true;
        break;
      }
    }
    return static_cast<std::size_t>(want - st.avail_out);
  }

 private:
  // The stream header's checks in zlib's order; empty when it passes.
  std::string_view header_failure() const {
    if ((header_[0] * 256 + header_[1]) % 31 != 0) return "incorrect header check";
    if ((header_[0] & 0x0F) != 8) return "unknown compression method";
    if ((header_[0] >> 4) > 7) return "invalid window size";
    return {};
  }
  std::string_view failure(int rc) const {
    if (rc == ISAL_INVALID_WRAPPER || rc == ISAL_UNSUPPORTED_METHOD) {
      if (const auto bad = header_failure(); header_seen_ == 2 && !bad.empty()) return bad;
    }
    return isal_failure(rc);
  }

  std::unique_ptr<ByteSource> compressed_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<inflate_state> state_;
  IoResult<std::size_t> fail(IoError error, std::size_t delivered) {
    return fail_after(failure_, std::move(error), delivered);
  }

  std::array<std::uint8_t, 2> header_{};
  std::size_t header_seen_ = 0;
  bool finished_ = false;
  std::optional<IoError> failure_;
};

}  // namespace

std::unique_ptr<ByteSource> make_inflate_source(std::unique_ptr<ByteSource> compressed, Inflater inflater) {
  if (inflater == Inflater::Zlib) return std::make_unique<ZlibSource>(std::move(compressed));
  return std::make_unique<IsalSource>(std::move(compressed));
}

}  // namespace assets::zone
