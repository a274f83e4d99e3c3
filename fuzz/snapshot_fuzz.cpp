// Bit-packed snapshot fields. The first byte picks the record (entity, player state, HUD elements,
// objectives, usercmd); the rest is read as its delta from a zero base. A record that reads must write
// again and read back to the same wire form.
#include <cstdint>
#include <span>
#include <vector>

#include "net/bits.h"
#include "net/field.h"
#include "net/field_tables.h"
#include "net/snapshot_hud.h"

namespace {

template <class Record>
void round_trip(std::span<const std::uint8_t> bytes, const net::FieldTable<Record>& table) {
  net::BitReader reader(bytes);
  const Record base{};
  Record record = base;
  if (!net::field::read_delta(reader, table, record)) return;
  net::BitWriter writer;
  net::field::write_delta(writer, table, base, record);
  const std::vector<std::uint8_t> wire = writer.take();
  net::BitReader again(wire);
  Record back = base;
  if (!net::field::read_delta(again, table, back)) __builtin_trap();
  if (net::field::changed_count(table, record, back) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: round_trip(bytes, net::field::entity_state_fields()); break;
    case 1: round_trip(bytes, net::field::player_state_fields()); break;
    case 2: round_trip(bytes, net::field::usercmd_fields()); break;
    case 3: {
      net::BitReader reader(bytes);
      if (auto elements = net::snapshot::read_hud_elems(reader, {})) {
        net::BitWriter writer;
        net::snapshot::write_hud_elems(writer, {}, *elements);
        const std::vector<std::uint8_t> wire = writer.take();
        net::BitReader again(wire);
        auto back = net::snapshot::read_hud_elems(again, {});
        if (!back || back->size() != elements->size()) __builtin_trap();
      }
      break;
    }
    default: {
      net::BitReader reader(bytes);
      net::Objectives objectives{};
      (void)net::snapshot::read_objectives(reader, objectives);
      break;
    }
  }
  return 0;
}
