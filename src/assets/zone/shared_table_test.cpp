/*
 * Checks that a table keyed by type tag, block and offset hands back exactly the shared handles
 * put into it. The first three tests build small tables by hand: single values at one address,
 * parts of one allocation under a common owner, and a run of strings answered through a TextRun.
 * The last one feeds 60000 pseudo-random registrations to the table and to a std::map side by
 * side, then compares the two. Handles, addresses and reference counts are compared as well as
 * values, so a copied object or a handle held too long shows up.
 */
#include "assets/zone/shared_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>

namespace assets::zone {
namespace {

TEST(SharedTable, TypesAtOneAddressCoexistAndALaterRegistrationReplaces) {
  SharedTable table;
  const Addr a{ZoneBlock::Virtual, 8};
  auto text = std::make_shared<const std::string>("x");
  auto other = std::make_shared<const int>(5);
  table.insert(type_tag<std::string>(), a, text);
  table.insert(type_tag<int>(), a, other);
  EXPECT_EQ(table.find(type_tag<std::string>(), a), text);
  EXPECT_EQ(table.find(type_tag<int>(), a), other);
  // Block and exact offset both belong to the key: the same offset in Temp finds nothing, nor does
  // the next offset in Virtual.
  EXPECT_EQ(table.find(type_tag<std::string>(), {ZoneBlock::Temp, 8}), nullptr);
  EXPECT_EQ(table.find(type_tag<std::string>(), {ZoneBlock::Virtual, 9}), nullptr);
  auto newer = std::make_shared<const std::string>("y");
  table.insert(type_tag<std::string>(), a, newer);
  EXPECT_EQ(table.find(type_tag<std::string>(), a), newer);
  EXPECT_EQ(text.use_count(), 1);  // the table let go of the replaced handle
  EXPECT_EQ(table.size(), 2u);
}

TEST(SharedTable, PartsOfOneAllocationKeepItAlive) {
  SharedTable table;
  auto texts = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  const auto owner = table.add_owner(texts);
  table.insert_part(type_tag<std::string>(), {ZoneBlock::Virtual, 0}, owner, &(*texts)[0]);
  table.insert_part(type_tag<std::string>(), {ZoneBlock::Virtual, 2}, owner, &(*texts)[1]);
  // The raw address is noted before the last local handle goes, so the final check can tell the
  // original string from a copy. Reading through it stays valid because the table's owner still
  // holds the vector.
  const std::vector<std::string>* storage = texts.get();
  texts.reset();
  auto b = std::static_pointer_cast<const std::string>(table.find(type_tag<std::string>(), {ZoneBlock::Virtual, 2}));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*b, "b");
  EXPECT_EQ(b.get(), &(*storage)[1]);
}

// "ab", "" and "c" placed back to back from offset 100.
class ThreeStrings final : public TextRun {
 public:
  // A string starts at position 0 or right after a NUL. In these six bytes that gives 0 ("ab"), 3
  // (empty) and 4 ("c"); 1, 2 and 5 are refused, and 6 is past the end. The view returned ends
  // before the next NUL.
  std::optional<std::string_view> text_at(std::uint32_t position) const override {
    if (position >= bytes.size() || (position > 0 && bytes[position - 1] != '\0')) return std::nullopt;
    return std::string_view(bytes.data() + position);
  }
  // The length is spelled out because a std::string built from the bare literal would stop at the
  // first NUL and hold just "ab".
  std::string bytes{"ab\0\0c\0", 6};
};

TEST(SharedTable, ARunIsFoundStringByStringAndAStringRegisteredAgainInItWins) {
  SharedTable table;
  auto run = std::make_shared<const ThreeStrings>();
  const TypeTag text = type_tag<std::string>();
  table.insert(type_tag<int>(), {ZoneBlock::Virtual, 96}, std::make_shared<const int>(1));
  // Behind what the block holds, a run is refused.
  EXPECT_FALSE(table.put_run({ZoneBlock::Virtual, 90}, 6, 3, run.get(), table.add_owner(run)));
  ASSERT_TRUE(table.put_run({ZoneBlock::Virtual, 100}, 3, 1, run.get(), table.add_owner(run)));
  // Positions keep counting from offset 100, so 103 asks the run for position 3 and 104 for
  // position 4.
  ASSERT_TRUE(table.put_run({ZoneBlock::Virtual, 103}, 3, 2, run.get(), 0));  // grows by what follows it
  EXPECT_EQ(table.size(), 4u);
  const auto ab = table.find(text, {ZoneBlock::Virtual, 100});
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(*std::static_pointer_cast<const std::string>(ab), "ab");
  // A second find must give the same handle, not an equal string built anew.
  EXPECT_EQ(table.find(text, {ZoneBlock::Virtual, 100}), ab);
  EXPECT_EQ(*std::static_pointer_cast<const std::string>(table.find(text, {ZoneBlock::Virtual, 103})), "");
  EXPECT_EQ(*std::static_pointer_cast<const std::string>(table.find(text, {ZoneBlock::Virtual, 104})), "c");
  EXPECT_EQ(table.find(text, {ZoneBlock::Virtual, 101}), nullptr);
  EXPECT_EQ(table.find(text, {ZoneBlock::Virtual, 106}), nullptr);
  EXPECT_EQ(table.find(type_tag<int>(), {ZoneBlock::Virtual, 100}), nullptr);
  EXPECT_EQ(table.size(), 4u);  // finding made strings, not keys
  auto newer = std::make_shared<const std::string>("new");
  table.insert(text, {ZoneBlock::Virtual, 104}, newer);
  EXPECT_EQ(table.find(text, {ZoneBlock::Virtual, 104}), newer);
  EXPECT_EQ(table.find_text({ZoneBlock::Virtual, 104})->text, "new");
  EXPECT_EQ(table.size(), 4u);
  table.insert(text, {ZoneBlock::Virtual, 101}, newer);  // inside a string: a key of its own
  EXPECT_EQ(table.size(), 5u);
  // Nor is one taken over another.
  EXPECT_FALSE(table.put_run({ZoneBlock::Virtual, 105}, 1, 1, run.get(), 0));
}

// Registrations in the orders a zone produces them (mostly rising, some just behind the end, some far
// behind, Temp offsets used again), checked against a plain map.
TEST(SharedTable, AgreesWithAPlainMapUnderEveryRegistrationOrder) {
  using Key = std::tuple<int, int, std::uint32_t>;  // block, tag, offset
  const TypeTag tags[] = {type_tag<int>(), type_tag<std::string>(), type_tag<double>()};
  const ZoneBlock blocks[] = {ZoneBlock::Temp, ZoneBlock::Virtual, ZoneBlock::Runtime};
  // The fixed seed makes each run repeat the same sequence, so a failure can be reproduced.
  std::mt19937 rng(11);
  SharedTable table;
  std::map<Key, std::shared_ptr<const int>> model;
  std::array<std::uint32_t, 3> cursor{};
  for (int step = 0; step < 60000; ++step) {
    const int b = static_cast<int>(rng() % 3);
    const int t = static_cast<int>(rng() % 3);
    std::uint32_t offset;
    switch (rng() % 10) {
      case 0: offset = cursor[b] > 50 ? cursor[b] - static_cast<std::uint32_t>(rng() % 50) : 0; break;  // near
      case 1: offset = cursor[b] > 0 ? static_cast<std::uint32_t>(rng() % cursor[b]) : 0; break;      // far
      case 2: offset = cursor[b]; break;                                                             // again
      default: offset = cursor[b] += 1 + static_cast<std::uint32_t>(rng() % 40); break;               // rising
    }
    // This step's offset is already chosen, so the restart takes effect at the next Temp step,
    // whose low offsets can then meet keys registered earlier.
    if (b == 0 && rng() % 500 == 0) cursor[0] = 0;  // Temp given back
    auto value = std::make_shared<const int>(step);
    table.insert(tags[t], {blocks[b], offset}, value);
    model[{b, t, offset}] = value;
  }
  EXPECT_EQ(table.size(), model.size());
  for (const auto& [key, value] : model) {
    const auto [b, t, offset] = key;
    ASSERT_EQ(table.find(tags[t], {blocks[b], offset}), value) << b << " " << t << " " << offset;
    // The next offset up is probed unless it was registered too, so a search that settles for a
    // neighbouring key fails here.
    const Key next{b, t, offset + 1};
    if (!model.contains(next)) {
      ASSERT_EQ(table.find(tags[t], {blocks[b], offset + 1}), nullptr);
    }
  }
  // One reference is the model's and one the table's; the binding is a reference and adds none.
  for (const auto& [key, value] : model) EXPECT_EQ(value.use_count(), 2);
}

}  // namespace
}  // namespace assets::zone
