// A byte list whose growth leaves the new bytes unset: for outputs written whole right after they are
// grown, such as the frame's CPU-built vertices, where a zero fill first would be one more pass over every
// byte. Otherwise it is a std::vector of bytes.
//
//   util::ByteList bytes;
//   const std::size_t at = bytes.size();
//   bytes.resize(at + size);   // bytes[at …] hold anything until written
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace util {

// Items made without arguments are default-initialised (left unset, for bytes); everything else as the
// standard allocator does.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() = default;
  template <class U>
  constexpr DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};

using ByteList = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace util
