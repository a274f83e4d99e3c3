// The values of menu expressions and how they turn into one another: a 32-bit integer, a 32-bit float or a
// shared text of at most 255 bytes. Texts are shared by a count that is not atomic: expressions, their
// values and the menus that keep them live on the main thread only. Beside them, the value of a menu-script
// local variable and how it reads as a number, an integer, a truth value or a text.
//
//   const ui::MenuValue v = ui::expr::string_value(dvar);  // cut at a whole character
//   if (ui::expr::value_int(v) != 0) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui {

// An immutable text shared between copies; the empty text holds no memory.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text);
  Text(const Text& other) noexcept;
  Text(Text&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Text& operator=(const Text& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  ~Text();

  std::string_view view() const;
  bool empty() const { return view().empty(); }
  bool operator==(const Text& other) const { return view() == other.view(); }

 private:
  struct Block;
  void release() noexcept;
  Block* block_ = nullptr;
};

using MenuValue = std::variant<std::int32_t, float, Text>;

// The value of a menu-script local variable.
using LocalValue = std::variant<std::string, std::int32_t, float>;

namespace expr {

// Every text an expression builds is cut to this many bytes.
inline constexpr std::size_t kTextLimit = 255;

// Unicode white space trimmed, an optional sign, the decimal digits up to the first other character,
// saturated to the signed 32-bit range; no digit gives 0.
std::int32_t text_to_int(std::string_view text);
// Unicode white space trimmed, the longest leading decimal number (sign, digits, a point with digits, an
// exponent only when digits follow it) as a double; no digit gives 0. "inf" and "nan" are words here.
double text_to_float(std::string_view text);
// A double narrowed to a float; magnitudes past the float range become infinities.
float narrow(double value);

// Int in decimal, Float with six decimals ("1.500000"), a text as it is.
std::string value_text(const MenuValue& value);
// Int as it is, Float truncated toward zero and saturated (NaN 0), a text by text_to_int.
std::int32_t value_int(const MenuValue& value);
// Int converted, Float as it is, a text by text_to_float.
float value_float(const MenuValue& value);
// The text cut to kTextLimit bytes at a whole UTF-8 character.
MenuValue string_value(std::string_view text);
// The integer of the value is not 0.
bool is_true(const MenuValue& value);

// A local variable (none when it is not set) read as text, number, integer or truth value. A float reads
// as true when it is not 0, even where it truncates to the integer 0; as text it has six significant
// digits (float_text).
std::string local_text(const std::optional<LocalValue>& value);
float local_number(const std::optional<LocalValue>& value);
std::int32_t local_int(const std::optional<LocalValue>& value);
bool local_bool(const std::optional<LocalValue>& value);

// Six significant digits: plain for decimal exponents -4 to 5, else with an exponent of at least two
// digits ("1.23457e+06", "1e-05"); "nan", "inf", "-inf", "0" and "-0" as such.
std::string float_text(float value);

}  // namespace expr

// A number text without its trailing zeros and then its trailing points, when it has a point; unchanged
// otherwise. The one trimmer of the menus' number texts and the client's watch lines.
std::string trim_number_text(std::string_view text);

}  // namespace ui
