// Script values: what every local, field, array element, operand and builtin argument of a game script is.
// A Value is a 32-bit tag and its payload in 16 bytes. Ints, floats, vectors and function ids are held in
// place; texts, arrays and objects are shared handles with plain (single-thread) reference counts; a
// reference owns its boxed target. Arrays behave as values (copied on write), objects as references.
//
// Everything here belongs to the thread that made it: the live counts, the object registries and the
// handles' counts are per thread and take no locks. Dropping a value never recurses without bound: a
// container whose last handle goes while another is being destroyed is queued and destroyed after it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gsc {

// ---------------------------------------------------------------------------------------------------
// Shared handles

// The count every shared script record starts with; a new record is handed out holding one count.
struct Counted {
  std::uint32_t refs = 1;
};

struct ScriptString;
struct ScriptArray;
struct ScriptObject;
struct ObjectRegistry;

namespace value {
// Destroys a record whose count has reached zero (arrays and objects through the drop queue).
void destroy(ScriptString* s) noexcept;
void destroy(ScriptArray* a) noexcept;
void destroy(ScriptObject* o) noexcept;
}  // namespace value

// An owning handle on a counted record. Copies count up, drops count down; the record goes at zero.
template <class T>
class Shared {
 public:
  Shared() noexcept = default;
  // Takes over the count the record already holds (a fresh record's one count).
  static Shared adopt(T* p) noexcept {
    Shared s;
    s.p_ = p;
    return s;
  }
  // Adds a count for the new handle.
  static Shared share(T* p) noexcept {
    if (p) ++p->refs;
    return adopt(p);
  }
  Shared(const Shared& o) noexcept : p_(o.p_) {
    if (p_) ++p_->refs;
  }
  Shared(Shared&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Shared& operator=(const Shared& o) noexcept {
    Shared(o).swap(*this);
    return *this;
  }
  Shared& operator=(Shared&& o) noexcept {
    Shared(std::move(o)).swap(*this);
    return *this;
  }
  ~Shared() { reset(); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr); p && --p->refs == 0) value::destroy(p);
  }
  // Gives up the handle without counting down.
  T* release() noexcept { return std::exchange(p_, nullptr); }
  void swap(Shared& o) noexcept { std::swap(p_, o.p_); }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  std::uint32_t use_count() const noexcept { return p_ ? p_->refs : 0; }
  // Handles compare by identity.
  friend bool operator==(const Shared& a, const Shared& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

using StringHandle = Shared<ScriptString>;
using ArrayHandle = Shared<ScriptArray>;
using ObjectHandle = Shared<ScriptObject>;

// ---------------------------------------------------------------------------------------------------
// Value

enum class ValueKind : std::uint32_t {
  Undefined = 0,
  Int = 1,
  Float = 2,
  String = 3,
  LocalizedString = 4,
  Vector = 5,
  Array = 6,
  Object = 7,
  Function = 8,
  Animation = 9,
  AnimTree = 10,
  Reference = 11,
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

struct RefTarget;

class Value {
 public:
  Value() noexcept = default;  // Undefined
  [[gnu::always_inline]] Value(const Value& o) : head_(load_head(o)), hi_(o.hi_) {
    if (is_counted(kind())) {
      ++counted()->refs;
    } else if (kind() == ValueKind::Reference) {
      copy_reference_from(o);
    }
  }
  [[gnu::always_inline]] Value(Value&& o) noexcept : head_(load_head(o)), hi_(o.hi_) { o.head_ = 0; }
  // Inlined like the destructor: the interpreter assigns values in most instructions.
  [[gnu::always_inline]] Value& operator=(const Value& o) {
    if (this != &o) Value(o).swap(*this);
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& o) noexcept {
    Value(std::move(o)).swap(*this);
    return *this;
  }
  // Inlined everywhere: in the interpreter's large loop the compiler would otherwise call it out of line
  // for every temporary, though most values hold nothing to release.
  [[gnu::always_inline]] ~Value() {
    if (is_counted(kind())) {
      if (--counted()->refs == 0) destroy_record();
    } else if (kind() == ValueKind::Reference) {
      destroy_reference();
    }
  }
  [[gnu::always_inline]] void swap(Value& o) noexcept {
    const std::uint64_t head = load_head(o);
    const std::uint64_t hi = o.hi_;
    o.head_ = load_head(*this);
    o.hi_ = hi_;
    head_ = head;
    hi_ = hi;
  }
  // What std::swap and the algorithms find: the bytes trade places, nothing is counted.
  friend void swap(Value& a, Value& b) noexcept { a.swap(b); }
  // Drops the payload and becomes Undefined.
  void reset() noexcept { Value().swap(*this); }

  static Value make_int(std::int32_t i) noexcept { return Value(ValueKind::Int, std::bit_cast<std::uint32_t>(i), 0); }
  static Value make_float(float f) noexcept { return Value(ValueKind::Float, std::bit_cast<std::uint32_t>(f), 0); }
  static Value make_vector(float x, float y, float z) noexcept {
    return Value(ValueKind::Vector, std::bit_cast<std::uint32_t>(x),
                 std::uint64_t{std::bit_cast<std::uint32_t>(y)} | std::uint64_t{std::bit_cast<std::uint32_t>(z)} << 32);
  }
  static Value make_vector(const Vec3& v) noexcept { return make_vector(v.x, v.y, v.z); }
  static Value make_function(std::int32_t id) noexcept {
    return Value(ValueKind::Function, std::bit_cast<std::uint32_t>(id), 0);
  }
  // The four text kinds share one payload: String, LocalizedString, Animation and AnimTree.
  static Value make_text(ValueKind kind, StringHandle s) noexcept;
  static Value make_string(StringHandle s) noexcept { return make_text(ValueKind::String, std::move(s)); }
  static Value make_array(ArrayHandle a) noexcept;
  static Value make_object(ObjectHandle o) noexcept;
  static Value make_reference(RefTarget target);

  ValueKind kind() const noexcept { return static_cast<ValueKind>(static_cast<std::uint32_t>(head_)); }
  bool is_undefined() const noexcept { return kind() == ValueKind::Undefined; }
  bool is_text() const noexcept {
    const ValueKind k = kind();
    return k == ValueKind::String || k == ValueKind::LocalizedString || k == ValueKind::Animation ||
           k == ValueKind::AnimTree;
  }

  // Bit k set for each kind k held through a counted record: String, LocalizedString, Array, Object,
  // Animation, AnimTree.
  static constexpr std::uint32_t kCountedKinds = 0b011011011000u;
  // Bit k set for each kind k whose values the destructor has something to release for: a counted record or
  // a reference's box. Tested as one shift, also over many values at once.
  static constexpr std::uint32_t kOwningKinds =
      kCountedKinds | (1u << static_cast<std::uint32_t>(ValueKind::Reference));
  bool owns_something() const noexcept { return ((kOwningKinds >> static_cast<std::uint32_t>(kind())) & 1u) != 0; }
  // Moves a value's two words into raw memory, leaving `from` as raw memory too (a value points to nothing
  // inside itself), for a caller that drops it unlooked at. Word by word, as values are written, so that the
  // loads are served by the stores before them.
  [[gnu::always_inline]] static void relocate(void* to, const Value* from) noexcept {
    std::uint64_t head;
    std::uint64_t hi;
    std::memcpy(&head, static_cast<const void*>(from), 8);
    std::memcpy(&hi, static_cast<const char*>(static_cast<const void*>(from)) + 8, 8);
    asm("" : "+r"(head), "+r"(hi));
    std::memcpy(to, &head, 8);
    std::memcpy(static_cast<char*>(to) + 8, &hi, 8);
  }

  // Payload readers; each is valid only for its kind.
  std::int32_t as_int() const noexcept { return std::bit_cast<std::int32_t>(lo()); }
  float as_float() const noexcept { return std::bit_cast<float>(lo()); }
  std::int32_t as_function() const noexcept { return std::bit_cast<std::int32_t>(lo()); }
  Vec3 as_vector() const noexcept {
    return {std::bit_cast<float>(lo()), std::bit_cast<float>(static_cast<std::uint32_t>(hi_)),
            std::bit_cast<float>(static_cast<std::uint32_t>(hi_ >> 32))};
  }
  // Text kinds only.
  const ScriptString& text() const noexcept;
  StringHandle text_handle() const noexcept;
  // Array only.
  const ScriptArray& array() const noexcept;
  ArrayHandle array_handle() const noexcept;
  // Object only.
  ScriptObject& object() const noexcept;
  ObjectHandle object_handle() const noexcept;
  // Reference only.
  const RefTarget& reference() const noexcept;
  RefTarget& reference() noexcept;

 private:
  Value(ValueKind kind, std::uint32_t lo, std::uint64_t hi) noexcept
      : head_(static_cast<std::uint64_t>(kind) | std::uint64_t{lo} << 32), hi_(hi) {}
  std::uint32_t lo() const noexcept { return static_cast<std::uint32_t>(head_ >> 32); }
  // The head word as an opaque register value. Without it the compiler fuses the two 8-byte loads of a
  // copy into one 16-byte load, and a 16-byte load of a value written as two 8-byte stores (as the
  // interpreter writes ints) cannot be served from the store buffer: it stalls until both stores retire.
  [[gnu::always_inline]] static std::uint64_t load_head(const Value& v) noexcept {
    std::uint64_t head = v.head_;
    asm("" : "+r"(head));
    return head;
  }
  static constexpr bool is_counted(ValueKind k) noexcept {
    return ((kCountedKinds >> static_cast<std::uint32_t>(k)) & 1u) != 0;
  }
  Counted* counted() const noexcept { return reinterpret_cast<Counted*>(static_cast<std::uintptr_t>(hi_)); }
  void* pointer() const noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(hi_)); }
  void copy_reference_from(const Value& o);
  void destroy_record() noexcept;
  void destroy_reference() noexcept;

  // In memory (little-endian): the 32-bit kind, then the 32-bit low payload (int, float bits, function id,
  // vector x). Kept as one word so that a value is always copied in the two 8-byte halves it was written
  // in; a copy never waits on a narrower store. The interpreter writes ints in place relying on this.
  std::uint64_t head_ = 0;
  std::uint64_t hi_ = 0;  // record pointer, or vector y (low half) and z (high half)
};

static_assert(sizeof(Value) == 16);

// ---------------------------------------------------------------------------------------------------
// Records

// The hash every text key and field name is looked up by (the cached hash of a ScriptString).
inline std::size_t text_hash(std::string_view s) noexcept { return std::hash<std::string_view>{}(s); }

// Immutable shared text; length in bytes. The hash is computed the first time a lookup needs it and kept:
// most texts (concatenation results, printed numbers) are never looked up at all.
struct ScriptString : Counted {
  std::uint32_t size = 0;
  // The bytes the block has for text, at least size: more where the text is likely to be appended to, so
  // that a text held by one value alone grows in place (see value::append_text).
  std::uint32_t room = 0;
  mutable std::size_t cached_hash = 0;  // 0: not computed yet (a text whose hash is 0 recomputes it)
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(this + 1), size}; }
  std::size_t hash() const noexcept {
    if (cached_hash == 0) [[unlikely]] cached_hash = text_hash(view());
    return cached_hash;
  }
};

// Two names match when they are the same shared text or hold the same bytes.
inline bool same_text(const ScriptString* a, const ScriptString* b) noexcept {
  return a == b || (a->size == b->size && a->hash() == b->hash() && std::memcmp(a + 1, b + 1, a->size) == 0);
}

// An integer key and a text key never match each other.
class ArrayKey {
 public:
  ArrayKey() = default;
  static ArrayKey from_int(std::int32_t i) {
    ArrayKey k;
    k.int_key_ = i;
    return k;
  }
  static ArrayKey from_text(StringHandle s) {
    ArrayKey k;
    k.text_ = std::move(s);
    return k;
  }
  bool is_int() const noexcept { return !text_; }
  std::int32_t int_key() const noexcept { return int_key_; }
  const ScriptString& text() const noexcept { return *text_; }
  const StringHandle& text_handle() const noexcept { return text_; }
  std::size_t hash() const noexcept;
  friend bool operator==(const ArrayKey& a, const ArrayKey& b) noexcept;

 private:
  std::int32_t int_key_ = 0;
  StringHandle text_;
};

struct ArrayEntry {
  ArrayKey key;
  Value value;
};

namespace value::detail {
void* allocate_entries(std::size_t bytes);
// A buffer of at least `bytes`, whose size is left in `bytes` (a whole number of `element` sizes): the
// largest kept buffer is taken whole, so that a list that grows as large as one dropped before moves once
// rather than at every doubling.
void* allocate_entries_at_least(std::size_t& bytes, std::size_t element);
void release_entries(void* block, std::size_t bytes) noexcept;
}  // namespace value::detail

// An array's entries or values in order. As a vector, but it moves its elements by their bytes when it grows
// or closes a gap: an element is made of handles that own what they point to and that nothing points back
// to, so the bytes moved are the element moved and nothing is left to destroy. A thread keeps the large
// buffers it frees (up to a bound) for its next array that grows to the same size: a script that builds a
// list, drops it and builds it again would otherwise hand the memory back to the system each time and fault
// it in again page by page.
template <class T>
class ArrayList {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  ArrayList() noexcept = default;
  ArrayList(const ArrayList& o) {
    reserve(o.size_);
    for (const T& e : o) ::new (data_ + size_++) T(e);
  }
  ArrayList(ArrayList&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  ArrayList& operator=(const ArrayList& o) {
    if (this != &o) {
      ArrayList copy(o);
      swap(copy);
    }
    return *this;
  }
  ArrayList& operator=(ArrayList&& o) noexcept {
    ArrayList taken(std::move(o));
    swap(taken);
    return *this;
  }
  ~ArrayList() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  void reserve(std::size_t n) {
    if (n > capacity_) move_to(n);
  }
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    if (size_ == capacity_) [[unlikely]] return emplace_grown(T{std::forward<Args>(args)...});
    T* const e = ::new (data_ + size_) T{std::forward<Args>(args)...};
    ++size_;
    return *e;
  }
  void push_back(T e) { emplace_back(std::move(e)); }
  // Whether there is room for one more element without growing the buffer.
  bool has_room() const noexcept { return size_ != capacity_; }
  // Moves a value in where has_room, leaving the source as raw memory (see Value::relocate): the moved-from
  // value is not written back as empty.
  [[gnu::always_inline]] void relocate_back_in_room(T& e) noexcept {
    const std::size_t size = size_;
    T::relocate(data_ + size, &e);
    size_ = size + 1;
  }
  // The elements after `at` close up; the erased element is dropped here.
  iterator erase(const_iterator at) noexcept {
    T* const p = data_ + (at - data_);
    std::destroy_at(p);
    std::memmove(static_cast<void*>(p), static_cast<const void*>(p + 1),
                 static_cast<std::size_t>(end() - (p + 1)) * sizeof(T));
    --size_;
    return p;
  }
  void clear() noexcept {
    if constexpr (std::is_same_v<T, Value>) {
      // A list's values are mostly numbers: one kind test each, where the destructor would make two.
      for (Value& v : *this) {
        if (v.owns_something()) [[unlikely]] std::destroy_at(&v);
      }
    } else {
      std::destroy(begin(), end());
    }
    size_ = 0;
  }
  // Drops the elements and hands the buffer back.
  void release() noexcept {
    clear();
    if (data_) value::detail::release_entries(std::exchange(data_, nullptr), std::exchange(capacity_, 0) * sizeof(T));
  }
  void swap(ArrayList& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

 private:
  // Out of line: the element is made before the buffer moves, as it may be a copy of one in it.
  [[gnu::noinline]] T& emplace_grown(T e) {
    grow_to_at_least(capacity_ == 0 ? 4 : 2 * capacity_);
    T* const at = ::new (data_ + size_) T(std::move(e));
    ++size_;
    return *at;
  }
  void move_to(std::size_t capacity) {
    adopt(static_cast<T*>(value::detail::allocate_entries(capacity * sizeof(T))), capacity);
  }
  void grow_to_at_least(std::size_t capacity) {
    std::size_t bytes = capacity * sizeof(T);
    auto* const bigger = static_cast<T*>(value::detail::allocate_entries_at_least(bytes, sizeof(T)));
    adopt(bigger, bytes / sizeof(T));
  }
  void adopt(T* bigger, std::size_t capacity) {
    if (data_) {
      std::memcpy(static_cast<void*>(bigger), static_cast<const void*>(data_), size_ * sizeof(T));
      value::detail::release_entries(data_, capacity_ * sizeof(T));
    }
    data_ = bigger;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

using ArrayEntries = ArrayList<ArrayEntry>;
using ArrayValues = ArrayList<Value>;

// Ordered map from key to value; entries stay in insertion order, and a position names an entry in that
// order. An array whose keys are the consecutive integers first_key, first_key + 1, ... in entry order (what
// filling a list gives) is `sequential`: it holds only its values, in `dense`, and a key's position is
// computed. Any other array holds its keys with its values, in `keyed`, and an index maps a key's hash to its
// position (+1, 0 empty) by open addressing; small ones are searched by scanning and carry no index. Only one
// of the two lists is ever in use; the other is empty.
struct ScriptArray : Counted {
  ArrayValues dense;
  ArrayEntries keyed;
  std::vector<std::uint32_t> index;
  std::int32_t first_key = 0;  // sequential: the key of dense[0]
  bool sequential = true;      // an empty array is

  std::size_t size() const noexcept { return dense.size() + keyed.size(); }
  bool empty() const noexcept { return size() == 0; }
  ArrayKey key_at(std::size_t p) const {
    return sequential ? ArrayKey::from_int(static_cast<std::int32_t>(first_key + static_cast<std::int64_t>(p)))
                      : keyed[p].key;
  }
  const Value& value_at(std::size_t p) const noexcept { return sequential ? dense[p] : keyed[p].value; }
  Value& value_at(std::size_t p) noexcept { return sequential ? dense[p] : keyed[p].value; }

  // The entries in order, each as its key and its value: `for (const auto& [key, value] : a.items())`.
  struct Item {
    ArrayKey key;
    const Value& value;
  };
  class ItemIterator {
   public:
    ItemIterator(const ScriptArray& a, std::size_t p) noexcept : a_(&a), p_(p) {}
    Item operator*() const { return {a_->key_at(p_), a_->value_at(p_)}; }
    ItemIterator& operator++() noexcept {
      ++p_;
      return *this;
    }
    bool operator==(const ItemIterator& o) const noexcept { return p_ == o.p_; }

   private:
    const ScriptArray* a_;
    std::size_t p_;
  };
  struct Items {
    const ScriptArray& a;
    ItemIterator begin() const noexcept { return {a, 0}; }
    ItemIterator end() const noexcept { return {a, a.size()}; }
  };
  Items items() const noexcept { return {*this}; }
};

// A waiting or ending thread's registration on an object's event. The virtual machine fills it in; the
// object only stores it. `serial` is unique per registration, so it names one waiter.
struct EventWaiter {
  enum class Kind : std::uint8_t { Waittill, WaittillMatch, Endon };
  Kind kind = Kind::Waittill;
  std::uint8_t count = 0;          // Waittill: how many notify values the thread receives
  bool withdrawn = false;          // removed, but still holding its place in the list (see WaiterList)
  std::vector<Value> match;        // WaittillMatch: the values the first notify values must equal
  std::uint64_t frame_serial = 0;  // Endon: the frame that registered it
  std::uint64_t serial = 0;        // registration serial
  std::uint32_t slot = 0;          // the registering thread's slot and its generation
  std::uint32_t generation = 0;
};

// Hash and equality of shared names, by bytes (by handle with the cached hash, or by string_view).
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(const StringHandle& s) const noexcept { return s->hash(); }
  std::size_t operator()(std::string_view s) const noexcept { return text_hash(s); }
};
struct NameEqual {
  using is_transparent = void;
  static std::string_view bytes(const StringHandle& s) noexcept { return s->view(); }
  static std::string_view bytes(std::string_view s) noexcept { return s; }
  bool operator()(const StringHandle& a, const StringHandle& b) const noexcept { return same_text(a.get(), b.get()); }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return bytes(a) == bytes(b);
  }
};

// One name and its value in a NameMap; a slot whose name is null is free.
template <class V>
struct NameEntry {
  StringHandle first;  // not to be changed through an iterator
  V second;
};

// A map from shared names to values, in hash order: open addressing with linear probing over a
// power-of-two table, at most three quarters full. Field lookups by the program's own interned names find
// their slot by pointer, without reading the text. Inserting and erasing move other entries, so no
// reference or iterator into the map survives a change to it.
template <class V>
class NameMap {
 public:
  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NameEntry<V>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const NameEntry<V>*, NameEntry<V>*>;
    using reference = std::conditional_t<Const, const NameEntry<V>&, NameEntry<V>&>;

    Iter() noexcept = default;
    Iter(pointer at, pointer end) noexcept : at_(at), end_(end) {}
    template <bool Other>
      requires(Const && !Other)
    Iter(const Iter<Other>& o) noexcept : at_(o.at_), end_(o.end_) {}  // NOLINT(google-explicit-constructor)
    reference operator*() const noexcept { return *at_; }
    pointer operator->() const noexcept { return at_; }
    Iter& operator++() noexcept {
      do ++at_;
      while (at_ != end_ && !at_->first);
      return *this;
    }
    Iter operator++(int) noexcept {
      Iter old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iter& o) const noexcept { return at_ == o.at_; }

   private:
    template <bool>
    friend class Iter;
    pointer at_ = nullptr;
    pointer end_ = nullptr;
  };
  using value_type = NameEntry<V>;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  NameMap() noexcept = default;
  NameMap(const NameMap& o) : NameMap() {
    if (o.size_ == 0) return;
    slots_ = allocate(o.capacity_);
    capacity_ = o.capacity_;
    for (std::uint32_t i = 0; i < capacity_; ++i) {
      if (o.slots_[i].first) slots_[i] = o.slots_[i];
    }
    size_ = o.size_;
  }
  NameMap(NameMap&& o) noexcept
      : slots_(std::exchange(o.slots_, nullptr)),
        capacity_(std::exchange(o.capacity_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  NameMap& operator=(const NameMap& o) {
    if (this != &o) NameMap(o).swap(*this);
    return *this;
  }
  NameMap& operator=(NameMap&& o) noexcept {
    NameMap(std::move(o)).swap(*this);
    return *this;
  }
  ~NameMap() { release(slots_, capacity_); }

  void swap(NameMap& o) noexcept {
    std::swap(slots_, o.slots_);
    std::swap(capacity_, o.capacity_);
    std::swap(size_, o.size_);
  }
  void clear() noexcept { NameMap().swap(*this); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  iterator begin() noexcept { return {first_used(), slots_ + capacity_}; }
  iterator end() noexcept { return {slots_ + capacity_, slots_ + capacity_}; }
  const_iterator begin() const noexcept { return {first_used(), slots_ + capacity_}; }
  const_iterator end() const noexcept { return {slots_ + capacity_, slots_ + capacity_}; }

  // The value of the name, or null: a lookup that needs no iterator.
  [[gnu::always_inline]] V* find_value(const StringHandle& name) noexcept {
    const std::uint32_t found = find_slot(name);
    return found != kNone ? &slots_[found].second : nullptr;
  }
  [[gnu::always_inline]] const V* find_value(const StringHandle& name) const noexcept {
    const std::uint32_t found = find_slot(name);
    return found != kNone ? &slots_[found].second : nullptr;
  }
  // The same, trying first the slot `hint` names, where the caller found this name last (in this map or
  // another); a miss looks the name up and leaves its slot in `hint`. A field read in a loop then costs
  // one comparison of the name's pointer.
  [[gnu::always_inline]] V* find_value_hinted(const ScriptString* name, std::uint32_t& hint) noexcept {
    if (hint < capacity_ && slots_[hint].first.get() == name) return &slots_[hint].second;
    const std::uint32_t found = find_slot(name);
    if (found == kNone) return nullptr;
    hint = found;
    return &slots_[found].second;
  }
  [[gnu::always_inline]] const V* find_value_hinted(const ScriptString* name, std::uint32_t& hint) const noexcept {
    return const_cast<NameMap*>(this)->find_value_hinted(name, hint);
  }
  iterator find(const StringHandle& name) noexcept { return at(find_slot(name)); }
  const_iterator find(const StringHandle& name) const noexcept { return at(find_slot(name)); }
  iterator find(std::string_view name) noexcept { return at(find_slot(name)); }
  const_iterator find(std::string_view name) const noexcept { return at(find_slot(name)); }
  std::size_t count(const StringHandle& name) const noexcept { return find_slot(name) != kNone ? 1 : 0; }
  std::size_t count(std::string_view name) const noexcept { return find_slot(name) != kNone ? 1 : 0; }
  bool contains(const StringHandle& name) const noexcept { return find_slot(name) != kNone; }
  bool contains(std::string_view name) const noexcept { return find_slot(name) != kNone; }

  // Inserts the name with the value unless the name is there already (then nothing changes).
  std::pair<iterator, bool> emplace(const StringHandle& name, V v) {
    const std::uint32_t found = find_slot(name);
    if (found != kNone) return {at(found), false};
    NameEntry<V>& slot = insert_new(name);
    slot.second = std::move(v);
    return {iterator(&slot, slots_ + capacity_), true};
  }
  V& operator[](const StringHandle& name) {
    const std::uint32_t found = find_slot(name);
    return found != kNone ? slots_[found].second : insert_new(name).second;
  }
  // The removed value is dropped here; to drop it later, move it out first.
  void erase(const_iterator it) noexcept { erase_slot(static_cast<std::uint32_t>(&*it - slots_)); }
  std::size_t erase(std::string_view name) noexcept {
    const std::uint32_t found = find_slot(name);
    if (found == kNone) return 0;
    erase_slot(found);
    return 1;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  static NameEntry<V>* allocate(std::uint32_t capacity) {
    NameEntry<V>* slots = std::allocator<NameEntry<V>>().allocate(capacity);
    std::uninitialized_value_construct_n(slots, capacity);
    return slots;
  }
  static void release(NameEntry<V>* slots, std::uint32_t capacity) noexcept {
    if (!slots) return;
    std::destroy_n(slots, capacity);
    std::allocator<NameEntry<V>>().deallocate(slots, capacity);
  }

  NameEntry<V>* first_used() const noexcept {
    NameEntry<V>* p = slots_;
    NameEntry<V>* const end = slots_ + capacity_;
    while (p != end && !p->first) ++p;
    return p;
  }
  iterator at(std::uint32_t slot) noexcept {
    return slot == kNone ? end() : iterator(slots_ + slot, slots_ + capacity_);
  }
  const_iterator at(std::uint32_t slot) const noexcept {
    return slot == kNone ? end() : const_iterator(slots_ + slot, slots_ + capacity_);
  }

  [[gnu::always_inline]] std::uint32_t find_slot(const StringHandle& name) const noexcept { return find_slot(name.get()); }
  [[gnu::always_inline]] std::uint32_t find_slot(const ScriptString* wanted) const noexcept {
    if (size_ == 0) return kNone;
    const std::size_t hash = wanted->hash();
    const std::uint32_t mask = capacity_ - 1;
    for (std::uint32_t i = static_cast<std::uint32_t>(hash) & mask;; i = (i + 1) & mask) {
      const ScriptString* const key = slots_[i].first.get();
      if (key == wanted) return i;
      if (!key) return kNone;
      if (key->hash() == hash && key->view() == wanted->view()) return i;
    }
  }
  std::uint32_t find_slot(std::string_view name) const noexcept {
    if (size_ == 0) return kNone;
    const std::size_t hash = text_hash(name);
    const std::uint32_t mask = capacity_ - 1;
    for (std::uint32_t i = static_cast<std::uint32_t>(hash) & mask;; i = (i + 1) & mask) {
      const ScriptString* const key = slots_[i].first.get();
      if (!key) return kNone;
      if (key->hash() == hash && key->view() == name) return i;
    }
  }

  // A free slot for a name known to be absent, the table grown first when it would be too full.
  NameEntry<V>& insert_new(const StringHandle& name) {
    if ((size_ + 1) * 4 > capacity_ * 3) grow();
    NameEntry<V>& slot = slots_[free_slot_for(name->hash())];
    slot.first = name;
    ++size_;
    return slot;
  }
  std::uint32_t free_slot_for(std::size_t hash) const noexcept {
    const std::uint32_t mask = capacity_ - 1;
    std::uint32_t i = static_cast<std::uint32_t>(hash) & mask;
    while (slots_[i].first) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    const std::uint32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    NameEntry<V>* const old = std::exchange(slots_, allocate(capacity));
    const std::uint32_t old_capacity = std::exchange(capacity_, capacity);
    for (std::uint32_t i = 0; i < old_capacity; ++i) {
      if (old[i].first) slots_[free_slot_for(old[i].first->hash())] = std::move(old[i]);
    }
    release(old, old_capacity);
  }
  // Backward-shift deletion: later entries of the probe run move up into the gap, so that no lookup
  // stops early at it and no tombstones build up.
  void erase_slot(std::uint32_t hole) noexcept {
    const std::uint32_t mask = capacity_ - 1;
    slots_[hole].first.reset();
    slots_[hole].second = V();
    for (std::uint32_t j = (hole + 1) & mask; slots_[j].first; j = (j + 1) & mask) {
      const std::uint32_t home = static_cast<std::uint32_t>(slots_[j].first->hash()) & mask;
      // The entry at j may move to the hole only if its home is not cyclically within (hole, j].
      const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (stays) continue;
      slots_[hole] = std::move(slots_[j]);
      slots_[j].second = V();
      hole = j;
    }
    --size_;
  }

  NameEntry<V>* slots_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
};

using FieldMap = NameMap<Value>;
// An event's waiters in registration order, so serials increase along `entries` and a waiter is found by
// binary search. A removed waiter is only marked withdrawn, and the marked ones are dropped together once
// they outnumber the rest: a notify that wakes or ends n threads, or n threads that withdraw their
// registrations one by one, then costs n log n rather than n squared.
struct WaiterList {
  std::vector<EventWaiter> entries;  // withdrawn ones included
  std::uint32_t live = 0;            // entries not withdrawn; a list without any is removed from its map
  std::size_t size() const noexcept { return live; }
};
using WaiterMap = NameMap<WaiterList>;

// An object's class number. Classes up to HostKind3 are kinds of game entity, which the host is asked
// about first; the others are the virtual machine's own.
enum class ObjectClass : std::uint8_t {
  GameEntity = 0,
  HudElem = 1,
  HostKind2 = 2,
  HostKind3 = 3,
  Struct = 4,  // a plain struct
  Level = 5,   // the VM's two global objects
  Anim = 6,
};

constexpr bool is_entity_class(std::uint8_t cls) { return cls <= std::to_underlying(ObjectClass::HostKind3); }

// A shared record with reference semantics. Its two maps are changed only through the functions below,
// each under the map's own exclusive-access flag.
struct ScriptObject : Counted {
  std::uint16_t number = 0;
  std::uint8_t cls = 0;
  bool dead = false;
  bool fields_busy = false;
  bool waiters_busy = false;
  std::uint16_t waiter_walks = 0;  // walks under way, which compacting a list waits for
  std::uint32_t registry_slot = 0;
  ObjectRegistry* registry = nullptr;  // the registry that holds it, if any
  FieldMap fields;
  WaiterMap waiters;
  // Comparisons and entries stepped over by the waiter functions below: their work, counted so that a
  // test can tell linear work from a walk over the whole list without timing it.
  mutable std::uint64_t waiter_steps = 0;
};

// A game entity that has not been freed: some of its fields live on the game side.
[[gnu::always_inline]] inline bool is_live_entity(const ScriptObject& object) {
  return is_entity_class(object.cls) && !object.dead;
}

// The target of a Reference value: a base and a path of keys into nested arrays.
struct RefTarget {
  enum class Base : std::uint8_t { Local, Game, Field };
  Base base = Base::Local;
  std::uint32_t local = 0;  // Local: the slot
  ObjectHandle object;      // Field: the object
  StringHandle field;       // Field: the field name
  std::vector<ArrayKey> path;
};

// ---------------------------------------------------------------------------------------------------
// Operations

namespace value {

// "undefined", "int", ..., "entity" for objects of an entity class, "object" for the others.
std::string_view type_name(const Value& v);

StringHandle make_text(std::string_view bytes);  // a fresh shared copy of the bytes
// A fresh shared text of the two byte runs joined (concatenation without an intermediate copy), with room
// for a few more bytes: a joined text is most often joined to again, as in `"item " + i + ": " + name`.
StringHandle make_text(std::string_view first, std::string_view second);
// Appends the bytes to the String value's text, which the value must hold alone (its count is 1): in place
// where the block has room, else into a new block with room for as much again, so that a text grown piece
// by piece is copied a number of times that grows with the log of its length, not with the pieces.
void append_text(Value& text, std::string_view more);
Value new_string(std::string_view bytes);        // a String value holding a fresh copy

// Arrays.
Value new_array();  // one live container more
// Makes the array of an Array value unique (copying it when it is shared) and gives it for writing.
ScriptArray& make_unique_array(Value& v);
// A copy of the array as a new live container (its entries count as new live variables).
ArrayHandle copy_array(const ScriptArray& a);
std::optional<std::uint32_t> array_find(const ScriptArray& a, const ArrayKey& key);
const Value* array_get(const ScriptArray& a, const ArrayKey& key);
// The slot of the key, appended as Undefined (one live variable more) when absent.
Value& array_slot(ScriptArray& a, const ArrayKey& key);
// Undefined removes the key.
void array_set(ScriptArray& a, const ArrayKey& key, Value v);
// How array_set_in_sequence went: refused with nothing done, an entry rewritten with its old value left in
// `v`, or an entry appended with `v` left undefined (so that its caller need not look at it again).
enum class SequenceStore : std::uint8_t { Refused, Replaced, Appended };
// array_set of a defined value by an int key inside a sequential array or next after its end (filling and
// rewriting a list), inline. Refused for every other case.
inline SequenceStore array_set_in_sequence(ScriptArray& a, std::int32_t key, Value& v);
// The common case of array_set_in_sequence alone, inline: the next entry of a list being filled, where its
// buffer has room. `v` is moved in by its bytes and left as raw memory, for a caller that drops its slot
// without looking at it again. False, with nothing done, for every other case.
inline bool array_append_in_room(ScriptArray& a, std::int32_t key, Value& v);
void array_remove(ScriptArray& a, const ArrayKey& key);

// Objects.
Value new_object(std::uint16_t number, std::uint8_t cls);  // one live container more; registered
Value new_struct();                                        // number 0, class Struct
std::optional<Value> get_field(const ScriptObject& o, std::string_view name);
// Undefined removes the field.
void set_field(ScriptObject& o, const StringHandle& name, Value v);
void set_field(ScriptObject& o, std::string_view name, Value v);
// Removes every field (live variables lowered by their number) and every waiter list; gives the number
// of fields removed. The dropped values are released after the maps are released.
std::uint32_t clear_object(ScriptObject& o);

// Assignment through a path of keys; the error is the script-visible text.
std::expected<void, std::string> assign_path(Value& slot, std::span<const ArrayKey> keys, Value v);
std::expected<void, std::string> assign_field_path(ScriptObject& o, const StringHandle& name,
                                                   std::span<const ArrayKey> keys, Value v);

// Event waiters.
void add_waiter(ScriptObject& o, const StringHandle& event, EventWaiter w);
// Each of these takes the event's name as text or as a shared name; a name the program interned is found
// without hashing its text.
// Removes every waiter of the event with that registration serial; an emptied list goes.
void remove_waiters(ScriptObject& o, std::string_view event, std::uint64_t serial);
void remove_waiters(ScriptObject& o, const StringHandle& event, std::uint64_t serial);
// A copy of the event's first waiter whose serial is above `after`, or none.
std::optional<EventWaiter> next_waiter(const ScriptObject& o, std::string_view event, std::uint64_t after);
std::optional<EventWaiter> next_waiter(const ScriptObject& o, const StringHandle& event, std::uint64_t after);
// A walk over an event's waiters in registration order, as notify makes it: each step gives the first
// live waiter after the last one given and may withdraw it, while other changes to the list may come
// between the steps. The walk remembers where it stood, so that a step costs no search unless the list
// was compacted meanwhile, and it leaves compacting the list to its end: a notify that wakes every waiter
// empties the list rather than moving its rest again and again. The object must outlive the walk.
class WaiterWalk {
 public:
  WaiterWalk(ScriptObject& object, StringHandle event) noexcept;
  ~WaiterWalk();
  WaiterWalk(const WaiterWalk&) = delete;
  WaiterWalk& operator=(const WaiterWalk&) = delete;

  // The next live waiter, or null; valid until the object's waiters next change.
  const EventWaiter* next();
  // Removes the waiter the last step gave (as remove_waiters with its serial).
  void withdraw();

 private:
  ScriptObject& object_;
  StringHandle event_;
  std::uint64_t after_ = 0;   // the serial of the last waiter given
  std::size_t position_ = 0;  // where that waiter stood in the list's entries
};
// Whether the event still holds the waiter with that registration serial.
bool has_waiter(const ScriptObject& o, std::string_view event, std::uint64_t serial);
bool has_waiter(const ScriptObject& o, const StringHandle& event, std::uint64_t serial);
// Takes the whole waiter map out of the object, leaving it empty.
WaiterMap take_waiters(ScriptObject& o);

// Live counts of the current thread (array entries plus object fields; arrays plus objects). They are
// read before every store the virtual machine makes, so they are plain thread-local words.
namespace detail {
struct LiveCounts {
  std::uint32_t variables = 0;
  std::uint32_t containers = 0;
};
// Trivially destructible, so it stays usable while the rest of the thread's state is torn down.
inline constinit thread_local LiveCounts t_live_counts;
}  // namespace detail
inline std::uint32_t& live_variables() noexcept { return detail::t_live_counts.variables; }
inline std::uint32_t& live_containers() noexcept { return detail::t_live_counts.containers; }
// Clears every object of the current registry that none of the roots reaches (fields and waiter lists
// dropped).
void clear_unreachable_objects(const Value& root, std::span<const Value> more_roots);
// The same for the objects of one registry.
void clear_unreachable_objects(ObjectRegistry& registry, const Value& root, std::span<const Value> more_roots);
// Objects of the current registry, dead entries included until the next compaction.
std::size_t registry_size();

}  // namespace value

// The objects made while it is current, kept so that cycles among them can be broken (non-owning; an
// object leaves when it is destroyed). Each thread has a registry of its own that is current unless a
// RegistryScope says otherwise: a virtual machine keeps its own and makes it current while its scripts
// run, so that tearing one machine down clears none of another's objects on the same thread. Objects
// still alive when their registry goes (values a host carries on) pass to the thread's registry.
struct ObjectRegistry {
  ObjectRegistry() = default;
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;
  ~ObjectRegistry();

  std::vector<ScriptObject*> entries;  // null once the object is destroyed
  std::size_t threshold = 1024;        // compacted when it reaches this size
  // The storage of the last waiter list that emptied, for the next list one of its objects makes: the
  // threads that wait for an event again after each notify would otherwise grow a list anew every time.
  std::vector<EventWaiter> spare_waiters;
};

namespace value {

// Makes a registry current on this thread for its lifetime; the one before is current again afterwards.
class RegistryScope {
 public:
  explicit RegistryScope(ObjectRegistry& registry) noexcept;
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;
  ~RegistryScope();

 private:
  ObjectRegistry* previous_;
};

}  // namespace value

// ---------------------------------------------------------------------------------------------------
// Inline accessors

[[gnu::always_inline]] inline value::SequenceStore value::array_set_in_sequence(ScriptArray& a, std::int32_t key,
                                                                                 Value& v) {
  if (!a.sequential || v.is_undefined()) return SequenceStore::Refused;
  const std::size_t size = a.dense.size();
  const auto p = static_cast<std::uint64_t>(std::int64_t{key} - a.first_key);  // below 0 is past the end
  // A list being filled takes the append straight on.
  if (p != size) [[unlikely]] {
    if (p < size) {
      a.dense[p].swap(v);
      return SequenceStore::Replaced;
    }
    if (size != 0) return SequenceStore::Refused;
    a.first_key = key;  // an empty list takes any key as its first
  }
  if (size >= 0xFFFFFFFE) [[unlikely]] return SequenceStore::Refused;
  a.dense.emplace_back(std::move(v));
  ++live_variables();
  return SequenceStore::Appended;
}

[[gnu::always_inline]] inline bool value::array_append_in_room(ScriptArray& a, std::int32_t key, Value& v) {
  const std::size_t size = a.dense.size();
  const auto p = static_cast<std::uint64_t>(std::int64_t{key} - a.first_key);
  if (!a.sequential || v.is_undefined() || p != size || size == 0 || size >= 0xFFFFFFFE || !a.dense.has_room()) {
    return false;
  }
  a.dense.relocate_back_in_room(v);
  ++live_variables();
  return true;
}

inline Value Value::make_text(ValueKind kind, StringHandle s) noexcept {
  return Value(kind, 0,
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<Counted*>(s.release()))));
}
inline Value Value::make_array(ArrayHandle a) noexcept {
  return Value(ValueKind::Array, 0,
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<Counted*>(a.release()))));
}
inline Value Value::make_object(ObjectHandle o) noexcept {
  return Value(ValueKind::Object, 0,
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<Counted*>(o.release()))));
}
inline const ScriptString& Value::text() const noexcept { return *static_cast<ScriptString*>(counted()); }
inline StringHandle Value::text_handle() const noexcept {
  return StringHandle::share(static_cast<ScriptString*>(counted()));
}
inline const ScriptArray& Value::array() const noexcept { return *static_cast<ScriptArray*>(counted()); }
inline ArrayHandle Value::array_handle() const noexcept {
  return ArrayHandle::share(static_cast<ScriptArray*>(counted()));
}
inline ScriptObject& Value::object() const noexcept { return *static_cast<ScriptObject*>(counted()); }
inline ObjectHandle Value::object_handle() const noexcept {
  return ObjectHandle::share(static_cast<ScriptObject*>(counted()));
}
inline const RefTarget& Value::reference() const noexcept { return *static_cast<RefTarget*>(pointer()); }
inline RefTarget& Value::reference() noexcept { return *static_cast<RefTarget*>(pointer()); }

inline std::size_t ArrayKey::hash() const noexcept {
  if (text_) return text_->hash();
  // Spread the bits so that keys sharing their low bits (multiples of 16, say) do not share index slots.
  const std::uint64_t h = std::uint64_t{static_cast<std::uint32_t>(int_key_)} * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}
inline bool operator==(const ArrayKey& a, const ArrayKey& b) noexcept {
  if (a.is_int() != b.is_int()) return false;
  if (a.is_int()) return a.int_key_ == b.int_key_;
  return same_text(a.text_.get(), b.text_.get());
}

}  // namespace gsc
