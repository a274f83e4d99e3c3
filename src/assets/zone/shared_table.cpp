#include "assets/zone/shared_table.h"

#include <algorithm>
#include <string>
#include <utility>

#include "util/check.h"

namespace assets::zone {
namespace {

// A registration this close to the end of its block's list is put in order: a record registered after
// the data it points to (a sub-record, say) lands just behind that data. Kept small, since each one moves
// the entries after it: the asset-list entries, registered one per asset far behind the end, would
// otherwise move thousands each while the list is still short.
constexpr std::size_t kNearTail = 256;

}  // namespace

std::size_t SharedTable::BehindMap::hash(const Key& k) {
  std::uint64_t h = (static_cast<std::uint64_t>(k.offset) << 4) | static_cast<std::uint64_t>(k.block);
  h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.tag)) * 0x9E3779B97F4A7C15ull;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

SharedTable::Ref* SharedTable::BehindMap::find(const Key& key) {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.used) return nullptr;
    if (slot.key == key) return &slot.ref;
  }
}

void SharedTable::BehindMap::add(const Key& key, Ref ref) {
  // At most half full, so every probe sequence ends soon at a free slot.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) add(slot.key, slot.ref);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash(key) & mask;
  while (slots_[i].used) i = (i + 1) & mask;
  slots_[i] = Slot{key, true, ref};
  ++count_;
}

const SharedTable::Entry* SharedTable::find_ordered(const Ordered& o, TypeTag tag, std::uint32_t offset) {
  const std::size_t page = offset >> kPageShift;
  if (page >= o.page_first.size()) return nullptr;
  const auto first = o.entries.begin() + o.page_first[page];
  const auto last = page + 1 < o.page_first.size() ? o.entries.begin() + o.page_first[page + 1] : o.entries.end();
  auto it = std::lower_bound(first, last, offset, [](const Entry& e, std::uint32_t off) { return e.offset < off; });
  for (; it != last && it->offset == offset; ++it) {
    if (it->tag == tag) return &*it;
  }
  return nullptr;
}

std::optional<SharedTable::Ref> SharedTable::find_ref(TypeTag tag, Addr addr) const {
  if (const Entry* hit = find_ordered(ordered_[static_cast<std::size_t>(addr.block)], tag, addr.offset)) {
    if (hit->owner == kHeld) return std::nullopt;
    return hit->ref();
  }
  if (behind_.empty()) return std::nullopt;
  const Ref* ref = behind_.find(Key{tag, addr.offset, addr.block});
  if (ref == nullptr) return std::nullopt;
  return *ref;
}

std::shared_ptr<const void> SharedTable::find(TypeTag tag, Addr addr) const {
  if (const auto ref = find_ref(tag, addr)) return std::shared_ptr<const void>(owners_[ref->owner], ref->object);
  if (tag != type_tag<std::string>()) return nullptr;
  const Ordered& o = ordered_[static_cast<std::size_t>(addr.block)];
  const Run* run = find_run(o, addr.offset);
  if (run == nullptr) return nullptr;
  const auto text = run->text->text_at(addr.offset - run->offset);
  if (!text) return nullptr;
  // The string is made on its first lookup and registered in front of its run, so that every later
  // lookup gives the same one. Only a table that took a run gets here, and runs are put by its owner,
  // which holds it mutable.
  auto made = std::make_shared<const std::string>(*text);
  const_cast<SharedTable*>(this)->insert(tag, addr, made);
  return made;
}

std::optional<SharedTable::FoundText> SharedTable::find_text(Addr addr) const {
  const TypeTag tag = type_tag<std::string>();
  if (const auto ref = find_ref(tag, addr)) {
    return FoundText{*static_cast<const std::string*>(ref->object), owners_[ref->owner]};
  }
  const Run* run = find_run(ordered_[static_cast<std::size_t>(addr.block)], addr.offset);
  if (run == nullptr) return std::nullopt;
  const auto text = run->text->text_at(addr.offset - run->offset);
  if (!text) return std::nullopt;
  return FoundText{*text, owners_[run->owner]};
}

const SharedTable::Run* SharedTable::find_run(const Ordered& o, std::uint32_t offset) {
  if (offset >= o.run_end) return nullptr;
  auto it = std::upper_bound(o.runs.begin(), o.runs.end(), offset,
                             [](std::uint32_t off, const Run& r) { return off < r.offset; });
  if (it == o.runs.begin()) return nullptr;
  --it;
  return offset - it->offset < it->size ? &*it : nullptr;
}

bool SharedTable::in_run(const Ordered& o, TypeTag tag, std::uint32_t offset) {
  if (tag != type_tag<std::string>()) return false;
  const Run* run = find_run(o, offset);
  return run != nullptr && run->text->text_at(offset - run->offset).has_value();
}

bool SharedTable::put_run(Addr addr, std::uint32_t size, std::uint32_t string_count, const TextRun* run,
                          Owner owner) {
  Ordered& o = ordered_[static_cast<std::size_t>(addr.block)];
  if (!o.entries.empty() && addr.offset <= o.entries.back().offset) return false;
  if (addr.offset < o.run_end) return false;
  const std::uint64_t end = std::uint64_t{addr.offset} + size;
  ORVIK_CHECK(end <= 0xFFFFFFFFu, "a run of strings past the end of the address space");
  if (!o.runs.empty() && o.runs.back().text == run && o.run_end == addr.offset) {
    o.runs.back().size += size;
  } else {
    o.runs.push_back(Run{addr.offset, size, run, owner});
    ++owner_uses_[owner];
  }
  o.run_end = static_cast<std::uint32_t>(end);
  count_ += string_count;
  return true;
}

SharedTable::Owner SharedTable::add_owner(std::shared_ptr<const void> allocation) {
  ORVIK_CHECK(owners_.size() < kHeld, "shared-object table full");
  owners_.push_back(std::move(allocation));
  owner_uses_.push_back(0);
  return static_cast<Owner>(owners_.size() - 1);
}

void SharedTable::release(Owner owner) {
  if (--owner_uses_[owner] == 0) owners_[owner].reset();
}

void SharedTable::replace(Owner& owner, const void*& object, Ref ref) {
  const Owner old = owner;
  owner = ref.owner;
  object = ref.object;
  if (old == kHeld) {
    ++count_;
  } else {
    release(old);
  }
}

SharedTable::Hold SharedTable::hold(TypeTag tag, Addr addr) {
  // Only a place past everything registered in the block is held: no key can be there yet, and no later
  // registration in front of it moves it out of its page.
  Ordered& o = ordered_[static_cast<std::size_t>(addr.block)];
  if (!o.entries.empty() && addr.offset <= o.entries.back().offset) return {tag, addr, false};
  if (addr.offset < o.run_end) return {tag, addr, false};
  const std::size_t page = addr.offset >> kPageShift;
  if (o.page_first.size() <= page) o.page_first.resize(page + 1, static_cast<std::uint32_t>(o.entries.size()));
  o.entries.push_back(Entry{tag, nullptr, addr.offset, kHeld});
  return {tag, addr, true};
}

void SharedTable::fill(const Hold& hold, std::shared_ptr<const void> value) {
  if (!hold.is_held) {
    insert(hold.tag, hold.addr, std::move(value));
    return;
  }
  const Entry* place = find_ordered(ordered_[static_cast<std::size_t>(hold.addr.block)], hold.tag, hold.addr.offset);
  ORVIK_CHECK(place != nullptr, "a held place of the shared-object table was lost");
  const void* object = value.get();
  const Owner owner = add_owner(std::move(value));
  ++owner_uses_[owner];
  auto* entry = const_cast<Entry*>(place);
  replace(entry->owner, entry->object, Ref{object, owner});
}

void SharedTable::insert(TypeTag tag, Addr addr, std::shared_ptr<const void> value) {
  const void* object = value.get();
  const Owner owner = add_owner(std::move(value));
  put(tag, addr, Ref{object, owner});
}

void SharedTable::put_other(Ordered& o, TypeTag tag, Addr addr, Ref ref) {
  ++owner_uses_[ref.owner];
  if (!o.entries.empty() && addr.offset <= o.entries.back().offset) {
    put_behind(o, tag, addr, ref);
    return;
  }
  // Past every entry of the block so far: on a page not indexed yet, or among the strings of a run.
  const std::size_t page = addr.offset >> kPageShift;
  if (o.page_first.size() <= page) o.page_first.resize(page + 1, static_cast<std::uint32_t>(o.entries.size()));
  const bool counted = !in_run(o, tag, addr.offset);
  o.entries.push_back(Entry{tag, ref.object, addr.offset, ref.owner});
  count_ += counted;
}

void SharedTable::put_behind(Ordered& o, TypeTag tag, Addr addr, Ref ref) {
  // Every key lives in one place, so a registration under a present key replaces it there.
  if (const Entry* hit = find_ordered(o, tag, addr.offset)) {
    auto* entry = const_cast<Entry*>(hit);
    replace(entry->owner, entry->object, ref);
    return;
  }
  if (Ref* present = behind_.find(Key{tag, addr.offset, addr.block})) {
    replace(present->owner, present->object, ref);
    return;
  }
  // The place is searched for from the start of the key's page, which lies near the end of the list.
  const std::size_t page = addr.offset >> kPageShift;
  const auto from = o.entries.begin() + o.page_first[page];
  const auto at = std::upper_bound(from, o.entries.end(), addr.offset,
                                   [](std::uint32_t off, const Entry& e) { return off < e.offset; });
  // A string of a run registered again replaces it: the new entry is found first, the key counts once.
  count_ += !in_run(o, tag, addr.offset);
  if (static_cast<std::size_t>(o.entries.end() - at) > kNearTail) {
    behind_.add(Key{tag, addr.offset, addr.block}, ref);
    return;
  }
  o.entries.insert(at, Entry{tag, ref.object, addr.offset, ref.owner});
  for (std::size_t p = page + 1; p < o.page_first.size(); ++p) ++o.page_first[p];
}

}  // namespace assets::zone
