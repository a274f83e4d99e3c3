// The fused instructions of the VM's copy of the code: common sequences of plain instructions that the
// quickening pass marks and the interpreter runs as one. Shared by the two, nothing else.
#pragma once

#include <cstdint>
#include <optional>

#include "gsc/bytecode.h"

namespace gsc::interp {

// Instructions made of several plain ones, written over the first one's opcode byte in the VM's copy of the
// code (see quicken). The following instructions stay as they were, so a jump into the middle of a
// sequence still lands on plain instructions, and offsets (hence error lines) do not change. The operator
// of a local-and-constant sequence is part of the fused opcode, so that its handler computes one operator
// and needs no second dispatch on it.
//
// Name, and the sequence it stands for. The LocalInt and LocalCompareJump rows stand in operator order
// (Add to Ge and Eq to Ge), since quicken numbers them from the operator.
#define ORVIK_GSC_FUSED(X)                                                                            \
  X(LocalIntAdd)          /* GetLocal, PushInt, Add */                                                \
  X(LocalIntSub)                                                                                      \
  X(LocalIntMul)                                                                                      \
  X(LocalIntDiv)                                                                                      \
  X(LocalIntMod)                                                                                      \
  X(LocalIntBitAnd)                                                                                   \
  X(LocalIntBitOr)                                                                                    \
  X(LocalIntBitXor)                                                                                   \
  X(LocalIntShl)                                                                                      \
  X(LocalIntShr)                                                                                      \
  X(LocalIntEq)                                                                                       \
  X(LocalIntNe)                                                                                       \
  X(LocalIntLt)                                                                                       \
  X(LocalIntLe)                                                                                       \
  X(LocalIntGt)                                                                                       \
  X(LocalIntGe)                                                                                       \
  X(LocalCompareJumpEq)   /* GetLocal, PushInt, Eq..Ge, JumpIfFalse */                                \
  X(LocalCompareJumpNe)                                                                               \
  X(LocalCompareJumpLt)                                                                               \
  X(LocalCompareJumpLe)                                                                               \
  X(LocalCompareJumpGt)                                                                               \
  X(LocalCompareJumpGe)                                                                               \
  X(LocalCompareJumpTrueEq) /* GetLocal, PushInt, Eq or Ne, JumpIfTrue: a switch's case */            \
  X(LocalCompareJumpTrueNe)                                                                           \
  X(LocalLocalCompareJumpLt) /* GetLocal, GetLocal, Lt..Ge, JumpIfFalse */                            \
  X(LocalLocalCompareJumpLe)                                                                          \
  X(LocalLocalCompareJumpGt)                                                                          \
  X(LocalLocalCompareJumpGe)                                                                          \
  X(ConstIntAdd)          /* PushInt, Add..Ge: the stack's top against a constant */                  \
  X(ConstIntSub)                                                                                      \
  X(ConstIntMul)                                                                                      \
  X(ConstIntDiv)                                                                                      \
  X(ConstIntMod)                                                                                      \
  X(ConstIntBitAnd)                                                                                   \
  X(ConstIntBitOr)                                                                                    \
  X(ConstIntBitXor)                                                                                   \
  X(ConstIntShl)                                                                                      \
  X(ConstIntShr)                                                                                      \
  X(ConstIntEq)                                                                                       \
  X(ConstIntNe)                                                                                       \
  X(ConstIntLt)                                                                                       \
  X(ConstIntLe)                                                                                       \
  X(ConstIntGt)                                                                                       \
  X(ConstIntGe)                                                                                       \
  X(ConstFloatAdd)        /* PushFloat, Add..Div or Lt..Ge (Mod and the int-only ones fall back) */   \
  X(ConstFloatSub)                                                                                    \
  X(ConstFloatMul)                                                                                    \
  X(ConstFloatDiv)                                                                                    \
  X(ConstFloatLt)                                                                                     \
  X(ConstFloatLe)                                                                                     \
  X(ConstFloatGt)                                                                                     \
  X(ConstFloatGe)                                                                                     \
  X(LocalFloatAdd)        /* GetLocal, PushFloat, Add..Div or Lt..Ge */                               \
  X(LocalFloatSub)                                                                                    \
  X(LocalFloatMul)                                                                                    \
  X(LocalFloatDiv)                                                                                    \
  X(LocalFloatLt)                                                                                     \
  X(LocalFloatLe)                                                                                     \
  X(LocalFloatGt)                                                                                     \
  X(LocalFloatGe)                                                                                     \
  X(LocalFloatCompareJumpLt) /* GetLocal, PushFloat, Lt..Ge, JumpIfFalse */                           \
  X(LocalFloatCompareJumpLe)                                                                          \
  X(LocalFloatCompareJumpGt)                                                                          \
  X(LocalFloatCompareJumpGe)                                                                          \
  X(LocalSizeCompareJumpLt) /* GetLocal, GetLocal, GetField "size", Lt..Ge, JumpIfFalse */          \
  X(LocalSizeCompareJumpLe)                                                                           \
  X(LocalSizeCompareJumpGt)                                                                           \
  X(LocalSizeCompareJumpGe)                                                                           \
  X(KeyIndexStore)        /* GetLocal, RefLocal, RefIndex, Store: `a[k] = v` of local k and a */      \
  X(ConstCompareJumpEq)   /* PushInt, Eq..Ge, JumpIfFalse */                                          \
  X(ConstCompareJumpNe)                                                                               \
  X(ConstCompareJumpLt)                                                                               \
  X(ConstCompareJumpLe)                                                                               \
  X(ConstCompareJumpGt)                                                                               \
  X(ConstCompareJumpGe)                                                                               \
  X(ConstCompareAndJumpEq) /* PushInt, Eq..Ge, AndJump: a test on the left of `&&` */                \
  X(ConstCompareAndJumpNe)                                                                            \
  X(ConstCompareAndJumpLt)                                                                            \
  X(ConstCompareAndJumpLe)                                                                            \
  X(ConstCompareAndJumpGt)                                                                            \
  X(ConstCompareAndJumpGe)                                                                            \
  X(ConstCompareOrJumpEq) /* PushInt, Eq..Ge, OrJump: a test on the left of `||` */                   \
  X(ConstCompareOrJumpNe)                                                                             \
  X(ConstCompareOrJumpLt)                                                                             \
  X(ConstCompareOrJumpLe)                                                                             \
  X(ConstCompareOrJumpGt)                                                                             \
  X(ConstCompareOrJumpGe)                                                                             \
  X(ConstCompareAndJumpIntoJumpEq) /* ConstCompareAndJump.. landing on a JumpIfFalse: `if (a == 1 && b)` */ \
  X(ConstCompareAndJumpIntoJumpNe)                                                                    \
  X(ConstCompareAndJumpIntoJumpLt)                                                                    \
  X(ConstCompareAndJumpIntoJumpLe)                                                                    \
  X(ConstCompareAndJumpIntoJumpGt)                                                                    \
  X(ConstCompareAndJumpIntoJumpGe)                                                                    \
  X(ConstCompareOrJumpIntoJumpEq) /* ConstCompareOrJump.. landing on a JumpIfFalse: `if (a == 1 || b)` */ \
  X(ConstCompareOrJumpIntoJumpNe)                                                                     \
  X(ConstCompareOrJumpIntoJumpLt)                                                                     \
  X(ConstCompareOrJumpIntoJumpLe)                                                                     \
  X(ConstCompareOrJumpIntoJumpGt)                                                                     \
  X(ConstCompareOrJumpIntoJumpGe)                                                                     \
  X(AndJumpIntoJump)      /* AndJump landing on a JumpIfFalse: the left of `&&` in a condition */      \
  X(OrJumpIntoJump)       /* OrJump landing on a JumpIfFalse */                                        \
  X(ConstCompareToBoolJumpEq) /* PushInt, Eq..Ge, ToBool, JumpIfFalse: the right of `&&`, `||` */    \
  X(ConstCompareToBoolJumpNe)                                                                         \
  X(ConstCompareToBoolJumpLt)                                                                         \
  X(ConstCompareToBoolJumpLe)                                                                         \
  X(ConstCompareToBoolJumpGt)                                                                         \
  X(ConstCompareToBoolJumpGe)                                                                         \
  X(ToBoolJump)           /* ToBool, JumpIfFalse: the jump alone tests the same truth */              \
  X(LocalLocal)           /* GetLocal, GetLocal */                                                    \
  X(LocalToLocal)         /* GetLocal, SetLocal: `a = b` */                                           \
  X(IntTimesLocal)        /* PushInt, GetLocal, Mul: `2 * x` */                                       \
  X(FloatTimesLocal)      /* PushFloat, GetLocal, Mul: `9.8 * dt` */                                  \
  X(LocalLocalIndex)      /* GetLocal, GetLocal, GetIndex */                                          \
  X(LocalElementAddSetLocal) /* GetLocal, GetLocal, GetLocal, GetIndex, Add, SetLocal: `s += a[i]` */     \
  X(LocalField)           /* GetLocal, GetField */                                                    \
  X(LocalThenLocalIntAdd) /* GetLocal, then LocalIntAdd..LocalIntMod: `x + y % 7` */                    \
  X(LocalThenLocalIntSub)                                                                             \
  X(LocalThenLocalIntMul)                                                                             \
  X(LocalThenLocalIntDiv)                                                                             \
  X(LocalThenLocalIntMod)                                                                             \
  X(LocalThenLocalFloatAdd) /* GetLocal, then LocalFloatAdd..LocalFloatDiv: `v + x * 0.5` */          \
  X(LocalThenLocalFloatSub)                                                                           \
  X(LocalThenLocalFloatMul)                                                                           \
  X(LocalThenLocalFloatDiv)                                                                           \
  X(LocalThenLocalLocalAdd) /* GetLocal, then LocalLocalAdd..LocalLocalMod: `r + x / r` */            \
  X(LocalThenLocalLocalSub)                                                                           \
  X(LocalThenLocalLocalMul)                                                                           \
  X(LocalThenLocalLocalDiv)                                                                           \
  X(LocalThenLocalLocalMod)                                                                           \
  X(LocalLocalAddSetLocal) /* GetLocal, GetLocal, Add..Mod, SetLocal: `t = a % b` */                  \
  X(LocalLocalSubSetLocal)                                                                            \
  X(LocalLocalMulSetLocal)                                                                            \
  X(LocalLocalDivSetLocal)                                                                            \
  X(LocalLocalModSetLocal)                                                                            \
  X(IntLocalAddSetLocal)   /* PushInt, GetLocal, Add..Div, SetLocal: `x = 1 - y` */                   \
  X(IntLocalSubSetLocal)                                                                              \
  X(IntLocalMulSetLocal)                                                                              \
  X(IntLocalDivSetLocal)                                                                              \
  X(FloatLocalAddSetLocal) /* PushFloat, GetLocal, Add..Div, SetLocal: `y = 0.0 - y` */               \
  X(FloatLocalSubSetLocal)                                                                            \
  X(FloatLocalMulSetLocal)                                                                            \
  X(FloatLocalDivSetLocal)                                                                            \
  X(LocalIntDivSetLocal)   /* GetLocal, PushInt, Div or Mod, SetLocal: `x = y / 4` */                 \
  X(LocalIntModSetLocal)                                                                              \
  X(LocalFloatDivSetLocal) /* GetLocal, PushFloat, Div, SetLocal */                                   \
  X(LocalLocalAdd)         /* GetLocal, GetLocal, Add..Mod: `a * b` inside an expression */           \
  X(LocalLocalSub)                                                                                    \
  X(LocalLocalMul)                                                                                    \
  X(LocalLocalDiv)                                                                                    \
  X(LocalLocalMod)                                                                                    \
  X(TopLocalAdd)           /* GetLocal, Add..Mod: the stack's top and a local, `(...) * x` */         \
  X(TopLocalSub)                                                                                      \
  X(TopLocalMul)                                                                                      \
  X(TopLocalDiv)                                                                                      \
  X(TopLocalMod)                                                                                      \
  X(LocalProductAddSetLocal) /* GetLocal, GetLocal, GetLocal, Mul, Add or Sub, SetLocal: `p = p + v * dt` */ \
  X(LocalProductSubSetLocal)                                                                          \
  X(ConstProductAddSetLocal) /* GetLocal, PushFloat, GetLocal, Mul, Add or Sub, SetLocal: `v = v - 9.8 * dt` */ \
  X(ConstProductSubSetLocal)                                                                          \
  X(LocalReturn)          /* GetLocal, Return */                                                      \
  X(LocalIncDec)          /* RefLocal, Inc or Dec */                                                  \
  X(LocalIncDecJump)      /* RefLocal, Inc or Dec, Jump */                                            \
  X(LocalIndexStore)      /* RefLocal, RefIndex, Store */                                             \
  X(LocalFieldStore)      /* RefLocal, RefField, Store */                                             \
  X(LocalFieldIncDec)     /* RefLocal, RefField, Inc or Dec */                                        \
  X(AddSetLocal)          /* Add, SetLocal */                                                         \
  X(SubSetLocal)          /* Sub, SetLocal */                                                         \
  X(AddReturn)            /* Add, Return */                                                           \
  X(LocalIntCall)         /* GetLocal, PushInt, Add or Sub, CallFunc of one argument, no flags */       \
  X(LocalMethodCall)      /* GetLocal, CallFunc naming self, no thread: `x method(a)` of a local x */    \
  X(ConstIntAddSetLocal)  /* PushInt, Add..Mul, SetLocal: `x = <top> + 1` */                          \
  X(ConstIntSubSetLocal)                                                                              \
  X(ConstIntMulSetLocal)                                                                              \
  X(ConstFloatAddSetLocal) /* PushFloat, Add..Mul, SetLocal */                                        \
  X(ConstFloatSubSetLocal)                                                                            \
  X(ConstFloatMulSetLocal)                                                                            \
  X(LocalIntAddSetLocal)  /* GetLocal, PushInt, Add..Mul, SetLocal: `x = y + 1` */                    \
  X(LocalIntSubSetLocal)                                                                              \
  X(LocalIntMulSetLocal)                                                                              \
  X(LocalFloatAddSetLocal) /* GetLocal, PushFloat, Add..Mul, SetLocal */                              \
  X(LocalFloatSubSetLocal)                                                                            \
  X(LocalFloatMulSetLocal)                                                                            \
  X(LocalSize)            /* GetLocal, GetField "size" */                                             \
  X(SelfField)            /* PushSelf, GetField other than "size" */                                  \
  X(SelfFieldStore)       /* PushSelf, RefField, Store */                                             \
  X(SelfFieldIncDec)      /* PushSelf, RefField, Inc or Dec */                                        \
  X(LevelField)           /* PushLevel, GetField other than "size" */                                 \
  X(LevelFieldStore)      /* PushLevel, RefField, Store */                                            \
  X(LevelFieldIncDec)     /* PushLevel, RefField, Inc or Dec */                                       \
  X(IntReturn)            /* PushInt, Return */                                                       \
  X(LocalIndexToLocal)    /* GetLocal, GetLocal, GetIndex, SetLocal: `x = a[i]` */                   \
  X(FieldSumStore)        /* GetLocal, GetField, then GetLocal, GetField or PushInt, then Add or Sub, */ \
                          /* RefLocal, RefField, Store: `o.x += o.dx`, `e.health = e.health - 1` */

enum Fused : std::uint8_t {
  kFusedBefore = kOpCount - 1,
#define ORVIK_GSC_FUSED_ENUM(name) k##name,
  ORVIK_GSC_FUSED(ORVIK_GSC_FUSED_ENUM)
#undef ORVIK_GSC_FUSED_ENUM
  kFusedEnd,
  kExitOpcode = kFusedEnd,  // not an instruction: the run leaves
};
static_assert(kLocalIntGe - kLocalIntAdd == static_cast<int>(Op::Ge) - static_cast<int>(Op::Add));
static_assert(kLocalCompareJumpGe - kLocalCompareJumpEq == static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq));
static_assert(kLocalLocalCompareJumpGe - kLocalLocalCompareJumpLt ==
              static_cast<int>(Op::Ge) - static_cast<int>(Op::Lt));
static_assert(kConstIntGe - kConstIntAdd == static_cast<int>(Op::Ge) - static_cast<int>(Op::Add));
static_assert(kConstFloatDiv - kConstFloatAdd == static_cast<int>(Op::Div) - static_cast<int>(Op::Add) &&
              kConstFloatGe - kConstFloatLt == static_cast<int>(Op::Ge) - static_cast<int>(Op::Lt));
static_assert(kLocalFloatDiv - kLocalFloatAdd == static_cast<int>(Op::Div) - static_cast<int>(Op::Add) &&
              kLocalFloatGe - kLocalFloatLt == static_cast<int>(Op::Ge) - static_cast<int>(Op::Lt) &&
              kLocalFloatCompareJumpGe - kLocalFloatCompareJumpLt ==
                  static_cast<int>(Op::Ge) - static_cast<int>(Op::Lt));
static_assert(kLocalSizeCompareJumpGe - kLocalSizeCompareJumpLt == static_cast<int>(Op::Ge) - static_cast<int>(Op::Lt));
static_assert(kLocalCompareJumpTrueNe - kLocalCompareJumpTrueEq == static_cast<int>(Op::Ne) - static_cast<int>(Op::Eq));
static_assert(kConstCompareJumpGe - kConstCompareJumpEq == static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq) &&
              kConstCompareAndJumpGe - kConstCompareAndJumpEq == static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq) &&
              kConstCompareOrJumpGe - kConstCompareOrJumpEq == static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq) &&
              kConstCompareAndJumpIntoJumpGe - kConstCompareAndJumpIntoJumpEq ==
                  static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq) &&
              kConstCompareOrJumpIntoJumpGe - kConstCompareOrJumpIntoJumpEq ==
                  static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq) &&
              kConstCompareToBoolJumpGe - kConstCompareToBoolJumpEq ==
                  static_cast<int>(Op::Ge) - static_cast<int>(Op::Eq));
static_assert(kConstIntMulSetLocal - kConstIntAddSetLocal == static_cast<int>(Op::Mul) - static_cast<int>(Op::Add) &&
              kConstFloatMulSetLocal - kConstFloatAddSetLocal == static_cast<int>(Op::Mul) - static_cast<int>(Op::Add) &&
              kLocalIntMulSetLocal - kLocalIntAddSetLocal == static_cast<int>(Op::Mul) - static_cast<int>(Op::Add) &&
              kLocalFloatMulSetLocal - kLocalFloatAddSetLocal == static_cast<int>(Op::Mul) - static_cast<int>(Op::Add));
static_assert(kLocalThenLocalIntMod - kLocalThenLocalIntAdd == kLocalIntMod - kLocalIntAdd &&
              kLocalThenLocalFloatDiv - kLocalThenLocalFloatAdd == kLocalFloatDiv - kLocalFloatAdd &&
              kLocalThenLocalLocalMod - kLocalThenLocalLocalAdd == kLocalLocalMod - kLocalLocalAdd);
static_assert(kLocalLocalModSetLocal - kLocalLocalAddSetLocal == static_cast<int>(Op::Mod) - static_cast<int>(Op::Add) &&
              kIntLocalDivSetLocal - kIntLocalAddSetLocal == static_cast<int>(Op::Div) - static_cast<int>(Op::Add) &&
              kFloatLocalDivSetLocal - kFloatLocalAddSetLocal == static_cast<int>(Op::Div) - static_cast<int>(Op::Add) &&
              kLocalIntModSetLocal - kLocalIntDivSetLocal == static_cast<int>(Op::Mod) - static_cast<int>(Op::Div) &&
              kLocalLocalMod - kLocalLocalAdd == static_cast<int>(Op::Mod) - static_cast<int>(Op::Add) &&
              kTopLocalMod - kTopLocalAdd == static_cast<int>(Op::Mod) - static_cast<int>(Op::Add) &&
              kLocalProductSubSetLocal - kLocalProductAddSetLocal == static_cast<int>(Op::Sub) - static_cast<int>(Op::Add) &&
              kConstProductSubSetLocal - kConstProductAddSetLocal == static_cast<int>(Op::Sub) - static_cast<int>(Op::Add));
static_assert(kExitOpcode <= 0xFF, "fused opcodes are bytes");

// A fused instruction that begins with GetLocal or RefLocal has that local's operand written as the local's
// byte offset in its frame, the index times a value's size, which the interpreter adds to the locals'
// address as it is. A handler that reads a later local of its sequence reads it so exactly where that
// instruction begins a fused one of its own. Code that names a local whose offset would not fit the
// operand is not fused at all.
inline constexpr std::uint32_t kLocalBytes = 16;
inline constexpr std::uint32_t kMostFusedLocal = 0xFFFF / kLocalBytes;

constexpr bool is_operator(Op op) { return op >= Op::Add && op <= Op::Ge; }
// The operators whose result a fused instruction stores straight into a local.
constexpr bool is_sum_or_product(std::optional<Op> op) { return op >= Op::Add && op <= Op::Mul; }
// The operators that give a number of two numbers: Add to Mod.
constexpr bool is_arithmetic(std::optional<Op> op) { return op >= Op::Add && op <= Op::Mod; }
constexpr bool is_comparison(Op op) { return op >= Op::Eq && op <= Op::Ge; }
constexpr bool is_ordering(Op op) { return op >= Op::Lt && op <= Op::Ge; }

// Whether an int is a float exactly: under 2^24 in size. The equality operators compare ints as floats
// (16777216 == 16777217), and no int as large as 2^24 or larger rounds to one that is exact, so against an
// exact int the plain compare gives the same answer.
[[gnu::always_inline]] constexpr bool is_exact_float(std::int32_t i) {
  constexpr std::uint32_t kBelow = (1u << 24) - 1;
  return static_cast<std::uint32_t>(i) + kBelow <= 2 * kBelow;
}

}  // namespace gsc::interp
