// A hash map in one flat array with linear probing, for the build's cell, landing and probe maps: they
// hold up to millions of small keys, are only ever looked up and overwritten (never iterated, so node
// order cannot depend on them), and die with the build.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace nav {

// 64-bit finaliser (splitmix64): spreads neighbouring cells and nearby floats over the whole table.
inline std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

template <class Key, class Value>
class FlatMap {
 public:
  Value* find(const Key& key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  void insert_or_assign(const Key& key, const Value& value) {
    if ((size_ + 1) * 10 > slots_.size() * 7) grow();
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = {key, value, true};
        ++size_;
        return;
      }
      if (s.key == key) {
        s.value = value;
        return;
      }
    }
  }

  std::size_t size() const { return size_; }
  std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };

  static std::size_t hash(const Key& key) {
    static_assert(sizeof(Key) % 8 == 0 || sizeof(Key) % 4 == 0);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    for (std::size_t at = 0; at < sizeof(Key); at += 4) {
      std::uint32_t word;
      std::memcpy(&word, bytes + at, 4);
      h = mix64(h ^ word);
    }
    return static_cast<std::size_t>(h);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.used) insert_or_assign(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace nav
