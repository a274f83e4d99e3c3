// A vector of at most N trivially copyable items kept inline: for short lists a hot path fills on every
// call, where a heap vector would allocate each time. Going past N is a broken invariant.
//
//   util::FixedVector<PlayerEvent, 8> play;
//   play.push_back(event);
//   for (const PlayerEvent& e : play) ...
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "util/check.h"

namespace util {

template <class T, std::size_t N>
class FixedVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

 public:
  using value_type = T;

  FixedVector() = default;
  FixedVector(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  void push_back(const T& item) {
    ORVIK_CHECK(size_ < N, "a fixed vector is full");
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  // Removes the item at `at` and keeps the order of the rest; returns where the next one now sits.
  T* erase(const T* at) {
    T* const slot = begin() + (at - begin());
    std::copy(slot + 1, end(), slot);
    --size_;
    return slot;
  }

  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return N; }

  friend bool operator==(const FixedVector& a, const FixedVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

}  // namespace util
