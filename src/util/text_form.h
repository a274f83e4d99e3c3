// The text form of error and connector values in reports and logs, written one way for every type: a unit
// variant is its name, a variant with a value is its name and the value's form in parentheses, a record is
// its name and its fields in braces, a text is quoted with escapes and a list is bracketed.
//
//   util::TextRecord("VmError").field("kind", "Script").quoted("message", error.message).text()
//   // VmError { kind: Script, message: "no such function" }
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace util {

// The text between double quotes, escaped (util::append_escaped).
std::string quoted_form(std::string_view text);
// A bracketed list of quoted texts: ["a", "b"], or [] when empty.
std::string quoted_list_form(std::span<const std::string> items);
// name(value), the value already in its text form.
std::string variant_form(std::string_view name, std::string_view value);

// name { field: value, ... }; a record without fields is its name and "{ }".
class TextRecord {
 public:
  explicit TextRecord(std::string_view name);
  // The value already in its text form.
  TextRecord& field(std::string_view name, std::string_view value);
  TextRecord& quoted(std::string_view name, std::string_view value);
  std::string text() const;

 private:
  std::string out_;
  bool any_ = false;
};

}  // namespace util
