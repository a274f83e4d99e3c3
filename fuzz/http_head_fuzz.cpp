// The header lines a web server sends a fast download, cut at '\n' as libcurl hands them over one by one.
// Whatever the lines, a length is taken only from a content-length line that reads as a number, and a
// status line forgets the length before it.
#include <cstdint>
#include <span>
#include <string_view>

#include "client/download/http.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  client::download::AnswerHead head;
  for (const std::string_view line : fuzz::split(fuzz::as_text(std::span(data, size)), '\n', 256)) {
    const auto before = head.content_length;
    client::download::take_header_line(head, line);
    if (line.starts_with("HTTP/") && head.content_length) __builtin_trap();
    if (head.content_length != before && head.content_length &&
        head.content_length != client::download::parse_content_length(line.substr(15))) {
      __builtin_trap();
    }
  }
  return 0;
}
