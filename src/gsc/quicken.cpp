// The quickening pass: the VM's copy of a verified function's code, with a fused opcode written over the
// first instruction of each sequence the interpreter runs as one, and the local of one that begins with a
// local written as its byte offset (see detail/fused.h).
#include <cstring>
#include <span>
#include <vector>

#include "gsc/detail/fused.h"
#include "gsc/detail/interp.h"
#include "util/bytes.h"

namespace gsc::interp {
namespace {

// The instructions of verified code, read for the quickening pass.
struct CodeWalk {
  std::span<const std::uint8_t> code;
  std::optional<std::uint32_t> size_string;

  // Where the instruction `n` instructions after the one at `at` starts, and its opcode (none past the
  // end; verified code never ends inside an instruction).
  std::size_t start_after(std::size_t at, int n) const {
    for (; n > 0 && at < code.size(); --n) at += bytecode::instruction_length(static_cast<Op>(code[at]));
    return at;
  }
  std::optional<Op> op_after(std::size_t at, int n) const {
    const std::size_t start = start_after(at, n);
    if (start >= code.size()) return std::nullopt;
    return static_cast<Op>(code[start]);
  }
  // Whether the AndJump or OrJump at `at` lands on a JumpIfFalse, as those of `&&` and `||` in a condition do.
  bool lands_on_jump_if_false(std::size_t at) const {
    const auto offset = util::load_le<std::int32_t>(code.data() + at + bytecode::operand_offset(Op::AndJump, 0));
    const std::int64_t target = bytecode::jump_target(at, offset);  // verified: an instruction of this code
    return static_cast<Op>(code[static_cast<std::size_t>(target)]) == Op::JumpIfFalse;
  }

  // Whether the GetField at `at` reads "size".
  bool names_size(std::size_t at) const {
    return util::load_le<std::uint32_t>(code.data() + at + bytecode::operand_offset(Op::GetField, 0)) == size_string;
  }

  // The opcode the VM's copy has at `at`: a fused one for a sequence it recognises, else the plain one.
  std::uint8_t choose(std::size_t at) const {
    const auto fused = [](Fused first, Op first_op, Op op) {
      return static_cast<std::uint8_t>(first + (static_cast<int>(op) - static_cast<int>(first_op)));
    };
    const Op op = static_cast<Op>(code[at]);
    const auto second = op_after(at, 1);
    const auto third = op_after(at, 2);
    const auto fourth = op_after(at, 3);
    switch (op) {
      case Op::RefLocal:
        if (second == Op::Inc || second == Op::Dec) return third == Op::Jump ? kLocalIncDecJump : kLocalIncDec;
        if (second == Op::RefIndex && third == Op::Store) return kLocalIndexStore;
        if (second == Op::RefField && third == Op::Store) return kLocalFieldStore;
        if (second == Op::RefField && (third == Op::Inc || third == Op::Dec)) return kLocalFieldIncDec;
        break;
      case Op::PushInt:
        if (second == Op::GetLocal && third >= Op::Add && third <= Op::Div && fourth == Op::SetLocal) {
          return fused(kIntLocalAddSetLocal, Op::Add, *third);
        }
        if (second == Op::Return) return kIntReturn;
        if (second == Op::GetLocal && third == Op::Mul) return kIntTimesLocal;
        if (second && is_comparison(*second)) {
          if (third == Op::JumpIfFalse) return fused(kConstCompareJumpEq, Op::Eq, *second);
          if (third == Op::AndJump || third == Op::OrJump) {
            const bool into_jump = lands_on_jump_if_false(start_after(at, 2));
            const Fused first = third == Op::AndJump ? (into_jump ? kConstCompareAndJumpIntoJumpEq : kConstCompareAndJumpEq)
                                                     : (into_jump ? kConstCompareOrJumpIntoJumpEq : kConstCompareOrJumpEq);
            return fused(first, Op::Eq, *second);
          }
          if (third == Op::ToBool && fourth == Op::JumpIfFalse) {
            return fused(kConstCompareToBoolJumpEq, Op::Eq, *second);
          }
        }
        if (is_sum_or_product(second) && third == Op::SetLocal) return fused(kConstIntAddSetLocal, Op::Add, *second);
        if (second && is_operator(*second)) return fused(kConstIntAdd, Op::Add, *second);
        break;
      case Op::PushSelf:
        if (second == Op::GetField && !names_size(start_after(at, 1))) return kSelfField;
        if (second == Op::RefField && third == Op::Store) return kSelfFieldStore;
        if (second == Op::RefField && (third == Op::Inc || third == Op::Dec)) return kSelfFieldIncDec;
        break;
      case Op::PushLevel:
        if (second == Op::GetField && !names_size(start_after(at, 1))) return kLevelField;
        if (second == Op::RefField && third == Op::Store) return kLevelFieldStore;
        if (second == Op::RefField && (third == Op::Inc || third == Op::Dec)) return kLevelFieldIncDec;
        break;
      case Op::AndJump:
        if (lands_on_jump_if_false(at)) return kAndJumpIntoJump;
        break;
      case Op::OrJump:
        if (lands_on_jump_if_false(at)) return kOrJumpIntoJump;
        break;
      case Op::ToBool:
        if (second == Op::JumpIfFalse) return kToBoolJump;
        break;
      case Op::PushFloat:
        if (second == Op::GetLocal && third >= Op::Add && third <= Op::Div && fourth == Op::SetLocal) {
          return fused(kFloatLocalAddSetLocal, Op::Add, *third);
        }
        if (second == Op::GetLocal && third == Op::Mul) return kFloatTimesLocal;
        if (is_sum_or_product(second) && third == Op::SetLocal) {
          return fused(kConstFloatAddSetLocal, Op::Add, *second);
        }
        if (second >= Op::Add && second <= Op::Div) return fused(kConstFloatAdd, Op::Add, *second);
        if (second && is_ordering(*second)) return fused(kConstFloatLt, Op::Lt, *second);
        break;
      case Op::Add:
      case Op::Sub:
        if (second == Op::SetLocal) return op == Op::Add ? kAddSetLocal : kSubSetLocal;
        if (second == Op::Return && op == Op::Add) return kAddReturn;
        break;
      case Op::GetLocal:
        return choose_after_local(at, second, third, fourth);
      default:
        break;
    }
    return code[at];
  }

  // Whether the local at `at` and the two values after it are `a + b * c` or `a - b * c` stored into a
  // local: the third and fourth instructions are a GetLocal and Mul, then Add or Sub, then SetLocal.
  bool is_product_sum(std::optional<Op> third, std::optional<Op> fourth, std::size_t at) const {
    const auto fifth = op_after(at, 4);
    return third == Op::GetLocal && fourth == Op::Mul && (fifth == Op::Add || fifth == Op::Sub) &&
           op_after(at, 5) == Op::SetLocal;
  }

  // Whether the `operands` instructions from `at` (a field read, then the other side) are followed by Add or
  // Sub and a store into a local's field: `o.x = o.x + o.dx`, `o.x += o.dx`, `e.health = e.health - 1`.
  bool is_field_sum_store(std::size_t at, int operands) const {
    const auto op = op_after(at, operands);
    return (op == Op::Add || op == Op::Sub) && op_after(at, operands + 1) == Op::RefLocal &&
           op_after(at, operands + 2) == Op::RefField && op_after(at, operands + 3) == Op::Store;
  }

  std::uint8_t choose_after_local(std::size_t at, std::optional<Op> second, std::optional<Op> third,
                                  std::optional<Op> fourth) const {
    const auto fused = [](Fused first, Op first_op, Op op) {
      return static_cast<std::uint8_t>(first + (static_cast<int>(op) - static_cast<int>(first_op)));
    };
    const std::uint8_t plain = code[at];
    if (second == Op::CallFunc) {
      const std::uint8_t flags = code[start_after(at, 1) + bytecode::operand_offset(Op::CallFunc, 0)];
      return flags == bytecode::kCallHasSelf ? static_cast<std::uint8_t>(kLocalMethodCall) : plain;
    }
    if (second == Op::PushInt) {
      if (!third || !is_operator(*third)) return plain;
      const std::size_t call = start_after(at, 3);
      if ((third == Op::Add || third == Op::Sub) && fourth == Op::CallFunc &&
          code[call + bytecode::operand_offset(Op::CallFunc, 0)] == 0 &&
          code[call + bytecode::operand_offset(Op::CallFunc, 2)] == 1) {
        return kLocalIntCall;
      }
      // An equality jump compares plainly; a constant beyond a float's exact ints (rare) is compared as a
      // float by the pushing form instead.
      const bool exact = is_exact_float(util::load_le<std::int32_t>(
          code.data() + start_after(at, 1) + bytecode::operand_offset(Op::PushInt, 0)));
      if (is_comparison(*third) && fourth == Op::JumpIfFalse && (is_ordering(*third) || exact)) {
        return fused(kLocalCompareJumpEq, Op::Eq, *third);
      }
      if ((third == Op::Eq || third == Op::Ne) && fourth == Op::JumpIfTrue && exact) {
        return fused(kLocalCompareJumpTrueEq, Op::Eq, *third);
      }
      if (is_sum_or_product(third) && fourth == Op::SetLocal) return fused(kLocalIntAddSetLocal, Op::Add, *third);
      if ((third == Op::Div || third == Op::Mod) && fourth == Op::SetLocal) {
        return fused(kLocalIntDivSetLocal, Op::Div, *third);
      }
      return fused(kLocalIntAdd, Op::Add, *third);
    }
    if (second == Op::PushFloat) {
      if (is_product_sum(third, fourth, at)) return fused(kConstProductAddSetLocal, Op::Add, *op_after(at, 4));
      if (third && is_ordering(*third)) {
        return fourth == Op::JumpIfFalse ? fused(kLocalFloatCompareJumpLt, Op::Lt, *third)
                                           : fused(kLocalFloatLt, Op::Lt, *third);
      }
      if (is_sum_or_product(third) && fourth == Op::SetLocal) return fused(kLocalFloatAddSetLocal, Op::Add, *third);
      if (third == Op::Div && fourth == Op::SetLocal) return kLocalFloatDivSetLocal;
      if (third >= Op::Add && third <= Op::Div) return fused(kLocalFloatAdd, Op::Add, *third);
      return plain;
    }
    if (second == Op::GetField) {
      if (names_size(start_after(at, 1))) return kLocalSize;
      if (third == Op::PushInt && is_field_sum_store(at, 3)) return kFieldSumStore;
      // The handler tells the two forms apart by the second read's LocalField, so it must be one.
      if (third == Op::GetLocal && fourth == Op::GetField && is_field_sum_store(at, 4) &&
          choose(start_after(at, 2)) == kLocalField) {
        return kFieldSumStore;
      }
      return kLocalField;
    }
    if (second == Op::Return) return kLocalReturn;
    if (second == Op::SetLocal) return kLocalToLocal;
    if (is_arithmetic(second)) return fused(kTopLocalAdd, Op::Add, *second);
    if (second == Op::RefLocal) {
      return third == Op::RefIndex && fourth == Op::Store ? static_cast<std::uint8_t>(kKeyIndexStore) : plain;
    }
    if (second != Op::GetLocal) return plain;
    if (third == Op::GetLocal && fourth == Op::GetIndex && op_after(at, 4) == Op::Add &&
        op_after(at, 5) == Op::SetLocal) {
      return kLocalElementAddSetLocal;
    }
    if (is_product_sum(third, fourth, at)) return fused(kLocalProductAddSetLocal, Op::Add, *op_after(at, 4));
    if (third == Op::GetField && names_size(start_after(at, 2)) && fourth && is_ordering(*fourth) &&
        op_after(at, 4) == Op::JumpIfFalse) {
      return fused(kLocalSizeCompareJumpLt, Op::Lt, *fourth);
    }
    if (third == Op::GetIndex) return fourth == Op::SetLocal ? kLocalIndexToLocal : kLocalLocalIndex;
    if (third && is_ordering(*third) && fourth == Op::JumpIfFalse) {
      return fused(kLocalLocalCompareJumpLt, Op::Lt, *third);
    }
    if (is_arithmetic(third)) {
      return fused(fourth == Op::SetLocal ? kLocalLocalAddSetLocal : kLocalLocalAdd, Op::Add, *third);
    }
    // A pair of locals, unless the second begins a longer sequence of its own, which the pair would skip;
    // a local then a local's arithmetic with a constant is run as one.
    const std::uint8_t next = choose(start_after(at, 1));
    if (next >= kLocalIntAdd && next <= kLocalIntMod) {
      return static_cast<std::uint8_t>(kLocalThenLocalIntAdd + (next - kLocalIntAdd));
    }
    if (next >= kLocalFloatAdd && next <= kLocalFloatDiv) {
      return static_cast<std::uint8_t>(kLocalThenLocalFloatAdd + (next - kLocalFloatAdd));
    }
    if (next >= kLocalLocalAdd && next <= kLocalLocalMod) {
      return static_cast<std::uint8_t>(kLocalThenLocalLocalAdd + (next - kLocalLocalAdd));
    }
    return next == static_cast<std::uint8_t>(Op::GetLocal) || next == kLocalLocal ? static_cast<std::uint8_t>(kLocalLocal)
                                                                                  : plain;
  }
};

}  // namespace

std::vector<std::uint8_t> quicken(std::span<const std::uint8_t> code, std::optional<std::uint32_t> size_string) {
  const CodeWalk walk{code, size_string};
  std::vector<std::uint8_t> out(code.begin(), code.end());
  static_assert(bytecode::operand_offset(Op::GetLocal, 0) == bytecode::operand_offset(Op::RefLocal, 0));
  constexpr std::size_t kLocalAt = bytecode::operand_offset(Op::GetLocal, 0);
  const auto names_local = [&](std::size_t at) {
    const Op op = static_cast<Op>(code[at]);
    return op == Op::GetLocal || op == Op::RefLocal;
  };
  // A fused instruction reads a local after its first one by its byte offset where that one begins a fused
  // instruction too, so the whole function is fused or none of it.
  for (std::size_t at = 0; at < code.size(); at = walk.start_after(at, 1)) {
    if (names_local(at) && util::load_le<std::uint16_t>(code.data() + at + kLocalAt) > kMostFusedLocal) return out;
  }
  for (std::size_t at = 0; at < code.size(); at = walk.start_after(at, 1)) {
    out[at] = walk.choose(at);
    if (out[at] == code[at] || !names_local(at)) continue;
    const auto index = util::load_le<std::uint16_t>(code.data() + at + kLocalAt);
    const auto offset = static_cast<std::uint16_t>(index * kLocalBytes);
    std::memcpy(out.data() + at + kLocalAt, &offset, sizeof offset);
  }
  return out;
}

}  // namespace gsc::interp
