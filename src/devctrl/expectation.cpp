/*
 * Checks a JSON state document against an expectation object and words each path that fails.
 * check_expectation takes the paths one at a time: lookup_path walks the document to a value or to
 * nullptr, then test_op or a plain equality check decides, depending on the form of the expected
 * value. Failing sets of operators are worded by render and render_members, other values by
 * to_text. The functions keep no state between calls, and lookup_path hands back pointers into the
 * caller's document, so that document must outlive their use.
 */
#include "devctrl/expectation.h"

#include <limits>

#include "util/escape.h"

namespace devctrl::protocol {
namespace {

// Reads an array index strictly: digits after at most one '+', so "01" gives 1 while "", "+", "-1"
// and " 1" give nothing.
std::optional<std::uint64_t> read_index(std::string_view segment) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap round to a small, valid-looking index.
    // With 1844674407370955161 read so far, a next digit 5 still fits and gives the largest 64-bit
    // value, but a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A number for the ordering operators: numbers, booleans and strings that read as decimals.
std::optional<double> as_number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) return read_decimal(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::uint64_t scalar_count(std::string_view utf8) {
  std::uint64_t count = 0;
  for (const char c : utf8) {
    // UTF-8 continuation bytes have the bit form 10xxxxxx and are skipped, so one byte per
    // character counts. "é€" is 2 + 3 bytes and gives 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::uint64_t length_of(const Json& v) {
  if (v.is_string()) return scalar_count(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return v.size();
  return 0;
}

void render_string(std::string& out, std::string_view text) {
  out += "String(\"";
  util::append_escaped(out, text);
  out += "\")";
}

// Declared ahead because render and render_members call each other for nested objects.
void render(std::string& out, const Json& v);

// Writes only the braces and members. A set of operators is printed through this directly and so
// has no "Object " in front, while a nested object gets that word from render.
void render_members(std::string& out, const Json& object) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : object.items()) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += name;
    out += "\": ";
    render(out, value);
  }
  out += '}';
}

// The readable form of an operator set, in the style of a debug print of the value. Its numbers are the JSON
// writer's (Number(1e+21)) and its member names go unescaped, as mismatch texts are worded; the driver quotes
// values in a debug notation of its own, with shortest decimals (Number(1e21)).
void render(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "Null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; break;
    case Json::value_t::string: render_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += "Array [";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        render(out, v[i]);
      }
      out += ']';
      break;
    }
    case Json::value_t::object:
      out += "Object ";
      render_members(out, v);
      break;
    default:
      out += "Number(" + to_text(v) + ")";
      break;
  }
}

// True for an empty object as well, which makes {} a set of operators with nothing to fail.
bool all_operator_words(const Json& object) {
  for (const auto& [name, value] : object.items()) {
    if (!op_from_word(name)) return false;
  }
  return true;
}

}  // namespace

std::optional<Op> op_from_word(std::string_view word) {
  struct Word {
    std::string_view text;
    Op op;
  };
  static constexpr Word kWords[] = {
      {"eq", Op::Eq},     {"ne", Op::Ne},       {"gt", Op::Gt},           {"ge", Op::Ge},
      {"min", Op::Ge},    {"at_least", Op::Ge}, {"lt", Op::Lt},           {"le", Op::Le},
      {"max", Op::Le},    {"at_most", Op::Le},  {"contains", Op::Contains}, {"exists", Op::Exists},
      {"len", Op::Len},
  };
  for (const auto& w : kWords) {
    if (w.text == word) return w.op;
  }
  return std::nullopt;
}

// Compares the whole first segment, so "map.x" names the section "map" but "maps.x" does not. The
// inner break lists a section once however many paths start in it. The returned views refer to the
// text behind `sections`, not to the expectation.
std::vector<std::string_view> expectation_sections(const Json& expectation, std::span<const std::string_view> sections) {
  std::vector<std::string_view> named;
  if (!expectation.is_object()) return named;
  for (const std::string_view section : sections) {
    for (const auto& [path, expected] : expectation.items()) {
      if (std::string_view(path).substr(0, path.find('.')) == section) {
        named.push_back(section);
        break;
      }
    }
  }
  return named;
}

// Takes one segment per turn, and the type of the current value decides whether it is an index or
// a member name. The empty path is still one segment, the empty name: it finds a member called ""
// in an object and nothing in an array or a scalar.
const Json* lookup_path(const Json& root, std::string_view path) {
  const Json* current = &root;
  for (;;) {
    const auto dot = path.find('.');
    const std::string_view segment = path.substr(0, dot);
    if (current->is_array()) {
      const auto index = read_index(segment);
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[static_cast<std::size_t>(*index)];
    } else if (current->is_object()) {
      const auto it = current->find(segment);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else {
      // A scalar has nothing below it, so "n.x" leads nowhere when n is 5.
      return nullptr;
    }
    if (dot == std::string_view::npos) return current;
    path.remove_prefix(dot + 1);
  }
}

bool test_op(const Json* observed, Op op, const Json& operand) {
  if (observed == nullptr) {
    // With no value to compare, "ne" holds whatever its operand. Every other operator holds only
    // against the literal false, so {"eq": false} and {"exists": false} both accept a missing
    // path.
    if (op == Op::Ne) return true;
    return operand.is_boolean() && !operand.get<bool>();
  }
  const Json& o = *observed;
  switch (op) {
    case Op::Eq: return json_equal(o, operand);
    case Op::Ne: return !json_equal(o, operand);
    case Op::Gt:
    case Op::Ge:
    case Op::Lt:
    case Op::Le: {
      const auto a = as_number(o);
      const auto b = as_number(operand);
      // When either side is no number, all four orderings fail. A failed "gt" therefore does not
      // imply that "le" holds.
      if (!a || !b) return false;
      if (op == Op::Gt) return *a > *b;
      if (op == Op::Ge) return *a >= *b;
      if (op == Op::Lt) return *a < *b;
      return *a <= *b;
    }
    case Op::Contains:
      if (o.is_string()) {
        return operand.is_string() &&
               o.get_ref<const std::string&>().find(operand.get_ref<const std::string&>()) != std::string::npos;
      }
      if (o.is_array()) {
        for (const auto& element : o) {
          if (json_equal(element, operand)) return true;
        }
      }
      return false;
    case Op::Exists: {
      // Only the value false counts as absent here; 0, null and an empty string are present. An
      // operand that is not a boolean asks for presence, as true does.
      const bool present = !(o.is_boolean() && !o.get<bool>());
      const bool wanted = operand.is_boolean() ? operand.get<bool>() : true;
      return present == wanted;
    }
    // The length is compared as an integer under json_equal, so an array of two matches 2 but not
    // 2.0.
    case Op::Len: return json_equal(Json(length_of(o)), operand);
  }
  return false;
}

// The form of each expected value picks the test: one operator, a set made up of operators only,
// or a plain value. A single unknown word such as {"foo": 2} turns the whole object into a plain
// value to be compared for equality.
std::optional<std::vector<std::string>> check_expectation(const Json& state, const Json& expectation) {
  if (!expectation.is_object()) return std::vector<std::string>{"the expectation is not an object: " + to_text(expectation)};
  std::vector<std::string> mismatches;
  for (const auto& [path, expected] : expectation.items()) {
    const Json* observed = lookup_path(state, path);
    bool holds = true;
    std::string description;
    if (expected.is_object() && expected.size() == 1 && op_from_word(expected.begin().key())) {
      const std::string& word = expected.begin().key();
      holds = test_op(observed, *op_from_word(word), expected.begin().value());
      // Keeps the word the request used, so "at_least" is reported as "at_least 150" and not as
      // "ge 150".
      description = word + " " + to_text(expected.begin().value());
    } else if (expected.is_object() && all_operator_words(expected)) {
      for (const auto& [word, operand] : expected.items()) {
        if (!test_op(observed, *op_from_word(word), operand)) {
          holds = false;
          break;
        }
      }
      // The text shows the complete set, not just the operator that failed first.
      render_members(description, expected);
    } else {
      holds = observed != nullptr && json_equal(*observed, expected);
      description = to_text(expected);
    }
    if (!holds) {
      mismatches.push_back(path + ": expected " + description + ", observed " +
                           (observed != nullptr ? to_text(*observed) : std::string("nothing")));
    }
  }
  if (mismatches.empty()) return std::nullopt;
  return mismatches;
}

Json observed_values(const Json& document, const Json& expectation) {
  Json observed = Json::object();
  if (!expectation.is_object()) return observed;
  for (const auto& [path, expected] : expectation.items()) {
    const Json* value = lookup_path(document, path);
    // The whole dotted path becomes one flat member name. A path that leads nowhere and a value
    // that is null look the same in the result.
    observed[path] = value ? *value : Json(nullptr);
  }
  return observed;
}

// The first of the three names that yields a value wins, and the later ones are then not looked
// at.
std::optional<Json> request_expectation(const ControlRequest& request) {
  for (const std::string_view name : {"state", "until", "expect"}) {
    if (auto value = request_value(request, name)) return value;
  }
  return std::nullopt;
}

std::string joined_mismatches(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

}  // namespace devctrl::protocol
