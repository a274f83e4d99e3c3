/*
 * Rounds a record in place, row by row, through its wire coding.
 */
#include "net/field.h"

namespace net::field {

void quantize(std::span<const NetField> rows, void* record) {
  for (const NetField& row : rows) row.set(record, bits::decoded_word(row.kind, row.get(record)));
}

}  // namespace net::field
