// The checker: names, types, constant values, statements, functions and entry points, with WebGPU's rules
// and Dawn's words and places for what breaks them. Module-scope declarations are checked in the order of
// their dependencies (what a declaration names first), as Dawn does, so that the first error reported is
// the same one.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "render/wgsl/detail/checker.h"
#include "util/check.h"

namespace render::wgsl::detail {
namespace {

// The position of a letter in either string is its component index, so z and b both give 2.
// member() looks a letter up in both strings and also remembers which one matched, to refuse a
// swizzle that mixes the two sets.
constexpr std::string_view kSwizzleXyzw = "xyzw";
constexpr std::string_view kSwizzleRgba = "rgba";

// One visible local: the name as written, and its index into s_.locals, where its kind, type and
// value are kept.
struct ScopeEntry {
  std::string_view name;
  Index local;
};

// Walks the syntax tree by index and writes its answers back into the expressions (type, stage,
// value, denotes, decl), while facts about whole functions go into Sema. Checking stops at the
// first failure: methods return false or kNoType up to run(), which hands out failure_. Scopes,
// marks and function_ are not unwound on that path, so a Checker cannot go on after a failure.
class Checker {
 public:
  Checker(Syntax& s, Sema& sema) : s_(s), sema_(sema), types_(sema.types) {}

  std::optional<Failure> run() {
    // The Sema tables are indexed by declaration, not by function, so a struct or constant has a
    // slot too and stays at its empty value. They are sized before anything is checked, because
    // use_global(), user_call() and the discard case write to them by index.
    const std::size_t decl_count = s_.decls.size();
    sema_.calls.assign(decl_count, {});
    sema_.uses.assign(decl_count, {});
    sema_.has_discard.assign(decl_count, false);
    sema_.discard_loc.assign(decl_count, {});
    sema_.has_fragment_builtin.assign(decl_count, false);
    sema_.fragment_builtin_loc.assign(decl_count, {});
    sema_.fragment_builtin_name.assign(decl_count, {});
    // All module-scope names are registered before a body or type is looked at, so a declaration
    // can name one written further down. A second declaration of a name is refused even if nothing
    // uses it.
    for (Index d = 0; d < decl_count; ++d) {
      const Decl& decl = s_.decls[d];
      auto [it, fresh] = globals_.emplace(decl.name, d);
      if (!fresh) return Failure{decl.kind == DeclKind::Struct ? decl.name_loc : decl.loc,
                                 fmt::format("redeclaration of '{}'", decl.name)};
    }
    std::vector<Index> order;
    if (!dependency_order(order)) return failure_;
    // A declaration is checked after those it names. identifier(), resolve_type() and user_call()
    // read the type, value, stage and parameter locals of other declarations straight from
    // s_.decls and s_.params, and these are filled in only when that declaration has had its turn
    // here.
    for (const Index d : order) {
      if (!check_decl(d)) return failure_;
    }
    // Runs last because it follows the call lists from an entry point down, so the calls, uses and
    // discards of the functions below it must already be recorded.
    if (!validate_entry_points()) return failure_;
    return std::nullopt;
  }

 private:
  // ---- Failures ----
  bool fail(Loc loc, std::string message) {
    // The first failure wins and later ones are dropped. The result is false so that a bool method
    // can write return fail(...); a method that returns a TypeId has to return kNoType itself
    // after the call.
    if (!failure_) failure_ = Failure{loc, std::move(message)};
    return false;
  }
  std::string name(TypeId t) const { return types_.name(t); }

  // Appends and returns the new index. The append may move the stored values, so a reference
  // obtained from value_of() must not be used after this call; callers build the new Value
  // completely first and add it as their last step.
  Index add_value(Value v) {
    s_.values.push_back(std::move(v));
    return static_cast<Index>(s_.values.size() - 1);
  }
  // Valid for an expression whose stage is Constant, because that is when its value index is set.
  // Callers test the stage before they come here.
  const Value& value_of(Index e) const { return s_.values[s_.exprs[e].value]; }

  // ---- Dependency order ----
  // The module-scope declarations each one names, in the order it names them (locals shadow them). A local
  // declared twice in one scope is refused here, before any declaration is checked, as Dawn does.
  bool references(Index d, std::vector<Index>& out) {
    const Decl& decl = s_.decls[d];
    // scope is one flat stack of visible local names and levels holds the index at which each open
    // scope begins. Shadowing looks at the whole stack, redeclaration only from levels.back() on.
    // With a parameter a and a local b the stack is [a, b]; an inner block pushes level 2, so a
    // new a inside it is compared with nothing and is accepted.
    std::vector<std::string_view> scope;
    std::vector<std::size_t> levels{0};
    bool ok = true;
    // A name that is neither a local nor a module-scope declaration is passed over without an
    // error: it may be a builtin or a predeclared type, and the later check reports it if it is
    // unknown. The same declaration may be pushed several times, which visit() tolerates.
    const auto name_ref = [&](std::string_view n) {
      for (const std::string_view local : scope) {
        if (same_name(local, n)) return;
      }
      const auto it = globals_.find(n);
      if (it != globals_.end()) out.push_back(it->second);
    };
    const auto declare = [&](std::string_view n, Loc loc) {
      for (std::size_t i = levels.back(); i < scope.size(); ++i) {
        // ok is tested first so that one clash is reported once. After it turns false, stmt stops
        // descending and references() returns false, which ends the run before a type is checked.
        if (ok && same_name(scope[i], n)) ok = fail(loc, fmt::format("redeclaration of '{}'", n));
      }
      scope.push_back(n);
    };
    // Collects names from an expression without judging them. kNone is accepted, so callers can
    // pass an optional type or initialiser as it is.
    std::function<void(Index)> expr = [&](Index e) {
      if (e == kNone) return;
      const Expr& x = s_.exprs[e];
      switch (x.kind) {
        case ExprKind::Ident:
          name_ref(x.name);
          // The arguments here are template arguments. Walking them makes an array type depend on
          // its element type and on the constant that gives its size, so both are checked before
          // the declaration that uses the array.
          for (std::uint32_t i = 0; i < x.arg_count; ++i) expr(s_.lists[x.args + i]);
          break;
        case ExprKind::Call:
          // The callee is an expression of its own, and through it a function depends on the
          // functions it calls and the structs it constructs.
          expr(x.a);
          for (std::uint32_t i = 0; i < x.arg_count; ++i) expr(s_.lists[x.args + i]);
          break;
        case ExprKind::Unary:
        // For a member access just the base is walked. The name after the dot belongs to the
        // struct or swizzle and must not be taken for a module-scope declaration of the same name.
        case ExprKind::Member: expr(x.a); break;
        case ExprKind::Binary:
        case ExprKind::Index:
          expr(x.a);
          expr(x.b);
          break;
        default: break;
      }
    };
    // same_level is read by the Block case alone: a block entered with it true opens no new level,
    // so its names clash with those already there. That is how a function body that declares a
    // local with a parameter's name is refused.
    std::function<void(Index, bool)> stmt = [&](Index st, bool same_level) {
      if (st == kNone || !ok) return;
      const Stmt& x = s_.stmts[st];
      switch (x.kind) {
        case StmtKind::Let:
        case StmtKind::Var:
        case StmtKind::Const:
          // The type and initialiser are walked before the name is declared, so in let x = x + 1
          // the right-hand x still means an outer one and, if that is at module scope, is recorded
          // as a dependency.
          expr(x.type_expr);
          expr(x.expr);
          declare(x.name, x.kind == StmtKind::Var ? x.loc : x.name_loc);
          break;
        case StmtKind::Block: {
          const std::size_t mark = scope.size();
          if (!same_level) levels.push_back(mark);
          for (std::uint32_t i = 0; i < x.count; ++i) stmt(s_.lists[x.first + i], false);
          if (!same_level) levels.pop_back();
          // The names are dropped whether or not the block opened a level of its own, so nothing
          // declared inside stays visible after it.
          scope.resize(mark);
          break;
        }
        case StmtKind::If:
          expr(x.expr);
          stmt(x.body, false);
          stmt(x.else_stmt, false);
          break;
        // The loop variable lives in a level that spans the condition, the update and the body,
        // and it is gone after the loop. The body opens a further level, so it may declare the
        // loop variable's name again.
        case StmtKind::For: {
          const std::size_t mark = scope.size();
          levels.push_back(mark);
          stmt(x.init, true);
          expr(x.expr);
          stmt(x.update, true);
          stmt(x.body, false);
          levels.pop_back();
          scope.resize(mark);
          break;
        }
        default:
          // The remaining kinds need no case of their own, since expr ignores a side that is
          // kNone. The left side comes first, which keeps the references in source order.
          expr(x.lhs);
          expr(x.expr);
          break;
      }
    };
    for (std::uint32_t i = 0; i < decl.attr_count; ++i) expr(s_.attrs[decl.attrs + i].arg);
    switch (decl.kind) {
      case DeclKind::Struct:
        for (std::uint32_t i = 0; i < decl.member_count; ++i) {
          const Member& m = s_.members[decl.members + i];
          for (std::uint32_t a = 0; a < m.attr_count; ++a) expr(s_.attrs[m.attrs + a].arg);
          expr(m.type_expr);
        }
        break;
      case DeclKind::Const:
      case DeclKind::Var:
        expr(decl.type_expr);
        expr(decl.expr);
        break;
      case DeclKind::Function: {
        for (std::uint32_t i = 0; i < decl.member_count; ++i) {
          const Param& p = s_.params[decl.members + i];
          for (std::uint32_t a = 0; a < p.attr_count; ++a) expr(s_.attrs[s_.params[decl.members + i].attrs + a].arg);
          expr(p.type_expr);
        }
        for (std::uint32_t a = 0; a < decl.ret_attr_count; ++a) expr(s_.attrs[decl.ret_attrs + a].arg);
        expr(decl.type_expr);
        // Parameters are declared after the parameter types, their attributes and the return type
        // have been walked, so a parameter with the name of a struct does not hide that struct in
        // the signature. function_decl() keeps the same order, and the two must agree or a
        // dependency would be missed.
        for (std::uint32_t i = 0; i < decl.member_count; ++i) declare(s_.params[decl.members + i].name, s_.params[decl.members + i].loc);
        // The body shares the parameters' scope.
        stmt(decl.body, true);
        break;
      }
    }
    return ok;
  }

  // Works in two passes. The first gathers the references of the whole module, so a local
  // redeclared in the last function is reported ahead of a cycle or a type error in the first. The
  // second is a depth-first walk that places a declaration once everything it names is placed: if
  // function 0 uses constant 1, the order is 1, 0.
  bool dependency_order(std::vector<Index>& order) {
    std::vector<std::vector<Index>> refs(s_.decls.size());
    for (Index d = 0; d < s_.decls.size(); ++d) {
      if (!references(d, refs[d])) return false;
    }
    std::vector<std::uint8_t> state(s_.decls.size(), 0);  // 0 new, 1 on the path, 2 placed
    std::vector<Index> path;
    std::function<bool(Index)> visit = [&](Index d) {
      if (state[d] == 2) return true;
      // Meeting a declaration that is still on the path means it needs itself. The chain starts at
      // its first place on the path, not at the root: with path a, b, c and a reference back to b
      // it reads 'b' -> 'c' -> 'b', and a function that calls itself gives 'f' -> 'f'. Refusing
      // this also rules out recursion, which reach() relies on to end.
      if (state[d] == 1) {
        std::string chain;
        const auto from = std::find(path.begin(), path.end(), d);
        for (auto it = from; it != path.end(); ++it) chain += fmt::format("'{}' -> ", s_.decls[*it].name);
        chain += fmt::format("'{}'", s_.decls[d].name);
        return fail(s_.decls[d].loc, fmt::format("cyclic dependency found: {}", chain));
      }
      state[d] = 1;
      path.push_back(d);
      // References are followed in the order they were named, and that decides which of two faulty
      // dependencies is checked, and so reported, first.
      for (const Index r : refs[d]) {
        if (!visit(r)) return false;
      }
      path.pop_back();
      state[d] = 2;
      order.push_back(d);
      return true;
    };
    // Roots are taken in source order, so declarations that do not depend on each other keep the
    // order in which they were written.
    for (Index d = 0; d < s_.decls.size(); ++d) {
      if (!visit(d)) return false;
    }
    return true;
  }

  // ---- Scopes ----
  void push_scope() { marks_.push_back(scope_.size()); }
  // Must pair with a push_scope(): marks_.back() is the size the stack had then, and cutting back
  // to it removes just the names declared since.
  void pop_scope() {
    scope_.resize(marks_.back());
    marks_.pop_back();
  }
  // Names of the translator's locals differ mostly in their last characters (r0, r1, t12), which are
  // compared first.
  static bool same_name(std::string_view a, std::string_view b) {
    // The test for an empty name guards the calls of back(), which are undefined on an empty view.
    // As a result two empty names do not count as the same name.
    return a.size() == b.size() && !a.empty() && a.back() == b.back() && a == b;
  }
  std::optional<Index> lookup_local(std::string_view n) const {
    // The search runs from the newest entry to the oldest, so an inner declaration hides an outer
    // one of the same name. The result is an index into s_.locals, not a position in scope_.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
      if (same_name(it->name, n)) return it->local;
    }
    return std::nullopt;
  }
  bool not_redeclared(std::string_view n, Loc loc) {
    // Looks at the innermost scope alone, because hiding a name from an outer scope is allowed.
    // Without an open scope the search starts at 0.
    const std::size_t start = marks_.empty() ? 0 : marks_.back();
    for (std::size_t i = start; i < scope_.size(); ++i) {
      if (same_name(scope_[i].name, n)) return fail(loc, fmt::format("redeclaration of '{}'", n));
    }
    return true;
  }
  // Makes a local visible. It has to be called after the initialiser is checked, or the
  // initialiser would find the new name instead of the outer one it means.
  bool declare_local(std::string_view n, Loc loc, Index local) {
    if (!not_redeclared(n, loc)) return false;
    scope_.push_back({n, local});
    return true;
  }

  // ---- Types ----
  static constexpr std::string_view kOutsideTypes[] = {
      "f16", "vec2h", "vec3h", "vec4h", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2",
      "mat4x3", "mat4x4", "mat2x2f", "mat2x3f", "mat2x4f", "mat3x2f", "mat3x3f", "mat3x4f", "mat4x2f", "mat4x3f",
      "mat4x4f", "mat2x2h", "mat3x3h", "mat4x4h", "atomic", "ptr", "texture_1d", "texture_2d_array",
      "texture_cube_array", "texture_multisampled_2d", "texture_depth_2d_array", "texture_depth_cube",
      "texture_depth_cube_array", "texture_depth_multisampled_2d", "texture_storage_1d", "texture_storage_2d",
      "texture_storage_2d_array", "texture_storage_3d", "texture_external",
  };

  // The type an Ident expression names; kNoType and a failure when it names none.
  TypeId resolve_type(Index te) {
    Expr& e = s_.exprs[te];
    if (e.kind != ExprKind::Ident) {
      fail(e.loc, "expected a type");
      return kNoType;
    }
    // Locals are searched before module scope and before the predeclared names. A local that hides
    // a type is an error at this place, not something to look past.
    if (const auto local = lookup_local(e.name)) {
      fail(e.loc, fmt::format("cannot use {} '{}' as type", local_kind_name(*local), e.name));
      return kNoType;
    }
    // A module-scope name also hides a predeclared one, so a struct called vec3f would be used
    // here. d.type is already set, because the struct comes earlier in the dependency order.
    if (const auto it = globals_.find(e.name); it != globals_.end()) {
      const Decl& d = s_.decls[it->second];
      if (d.kind != DeclKind::Struct) {
        fail(e.loc, fmt::format("cannot use {} '{}' as type", decl_kind_name(d), e.name));
        return kNoType;
      }
      if (e.has_templates) {
        fail(e.loc, fmt::format("type '{}' does not take template arguments", e.name));
        return kNoType;
      }
      e.denotes = Denotes::Type;
      e.type = d.type;
      return d.type;
    }
    // predeclared_type() records its own failure, so kNoType can be passed on as it is. On success
    // the expression is marked as a type, which makes value() refuse it as an operand.
    const TypeId t = predeclared_type(te);
    if (t != kNoType) {
      s_.exprs[te].denotes = Denotes::Type;
      s_.exprs[te].type = t;
    }
    return t;
  }

  // A predeclared type name; kNoType with a failure when the name is unknown or its template is wrong.
  TypeId predeclared_type(Index te) {
    const Expr e = s_.exprs[te];
    const std::string_view n = e.name;
    // Wraps the names that stand alone: returns the type, or fails if template arguments were
    // written after it.
    const auto no_templates = [&](TypeId t) {
      if (e.has_templates) {
        fail(e.loc, fmt::format("type '{}' does not take template arguments", n));
        return kNoType;
      }
      return t;
    };
    if (n == "bool") return no_templates(kBool);
    if (n == "i32") return no_templates(kI32);
    if (n == "u32") return no_templates(kU32);
    if (n == "f32") return no_templates(kF32);
    if (n == "sampler") return no_templates(types_.sampler(false));
    if (n == "sampler_comparison") return no_templates(types_.sampler(true));
    if (n == "texture_depth_2d") return no_templates(types_.texture(TextureShape::Depth2d, kF32));
    // Short vector names: vec3f has width 3 and scalar f32. A last letter other than f, i or u
    // falls through to the tests below, so vec2h ends as a type outside the subset and vec2x as an
    // unresolved type.
    if (n.size() == 5 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
      const std::uint32_t width = static_cast<std::uint32_t>(n[3] - '0');
      const TypeId scalar = n[4] == 'f' ? kF32 : n[4] == 'i' ? kI32 : n[4] == 'u' ? kU32 : kNoType;
      if (scalar != kNoType) return no_templates(types_.vector(scalar, width));
    }
    if (n.size() == 4 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
      // Without template arguments the error is placed just after the name, where the bracket was
      // expected; with the wrong number of them it is placed at the name.
      if (!e.has_templates || e.arg_count != 1) {
        fail(e.has_templates ? e.loc : e.after, fmt::format("expected '<' for '{}'", n));
        return kNoType;
      }
      const TypeId element = template_type(s_.lists[e.args]);
      if (element == kNoType) return kNoType;
      if (!types_.is_scalar(element) || types_.is_abstract(element)) {
        fail(e.loc, fmt::format("vector element type must be 'bool', 'f32', 'f16', 'i32' or 'u32'"));
        return kNoType;
      }
      return types_.vector(element, static_cast<std::uint32_t>(n[3] - '0'));
    }
    if (n == "array") {
      if (!e.has_templates || e.arg_count == 0) {
        fail(e.loc, outside_subset("an array whose size is not given"));
        return kNoType;
      }
      if (e.arg_count == 1) {
        fail(e.loc, outside_subset("a runtime-sized array"));
        return kNoType;
      }
      if (e.arg_count != 2) {
        fail(e.loc, "'array' requires at most 2 template arguments");
        return kNoType;
      }
      const TypeId element = template_type(s_.lists[e.args]);
      if (element == kNoType) return kNoType;
      const Index count_expr = s_.lists[e.args + 1];
      // The size is checked as an ordinary expression, so it may use module constants and
      // arithmetic. It need not have a concrete type: a plain 4 stays an abstract integer and its
      // value is read from the integer half of its first scalar.
      if (!expression(count_expr)) return kNoType;
      const Expr& c = s_.exprs[count_expr];
      if (c.stage != Stage::Constant) {
        fail(c.loc, outside_subset("an array size that is not a constant"));
        return kNoType;
      }
      if (!types_.is_integer_scalar(c.type)) {
        fail(c.loc, fmt::format("array count must evaluate to a constant integer expression, but is type '{}'", name(c.type)));
        return kNoType;
      }
      const std::int64_t count = value_of(count_expr).scalars[0].i;
      // The count can be computed, so zero and negative results have to be caught here: a size
      // written as 2 - 2 is refused with count 0.
      if (count <= 0) {
        fail(c.loc, fmt::format("array count ({}) must be greater than 0", count));
        return kNoType;
      }
      if (!types_.is_constructible(element)) {
        fail(s_.exprs[s_.lists[e.args]].loc, outside_subset(fmt::format("an array of '{}'", name(element))));
        return kNoType;
      }
      return types_.array(element, static_cast<std::uint32_t>(count));
    }
    if (n == "texture_2d" || n == "texture_cube" || n == "texture_3d") {
      if (!e.has_templates || e.arg_count != 1) {
        fail(e.has_templates ? e.loc : e.after, fmt::format("expected '<' for '{}'", n));
        return kNoType;
      }
      const TypeId sampled = template_type(s_.lists[e.args]);
      if (sampled == kNoType) return kNoType;
      if (sampled != kF32 && sampled != kI32 && sampled != kU32) {
        fail(s_.exprs[s_.lists[e.args]].loc, "texture_2d<type>: type must be f32, i32 or u32");
        return kNoType;
      }
      const TextureShape shape = n == "texture_2d" ? TextureShape::D2 : n == "texture_cube" ? TextureShape::Cube : TextureShape::D3;
      return types_.texture(shape, sampled);
    }
    // Separates types that exist in WGSL but are not handled here from names that mean nothing, so
    // that the two get different messages.
    for (const std::string_view other : kOutsideTypes) {
      if (n == other) {
        fail(e.loc, outside_subset(fmt::format("the type '{}'", n)));
        return kNoType;
      }
    }
    fail(e.loc, fmt::format("unresolved type '{}'", n));
    return kNoType;
  }

  TypeId template_type(Index arg) {
    if (s_.exprs[arg].kind != ExprKind::Ident) {
      fail(s_.exprs[arg].loc, "expected a type");
      return kNoType;
    }
    return resolve_type(arg);
  }

  std::string_view local_kind_name(Index local) const {
    const Local& l = s_.locals[local];
    // Tested before the kind, because function_decl() stores parameters with the kind Let and they
    // would otherwise be called let in messages.
    if (l.is_param) return "parameter";
    switch (l.kind) {
      case StmtKind::Var: return "var";
      case StmtKind::Const: return "const";
      default: return "let";
    }
  }
  static std::string_view decl_kind_name(const Decl& d) {
    switch (d.kind) {
      case DeclKind::Struct: return "struct";
      case DeclKind::Const: return "const";
      case DeclKind::Var: return "var";
      case DeclKind::Function: return "function";
    }
    return "declaration";
  }

  // ---- Conversions ----
  // Converts an expression to `to` where WGSL converts it by itself; false without a failure when it
  // cannot, with one when the constant does not fit.
  bool convert(Index e, TypeId to, bool& converted) {
    converted = false;
    Expr& x = s_.exprs[e];
    if (x.type == to) {
      converted = true;
      return true;
    }
    // Returning true with converted still false means that no automatic conversion exists and
    // nothing was reported. The caller then fails in its own words, since the message differs
    // between arguments, initialisers, assignments and returns.
    if (!can_convert(types_, x.type, to)) return true;
    // Converting rewrites a stored constant, so an expression that needs it must have a value.
    // Declarations of let and var, indexing with a runtime index and runtime builtin calls give
    // abstract operands a concrete type for this reason.
    ORVIK_CHECK(x.stage == Stage::Constant && x.value != kNone, "only constants have abstract types");
    std::string error;
    auto v = convert_value(types_, s_.values[x.value], to, error);
    if (!v) return fail(x.loc, error);
    // The result is stored as a new value and the old one is left alone. identifier() copies the
    // value index of a constant into the expression that names it, so changing the value in place
    // would alter the constant for its other uses.
    x.value = add_value(std::move(*v));
    x.type = to;
    converted = true;
    return true;
  }

  // The concrete type of an abstract one: abstract int as i32, abstract float as f32.
  TypeId concrete(TypeId t) {
    const Type& ty = types_[t];
    if (t == kAbstractInt) return kI32;
    if (t == kAbstractFloat) return kF32;
    if (ty.kind == TypeKind::Vector) return types_.vector(concrete(ty.element), ty.count);
    if (ty.kind == TypeKind::Array) {
      // The count is copied before the recursive call, because that call can add types to the
      // table and ty is a reference into it. An array of abstract integer vectors becomes an array
      // of i32 vectors this way.
      const std::uint32_t count = ty.count;
      return types_.array(concrete(ty.element), count);
    }
    return t;
  }

  // Does nothing for an expression whose type is concrete already, since convert() finds the types
  // equal. It can still fail for an abstract one, when the constant does not fit i32 or f32.
  bool materialize(Index e) {
    const TypeId to = concrete(s_.exprs[e].type);
    bool converted = false;
    if (!convert(e, to, converted)) return false;
    ORVIK_CHECK(converted, "an abstract type converts to its concrete one");
    return true;
  }

  // ---- Expressions ----
  // An expression used as a value: a name of a type or builtin function is refused here, once its
  // neighbours are checked, as Dawn finds it.
  bool expression(Index e) { return subexpression(e) && value(e); }

  bool value(Index e) {
    const Expr& x = s_.exprs[e];
    if (x.denotes == Denotes::Type) return fail(x.loc, fmt::format("cannot use type '{}' as value", x.name));
    // The kind is tested as well because builtin_call() puts the same Denotes::Builtin on a
    // finished call. A bare name is refused, while the call is a value like others.
    if (x.denotes == Denotes::Builtin && x.kind == ExprKind::Ident) {
      return fail(x.loc, fmt::format("cannot use builtin function '{}' as value", x.name));
    }
    return true;
  }

  // Checks an expression without asking whether it is a value, so that an operator or a call can
  // check its operands first and apply value() afterwards. In vec3f + missing the unresolved name
  // is reported, not the type used as a value.
  bool subexpression(Index e) {
    Expr& x = s_.exprs[e];
    switch (x.kind) {
      case ExprKind::IntLiteral: return int_literal(e);
      case ExprKind::FloatLiteral: return float_literal(e);
      case ExprKind::BoolLiteral: {
        x.type = kBool;
        x.stage = Stage::Constant;
        // A Scalar has a float half and an integer half. Booleans are kept as 0 or 1 in the
        // integer half, with the float half at zero, and folding relies on this.
        x.value = add_value(Value{kBool, {Scalar{0.0, x.name == "true" ? 1 : 0}}});
        return true;
      }
      case ExprKind::Ident: return identifier(e);
      case ExprKind::Call: return call(e);
      case ExprKind::Unary: return unary(e);
      case ExprKind::Binary: return binary(e);
      case ExprKind::Index: return index(e);
      case ExprKind::Member: return member(e);
    }
    return false;
  }

  // The sign is not part of a literal; unary() applies it later. So the magnitude alone must fit:
  // 2147483648i is refused even after a minus, while -2147483648 works, because the abstract
  // integer holds the magnitude and is converted after negation.
  bool int_literal(Index e) {
    Expr& x = s_.exprs[e];
    std::string_view text = x.name;
    TypeId type = kAbstractInt;
    if (text.ends_with('i')) {
      type = kI32;
      text.remove_suffix(1);
    } else if (text.ends_with('u')) {
      type = kU32;
      text.remove_suffix(1);
    }
    int base = 10;
    // The prefix is removed because from_chars does not accept one, even with base 16. The suffix
    // is taken off before that; neither i nor u is a hexadecimal digit, so it cannot be part of
    // the number.
    if (text.starts_with("0x") || text.starts_with("0X")) {
      base = 16;
      text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Two overflows are caught here: a number beyond 64 bits makes from_chars report an error, and
    // one that fits unsigned but not signed 64 bits, such as 9223372036854775808, fails the second
    // test. Without it the cast below would turn it negative.
    if (parsed.ec != std::errc() || magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(x.loc, fmt::format("value cannot be represented as '{}'", name(type)));
    }
    const Scalar v{0.0, static_cast<std::int64_t>(magnitude)};
    if (!representable(type, v)) return fail(x.loc, fmt::format("value cannot be represented as '{}'", name(type)));
    x.type = type;
    x.stage = Stage::Constant;
    x.value = add_value(Value{type, {v}});
    return true;
  }

  bool float_literal(Index e) {
    Expr& x = s_.exprs[e];
    std::string_view text = x.name;
    TypeId type = kAbstractFloat;
    if (text.ends_with('f')) {
      type = kF32;
      text.remove_suffix(1);
    }
    // strtod needs a terminating null, which a view into the source text does not have, so the
    // text is copied.
    const std::string copy(text);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    // strtod returns infinity when a literal is too large for a double, so the finite test covers
    // abstract floats, and the comparison with FLT_MAX covers the narrower f32.
    if (!std::isfinite(v) || (type == kF32 && std::fabs(v) > FLT_MAX)) {
      return fail(x.loc, fmt::format("value cannot be represented as '{}'", name(type)));
    }
    // An f32 is held as a double but with f32 precision, so that folding starts from the value the
    // type can hold: 0.1f becomes about 0.10000000149.
    if (type == kF32) v = static_cast<double>(static_cast<float>(v));
    x.type = type;
    x.stage = Stage::Constant;
    x.value = add_value(Value{type, {Scalar{v, 0}}});
    return true;
  }

  bool identifier(Index e) {
    Expr& x = s_.exprs[e];
    // The order of the searches is the hiding order: locals, module scope, builtin functions,
    // predeclared types. A user's constant named like a builtin therefore wins.
    if (const auto local = lookup_local(x.name)) {
      const Local& l = s_.locals[*local];
      x.denotes = Denotes::Local;
      x.decl = *local;
      x.type = l.type;
      // A local const carries its value index to each use, which makes the use constant too. Among
      // the others, var alone is a reference and can be stored to; let and parameters are plain
      // runtime values.
      if (l.kind == StmtKind::Const && !l.is_param) {
        x.stage = Stage::Constant;
        x.value = l.value;
      } else {
        x.stage = Stage::Runtime;
        x.is_reference = l.kind == StmtKind::Var && !l.is_param;
      }
      return true;
    }
    if (const auto it = globals_.find(x.name); it != globals_.end()) {
      const Decl& d = s_.decls[it->second];
      switch (d.kind) {
        case DeclKind::Const:
          x.denotes = Denotes::GlobalConst;
          x.decl = it->second;
          // The type may still be abstract, since const_decl() keeps it when none is written. One
          // constant 3 can so serve as an i32 in one place and as an f32 in another.
          x.type = d.type;
          x.stage = Stage::Constant;
          x.value = d.value;
          return true;
        case DeclKind::Var:
          x.denotes = Denotes::GlobalVar;
          x.decl = it->second;
          x.type = d.type;
          x.stage = Stage::Runtime;
          // A uniform variable is marked as a reference although it cannot be stored to;
          // not_assignable() recognises it by its root and refuses the store. Textures and
          // samplers are not references.
          x.is_reference = d.space == AddressSpace::Uniform;
          use_global(it->second);
          return true;
        case DeclKind::Struct:
          // The type is left unset here. That is harmless because callers apply value(), which
          // refuses a type name, before they read the type of an operand.
          x.denotes = Denotes::Type;
          return true;
        case DeclKind::Function:
          return fail(x.loc, fmt::format("cannot use function '{}' as value", x.name));
      }
    }
    if (find_builtin(x.name)) {
      x.denotes = Denotes::Builtin;
      return true;
    }
    if (is_type_name(x.name)) {
      x.denotes = Denotes::Type;
      return true;
    }
    return fail(x.loc, fmt::format("unresolved value '{}'", x.name));
  }

  static bool is_type_name(std::string_view n) {
    static constexpr std::string_view kNames[] = {
        "bool", "i32", "u32", "f32", "vec2", "vec3", "vec4", "vec2f", "vec3f", "vec4f", "vec2i", "vec3i", "vec4i",
        "vec2u", "vec3u", "vec4u", "array", "sampler", "sampler_comparison", "texture_2d", "texture_cube",
        "texture_3d", "texture_depth_2d"};
    for (const std::string_view k : kNames) {
      if (k == n) return true;
    }
    for (const std::string_view k : kOutsideTypes) {
      if (k == n) return true;
    }
    return false;
  }

  // Records a resource for the function being checked, once, in the order of first use.
  // validate_entry_points() reads the list to find binding clashes. Outside a function there is
  // nothing to record it for.
  void use_global(Index d) {
    if (function_ == kNone) return;
    auto& uses = sema_.uses[function_];
    if (std::find(uses.begin(), uses.end(), d) == uses.end()) uses.push_back(d);
  }

  bool unary(Index e) {
    const Index a = s_.exprs[e].a;
    if (!expression(a)) return false;
    Expr& x = s_.exprs[e];
    const Expr& o = s_.exprs[a];
    const TypeId t = o.type;
    // For a type that is neither scalar nor vector the scalar is kNoType, which matches none of
    // the cases below, so a struct or array ends in the overload error.
    const TypeId scalar = types_.is_vector(t) || types_.is_scalar(t) ? types_.scalar_of(t) : kNoType;
    bool ok = false;
    switch (x.op) {
      case Tok::Minus: ok = scalar == kAbstractInt || scalar == kAbstractFloat || scalar == kI32 || scalar == kF32; break;
      case Tok::Bang: ok = scalar == kBool; break;
      case Tok::Tilde: ok = scalar == kAbstractInt || scalar == kI32 || scalar == kU32; break;
      default: break;
    }
    if (!ok) {
      const char* op = x.op == Tok::Minus ? "-" : x.op == Tok::Bang ? "!" : "~";
      return fail(x.loc, fmt::format("no matching overload for 'operator {} ({})'", op, name(t)));
    }
    x.type = t;
    x.stage = o.stage;
    if (o.stage == Stage::Constant) {
      Value v = value_of(a);
      // Works on a copy of the operand's value, one component at a time. Negation touches both
      // halves of a Scalar, since the half not in use is zero.
      for (Scalar& s : v.scalars) {
        if (x.op == Tok::Minus) {
          s.f = -s.f;
          s.i = -s.i;
        } else if (x.op == Tok::Bang) {
          s.i = s.i != 0 ? 0 : 1;
        } else {
          // For u32 the complement is taken in 32 bits: ~0u gives 4294967295. In 64 bits it would
          // be -1, which is not a u32 value.
          s.i = scalar == kU32 ? static_cast<std::int64_t>(~static_cast<std::uint32_t>(s.i)) : ~s.i;
        }
        // The result is tested again because a valid operand can leave the range: negating the i32
        // value -2147483648 gives 2147483648.
        if (!representable(scalar, s)) return fail(x.loc, fmt::format("value cannot be represented as '{}'", name(scalar)));
      }
      x.value = add_value(std::move(v));
    }
    return true;
  }

  // The result type of `a op b`, with the types the operands convert to; none when no overload fits.
  struct BinaryMatch {
    TypeId result, lhs, rhs;
  };
  // Picks the overload from the types alone and changes nothing, so compound assignment can use it
  // as well. The caller converts the operands to lhs and rhs. For v * 2 with v a vec3f the match
  // is result vec3f, lhs vec3f and rhs f32.
  std::optional<BinaryMatch> match_binary(Tok op, TypeId a, TypeId b) {
    const bool va = types_.is_vector(a), vb = types_.is_vector(b);
    if ((!va && !types_.is_scalar(a)) || (!vb && !types_.is_scalar(b))) return std::nullopt;
    const TypeId sa = types_.scalar_of(a), sb = types_.scalar_of(b);
    const std::uint32_t wa = types_.width(a), wb = types_.width(b);
    // Shifts are settled first because the two sides do not share a scalar type: the left keeps
    // its own and the right is a count. Both must have the same shape.
    if (op == Tok::Shl || op == Tok::Shr) {
      if (va != vb || wa != wb) return std::nullopt;
      if (!types_.is_integer_scalar(sa)) return std::nullopt;
      if (sb != kU32 && sb != kAbstractInt) return std::nullopt;
      // The count becomes u32 unless both sides are abstract, so in x << 2 with x an i32 the 2 is
      // converted to u32.
      const TypeId rb = sa == kAbstractInt && sb == kAbstractInt ? kAbstractInt : kU32;
      return BinaryMatch{a, a, types_.with_scalar(b, rb)};
    }
    TypeId s = kNoType;
    // The common scalar is the one that the other side converts to: 1 + x with x an f32 is done in
    // f32, and 1 + 2.5 in abstract float. An i32 with an f32 converts neither way, so nothing
    // matches.
    if (sa == sb) {
      s = sa;
    } else if (can_convert(types_, sa, sb)) {
      s = sb;
    } else if (can_convert(types_, sb, sa)) {
      s = sa;
    } else {
      return std::nullopt;
    }
    const bool is_arith = op == Tok::Plus || op == Tok::Minus || op == Tok::Star || op == Tok::Slash || op == Tok::Percent;
    const bool is_bits = op == Tok::Amp || op == Tok::Pipe || op == Tok::Caret;
    const bool is_logic = op == Tok::AndAnd || op == Tok::OrOr;
    const bool is_equality = op == Tok::EqEq || op == Tok::NotEq;
    const bool mixed = va != vb;
    if (va && vb && wa != wb) return std::nullopt;
    // A scalar paired with a vector is accepted for arithmetic only. Comparisons and bit
    // operations need the same shape on both sides.
    if (mixed && !is_arith) return std::nullopt;
    const std::uint32_t width = va ? wa : wb;
    const bool vec = va || vb;
    const auto shaped = [&](TypeId scalar) { return vec ? types_.vector(scalar, width) : scalar; };
    // Each operand keeps its own shape and just its scalar changes. A scalar beside a vector is
    // not widened here; fold_binary() repeats it for constants.
    const TypeId la = types_.with_scalar(a, s), lb = types_.with_scalar(b, s);
    if (is_arith) {
      if (!types_.is_numeric_scalar(s)) return std::nullopt;
      return BinaryMatch{shaped(s), la, lb};
    }
    if (is_bits) {
      // On booleans & and | are accepted but ^ is not.
      if (!types_.is_integer_scalar(s) && !(s == kBool && op != Tok::Caret)) return std::nullopt;
      return BinaryMatch{shaped(s), la, lb};
    }
    if (is_logic) {
      if (s != kBool || vec) return std::nullopt;
      return BinaryMatch{kBool, la, lb};
    }
    // Equality works on booleans as well, so it returns before the numeric test. What is left
    // below are the four ordering comparisons, which need numbers.
    if (is_equality) return BinaryMatch{shaped(kBool), la, lb};
    if (!types_.is_numeric_scalar(s)) return std::nullopt;
    return BinaryMatch{shaped(kBool), la, lb};
  }

  bool binary(Index e) {
    const Index a = s_.exprs[e].a, b = s_.exprs[e].b;
    // Both sides are checked before either is asked to be a value, which keeps the order of
    // errors. The types are read after this, because a refused name may have none.
    if (!subexpression(a) || !subexpression(b) || !value(a) || !value(b)) return false;
    const Tok op = s_.exprs[e].op;
    const auto m = match_binary(op, s_.exprs[a].type, s_.exprs[b].type);
    if (!m) {
      return fail(s_.exprs[e].loc, fmt::format("no matching overload for 'operator {} ({}, {})'", tok_spelling(op),
                                               name(s_.exprs[a].type), name(s_.exprs[b].type)));
    }
    bool ca = false, cb = false;
    if (!convert(a, m->lhs, ca) || !convert(b, m->rhs, cb)) return false;
    ORVIK_CHECK(ca && cb, "the operands convert to the overload's types");
    Expr& x = s_.exprs[e];
    x.type = m->result;
    const bool constant = s_.exprs[a].stage == Stage::Constant && s_.exprs[b].stage == Stage::Constant;
    x.stage = constant ? Stage::Constant : Stage::Runtime;
    // Folding comes after the conversions, so both values already have the scalar type of the
    // overload and the arithmetic needs no mixed cases.
    if (constant) return fold_binary(e);
    return true;
  }

  bool fold_binary(Index e) {
    Expr& x = s_.exprs[e];
    // These references point into s_.values and stay good because nothing is added until the
    // result is complete.
    const Value& va = value_of(x.a);
    const Value& vb = value_of(x.b);
    // The operand's scalar decides whether float or integer arithmetic applies, the result's
    // scalar what is stored. They differ for comparisons, where floats go in and a bool comes out.
    const TypeId operand = types_.scalar_of(va.type);
    const TypeId result_scalar = types_.scalar_of(x.type);
    const bool is_float = types_.is_float_scalar(operand);
    const std::size_t n = std::max(va.scalars.size(), vb.scalars.size());
    Value out;
    out.type = x.type;
    out.scalars.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // A single scalar is read again for each component, so vec3f(1, 2, 3) * 2 gives 2, 4, 6. Two
      // scalars take the same path with n equal to 1.
      const Scalar p = va.scalars.size() == 1 ? va.scalars[0] : va.scalars[i];
      const Scalar q = vb.scalars.size() == 1 ? vb.scalars[0] : vb.scalars[i];
      Scalar r;
      bool bad_int = false;
      switch (x.op) {
        case Tok::Plus: r.f = p.f + q.f; r.i = p.i + q.i; break;
        case Tok::Minus: r.f = p.f - q.f; r.i = p.i - q.i; break;
        case Tok::Star: r.f = p.f * q.f; r.i = p.i * q.i; break;
        case Tok::Slash:
          r.f = p.f / q.f;
          // Integer division and remainder by zero are undefined in C++, so they are skipped and
          // flagged, and reported after the switch. The float result computed beside them for
          // integers is thrown away below.
          if (!is_float) {
            if (q.i == 0) bad_int = true; else r.i = p.i / q.i;
          }
          break;
        case Tok::Percent:
          r.f = std::fmod(p.f, q.f);
          if (!is_float) {
            if (q.i == 0) bad_int = true; else r.i = p.i % q.i;
          }
          break;
        case Tok::Amp: r.i = p.i & q.i; break;
        case Tok::Pipe: r.i = p.i | q.i; break;
        case Tok::Caret: r.i = p.i ^ q.i; break;
        case Tok::AndAnd: r.i = (p.i != 0 && q.i != 0) ? 1 : 0; break;
        case Tok::OrOr: r.i = (p.i != 0 || q.i != 0) ? 1 : 0; break;
        case Tok::Shl: r.i = p.i << (q.i & 63); break;
        case Tok::Shr: r.i = p.i >> (q.i & 63); break;
        case Tok::Lt: r.i = is_float ? p.f < q.f : p.i < q.i; break;
        case Tok::Gt: r.i = is_float ? p.f > q.f : p.i > q.i; break;
        case Tok::Le: r.i = is_float ? p.f <= q.f : p.i <= q.i; break;
        case Tok::Ge: r.i = is_float ? p.f >= q.f : p.i >= q.i; break;
        case Tok::EqEq: r.i = is_float ? p.f == q.f : p.i == q.i; break;
        case Tok::NotEq: r.i = is_float ? p.f != q.f : p.i != q.i; break;
        default: break;
      }
      // u32 arithmetic wraps at 32 bits before the range test: 1u - 2u gives -1 in 64 bits and
      // 4294967295 after the mask.
      if (result_scalar == kU32) r.i &= 0xffffffff;
      if (bad_int) {
        return fail(x.loc, fmt::format("integer {} by zero is invalid", x.op == Tok::Slash ? "division" : "remainder"));
      }
      // The switch may have written both halves, so the one that does not belong to the result is
      // cleared. An integer 0 / 0 leaves a NaN in the float half, which must not reach the stored
      // value. A comparison of floats keeps its outcome in the integer half.
      if (!is_float || result_scalar == kBool) r.f = 0.0;
      if (is_float && result_scalar != kBool) r.i = 0;
      if (result_scalar == kF32) {
        const double exact = r.f;
        r.f = static_cast<double>(static_cast<float>(exact));
        // Results are rounded to f32, but one beyond the range is put back unrounded, so that the
        // range test sees it. A value slightly above FLT_MAX could otherwise round back to FLT_MAX
        // and pass.
        if (!std::isfinite(exact) || std::fabs(exact) > FLT_MAX) r.f = exact;
      }
      if (!representable(result_scalar, r)) {
        return fail(x.loc, fmt::format("'{} {} {}' cannot be represented as '{}'", format_scalar(operand, p),
                                       tok_spelling(x.op), format_scalar(operand, q), name(result_scalar)));
      }
      out.scalars[i] = r;
    }
    x.value = add_value(std::move(out));
    return true;
  }

  bool index(Index e) {
    const Index a = s_.exprs[e].a, b = s_.exprs[e].b;
    if (!subexpression(a) || !subexpression(b) || !value(a) || !value(b)) return false;
    const Expr& base = s_.exprs[a];
    // Copied, since materialize() below can add types to the table. The copy describes the base
    // before that step.
    const Type bt = types_[base.type];
    if (bt.kind != TypeKind::Array && bt.kind != TypeKind::Vector) {
      return fail(base.loc, fmt::format("cannot index into expression of type '{}'", name(base.type)));
    }
    const TypeId it = s_.exprs[b].type;
    if (it != kI32 && it != kU32 && it != kAbstractInt) {
      return fail(s_.exprs[b].loc, fmt::format("index must be of type 'i32' or 'u32', found: '{}'", name(it)));
    }
    if (it == kAbstractInt && !materialize(b)) return false;
    // An abstract array or vector indexed at run time takes its concrete type first.
    if (s_.exprs[b].stage != Stage::Constant && types_.is_abstract(s_.exprs[a].type) && !materialize(a)) return false;
    const Expr& idx = s_.exprs[b];
    if (idx.stage == Stage::Constant) {
      const std::int64_t i = value_of(b).scalars[0].i;
      // Constant indices alone can be tested here; for a vec3f index 3 gives the message with
      // [0..2]. The index has its value even when the base is a runtime one, so the test applies
      // to both.
      if (i < 0 || i >= bt.count) return fail(idx.loc, fmt::format("index {} out of bounds [0..{}]", i, bt.count - 1));
    }
    Expr& x = s_.exprs[e];
    // The element type is read from the base again, not from bt, because the base may just have
    // changed from an abstract type to a concrete one.
    x.type = types_[s_.exprs[a].type].element;
    x.is_reference = base.is_reference;
    x.stage = base.stage == Stage::Constant && idx.stage == Stage::Constant ? Stage::Constant : Stage::Runtime;
    if (x.stage == Stage::Constant) {
      // A value keeps its scalars in one flat list without padding, so element i covers stride
      // scalars from i * stride on. In an array of vec4f the stride is 4 and element 1 is scalars
      // 4 to 7.
      const std::size_t stride = types_.scalar_count(bt.element);
      const std::size_t i = static_cast<std::size_t>(value_of(b).scalars[0].i);
      const Value& v = value_of(a);
      Value out{bt.element, {v.scalars.begin() + static_cast<std::ptrdiff_t>(i * stride),
                             v.scalars.begin() + static_cast<std::ptrdiff_t>((i + 1) * stride)}};
      x.value = add_value(std::move(out));
    }
    return true;
  }

  bool member(Index e) {
    const Index a = s_.exprs[e].a;
    if (!expression(a)) return false;
    Expr& x = s_.exprs[e];
    const Expr& base = s_.exprs[a];
    const Type bt = types_[base.type];
    if (bt.kind == TypeKind::Struct) {
      const Decl& d = s_.decls[bt.decl];
      for (std::uint32_t i = 0; i < d.member_count; ++i) {
        const Member& m = s_.members[d.members + i];
        if (m.name != x.name) continue;
        x.member_index = i;
        x.type = m.type;
        x.is_reference = base.is_reference;
        x.stage = base.stage;
        if (base.stage == Stage::Constant) {
          // Struct values are flat too, so a member starts after the scalars of those before it.
          // With members f32, vec3f and vec2f the third has offset 4 and count 2. These are counts
          // of scalars, not byte offsets in a buffer.
          std::size_t offset = 0;
          for (std::uint32_t j = 0; j < i; ++j) offset += types_.scalar_count(s_.members[d.members + j].type);
          const Value& v = value_of(a);
          const std::size_t count = types_.scalar_count(m.type);
          x.value = add_value(Value{m.type, {v.scalars.begin() + static_cast<std::ptrdiff_t>(offset),
                                             v.scalars.begin() + static_cast<std::ptrdiff_t>(offset + count)}});
        }
        return true;
      }
      return fail(x.loc, fmt::format("struct member {} not found", x.name));
    }
    if (bt.kind != TypeKind::Vector) {
      return fail(base.loc, fmt::format("cannot index into expression of type '{}'", name(base.type)));
    }
    const std::string_view sw = x.name;
    bool xyzw = false, rgba = false;
    std::uint8_t components[4] = {};
    // The loop goes over the whole name, even past four letters, because a bad letter is to be
    // reported before a mixed set or a wrong length. A bad letter is placed at its own column, the
    // other errors at the start of the swizzle.
    for (std::size_t i = 0; i < sw.size(); ++i) {
      const char c = sw[i];
      const Loc at{x.member_loc.line, x.member_loc.column + static_cast<std::uint32_t>(i)};
      const std::size_t in_xyzw = kSwizzleXyzw.find(c);
      const std::size_t in_rgba = kSwizzleRgba.find(c);
      if (in_xyzw == std::string_view::npos && in_rgba == std::string_view::npos) return fail(at, "invalid vector swizzle character");
      const std::size_t component = in_xyzw != std::string_view::npos ? in_xyzw : in_rgba;
      // A valid letter can still be out of reach for the vector: z has index 2 and is refused on a
      // vec2.
      if (component >= bt.count) return fail(x.member_loc, "invalid vector swizzle member");
      xyzw = xyzw || in_xyzw != std::string_view::npos;
      rgba = rgba || in_rgba != std::string_view::npos;
      // The length is tested after the loop, so this guard keeps a name of five or more letters
      // from writing past the array.
      if (i < 4) components[i] = static_cast<std::uint8_t>(component);
    }
    if (xyzw && rgba) return fail(x.member_loc, "invalid mixing of vector swizzle characters rgba with xyzw");
    if (sw.size() > 4) return fail(x.member_loc, "invalid vector swizzle size");
    for (std::size_t i = 0; i < sw.size(); ++i) x.swizzle[i] = components[i];
    x.swizzle_count = static_cast<std::uint8_t>(sw.size());
    // One letter gives the scalar itself, not a vector of width 1.
    x.type = sw.size() == 1 ? bt.element : types_.vector(bt.element, static_cast<std::uint32_t>(sw.size()));
    // A swizzle of a variable stays a reference, so v.x = and v.xy = can be stored to. Repeated
    // letters are fine for reading and are refused by assignment().
    x.is_reference = base.is_reference;
    x.stage = base.stage;
    if (base.stage == Stage::Constant) {
      const Value& v = value_of(a);
      Value out{x.type, {}};
      // Letters choose components in the order written, so zy of the constant (1, 2, 3) is (3, 2).
      for (std::size_t i = 0; i < sw.size(); ++i) out.scalars.push_back(v.scalars[x.swizzle[i]]);
      x.value = add_value(std::move(out));
    }
    return true;
  }

  // ---- Calls ----
  bool arguments(Index e) {
    const Expr x = s_.exprs[e];
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      if (!subexpression(s_.lists[x.args + i])) return false;
    }
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      if (!value(s_.lists[x.args + i])) return false;
    }
    return true;
  }
  Index arg(const Expr& x, std::uint32_t i) const { return s_.lists[x.args + i]; }

  // Writes the call with the types of its arguments for messages, for example vec3f(bool, i32).
  // The arguments must have been checked, since their types are read.
  std::string call_signature(const Expr& x, std::string_view callee) {
    std::string text = fmt::format("{}(", callee);
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      if (i > 0) text += ", ";
      text += name(s_.exprs[arg(x, i)].type);
    }
    return text + ")";
  }

  bool call(Index e) {
    const Index callee = s_.exprs[e].a;
    const Expr& c = s_.exprs[callee];
    // The callee is looked up by name and is not sent through subexpression(), which would refuse
    // a function name as a value. The order is the same as in identifier(), so a local hides a
    // function and the call is then an error.
    if (lookup_local(c.name)) return fail(c.loc, fmt::format("cannot call variable '{}'", c.name));
    if (const auto it = globals_.find(c.name); it != globals_.end()) {
      const Decl& d = s_.decls[it->second];
      if (d.kind == DeclKind::Function) return user_call(e, it->second);
      if (d.kind == DeclKind::Struct) {
        if (c.has_templates) return fail(c.loc, fmt::format("type '{}' does not take template arguments", c.name));
        if (!arguments(e)) return false;
        return construct(e, d.type);
      }
      return fail(c.loc, fmt::format("cannot call {} '{}'", decl_kind_name(d), c.name));
    }
    if (const auto row = find_builtin(c.name)) {
      if (c.has_templates) return fail(c.loc, fmt::format("builtin '{}' does not take template arguments", c.name));
      if (!arguments(e)) return false;
      return builtin_call(e, *row);
    }
    for (const std::string_view other : kOtherBuiltins) {
      if (c.name == other) return fail(c.loc, outside_subset(fmt::format("the builtin '{}'", c.name)));
    }
    // A type: a constructor or a conversion.
    const std::string_view n = c.name;
    const bool is_generic_vec = n.size() == 4 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4';
    // A vector name without template arguments is handled before resolve_type(), which would
    // demand them. The element type is then inferred from the arguments.
    if (is_generic_vec && !c.has_templates) {
      if (!arguments(e)) return false;
      return vector_constructor(e, static_cast<std::uint32_t>(n[3] - '0'), kNoType);
    }
    if (n == "array" && !c.has_templates) {
      if (!arguments(e)) return false;
      return fail(c.loc, outside_subset("an array constructor without its element type"));
    }
    if (is_type_name(n)) {
      // The type is resolved before the arguments, so a wrong template is reported ahead of a
      // mistake inside the parentheses.
      const TypeId t = resolve_type(callee);
      if (t == kNoType) return false;
      if (!arguments(e)) return false;
      const Type& ty = types_[t];
      if (ty.kind == TypeKind::Vector) return vector_constructor(e, ty.count, ty.element);
      if (types_.is_scalar(t)) return scalar_constructor(e, t);
      if (ty.kind == TypeKind::Array) return construct(e, t);
      return fail(c.loc, fmt::format("type '{}' cannot be constructed", name(t)));
    }
    return fail(c.loc, fmt::format("unresolved call target '{}'", c.name));
  }

  // Marks the call as a runtime value. Constructors whose arguments are constant raise the stage
  // to Constant afterwards and attach a value, so the stage must not be set before this call.
  void set_call_result(Index e, TypeId type, TypeId made) {
    Expr& x = s_.exprs[e];
    x.type = type;
    x.callee_type = made;
    x.stage = Stage::Runtime;
  }

  // All arguments constant: the call is too, and its value is `value`.
  bool all_constant(const Expr& x) const {
    // A call without arguments counts as constant, which is what makes construct() store the zero
    // value for an empty constructor.
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      if (s_.exprs[arg(x, i)].stage != Stage::Constant) return false;
    }
    return true;
  }

  bool scalar_constructor(Index e, TypeId t) {
    const Expr x = s_.exprs[e];
    const std::string callee = name(t);
    // The empty form is the zero value: 0, 0.0 or false, since a fresh Scalar is zero in both
    // halves.
    if (x.arg_count == 0) {
      set_call_result(e, t, t);
      s_.exprs[e].stage = Stage::Constant;
      s_.exprs[e].value = add_value(Value{t, {Scalar{}}});
      return true;
    }
    const Index a = arg(x, 0);
    const TypeId at = s_.exprs[a].type;
    if (x.arg_count != 1 || !types_.is_scalar(at)) {
      return fail(x.loc, fmt::format("no matching constructor for '{}'", call_signature(x, callee)));
    }
    set_call_result(e, t, t);
    if (s_.exprs[a].stage == Stage::Constant) {
      Value v = value_of(a);
      Scalar& s = v.scalars[0];
      // Here the user asked for the conversion, so it goes further than convert(): it may lose
      // digits, change sign or turn a number into a bool.
      const bool from_float = types_.is_float_scalar(at);
      Scalar r;
      if (t == kF32) {
        r.f = from_float ? s.f : static_cast<double>(s.i);
        // The range is tested on the double before it is rounded to f32, so an oversized constant
        // is reported with its own value.
        if (std::fabs(r.f) > FLT_MAX) return fail(s_.exprs[a].loc, fmt::format("value {} cannot be represented as 'f32'", format_scalar(at, s)));
        r.f = static_cast<double>(static_cast<float>(r.f));
      } else if (t == kBool) {
        r.i = from_float ? (s.f != 0.0) : (s.i != 0);
      } else if (from_float) {
        // A float is cut toward zero and then held to the range of the target, which also keeps
        // the cast to an integer defined: i32(-2.7) is -2, u32(-1.5) is 0 and u32(5e9) is
        // 4294967295.
        const double lo = t == kI32 ? -2147483648.0 : 0.0;
        const double hi = t == kI32 ? 2147483647.0 : 4294967295.0;
        r.i = static_cast<std::int64_t>(std::clamp(std::trunc(s.f), lo, hi));
      } else {
        r.i = s.i;
        // Between concrete integers the 32 bits are kept and read as the other type: u32(-1i) is
        // 4294967295 and i32(4294967295u) is -1.
        if (t == kU32) r.i &= 0xffffffff;
        if (t == kI32) r.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.i));
        // An abstract integer has no 32-bit pattern to reinterpret, so one out of range is an
        // error: u32(-1) is refused although u32(-1i) is not.
        if (at == kAbstractInt && !representable(t, s)) {
          return fail(s_.exprs[a].loc, fmt::format("value {} cannot be represented as '{}'", s.i, name(t)));
        }
      }
      Expr& ex = s_.exprs[e];
      ex.stage = Stage::Constant;
      ex.value = add_value(Value{t, {r}});
    } else if (types_.is_abstract(at) && !materialize(a)) {
      return false;
    }
    return true;
  }

  // vecN<T>(...) or vecN(...) with T inferred (element kNoType).
  bool vector_constructor(Index e, std::uint32_t width, TypeId element) {
    const Expr x = s_.exprs[e];
    const std::string callee = element == kNoType ? fmt::format("vec{}", width) : name(types_.vector(element, width));
    const auto no_match = [&] { return fail(x.loc, fmt::format("no matching constructor for '{}'", call_signature(x, callee))); };
    if (x.arg_count == 0) {
      // With nothing to infer from, vec3() holds abstract integer zeros and can still convert to
      // the type its surroundings want.
      const TypeId scalar = element == kNoType ? kAbstractInt : element;
      const TypeId t = types_.vector(scalar, width);
      set_call_result(e, t, t);
      s_.exprs[e].stage = Stage::Constant;
      s_.exprs[e].value = add_value(Value{t, std::vector<Scalar>(width)});
      return true;
    }
    // A conversion from another vector of the same width.
    if (x.arg_count == 1 && types_.is_vector(s_.exprs[arg(x, 0)].type) && element != kNoType) {
      const Index a = arg(x, 0);
      const TypeId at = s_.exprs[a].type;
      if (types_[at].count != width) return no_match();
      const TypeId from = types_[at].element;
      const TypeId t = types_.vector(element, width);
      // When the scalars agree or convert automatically, the argument is converted itself and the
      // call shares its value index. A change such as i32 to f32 goes to fold_conversion()
      // instead.
      if (from == element || can_convert(types_, at, t)) {
        bool converted = false;
        if (!convert(a, t, converted)) return false;
        set_call_result(e, t, t);
        if (s_.exprs[a].stage == Stage::Constant) {
          s_.exprs[e].stage = Stage::Constant;
          s_.exprs[e].value = s_.exprs[a].value;
        }
        return true;
      }
      if (from == kBool || element == kBool || types_.is_abstract(at)) {
        if (types_.is_abstract(at) && !materialize(a)) return false;
      }
      set_call_result(e, t, t);
      if (s_.exprs[a].stage == Stage::Constant) return fold_conversion(e, a, t);
      return true;
    }
    // Components: scalars and vectors whose widths add up to N.
    std::uint32_t total = 0;
    TypeId scalar = element;
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      const TypeId at = s_.exprs[arg(x, i)].type;
      if (!types_.is_scalar(at) && !types_.is_vector(at)) return no_match();
      total += types_.width(at);
      const TypeId s = types_.scalar_of(at);
      if (element != kNoType) {
        if (!can_convert(types_, s, element)) return no_match();
      } else if (scalar == kNoType) {
        scalar = s;
      } else if (can_convert(types_, scalar, s)) {
        scalar = s;
      } else if (!can_convert(types_, s, scalar)) {
        return no_match();
      }
    }
    // The widths must add up exactly, so a vec4f takes a vec3f and a scalar. The one exception is
    // a single scalar, which fills all components.
    if (!(total == width || (x.arg_count == 1 && total == 1))) return no_match();
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      const Index a = arg(x, i);
      bool converted = false;
      // The target keeps the argument's own width and takes the chosen scalar, so a vec2 of
      // abstract integers inside a vec4f becomes a vec2f.
      if (!convert(a, types_.with_scalar(s_.exprs[a].type, scalar), converted)) return false;
    }
    const TypeId t = types_.vector(scalar, width);
    set_call_result(e, t, t);
    if (all_constant(s_.exprs[e])) {
      Value v{t, {}};
      for (std::uint32_t i = 0; i < x.arg_count; ++i) {
        const Value& a = value_of(arg(x, i));
        v.scalars.insert(v.scalars.end(), a.scalars.begin(), a.scalars.end());
      }
      if (v.scalars.size() == 1) v.scalars.assign(width, v.scalars[0]);
      s_.exprs[e].stage = Stage::Constant;
      s_.exprs[e].value = add_value(std::move(v));
    }
    return true;
  }

  bool fold_conversion(Index e, Index a, TypeId t) {
    const Value& v = value_of(a);
    const TypeId from = types_.scalar_of(v.type);
    const TypeId to = types_.scalar_of(t);
    Value out{t, {}};
    // Applies the rules of scalar_constructor() to one component after another: the constant
    // vec2f(1.9, -1.9) turned into a vec2i gives (1, -1). The source value is a reference into
    // s_.values, which is why the result is collected apart and added after the loop.
    for (const Scalar& s : v.scalars) {
      Scalar r;
      const bool from_float = types_.is_float_scalar(from);
      if (to == kF32) {
        r.f = from_float ? s.f : static_cast<double>(s.i);
        r.f = static_cast<double>(static_cast<float>(r.f));
      } else if (to == kBool) {
        r.i = from_float ? (s.f != 0.0) : (s.i != 0);
      } else if (from_float) {
        const double lo = to == kI32 ? -2147483648.0 : 0.0;
        const double hi = to == kI32 ? 2147483647.0 : 4294967295.0;
        r.i = static_cast<std::int64_t>(std::clamp(std::trunc(s.f), lo, hi));
      } else {
        r.i = to == kU32 ? (s.i & 0xffffffff) : static_cast<std::int32_t>(static_cast<std::uint32_t>(s.i));
      }
      out.scalars.push_back(r);
    }
    s_.exprs[e].stage = Stage::Constant;
    s_.exprs[e].value = add_value(std::move(out));
    return true;
  }

  // A struct or array constructor: no arguments (the zero value) or one per member or element.
  bool construct(Index e, TypeId t) {
    const Expr x = s_.exprs[e];
    const Type ty = types_[t];
    // The list of expected types lets structs and arrays share the rest of the method: a struct
    // gives its member types in order, an array its element type count times.
    std::vector<TypeId> wanted;
    if (ty.kind == TypeKind::Struct) {
      wanted = ty.members;
    } else {
      wanted.assign(ty.count, ty.element);
    }
    if (x.arg_count != 0 && x.arg_count != wanted.size()) {
      if (ty.kind == TypeKind::Struct) {
        return fail(x.loc, fmt::format("structure constructor has too {} inputs: expected {}, found {}",
                                       x.arg_count < wanted.size() ? "few" : "many", wanted.size(), x.arg_count));
      }
      return fail(x.loc, fmt::format("array constructor has too {} elements: expected {}, found {}",
                                     x.arg_count < wanted.size() ? "few" : "many", wanted.size(), x.arg_count));
    }
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      const Index a = arg(x, i);
      bool converted = false;
      if (!convert(a, wanted[i], converted)) return false;
      // convert() has reported nothing in this case, so the message is chosen here. Arguments go
      // from left to right and the first misfit is the one reported.
      if (!converted) {
        if (ty.kind == TypeKind::Struct) {
          return fail(s_.exprs[a].loc, fmt::format("type in structure constructor does not match struct member type: expected '{}', found '{}'",
                                                   name(wanted[i]), name(s_.exprs[a].type)));
        }
        return fail(s_.exprs[a].loc, fmt::format("'{}' cannot be used to construct an array of '{}'", name(s_.exprs[a].type),
                                                 name(ty.element)));
      }
    }
    set_call_result(e, t, t);
    if (all_constant(s_.exprs[e])) {
      Value v{t, {}};
      if (x.arg_count == 0) {
        // The zero value needs as many scalars as the type has in total, counted through nested
        // members and elements.
        v.scalars.assign(types_.scalar_count(t), Scalar{});
      } else {
        // The arguments' scalars are joined in order, which gives the flat layout that index() and
        // member() later cut pieces from.
        for (std::uint32_t i = 0; i < x.arg_count; ++i) {
          const Value& a = value_of(arg(x, i));
          v.scalars.insert(v.scalars.end(), a.scalars.begin(), a.scalars.end());
        }
      }
      s_.exprs[e].stage = Stage::Constant;
      s_.exprs[e].value = add_value(std::move(v));
    }
    return true;
  }

  bool builtin_call(Index e, std::size_t row_index) {
    const BuiltinRow& row = kBuiltins[row_index];
    const Expr x = s_.exprs[e];
    std::vector<TypeId> arg_types;
    for (std::uint32_t i = 0; i < x.arg_count; ++i) arg_types.push_back(s_.exprs[arg(x, i)].type);
    // Takes the argument types as they stand, abstract ones included, and returns the parameter
    // types to convert to along with the result type.
    auto m = match_builtin(types_, row, arg_types);
    if (!m) return fail(x.loc, fmt::format("no matching call to '{}'", call_signature(x, row.name)));
    // A call with a runtime argument is not constant, so its abstract arguments take concrete types.
    if (!row.is_const || !all_constant(x)) {
      for (TypeId& p : m->params) p = concrete(p);
      m->result = concrete(m->result);
    }
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      bool converted = false;
      if (!convert(arg(x, i), m->params[i], converted)) return false;
      ORVIK_CHECK(converted, "the arguments convert to the overload's parameters");
    }
    Expr& ex = s_.exprs[e];
    ex.type = m->result;
    ex.denotes = Denotes::Builtin;
    // For a builtin, decl holds the row in kBuiltins and not a declaration. statement() uses it to
    // look up whether the result may be ignored, so it is to be read together with denotes.
    ex.decl = static_cast<Index>(row_index);
    ex.stage = Stage::Runtime;
    // The function being checked cannot tell yet which stage will reach it, so just the first use
    // is noted. validate_entry_points() raises the error if a vertex entry point gets here.
    if (row.fragment_only && function_ != kNone && !sema_.has_fragment_builtin[function_]) {
      sema_.has_fragment_builtin[function_] = true;
      sema_.fragment_builtin_loc[function_] = x.loc;
      sema_.fragment_builtin_name[function_] = row.name;
    }
    if (row.is_const && all_constant(ex)) {
      // Pointers to the values are collected after the last argument has been converted, since a
      // conversion adds a value and may move the others. eval_builtin() is done with them before
      // the result is added.
      std::vector<const Value*> values;
      for (std::uint32_t i = 0; i < x.arg_count; ++i) values.push_back(&value_of(arg(x, i)));
      std::string error;
      auto v = eval_builtin(types_, row, values, m->result, error);
      if (!v) return fail(x.loc, error);
      Expr& done = s_.exprs[e];
      done.stage = Stage::Constant;
      done.value = add_value(std::move(*v));
    }
    return true;
  }

  bool user_call(Index e, Index callee) {
    const Expr x = s_.exprs[e];
    const Decl& d = s_.decls[callee];
    if (s_.exprs[x.a].has_templates) return fail(x.loc, fmt::format("function '{}' does not take template arguments", d.name));
    // The stage of the callee is set by its own function_decl(), which has already run because a
    // caller depends on what it calls.
    if (d.stage != StageAttr::None) return fail(x.loc, "entry point functions cannot be the target of a function call");
    if (!arguments(e)) return false;
    if (x.arg_count != d.member_count) {
      return fail(x.loc, fmt::format("too {} arguments in call to '{}', expected {}, got {}",
                                     x.arg_count < d.member_count ? "few" : "many", d.name, d.member_count, x.arg_count));
    }
    for (std::uint32_t i = 0; i < x.arg_count; ++i) {
      const Index a = arg(x, i);
      // A parameter's type is found through the local made for it in function_decl(); the index in
      // param.local is set there.
      const TypeId want = s_.locals[s_.params[d.members + i].local].type;
      bool converted = false;
      if (!convert(a, want, converted)) return false;
      if (!converted) {
        if (types_.is_abstract(s_.exprs[a].type)) {
          return fail(s_.exprs[a].loc, fmt::format("cannot convert value of type '{}' to type '{}'", name(s_.exprs[a].type), name(want)));
        }
        return fail(s_.exprs[a].loc, fmt::format("type mismatch for argument {} in call to '{}', expected '{}', got '{}'", i + 1,
                                                 d.name, name(want), name(s_.exprs[a].type)));
      }
    }
    Expr& ex = s_.exprs[e];
    // A function without a return type has kNoType in its declaration, but the call gets kVoid, so
    // that messages can name it and declaration() can refuse it as an initialiser.
    ex.type = d.type == kNoType ? kVoid : d.type;
    ex.denotes = Denotes::Function;
    ex.decl = callee;
    ex.stage = Stage::Runtime;
    if (function_ != kNone) {
      auto& calls = sema_.calls[function_];
      // Callees are kept once each, in the order of first call. reach() follows these lists.
      if (std::find(calls.begin(), calls.end(), callee) == calls.end()) calls.push_back(callee);
    }
    return true;
  }

  // ---- Declarations ----
  bool check_decl(Index d) {
    switch (s_.decls[d].kind) {
      case DeclKind::Struct: return struct_decl(d);
      case DeclKind::Const: return const_decl(d);
      case DeclKind::Var: return var_decl(d);
      case DeclKind::Function: return function_decl(d);
    }
    return false;
  }

  // Fills io from a list of attributes. Struct members pass allow_io as true whatever the struct
  // is used for, while parameters and return types pass it only for entry points.
  bool io_attrs(Index first, std::uint32_t count, IoAttrs& io, bool allow_io, std::string_view what) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const Attribute& a = s_.attrs[first + i];
      switch (a.kind) {
        case AttrKind::Location: {
          if (!allow_io) return fail(a.loc, fmt::format("@location is not valid for {}", what));
          if (!expression(a.arg)) return false;
          const Expr& v = s_.exprs[a.arg];
          if (v.stage != Stage::Constant || !types_.is_integer_scalar(v.type)) {
            return fail(a.loc, "'@location' must be an 'i32' or 'u32' value");
          }
          const std::int64_t loc = value_of(a.arg).scalars[0].i;
          if (loc < 0) return fail(v.loc, "@location value must be non-negative");
          // A value takes part in the interface in one way, so a second @location or @builtin, or
          // one of each, is refused. The case for @builtin has the same test.
          if (io.has_location || io.builtin != BuiltinValue::None) return fail(a.loc, "multiple entry point IO attributes");
          io.has_location = true;
          io.location = static_cast<std::uint32_t>(loc);
          io.loc = a.loc;
          break;
        }
        case AttrKind::Builtin: {
          if (!allow_io) return fail(a.loc, fmt::format("@builtin is not valid for {}", what));
          // The argument of @builtin is read as a bare word and is not checked as an expression,
          // so position need not be declared anywhere.
          const Expr& v = s_.exprs[a.arg];
          if (v.kind != ExprKind::Ident) return fail(v.loc, "expected builtin value name");
          BuiltinValue b = BuiltinValue::None;
          if (v.name == "position") b = BuiltinValue::Position;
          else if (v.name == "vertex_index") b = BuiltinValue::VertexIndex;
          else if (v.name == "instance_index") b = BuiltinValue::InstanceIndex;
          else if (v.name == "front_facing") b = BuiltinValue::FrontFacing;
          else if (v.name == "frag_depth") b = BuiltinValue::FragDepth;
          else if (v.name == "sample_index" || v.name == "sample_mask" || v.name == "local_invocation_id" ||
                   v.name == "local_invocation_index" || v.name == "global_invocation_id" || v.name == "workgroup_id" ||
                   v.name == "num_workgroups" || v.name == "clip_distances" || v.name == "subgroup_size" ||
                   v.name == "subgroup_invocation_id" || v.name == "primitive_index") {
            return fail(v.loc, outside_subset(fmt::format("the builtin value '{}'", v.name)));
          } else {
            return fail(v.loc, fmt::format("unresolved builtin value '{}'", v.name));
          }
          if (io.has_location || io.builtin != BuiltinValue::None) return fail(a.loc, "multiple entry point IO attributes");
          io.builtin = b;
          io.loc = a.loc;
          break;
        }
        case AttrKind::Group:
        case AttrKind::Binding:
          return fail(a.loc, fmt::format("@{} is not valid for {}", a.name, what));
        case AttrKind::Vertex:
        case AttrKind::Fragment:
          return fail(a.loc, fmt::format("@{} is not valid for {}", a.name, what));
        case AttrKind::Other: break;
      }
    }
    return true;
  }

  bool struct_decl(Index d) {
    Decl& decl = s_.decls[d];
    if (decl.attr_count > 0) return fail(s_.attrs[decl.attrs].loc, fmt::format("@{} is not valid for struct declarations", s_.attrs[decl.attrs].name));
    // The type is made before its members are resolved and receives them at the end through
    // set_members(). A member cannot see the unfinished type, because a struct that contains
    // itself was refused as a cycle.
    decl.type = types_.structure(d, decl.name);
    if (decl.member_count == 0) return fail(decl.name_loc, "structures must have at least one member");
    std::vector<TypeId> member_types;
    for (std::uint32_t i = 0; i < decl.member_count; ++i) {
      Member& m = s_.members[decl.members + i];
      for (std::uint32_t j = 0; j < i; ++j) {
        if (s_.members[decl.members + j].name == m.name) return fail(m.loc, fmt::format("redefinition of '{}'", m.name));
      }
      const TypeId t = resolve_type(m.type_expr);
      if (t == kNoType) return false;
      if (!types_.is_constructible(t)) {
        return fail(s_.exprs[m.type_expr].loc, outside_subset(fmt::format("a struct member of type '{}'", name(t))));
      }
      s_.members[decl.members + i].type = t;
      if (!io_attrs(m.attrs, m.attr_count, s_.members[decl.members + i].io, true, "struct members")) return false;
      member_types.push_back(t);
    }
    types_.set_members(s_.decls[d].type, std::move(member_types));
    // Structs are added as they are completed, so one used as a member stands ahead of the struct
    // that contains it.
    sema_.struct_order.push_back(d);
    return true;
  }

  bool const_decl(Index d) {
    Decl& decl = s_.decls[d];
    if (decl.attr_count > 0) return fail(s_.attrs[decl.attrs].loc, fmt::format("@{} is not valid for 'const' declaration", s_.attrs[decl.attrs].name));
    TypeId declared = kNoType;
    if (decl.type_expr != kNone) {
      // The written type is resolved before the initialiser is looked at, so an error in the type
      // is reported first.
      declared = resolve_type(decl.type_expr);
      if (declared == kNoType) return false;
    }
    const Index init = s_.decls[d].expr;
    if (!expression(init)) return false;
    if (s_.exprs[init].stage != Stage::Constant) {
      return fail(s_.exprs[init].loc, "'const' initializer must be a const-expression");
    }
    if (!types_.is_constructible(s_.exprs[init].type) && !types_.is_abstract(s_.exprs[init].type)) {
      return fail(s_.exprs[init].loc, fmt::format("'const' of type '{}' is not constructible", name(s_.exprs[init].type)));
    }
    if (declared != kNoType && !convert_init(init, declared, "const", s_.decls[d].loc)) return false;
    Decl& done = s_.decls[d];
    // Type and value are taken from the initialiser after its conversion. With a written type they
    // are in that type; without one, const N = 4 stays an abstract integer and can serve as an
    // array size or as a float.
    done.type = s_.exprs[init].type;
    done.value = s_.exprs[init].value;
    return true;
  }

  // The initialiser of a declaration with a written type.
  bool convert_init(Index init, TypeId declared, std::string_view kind, Loc mismatch_loc) {
    bool converted = false;
    if (!convert(init, declared, converted)) return false;
    if (converted) return true;
    const Expr& x = s_.exprs[init];
    // The two misfits differ in wording and place. An abstract constant is blamed at the value, as
    // in let a: bool = 1. A value with a concrete type, as in let a: i32 = 1u, is blamed at the
    // declaration.
    if (types_.is_abstract(x.type)) {
      return fail(x.loc, fmt::format("cannot convert value of type '{}' to type '{}'", name(x.type), name(declared)));
    }
    return fail(mismatch_loc, fmt::format("cannot initialize '{}' of type '{}' with value of type '{}'", kind, name(declared), name(x.type)));
  }

  // The uniform address space takes scalars and vectors (not bool), arrays of 16-byte elements and structs
  // of those; std140 lays all of these out as WGSL does.
  bool check_uniform_type(TypeId t, Loc loc) {
    const Type ty = types_[t];
    switch (ty.kind) {
      case TypeKind::Bool:
        return fail(loc, "type 'bool' cannot be used in address space 'uniform' as it is non-host-shareable");
      case TypeKind::I32:
      case TypeKind::U32:
      case TypeKind::F32: return true;
      case TypeKind::Vector:
        if (ty.element == kBool) return fail(loc, fmt::format("type '{}' cannot be used in address space 'uniform' as it is non-host-shareable", name(t)));
        return true;
      case TypeKind::Array: {
        const Type el = types_[ty.element];
        // The elements must be vectors of four, so that they lie 16 bytes apart. The call below
        // then looks at the vector itself and catches one made of bool.
        if (el.kind != TypeKind::Vector || el.count != 4) {
          return fail(loc, outside_subset(fmt::format("a uniform array of '{}' (its elements are not 16 bytes apart)", name(ty.element))));
        }
        return check_uniform_type(ty.element, loc);
      }
      case TypeKind::Struct:
        for (const TypeId m : ty.members) {
          const Type mt = types_[m];
          // Tested before the recursive call, so structs do not nest and the recursion stays
          // shallow. An array of structs is stopped by the array case, which takes vectors alone.
          if (mt.kind == TypeKind::Struct) return fail(loc, outside_subset("a struct inside a uniform struct"));
          if (!check_uniform_type(m, loc)) return false;
        }
        return true;
      default:
        return fail(loc, fmt::format("type '{}' cannot be used in address space 'uniform' as it is non-host-shareable", name(t)));
    }
  }

  bool var_decl(Index d) {
    Decl& decl = s_.decls[d];
    for (std::uint32_t i = 0; i < decl.attr_count; ++i) {
      const Attribute a = s_.attrs[decl.attrs + i];
      if (a.kind != AttrKind::Group && a.kind != AttrKind::Binding) {
        return fail(a.loc, fmt::format("@{} is not valid for module-scope 'var'", a.name));
      }
      if (!expression(a.arg)) return false;
      const Expr& v = s_.exprs[a.arg];
      if (v.stage != Stage::Constant || !types_.is_integer_scalar(v.type)) {
        return fail(a.loc, fmt::format("'@{}' must be an 'i32' or 'u32' value", a.name));
      }
      const std::int64_t n = value_of(a.arg).scalars[0].i;
      if (n < 0) return fail(v.loc, fmt::format("@{} value must be non-negative", a.name));
      Decl& dd = s_.decls[d];
      if (a.kind == AttrKind::Group) {
        // has_group records that the attribute was seen, because group 0 is a valid number and
        // cannot stand for absent. The binding below works alike.
        if (dd.has_group) return fail(a.loc, "duplicate group attribute");
        dd.has_group = true;
        dd.group = static_cast<std::uint32_t>(n);
      } else {
        if (dd.has_binding) return fail(a.loc, "duplicate binding attribute");
        dd.has_binding = true;
        dd.binding = static_cast<std::uint32_t>(n);
      }
    }
    if (s_.decls[d].type_expr == kNone) return fail(s_.decls[d].loc, "module-scope 'var' declaration requires a type or initializer");
    {
      const Expr& te = s_.exprs[s_.decls[d].type_expr];
      // resolve_type() would refuse an array without a size as outside the subset, so the uniform
      // case is caught ahead of it to get its own message. If the module declares something called
      // array, the name means that and the test is skipped.
      if (te.kind == ExprKind::Ident && te.name == "array" && te.has_templates && te.arg_count == 1 && s_.decls[d].has_space &&
          !globals_.contains("array")) {
        return fail(s_.decls[d].loc, "variables in 'uniform' address space must have a fixed footprint");
      }
    }
    const TypeId t = resolve_type(s_.decls[d].type_expr);
    if (t == kNoType) return false;
    Decl& v = s_.decls[d];
    v.type = t;
    const TypeKind kind = types_[t].kind;
    // Textures and samplers are handles and must not name an address space; other types must. The
    // type is therefore resolved before the space can be judged.
    const bool is_handle = kind == TypeKind::Texture || kind == TypeKind::Sampler;
    if (v.has_space) {
      if (is_handle) return fail(v.loc, fmt::format("variables of type '{}' must not specify an address space", name(t)));
      if (!check_uniform_type(t, s_.exprs[v.type_expr].loc)) return false;
    } else if (!is_handle) {
      return fail(v.loc, "module-scope 'var' declarations that are not of texture or sampler types must provide an address space");
    }
    // A variable that gets this far is a uniform or a handle, and both kinds are bound from
    // outside, so group and binding are required together.
    if (!s_.decls[d].has_group || !s_.decls[d].has_binding) {
      return fail(s_.decls[d].loc, "resource variables require '@group' and '@binding' attributes");
    }
    return true;
  }

  bool function_decl(Index d) {
    // From here on uses, calls and discards are credited to this function, and return_statement()
    // takes its expected type from it. It is set back to kNone at the end, so later declarations
    // are not credited to it.
    function_ = d;
    Decl& decl = s_.decls[d];
    for (std::uint32_t i = 0; i < decl.attr_count; ++i) {
      const Attribute& a = s_.attrs[decl.attrs + i];
      if (a.kind == AttrKind::Vertex || a.kind == AttrKind::Fragment) {
        // Also refuses one function that carries both @vertex and @fragment, since decl.stage can
        // hold one stage.
        if (decl.stage != StageAttr::None) return fail(a.loc, "duplicate stage attribute");
        decl.stage = a.kind == AttrKind::Vertex ? StageAttr::Vertex : StageAttr::Fragment;
      } else {
        return fail(a.loc, fmt::format("@{} is not valid for functions", a.name));
      }
    }
    const bool entry = s_.decls[d].stage != StageAttr::None;
    push_scope();
    std::vector<Index> params;
    // The locals for the parameters are created here but not made visible yet, so the type of the
    // second parameter cannot be hidden by the name of the first.
    for (std::uint32_t i = 0; i < s_.decls[d].member_count; ++i) {
      const Param p = s_.params[s_.decls[d].members + i];
      const TypeId t = resolve_type(p.type_expr);
      if (t == kNoType) return false;
      if (!types_.is_constructible(t)) {
        return fail(s_.exprs[p.type_expr].loc, outside_subset(fmt::format("a parameter of type '{}'", name(t))));
      }
      IoAttrs io;
      if (!io_attrs(p.attrs, p.attr_count, io, entry, "non-entry point function parameters")) return false;
      Local l;
      l.name = p.name;
      l.loc = p.loc;
      l.kind = StmtKind::Let;
      // Parameters use the kind Let because they are as immutable, and is_param tells them apart
      // for messages and in not_assignable().
      l.is_param = true;
      l.type = t;
      l.function = d;
      s_.locals.push_back(l);
      const Index local = static_cast<Index>(s_.locals.size() - 1);
      Param& param = s_.params[s_.decls[d].members + i];
      param.local = local;
      param.io = io;
      params.push_back(local);
    }
    // The return type is named outside the parameters' scope.
    if (s_.decls[d].type_expr != kNone) {
      const TypeId t = resolve_type(s_.decls[d].type_expr);
      if (t == kNoType) return false;
      s_.decls[d].type = t;
    }
    // The names become visible after the signature is complete and before the first statement. Two
    // parameters with one name would be refused here.
    for (const Index local : params) {
      if (!declare_local(s_.locals[local].name, s_.locals[local].loc, local)) return false;
    }
    {
      IoAttrs io;
      if (!io_attrs(s_.decls[d].ret_attrs, s_.decls[d].ret_attr_count, io, entry, "non-entry point function return types")) return false;
      s_.decls[d].ret_io = io;
    }
    // The body shares the parameters' scope.
    const Stmt body = s_.stmts[s_.decls[d].body];
    for (std::uint32_t i = 0; i < body.count; ++i) {
      if (!statement(s_.lists[body.first + i])) return false;
    }
    pop_scope();
    // Dawn looks at the return type once the body is checked.
    if (s_.decls[d].type != kNoType && !types_.is_constructible(s_.decls[d].type)) {
      return fail(s_.exprs[s_.decls[d].type_expr].loc, "function return type must be a constructible type");
    }
    // The error is placed at the end of the body, where the return is missing.
    if (s_.decls[d].type != kNoType && !always_returns(s_.decls[d].body)) return fail(body.end_loc, "missing return at end of function");
    // Entry point rules come after the body and the return type have passed, so an error inside
    // the body is reported ahead of one in the interface.
    if (entry && !entry_point_io(d)) return false;
    // Callees are finished before their callers, so this list can be read from front to back
    // without meeting a call to a function not yet listed.
    sema_.function_order.push_back(d);
    function_ = kNone;
    return true;
  }

  // Decides by shape alone. A block returns if one of its statements does, an if only when it has
  // an else and both sides return. A loop does not count, even one without a condition.
  bool always_returns(Index st) const {
    const Stmt& x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::Return: return true;
      case StmtKind::Block:
        for (std::uint32_t i = 0; i < x.count; ++i) {
          if (always_returns(s_.lists[x.first + i])) return true;
        }
        return false;
      case StmtKind::If: return x.else_stmt != kNone && always_returns(x.body) && always_returns(x.else_stmt);
      default: return false;
    }
  }

  // ---- Statements ----
  bool block(Index st) {
    // The statement is copied because its fields are needed across the checks of the statements
    // inside it. The names declared inside are dropped by pop_scope() at the end.
    const Stmt b = s_.stmts[st];
    push_scope();
    for (std::uint32_t i = 0; i < b.count; ++i) {
      if (!statement(s_.lists[b.first + i])) return false;
    }
    pop_scope();
    return true;
  }

  bool statement(Index st) {
    const Stmt x = s_.stmts[st];
    switch (x.kind) {
      case StmtKind::Let:
      case StmtKind::Var:
      case StmtKind::Const: return declaration(st);
      case StmtKind::Assign: return assignment(st);
      case StmtKind::Increment:
      case StmtKind::Decrement: return increment(st);
      case StmtKind::Phony: {
        if (!expression(x.expr)) return false;
        // An abstract value has to become concrete even when it is thrown away, so a constant that
        // does not fit its concrete type is an error here too.
        if (types_.is_abstract(s_.exprs[x.expr].type)) return materialize(x.expr);
        return true;
      }
      case StmtKind::Call: {
        if (!expression(x.expr)) return false;
        const Expr& c = s_.exprs[x.expr];
        // After the check, denotes tells what was called: a builtin, a user function, or neither.
        // The last case is a constructor, whose result would have no effect.
        if (c.denotes == Denotes::Builtin && kBuiltins[c.decl].must_use) {
          return fail(c.loc, fmt::format("ignoring return value of builtin '{}'", kBuiltins[c.decl].name));
        }
        if (c.denotes != Denotes::Function && c.denotes != Denotes::Builtin) {
          return fail(c.loc, fmt::format("value constructor evaluated but not used"));
        }
        return true;
      }
      case StmtKind::If: {
        if (!expression(x.expr)) return false;
        const Expr& c = s_.exprs[x.expr];
        if (c.type != kBool) return fail(c.loc, fmt::format("if statement condition must be bool, got {}", name(c.type)));
        if (!block(x.body)) return false;
        if (x.else_stmt != kNone) {
          // An else if is an If statement and not a block, so it goes back to statement(); a plain
          // else opens its own scope through block().
          if (s_.stmts[x.else_stmt].kind == StmtKind::If) return statement(x.else_stmt);
          return block(x.else_stmt);
        }
        return true;
      }
      case StmtKind::For: {
        // This scope holds the variable of the init statement for the condition, the update and
        // the body. The body adds its own scope inside it. The update is checked before the body,
        // the same order in which references() walks a loop.
        push_scope();
        if (x.init != kNone && !statement(x.init)) return false;
        if (x.expr != kNone) {
          if (!expression(x.expr)) return false;
          const Expr& c = s_.exprs[x.expr];
          if (c.type != kBool) return fail(c.loc, fmt::format("for-loop condition must be bool, got {}", name(c.type)));
        }
        if (x.update != kNone && !statement(x.update)) return false;
        if (!block(x.body)) return false;
        pop_scope();
        return true;
      }
      case StmtKind::Return: return return_statement(st);
      case StmtKind::Discard:
        // Keeps the place of the first discard in the function. Whether it is allowed depends on
        // the entry points that reach the function, which is settled in validate_entry_points().
        if (function_ != kNone && !sema_.has_discard[function_]) {
          sema_.has_discard[function_] = true;
          sema_.discard_loc[function_] = x.loc;
        }
        return true;
      case StmtKind::Block: return block(st);
    }
    return false;
  }

  bool declaration(Index st) {
    const Stmt x = s_.stmts[st];
    const Loc name_at = x.kind == StmtKind::Var ? x.loc : x.name_loc;
    // Tested ahead of the type and the initialiser so that the clash is reported before an error
    // in either. The name is made visible on the last line, so the initialiser still sees the
    // outer meaning of it.
    if (!not_redeclared(x.name, name_at)) return false;
    TypeId declared = kNoType;
    if (x.type_expr != kNone) {
      declared = resolve_type(x.type_expr);
      if (declared == kNoType) return false;
      if (!types_.is_constructible(declared)) {
        return fail(s_.exprs[x.type_expr].loc, outside_subset(fmt::format("a local of type '{}'", name(declared))));
      }
    }
    TypeId t = declared;
    Index value = kNone;
    if (x.expr != kNone) {
      if (!expression(x.expr)) return false;
      const Expr& init = s_.exprs[x.expr];
      if (x.kind == StmtKind::Const && init.stage != Stage::Constant) {
        return fail(init.loc, "'const' initializer must be a const-expression");
      }
      if (!types_.is_constructible(init.type) && !types_.is_abstract(init.type)) {
        // A call to a function that returns nothing has the type kVoid, and gets a clearer message
        // than the one for types that a local cannot hold.
        if (init.type == kVoid) return fail(init.loc, "value of type 'void' cannot be used as an initializer");
        return fail(init.loc, outside_subset(fmt::format("a local of type '{}'", name(init.type))));
      }
      if (declared != kNoType) {
        const std::string_view kind = x.kind == StmtKind::Var ? "var" : x.kind == StmtKind::Let ? "let" : "const";
        const Loc at = x.kind == StmtKind::Var ? x.loc : x.name_loc;
        if (!convert_init(x.expr, declared, kind, at)) return false;
      } else if (x.kind != StmtKind::Const && types_.is_abstract(init.type)) {
        if (!materialize(x.expr)) return false;
      }
      // Read after the conversion, which may have changed the expression's type and value. The
      // value is kept for const alone, as identifier() passes it on just there.
      t = s_.exprs[x.expr].type;
      if (x.kind == StmtKind::Const) value = s_.exprs[x.expr].value;
    } else if (declared == kNoType) {
      return fail(x.loc, "var declaration requires a type or initializer");
    }
    Local l;
    l.name = x.name;
    l.loc = x.name_loc;
    l.kind = x.kind;
    l.type = t;
    l.value = value;
    l.function = function_;
    s_.locals.push_back(l);
    const Index local = static_cast<Index>(s_.locals.size() - 1);
    // Links the statement to its local, so that later users of the tree can get from the
    // declaration to the type found for it.
    s_.stmts[st].local = local;
    return declare_local(x.name, name_at, local);
  }

  // Why a left side cannot be stored to, or none.
  std::optional<std::string> not_assignable(Index lhs) {
    // What can be stored to depends on the variable at the root, so member and index steps are
    // peeled off first: for a.b[2].x the root is a. The root also gives a more exact message than
    // the expression as a whole.
    Index root = lhs;
    while (s_.exprs[root].kind == ExprKind::Member || s_.exprs[root].kind == ExprKind::Index) root = s_.exprs[root].a;
    const Expr& r = s_.exprs[root];
    if (r.kind == ExprKind::Ident) {
      if (r.denotes == Denotes::Local) {
        const Local& l = s_.locals[r.decl];
        if (l.is_param) return fmt::format("cannot assign to parameter '{}'", l.name);
        if (l.kind == StmtKind::Let) return fmt::format("cannot assign to 'let {}'", l.name);
        if (l.kind == StmtKind::Const) return fmt::format("cannot assign to 'const {}'", l.name);
      } else if (r.denotes == Denotes::GlobalConst) {
        return fmt::format("cannot assign to 'const {}'", r.name);
      } else if (r.denotes == Denotes::GlobalVar) {
        return fmt::format("cannot store into a read-only type 'ref<uniform, {}, read>'", name(s_.exprs[lhs].type));
      }
    }
    // Covers what has no variable at its root, such as the result of a call, because is_reference
    // is handed down from the base by index() and member().
    if (!s_.exprs[lhs].is_reference) return fmt::format("cannot assign to value of type '{}'", name(s_.exprs[lhs].type));
    return std::nullopt;
  }

  bool assignment(Index st) {
    const Stmt x = s_.stmts[st];
    if (!expression(x.lhs)) return false;
    // The left side is settled completely before the right side is checked, so a store to a let is
    // reported ahead of a mistake in the value.
    if (auto why = not_assignable(x.lhs)) return fail(s_.exprs[x.lhs].loc, *why);
    const Expr& lhs = s_.exprs[x.lhs];
    if (lhs.kind == ExprKind::Member && lhs.swizzle_count > 1) {
      // Compares each letter with those before it: v.xy is accepted, while v.xx would store two
      // values in one component. A single letter needs no test.
      for (std::uint8_t i = 0; i < lhs.swizzle_count; ++i) {
        for (std::uint8_t j = 0; j < i; ++j) {
          if (lhs.swizzle[i] == lhs.swizzle[j]) return fail(lhs.loc, "cannot assign to vector swizzle with duplicate target components");
        }
      }
    }
    if (!expression(x.expr)) return false;
    const TypeId store = s_.exprs[x.lhs].type;
    if (x.op != Tok::Eq) {
      const Tok op = compound_operator(x.op);
      const auto m = match_binary(op, store, s_.exprs[x.expr].type);
      // The result has to fit back into the left side without a change of type. For a vec3f v, v
      // *= 2.0 matches, but with an f32 x the result of x += v is a vec3f, so there is no
      // overload.
      if (!m || m->result != store) {
        return fail(x.loc, fmt::format("no matching overload for 'operator {}= ({}, {})'", tok_spelling(op), name(store),
                                       name(s_.exprs[x.expr].type)));
      }
      bool converted = false;
      return convert(x.expr, m->rhs, converted);
    }
    bool converted = false;
    if (!convert(x.expr, store, converted)) return false;
    if (converted) return true;
    const Expr& rhs = s_.exprs[x.expr];
    if (types_.is_abstract(rhs.type)) {
      return fail(rhs.loc, fmt::format("cannot convert value of type '{}' to type '{}'", name(rhs.type), name(store)));
    }
    return fail(x.loc, fmt::format("cannot assign '{}' to '{}'", name(rhs.type), name(store)));
  }

  bool increment(Index st) {
    const Stmt x = s_.stmts[st];
    if (!expression(x.lhs)) return false;
    const Expr& lhs = s_.exprs[x.lhs];
    if (auto why = not_assignable(x.lhs)) {
      // The reason from not_assignable() is replaced when the root is a local: the message then
      // names the kind, such as let or parameter, and not the variable.
      const Expr* root = &lhs;
      while (root->kind == ExprKind::Member || root->kind == ExprKind::Index) root = &s_.exprs[root->a];
      if (root->kind == ExprKind::Ident && root->denotes == Denotes::Local) {
        return fail(lhs.loc, fmt::format("cannot modify '{}'", local_kind_name(root->decl)));
      }
      return fail(lhs.loc, *why);
    }
    // Abstract types need no mention, since a var has been given a concrete type. One component of
    // an integer vector qualifies, because its type is the scalar.
    if (lhs.type != kI32 && lhs.type != kU32) {
      return fail(lhs.loc, fmt::format("{} statement can only be applied to an integer scalar",
                                       x.kind == StmtKind::Increment ? "increment" : "decrement"));
    }
    return true;
  }

  bool return_statement(Index st) {
    const Stmt x = s_.stmts[st];
    // kNoType stands for a function that returns nothing. The type was set by function_decl()
    // before the first statement was checked.
    const TypeId want = function_ == kNone ? kNoType : s_.decls[function_].type;
    if (x.expr == kNone) {
      if (want != kNoType) {
        return fail(x.loc, fmt::format("return statement type must match its function return type, returned 'void', expected '{}'", name(want)));
      }
      return true;
    }
    if (!expression(x.expr)) return false;
    const Expr& v = s_.exprs[x.expr];
    if (want == kNoType) {
      return fail(x.loc, fmt::format("return statement type must match its function return type, returned '{}', expected 'void'", name(v.type)));
    }
    bool converted = false;
    // An abstract constant takes the function's type here, so return 1 is valid in a function that
    // returns f32.
    if (!convert(x.expr, want, converted)) return false;
    if (converted) return true;
    if (types_.is_abstract(v.type)) {
      return fail(v.loc, fmt::format("cannot convert value of type '{}' to type '{}'", name(v.type), name(want)));
    }
    return fail(x.loc, fmt::format("return statement type must match its function return type, returned '{}', expected '{}'",
                                   name(v.type), name(want)));
  }

  // ---- Entry points ----
  struct IoSeen {
    std::vector<std::uint32_t> locations;
    std::vector<BuiltinValue> builtins;
  };

  static std::string_view builtin_name(BuiltinValue b) {
    switch (b) {
      case BuiltinValue::Position: return "position";
      case BuiltinValue::VertexIndex: return "vertex_index";
      case BuiltinValue::InstanceIndex: return "instance_index";
      case BuiltinValue::FrontFacing: return "front_facing";
      case BuiltinValue::FragDepth: return "frag_depth";
      default: return "?";
    }
  }

  // One IO value of an entry point: its attributes, its type, its stage and direction.
  bool io_value(const IoAttrs& io, TypeId t, Loc missing_loc, std::string_view missing, bool is_input, bool vertex,
                IoSeen& seen) {
    if (io.builtin != BuiltinValue::None) {
      const BuiltinValue b = io.builtin;
      bool stage_ok = false;
      TypeId want = kNoType;
      switch (b) {
        case BuiltinValue::Position:
          // Position goes out of the vertex stage and into the fragment stage, so which direction
          // is right depends on the stage. The cases below follow the same pattern with one stage
          // and one direction each.
          stage_ok = vertex ? !is_input : is_input;
          want = types_.vector(kF32, 4);
          break;
        case BuiltinValue::VertexIndex:
        case BuiltinValue::InstanceIndex:
          stage_ok = vertex && is_input;
          want = kU32;
          break;
        case BuiltinValue::FrontFacing:
          stage_ok = !vertex && is_input;
          want = kBool;
          break;
        case BuiltinValue::FragDepth:
          stage_ok = !vertex && !is_input;
          want = kF32;
          break;
        default: break;
      }
      if (!stage_ok) {
        return fail(io.loc, fmt::format("@builtin({}) cannot be used for {} stage {}", builtin_name(b), vertex ? "vertex" : "fragment",
                                        is_input ? "input" : "output"));
      }
      // The type must match exactly, with no conversion. Comparing the ids is enough because equal
      // types share one id in the table.
      if (t != want) return fail(io.loc, fmt::format("store type of '@builtin({})' must be '{}'", builtin_name(b), name(want)));
      if (std::find(seen.builtins.begin(), seen.builtins.end(), b) != seen.builtins.end()) {
        return fail(io.loc, fmt::format("@builtin({}) appears multiple times as pipeline {}", builtin_name(b), is_input ? "input" : "output"));
      }
      seen.builtins.push_back(b);
      return true;
    }
    if (!io.has_location) return fail(missing_loc, std::string(missing));
    const TypeId scalar = types_.scalar_of(t);
    if ((!types_.is_scalar(t) && !types_.is_vector(t)) || scalar == kBool) {
      return fail(io.loc, fmt::format("cannot apply @location to declaration of type '{}'", name(t)));
    }
    // A vertex output or a fragment input passes between the two stages, and there f32 scalars and
    // vectors alone are accepted. Integers remain possible for vertex inputs and fragment outputs.
    const bool interpolated = vertex ? !is_input : is_input;
    if (interpolated && scalar != kF32) {
      return fail(io.loc, outside_subset("an integer value passed between the stages"));
    }
    if (std::find(seen.locations.begin(), seen.locations.end(), io.location) != seen.locations.end()) {
      return fail(io.loc, fmt::format("'@location({})' appears multiple times", io.location));
    }
    seen.locations.push_back(io.location);
    return true;
  }

  bool io_type(const IoAttrs& io, TypeId t, Loc loc, std::string_view missing, bool is_input, bool vertex, IoSeen& seen) {
    const Type ty = types_[t];
    // A struct without an attribute of its own is taken apart, and its members are checked as
    // separate values that share seen, so a location used in a struct and again in a parameter is
    // found. A struct that carries an attribute goes on to io_value(), which refuses its type.
    if (ty.kind == TypeKind::Struct && io.builtin == BuiltinValue::None && !io.has_location) {
      const Decl& d = s_.decls[ty.decl];
      for (std::uint32_t i = 0; i < d.member_count; ++i) {
        const Member& m = s_.members[d.members + i];
        if (types_[m.type].kind == TypeKind::Struct) return fail(m.loc, "nested structures cannot be used for entry point IO");
        if (!io_value(m.io, m.type, m.loc, "missing entry point IO attribute", is_input, vertex, seen)) return false;
      }
      return true;
    }
    return io_value(io, t, loc, missing, is_input, vertex, seen);
  }

  bool entry_point_io(Index d) {
    const Decl decl = s_.decls[d];
    const bool vertex = decl.stage == StageAttr::Vertex;
    IoSeen inputs;
    for (std::uint32_t i = 0; i < decl.member_count; ++i) {
      const Param& p = s_.params[decl.members + i];
      if (!io_type(p.io, s_.locals[p.local].type, p.loc, "missing entry point IO attribute on parameter", true, vertex, inputs)) {
        return false;
      }
    }
    IoSeen outputs;
    // A fragment entry point may return nothing. A vertex one has to produce a position, which is
    // tested here for a missing return type and below for one that lacks the builtin.
    if (decl.type == kNoType) {
      if (vertex) return fail(decl.loc, "a vertex shader must include the 'position' builtin in its return type");
      return true;
    }
    if (!io_type(decl.ret_io, decl.type, decl.loc, "missing entry point IO attribute on return type", false, vertex, outputs)) {
      return false;
    }
    if (vertex && std::find(outputs.builtins.begin(), outputs.builtins.end(), BuiltinValue::Position) == outputs.builtins.end()) {
      return fail(decl.loc, "a vertex shader must include the 'position' builtin in its return type");
    }
    return true;
  }

  // What an entry point reaches: the functions it calls, through them the resources, discards and
  // fragment-only builtins.
  void reach(Index f, std::vector<Index>& functions) const {
    // Appends a function after its callees, each one once, and ends with the entry point itself.
    // The recursion stops because cyclic calls were refused by dependency_order(). With calls main
    // to a, main to b and a to b, the order is b, a, main.
    if (std::find(functions.begin(), functions.end(), f) != functions.end()) return;
    for (const Index c : sema_.calls[f]) reach(c, functions);
    functions.push_back(f);
  }

  bool validate_entry_points() {
    for (Index d = 0; d < s_.decls.size(); ++d) {
      const Decl& decl = s_.decls[d];
      if (decl.kind != DeclKind::Function || decl.stage == StageAttr::None) continue;
      std::vector<Index> functions;
      reach(d, functions);
      if (decl.stage == StageAttr::Vertex) {
        // The error is placed at the discard or builtin itself, which may lie in a helper several
        // calls below the entry point. A helper that no vertex entry point reaches passes.
        for (const Index f : functions) {
          if (sema_.has_fragment_builtin[f]) return fail(sema_.fragment_builtin_loc[f], "built-in cannot be used by vertex pipeline stage");
          if (sema_.has_discard[f]) return fail(sema_.discard_loc[f], "discard statement cannot be used in vertex pipeline stage");
        }
      }
      struct Seen {
        std::uint32_t group, binding;
        Index var;
      };
      // Starts empty for each entry point, so two variables may share a group and binding as long
      // as no single entry point reaches both.
      std::vector<Seen> seen;
      for (const Index f : functions) {
        for (const Index v : sema_.uses[f]) {
          const Decl& var = s_.decls[v];
          for (const Seen& s : seen) {
            // The same variable can turn up through several functions, and comparing the index
            // keeps it from clashing with itself.
            if (s.var != v && s.group == var.group && s.binding == var.binding) {
              const Decl& a = s_.decls[s.var];
              const Decl& b = var;
              // The variable written later in the source is blamed, whichever one the walk over
              // the functions met first.
              const Decl& later = a.loc.line > b.loc.line || (a.loc.line == b.loc.line && a.loc.column > b.loc.column) ? a : b;
              return fail(later.loc, fmt::format("entry point '{}' references multiple variables that use the same resource binding "
                                                 "'@group({})', '@binding({})'", decl.name, var.group, var.binding));
            }
          }
          seen.push_back({var.group, var.binding, v});
        }
      }
    }
    return true;
  }

  Syntax& s_;
  Sema& sema_;
  // Refers to the table inside sema_, so the types made here remain available to the caller after
  // the Checker is gone.
  TypeTable& types_;
  // The keys are views of the declarations' names, so the text behind those names must stay in
  // place while the Checker runs.
  std::unordered_map<std::string_view, Index> globals_;
  std::vector<ScopeEntry> scope_;
  // The size of scope_ at each open scope, innermost last. The last one is where not_redeclared()
  // starts and where pop_scope() cuts back to.
  std::vector<std::size_t> marks_;
  // The declaration index of the function being checked, or kNone outside one. It says which slot
  // of the Sema tables receives uses, calls and discards.
  Index function_ = kNone;
  std::optional<Failure> failure_;
};

}  // namespace

// Returns nothing on success, with the syntax tree annotated in place and sema filled. After a
// failure both are filled only up to the point of the error and should not be used as a result.
std::optional<Failure> check(Syntax& syntax, Sema& sema) {
  Checker checker(syntax, sema);
  return checker.run();
}

}  // namespace render::wgsl::detail
