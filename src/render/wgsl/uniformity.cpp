// WGSL's uniformity analysis for the subset: builtins that take derivatives (implicit-level samples,
// dpdx, ...) must be called where every invocation of the quad takes the same path. Values carry a taint:
// "may be non-uniform" (fragment inputs, the results of those builtins), or a dependence on a parameter of
// the function or on the control flow it was called from; each function is summed up as what its callers
// must keep uniform and what its result depends on, callees first. Without errors only for the
// derivative_uniformity rule, which the directive can turn off.
#include <fmt/format.h>

#include "render/wgsl/detail/builtins.h"
#include "render/wgsl/detail/front.h"

namespace render::wgsl::detail {
namespace {

using Taint = std::uint64_t;
constexpr Taint kNonUniform = 1;
constexpr Taint kCallerFlow = Taint{1} << 63;
constexpr std::uint32_t kMaxParams = 62;
Taint param_bit(std::uint32_t i) { return i < kMaxParams ? Taint{1} << (i + 1) : kNonUniform; }

// Where a requirement came from: the builtin that needs uniform control flow.
struct Origin {
  Loc loc;
  std::string_view name;
  bool set = false;
};

struct FunctionTag {
  Origin needs_uniform_flow;           // its callers must call it from uniform control flow
  std::vector<Origin> needs_uniform_param;  // per parameter: it must be uniform
  Taint result = 0;                    // what its return value depends on
};

class Analysis {
 public:
  Analysis(const Syntax& s, const Sema& sema) : s_(s), sema_(sema), tags_(s.decls.size()) {}

  std::optional<Failure> run() {
    for (const Index f : sema_.function_order) {
      const Decl& d = s_.decls[f];
      if (d.stage == StageAttr::Vertex) continue;
      function_ = f;
      tags_[f].needs_uniform_param.assign(d.member_count, Origin{});
      taint_.assign(s_.locals.size(), 0);
      for (std::uint32_t i = 0; i < d.member_count; ++i) {
        const Index local = s_.params[d.members + i].local;
        taint_[local] = d.stage == StageAttr::Fragment ? kNonUniform : param_bit(i);
      }
      cf_ = d.stage == StageAttr::Fragment ? 0 : kCallerFlow;
      reporting_ = true;
      block(d.body);
      if (failure_) return failure_;
    }
    return std::nullopt;
  }

 private:
  Index arg(const Expr& x, std::uint32_t i) const { return s_.lists[x.args + i]; }

  // A point that must be uniform: fails at once when the taint may be non-uniform, or passes the
  // requirement on to the function's callers.
  void require(Taint t, const Origin& origin) {
    if (!reporting_) return;
    if (t & kNonUniform) {
      // Dawn tells of the last such call of the function.
      failure_ = Failure{origin.loc, fmt::format("'{}' must only be called from uniform control flow", origin.name)};
      return;
    }
    FunctionTag& tag = tags_[function_];
    if ((t & kCallerFlow) && !tag.needs_uniform_flow.set) tag.needs_uniform_flow = origin;
    for (std::uint32_t i = 0; i < tag.needs_uniform_param.size() && i < kMaxParams; ++i) {
      if ((t & param_bit(i)) && !tag.needs_uniform_param[i].set) tag.needs_uniform_param[i] = origin;
    }
  }

  Taint expr(Index e) {
    const Expr& x = s_.exprs[e];
    if (x.stage == Stage::Constant) return cf_;
    switch (x.kind) {
      case ExprKind::Ident:
        if (x.denotes == Denotes::Local) return taint_[x.decl];
        return cf_;  // module variables: uniform buffers and handles
      case ExprKind::Unary:
      case ExprKind::Member: return expr(x.a);
      case ExprKind::Binary:
      case ExprKind::Index: {
        const Taint a = expr(x.a);
        return a | expr(x.b);
      }
      case ExprKind::Call: return call(e);
      default: return cf_;
    }
  }

  Taint call(Index e) {
    const Expr& x = s_.exprs[e];
    std::vector<Taint> args;
    Taint all = cf_;
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      args.push_back(expr(arg(x, i)));
      all |= args.back();
    }
    if (x.denotes == Denotes::Builtin) {
      const BuiltinRow& row = kBuiltins[x.decl];
      if (row.needs_uniform_flow) {
        require(cf_, Origin{x.loc, row.name, true});
        return kNonUniform;
      }
      return all;
    }
    if (x.denotes == Denotes::Function) {
      const FunctionTag& tag = tags_[x.decl];
      if (tag.needs_uniform_flow.set) require(cf_, tag.needs_uniform_flow);
      for (std::uint32_t i = 0; i < args.size() && i < tag.needs_uniform_param.size(); ++i) {
        if (tag.needs_uniform_param[i].set) require(args[i], tag.needs_uniform_param[i]);
      }
      Taint result = tag.result & kNonUniform;
      if (tag.result & kCallerFlow) result |= cf_;
      for (std::uint32_t i = 0; i < args.size() && i < kMaxParams; ++i) {
        if (tag.result & param_bit(i)) result |= args[i];
      }
      return result | cf_;
    }
    return all;
  }

  // The local a left side stores to, and the taint of its indices.
  Index root(Index e, Taint& indices, bool& partial) {
    const Expr& x = s_.exprs[e];
    if (x.kind == ExprKind::Ident) return x.decl;
    partial = true;
    if (x.kind == ExprKind::Index) indices |= expr(x.b);
    return root(x.a, indices, partial);
  }

  void block(Index st) {
    const Stmt& b = s_.stmts[st];
    for (std::uint32_t i = 0; i < b.count; ++i) statement(s_.lists[b.first + i]);
  }

  // Whether a statement may leave the function (then what follows depends on the way it went).
  bool may_return(Index st) const {
    if (st == kNone) return false;
    const Stmt& x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::Return: return true;
      case StmtKind::Block:
        for (std::uint32_t i = 0; i < x.count; ++i) {
          if (may_return(s_.lists[x.first + i])) return true;
        }
        return false;
      case StmtKind::If: return may_return(x.body) || may_return(x.else_stmt);
      case StmtKind::For: return may_return(x.body);
      default: return false;
    }
  }

  void statement(Index st) {
    const Stmt& x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::Let:
        taint_[x.local] = x.expr == kNone ? cf_ : expr(x.expr);
        return;
      case StmtKind::Var:
        taint_[x.local] = (x.expr == kNone ? 0 : expr(x.expr)) | cf_;
        return;
      case StmtKind::Const: return;
      case StmtKind::Assign:
      case StmtKind::Increment:
      case StmtKind::Decrement: {
        Taint indices = 0;
        bool partial = x.kind != StmtKind::Assign || x.op != Tok::Eq;
        const Index local = root(x.lhs, indices, partial);
        const Taint value = x.expr == kNone ? 0 : expr(x.expr);
        taint_[local] = value | indices | cf_ | (partial ? taint_[local] : 0);
        return;
      }
      case StmtKind::Phony:
      case StmtKind::Call: expr(x.expr); return;
      case StmtKind::If: {
        const Taint c = expr(x.expr);
        const Taint outer = cf_;
        const std::vector<Taint> before = taint_;
        cf_ = outer | c;
        block(x.body);
        std::vector<Taint> after_then = taint_;
        taint_ = before;
        if (x.else_stmt != kNone) {
          if (s_.stmts[x.else_stmt].kind == StmtKind::If) {
            statement(x.else_stmt);
          } else {
            block(x.else_stmt);
          }
        }
        for (std::size_t i = 0; i < taint_.size(); ++i) taint_[i] |= after_then[i];
        cf_ = outer;
        if (may_return(x.body) || may_return(x.else_stmt)) cf_ |= c;
        return;
      }
      case StmtKind::For: {
        if (x.init != kNone) statement(x.init);
        const Taint outer = cf_;
        const bool was_reporting = reporting_;
        // Iterate to the fixed point quietly, then once more to report in program order.
        reporting_ = false;
        Taint loop_cf = outer;
        for (int round = 0;; ++round) {
          const std::vector<Taint> start = taint_;
          const Taint start_cf = loop_cf;
          loop_body(x, loop_cf);
          for (std::size_t i = 0; i < taint_.size(); ++i) taint_[i] |= start[i];
          if (taint_ == start && loop_cf == start_cf) break;
          if (round > 64) break;
        }
        reporting_ = was_reporting;
        if (reporting_) {
          const std::vector<Taint> fixed = taint_;
          Taint cf = loop_cf;
          loop_body(x, cf);
          taint_ = fixed;
        }
        cf_ = outer;
        if (may_return(x.body)) cf_ |= loop_cf;
        return;
      }
      case StmtKind::Return:
        if (x.expr != kNone) tags_[function_].result |= expr(x.expr) | cf_;
        return;
      case StmtKind::Discard: return;
      case StmtKind::Block: block(st); return;
    }
  }

  // One pass over a loop: the condition, the body under it, the update; `loop_cf` grows with the condition.
  void loop_body(const Stmt& x, Taint& loop_cf) {
    cf_ = loop_cf;
    const Taint c = x.expr == kNone ? 0 : expr(x.expr);
    cf_ = loop_cf | c;
    block(x.body);
    if (x.update != kNone) statement(x.update);
    loop_cf |= c;
  }

  const Syntax& s_;
  const Sema& sema_;
  std::vector<FunctionTag> tags_;
  std::vector<Taint> taint_;
  Taint cf_ = 0;
  Index function_ = kNone;
  bool reporting_ = true;
  std::optional<Failure> failure_;
};

}  // namespace

std::optional<Failure> check_uniformity(const Syntax& syntax, const Sema& sema) {
  if (syntax.has_uniformity_directive && syntax.uniformity_severity != Severity::Error) return std::nullopt;
  Analysis analysis(syntax, sema);
  return analysis.run();
}

}  // namespace render::wgsl::detail
