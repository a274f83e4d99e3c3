/*
 * Prints script values in a fixed form. to_text hands a value that is no array to append_scalar;
 * an array is walked with an explicit stack, whose frames each hold an array and the index of its
 * next entry. Each turn of the loop either closes the top array or prints one key and then its
 * value, pushing a frame when that value is an array not yet open.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "harness/text/text.h"
#include "util/check.h"
#include "util/decimal.h"

namespace harness::value {
namespace {

using gsc::ValueKind;

std::string_view object_class(std::uint8_t cls) {
  switch (static_cast<gsc::ObjectClass>(cls)) {
    case gsc::ObjectClass::Struct: return "struct";
    case gsc::ObjectClass::Level: return "level";
    case gsc::ObjectClass::Anim: return "anim";
    default: return "entity";
  }
}

// The wrapper keeps the key kinds apart: the integer 1 prints as Int(1), the text 1 as Str("1").
void append_key(std::string& out, const gsc::ArrayKey& key) {
  if (key.is_int()) {
    fmt::format_to(std::back_inserter(out), "Int({})", key.int_key());
  } else {
    out += "Str(";
    append_quoted(out, key.text().view());
    out += ')';
  }
}

// Every kind but arrays.
void append_scalar(std::string& out, const gsc::Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: out += "undefined"; return;
    case ValueKind::Int: fmt::format_to(std::back_inserter(out), "{}", v.as_int()); return;
    case ValueKind::Float: append_float(out, v.as_float()); return;
    case ValueKind::String: append_quoted(out, v.text().view()); return;
    case ValueKind::LocalizedString:
      out += '&';
      append_quoted(out, v.text().view());
      return;
    // Components skip append_float, so a whole number gets no .0 and a large one no exponent.
    case ValueKind::Vector: {
      const gsc::Vec3 c = v.as_vector();
      fmt::format_to(std::back_inserter(out), "({}, {}, {})", util::shortest_decimal(c.x), util::shortest_decimal(c.y),
                     util::shortest_decimal(c.z));
      return;
    }
    // An object's fields are not followed, so the cycle check in to_text needs to watch arrays
    // alone.
    case ValueKind::Object:
      out += '<';
      out += object_class(v.object().cls);
      out += '>';
      return;
    case ValueKind::Function:
      fmt::format_to(std::back_inserter(out), "function#{}", static_cast<std::uint32_t>(v.as_function()));
      return;
    case ValueKind::Animation:
      out += '%';
      out += v.text().view();
      return;
    case ValueKind::AnimTree:
      out += "#animtree ";
      out += v.text().view();
      return;
    case ValueKind::Reference: out += "<ref>"; return;
    case ValueKind::Array: ORVIK_CHECK(false, "arrays are printed by to_text, entry by entry"); return;
  }
}

}  // namespace

void append_float(std::string& out, float value) {
  // Must come first: infinity would pass the 1e16 test and has no e to split at, and NaN would
  // reach the end and get .0 added.
  if (std::isnan(value) || std::isinf(value)) {
    out += util::shortest_decimal(value);
    return;
  }
  char digits[64];
  const float magnitude = std::fabs(value);
  // Zero is kept out because its magnitude is below 1e-4; it prints as 0.0.
  if (value != 0 && (magnitude < 1e-4f || magnitude >= 1e16f)) {
    // "1.5e-05" from the library: the exponent without its sign for positive and without leading zeros.
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::scientific);
    const std::string_view form(digits, written.ptr);
    const std::size_t e = form.find('e');
    out += form.substr(0, e);
    out += 'e';
    // For 1e16 the part after the e is +16 and leaves as 16; -05 leaves as -5. The size test below
    // keeps the last digit.
    std::string_view exponent = form.substr(e + 1);
    if (exponent.front() == '+') exponent.remove_prefix(1);
    if (exponent.front() == '-') {
      out += '-';
      exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return;
  }
  const std::string plain = util::shortest_decimal(value);
  out += plain;
  if (plain.find('.') == std::string::npos) out += ".0";
}

void to_text(std::string& out, const gsc::Value& value) {
  if (value.kind() != ValueKind::Array) {
    append_scalar(out, value);
    return;
  }
  // Without recursion, so that however deep arrays nest, printing them does not run out of stack.
  struct Open {
    const gsc::ScriptArray* array;
    std::size_t next = 0;
  };
  std::vector<Open> open;
  // An array that holds itself, directly or deeper, prints as "[...]" where it comes again.
  std::unordered_set<const gsc::ScriptArray*> being_printed;
  // Returns true when a frame was pushed; the loop then closes the array and its entry later. On
  // false the marker is complete and the caller must close the entry itself.
  auto enter = [&](const gsc::ScriptArray& array) {
    if (!being_printed.insert(&array).second) {
      out += "[...]";
      return false;
    }
    out += '[';
    open.push_back({&array});
    return true;
  };
  enter(value.array());
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.array->size()) {
      out += ']';
      // Forgotten on closing, so the set holds just the arrays now open, and one that appears
      // twice side by side prints in full both times.
      being_printed.erase(top.array);
      open.pop_back();
      if (!open.empty()) out += ')';  // the entry the array was the value of
      continue;
    }
    // The index moves on before the value is visited: enter may grow the vector and invalidate
    // top, so nothing may use top after that call.
    const std::size_t position = top.next++;
    if (position > 0) out += ", ";
    out += '(';
    append_key(out, top.array->key_at(position));
    out += ", ";
    const gsc::Value& entry = top.array->value_at(position);
    if (entry.kind() == ValueKind::Array) {
      if (!enter(entry.array())) out += ')';
    } else {
      append_scalar(out, entry);
      out += ')';
    }
  }
}

std::string to_text(const gsc::Value& value) {
  std::string out;
  to_text(out, value);
  return out;
}

}  // namespace harness::value
