// Statements: control flow with patched forward jumps, the hidden slot of switch, and the event statements.
#include <fmt/format.h>

#include "gsc/detail/function_compiler.h"
#include "util/check.h"

namespace gsc::compiler {
namespace {

// Depends on BinaryOp listing its operators in the order of the opcodes from Op::Add on.
constexpr Op binary_opcode(BinaryOp op) {
  return static_cast<Op>(static_cast<std::uint8_t>(Op::Add) + static_cast<std::uint8_t>(op));
}

// Expects the value to be on the stack already. In a = b with two new names, b is compiled first
// and so gets the lower slot.
Status emit_store_to_local(FunctionCompiler& fc, std::string_view name) {
  const auto slot = add_local(fc, name);
  if (!slot) return std::unexpected(slot.error());
  fc.emit(Op::SetLocal);
  fc.emit_u16(*slot);
  return {};
}

// Stops at the first failure, so a function reports at most one error from its body.
Status compile_body(FunctionCompiler& fc, const std::vector<Stmt>& body) {
  for (const Stmt& statement : body) {
    if (auto status = compile_statement(fc, statement); !status) return status;
  }
  return {};
}

// Case labels are compared at run time, but only constants may stand there: integer and string literals,
// and any negation (a negative number is written as one).
bool is_constant_label(const Expr& label) {
  if (std::holds_alternative<expr::Int>(label.kind) || std::holds_alternative<expr::Str>(label.kind)) return true;
  const auto* unary = std::get_if<expr::Unary>(&label.kind);
  return unary != nullptr && unary->op == UnaryOp::Neg;
}

Status compile_kind(FunctionCompiler&, const stmt::Empty&) { return {}; }

Status compile_kind(FunctionCompiler& fc, const stmt::ExprStmt& s) {
  // Only compile_call reads this flag. For another kind of expression it stays false, and the
  // value is simply popped.
  fc.value_discarded = std::holds_alternative<expr::Call>(s.call.kind);
  auto status = compile_expr(fc, s.call);
  fc.value_discarded = false;
  if (!status) return status;
  // The flag is consumed here; left set, it would make the next expression statement skip a Pop it
  // needs.
  if (fc.nothing_pushed) {
    fc.nothing_pushed = false;
    return {};
  }
  // Without this, a call statement inside a loop would leave one more value on the stack on each
  // pass.
  fc.emit(Op::Pop);
  return {};
}

// Locals are read and written by slot; other targets go through a reference and Store. Both forms
// use up the value, so no Pop follows an assignment.
Status compile_kind(FunctionCompiler& fc, const stmt::Assign& s) {
  if (const auto* local = std::get_if<expr::Local>(&s.target.kind)) {
    if (!s.op) {
      if (auto status = compile_expr(fc, s.value); !status) return status;
      return emit_store_to_local(fc, local->name);
    }
    // The old value is read before the right side runs: x += f() becomes GetLocal x, the call,
    // Add, SetLocal x.
    const auto slot = add_local(fc, local->name);
    if (!slot) return std::unexpected(slot.error());
    fc.emit(Op::GetLocal);
    fc.emit_u16(*slot);
    if (auto status = compile_expr(fc, s.value); !status) return status;
    fc.emit(binary_opcode(*s.op));
    fc.emit(Op::SetLocal);
    fc.emit_u16(*slot);
    return {};
  }
  if (!s.op) {
    // The value goes below the reference, the order Store is given throughout. In a[i()] = f() the
    // call to f therefore runs before i.
    if (auto status = compile_expr(fc, s.value); !status) return status;
    if (auto status = compile_assign_target(fc, s.target); !status) return status;
    fc.emit(Op::Store);
    return {};
  }
  // The target is evaluated twice: once for its value, once for the place the result goes.
  if (auto status = compile_expr(fc, s.target); !status) return status;
  if (auto status = compile_expr(fc, s.value); !status) return status;
  fc.emit(binary_opcode(*s.op));
  // For o.n += 2 with a local o the code is GetLocal o, GetField n, PushInt 2, Add, RefLocal o,
  // RefField n, Store. In a[f()] += 1 the function f is called twice.
  if (auto status = compile_assign_target(fc, s.target); !status) return status;
  fc.emit(Op::Store);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::IncDec& s) {
  if (auto status = compile_assign_target(fc, s.target); !status) return status;
  // Only the sign of delta counts. The opcode works through the reference and, as a statement,
  // leaves nothing to pop.
  fc.emit(s.delta > 0 ? Op::Inc : Op::Dec);
  return {};
}

// A block opens no scope: names first used inside it keep their slot for the rest of the function.
Status compile_kind(FunctionCompiler& fc, const stmt::Block& s) { return compile_body(fc, s.body); }

Status compile_kind(FunctionCompiler& fc, const stmt::DevBlock& s) {
  // The block is dropped unchecked, so semantic errors inside it show up only in developer mode,
  // and names used only there take no slot.
  if (!fc.developer) return {};
  // Saved rather than reset to false, because the block may sit in another one or in a developer
  // function.
  const bool outer = fc.in_developer_block;
  fc.in_developer_block = true;
  auto status = compile_body(fc, s.body);
  fc.in_developer_block = outer;
  return status;
}

Status compile_kind(FunctionCompiler& fc, const stmt::If& s) {
  if (auto status = compile_expr(fc, s.condition); !status) return status;
  const std::size_t skip_then = fc.emit_placeholder(Op::JumpIfFalse);
  if (auto status = compile_statement(fc, *s.then_branch); !status) return status;
  if (!s.else_branch) {
    fc.patch(skip_then, fc.here());
    return {};
  }
  const std::size_t skip_else = fc.emit_placeholder(Op::Jump);
  // Patched after the jump over the else part has been emitted, so a false condition lands on the
  // first instruction of the else branch and not on that jump.
  fc.patch(skip_then, fc.here());
  if (auto status = compile_statement(fc, *s.else_branch); !status) return status;
  fc.patch(skip_else, fc.here());
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::While& s) {
  const std::size_t top = fc.here();
  if (auto status = compile_expr(fc, s.condition); !status) return status;
  const std::size_t exit = fc.emit_placeholder(Op::JumpIfFalse);
  // Pushed just before the body, whose break and continue statements add their jumps to it;
  // close_loop takes it off again.
  fc.loop_stack.push_back({});
  if (auto status = compile_statement(fc, *s.body); !status) return status;
  // Has to come before close_loop, which sends the exits to the current end of the code. In the
  // other order, leaving the loop would run into the jump back.
  fc.emit_jump_back(top);
  close_loop(fc, {exit}, top);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::For& s) {
  if (s.init) {
    if (auto status = compile_statement(fc, *s.init); !status) return status;
  }
  const std::size_t top = fc.here();
  // Stays empty when there is no condition; such a loop then ends by a break or by leaving the
  // function.
  std::vector<std::size_t> exits;
  if (s.condition) {
    if (auto status = compile_expr(fc, *s.condition); !status) return status;
    exits.push_back(fc.emit_placeholder(Op::JumpIfFalse));
  }
  fc.loop_stack.push_back({});
  if (auto status = compile_statement(fc, *s.body); !status) return status;
  // Continue jumps go here and not to the condition, otherwise continue in a counting loop would
  // skip the step and the counter would stand still.
  const std::size_t step = fc.here();
  if (s.step) {
    if (auto status = compile_statement(fc, *s.step); !status) return status;
  }
  fc.emit_jump_back(top);
  close_loop(fc, exits, step);
  return {};
}

// Emits all comparisons first and the bodies after them in source order, so a body without a break
// falls through into the next. The subject is kept in a slot instead of on the stack, so break,
// continue and return can leave without cleaning up.
Status compile_kind(FunctionCompiler& fc, const stmt::Switch& s) {
  if (auto status = compile_expr(fc, s.subject); !status) return status;
  if (fc.local_count >= kMaxLocals) return fail(fc, CompileErrorKind::Semantic, "too many local variables");
  // The slot is not entered in fc.locals, so no script name can reach it, and a nested switch gets
  // another one. The limit is checked here because add_local is bypassed.
  const auto slot = static_cast<std::uint16_t>(fc.local_count++);
  fc.emit(Op::SetLocal);
  fc.emit_u16(slot);

  std::vector<std::size_t> case_jumps;
  for (const SwitchItem& item : s.items) {
    const auto* label = std::get_if<SwitchItem::Case>(&item.item);
    if (label == nullptr) continue;
    fc.emit(Op::GetLocal);
    fc.emit_u16(slot);
    if (!is_constant_label(label->label)) return fail(fc, CompileErrorKind::Semantic, "case label must be a constant");
    if (auto status = compile_expr(fc, label->label); !status) return status;
    fc.emit(Op::Eq);
    // Recorded in label order; the second pass hands the jumps out in the same order.
    case_jumps.push_back(fc.emit_placeholder(Op::JumpIfTrue));
  }
  const std::size_t no_match = fc.emit_placeholder(Op::Jump);
  fc.loop_stack.push_back({.breaks = {}, .continues = {}, .is_switch = true});

  std::size_t next_case = 0;
  std::optional<std::size_t> default_position;
  for (const SwitchItem& item : s.items) {
    if (std::holds_alternative<SwitchItem::Case>(item.item)) {
      // Both passes walk the same items, so the n-th label met here owns the n-th jump. Adjacent
      // labels are patched to the same position.
      ORVIK_CHECK(next_case < case_jumps.size(), "one jump per case");
      fc.patch(case_jumps[next_case++], fc.here());
    } else if (std::holds_alternative<SwitchItem::Default>(item.item)) {
      default_position = fc.here();
    } else if (auto status = compile_statement(fc, std::get<Stmt>(item.item)); !status) {
      return status;
    }
  }
  // Without a default this is the end of the switch. The default may stand anywhere among the
  // cases, because it is tried only after all comparisons have failed.
  fc.patch(no_match, default_position.value_or(fc.here()));
  ORVIK_CHECK(!fc.loop_stack.empty() && fc.loop_stack.back().is_switch, "switch context");
  const LoopContext context = std::move(fc.loop_stack.back());
  fc.loop_stack.pop_back();
  for (const std::size_t jump : context.breaks) fc.patch(jump, fc.here());
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::Break&) {
  const std::size_t jump = fc.emit_placeholder(Op::Jump);
  if (fc.loop_stack.empty()) return fail(fc, CompileErrorKind::Semantic, "break outside loop or switch");
  // The innermost context takes the jump, be it a loop or a switch. Its target is set when that
  // context is closed.
  fc.loop_stack.back().breaks.push_back(jump);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::Continue&) {
  const std::size_t jump = fc.emit_placeholder(Op::Jump);
  // Walks outward past switches, so continue inside a switch acts on the loop around it.
  for (auto context = fc.loop_stack.rbegin(); context != fc.loop_stack.rend(); ++context) {
    if (!context->is_switch) {
      context->continues.push_back(jump);
      return {};
    }
  }
  return fail(fc, CompileErrorKind::Semantic, "continue outside loop");
}

Status compile_kind(FunctionCompiler& fc, const stmt::Return& s) {
  if (!s.value) {
    fc.emit(Op::ReturnUndefined);
    return {};
  }
  if (auto status = compile_expr(fc, *s.value); !status) return status;
  fc.emit(Op::Return);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::Wait& s) {
  if (auto status = compile_expr(fc, s.duration); !status) return status;
  fc.emit(Op::Wait);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::WaittillFrameEnd&) {
  fc.emit(Op::WaittillFrameEnd);
  return {};
}

Status compile_kind(FunctionCompiler& fc, const stmt::Event& s) {
  const std::size_t count = s.args.size();
  ORVIK_CHECK(count >= 1, "event statement without an event name");
  if (s.kind == EventKind::Endon) {
    if (count != 1) return fail(fc, CompileErrorKind::Semantic, "endon takes one event name");
  } else if (count > kMaxArguments + 1) {
    // The event name is not counted, hence the + 1 above; count - 1 then fits the one-byte
    // operand.
    return fail(fc, CompileErrorKind::Semantic, "parameter count exceeds 255");
  }
  if (s.kind == EventKind::Notify || s.kind == EventKind::WaittillMatch) {
    // Pushed last to first, as for a call. With only the name given, i starts at 0 and the loop
    // does not run, so the unsigned index never wraps.
    for (std::size_t i = count - 1; i >= 1; --i) {
      if (auto status = compile_expr(fc, s.args[i]); !status) return status;
    }
  }
  if (auto status = compile_expr(fc, s.args[0]); !status) return status;
  // The object ends on top, the event name below it and any arguments below that.
  if (auto status = compile_expr(fc, s.object); !status) return status;
  switch (s.kind) {
    case EventKind::Endon:
      fc.emit(Op::Endon);
      return {};
    case EventKind::Notify:
    case EventKind::WaittillMatch:
      fc.emit(s.kind == EventKind::Notify ? Op::Notify : Op::WaittillMatch);
      fc.emit_u8(static_cast<std::uint8_t>(count - 1));
      return {};
    case EventKind::Waittill:
      // The extra arguments of waittill are targets to be filled, not values to send, so they were
      // not pushed above and are handled after the opcode.
      break;
  }
  fc.emit(Op::Waittill);
  fc.emit_u8(static_cast<std::uint8_t>(count - 1));
  // The woken thread finds the received values on the stack, the first target's on top.
  for (std::size_t i = 1; i < count; ++i) {
    const Expr& target = s.args[i];
    if (const auto* local = std::get_if<expr::Local>(&target.kind)) {
      // Each store takes one value off, which brings the next target's value to the top; the
      // targets must be handled in ascending order.
      if (auto status = emit_store_to_local(fc, local->name); !status) return status;
      continue;
    }
    if (auto status = compile_assign_target(fc, target); !status) return status;
    fc.emit(Op::Store);
  }
  return {};
}

}  // namespace

// Marks the line before any code of the statement is emitted, so the line entry points at its
// first byte.
Status compile_statement(FunctionCompiler& fc, const Stmt& statement) {
  fc.mark_line(statement.line);
  return std::visit([&fc](const auto& node) { return compile_kind(fc, node); }, statement.kind);
}

// Ends the innermost loop: exits and breaks go to the current end of the code, continues to the
// given target, which is the condition for while and the step for for.
void close_loop(FunctionCompiler& fc, const std::vector<std::size_t>& exits, std::size_t continue_target) {
  ORVIK_CHECK(!fc.loop_stack.empty() && !fc.loop_stack.back().is_switch, "loop context");
  const LoopContext context = std::move(fc.loop_stack.back());
  fc.loop_stack.pop_back();
  for (const std::size_t jump : exits) fc.patch(jump, fc.here());
  for (const std::size_t jump : context.breaks) fc.patch(jump, fc.here());
  for (const std::size_t jump : context.continues) fc.patch(jump, continue_target);
}

}  // namespace gsc::compiler
