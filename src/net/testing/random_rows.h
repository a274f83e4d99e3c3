// For tests and benchmarks: changes a random share of a record's rows to random values, floats within the
// map's range, so that delta coding sees records that differ the way game states do.
#pragma once

#include <bit>
#include <cstdint>
#include <random>

#include "net/field.h"

namespace net {

template <class Record>
void change_random_rows(std::mt19937& rng, const FieldTable<Record>& table, Record& record, double share) {
  std::bernoulli_distribution change(share);
  std::uniform_real_distribution<float> place(-4000.0f, 4000.0f);
  for (const auto& row : table.rows) {
    if (!change(rng)) continue;
    const bool is_float = row.kind.coding != FieldKind::Coding::UInt && row.kind.coding != FieldKind::Coding::Int;
    row.set(&record, is_float ? std::bit_cast<std::uint32_t>(place(rng)) : static_cast<std::uint32_t>(rng()));
  }
}

}  // namespace net
