// The shared-object table of a zone: everything that later address words may name, keyed by its address
// and the tag of its type, so that data registered as one type is never found as another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "assets/zone/zone_error.h"

namespace assets {

// One constant per type: the address of a variable that exists once per type in the program.
using TypeTag = const void*;

namespace detail {
template <class T>
struct TypeTagHolder {
  static constexpr char id = 0;
};
}  // namespace detail

template <class T>
constexpr TypeTag type_tag() {
  return &detail::TypeTagHolder<std::remove_cv_t<T>>::id;
}

class SharedTable {
 public:
  using Owner = std::uint32_t;

  // The handle under exactly (tag, addr), or null.
  std::shared_ptr<const void> find(TypeTag tag, Addr addr) const;
  // Stores the handle, replacing (and releasing) one already under the key.
  void insert(TypeTag tag, Addr addr, std::shared_ptr<const void> value);

  // For many objects that live in one allocation (the strings of one array): the table keeps one
  // reference to the allocation and hands out handles into it.
  Owner add_owner(std::shared_ptr<const void> allocation);
  void insert_part(TypeTag tag, Addr addr, Owner owner, const void* object) { put(tag, addr, Ref{object, owner}); }

  std::size_t size() const { return count_; }

 private:
  // A zone is written front to back, so almost every registration lands at or after the last one in its
  // block: those are kept in a list in address order, with an index of where each 4 KiB page of the block
  // starts in it. The few that land far behind the end (asset list entries, Temp space used again) go to
  // a map. Each key is in one of the two.
  struct Ref {
    const void* object;
    Owner owner;
  };
  struct Entry {
    TypeTag tag;
    const void* object;
    std::uint32_t offset;
    Owner owner;
    Ref ref() const { return {object, owner}; }
  };
  struct Ordered {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> page_first;
  };
  struct Key {
    TypeTag tag;
    std::uint32_t offset;
    ZoneBlock block;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };

  static const Entry* find_ordered(const Ordered& o, TypeTag tag, std::uint32_t offset);
  std::optional<Ref> find_ref(TypeTag tag, Addr addr) const;
  static constexpr unsigned kPageShift = 12;
  // The common case inline: past everything registered in the block so far, on a page already indexed.
  void put(TypeTag tag, Addr addr, Ref ref) {
    Ordered& o = ordered_[static_cast<std::size_t>(addr.block)];
    if (!o.entries.empty() && addr.offset > o.entries.back().offset &&
        (addr.offset >> kPageShift) < o.page_first.size()) {
      ++owner_uses_[ref.owner];
      o.entries.push_back(Entry{tag, ref.object, addr.offset, ref.owner});
      ++count_;
      return;
    }
    put_other(o, tag, addr, ref);
  }
  [[gnu::noinline]] void put_other(Ordered& o, TypeTag tag, Addr addr, Ref ref);
  [[gnu::noinline]] void put_behind(Ordered& o, TypeTag tag, Addr addr, Ref ref);
  void release(Owner owner);

  std::array<Ordered, kZoneBlockCount> ordered_;
  std::unordered_map<Key, Ref, KeyHash> behind_;
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<std::uint32_t> owner_uses_;
  std::size_t count_ = 0;
};

}  // namespace assets
