/*
 * Writes and reads the byte forms of HTTP/3: integers, frames, settings and header blocks. The
 * writers build on append_varint and append to a vector. The integer and frame readers work from
 * the front of a span and report the bytes they used, so that a caller can step over them and read
 * on. Nothing is kept between calls, and even the QPACK decoder lives for one block only.
 */
#include "net/wt_frames.h"

#include <nghttp3/nghttp3.h>

#include <algorithm>
#include <memory>

#include "util/check.h"

namespace net::wt {

std::size_t varint_size(std::uint64_t value) {
  // The two top bits of the first byte hold the length, which leaves 62 bits for the value.
  ORVIK_CHECK(value <= kVarintMax, "value too large for a variable-length integer");
  if (value < 0x40) return 1;
  if (value < 0x4000) return 2;
  if (value < 0x4000'0000) return 4;
  return 8;
}

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  const std::size_t size = varint_size(value);
  // The prefix is log2 of the size in the two top bits. varint_size leaves those bits of the value
  // zero, so the OR loses nothing: 300 is 0x01 0x2C in two bytes and goes out as 0x41 0x2C.
  const std::uint8_t prefix = size == 1 ? 0x00 : size == 2 ? 0x40 : size == 4 ? 0x80 : 0xC0;
  for (std::size_t i = 0; i < size; ++i) {
    auto byte = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    if (i == 0) byte |= prefix;
    out.push_back(byte);
  }
}

std::optional<VarintRead> read_varint(std::span<const std::uint8_t> in) {
  if (in.empty()) return std::nullopt;
  // The two top bits 0 to 3 give 1, 2, 4 or 8 bytes. Longer forms than needed are accepted: 0x40
  // 0x05 reads as 5 with size 2.
  const std::size_t size = std::size_t{1} << (in[0] >> 6);
  if (in.size() < size) return std::nullopt;
  std::uint64_t value = in[0] & 0x3F;
  for (std::size_t i = 1; i < size; ++i) value = (value << 8) | in[i];
  return VarintRead{value, size};
}

// The payload must not be a view into out, because the appends may move its buffer.
void append_frame(std::vector<std::uint8_t>& out, std::uint64_t type, std::span<const std::uint8_t> payload) {
  append_varint(out, type);
  append_varint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

// The settings are gathered first because the frame's length precedes them. kServerSettings takes
// 22 bytes, so the stream begins 0x00 0x04 0x16 and is 25 bytes long.
std::vector<std::uint8_t> control_stream_preamble(std::span<const Setting> settings) {
  std::vector<std::uint8_t> payload;
  for (const Setting& s : settings) {
    append_varint(payload, s.id);
    append_varint(payload, s.value);
  }
  std::vector<std::uint8_t> out;
  append_varint(out, static_cast<std::uint64_t>(StreamType::Control));
  append_frame(out, static_cast<std::uint64_t>(FrameType::Settings), payload);
  return out;
}

// On success the payload is a view into in, valid only while that buffer stays unchanged. The
// frame and used are written only when the result is Frame.
FrameRead next_frame(std::span<const std::uint8_t> in, std::size_t max_payload, Frame& frame, std::size_t& used) {
  const auto type = read_varint(in);
  if (!type) return FrameRead::NeedMore;
  const auto length = read_varint(in.subspan(type->size));
  if (!length) return FrameRead::NeedMore;
  // Past this check the length is at most max_payload, so the casts to size_t below cannot cut it.
  if (length->value > max_payload) return FrameRead::TooLarge;
  const std::size_t head = type->size + length->size;
  // Both integers were read from in, so head is at most its size and the subtraction cannot wrap.
  if (in.size() - head < length->value) return FrameRead::NeedMore;
  frame.type = type->value;
  frame.payload = in.subspan(head, static_cast<std::size_t>(length->value));
  used = head + static_cast<std::size_t>(length->value);
  return FrameRead::Frame;
}

// Order, duplicates and unknown ids are kept for the caller to judge. An empty payload gives an
// empty list, not a failure.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> parse_settings(
    std::span<const std::uint8_t> payload) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  while (!payload.empty()) {
    const auto id = read_varint(payload);
    if (!id) return std::nullopt;
    payload = payload.subspan(id->size);
    const auto value = read_varint(payload);
    if (!value) return std::nullopt;
    payload = payload.subspan(value->size);
    out.emplace_back(id->value, value->value);
  }
  return out;
}

namespace {

// The prefixed integer of header compression: `bits` low bits of the first byte, then 7 bits a byte.
void append_prefixed(std::vector<std::uint8_t>& out, std::uint8_t first, int bits, std::uint64_t value) {
  const std::uint64_t limit = (std::uint64_t{1} << bits) - 1;
  // A value equal to the limit takes the long form, since all ones means that more bytes follow: 7
  // in 3 bits needs a closing zero byte.
  if (value < limit) {
    out.push_back(static_cast<std::uint8_t>(first | value));
    return;
  }
  out.push_back(static_cast<std::uint8_t>(first | limit));
  value -= limit;
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// The clear top bit says that the text is not Huffman coded. A length of 300 is written 0x7F 0xAD
// 0x01.
void append_literal_value(std::vector<std::uint8_t>& out, std::string_view text) {
  append_prefixed(out, 0x00, 7, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Static-table rows the answers use: ":status" with a value of its own, and the common statuses whole.
constexpr std::uint64_t kStaticStatusName = 24;
struct StaticStatus {
  int status;
  std::uint64_t index;
};
constexpr std::array kStaticStatuses = {StaticStatus{200, 25}, StaticStatus{404, 27}, StaticStatus{400, 67},
                                        StaticStatus{403, 68}, StaticStatus{500, 71}};

}  // namespace

// Names go out as given, so the caller must pass them in lower case, as HTTP/3 requires.
std::vector<std::uint8_t> encode_headers(const HeaderList& headers) {
  std::vector<std::uint8_t> out = {0x00, 0x00};  // no dynamic-table entries referenced
  for (const auto& [name, value] : headers) {
    append_prefixed(out, 0x20, 3, name.size());
    out.insert(out.end(), name.begin(), name.end());
    append_literal_value(out, value);
  }
  return out;
}

std::vector<std::uint8_t> encode_status(int status) {
  std::vector<std::uint8_t> out = {0x00, 0x00};
  const auto row = std::find_if(kStaticStatuses.begin(), kStaticStatuses.end(),
                                [&](const StaticStatus& s) { return s.status == status; });
  if (row != kStaticStatuses.end()) {
    // Index 25 fits the six bits, so 200 is the single byte 0xD9; index 67 does not, so 400 is
    // 0xFF 0x04.
    append_prefixed(out, 0xC0, 6, row->index);
  } else {
    // The name's index 24 overflows four bits: 429 becomes 0x5F 0x09, then the length 3 and the
    // digits.
    append_prefixed(out, 0x50, 4, kStaticStatusName);
    append_literal_value(out, std::to_string(status));
  }
  return out;
}

std::optional<HeaderList> decode_headers(std::span<const std::uint8_t> block) {
  const nghttp3_mem* mem = nghttp3_mem_default();
  nghttp3_qpack_decoder* raw_decoder = nullptr;
  if (nghttp3_qpack_decoder_new(&raw_decoder, 0, 0, mem) != 0) return std::nullopt;
  const std::unique_ptr<nghttp3_qpack_decoder, decltype(&nghttp3_qpack_decoder_del)> decoder(raw_decoder,
                                                                                             nghttp3_qpack_decoder_del);
  nghttp3_qpack_stream_context* raw_context = nullptr;
  if (nghttp3_qpack_stream_context_new(&raw_context, 0, mem) != 0) return std::nullopt;
  const std::unique_ptr<nghttp3_qpack_stream_context, decltype(&nghttp3_qpack_stream_context_del)> context(
      raw_context, nghttp3_qpack_stream_context_del);

  HeaderList headers;
  const std::uint8_t* at = block.data();
  std::size_t left = block.size();
  for (;;) {
    nghttp3_qpack_nv nv{};
    std::uint8_t flags = 0;
    const nghttp3_ssize used =
        nghttp3_qpack_decoder_read_request(decoder.get(), context.get(), &nv, &flags, at, left, 1);
    if (used < 0) return std::nullopt;
    at += used;
    left -= static_cast<std::size_t>(used);
    // Blocked means waiting for dynamic-table entries, which this decoder with no capacity never
    // gets.
    if (flags & NGHTTP3_QPACK_DECODE_FLAG_BLOCKED) return std::nullopt;
    if (flags & NGHTTP3_QPACK_DECODE_FLAG_EMIT) {
      const nghttp3_vec name = nghttp3_rcbuf_get_buf(nv.name);
      const nghttp3_vec value = nghttp3_rcbuf_get_buf(nv.value);
      headers.emplace_back(std::string(reinterpret_cast<const char*>(name.base), name.len),
                           std::string(reinterpret_cast<const char*>(value.base), value.len));
      // The emitted name and value are references owned by this code. They are dropped only after
      // the copies above, which read their buffers.
      nghttp3_rcbuf_decref(nv.name);
      nghttp3_rcbuf_decref(nv.value);
    }
    if (flags & NGHTTP3_QPACK_DECODE_FLAG_FINAL) return headers;
    // A call that neither consumes nor emits would repeat forever. The final flag is tested first,
    // because the closing call may consume nothing.
    if (used == 0 && !(flags & NGHTTP3_QPACK_DECODE_FLAG_EMIT)) return std::nullopt;
  }
}

// Gives the first match, compared by exact case. The pointer is into the list and lasts only as
// long as its entry does.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace net::wt
