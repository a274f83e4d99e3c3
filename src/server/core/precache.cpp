/*
 * Keeps a list of names in step with two hash indexes, one ignoring ASCII case and one exact, each
 * giving a name's 1-based position. Appending feeds all three, cutting the list back rebuilds both
 * indexes, and the find-or-add helpers append only when their own kind of lookup misses.
 */
#include "server/core/precache.h"

#include "util/check.h"

namespace server::precache {

std::optional<std::uint16_t> NameList::find(std::string_view name) const {
  const auto it = folded_.find(name);
  if (it == folded_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint16_t> NameList::find_exact(std::string_view name) const {
  const auto it = exact_.find(name);
  if (it == exact_.end()) return std::nullopt;
  return it->second;
}

std::uint16_t NameList::append(std::string_view name) {
  // At most 65534 names are held before an append, so the new number is at most 65535 and fits the
  // 16 bits.
  ORVIK_CHECK(names_.size() < 0xFFFF, "precache name list beyond 16-bit numbers");
  names_.emplace_back(name);
  const auto number = static_cast<std::uint16_t>(names_.size());
  // The index keeps the first spelling: a later one equal to it is found under the earlier number.
  folded_.try_emplace(names_.back(), number);
  exact_.try_emplace(names_.back(), number);
  return number;
}

void NameList::truncate(std::size_t count) {
  if (count >= names_.size()) return;
  names_.resize(count);
  // Inserting again in list order gives each spelling its earliest surviving number.
  folded_.clear();
  exact_.clear();
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const auto number = static_cast<std::uint16_t>(i + 1);
    folded_.try_emplace(names_[i], number);
    exact_.try_emplace(names_[i], number);
  }
}

void NameList::clear() {
  names_.clear();
  folded_.clear();
  exact_.clear();
}

std::uint16_t find_or_add(NameList& list, std::string_view name) {
  if (const auto number = list.find(name)) return *number;
  return list.append(name);
}

std::uint16_t find_or_add_exact(NameList& list, std::string_view name) {
  if (const auto number = list.find_exact(name)) return *number;
  return list.append(name);
}

}  // namespace server::precache
