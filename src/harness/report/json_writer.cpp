/*
 * Walks a JSON value recursively and appends its text to one string. A single template serves both
 * the plain and the ordered value type, so their layout cannot differ; members come in the order
 * the value yields them. Floats take their form from float_text, after a check that turns those
 * that are not finite into null.
 */
#include "harness/report/json_writer.h"

#include <cmath>

#include "util/decimal.h"

namespace harness::json {
namespace {

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The library does the quoting and escaping. Its default error handler would throw on bytes that
// are not UTF-8; `replace` keeps the write going.
void write_string(std::string& out, const std::string& text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class BasicJson>
void write_value(std::string& out, const BasicJson& value, int level) {
  using Type = typename BasicJson::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded: out += "null"; return;
    case Type::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case Type::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
    case Type::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); return;
    case Type::number_float: {
      const double number = value.template get<double>();
      out += std::isfinite(number) ? float_text(number) : "null";
      return;
    }
    case Type::string: write_string(out, value.template get_ref<const std::string&>()); return;
    case Type::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      // The separator goes before each member but the first, so none trails: {"a": 1, "b": []}
      // gives the lines `{`, `  "a": 1,`, `  "b": []` and `}`.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, member, level + 1);
      }
      out += '\n';
      indent(out, level);
      out += '}';
      return;
    }
    case Type::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        write_value(out, element, level + 1);
      }
      out += '\n';
      indent(out, level);
      out += ']';
      return;
    }
    case Type::binary: {
      // Binary has no JSON form of its own; its bytes go as numbers, as the library writes them.
      BasicJson bytes = BasicJson::array();
      for (const std::uint8_t byte : value.get_binary()) bytes.push_back(byte);
      write_value(out, bytes, level);
      return;
    }
  }
}

}  // namespace

std::string to_pretty_text(const nlohmann::json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

std::string to_pretty_text(const nlohmann::ordered_json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

std::string float_text(double value) {
  std::string text = util::shortest_double(value);
  // 250 comes as "250" and gains ".0", so it reads back as a float and not an integer; "1e16"
  // already shows its kind. The finite check keeps "inf" from becoming "inf.0".
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

nlohmann::ordered_json float_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace harness::json
