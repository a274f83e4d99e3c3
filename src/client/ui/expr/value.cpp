/*
 * Implements the shared text behind menu values and the conversions between integers, floats and
 * texts. Copies of a Text point at one counted block, which the last holder to let go deletes; a
 * null block stands for the empty text. Menu values and script locals send their texts through the
 * same two parsers, so a text reads as the same number from either. They differ in how a float
 * becomes text and when it counts as true.
 */
#include "client/ui/expr/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "util/saturate.h"
#include "util/utf8.h"

namespace ui {

struct Text::Block {
  std::uint32_t refs = 1;
  std::string text;
};

Text::Text(std::string_view text) {
  if (!text.empty()) block_ = new Block{1, std::string(text)};
}

Text::Text(const Text& other) noexcept : block_(other.block_) {
  if (block_) ++block_->refs;
}

Text& Text::operator=(const Text& other) noexcept {
  // Counted up before this one lets go, so a text assigned to itself survives.
  Block* const kept = other.block_;
  if (kept) ++kept->refs;
  release();
  block_ = kept;
  return *this;
}

// Without the self check, release() would clear block_ and the text would be lost. The source is
// set to null so that its destructor does not count down the block it handed over.
Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

Text::~Text() { release(); }

void Text::release() noexcept {
  if (block_ && --block_->refs == 0) delete block_;
  block_ = nullptr;
}

// The view points into the block, so it is valid only while some Text still holds that block.
std::string_view Text::view() const { return block_ ? std::string_view(block_->text) : std::string_view(); }

namespace expr {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

}  // namespace

std::int32_t text_to_int(std::string_view text) {
  text = util::trim_unicode(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t value = 0;
  // Capping at 2^31 on each step keeps the product far inside 64 bits however many digits follow.
  // The cap is one above the largest positive result so that "-2147483648" is read exactly, while
  // "2147483648" clamps to 2147483647.
  for (; at < text.size() && is_digit(text[at]); ++at) value = std::min(value * 10 + (text[at] - '0'), kLimit);
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

double text_to_float(std::string_view text) {
  text = util::trim_unicode(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t start = at;
  std::size_t digits = digits_at(text, at);
  at += digits;
  if (at < text.size() && text[at] == '.') {
    // A point counts only with a digit after it: "5." ends before the point, and ".5" passes with
    // one digit.
    const std::size_t fraction = digits_at(text, at + 1);
    if (fraction > 0) {
      at += 1 + fraction;
      digits += fraction;
    }
  }
  if (digits == 0) return 0;
  bool negative_exponent = false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t mark = at + 1;
    if (mark < text.size() && (text[mark] == '+' || text[mark] == '-')) negative_exponent = text[mark++] == '-';
    const std::size_t exponent = digits_at(text, mark);
    // With no digits after the mark the number ends before the e, so "2e" and "2e+" read as 2.
    if (exponent > 0) at = mark + exponent;
  }
  double value = 0;
  // from_chars takes no leading plus, so it gets the number without its sign; the minus is applied
  // at the end.
  const char* first = text.data() + start;
  const auto [end, error] = std::from_chars(first, text.data() + at, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone there; a reader of C numbers gives infinity or zero.
    value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

float narrow(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Converting a double beyond the float range is undefined, so both ends are tested before the
  // cast. NaN fails both tests and passes through as NaN.
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::string value_text(const MenuValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return fmt::format("{}", *i);
  if (const auto* f = std::get_if<float>(&value)) return fmt::format("{:.6f}", static_cast<double>(*f));
  return std::string(std::get<Text>(value).view());
}

// A text goes through the integer parser, not the float one: "1e3" gives 1 here but 1000 in
// value_float.
std::int32_t value_int(const MenuValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
  if (const auto* f = std::get_if<float>(&value)) return util::saturating_int(*f);
  return text_to_int(std::get<Text>(value).view());
}

float value_float(const MenuValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) return static_cast<float>(*i);
  if (const auto* f = std::get_if<float>(&value)) return *f;
  return narrow(text_to_float(std::get<Text>(value).view()));
}

// The cut can fall short of the limit: 254 ASCII bytes followed by a two-byte character keep 254.
MenuValue string_value(std::string_view text) { return Text(util::utf8_prefix(text, kTextLimit)); }

// Goes by the truncated integer, so 0.5 is false here although local_bool calls the same float
// true.
bool is_true(const MenuValue& value) { return value_int(value) != 0; }

std::string local_text(const std::optional<LocalValue>& value) {
  if (!value) return {};
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return fmt::format("{}", *i);
  if (const auto* f = std::get_if<float>(&*value)) return float_text(*f);
  return std::get<std::string>(*value);
}

float local_number(const std::optional<LocalValue>& value) {
  if (!value) return 0;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return static_cast<float>(*i);
  if (const auto* f = std::get_if<float>(&*value)) return *f;
  return narrow(text_to_float(std::get<std::string>(*value)));
}

std::int32_t local_int(const std::optional<LocalValue>& value) {
  if (!value) return 0;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return *i;
  if (const auto* f = std::get_if<float>(&*value)) return util::saturating_int(*f);
  return text_to_int(std::get<std::string>(*value));
}

bool local_bool(const std::optional<LocalValue>& value) {
  if (!value) return false;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return *i != 0;
  if (const auto* f = std::get_if<float>(&*value)) return *f != 0;  // NaN is true
  return text_to_int(std::get<std::string>(*value)) != 0;
}

std::string float_text(float value) {
  // The C library's "%g" would print "-nan" for some NaNs; the menus show one form.
  const double x = value;
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  // Formatted in scientific form first because the exponent must be the one after rounding:
  // 999999.9 rounds to 1.00000e+06 and so prints as 1e+06, not as 1000000.
  const std::string scientific = fmt::format("{:.5e}", x);
  const std::size_t at = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + at + 1 + (scientific[at + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  if (exponent < -4 || exponent >= 6) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return fmt::format("{}e{}{:02}", trim_number_text(std::string_view(scientific).substr(0, at)),
                       exponent < 0 ? '-' : '+', magnitude);
  }
  // Taking 5 - exponent decimals leaves six significant digits: 1234.5 has exponent 3, becomes
  // 1234.50 and is trimmed to 1234.5.
  return trim_number_text(fmt::format("{:.{}f}", x, 5 - exponent));
}

}  // namespace expr

std::string trim_number_text(std::string_view text) {
  // Without a point the trailing zeros are part of the number, so 100 must stay 100.
  if (text.find('.') == std::string_view::npos) return std::string(text);
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace ui
