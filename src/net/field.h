// Field tables and delta records. A record type that travels (entity state, player state, HUD element,
// objective, usercmd) has one table of rows: how each field is read from the record as a 32-bit word,
// stored back, and coded on the wire. The table is the only description of the record's wire form; the
// delta writer, reader, quantiser and any printer walk it.
//
// A delta record turns a base the receiver already holds into the new record: a count of leading rows,
// then per row a changed bit and, when set, the value. The count is found by scanning backwards, so
// unchanged trailing rows cost nothing and an unchanged record costs only the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/bits.h"

namespace net {

struct NetField {
  std::string_view name;
  FieldKind kind;
  std::uint32_t (*get)(const void* record);
  void (*set)(void* record, std::uint32_t word);
};

// The rows of one record type and the width of the count that opens its delta records. The scan, the
// writer, the reader and the quantiser are generated from the rows at compile time (detail/field_rows.h), so the getters,
// setters and codings of the rows inline into one pass; they do exactly what walking the rows one by one
// does.
template <class Record>
struct FieldTable {
  std::span<const NetField> rows;
  int count_bits;
  std::size_t (*scan)(const void* base, const void* next);
  // `count` is what `scan` gives for the pair.
  void (*write)(BitWriter& writer, const void* base, const void* next, std::size_t count);
  bool (*read)(BitReader& reader, void* record);
  void (*quantize)(void* record);
  // The scan and the writer for two quantised records, which compare words instead of what they decode to.
  std::size_t (*scan_quantized)(const void* base, const void* next);
  void (*write_quantized)(BitWriter& writer, const void* base, const void* next, std::size_t count);
};

namespace field {

// The number of leading rows a delta must carry: 0 when the two records are equal on the wire.
template <class Record>
std::size_t changed_count(const FieldTable<Record>& table, const Record& base, const Record& next) {
  return table.scan(&base, &next);
}

template <class Record>
void write_delta(BitWriter& writer, const FieldTable<Record>& table, const Record& base, const Record& next) {
  table.write(writer, &base, &next, table.scan(&base, &next));
}

// The same with the count `changed_count` gave for the pair, so that it is not scanned twice.
template <class Record>
void write_delta(BitWriter& writer, const FieldTable<Record>& table, const Record& base, const Record& next,
                 std::size_t count) {
  table.write(writer, &base, &next, count);
}

// The same for two records that each hold what the wire delivers (`quantize` left them unchanged): equal
// words are then equal fields, so no row is decoded. Given other records it still writes a correct delta,
// only with rows that were equal on the wire.
template <class Record>
std::size_t changed_count_quantized(const FieldTable<Record>& table, const Record& base, const Record& next) {
  return table.scan_quantized(&base, &next);
}

template <class Record>
void write_delta_quantized(BitWriter& writer, const FieldTable<Record>& table, const Record& base,
                           const Record& next, std::size_t count) {
  table.write_quantized(writer, &base, &next, count);
}

// A numbered record's number and a version of it in one word; version 0 is none. A list writer merges two
// keyed lists by their keys alone (detail/sorted_list.h).
constexpr std::uint64_t record_key(std::uint16_t number, std::uint64_t version) { return version << 16 | number; }
constexpr std::uint16_t key_number(std::uint64_t key) { return static_cast<std::uint16_t>(key & 0xFFFF); }
constexpr bool key_versioned(std::uint64_t key) { return (key >> 16) != 0; }

// Applies one delta record to `record`, which holds a copy of the base. On failure the record is partly
// updated and must be thrown away with the message.
template <class Record>
[[nodiscard]] bool read_delta(BitReader& reader, const FieldTable<Record>& table, Record& record) {
  return table.read(reader, &record);
}

// Replaces every field by what the receiver would decode for it.
template <class Record>
void quantize(const FieldTable<Record>& table, Record& record) {
  table.quantize(&record);
}

}  // namespace field
}  // namespace net
