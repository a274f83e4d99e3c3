#include "net/field.h"

namespace net::field {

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
