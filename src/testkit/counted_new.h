// Counting replacements of the global allocation functions, for benchmarks that show a hot path allocates
// nothing: read allocation_count() before and after. The replacements are definitions, so a program
// includes this header in exactly one of its files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace testkit {

inline std::atomic<std::size_t> g_allocation_count{0};
inline constinit thread_local std::size_t t_allocation_count = 0;
inline std::atomic<std::size_t> g_live_bytes{0};
inline std::atomic<std::size_t> g_peak_bytes{0};

// Allocations through operator new since the program started.
inline std::size_t allocation_count() { return g_allocation_count.load(std::memory_order_relaxed); }
// Those the calling thread made: a loop's own, apart from what other threads (a driver's) allocate meanwhile.
inline std::size_t thread_allocation_count() { return t_allocation_count; }
// Bytes held through operator new now, and the most held since the last reset_peak_bytes().
inline std::size_t live_bytes() { return g_live_bytes.load(std::memory_order_relaxed); }
inline std::size_t peak_bytes() { return g_peak_bytes.load(std::memory_order_relaxed); }
inline void reset_peak_bytes() { g_peak_bytes.store(live_bytes(), std::memory_order_relaxed); }

inline void* counted(void* p) {
  if (p == nullptr) return p;
  g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  ++t_allocation_count;
  const std::size_t live = g_live_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak_bytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}
inline void uncounted(void* p) {
  if (p != nullptr) g_live_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace testkit

// Kept out of line so that the compiler never pairs an inlined malloc with operator delete and warns about
// a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (void* p = testkit::counted(std::malloc(size == 0 ? 1 : size))) return p;
  throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort asks for its buffer with it): left to the sanitizer's own, it
// would hand out memory that the delete below frees as if it came from malloc.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return testkit::counted(std::malloc(size == 0 ? 1 : size));
}
[[gnu::noinline]] void operator delete(void* p) noexcept { testkit::uncounted(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { testkit::uncounted(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { testkit::uncounted(p); }
