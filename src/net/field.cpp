#include "net/field.h"

namespace net::field {
namespace {

bool same_on_wire(const NetField& row, std::uint32_t a, std::uint32_t b) {
  return a == b || bits::decoded_word(row.kind, a) == bits::decoded_word(row.kind, b);
}

}  // namespace

std::size_t changed_count(std::span<const NetField> rows, const void* base, const void* next) {
  for (std::size_t i = rows.size(); i > 0; --i) {
    const NetField& row = rows[i - 1];
    if (!same_on_wire(row, row.get(base), row.get(next))) return i;
  }
  return 0;
}

void write_delta(BitWriter& writer, std::span<const NetField> rows, int count_bits, const void* base,
                 const void* next) {
  const std::size_t count = changed_count(rows, base, next);
  bits::write_bits(writer, static_cast<std::uint32_t>(count), count_bits);
  for (std::size_t i = 0; i < count; ++i) {
    const NetField& row = rows[i];
    const std::uint32_t word = row.get(next);
    if (same_on_wire(row, row.get(base), word)) {
      bits::write_bit(writer, false);
    } else {
      bits::write_bit(writer, true);
      bits::write_field(writer, row.kind, word);
    }
  }
}

bool read_delta(BitReader& reader, std::span<const NetField> rows, int count_bits, void* record) {
  const auto count = bits::read_bits(reader, count_bits);
  if (!count || *count > rows.size()) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    const auto changed = bits::read_bit(reader);
    if (!changed) return false;
    if (!*changed) continue;
    const NetField& row = rows[i];
    const auto word = bits::read_field(reader, row.kind);
    if (!word) return false;
    row.set(record, *word);
  }
  return true;
}

void quantize(std::span<const NetField> rows, void* record) {
  for (const NetField& row : rows) row.set(record, bits::decoded_word(row.kind, row.get(record)));
}

}  // namespace net::field
