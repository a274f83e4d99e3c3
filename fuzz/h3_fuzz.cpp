// What a browser peer sends on its HTTP/3 streams: frames read off the front of a stream, SETTINGS and
// header blocks. A frame that reads must lie inside the input; a header block that decodes must decode the
// same again once written back in our own form.
#include <cstdint>
#include <span>

#include "net/wt_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  (void)net::wt::read_varint(in);
  while (!in.empty()) {
    net::wt::Frame frame;
    std::size_t used = 0;
    if (net::wt::next_frame(in, 16 * 1024, frame, used) != net::wt::FrameRead::Frame) break;
    if (used == 0 || used > in.size() || frame.payload.data() < in.data() ||
        frame.payload.data() + frame.payload.size() > in.data() + used) {
      __builtin_trap();
    }
    if (frame.type == static_cast<std::uint64_t>(net::wt::FrameType::Settings))
      (void)net::wt::parse_settings(frame.payload);
    if (frame.type == static_cast<std::uint64_t>(net::wt::FrameType::Headers)) {
      if (const auto headers = net::wt::decode_headers(frame.payload)) {
        const auto again = net::wt::decode_headers(net::wt::encode_headers(*headers));
        if (!again || *again != *headers) __builtin_trap();
      }
    }
    in = in.subspan(used);
  }
  if (const auto headers = net::wt::decode_headers(std::span(data, size)))
    (void)net::wt::find_header(*headers, ":path");
  return 0;
}
