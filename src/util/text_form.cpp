/*
 * Builds each form by appending to one string. Only the quoting functions escape; names and
 * ready-made values go in unchanged.
 */
#include "util/text_form.h"

#include "util/escape.h"

namespace util {

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  out += '"';
  return out;
}

std::string quoted_list_form(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += '"';
    append_escaped(out, items[i]);
    out += '"';
  }
  out += ']';
  return out;
}

std::string variant_form(std::string_view name, std::string_view value) {
  std::string out(name);
  out += '(';
  out += value;
  out += ')';
  return out;
}

TextRecord::TextRecord(std::string_view name) : out_(name) { out_ += " {"; }

TextRecord& TextRecord::field(std::string_view name, std::string_view value) {
  // The constructor stops after the opening brace, so the first field needs only a blank before
  // it.
  out_ += any_ ? ", " : " ";
  out_ += name;
  out_ += ": ";
  out_ += value;
  any_ = true;
  return *this;
}

TextRecord& TextRecord::quoted(std::string_view name, std::string_view value) {
  return field(name, quoted_form(value));
}

// The closing brace goes on a copy, so the record stays open and can take further fields after
// this call.
std::string TextRecord::text() const { return out_ + " }"; }

}  // namespace util
