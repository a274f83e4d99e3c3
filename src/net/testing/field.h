// Test helpers over field tables: records filled with random values row by row, and rows compared as the
// words their getters return (bit for bit, so NaN and -0.0 compare as they travel).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "net/field.h"
#include "net/field_tables.h"

namespace net::testing {

// A value that exercises the row's coding: whole and fractional floats, signed zeros, NaN, infinities,
// values beyond the quantised range, and integers wider than the row.
inline std::uint32_t random_word(std::mt19937& rng, const NetField& row) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int choice = pick(rng);
  if (row.kind.coding == FieldKind::Coding::UInt || row.kind.coding == FieldKind::Coding::Int) {
    if (choice < 3) return rng() & 0xF;
    return static_cast<std::uint32_t>(rng());
  }
  std::uniform_real_distribution<float> wide(-300'000.0f, 300'000.0f);
  switch (choice) {
    case 0: return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<int>(rng() % 9000) - 4500));
    case 1: return std::bit_cast<std::uint32_t>(-0.0f);
    case 2: return 0x7FC0'0000u | (rng() & 0xFFFF);  // NaN with a payload
    case 3: return std::bit_cast<std::uint32_t>(rng() % 2 ? 1e30f : -1e30f);
    case 4: return std::bit_cast<std::uint32_t>(wide(rng) / 1000.0f);
    default: return std::bit_cast<std::uint32_t>(wide(rng));
  }
}

template <class Record>
void fill_random(std::mt19937& rng, const FieldTable<Record>& table, Record& record, double share = 1.0) {
  std::bernoulli_distribution change(share);
  for (const NetField& row : table.rows)
    if (change(rng)) row.set(&record, random_word(rng, row));
}

template <class Record>
::testing::AssertionResult same_rows(const FieldTable<Record>& table, const Record& expected, const Record& actual) {
  for (const NetField& row : table.rows) {
    if (row.get(&expected) != row.get(&actual))
      return ::testing::AssertionFailure() << "row " << row.name << ": expected 0x" << std::hex << row.get(&expected)
                                           << ", got 0x" << row.get(&actual);
  }
  return ::testing::AssertionSuccess();
}

template <class Record>
Record quantized(const FieldTable<Record>& table, Record record) {
  field::quantize(table, record);
  return record;
}

// Calls f(table, default record) for every table.
template <class F>
void for_each_table(F&& f) {
  f(field::entity_state_fields(), EntityState{});
  f(field::player_state_fields(), PlayerState{});
  f(field::hud_elem_fields(), HudElemState{});
  f(field::objective_fields(), Objective{});
  f(field::usercmd_fields(), UserCmd{});
}

}  // namespace net::testing
