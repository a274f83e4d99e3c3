/*
 * Turns a float into text by handling zero and the non-finite values first, then choosing fixed or
 * exponent notation from the decimal exponent and trimming the zeros either one leaves.
 */
#include "gsc/float_format.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace gsc {
namespace {

// Removes trailing zeros of a fraction, and then a bare point.
void trim_fraction(std::string& text) {
  // Without this test 100000, printed with no decimals, would lose its zeros and become 1.
  if (text.find('.') == std::string::npos) return;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
}

}  // namespace

std::string format_float(float value) {
  const double x = value;
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  const double decade = std::floor(std::log10(std::fabs(x)));
  const int e = decade >= INT_MAX ? INT_MAX : decade <= INT_MIN ? INT_MIN : static_cast<int>(decade);
  if (e >= -5 && e <= 5) {
    // 5 - e decimals make six significant digits: 0.5 has e = -1, prints as 0.500000 and trims to
    // 0.5.
    std::string fixed = fmt::format("{:.{}f}", x, 5 - e);
    trim_fraction(fixed);
    return fixed;
  }
  const std::string scientific = fmt::format("{:.5e}", x);
  const std::size_t at = scientific.find('e');
  std::string mantissa = scientific.substr(0, at);
  trim_fraction(mantissa);
  const int exponent = std::atoi(scientific.c_str() + at + 1);
  return fmt::format("{}e{}{:02}", mantissa, exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
}

}  // namespace gsc
