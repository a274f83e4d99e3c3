// A value behind a mutex that remembers a holder's failure: when a thread unwinds with an exception while it
// holds the lock (an internal check failed half-way through a change), the value is marked poisoned, and
// every later holder sees the mark instead of trusting data that may be half-written. Used where two threads
// share a small record, such as the listen server's debug lists and a download's status text.
//
//   util::PoisonMutex<Lists> shared;
//   { auto held = shared.lock(); if (!held.poisoned()) held->lines.push_back(line); }
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace util {

template <class T>
class PoisonMutex {
 public:
  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // More exceptions in flight than when the lock was taken: this holder is unwinding.
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_.poisoned_ = true;
    }

    bool poisoned() const { return owner_.poisoned_; }
    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_{};
};

}  // namespace util
