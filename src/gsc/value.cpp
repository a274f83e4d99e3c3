#include "gsc/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "util/check.h"

namespace gsc {

namespace {

constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr std::size_t kRegistryThreshold = 1024;
// Arrays up to this many entries are searched by scanning; larger ones keep a hash index.
constexpr std::size_t kIndexFrom = 8;

// A container whose last handle went while another was being destroyed.
struct Doomed {
  bool is_object;
  void* record;
};

// Entry buffers of at least this size are kept when freed, at most kKeptBlockCount of them and
// kKeptBytesMax bytes in all: smaller ones the heap recycles well by itself.
constexpr std::size_t kKeptBlockFrom = 64 * 1024;
constexpr std::size_t kKeptBlockCount = 8;
constexpr std::size_t kKeptBytesMax = 8 * 1024 * 1024;

struct KeptBlock {
  void* block = nullptr;
  std::size_t bytes = 0;
};

struct LiveState {
  ObjectRegistry registry;  // the thread's own, current unless a scope makes another one current
  std::vector<Doomed> doomed;
  bool draining = false;
  std::array<KeptBlock, kKeptBlockCount> kept{};
  std::size_t kept_bytes = 0;
  ~LiveState();
};

// Values may outlive the thread's state (a static holding a value); the flag is trivially destructible
// and so stays readable after the state is gone.
thread_local bool t_state_gone = false;
thread_local LiveState t_state;
// The registry that new objects enter; null for the thread's own.
constinit thread_local ObjectRegistry* t_current_registry = nullptr;
LiveState::~LiveState() {
  t_state_gone = true;
  for (const KeptBlock& k : kept) {
    if (k.block) ::operator delete(k.block);
  }
}

LiveState* state() { return t_state_gone ? nullptr : &t_state; }

ObjectRegistry* current_registry() {
  if (t_current_registry) return t_current_registry;
  LiveState* s = state();
  return s ? &s->registry : nullptr;
}

void add_variables(std::uint32_t n) { value::live_variables() += n; }
void remove_variables(std::uint32_t n) {
  std::uint32_t& variables = value::live_variables();
  variables -= std::min(n, variables);
}
void add_container() { ++value::live_containers(); }
void remove_container() {
  if (std::uint32_t& containers = value::live_containers(); containers > 0) --containers;
}

void unregister(ScriptObject* o) {
  ObjectRegistry* r = o->registry;
  if (r && o->registry_slot != kNoSlot && o->registry_slot < r->entries.size() && r->entries[o->registry_slot] == o) {
    r->entries[o->registry_slot] = nullptr;
  }
  o->registry_slot = kNoSlot;
  o->registry = nullptr;
}

void register_object(ScriptObject* o, ObjectRegistry* r) {
  o->registry = r;
  if (!r) {
    o->registry_slot = kNoSlot;
    return;
  }
  if (r->entries.size() >= r->threshold) {
    std::erase(r->entries, nullptr);
    for (std::size_t i = 0; i < r->entries.size(); ++i) r->entries[i]->registry_slot = static_cast<std::uint32_t>(i);
    r->threshold = std::max(kRegistryThreshold, 2 * r->entries.size());
  }
  o->registry_slot = static_cast<std::uint32_t>(r->entries.size());
  r->entries.push_back(o);
}
void register_object(ScriptObject* o) { register_object(o, current_registry()); }

void destroy_now(const Doomed& d) noexcept {
  if (d.is_object) {
    auto* o = static_cast<ScriptObject*>(d.record);
    remove_container();
    remove_variables(static_cast<std::uint32_t>(o->fields.size()));
    unregister(o);
    delete o;
  } else {
    auto* a = static_cast<ScriptArray*>(d.record);
    remove_container();
    remove_variables(static_cast<std::uint32_t>(a->size()));
    delete a;
  }
}

// Destroying a container drops its values, which can bring further containers to zero; those wait in a
// queue instead of being destroyed inside the first, so a deep nest costs no stack.
void release_container(Doomed d) noexcept {
  LiveState* s = state();
  if (!s) {
    destroy_now(d);
    return;
  }
  if (s->draining) {
    s->doomed.push_back(d);
    return;
  }
  s->draining = true;
  destroy_now(d);
  while (!s->doomed.empty()) {
    const Doomed next = s->doomed.back();
    s->doomed.pop_back();
    destroy_now(next);
  }
  s->draining = false;
}

// ---- array index ----

std::size_t index_capacity_for(std::size_t entries) {
  std::size_t cap = 16;
  while (cap < entries * 2) cap *= 2;
  return cap;
}

void index_insert(ScriptArray& a, std::size_t hash, std::uint32_t position) {
  const std::size_t mask = a.index.size() - 1;
  std::size_t i = hash & mask;
  while (a.index[i] != 0) i = (i + 1) & mask;
  a.index[i] = position + 1;
}

// Whether the keys are first, first + 1, ... in entry order.
bool keys_are_sequential(const ArrayEntries& entries) {
  if (entries.empty()) return true;
  if (!entries[0].key.is_int()) return false;
  const std::int64_t first = entries[0].key.int_key();
  for (std::size_t p = 1; p < entries.size(); ++p) {
    const ArrayKey& key = entries[p].key;
    if (!key.is_int() || key.int_key() != first + static_cast<std::int64_t>(p)) return false;
  }
  return true;
}

// Builds the index of a keyed array afresh, or drops it when the array is small enough to scan.
void rebuild_index(ScriptArray& a) {
  if (a.keyed.size() <= kIndexFrom) {
    a.index.clear();
    return;
  }
  a.index.assign(index_capacity_for(a.keyed.size() + 1), 0);
  for (std::size_t p = 0; p < a.keyed.size(); ++p)
    index_insert(a, a.keyed[p].key.hash(), static_cast<std::uint32_t>(p));
}

// A sequential array about to take a key out of line (or lose one from its middle) becomes a keyed one: the
// keys are written out beside the values, in the same order. The entry at `skip`, if any, is left out.
void make_keyed(ScriptArray& a, std::size_t skip = SIZE_MAX) {
  ArrayEntries keyed;
  keyed.reserve(a.dense.size() + 1);
  for (std::size_t p = 0; p < a.dense.size(); ++p) {
    if (p == skip) continue;
    keyed.emplace_back(ArrayKey::from_int(static_cast<std::int32_t>(a.first_key + static_cast<std::int64_t>(p))),
                       std::move(a.dense[p]));
  }
  a.dense.release();
  a.keyed.swap(keyed);
  a.sequential = false;
  rebuild_index(a);
}

// After an entry left a keyed array: sequential again when the keys that remain are (the empty array too),
// otherwise searched by a fresh index, as positions moved.
void settle_keyed(ScriptArray& a) {
  if (!keys_are_sequential(a.keyed)) {
    rebuild_index(a);
    return;
  }
  ArrayValues dense;
  dense.reserve(a.keyed.size());
  for (ArrayEntry& e : a.keyed) dense.emplace_back(std::move(e.value));
  a.first_key = a.keyed.empty() ? 0 : a.keyed[0].key.int_key();
  a.keyed.release();
  a.index.clear();
  a.dense.swap(dense);
  a.sequential = true;
}

constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

// The position of the key's entry, or kAbsent. (A plain sentinel: an optional returned through memory
// costs a store-forwarding stall on every lookup.)
[[gnu::always_inline]] inline std::uint32_t position_of(const ScriptArray& a, const ArrayKey& key) {
  if (a.sequential) {
    if (!key.is_int()) return kAbsent;
    const std::int64_t p = std::int64_t{key.int_key()} - a.first_key;
    return p >= 0 && p < static_cast<std::int64_t>(a.dense.size()) ? static_cast<std::uint32_t>(p) : kAbsent;
  }
  if (a.index.empty()) {
    for (std::size_t p = 0; p < a.keyed.size(); ++p) {
      if (a.keyed[p].key == key) return static_cast<std::uint32_t>(p);
    }
    return kAbsent;
  }
  const std::size_t mask = a.index.size() - 1;
  for (std::size_t i = key.hash() & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = a.index[i];
    if (slot == 0) return kAbsent;
    if (a.keyed[slot - 1].key == key) return slot - 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Entry buffers

void* value::detail::allocate_entries(std::size_t bytes) {
  if (bytes >= kKeptBlockFrom) {
    if (LiveState* s = state()) {
      for (KeptBlock& k : s->kept) {
        if (k.block && k.bytes == bytes) {
          s->kept_bytes -= bytes;
          return std::exchange(k.block, nullptr);
        }
      }
    }
  }
  return ::operator new(bytes);
}

void* value::detail::allocate_entries_at_least(std::size_t& bytes, std::size_t element) {
  if (bytes >= kKeptBlockFrom) {
    if (LiveState* s = state()) {
      KeptBlock* best = nullptr;
      for (KeptBlock& k : s->kept) {
        if (k.block && k.bytes >= bytes && k.bytes % element == 0 && (!best || k.bytes > best->bytes)) {
          best = &k;
        }
      }
      if (best) {
        bytes = best->bytes;
        s->kept_bytes -= bytes;
        return std::exchange(best->block, nullptr);
      }
    }
  }
  return ::operator new(bytes);
}

void value::detail::release_entries(void* block, std::size_t bytes) noexcept {
  if (bytes >= kKeptBlockFrom) {
    LiveState* s = state();
    if (s && s->kept_bytes + bytes <= kKeptBytesMax) {
      for (KeptBlock& k : s->kept) {
        if (!k.block) {
          k = {block, bytes};
          s->kept_bytes += bytes;
          return;
        }
      }
    }
  }
  ::operator delete(block);
}

// ---------------------------------------------------------------------------------------------------
// Value internals

void Value::copy_reference_from(const Value& o) {
  hi_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(new RefTarget(o.reference())));
}

void Value::destroy_record() noexcept {
  Counted* c = counted();
  switch (kind()) {
    case ValueKind::Array: value::destroy(static_cast<ScriptArray*>(c)); break;
    case ValueKind::Object: value::destroy(static_cast<ScriptObject*>(c)); break;
    default: value::destroy(static_cast<ScriptString*>(c)); break;
  }
}

void Value::destroy_reference() noexcept { delete static_cast<RefTarget*>(pointer()); }

Value Value::make_reference(RefTarget target) {
  return Value(ValueKind::Reference, 0,
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(new RefTarget(std::move(target)))));
}

namespace value {

void destroy(ScriptString* s) noexcept {
  s->~ScriptString();
  ::operator delete(static_cast<void*>(s));
}
void destroy(ScriptArray* a) noexcept { release_container({false, a}); }
void destroy(ScriptObject* o) noexcept { release_container({true, o}); }

std::string_view type_name(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::LocalizedString: return "localized string";
    case ValueKind::Vector: return "vector";
    case ValueKind::Array: return "array";
    case ValueKind::Object: return is_entity_class(v.object().cls) ? "entity" : "object";
    case ValueKind::Function: return "function";
    case ValueKind::Animation: return "animation";
    case ValueKind::AnimTree: return "animtree";
    case ValueKind::Reference: return "reference";
  }
  return "undefined";
}

namespace {

// A text block of `size` bytes, the first `first.size()` of them copied from `first`, with room for `room`.
ScriptString* new_text(std::string_view first, std::size_t size, std::size_t room) {
  ORVIK_CHECK(room <= 0xFFFFFFFFu && size <= room, "script text longer than 4 GiB");
  void* block = ::operator new(sizeof(ScriptString) + room);
  auto* s = new (block) ScriptString;
  s->size = static_cast<std::uint32_t>(size);
  s->room = static_cast<std::uint32_t>(room);
  if (!first.empty()) std::memcpy(s + 1, first.data(), first.size());
  return s;
}

char* text_bytes(ScriptString* s) { return reinterpret_cast<char*>(s + 1); }

}  // namespace

StringHandle make_text(std::string_view bytes) {
  return StringHandle::adopt(new_text(bytes, bytes.size(), bytes.size()));
}

StringHandle make_text(std::string_view first, std::string_view second) {
  ORVIK_CHECK(first.size() <= 0xFFFFFFFFu - second.size(), "script text longer than 4 GiB");
  const std::size_t size = first.size() + second.size();
  // At least 16 bytes more, up to where the block's size reaches a multiple of 16: the next piece or two of
  // a line fit.
  const std::size_t block = (sizeof(ScriptString) + size + 16 + 15) & ~std::size_t{15};
  ScriptString* s = new_text(first, size, block - sizeof(ScriptString));
  if (!second.empty()) std::memcpy(text_bytes(s) + first.size(), second.data(), second.size());
  return StringHandle::adopt(s);
}

void append_text(Value& text, std::string_view more) {
  auto& s = const_cast<ScriptString&>(text.text());
  ORVIK_CHECK(text.kind() == ValueKind::String && s.refs == 1, "append_text on a text that is shared");
  ORVIK_CHECK(s.size <= 0xFFFFFFFFu - more.size(), "script text longer than 4 GiB");
  const std::size_t size = s.size + more.size();
  if (size <= s.room) {
    if (!more.empty()) std::memcpy(text_bytes(&s) + s.size, more.data(), more.size());
    s.size = static_cast<std::uint32_t>(size);
    s.cached_hash = 0;
    return;
  }
  ScriptString* grown = new_text(s.view(), size, std::min<std::size_t>(2 * size, 0xFFFFFFFFu));
  if (!more.empty()) std::memcpy(text_bytes(grown) + s.size, more.data(), more.size());
  text = Value::make_string(StringHandle::adopt(grown));
}

Value new_string(std::string_view bytes) { return Value::make_string(make_text(bytes)); }

// ---------------------------------------------------------------------------------------------------
// Arrays

Value new_array() {
  add_container();
  return Value::make_array(ArrayHandle::adopt(new ScriptArray));
}

ArrayHandle copy_array(const ScriptArray& a) {
  auto* copy = new ScriptArray;
  copy->dense = a.dense;
  copy->keyed = a.keyed;
  copy->index = a.index;
  copy->first_key = a.first_key;
  copy->sequential = a.sequential;
  add_container();
  add_variables(static_cast<std::uint32_t>(copy->size()));
  return ArrayHandle::adopt(copy);
}

ScriptArray& make_unique_array(Value& v) {
  ORVIK_CHECK(v.kind() == ValueKind::Array, "make_unique_array on a value that is not an array");
  if (v.array().refs > 1) {
    v = Value::make_array(copy_array(v.array()));
  }
  return const_cast<ScriptArray&>(v.array());
}

std::optional<std::uint32_t> array_find(const ScriptArray& a, const ArrayKey& key) {
  const std::uint32_t p = position_of(a, key);
  if (p == kAbsent) return std::nullopt;
  return p;
}

const Value* array_get(const ScriptArray& a, const ArrayKey& key) {
  const std::uint32_t p = position_of(a, key);
  return p != kAbsent ? &a.value_at(p) : nullptr;
}

Value& array_slot(ScriptArray& a, const ArrayKey& key) {
  if (const std::uint32_t p = position_of(a, key); p != kAbsent) return a.value_at(p);
  ORVIK_CHECK(a.size() < 0xFFFFFFFEu, "script array too large");
  add_variables(1);
  if (a.sequential) {
    // The next key in line keeps the array sequential; any other key makes it a keyed one.
    if (key.is_int() && (a.dense.empty() || std::int64_t{key.int_key()} == a.first_key + std::int64_t(a.dense.size()))) {
      if (a.dense.empty()) a.first_key = key.int_key();
      return a.dense.emplace_back();
    }
    make_keyed(a);
  }
  const auto position = static_cast<std::uint32_t>(a.keyed.size());
  a.keyed.push_back({key, Value()});
  if (!a.index.empty() && a.keyed.size() * 2 <= a.index.size()) {
    index_insert(a, key.hash(), position);
  } else if (a.keyed.size() > kIndexFrom) {
    rebuild_index(a);
  }
  return a.keyed.back().value;
}

void array_set(ScriptArray& a, const ArrayKey& key, Value v) {
  if (v.is_undefined()) {
    array_remove(a, key);
    return;
  }
  // Filling a list and rewriting its entries: the position is computed and the value moved in directly.
  // The old value of a rewritten entry goes with v.
  if (key.is_int() && array_set_in_sequence(a, key.int_key(), v) != SequenceStore::Refused) return;
  Value& slot = array_slot(a, key);
  slot.swap(v);  // the old value goes with v
}

void array_remove(ScriptArray& a, const ArrayKey& key) {
  const std::uint32_t p = position_of(a, key);
  if (p == kAbsent) return;
  Value old = std::move(a.value_at(p));  // dropped once the array is in order again
  if (!a.sequential) {
    a.keyed.erase(a.keyed.begin() + p);
    settle_keyed(a);
  } else if (p + 1 == a.dense.size()) {
    // Taking an end off leaves the keys consecutive.
    a.dense.erase(a.dense.end() - 1);
  } else if (p == 0) {
    a.dense.erase(a.dense.begin());
    ++a.first_key;
  } else {
    make_keyed(a, p);
  }
  remove_variables(1);
}

// ---------------------------------------------------------------------------------------------------
// Objects

Value new_object(std::uint16_t number, std::uint8_t cls) {
  auto* o = new ScriptObject;
  o->number = number;
  o->cls = cls;
  add_container();
  register_object(o);
  return Value::make_object(ObjectHandle::adopt(o));
}

Value new_struct() { return new_object(0, std::to_underlying(ObjectClass::Struct)); }

std::optional<Value> get_field(const ScriptObject& o, std::string_view name) {
  const auto it = o.fields.find(name);
  if (it == o.fields.end()) return std::nullopt;
  return it->second;
}

namespace {

// Holds a map's exclusive-access flag for one change.
class Borrow {
 public:
  Borrow(bool& flag, const char* what) : flag_(flag) {
    ORVIK_CHECK(!flag_, what);
    flag_ = true;
  }
  ~Borrow() { flag_ = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  bool& flag_;
};

constexpr const char* kFieldsBusy = "script object fields changed while already being changed";
constexpr const char* kWaitersBusy = "script object waiters changed while already being changed";

}  // namespace

void set_field(ScriptObject& o, const StringHandle& name, Value v) {
  Value old;  // dropped after the borrow ends, since dropping can destroy other objects
  {
    Borrow borrow(o.fields_busy, kFieldsBusy);
    auto it = o.fields.find(name);
    if (v.is_undefined()) {
      if (it != o.fields.end()) {
        old = std::move(it->second);
        o.fields.erase(it);
        remove_variables(1);
      }
    } else if (it != o.fields.end()) {
      old.swap(it->second);
      it->second.swap(v);
    } else {
      o.fields.emplace(name, std::move(v));
      add_variables(1);
    }
  }
}

void set_field(ScriptObject& o, std::string_view name, Value v) {
  const auto it = o.fields.find(name);
  set_field(o, it != o.fields.end() ? it->first : make_text(name), std::move(v));
}

std::uint32_t clear_object(ScriptObject& o) {
  FieldMap fields;
  WaiterMap waiters;
  {
    Borrow f(o.fields_busy, kFieldsBusy);
    Borrow w(o.waiters_busy, kWaitersBusy);
    fields.swap(o.fields);
    waiters.swap(o.waiters);
  }
  const auto count = static_cast<std::uint32_t>(fields.size());
  remove_variables(count);
  return count;
}

// ---------------------------------------------------------------------------------------------------
// Assignment through key paths

std::expected<void, std::string> assign_path(Value& slot, std::span<const ArrayKey> keys, Value v) {
  if (keys.empty()) {
    slot.swap(v);
    return {};
  }
  // Walk down without recursion: a script can write a path of any length.
  struct Step {
    ScriptArray* array;
    const ArrayKey* key;
  };
  std::vector<Step> trail;
  std::expected<void, std::string> result;
  Value* current = &slot;
  for (std::size_t i = 0;; ++i) {
    switch (current->kind()) {
      case ValueKind::Undefined: *current = new_array(); break;
      case ValueKind::Array: break;
      case ValueKind::String: result = std::unexpected("string characters cannot be individually changed"); break;
      case ValueKind::Vector: result = std::unexpected("vector components cannot be individually changed"); break;
      default: result = std::unexpected(fmt::format("{} is not an array", type_name(*current))); break;
    }
    if (!result) break;
    ScriptArray& array = make_unique_array(*current);
    if (i + 1 == keys.size()) {
      array_set(array, keys[i], std::move(v));
      break;
    }
    trail.push_back({&array, &keys[i]});
    current = &array_slot(array, keys[i]);
  }
  // An entry made on the way that still holds nothing is taken out again.
  for (auto it = trail.rbegin(); it != trail.rend(); ++it) {
    const Value* entry = array_get(*it->array, *it->key);
    if (entry && entry->is_undefined()) array_remove(*it->array, *it->key);
  }
  return result;
}

std::expected<void, std::string> assign_field_path(ScriptObject& o, const StringHandle& name,
                                                   std::span<const ArrayKey> keys, Value v) {
  std::expected<void, std::string> result;
  {
    Borrow borrow(o.fields_busy, kFieldsBusy);
    auto it = o.fields.find(name);
    if (it == o.fields.end()) {
      it = o.fields.emplace(name, Value()).first;
      add_variables(1);
    }
    // Only arrays below the field change here, never the field map, so `it` stays valid.
    result = assign_path(it->second, keys, std::move(v));
    if (it->second.is_undefined()) {
      o.fields.erase(it);  // holds nothing left to drop
      remove_variables(1);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Waiters

namespace {

// The first entry whose serial is not below `serial` (entries are in serial order).
template <class Entries>
auto first_at_or_after(Entries& entries, std::uint64_t serial, std::uint64_t& steps) {
  return std::lower_bound(entries.begin(), entries.end(), serial, [&](const EventWaiter& w, std::uint64_t s) {
    ++steps;
    return w.serial < s;
  });
}

}  // namespace

void add_waiter(ScriptObject& o, const StringHandle& event, EventWaiter w) {
  Borrow borrow(o.waiters_busy, kWaitersBusy);
  WaiterList& list = o.waiters[event];
  if (list.entries.capacity() == 0 && o.registry) list.entries.swap(o.registry->spare_waiters);
  w.withdrawn = false;
  // Serials come from one counter, so a new waiter belongs at the end; any other is placed by its serial.
  auto& entries = list.entries;
  if (entries.empty() || entries.back().serial <= w.serial) {
    entries.push_back(std::move(w));
  } else {
    const auto at = std::upper_bound(entries.begin(), entries.end(), w.serial, [&](std::uint64_t s, const EventWaiter& e) {
      ++o.waiter_steps;
      return s < e.serial;
    });
    o.waiter_steps += static_cast<std::uint64_t>(entries.end() - at);
    entries.insert(at, std::move(w));
  }
  ++list.live;
}

namespace {

// The waiter functions below, for a name given as text or as a shared name (found by pointer, without
// hashing the text again).
// Drops the withdrawn entries once they outnumber the rest, so that withdrawing n waiters one by one
// costs n log n.
void compact(ScriptObject& o, WaiterList& list) {
  auto& entries = list.entries;
  if (entries.size() - list.live <= list.live) return;
  o.waiter_steps += entries.size();
  std::erase_if(entries, [](const EventWaiter& w) { return w.withdrawn; });
}

// Withdraws the live entries with `serial` from `position` on in the list of the map entry `it`, under the
// borrow the caller holds: an emptied list goes, and withdrawn entries are dropped once they outnumber the
// rest. The values the withdrawn waiters matched go to `gone`, for the caller to drop after the borrow.
template <class It>
void withdraw_at(ScriptObject& o, It it, std::size_t position, std::uint64_t serial, std::vector<Value>& gone) {
  WaiterList& list = it->second;
  auto& entries = list.entries;
  for (auto w = entries.begin() + static_cast<std::ptrdiff_t>(position); w != entries.end() && w->serial == serial;
       ++w) {
    ++o.waiter_steps;
    if (w->withdrawn) continue;
    w->withdrawn = true;
    --list.live;
    if (!w->match.empty()) {
      for (Value& v : w->match) gone.push_back(std::move(v));
      w->match.clear();
    }
  }
  if (list.live == 0) {
    // The storage goes to the registry for the next list to take.
    if (o.registry && entries.capacity() > o.registry->spare_waiters.capacity()) {
      entries.clear();
      o.registry->spare_waiters.swap(entries);
    }
    o.waiters.erase(it);
  } else if (o.waiter_walks == 0) {
    compact(o, list);
  }
}

template <class Name>
void remove_waiters_of(ScriptObject& o, const Name& event, std::uint64_t serial) {
  std::vector<Value> gone;  // dropped after the borrow ends: the values the waiters matched
  {
    Borrow borrow(o.waiters_busy, kWaitersBusy);
    const auto it = o.waiters.find(event);
    if (it == o.waiters.end()) return;
    auto& entries = it->second.entries;
    const auto first = first_at_or_after(entries, serial, o.waiter_steps);
    withdraw_at(o, it, static_cast<std::size_t>(first - entries.begin()), serial, gone);
  }
}

template <class Name>
std::optional<EventWaiter> next_waiter_of(const ScriptObject& o, const Name& event, std::uint64_t after) {
  const auto it = o.waiters.find(event);
  if (it == o.waiters.end()) return std::nullopt;
  const auto& entries = it->second.entries;
  auto w = std::upper_bound(entries.begin(), entries.end(), after, [&](std::uint64_t s, const EventWaiter& e) {
    ++o.waiter_steps;
    return s < e.serial;
  });
  for (; w != entries.end(); ++w) {
    ++o.waiter_steps;
    if (!w->withdrawn) return *w;
  }
  return std::nullopt;
}

template <class Name>
bool has_waiter_of(const ScriptObject& o, const Name& event, std::uint64_t serial) {
  const auto it = o.waiters.find(event);
  if (it == o.waiters.end()) return false;
  const auto& entries = it->second.entries;
  for (auto w = first_at_or_after(entries, serial, o.waiter_steps); w != entries.end() && w->serial == serial; ++w) {
    ++o.waiter_steps;
    if (!w->withdrawn) return true;
  }
  return false;
}

}  // namespace

void remove_waiters(ScriptObject& o, std::string_view event, std::uint64_t serial) {
  remove_waiters_of(o, event, serial);
}
void remove_waiters(ScriptObject& o, const StringHandle& event, std::uint64_t serial) {
  remove_waiters_of(o, event, serial);
}
std::optional<EventWaiter> next_waiter(const ScriptObject& o, std::string_view event, std::uint64_t after) {
  return next_waiter_of(o, event, after);
}
std::optional<EventWaiter> next_waiter(const ScriptObject& o, const StringHandle& event, std::uint64_t after) {
  return next_waiter_of(o, event, after);
}
bool has_waiter(const ScriptObject& o, std::string_view event, std::uint64_t serial) {
  return has_waiter_of(o, event, serial);
}
bool has_waiter(const ScriptObject& o, const StringHandle& event, std::uint64_t serial) {
  return has_waiter_of(o, event, serial);
}

WaiterWalk::WaiterWalk(ScriptObject& object, StringHandle event) noexcept
    : object_(object), event_(std::move(event)) {
  ++object_.waiter_walks;
}

WaiterWalk::~WaiterWalk() {
  if (--object_.waiter_walks > 0) return;
  Borrow borrow(object_.waiters_busy, kWaitersBusy);
  const auto it = object_.waiters.find(event_);
  if (it != object_.waiters.end()) compact(object_, it->second);
}

const EventWaiter* WaiterWalk::next() {
  const auto it = object_.waiters.find(event_);
  if (it == object_.waiters.end()) return nullptr;
  const auto& entries = it->second.entries;
  // Where the last step stood, unless the list has moved under the walk since.
  std::size_t at = position_;
  if (at < entries.size() && entries[at].serial == after_) {
    ++at;
  } else {
    at = static_cast<std::size_t>(std::upper_bound(entries.begin(), entries.end(), after_,
                                                   [&](std::uint64_t s, const EventWaiter& e) {
                                                     ++object_.waiter_steps;
                                                     return s < e.serial;
                                                   }) -
                                  entries.begin());
  }
  for (; at < entries.size(); ++at) {
    ++object_.waiter_steps;
    if (!entries[at].withdrawn) {
      after_ = entries[at].serial;
      position_ = at;
      return &entries[at];
    }
  }
  return nullptr;
}

void WaiterWalk::withdraw() {
  std::vector<Value> gone;  // dropped after the borrow ends: the values the waiter matched
  {
    Borrow borrow(object_.waiters_busy, kWaitersBusy);
    const auto it = object_.waiters.find(event_);
    if (it == object_.waiters.end()) return;
    auto& entries = it->second.entries;
    std::size_t at = position_;
    if (at >= entries.size() || entries[at].serial != after_) {
      at = static_cast<std::size_t>(first_at_or_after(entries, after_, object_.waiter_steps) - entries.begin());
    }
    withdraw_at(object_, it, at, after_, gone);
  }
}

WaiterMap take_waiters(ScriptObject& o) {
  WaiterMap taken;
  Borrow borrow(o.waiters_busy, kWaitersBusy);
  taken.swap(o.waiters);
  return taken;
}

// ---------------------------------------------------------------------------------------------------
// Live counts and cycle breaking

std::size_t registry_size() {
  const ObjectRegistry* r = current_registry();
  return r ? r->entries.size() : 0;
}

RegistryScope::RegistryScope(ObjectRegistry& registry) noexcept
    : previous_(std::exchange(t_current_registry, &registry)) {}
RegistryScope::~RegistryScope() { t_current_registry = previous_; }

namespace {

// Marks every object reachable from the value, walking with an explicit stack. Arrays are remembered too:
// they cannot form cycles, but a script can share one array many times over and revisiting it each time
// would take exponential time.
void mark_reachable(const Value& start, std::unordered_set<const ScriptObject*>& objects,
                    std::unordered_set<const ScriptArray*>& arrays) {
  std::vector<const Value*> pending{&start};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->kind() == ValueKind::Array) {
      const ScriptArray& a = v->array();
      if (!arrays.insert(&a).second) continue;
      for (auto it = a.dense.rbegin(); it != a.dense.rend(); ++it) pending.push_back(&*it);
      for (auto it = a.keyed.rbegin(); it != a.keyed.rend(); ++it) pending.push_back(&it->value);
    } else if (v->kind() == ValueKind::Object) {
      const ScriptObject& o = v->object();
      if (!objects.insert(&o).second) continue;
      for (const auto& [name, field] : o.fields) pending.push_back(&field);
    }
  }
}

}  // namespace

void clear_unreachable_objects(const Value& root, std::span<const Value> more_roots) {
  if (ObjectRegistry* r = current_registry()) clear_unreachable_objects(*r, root, more_roots);
}

void clear_unreachable_objects(ObjectRegistry& registry, const Value& root, std::span<const Value> more_roots) {
  std::unordered_set<const ScriptObject*> visited;
  std::unordered_set<const ScriptArray*> arrays;
  mark_reachable(root, visited, arrays);
  for (const Value& r : more_roots) mark_reachable(r, visited, arrays);
  arrays.clear();

  std::vector<ObjectHandle> taken;
  {
    std::vector<ScriptObject*> entries;
    entries.swap(registry.entries);
    registry.threshold = kRegistryThreshold;
    taken.reserve(entries.size());
    for (ScriptObject* o : entries) {
      if (!o) continue;
      o->registry_slot = kNoSlot;
      o->registry = nullptr;
      taken.push_back(ObjectHandle::share(o));
    }
  }
  for (const ObjectHandle& o : taken) {
    if (visited.contains(o.get())) {
      register_object(o.get(), &registry);
    } else {
      clear_object(*o);
    }
  }
  visited.clear();
  taken.clear();
}

}  // namespace value

ObjectRegistry::~ObjectRegistry() {
  LiveState* s = state();
  ObjectRegistry* heir = s && &s->registry != this ? &s->registry : nullptr;
  for (ScriptObject* o : entries) {
    if (!o) continue;
    o->registry = nullptr;
    o->registry_slot = kNoSlot;
    if (heir) register_object(o, heir);
  }
}

}  // namespace gsc
