#include "util/utf8.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at `at`, or 0 with `bad` set to the bytes of its invalid start.
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) {
      bad = i;
      return 0;
    }
    const std::uint8_t b = byte(at + i);
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      bad = i;
      return 0;
    }
  }
  return length;
}

// The code point of the valid sequence of `length` bytes at `at`.
char32_t decode(std::string_view s, std::size_t at, std::size_t length) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[at + i])); };
  switch (length) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

Utf8Char decode_one(std::string_view bytes) {
  if (bytes.empty()) return {0xFFFD, 0};
  std::size_t bad = 0;
  const std::size_t length = sequence_length(bytes, 0, bad);
  if (length == 0) return {0xFFFD, bad};
  return {decode(bytes, 0, length), length};
}

bool is_valid_utf8(std::string_view bytes) {
  // Skip the ASCII start a word at a time; the sequences are checked from the first word holding another byte.
  std::size_t at = 0;
#if defined(__SSE2__)
  // Info replies and most other texts are ASCII from end to end: 64 bytes a step while they last, then 16.
  const auto block = [&](std::size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + offset));
  };
  while (at + 64 <= bytes.size() &&
         _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(block(0), block(16)), _mm_or_si128(block(32), block(48)))) == 0) {
    at += 64;
  }
  while (at + 16 <= bytes.size() &&
         _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at))) == 0) {
    at += 16;
  }
  // When the blocks ran to the end, the rest (under 16 bytes) as the last 16 of the text, whose bytes before
  // the rest passed already: a text that ends in plain ASCII needs no walk over its tail.
  if (at < bytes.size() && at + 16 > bytes.size() && bytes.size() >= 16 &&
      _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + bytes.size() - 16))) == 0) {
    return true;
  }
#endif
  while (at + 8 <= bytes.size() && is_ascii(bytes.substr(at, 8))) at += 8;
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(bytes, at, bad);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(bytes, at, bad);
    if (length == 0) {
      out += kReplacement;
      at += bad;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string_view as_utf8(std::string_view bytes, std::string& repaired) {
  if (is_valid_utf8(bytes)) return bytes;
  repaired = lossy_utf8(bytes);
  return repaired;
}

std::string_view trim_unicode(std::string_view text) {
  // Most texts (numbers in info replies, dvar values) start and end with a plain character: nothing to decode.
  if (!text.empty()) {
    const auto front = static_cast<std::uint8_t>(text.front());
    const auto back = static_cast<std::uint8_t>(text.back());
    if (front < 0x80 && back < 0x80 && !is_white_space(front) && !is_white_space(back)) return text;
  }
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(text, begin, bad);
    if (length == 0 || !is_white_space(decode(text, begin, length))) break;
    begin += length;
  }
  // Trailing: step back over continuation bytes to each sequence's lead.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t bad = 0;
    const std::size_t length = sequence_length(text, start, bad);
    if (length != end - start || !is_white_space(decode(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string_view> next_word(std::string_view text, std::size_t& at) {
  std::optional<std::size_t> word_start;
  while (at < text.size()) {
    const Utf8Char c = decode_one(text.substr(at));
    if (is_white_space(c.code)) {
      if (word_start) return text.substr(*word_start, at - *word_start);
    } else if (!word_start) {
      word_start = at;
    }
    at += c.length;
  }
  if (word_start) return text.substr(*word_start);
  return std::nullopt;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (const auto word = next_word(text, at)) words.push_back(*word);
  return words;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Back over at most three continuation bytes to the start of the character that holds the cut.
  std::size_t cut = max_bytes;
  for (int step = 0; step < 3 && cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80; ++step) --cut;
  if ((static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) cut = max_bytes;
  return text.substr(0, cut);
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace util
