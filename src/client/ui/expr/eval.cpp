/*
 * Computes the value of a compiled menu expression in one pass over its flat list of steps, with
 * the intermediate values on a small stack. eval pushes constants and replaces operands with the
 * result of unary, binary or call_function, until one value is left to return. The operators treat
 * texts first and then turn what remains into numbers, staying in integers where both sides are
 * integers and otherwise computing in double before narrowing. The steps and stack_depth must
 * agree, because the stack relies on them for its bounds.
 */
#include <cmath>
#include <memory>

#include "client/ui/expr/expr.h"
#include "util/ascii.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace ui::expr {
namespace {

bool is_text(const MenuValue& v) { return std::holds_alternative<Text>(v); }

// Integer arithmetic wraps: it is done on the unsigned bits, where overflow is defined.
std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// A text in arithmetic: the integer when its number is exactly that integer, else the number as a float.
MenuValue as_number(const MenuValue& v) {
  // '5' reads as 5 both ways and becomes the integer 5, while '1.5' cannot equal its integer
  // reading and stays a float. 'abc' reads as 0 both ways, so it is the integer 0.
  const auto* text = std::get_if<Text>(&v);
  if (!text) return v;
  const std::int32_t i = text_to_int(text->view());
  const double f = text_to_float(text->view());
  if (f == static_cast<double>(i)) return i;
  return narrow(f);
}

// Takes numbers only, as std::get throws on a text. A double holds every 32-bit integer exactly,
// so comparing an integer with a float loses no digits.
double wide(const MenuValue& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  return std::get<float>(v);
}

bool number_true(const MenuValue& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i != 0;
  return std::get<float>(v) != 0.0f;
}

// The remainder's sides: a float rounds to the nearest integer, ties to even.
std::int32_t rounded_int(const MenuValue& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  return util::saturating_int(std::nearbyint(static_cast<double>(std::get<float>(v))));
}

std::int32_t flag(bool b) { return b ? 1 : 0; }

bool texts_equal(std::string_view a, std::string_view b) { return a.size() == b.size() && util::iequals(a, b); }

MenuValue concatenate(const MenuValue& left, const MenuValue& right) {
  const std::string l = value_text(left);
  const std::string r = value_text(right);
  // Each side is cut before the join, so the joined text is at most twice the limit; string_value
  // brings it down to the limit, and 200 + 200 bytes give 255.
  std::string joined(util::utf8_prefix(l, kTextLimit));
  joined += util::utf8_prefix(r, kTextLimit);
  return string_value(joined);
}

// Values of a stack that lives on the caller's stack for the usual short expressions; a slot holds a value
// only while it is in use, so an evaluation builds and destroys just the values it makes.
class ValueStack {
 public:
  // Up to 16 values fit in the inline bytes; a depth of 17 allocates 17 slots. Both are raw
  // memory, and push constructs the values in it.
  explicit ValueStack(std::uint32_t depth) {
    if (depth > kInline) {
      heap_ = std::allocator<MenuValue>().allocate(depth);
      capacity_ = depth;
    }
    data_ = heap_ ? heap_ : reinterpret_cast<MenuValue*>(inline_);
  }
  // data_ may point into this object's own inline_, so a copied pointer would refer to the other
  // stack's slots and both would destroy the same values.
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() {
    // Values are still here when an evaluation ends early, for example by an exception; they must
    // be destroyed before their memory is released.
    drop(size_);
    if (heap_) std::allocator<MenuValue>().deallocate(heap_, capacity_);
  }
  void push(MenuValue v) { std::construct_at(data_ + size_++, std::move(v)); }
  MenuValue pop() {
    MenuValue v = std::move(data_[size_ - 1]);
    std::destroy_at(data_ + --size_);
    return v;
  }
  // A view of live slots in the order they were pushed, so the leftmost argument comes first. It
  // holds only until those slots are dropped.
  std::span<const MenuValue> top(std::size_t count) const { return {data_ + size_ - count, count}; }
  void drop(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::destroy_at(data_ + --size_);
  }

 private:
  static constexpr std::uint32_t kInline = 16;
  alignas(MenuValue) unsigned char inline_[kInline * sizeof(MenuValue)];
  MenuValue* heap_ = nullptr;
  std::size_t capacity_ = 0;
  MenuValue* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

MenuValue unary(std::uint8_t code, const MenuValue& v) {
  // Every operator gives 0 for a text, so !'' is 0 and not 1.
  if (is_text(v)) return std::int32_t{0};
  const auto* i = std::get_if<std::int32_t>(&v);
  switch (code) {
    case 7:
      return flag(i ? *i == 0 : std::get<float>(v) == 0.0f);
    case 6:
      // Subtracting on unsigned bits lets the lowest integer, -2147483648, negate to itself
      // without signed overflow.
      if (i) return wrap(0u - bits(*i));
      return -std::get<float>(v);
    default:  // 20
      return static_cast<std::int32_t>(~(i ? *i : util::saturating_int(std::get<float>(v))));
  }
}

MenuValue binary(std::uint8_t code, const MenuValue& left, const MenuValue& right) {
  const bool left_text = is_text(left);
  const bool right_text = is_text(right);
  // One text is enough to join, so '5' + 1 is '51', while '5' - 1 goes on to the numbers and is 4.
  if (code == 5 && (left_text || right_text)) return concatenate(left, right);
  if ((code == 12 || code == 13) && left_text && right_text) {
    const bool equal = texts_equal(std::get<Text>(left).view(), std::get<Text>(right).view());
    return flag(code == 12 ? equal : !equal);
  }
  // Only for exactly one text. '0' && 1 is 1 because the text is not empty; two texts fall through
  // to their numbers, so '0' && '1' is 0.
  if ((code == 14 || code == 15 || code == 18 || code == 19) && left_text != right_text) {
    if (code == 14 || code == 15) {
      const auto truth = [](const MenuValue& v) {
        if (const auto* t = std::get_if<Text>(&v)) return !t->empty();
        return number_true(v);
      };
      return flag(code == 14 ? truth(left) && truth(right) : truth(left) || truth(right));
    }
    const std::int32_t l = value_int(left);
    const std::int32_t r = value_int(right);
    return code == 18 ? (l & r) : (l | r);
  }
  if (code == 21 || code == 22) {
    const std::int32_t l = value_int(left);
    // Only the low five bits count, as C++ leaves shifts by 32 or more undefined: 33 shifts by 1
    // and -1 by 31.
    const std::uint32_t count = bits(value_int(right)) & 31u;
    if (code == 21) return wrap(bits(l) << count);
    return l >> count;
  }
  // Named locals, because li and ri point into them for the rest of the function.
  const MenuValue l = as_number(left);
  const MenuValue r = as_number(right);
  const auto* li = std::get_if<std::int32_t>(&l);
  const auto* ri = std::get_if<std::int32_t>(&r);
  const bool both_int = li && ri;
  switch (code) {
    case 2:
      if (both_int) return wrap(bits(*li) * bits(*ri));
      return narrow(wide(l) * wide(r));
    case 3: {
      const double divisor = wide(r);
      // Division gives a float even for two integers, so 4 / 2 is 2.0.
      return divisor == 0 ? 0.0f : narrow(wide(l) / divisor);
    }
    case 4: {
      const std::int32_t a = rounded_int(l);
      const std::int32_t b = rounded_int(r);
      if (b == 0) return a;
      // Every remainder by -1 is 0, and the lowest integer % -1 would overflow in C++.
      if (b == -1) return std::int32_t{0};
      return a % b;
    }
    case 5:
      if (both_int) return wrap(bits(*li) + bits(*ri));
      return narrow(wide(l) + wide(r));
    case 6:
      if (both_int) return wrap(bits(*li) - bits(*ri));
      return narrow(wide(l) - wide(r));
    case 8:
      // Texts compare as numbers here, so '2' < '10' holds.
      return flag(wide(l) < wide(r));
    case 9:
      return flag(wide(l) <= wide(r));
    case 10:
      return flag(wide(l) > wide(r));
    case 11:
      return flag(wide(l) >= wide(r));
    case 12:
      return flag(wide(l) == wide(r));
    case 13:
      return flag(wide(l) != wide(r));
    case 14:
      return flag(number_true(l) && number_true(r));
    case 15:
      return flag(number_true(l) || number_true(r));
    case 18:
      return value_int(l) & value_int(r);
    default:  // 19
      return value_int(l) | value_int(r);
  }
}

MenuValue eval(const MenuExpr& expr, const ExprEnv& env) {
  ValueStack stack(expr.stack_depth);
  for (const ExprStep& step : expr.steps) {
    switch (step.kind) {
      case ExprStep::Kind::Const:
        stack.push(step.value);
        break;
      case ExprStep::Kind::Unary: {
        const MenuValue v = stack.pop();
        stack.push(unary(step.code, v));
        break;
      }
      case ExprStep::Kind::Binary: {
        // The right operand was pushed last, so it comes off first; swapping these two pops would
        // turn 7 - 2 into 2 - 7.
        const MenuValue r = stack.pop();
        const MenuValue l = stack.pop();
        stack.push(binary(step.code, l, r));
        break;
      }
      case ExprStep::Kind::Call: {
        // The arguments are read in place on the stack, so they may be dropped only after the call
        // has returned its value.
        MenuValue v = call_function(step.code, stack.top(step.arg_count), env);
        stack.drop(step.arg_count);
        stack.push(std::move(v));
        break;
      }
    }
  }
  return stack.pop();
}

std::string eval_text(const MenuExpr& expr, const ExprEnv& env) {
  const std::string text = value_text(eval(expr, env));
  return std::string(util::utf8_prefix(text, kTextLimit));
}

}  // namespace ui::expr
