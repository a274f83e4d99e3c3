// Building field-table rows from record members. A row names its member once, as a template argument;
// its getter and setter are generated from it, and the member's type is checked against the row's coding
// when the table is compiled.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "net/field.h"

namespace net::detail {

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

template <auto Member, int Index>
using ElementOf = std::conditional_t<(Index < 0), typename MemberOf<decltype(Member)>::Type,
                                     std::remove_extent_t<typename MemberOf<decltype(Member)>::Type>>;

template <auto Member, int Index>
auto& element(auto& record) {
  if constexpr (Index < 0) {
    return record.*Member;
  } else {
    static_assert(Index < static_cast<int>(std::extent_v<typename MemberOf<decltype(Member)>::Type>));
    return (record.*Member)[Index];
  }
}

template <class T>
std::uint32_t to_word(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<std::uint32_t>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  } else {
    return static_cast<std::uint32_t>(value);
  }
}

template <class T>
T from_word(std::uint32_t word) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(word);
  } else if constexpr (std::is_same_v<T, bool>) {
    return word != 0;
  } else {
    return static_cast<T>(word);  // keeps the low bits of its own width
  }
}

template <auto Member, int Index>
std::uint32_t get(const void* record) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  return to_word(element<Member, Index>(*static_cast<const Record*>(record)));
}

// An enumerated member (highest >= 0) holds 0 to highest and stores 0 for any other word.
template <auto Member, int Index, int Highest>
void set(void* record, std::uint32_t word) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  using T = ElementOf<Member, Index>;
  if constexpr (Highest >= 0) {
    if (word > static_cast<std::uint32_t>(Highest)) word = 0;
  }
  element<Member, Index>(*static_cast<Record*>(record)) = from_word<T>(word);
}

template <class T>
consteval bool fits(FieldKind kind) {
  switch (kind.coding) {
    case FieldKind::Coding::UInt:
    case FieldKind::Coding::Int:
      if constexpr (std::is_same_v<T, bool>) {
        return kind.bits == 1;
      } else if constexpr (std::is_integral_v<T>) {
        return kind.bits >= 1 && kind.bits <= 8 * sizeof(T);
      } else {
        return false;
      }
    case FieldKind::Coding::Float:
    case FieldKind::Coding::Angle: return std::is_same_v<T, float> && kind.bits == 0;
    case FieldKind::Coding::Quantized:
      return std::is_same_v<T, float> && kind.bits >= 1 && kind.bits <= 32 && kind.scale > 0;
  }
  return false;
}

// One row for a member, or for element `Index` of an array member.
template <auto Member, int Index = -1, int Highest = -1>
consteval NetField row(std::string_view name, FieldKind kind) {
  if (!fits<ElementOf<Member, Index>>(kind)) throw "the row's coding does not fit its member";
  return NetField{name, kind, &get<Member, Index>, &set<Member, Index, Highest>};
}

template <class Record, std::size_t N>
consteval FieldTable<Record> table(const NetField (&rows)[N]) {
  return FieldTable<Record>{rows, std::bit_width(N)};
}

}  // namespace net::detail
