// The text a script host gives for a float: what setdvar stores for a float value and how builtins quote a
// float in their errors. It is not the language's own printed form (ops::float_text, which print and
// string concatenation use): that keeps "-0" and "nan" and the exponent form's zeros. The client's script
// host and the server's give the same texts, so both take it from here.
#pragma once

#include <string>

namespace gsc {

// Six significant digits, trailing zeros dropped; no exponent for decades -5 to 5 of the value itself,
// else "e" with a sign and at least two digits; "0" for either zero, "NaN", "inf", "-inf".
std::string format_float(float value);

}  // namespace gsc
