// The compiler's working state, shared by the program assembly, the statement compiler and the
// expression compiler. Internal to the compiler: nothing outside compile*.cpp (and their tests) uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gsc/ast.h"
#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compile_error.h"

namespace gsc::compiler {

using NameToId = util::StringMap<std::uint32_t>;

struct FileUnit {
  std::vector<std::uint32_t> includes;  // resolved #include lines, in line order
  NameToId own_functions;
  NameToId visible_functions;  // own plus those of the directly included files
  std::uint32_t first_function = 0;
  std::uint32_t end_function = 0;
};

// The text constants of the program; each text once, indices in order of first use.
struct StringPool {
  std::vector<std::string> texts;
  NameToId index;
  std::uint32_t intern(std::string_view text);
};

struct LoopContext {
  std::vector<std::size_t> breaks;     // operand offsets of the Jumps of `break`
  std::vector<std::size_t> continues;  // operand offsets of the Jumps of `continue`
  bool is_switch = false;
};

// Locals are at most 65535 slots: the count is a u16 in the program.
inline constexpr std::uint32_t kMaxLocals = 65535;
inline constexpr std::size_t kMaxArguments = 255;

struct FunctionCompiler {
  std::vector<std::uint8_t> code;
  std::vector<LineEntry> lines;
  std::vector<LoopContext> loop_stack;
  const std::vector<FileUnit>& units;
  const std::vector<std::string>& paths;
  const NameToId& path_index;  // normalised path -> first file with it
  const BuiltinNames& builtins;
  StringPool& pool;
  util::StringMap<std::uint16_t> locals;
  std::uint32_t file_index = 0;
  std::optional<std::string> animtree;
  std::uint32_t line = 0;
  std::uint32_t local_count = 0;
  bool developer = false;
  bool in_developer_block = false;
  bool value_discarded = false;
  bool nothing_pushed = false;

  std::size_t here() const { return code.size(); }
  void emit(Op op) { code.push_back(static_cast<std::uint8_t>(op)); }
  void emit_u8(std::uint8_t v) { code.push_back(v); }
  void emit_u16(std::uint16_t v);
  void emit_u32(std::uint32_t v);
  void emit_i32(std::int32_t v) { emit_u32(static_cast<std::uint32_t>(v)); }
  void emit_f32(float v);
  // A jump with a zero operand; returns the operand's offset for patch().
  std::size_t emit_placeholder(Op jump);
  // Points the jump whose operand sits at `operand_offset` at `target`.
  void patch(std::size_t operand_offset, std::size_t target);
  void emit_jump_back(std::size_t target);
  // The line table gains an entry where a statement's line differs from the last entry's.
  void mark_line(std::uint32_t statement_line);
};

using Status = std::expected<void, CompileError>;

// An error at the compiler's current line (column 0, file filled in by compile()).
std::unexpected<CompileError> fail(const FunctionCompiler& fc, CompileErrorKind kind, std::string message);

std::expected<std::uint16_t, CompileError> add_local(FunctionCompiler& fc, std::string_view name);
// `path` is already normalised.
std::expected<std::uint32_t, CompileError> resolve_function(FunctionCompiler& fc,
                                                            const std::optional<std::string>& path,
                                                            std::string_view name);
std::optional<std::uint32_t> find_visible(const std::vector<FileUnit>& units, std::uint32_t file,
                                          std::string_view name);

Status compile_statement(FunctionCompiler& fc, const Stmt& statement);
void close_loop(FunctionCompiler& fc, const std::vector<std::size_t>& exits, std::size_t continue_target);

Status compile_expr(FunctionCompiler& fc, const Expr& expression);
Status compile_call(FunctionCompiler& fc, const Call& call);
Status compile_assign_target(FunctionCompiler& fc, const Expr& target);
Status compile_args(FunctionCompiler& fc, const std::vector<Expr>& args);

}  // namespace gsc::compiler
