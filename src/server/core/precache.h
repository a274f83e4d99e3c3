// The precache name lists: the ordered tables behind the precache config strings (models, materials,
// localized strings, effects, sound aliases, script menus). A name's 1-based position is its precache
// number and stays for the map; names are only ever appended. Each list keeps an index beside it, so a
// lookup in a full table is one hash probe rather than a walk of its names.
//
//   precache::NameList models;
//   precache::find_or_add(models, "Vehicle_Tank");  // 1
//   precache::find_or_add(models, "vehicle_tank");  // 1 again: ASCII case is ignored
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/ascii.h"
#include "util/string_hash.h"

namespace server::precache {

class NameList {
 public:
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  // Position i (0-based) holds the name of number i + 1.
  const std::string& operator[](std::size_t i) const { return names_[i]; }
  auto begin() const { return names_.begin(); }
  auto end() const { return names_.end(); }
  const std::vector<std::string>& names() const { return names_; }

  // The number of the first name equal ignoring ASCII case, or of the first equal byte for byte.
  std::optional<std::uint16_t> find(std::string_view name) const;
  std::optional<std::uint16_t> find_exact(std::string_view name) const;
  // Appends the name as spelled; its number.
  std::uint16_t append(std::string_view name);
  // Keeps the first `count` names (a map's localized strings cut back).
  void truncate(std::size_t count);
  void clear();

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint16_t, util::IHash, util::IEqual> folded_;
  util::StringMap<std::uint16_t> exact_;
};

// The number of the name: of the first entry equal to it ignoring ASCII case, else of a copy appended.
std::uint16_t find_or_add(NameList& list, std::string_view name);
// The same, comparing byte for byte.
std::uint16_t find_or_add_exact(NameList& list, std::string_view name);

}  // namespace server::precache
