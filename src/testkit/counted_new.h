// Counting replacements of the global allocation functions, for benchmarks that show a hot path allocates
// nothing: read allocation_count() before and after. The replacements are definitions, so a program
// includes this header in exactly one of its files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testkit {

inline std::atomic<std::size_t> g_allocation_count{0};

// Allocations through operator new since the program started.
inline std::size_t allocation_count() { return g_allocation_count.load(std::memory_order_relaxed); }

}  // namespace testkit

// Kept out of line so that the compiler never pairs an inlined malloc with operator delete and warns about
// a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  testkit::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort asks for its buffer with it): left to the sanitizer's own, it
// would hand out memory that the delete below frees as if it came from malloc.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  testkit::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
