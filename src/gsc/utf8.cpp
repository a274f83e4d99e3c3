/*
 * Decodes, repairs and encodes UTF-8. Decoding classifies the lead byte, which fixes the sequence
 * length and the range of the second byte, then folds in the remaining bytes. Repair copies
 * well-formed sequences and steps past ill-formed ones by the length the decoder reports. The
 * functions share no state.
 */
#include "gsc/utf8.h"

namespace gsc::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of a well-formed sequence, and the allowed range of its second byte.
struct Lead {
  std::size_t length;
  unsigned char second_low, second_high;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  // The narrowed second bytes rule out overlong forms (E0, F0), surrogates (ED) and codes above
  // U+10FFFF (F4).
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

Decoded decode_one(std::string_view bytes) {
  if (bytes.empty()) return {kReplacement, 0};
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return {b0, 1};
  const Lead lead = lead_of(b0);
  if (lead.length == 0) return {kReplacement, 1};
  // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  char32_t code = b0 & (0xFF >> (lead.length + 1));
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= bytes.size()) return {kReplacement, i};
    const auto b = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? lead.second_low : 0x80;
    const unsigned char high = i == 1 ? lead.second_high : 0xBF;
    // The offending byte is not consumed: E2 82 41 gives length 2, and 41 then decodes as its own
    // character.
    if (b < low || b > high) return {kReplacement, i};
    code = (code << 6) | (b & 0x3F);
  }
  return {code, lead.length};
}

std::string sanitize(std::string bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return bytes;
  std::string out(bytes, 0, i);
  out.reserve(bytes.size() + 8);
  const std::string_view view(bytes);
  while (i < view.size()) {
    const Decoded d = decode_one(view.substr(i));
    // Length 3 alone does not prove a genuine U+FFFD: the truncated F0 90 80 also reports 3, so
    // the bytes are compared.
    if (d.code == kReplacement && !(d.length == 3 && view.substr(i, 3) == "\xEF\xBF\xBD")) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(view.substr(i, d.length));
    }
    // Always advances, as the view is not empty here.
    i += d.length;
  }
  return out;
}

std::string encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// U+FFFD itself passes.
bool is_printable(char32_t c) {
  if (c < 0x20) return false;
  if (c >= 0x7F && c <= 0xA0) return false;
  if (c == 0xAD) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x2064) return false;
  if (c == 0xFEFF) return false;
  return true;
}

}  // namespace gsc::utf8
