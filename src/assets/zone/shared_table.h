// The shared-object table of a zone: everything that later address words may name, keyed by its address
// and the tag of its type, so that data registered as one type is never found as another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "assets/zone/zone_error.h"

namespace assets::zone {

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

// Strings that lie back to back in one block and in one object, each followed by its zero byte (the
// inline strings of one array).
class TextRun {
 public:
  // The text of the string that starts `position` bytes after the first one; none when none starts there.
  virtual std::optional<std::string_view> text_at(std::uint32_t position) const = 0;

 protected:
  ~TextRun() = default;
};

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

  // For an object registered only once it is complete (an array after its elements, a record after what
  // it leads to): its place in address order is taken before its contents are registered, so that the
  // late registration moves no entry. A held place finds nothing until it is filled; filling it does
  // exactly what insert() under the same key does.
  struct Hold {
    TypeTag tag;
    Addr addr;
    bool is_held;
  };
  Hold hold(TypeTag tag, Addr addr);
  void fill(const Hold& hold, std::shared_ptr<const void> value);

  // A run of strings registers them all, under the string type, as one entry: no entry per string is
  // made until one is looked up, which then makes its shared string once. `size` bytes from `addr` on
  // hold `string_count` strings. The run last added in a block grows when more strings of the same
  // object follow it right away. Only a run past everything registered in its block is taken; false
  // means its strings must be registered one by one.
  bool put_run(Addr addr, std::uint32_t size, std::uint32_t string_count, const TextRun* run, Owner owner);
  // The string under addr without making a shared string for it: its text and what keeps it alive.
  struct FoundText {
    std::string_view text;
    std::shared_ptr<const void> keep;
  };
  std::optional<FoundText> find_text(Addr addr) const;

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
  // The owner of a held place that is not filled yet.
  static constexpr Owner kHeld = 0xFFFFFFFFu;
  struct Entry {
    TypeTag tag;
    const void* object;
    std::uint32_t offset;
    Owner owner;
    Ref ref() const { return {object, owner}; }
  };
  struct Run {
    std::uint32_t offset;
    std::uint32_t size;
    const TextRun* text;
    Owner owner;
  };
  struct Ordered {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> page_first;
    // In address order and apart; registrations inside one are never on the fast path of put().
    std::vector<Run> runs;
    std::uint32_t run_end = 0;
  };
  struct Key {
    TypeTag tag;
    std::uint32_t offset;
    ZoneBlock block;
    bool operator==(const Key&) const = default;
  };
  // The registrations far behind the end: one per asset of the zone at least, each looked up once when it
  // is made. Kept open-addressed in one array, so a lookup touches one or two cache lines and a
  // registration allocates nothing but the array's doublings.
  class BehindMap {
   public:
    bool empty() const { return count_ == 0; }
    // The entry under the key, or null.
    Ref* find(const Key& key);
    const Ref* find(const Key& key) const { return const_cast<BehindMap*>(this)->find(key); }
    // For a key not present.
    void add(const Key& key, Ref ref);

   private:
    struct Slot {
      Key key;
      bool used;
      Ref ref;
    };
    static std::size_t hash(const Key& key);
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
  };

  static const Entry* find_ordered(const Ordered& o, TypeTag tag, std::uint32_t offset);
  std::optional<Ref> find_ref(TypeTag tag, Addr addr) const;
  static constexpr unsigned kPageShift = 12;
  // The common case inline: past everything registered in the block so far, on a page already indexed.
  void put(TypeTag tag, Addr addr, Ref ref) {
    Ordered& o = ordered_[static_cast<std::size_t>(addr.block)];
    if (!o.entries.empty() && addr.offset > o.entries.back().offset && addr.offset >= o.run_end &&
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
  // Puts ref in the place of an entry already under its key.
  void replace(Owner& owner, const void*& object, Ref ref);
  void release(Owner owner);
  // Whether the key is already counted as a string of a run.
  static bool in_run(const Ordered& o, TypeTag tag, std::uint32_t offset);
  static const Run* find_run(const Ordered& o, std::uint32_t offset);

  std::array<Ordered, kZoneBlockCount> ordered_;
  BehindMap behind_;
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<std::uint32_t> owner_uses_;
  std::size_t count_ = 0;
};

}  // namespace assets::zone
