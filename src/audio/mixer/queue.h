// The bounded lock-free queue between the engine and the mixer: a fixed array of slots, each with a
// sequence stamp that says whether it waits for a producer or a consumer (Vyukov's bounded queue). Any
// number of threads may push and pop; neither ever waits. A push into a full queue fails at once and
// leaves the value with the caller. A pop finds the queue empty also when the next slot is claimed by a
// producer that has not finished writing it: the slots behind it wait, and all of them are taken by a
// later pop (the mixer's next block). Values are moved in and out; nothing is allocated after
// construction, so the queue is made once, on the heap, where both sides can share it:
//
//   auto queue = std::make_shared<audio::BoundedQueue<audio::AudioCommand, 1024>>();
//   if (!queue->try_push(std::move(command))) { /* full: the command is still ours to drop */ }
//   while (auto command = queue->try_pop()) apply(*command);
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace audio {

template <class T, std::size_t Capacity>
class BoundedQueue {
  static_assert(std::has_single_bit(Capacity), "a queue's capacity is a power of two");
  static_assert(std::atomic<std::size_t>::is_always_lock_free, "neither side of the queue ever takes a lock");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  BoundedQueue() {
    for (std::size_t i = 0; i < Capacity; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;
  // What is still queued is dropped, each value releasing what it holds.
  ~BoundedQueue() {
    while (try_pop()) {
    }
  }

  // False when the queue is full; the value is then left as it was.
  bool try_push(T&& value) { return try_emplace(std::move(value)); }

  // The value built in its slot from `args`; false, and nothing built, when the queue is full.
  template <class... Args>
  bool try_emplace(Args&&... args) {
    std::size_t position = push_position_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position & kMask];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
      if (lag == 0) {
        if (push_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          ::new (static_cast<void*>(slot.storage)) T(std::forward<Args>(args)...);
          slot.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lag < 0) {
        return false;  // the slot still holds the value of a lap ago
      } else {
        position = push_position_.load(std::memory_order_relaxed);
      }
    }
  }

  // None when nothing is ready to take.
  std::optional<T> try_pop() {
    // One named result on every path, so that it is built in the caller's place.
    std::optional<T> value;
    std::size_t position = pop_position_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position & kMask];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
      if (lag == 0) {
        if (pop_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          T* const held = std::launder(reinterpret_cast<T*>(slot.storage));
          value.emplace(std::move(*held));
          held->~T();
          slot.sequence.store(position + Capacity, std::memory_order_release);
          return value;
        }
      } else if (lag < 0) {
        return value;  // empty, or the producer of this slot is still writing it
      } else {
        position = pop_position_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  static constexpr std::size_t kMask = Capacity - 1;

  // A slot of its own cache lines: a producer filling one slot and a consumer emptying the next do not
  // invalidate each other's line.
  struct alignas(64) Slot {
    std::atomic<std::size_t> sequence;
    alignas(T) unsigned char storage[sizeof(T)];
  };

  // Apart, so that producers and consumers do not fight over one cache line.
  alignas(64) std::atomic<std::size_t> push_position_{0};
  alignas(64) std::atomic<std::size_t> pop_position_{0};
  alignas(64) std::array<Slot, Capacity> slots_;
};

}  // namespace audio
