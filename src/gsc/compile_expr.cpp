// Expressions and calls: values pushed in evaluation order, short-circuit jumps, the binding of call
// names to script functions or builtin ids, and the references that stores go through.
#include <bit>

#include <fmt/format.h>

#include "gsc/detail/function_compiler.h"
#include "gsc/parser.h"
#include "util/check.h"

namespace gsc::compiler {
namespace {

// The operand is the text's index in the program-wide pool, so two uses of the same text carry the
// same four bytes.
Status emit_text_operand(FunctionCompiler& fc, Op op, std::string_view text) {
  fc.emit(op);
  fc.emit_u32(fc.pool.intern(text));
  return {};
}

// Has to succeed before fc.animtree is dereferenced for PushAnimTree. It runs before anything is
// emitted for the node.
Status require_animtree(const FunctionCompiler& fc) {
  if (fc.animtree) return {};
  return fail(fc, CompileErrorKind::Semantic, "animation reference without a preceding #using_animtree");
}

Status compile_kind(FunctionCompiler& fc, const expr::Int& e) {
  fc.emit(Op::PushInt);
  fc.emit_i32(e.value);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Float& e) {
  fc.emit(Op::PushFloat);
  fc.emit_f32(e.value);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Str& e) {
  return emit_text_operand(fc, Op::PushStr, e.text);
}
Status compile_kind(FunctionCompiler& fc, const expr::LocStr& e) {
  return emit_text_operand(fc, Op::PushLocStr, e.text);
}
Status compile_kind(FunctionCompiler& fc, const expr::AnimRef& e) {
  if (auto status = require_animtree(fc); !status) return status;
  // Only the animation's name is encoded; the tree is known from the function.
  return emit_text_operand(fc, Op::PushAnimRef, e.name);
}
Status compile_kind(FunctionCompiler& fc, const expr::AnimTree&) {
  if (auto status = require_animtree(fc); !status) return status;
  return emit_text_operand(fc, Op::PushAnimTree, *fc.animtree);
}
Status compile_kind(FunctionCompiler& fc, const expr::Undefined&) {
  fc.emit(Op::PushUndefined);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::SelfRef&) {
  fc.emit(Op::PushSelf);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Level&) {
  fc.emit(Op::PushLevel);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Game&) {
  fc.emit(Op::PushGame);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::AnimGlobal&) {
  fc.emit(Op::PushAnimGlobal);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Local& e) {
  // Reading a name never assigned still gives it a slot (it reads as undefined).
  const auto slot = add_local(fc, e.name);
  if (!slot) return std::unexpected(slot.error());
  fc.emit(Op::GetLocal);
  fc.emit_u16(*slot);
  return {};
}
// Components are evaluated in reverse: (1, 2, 3) pushes 3, 2, 1, which leaves x on top for
// PushVector. Calls inside z therefore run before those inside x.
Status compile_kind(FunctionCompiler& fc, const expr::Vector& e) {
  for (const ExprBox* component : {&e.z, &e.y, &e.x}) {
    if (auto status = compile_expr(fc, **component); !status) return status;
  }
  fc.emit(Op::PushVector);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::EmptyArray&) {
  fc.emit(Op::PushEmptyArray);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Field& e) {
  if (auto status = compile_expr(fc, *e.object); !status) return status;
  return emit_text_operand(fc, Op::GetField, e.name);
}
// The index ends up above the object. compile_assign_target emits the pair the other way round for
// RefIndex, so the two orders must not be mixed up.
Status compile_kind(FunctionCompiler& fc, const expr::Index& e) {
  if (auto status = compile_expr(fc, *e.object); !status) return status;
  if (auto status = compile_expr(fc, *e.index); !status) return status;
  fc.emit(Op::GetIndex);
  return {};
}
// Builtins are not consulted, so the name must belong to a script function. Without a file the
// search starts at the current one; with a file, the path is first brought to the key form under
// which the sources are indexed.
Status compile_kind(FunctionCompiler& fc, const expr::FuncRef& e) {
  std::optional<std::string> path;
  if (e.file) path = parser::script_file_key(*e.file);
  const auto id = resolve_function(fc, path, e.name);
  if (!id) return std::unexpected(id.error());
  fc.emit(Op::PushFuncPtr);
  fc.emit_u32(*id);
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Call& e) { return compile_call(fc, e); }
Status compile_kind(FunctionCompiler& fc, const expr::Unary& e) {
  if (e.op == UnaryOp::Neg) {
    // Negative literals are folded: wrapping 32-bit negation, and the sign bit of a float.
    if (const auto* literal = std::get_if<expr::Int>(&e.operand->kind)) {
      fc.emit(Op::PushInt);
      // Unsigned subtraction avoids signed overflow: 5 becomes 0xFFFFFFFB, which reads back as -5,
      // and 0x80000000 stays 0x80000000.
      fc.emit_u32(0u - static_cast<std::uint32_t>(literal->value));
      return {};
    }
    if (const auto* literal = std::get_if<expr::Float>(&e.operand->kind)) {
      fc.emit(Op::PushFloat);
      // Flipping the bit also handles zero, where 0 - x would lose the sign: 0.0 becomes -0.0, and
      // 1.5 (0x3FC00000) becomes 0xBFC00000.
      fc.emit_u32(std::bit_cast<std::uint32_t>(literal->value) ^ 0x80000000u);
      return {};
    }
  }
  // Only a literal directly under the minus is folded. For a doubly negated 5 the inner node emits
  // PushInt -5 and the outer one still emits Neg.
  if (auto status = compile_expr(fc, *e.operand); !status) return status;
  // Relies on the unary opcodes starting at Op::Neg in the order of UnaryOp. Reordering one enum
  // alone would silently select another opcode.
  fc.emit(static_cast<Op>(static_cast<std::uint8_t>(Op::Neg) + static_cast<std::uint8_t>(e.op)));
  return {};
}
Status compile_kind(FunctionCompiler& fc, const expr::Binary& e) {
  if (auto status = compile_expr(fc, *e.left); !status) return status;
  if (e.op == BinaryOp::And || e.op == BinaryOp::Or) {
    // The length of the right side is not known yet, so the jump goes out with an empty operand
    // that is patched below. Its target lies behind ToBool, so on a short circuit the jump opcode
    // itself has to leave the result.
    const std::size_t jump = fc.emit_placeholder(e.op == BinaryOp::And ? Op::AndJump : Op::OrJump);
    if (auto status = compile_expr(fc, *e.right); !status) return status;
    fc.emit(Op::ToBool);
    fc.patch(jump, fc.here());
    return {};
  }
  // And and Or have returned above. The check guards the addition below, which finds the opcode by
  // its distance from Op::Add.
  ORVIK_CHECK(static_cast<std::uint8_t>(e.op) <= static_cast<std::uint8_t>(BinaryOp::Ge), "operator table");
  if (auto status = compile_expr(fc, *e.right); !status) return status;
  fc.emit(static_cast<Op>(static_cast<std::uint8_t>(Op::Add) + static_cast<std::uint8_t>(e.op)));
  return {};
}

// A child thread carries both thread bits, so code that tests kCallThread alone sees it too.
// Builtin calls have no flags byte.
std::uint8_t call_flags(const Call& call) {
  std::uint8_t flags = 0;
  if (call.mode != CallMode::Plain) flags |= bytecode::kCallThread;
  if (call.mode == CallMode::ChildThread) flags |= bytecode::kCallChildThread;
  if (call.object) flags |= bytecode::kCallHasSelf;
  return flags;
}

// The id is a function number for Script and an entry in one of the builtin tables for Builtin. It
// stays 0 for Pointer, whose target is computed at run time.
struct Binding {
  enum class Kind { Script, Pointer, Builtin } kind;
  std::uint32_t id = 0;
};

// Decides what a call refers to without emitting code, so compile_call can pick its layout and
// apply the developer rules before the first argument is compiled.
std::expected<Binding, CompileError> bind_callee(FunctionCompiler& fc, const Call& call) {
  if (const auto* qualified = std::get_if<callee::Qualified>(&call.callee)) {
    const auto id = resolve_function(fc, parser::script_file_key(qualified->file), qualified->name);
    if (!id) return std::unexpected(id.error());
    return Binding{Binding::Kind::Script, *id};
  }
  if (std::holds_alternative<callee::Pointer>(call.callee)) return Binding{Binding::Kind::Pointer};

  const std::string& name = std::get<callee::Name>(call.callee).name;
  // Builtins are skipped here: if a script function shares its name with a builtin, a threaded
  // call binds to the script function while a plain call binds to the builtin.
  if (call.mode != CallMode::Plain) {
    // Only script functions run as threads.
    const auto script = find_visible(fc.units, fc.file_index, name);
    if (!script) return fail(fc, CompileErrorKind::Semantic, fmt::format("builtin `{}` cannot be threaded", name));
    return Binding{Binding::Kind::Script, *script};
  }
  // A builtin wins over a script function of the same name (a path reaches the script function), so the
  // include search is needed only for names that are no builtin.
  const auto builtin = call.object ? builtins::method_id(fc.builtins, name) : builtins::function_id(fc.builtins, name);
  // Method and function ids come from separate tables, so the id means something only together
  // with call.object. compile_call tests call.object again for that reason.
  if (builtin) return Binding{Binding::Kind::Builtin, *builtin};
  if (const auto script = find_visible(fc.units, fc.file_index, name)) return Binding{Binding::Kind::Script, *script};
  return fail(fc, CompileErrorKind::UnknownFunction,
              fmt::format("unknown {} `{}`", call.object ? "method" : "function", name));
}

}  // namespace

// On success the code leaves one value on the stack, except when compile_call drops a call and
// sets nothing_pushed. A node type without a compile_kind overload stops the build here.
Status compile_expr(FunctionCompiler& fc, const Expr& expression) {
  return std::visit([&](const auto& node) { return compile_kind(fc, node); }, expression.kind);
}

// Last argument first: f(a, b, c) pushes c, b, a, so the first argument ends on top. Scripts can
// observe this order when arguments have side effects.
Status compile_args(FunctionCompiler& fc, const std::vector<Expr>& args) {
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
    if (auto status = compile_expr(fc, *arg); !status) return status;
  }
  return {};
}

// Binds the callee, then pushes the arguments, the object and, for a pointer call, the target, in
// that order from the bottom up. The call opcode and its operands come last.
Status compile_call(FunctionCompiler& fc, const Call& call) {
  fc.line = call.line;
  const bool discarded = fc.value_discarded;
  // Cleared before any nested expression is compiled. In the statement f(g()) the value of f is
  // dropped but that of g is used, so g must not see the flag.
  fc.value_discarded = false;
  // Keeps the cast to one byte below exact; 256 arguments would be encoded as 0.
  if (call.args.size() > kMaxArguments) return fail(fc, CompileErrorKind::Semantic, "parameter count exceeds 255");
  const auto binding = bind_callee(fc, call);
  if (!binding) return std::unexpected(binding.error());
  const auto arg_count = static_cast<std::uint8_t>(call.args.size());

  if (binding->kind != Binding::Kind::Builtin) {
    if (auto status = compile_args(fc, call.args); !status) return status;
    if (call.object) {
      if (auto status = compile_expr(fc, *call.object); !status) return status;
    }
    if (const auto* pointer = std::get_if<callee::Pointer>(&call.callee)) {
      if (auto status = compile_expr(fc, *pointer->target); !status) return status;
    }
    // Nested calls set fc.line to their own line, so it is put back for what follows.
    fc.line = call.line;
    if (binding->kind == Binding::Kind::Script) {
      fc.emit(Op::CallFunc);
      fc.emit_u8(call_flags(call));
      fc.emit_u32(binding->id);
    } else {
      // No id follows, because the target already lies on top of the stack.
      fc.emit(Op::CallPtr);
      fc.emit_u8(call_flags(call));
    }
    fc.emit_u8(arg_count);
    return {};
  }

  const auto id = static_cast<std::uint16_t>(binding->id);
  const bool developer_only = call.object ? builtins::is_developer_method(fc.builtins, id)
                                          : builtins::is_developer_function(fc.builtins, id);
  // Outside developer code such a call may stand only as a statement of its own. Using its value
  // is an error whether or not developer mode is on, so a script does not compile in one mode and
  // fail in the other.
  if (developer_only && !fc.in_developer_block) {
    if (!discarded) {
      return fail(fc, CompileErrorKind::Semantic,
                  "return value of developer command can not be accessed if not in a /# ... #/ comment");
    }
    // The arguments are checked like developer code even when the call is then left out.
    const std::size_t code_length = fc.code.size();
    const std::size_t line_count = fc.lines.size();
    fc.in_developer_block = true;
    auto status = compile_args(fc, call.args);
    // Plain false restores the earlier state, since this branch is entered only when the flag was
    // not set.
    fc.in_developer_block = false;
    if (!status) return status;
    if (!fc.developer) {
      // Cuts off the bytes and line entries of the arguments. Strings interned and slots assigned
      // on the way stay, so ids handed out since remain valid.
      fc.code.resize(code_length);
      fc.lines.resize(line_count);
      // Tells the expression statement to leave out its Pop, which would otherwise remove a value
      // that was never pushed.
      fc.nothing_pushed = true;
      return {};
    }
  } else if (auto status = compile_args(fc, call.args); !status) {
    return status;
  }
  if (call.object) {
    if (auto status = compile_expr(fc, *call.object); !status) return status;
  }
  fc.line = call.line;
  // No thread mode can be lost by leaving out the flags: bind_callee binds a threaded name to a
  // script function or fails.
  fc.emit(call.object ? Op::CallBuiltinMethod : Op::CallBuiltin);
  fc.emit_u16(id);
  fc.emit_u8(arg_count);
  return {};
}

namespace {

// Objects that name a place are followed as references, so a store reaches into them; anything else is
// computed as a value and its field or element is the place.
bool names_a_place(const Expr& e) {
  return std::holds_alternative<expr::Game>(e.kind) || std::holds_alternative<expr::Local>(e.kind) ||
         std::holds_alternative<expr::Field>(e.kind) || std::holds_alternative<expr::Index>(e.kind);
}

// Recurses with compile_assign_target down to the root of a chain. With a local a, the target
// a.b.c gives RefLocal a, RefField b, RefField c; with a call as the root, its value is pushed and
// RefField follows.
Status compile_owner(FunctionCompiler& fc, const Expr& owner) {
  return names_a_place(owner) ? compile_assign_target(fc, owner) : compile_expr(fc, owner);
}

}  // namespace

// Leaves a reference, not a value, for the Store, Inc or Dec that the caller emits next.
Status compile_assign_target(FunctionCompiler& fc, const Expr& target) {
  fc.line = target.line;
  if (std::holds_alternative<expr::Game>(target.kind)) {
    fc.emit(Op::RefGame);
    return {};
  }
  if (const auto* local = std::get_if<expr::Local>(&target.kind)) {
    // A name first seen as a target gets its slot here, so a[0] = 1 works without an earlier
    // assignment to a.
    const auto slot = add_local(fc, local->name);
    if (!slot) return std::unexpected(slot.error());
    fc.emit(Op::RefLocal);
    fc.emit_u16(*slot);
    return {};
  }
  if (const auto* field = std::get_if<expr::Field>(&target.kind)) {
    if (auto status = compile_owner(fc, *field->object); !status) return status;
    return emit_text_operand(fc, Op::RefField, field->name);
  }
  if (const auto* index = std::get_if<expr::Index>(&target.kind)) {
    // The index comes before the owner, so for a[i][j] the code evaluates j, then i, then emits
    // RefLocal a and two RefIndex.
    if (auto status = compile_expr(fc, *index->index); !status) return status;
    if (auto status = compile_owner(fc, *index->object); !status) return status;
    fc.emit(Op::RefIndex);
    return {};
  }
  // Literals, calls and a bare self or level end here.
  return fail(fc, CompileErrorKind::Semantic, "expression is not assignable");
}

}  // namespace gsc::compiler
