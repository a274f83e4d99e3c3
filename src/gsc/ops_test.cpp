/*
 * Pins down the script operators through tables of operands and expected text, where a result is
 * reduced to its kind and printed form or to its error. The short builders make operands, describe
 * flattens a result, and run_cases sends each row through ops::binary. Equality and indexing use
 * their own tables because their results or operands have another shape. The tests of in-place
 * joining compare it with what binary gives for the same operands. Since error texts are matched
 * in full, rewording a message means changing the rows that quote it.
 */
#include "gsc/ops.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/check.h"

namespace gsc {
namespace {

Value I(std::int32_t i) { return Value::make_int(i); }
Value F(float f) { return Value::make_float(f); }
Value V(float x, float y, float z) { return Value::make_vector(x, y, z); }
Value S(std::string_view s) { return value::new_string(s); }
Value U() { return Value(); }
// Localized text is a kind of its own, which lets the tests show that it neither joins with,
// equals nor indexes like a plain string.
Value Loc(std::string_view s) { return Value::make_text(ValueKind::LocalizedString, value::make_text(s)); }

// The result as one comparable text: kind and printed form, or the error.
std::string describe(const OpResult& r) {
  if (!r) return "error: " + r.error();
  // The kind is part of the text because some results print alike: 6 / 3 must be "float 2", and an
  // "int 2" would fail.
  return std::string(value::type_name(*r)) + " " + value::print_text(*r);
}

// The expected text is only a view, so rows must use literals or other text that outlives the
// table.
struct BinaryCase {
  Op op;
  Value left, right;
  std::string_view expected;
};

void run_cases(std::span<const BinaryCase> cases) {
  for (const auto& c : cases) {
    // The trace adds the instruction and both operands to a failure, since the assertion line is
    // the same for all rows.
    SCOPED_TRACE(fmt::format("{} {} {}", bytecode::kOps[static_cast<std::size_t>(c.op)].name, value::print_text(c.left),
                             value::print_text(c.right)));
    // EXPECT rather than ASSERT lets the remaining rows run after one fails.
    EXPECT_EQ(describe(ops::binary(c.op, c.left, c.right)), c.expected);
  }
}

TEST(ScriptOps, Arithmetic) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The rows cover wrapping at both ends, the mix of kinds and the division rules. 65536 * 65537
  // is 2^32 + 65536, and dropping the part above 32 bits leaves 65536. Scalars appear on both
  // sides of a vector to show that the order of the operands is kept. The mismatch rows fix the
  // reversed order of the types in the message.
  const BinaryCase cases[] = {
      {Op::Add, I(2), I(3), "int 5"},
      {Op::Add, I(kMax), I(1), "int -2147483648"},
      {Op::Sub, I(kMin), I(1), "int 2147483647"},
      {Op::Sub, I(0), I(kMin), "int -2147483648"},  // unary minus of the smallest int wraps
      {Op::Mul, I(65536), I(65537), "int 65536"},
      {Op::Mul, I(kMin), I(-1), "int -2147483648"},
      {Op::Add, I(1), F(0.5f), "float 1.5"},
      {Op::Sub, F(0.5f), I(2), "float -1.5"},
      {Op::Sub, I(0), F(0.0f), "float 0"},  // negating a zero float never gives minus zero
      {Op::Div, I(7), I(2), "float 3.5"},
      {Op::Div, I(6), I(3), "float 2"},
      {Op::Div, I(1), I(3), "float 0.333333"},
      {Op::Div, F(5.0f), F(2.0f), "float 2.5"},
      {Op::Div, I(5), I(0), "error: divide by 0"},
      {Op::Div, F(5.0f), I(0), "error: divide by 0"},
      {Op::Div, F(5.0f), F(-0.0f), "error: divide by 0"},
      {Op::Div, F(1.0f), F(std::numeric_limits<float>::quiet_NaN()), "float nan"},
      {Op::Mod, I(-7), I(2), "int -1"},
      {Op::Mod, I(7), I(-2), "int 1"},
      {Op::Mod, I(5), I(-1), "int 0"},
      {Op::Mod, I(kMin), I(-1), "int 0"},
      {Op::Mod, I(5), I(0), "error: divide by 0"},
      {Op::Mod, I(5), F(2.0f), "error: pair '5' and '2' has unmatching types 'float' and 'int'"},
      {Op::Add, V(1, 2, 3), V(0.5f, 0, 0), "vector (1.5, 2, 3)"},
      {Op::Mul, V(1, 2, 3), I(2), "vector (2, 4, 6)"},
      {Op::Mul, F(0.5f), V(2, 4, 6), "vector (1, 2, 3)"},
      {Op::Mul, V(1, 2, 3), V(2, 3, 4), "vector (2, 6, 12)"},
      {Op::Sub, I(10), V(1, 2, 3), "vector (9, 8, 7)"},
      {Op::Div, V(2, 4, 6), I(2), "vector (1, 2, 3)"},
      {Op::Div, V(1, 2, 3), V(1, 0, 1), "error: divide by 0"},
      {Op::Div, V(1, 2, 3), I(0), "error: divide by 0"},
      {Op::Sub, U(), I(1), "error: pair 'undefined' and '1' has unmatching types 'int' and 'undefined'"},
      {Op::Mul, S("a"), I(2), "error: pair 'a' and '2' has unmatching types 'int' and 'string'"},
  };
  run_cases(cases);
}

TEST(ScriptOps, StringConcatenation) {
  // A string on either side is enough to join. The mismatch rows show that undefined, localized
  // text and arrays do not join even beside a string.
  const BinaryCase cases[] = {
      {Op::Add, S("ab"), F(1.5f), "string ab1.5"},
      {Op::Add, I(-3), S("x"), "string -3x"},
      {Op::Add, S("v"), V(1, 2, 3), "string v(1, 2, 3)"},
      {Op::Add, S("a"), S("b"), "string ab"},
      {Op::Add, S(""), S(""), "string "},
      {Op::Add, S("a"), U(), "error: pair 'a' and 'undefined' has unmatching types 'undefined' and 'string'"},
      {Op::Add, Loc("MP_X"), S("a"), "error: pair 'MP_X' and 'a' has unmatching types 'string' and 'localized string'"},
      {Op::Add, S("a"), value::new_array(), "error: pair 'a' and 'array' has unmatching types 'array' and 'string'"},
  };
  run_cases(cases);

  // The two lengths sit on either side of the limit: 4096 + 4095 is 8191 and joins, while 4096 +
  // 4096 is 8192 and is refused.
  const std::string k4096(4096, 'x');
  const std::string k4095(4095, 'y');
  EXPECT_EQ(ops::binary(Op::Add, S(k4096), S(k4095))->text().view().size(), 8191u);
  const auto too_long = ops::binary(Op::Add, S(k4096), S(k4096));
  // ASSERT stops the test here, because error() may be read only on a result that holds an error.
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "cannot concat \"" + k4096 + "\" and \"" + k4096 + "\" - max string length exceeded");
}

// Joining in place gives what binary gives, keeps the block while it has room and leaves a shared text alone.
TEST(ScriptOps, AppendJoinsATextHeldOnce) {
  Value text = S("row");
  // One piece for each kind that joins, with ints, strings and an empty string between them, so
  // the text grows by different lengths and once by nothing.
  const Value pieces[] = {I(-12), S(":"), F(0.25f), V(1, 2, 3), S(""), I(7)};
  std::string expected = "row";
  for (const Value& piece : pieces) {
    // The expected join is computed first, because append changes the text it would be computed
    // from.
    const OpResult joined = ops::binary(Op::Add, text, piece);
    ASSERT_TRUE(ops::append(text, piece));
    expected = std::string(joined->text().view());
    EXPECT_EQ(text.text().view(), expected);
    // The hash is read after each join, so one kept from the shorter text would show in the next
    // round.
    EXPECT_EQ(text.text().hash(), text_hash(expected)) << "a joined text hashes as its new bytes";
  }
  EXPECT_EQ(expected, "row-12:0.25(1, 2, 3)7");

  // A text grown piece by piece moves to a new block only now and then.
  Value grown = S("");
  // The expected text is built beside the script string, so the content is checked as well as the
  // number of moves.
  std::string grown_expected;
  int moves = 0;
  for (int i = 0; i < 1000; ++i) {
    // The address serves only for comparison; after a move the old block must not be read through
    // this pointer.
    const ScriptString* before = &grown.text();
    ASSERT_TRUE(ops::append(grown, I(i % 10)));
    grown_expected += static_cast<char>('0' + i % 10);
    // The comparison counts as 1 when the text now lives at another address.
    moves += &grown.text() != before;
  }
  EXPECT_EQ(grown.text().view(), grown_expected);
  // Doubling from 1 byte passes 1000 in ten steps, so growth by a factor stays under this bound,
  // whereas a new block for each digit would come to about a thousand.
  EXPECT_LT(moves, 12);

  Value shared = S("keep");
  // The second handle raises the holder count to two, which is what makes append refuse below.
  const Value other = shared;
  EXPECT_FALSE(ops::append(shared, S("x")));
  // Both handles are checked, since a join in place would show through the one that was not
  // passed.
  EXPECT_EQ(other.text().view(), "keep");
  EXPECT_EQ(shared.text().view(), "keep");

  // What binary refuses, append leaves to binary.
  Value left = S("a");
  EXPECT_FALSE(ops::append(left, U()));
  EXPECT_FALSE(ops::append(left, value::new_array()));
  // The left operand must be a plain string. Localized text is refused, and so is the int below,
  // although binary does join 3 and "a".
  Value localized = Loc("MP_X");
  EXPECT_FALSE(ops::append(localized, S("a")));
  Value number = I(3);
  EXPECT_FALSE(ops::append(number, S("a")));
  Value long_text = S(std::string(4096, 'x'));
  // 4096 + 4095 bytes fills the text to exactly 8191, so the single byte that follows is one too
  // many.
  EXPECT_TRUE(ops::append(long_text, S(std::string(4095, 'y'))));
  EXPECT_FALSE(ops::append(long_text, S("z"))) << "8192 bytes is over the limit";
  // The refused join left the length alone.
  EXPECT_EQ(long_text.text().view().size(), 8191u);
}

TEST(ScriptOps, BitwiseAndShifts) {
  // In binary 12 is 1100 and 10 is 1010, so the first three rows give 1000, 1110 and 0110. A count
  // of 36 shifts by 4, taking 256 to 16. A count of -1 shifts by 31, which leaves only the lowest
  // bit of 3, now in the sign position.
  const BinaryCase cases[] = {
      {Op::BitAnd, I(12), I(10), "int 8"},
      {Op::BitOr, I(12), I(10), "int 14"},
      {Op::BitXor, I(12), I(10), "int 6"},
      {Op::BitAnd, I(-1), I(0x7f), "int 127"},
      {Op::Shl, I(1), I(31), "int -2147483648"},
      {Op::Shl, I(1), I(32), "int 1"},  // the count is taken modulo 32
      {Op::Shl, I(3), I(-1), "int -2147483648"},
      {Op::Shr, I(-8), I(1), "int -4"},  // arithmetic: the sign is copied
      {Op::Shr, I(-1), I(31), "int -1"},
      {Op::Shr, I(256), I(36), "int 16"},
      {Op::BitOr, F(1.0f), I(1), "error: pair '1' and '1' has unmatching types 'int' and 'float'"},
      {Op::Shl, I(1), S("2"), "error: pair '1' and '2' has unmatching types 'string' and 'int'"},
  };
  run_cases(cases);
}

TEST(ScriptOps, Ordering) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An int beside a float is compared as a float. The last two rows show that vectors and strings
  // have no order, even against their own kind.
  const BinaryCase cases[] = {
      {Op::Lt, I(-1), I(0), "int 1"},
      {Op::Le, I(2), I(2), "int 1"},
      {Op::Gt, I(2), I(2), "int 0"},
      {Op::Ge, I(2), I(3), "int 0"},
      {Op::Lt, I(1), F(1.5f), "int 1"},
      {Op::Ge, F(2.5f), I(2), "int 1"},
      {Op::Lt, F(nan), F(1), "int 0"},
      {Op::Le, F(nan), F(1), "int 0"},
      {Op::Gt, F(1), F(nan), "int 0"},
      {Op::Ge, F(nan), F(1), "int 1"},  // an unordered pair counts as equal
      {Op::Ge, F(1), F(nan), "int 1"},
      {Op::Lt, V(1, 2, 3), V(2, 3, 4),
       "error: pair '(1, 2, 3)' and '(2, 3, 4)' has unmatching types 'vector' and 'vector'"},
      {Op::Gt, S("b"), S("a"), "error: pair 'b' and 'a' has unmatching types 'string' and 'string'"},
  };
  run_cases(cases);
}

TEST(ScriptOps, Equality) {
  // Both structs are empty, so only identity can tell them apart.
  const Value obj = value::new_struct();
  const Value other = value::new_struct();
  struct Case {
    Value a, b;
    std::string_view expected;  // "true", "false" or the error text
  };
  // The scalar rows lie on both sides of the 1e-6 tolerance: 1 and 1.0000001 are equal, 0.1 and
  // 0.1 + 2e-6 are not. The last rows are pairs that give an error instead of false, either
  // because the kinds differ or because the kind has no equality.
  const Case cases[] = {
      {U(), U(), "true"},
      {I(1), F(1.0000001f), "true"},
      {I(16777216), I(16777217), "true"},  // equal as floats
      {I(1), I(2), "false"},
      {F(0.1f), F(0.1f + 2e-6f), "false"},
      {F(-0.0f), I(0), "true"},
      {V(1, 2, 3), V(1, 2, 3), "true"},
      {V(2, 2, 2), I(2), "true"},
      {F(1), V(1, 1, 1.0000001f), "false"},  // components compare exactly
      {S("abc"), S("abc"), "true"},
      {S("abc"), S("ABC"), "false"},
      {Loc("A"), Loc("A"), "true"},
      {Value::make_text(ValueKind::Animation, value::make_text("x")),
       Value::make_text(ValueKind::Animation, value::make_text("x")), "true"},
      {obj, obj, "true"},
      {obj, other, "false"},
      {Value::make_function(3), Value::make_function(3), "true"},
      {Value::make_function(3), Value::make_function(4), "false"},
      {I(3), S("3"), "pair '3' and '3' has unmatching types 'string' and 'int'"},
      {U(), I(0), "pair 'undefined' and '0' has unmatching types 'int' and 'undefined'"},
      {S("a"), Loc("a"), "pair 'a' and 'a' has unmatching types 'localized string' and 'string'"},
      {value::new_array(), value::new_array(), "pair 'array' and 'array' has unmatching types 'array' and 'array'"},
      {Value::make_text(ValueKind::AnimTree, value::make_text("t")),
       Value::make_text(ValueKind::AnimTree, value::make_text("t")),
       "pair 'animtree' and 'animtree' has unmatching types 'animtree' and 'animtree'"},
      {Value::make_reference(RefTarget{}), Value::make_reference(RefTarget{}),
       "pair 'reference' and 'reference' has unmatching types 'reference' and 'reference'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto r = ops::equal(c.a, c.b);
    // The three outcomes become one text, so a row expecting an error also fails when equal
    // answers true or false.
    EXPECT_EQ(r ? (*r ? "true" : "false") : r.error(), c.expected);
    // Eq and Ne give ints, or the same error.
    const auto eq = ops::binary(Op::Eq, c.a, c.b);
    // Ne runs on the same operands to show that it is the exact opposite of Eq, and that an error
    // is passed on, not inverted.
    const auto ne = ops::binary(Op::Ne, c.a, c.b);
    if (r) {
      EXPECT_EQ(eq->as_int(), *r ? 1 : 0);
      EXPECT_EQ(ne->as_int(), *r ? 0 : 1);
    } else {
      EXPECT_EQ(eq.error(), r.error());
      EXPECT_EQ(ne.error(), r.error());
    }
  }
}

TEST(ScriptOps, Complement) {
  // In two's complement ~x is -x - 1, so 5 gives -6 and -1 gives 0.
  EXPECT_EQ(ops::bit_not(I(5))->as_int(), -6);
  EXPECT_EQ(ops::bit_not(I(-1))->as_int(), 0);
  EXPECT_EQ(ops::bit_not(F(5.0f)).error(), "~ cannot be applied to \"float\"");
  EXPECT_EQ(ops::bit_not(value::new_struct()).error(), "~ cannot be applied to \"object\"");
}

TEST(ScriptOps, OtherInstructionsAreAnInternalFailure) {
  try {
    (void)ops::binary(Op::Jump, I(1), I(1));
    // Reached only if binary returns. It records the failure, which the catch below would
    // otherwise never notice.
    FAIL() << "no failure";
  } catch (const util::InternalFailure& e) {
    // Only the instruction's name is looked for, so the rest of the message may change freely.
    EXPECT_NE(std::string(e.what()).find("Jump"), std::string::npos) << e.what();
  }
}

TEST(ScriptIndex, StringsVectorsAndArrays) {
  // The array holds one int key and one text key, so the rows can show that the two sorts do not
  // meet: key "1" finds nothing although key 1 exists.
  Value arr = value::new_array();
  value::array_set(value::make_unique_array(arr), ArrayKey::from_int(1), S("one"));
  value::array_set(value::make_unique_array(arr), ArrayKey::from_text(value::make_text("k")), I(7));
  struct Case {
    Value container, key;
    std::string_view expected;
  };
  // Each container is tried with a valid index, one out of range and a key of the wrong kind,
  // where these apply. An array has no range error: a missing key reads as undefined. The last
  // rows are values that cannot be indexed at all, among them an entity object.
  const Case cases[] = {
      {S("abc"), I(1), "string b"},
      {S("abc"), I(3), "error: string index 3 out of range"},
      {S("abc"), I(-1), "error: string index -1 out of range"},
      {S("abc"), F(1), "error: float is not a string index"},
      {S("\xC3\xA9"), I(0), "string \xEF\xBF\xBD"},  // half a character reads as the replacement
      {V(1, 2, 3), I(2), "float 3"},
      {V(1, 2, 3), I(3), "error: vector index 3 out of range"},
      {V(1, 2, 3), I(-1), "error: vector index -1 out of range"},
      {V(1, 2, 3), S("x"), "error: string is not a vector index"},
      {arr, I(1), "string one"},
      {arr, S("k"), "int 7"},
      {arr, S("1"), "undefined undefined"},  // a text key never matches an integer key
      {arr, I(2), "undefined undefined"},
      {arr, F(1.5f), "error: float is not an array index"},
      {Loc("x"), I(0), "error: localized string is not an array, string, or vector"},
      {U(), I(0), "error: undefined is not an array, string, or vector"},
      {value::new_object(1, 0), I(0), "error: entity is not an array, string, or vector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describe(value::index(c.container, c.key)), c.expected);
  }
  EXPECT_EQ(arr.array().size(), 2u);  // a missing key is not added
}

TEST(ScriptIndex, EventTargets) {
  const Value ent = value::new_object(4, 0);
  const auto ok = value::event_target(ent, S("death"));
  ASSERT_TRUE(ok);
  // The addresses are compared to show that the target refers to the same object and not to a
  // copy.
  EXPECT_EQ(ok->object.get(), &ent.object());
  EXPECT_EQ(ok->name->view(), "death");
  EXPECT_EQ(value::event_target(ent, I(1)).error(), "int is not a string");
  EXPECT_EQ(value::event_target(ent, Loc("x")).error(), "localized string is not a string");
  EXPECT_EQ(value::event_target(S("x"), S("death")).error(), "string is not an object");
  // Both operands are wrong here, and the message is about the object because it is checked first.
  EXPECT_EQ(value::event_target(U(), I(1)).error(), "undefined is not an object");
}

TEST(ScriptIndex, ConcatText) {
  EXPECT_EQ(value::concat_text(I(-12)), "-12");
  EXPECT_EQ(value::concat_text(F(0.25f)), "0.25");
  // Components keep the sign of a negative zero, and a large one switches to exponent form with
  // six significant digits.
  EXPECT_EQ(value::concat_text(V(0, -0.0f, 1e10f)), "(0, -0, 1.00000e+10)");
  EXPECT_EQ(value::concat_text(S("txt")), "txt");
  // Localized text has characters of its own but gives none to a join, just like undefined and
  // objects.
  EXPECT_EQ(value::concat_text(Loc("MP_X")), std::nullopt);
  EXPECT_EQ(value::concat_text(U()), std::nullopt);
  EXPECT_EQ(value::concat_text(value::new_struct()), std::nullopt);
}

}  // namespace
}  // namespace gsc
