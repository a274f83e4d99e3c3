#include "assets/zone/shared_table.h"

#include <algorithm>

#include "util/check.h"

namespace assets {
namespace {

// A registration this close to the end of its block's list is put in order: a record registered after
// the data it points to (a sub-record, say) lands just behind that data.
constexpr std::size_t kNearTail = 4096;

}  // namespace

std::size_t SharedTable::KeyHash::operator()(const Key& k) const {
  std::uint64_t h = (static_cast<std::uint64_t>(k.offset) << 4) | static_cast<std::uint64_t>(k.block);
  h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.tag)) * 0x9E3779B97F4A7C15ull;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(h ^ (h >> 31));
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
    return hit->ref();
  }
  if (behind_.empty()) return std::nullopt;
  const auto it = behind_.find(Key{tag, addr.offset, addr.block});
  if (it == behind_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const void> SharedTable::find(TypeTag tag, Addr addr) const {
  const auto ref = find_ref(tag, addr);
  if (!ref) return nullptr;
  return std::shared_ptr<const void>(owners_[ref->owner], ref->object);
}

SharedTable::Owner SharedTable::add_owner(std::shared_ptr<const void> allocation) {
  ORVIK_CHECK(owners_.size() < 0xFFFFFFFFu, "shared-object table full");
  owners_.push_back(std::move(allocation));
  owner_uses_.push_back(0);
  return static_cast<Owner>(owners_.size() - 1);
}

void SharedTable::release(Owner owner) {
  if (--owner_uses_[owner] == 0) owners_[owner].reset();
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
  // Past everything registered in the block so far, on a page not indexed yet.
  const std::size_t page = addr.offset >> kPageShift;
  if (o.page_first.size() <= page) o.page_first.resize(page + 1, static_cast<std::uint32_t>(o.entries.size()));
  o.entries.push_back(Entry{tag, ref.object, addr.offset, ref.owner});
  ++count_;
}

void SharedTable::put_behind(Ordered& o, TypeTag tag, Addr addr, Ref ref) {
  // Every key lives in one place, so a registration under a present key replaces it there.
  if (const Entry* hit = find_ordered(o, tag, addr.offset)) {
    const Owner old = hit->owner;
    auto* entry = const_cast<Entry*>(hit);
    entry->object = ref.object;
    entry->owner = ref.owner;
    release(old);
    return;
  }
  if (auto it = behind_.find(Key{tag, addr.offset, addr.block}); it != behind_.end()) {
    const Owner old = it->second.owner;
    it->second = ref;
    release(old);
    return;
  }
  // The place is searched for from the start of the key's page, which lies near the end of the list.
  const std::size_t page = addr.offset >> kPageShift;
  const auto from = o.entries.begin() + o.page_first[page];
  const auto at = std::upper_bound(from, o.entries.end(), addr.offset,
                                   [](std::uint32_t off, const Entry& e) { return off < e.offset; });
  ++count_;
  if (static_cast<std::size_t>(o.entries.end() - at) > kNearTail) {
    behind_.emplace(Key{tag, addr.offset, addr.block}, ref);
    return;
  }
  o.entries.insert(at, Entry{tag, ref.object, addr.offset, ref.owner});
  for (std::size_t p = page + 1; p < o.page_first.size(); ++p) ++o.page_first[p];
}

}  // namespace assets
