// The coding of a list of numbered records against a base list, shared by a snapshot's entity lists and
// its HUD elements. Both lists are strictly ascending by `number`, below `limit`. Each entry is a step
// (number - next + 1, with next one past the previous entry) and a removed bit; a kept record carries its
// delta against the base record, an added one its delta against `added_base`. Records equal on the wire
// cost nothing, and a step of 0 ends the list.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "net/bits.h"
#include "net/field.h"
#include "util/check.h"

namespace net::detail {

template <class Record>
bool same_bytes(const Record& a, const Record& b) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// What the writer may know of both lists beyond their records: a key per record, in step with its list,
// holding the record's number and a version (`field::record_key`), where equal versions other than 0 of one
// number mean equal records; and, with them, that the records are quantised (the added base too), so rows
// compare as words. A record that is not costs only rows equal on the wire. The keys let the writer merge
// the lists without reading a record that did not change.
struct ListKeys {
  std::span<const std::uint64_t> base;
  std::span<const std::uint64_t> list;
};

template <class Record>
void write_sorted_list(BitWriter& writer, const FieldTable<Record>& table, const Record& added_base,
                       std::uint32_t limit, std::span<const Record> base, std::span<const Record> list,
                       const ListKeys* keys = nullptr) {
  ORVIK_CHECK(keys == nullptr || (keys->base.size() == base.size() && keys->list.size() == list.size()),
              "record keys are in step with their lists");
  const auto base_number = [&](std::size_t b) { return keys != nullptr ? field::key_number(keys->base[b]) : base[b].number; };
  const auto list_number = [&](std::size_t n) { return keys != nullptr ? field::key_number(keys->list[n]) : list[n].number; };
  const auto changed_count = [&](const Record& from, const Record& to) {
    return keys != nullptr ? field::changed_count_quantized(table, from, to) : field::changed_count(table, from, to);
  };
  const auto write_delta = [&](const Record& from, const Record& to, std::size_t count) {
    if (keys != nullptr) {
      field::write_delta_quantized(writer, table, from, to, count);
    } else {
      field::write_delta(writer, table, from, to, count);
    }
  };
  std::uint32_t next = 0;
  const auto entry = [&](std::uint32_t number) {
    ORVIK_CHECK(number >= next && number < limit, "numbered lists are strictly ascending and within their limit");
    bits::write_varint(writer, number - next + 1);
    next = number + 1;
  };
  std::size_t b = 0;
  std::size_t n = 0;
  while (b < base.size() || n < list.size()) {
    if (n == list.size() || (b < base.size() && base_number(b) < list_number(n))) {
      entry(base_number(b));
      bits::write_bit(writer, true);
      ++b;
    } else if (b == base.size() || list_number(n) < base_number(b)) {
      entry(list_number(n));
      bits::write_bit(writer, false);
      write_delta(added_base, list[n], changed_count(added_base, list[n]));
      ++n;
    } else {
      // Most records are as they were in the base: equal keys or equal bytes are equal on the wire, and far
      // cheaper to compare than the rows (padding that differs only costs the scan). Versioned keys that
      // differ name another state: comparing the bytes first would only read the base record twice.
      std::size_t count = 0;
      if (keys != nullptr && field::key_versioned(keys->base[b]) && field::key_versioned(keys->list[n])) {
        if (keys->base[b] != keys->list[n]) count = changed_count(base[b], list[n]);
      } else if (!same_bytes(base[b], list[n])) {
        count = changed_count(base[b], list[n]);
      }
      if (count != 0) {
        entry(list_number(n));
        bits::write_bit(writer, false);
        write_delta(base[b], list[n], count);
      }
      ++b;
      ++n;
    }
  }
  bits::write_varint(writer, 0);
}

// Base records the list does not name are kept; a removal of a record the base lacks is ignored.
template <class Record>
std::optional<std::vector<Record>> read_sorted_list(BitReader& reader, const FieldTable<Record>& table,
                                                    const Record& added_base, std::uint32_t limit,
                                                    std::span<const Record> base, std::size_t extra_room) {
  std::vector<Record> out;
  out.reserve(base.size() + extra_room);
  std::uint64_t next = 0;
  std::size_t b = 0;
  for (;;) {
    const auto step = bits::read_varint(reader);
    if (!step) return std::nullopt;
    if (*step == 0) break;
    if (next + *step > limit) return std::nullopt;
    const std::uint64_t number = next + *step - 1;
    next = number + 1;
    while (b < base.size() && base[b].number < number) out.push_back(base[b++]);
    Record record = added_base;
    if (b < base.size() && base[b].number == number) record = base[b++];
    const auto removed = bits::read_bit(reader);
    if (!removed) return std::nullopt;
    if (*removed) continue;
    if (!field::read_delta(reader, table, record)) return std::nullopt;
    record.number = static_cast<decltype(record.number)>(number);
    out.push_back(record);
  }
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(b), base.end());
  return out;
}

}  // namespace net::detail
