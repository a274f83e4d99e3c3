// A dvar table for tests: a case-insensitive map of texts, numbers read as the client's table reads them.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/display/dvars.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace display::testing {

class FakeDvars final : public Dvars {
 public:
  FakeDvars() = default;
  // Starting rows go straight into values, so writes lists just the later calls of set. If a name
  // occurs twice, the last row wins.
  FakeDvars(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    for (const auto& [name, value] : rows) values.insert_or_assign(std::string(name), std::string(value));
  }

  std::optional<std::string> text(std::string_view name) const override {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // An absent name and unreadable text both give the fallback. Surrounding blanks are trimmed
  // first, so " 0 " reads as 0.
  float number(std::string_view name, float fallback) const override {
    const auto it = values.find(name);
    if (it == values.end()) return fallback;
    return util::parse_float(util::trim_unicode(it->second)).value_or(fallback);
  }
  void set(std::string_view name, std::string_view value) override {
    // For a name already present in another case, the value is replaced but the key keeps its
    // first spelling; writes records the spelling passed in.
    values.insert_or_assign(std::string(name), std::string(value));
    writes.emplace_back(name, value);
  }

  std::map<std::string, std::string, util::ILess> values;
  std::vector<std::pair<std::string, std::string>> writes;  // every set, in order
};

}  // namespace display::testing
