// Building field-table rows from record members. A row names its member once, as a template argument;
// its getter and setter are generated from it, and the member's type is checked against the row's coding
// when the table is compiled.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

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

// The delta scan, writer and reader and the quantiser of one table, unrolled over its rows so that every
// getter and setter call is direct.
template <const auto& Rows>
struct Coder {
  static constexpr std::size_t kCount = std::size(Rows);

  template <std::size_t I>
  static std::uint32_t decoded(std::uint32_t word) {
    constexpr FieldKind kind = Rows[I].kind;
    if constexpr (kind.coding == FieldKind::Coding::UInt) {
      return kind.bits >= 32 ? word : word & ((std::uint32_t{1} << kind.bits) - 1);
    } else if constexpr (kind.coding == FieldKind::Coding::Int) {
      return sign_extend(word, kind.bits);
    } else if constexpr (kind.coding == FieldKind::Coding::Float) {
      return word;
    } else {
      return bits::decoded_word(kind, word);
    }
  }

  // Equal on the wire. Integer and float rows decode inline; only quantised and angle rows take the
  // general decoder, and only when the words differ. Between two quantised records decoding changes
  // nothing, so `kWords` compares the words alone.
  template <std::size_t I, bool kWords>
  static bool same(std::uint32_t a, std::uint32_t b) {
    if constexpr (kWords) {
      return a == b;
    } else {
      return a == b || decoded<I>(a) == decoded<I>(b);
    }
  }

  template <std::size_t... I>
  static void quantize_rows(void* record, std::index_sequence<I...>) {
    (Rows[I].set(record, decoded<I>(Rows[I].get(record))), ...);
  }

  static void quantize(void* record) { quantize_rows(record, std::make_index_sequence<kCount>{}); }

  template <bool kWords, std::size_t... I>
  static std::size_t scan_rows(const void* base, const void* next, std::index_sequence<I...>) {
    std::size_t count = 0;
    // From the last row down; the first difference met ends the scan.
    (void)((same<kCount - 1 - I, kWords>(Rows[kCount - 1 - I].get(base), Rows[kCount - 1 - I].get(next)) ||
            (count = kCount - I, false)) &&
           ...);
    return count;
  }

  template <bool kWords = false>
  static std::size_t scan(const void* base, const void* next) {
    return scan_rows<kWords>(base, next, std::make_index_sequence<kCount>{});
  }

  // The bits of one record gather in a register and reach the writer 32 at a time.
  struct Pending {
    BitWriter& writer;
    std::uint64_t bits = 0;
    int bit_count = 0;

    [[gnu::always_inline]] void put(std::uint64_t value, int count) {  // count <= 33
      bits |= value << bit_count;
      bit_count += count;
      while (bit_count >= 32) {
        bits::write_bits(writer, static_cast<std::uint32_t>(bits), 32);
        bits >>= 32;
        bit_count -= 32;
      }
    }
    void flush() { bits::write_bits(writer, static_cast<std::uint32_t>(bits), bit_count); }
  };

  template <std::size_t I, bool kWords>
  static void write_row(Pending& out, const void* base, const void* next) {
    const std::uint32_t word = Rows[I].get(next);
    if (same<I, kWords>(Rows[I].get(base), word)) {
      out.put(0, 1);
    } else {
      const bits::FieldBits value = bits::field_bits(Rows[I].kind, word);
      out.put(1, 1);
      out.put(value.value, value.bit_count);
    }
  }

  template <bool kWords, std::size_t... I>
  static void write_rows(Pending& out, std::size_t count, const void* base, const void* next,
                         std::index_sequence<I...>) {
    (void)((I < count && (write_row<I, kWords>(out, base, next), true)) && ...);
  }

  template <bool kWords = false>
  static void write(BitWriter& writer, const void* base, const void* next, std::size_t count) {
    Pending out{writer};
    out.put(count, std::bit_width(kCount));
    write_rows<kWords>(out, count, base, next, std::make_index_sequence<kCount>{});
    out.flush();
  }

  template <std::size_t I>
  static bool read_row(BitReader& reader, void* record) {
    const auto changed = bits::read_bit(reader);
    if (!changed) return false;
    if (!*changed) return true;
    const auto word = bits::read_field(reader, Rows[I].kind);
    if (!word) return false;
    Rows[I].set(record, *word);
    return true;
  }

  template <std::size_t... I>
  static bool read_rows(BitReader& reader, std::size_t count, void* record, std::index_sequence<I...>) {
    return ((I >= count || read_row<I>(reader, record)) && ...);
  }

  // A count above the number of rows is refused; a failure leaves the record partly updated.
  static bool read(BitReader& reader, void* record) {
    const auto count = bits::read_bits(reader, std::bit_width(kCount));
    if (!count || *count > kCount) return false;
    return read_rows(reader, static_cast<std::size_t>(*count), record, std::make_index_sequence<kCount>{});
  }
};

template <class Record, const auto& Rows>
consteval FieldTable<Record> table() {
  return FieldTable<Record>{Rows,
                            std::bit_width(std::size(Rows)),
                            &Coder<Rows>::template scan<false>,
                            &Coder<Rows>::template write<false>,
                            &Coder<Rows>::read,
                            &Coder<Rows>::quantize,
                            &Coder<Rows>::template scan<true>,
                            &Coder<Rows>::template write<true>};
}

}  // namespace net::detail
