/*
 * Turns script sources into one Program, or into the list of errors found. Files are parsed,
 * functions numbered, includes resolved and each file's visible names collected before any body is
 * compiled, since a call may name a function of a later file. Each body gets its own
 * FunctionCompiler with its code, line entries and slots, while the string pool and file tables
 * are shared by all bodies. The emit, patch and lookup functions here are the base that the
 * expression and statement code builds on.
 */
#include "gsc/compiler.h"

#include <bit>
#include <utility>

#include <fmt/format.h>

#include "gsc/detail/function_compiler.h"
#include "gsc/parser.h"
#include "util/check.h"

namespace gsc::compiler {

// Ids are positions in texts and are handed out in order of first use: interning "a", "b", "a"
// gives 0, 1, 0. Entries must not be removed or reordered, because emitted code refers to them.
std::uint32_t StringPool::intern(std::string_view text) {
  if (const auto found = index.find(text); found != index.end()) return found->second;
  ORVIK_CHECK(texts.size() < 0xFFFFFFFFu, "string pool full");
  const auto id = static_cast<std::uint32_t>(texts.size());
  texts.emplace_back(text);
  index.emplace(std::string(text), id);
  return id;
}

// Low byte first: 0x1234 is stored as 34 12.
void FunctionCompiler::emit_u16(std::uint16_t v) {
  code.push_back(static_cast<std::uint8_t>(v));
  code.push_back(static_cast<std::uint8_t>(v >> 8));
}

void FunctionCompiler::emit_u32(std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) code.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Stores the exact bit pattern, so no value is rounded or changed on the way.
void FunctionCompiler::emit_f32(float v) { emit_u32(std::bit_cast<std::uint32_t>(v)); }

// Returns the offset of the operand, not of the opcode, which is what patch expects. The zero
// distance stands until patch replaces it.
std::size_t FunctionCompiler::emit_placeholder(Op jump) {
  emit(jump);
  const std::size_t operand = here();
  emit_u32(0);
  return operand;
}

void FunctionCompiler::patch(std::size_t operand_offset, std::size_t target) {
  ORVIK_CHECK(operand_offset + 4 <= code.size(), "jump operand outside the code");
  // Relative to the end of the jump instruction; wraps like the i32 it is read back as.
  const auto distance = static_cast<std::uint32_t>(target) - static_cast<std::uint32_t>(operand_offset + 4);
  // An operand at offset 10 with target 30 gets 30 - 14 = 16, stored as 10 00 00 00 in hex. An
  // operand at 21 with target 5 gets 5 - 25 = -20, stored as EC FF FF FF.
  for (int i = 0; i < 4; ++i) code[operand_offset + i] = static_cast<std::uint8_t>(distance >> (8 * i));
}

void FunctionCompiler::emit_jump_back(std::size_t target) {
  const std::size_t operand = emit_placeholder(Op::Jump);
  patch(operand, target);
}

void FunctionCompiler::mark_line(std::uint32_t statement_line) {
  line = statement_line;
  // Adds an entry only when the line changes, so statements sharing a line share one entry. An
  // entry holds until the offset of the next.
  if (lines.empty() || lines.back().line != statement_line) {
    lines.push_back({static_cast<std::uint32_t>(here()), statement_line});
  }
}

// Returns std::unexpected so that one call serves functions with different result types. The line
// is the one last set in fc, so callers must have set it before they fail.
std::unexpected<CompileError> fail(const FunctionCompiler& fc, CompileErrorKind kind, std::string message) {
  return std::unexpected(CompileError{kind, {}, fc.line, 0, std::move(message)});
}

// Slots belong to the whole function and are never given back. Parameters are numbered first, so
// with two parameters the first new name gets slot 2.
std::expected<std::uint16_t, CompileError> add_local(FunctionCompiler& fc, std::string_view name) {
  if (const auto found = fc.locals.find(name); found != fc.locals.end()) return found->second;
  if (fc.local_count >= kMaxLocals) return fail(fc, CompileErrorKind::Semantic, "too many local variables");
  const auto slot = static_cast<std::uint16_t>(fc.local_count++);
  fc.locals.emplace(std::string(name), slot);
  return slot;
}

std::optional<std::uint32_t> find_visible(const std::vector<FileUnit>& units, std::uint32_t file,
                                          std::string_view name) {
  // This table already holds the file's own functions and those of its direct includes, so the
  // walk below matters only for names further away.
  if (const auto found = units[file].visible_functions.find(name); found != units[file].visible_functions.end()) {
    return found->second;
  }
  // Depth first through the includes, each file searched once so that include cycles end. An explicit
  // stack instead of recursion: a long include chain must not run the thread out of stack.
  std::vector<bool> visited(units.size(), false);
  struct Frame {
    std::uint32_t file;
    std::size_t next_include;
  };
  std::vector<Frame> stack;
  // The start is marked as well, so an include cycle that leads back to it does not search it
  // again.
  visited[file] = true;
  stack.push_back({file, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const FileUnit& unit = units[top.file];
    // All includes of this file are done; go back to the file that included it.
    if (top.next_include == unit.includes.size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before anything is pushed, since push_back may move the frames and
    // leave top dangling.
    const std::uint32_t included = unit.includes[top.next_include++];
    const auto& visible = units[included].visible_functions;
    // If a file includes B and then C, everything reachable through B is searched before C, so the
    // order of the include lines decides which function is found.
    if (const auto found = visible.find(name); found != visible.end()) return found->second;
    if (!visited[included]) {
      visited[included] = true;
      stack.push_back({included, 0});
    }
  }
  return std::nullopt;
}

// The path must already be in key form. A qualified name is looked up as seen from that file, so
// functions it gets through its own includes are found too.
std::expected<std::uint32_t, CompileError> resolve_function(FunctionCompiler& fc,
                                                            const std::optional<std::string>& path,
                                                            std::string_view name) {
  if (!path) {
    if (const auto id = find_visible(fc.units, fc.file_index, name)) return *id;
    return fail(fc, CompileErrorKind::UnknownFunction, fmt::format("unknown function `{}`", name));
  }
  std::optional<std::uint32_t> file;
  // An exact match takes precedence, whatever the order of the files.
  if (const auto exact = fc.path_index.find(*path); exact != fc.path_index.end()) file = exact->second;
  // A call through a partial path ("_utility::f") reaches the first file whose path ends in it.
  for (std::size_t i = 0; i < fc.paths.size() && !file; ++i) {
    const std::string_view candidate = fc.paths[i];
    // The character before the match must be a separator: "_utility" fits "maps\_utility" but not
    // "maps\my_utility". The size test comes first and keeps the subtraction from wrapping.
    if (candidate.size() > path->size() && candidate.ends_with(*path) &&
        candidate[candidate.size() - path->size() - 1] == '\\') {
      file = static_cast<std::uint32_t>(i);
    }
  }
  if (!file) return fail(fc, CompileErrorKind::UnknownFile, fmt::format("unknown file `{}`", *path));
  if (const auto id = find_visible(fc.units, *file, name)) return *id;
  return fail(fc, CompileErrorKind::UnknownFunction, fmt::format("unknown function `{}::{}`", *path, name));
}

namespace {

struct SourceFile {
  std::string path;
  ParsedFile tree;
};

CompileError file_error(const std::string& path, CompileErrorKind kind, std::uint32_t line, std::string message) {
  return CompileError{kind, path, line, 0, std::move(message)};
}

}  // namespace

// All or nothing: a single error means no Program. Errors are gathered within a stage where
// possible, so one run can report several files or functions.
std::expected<Program, std::vector<CompileError>> compile(std::span<const ScriptSource> sources,
                                                          const BuiltinNames& builtins, bool developer) {
  std::vector<CompileError> errors;

  // Parse every file; a file that fails contributes nothing but its error.
  std::vector<SourceFile> files;
  files.reserve(sources.size());
  std::vector<std::string> paths;
  paths.reserve(sources.size());
  NameToId first_with_path;
  for (const ScriptSource& source : sources) {
    SourceFile file{parser::script_file_key(source.path), {}};
    if (auto parsed = parser::parse_file(source.text)) {
      file.tree = std::move(*parsed);
    } else {
      // The parser knows only the text, so the path is added here.
      CompileError error = std::move(parsed.error());
      error.file = file.path;
      errors.push_back(std::move(error));
    }
    // The id stored is the index this file is about to get in files. With a repeated path the
    // first file keeps it.
    if (!first_with_path.try_emplace(file.path, static_cast<std::uint32_t>(files.size())).second) {
      errors.push_back(file_error(file.path, CompileErrorKind::Semantic, 0, "file given twice"));
    }
    // Copied before file is moved from; paths and files must keep the same indexes.
    paths.push_back(file.path);
    files.push_back(std::move(file));
  }
  // The later stages need every syntax tree, so they do not start with some missing.
  if (!errors.empty()) return std::unexpected(std::move(errors));

  // Number the functions file by file; a repeated name keeps the later definition.
  std::vector<FileUnit> units(files.size());
  std::vector<const FunctionDef*> definitions;
  std::vector<std::uint32_t> file_of;
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    FileUnit& unit = units[f];
    unit.first_function = static_cast<std::uint32_t>(definitions.size());
    for (const FunctionDef& def : files[f].tree.functions) {
      const auto id = static_cast<std::uint32_t>(definitions.size());
      // Points into the trees held by files, which must not be changed or moved while definitions
      // is in use.
      definitions.push_back(&def);
      file_of.push_back(f);
      const auto [slot, added] = unit.own_functions.try_emplace(def.name, id);
      if (!added) {
        // With repeats numbered 3 and 5 the name leads to 5. Number 3 is kept in the file's range,
        // and its body is still compiled so that its errors are reported.
        slot->second = id;
        errors.push_back(file_error(files[f].path, CompileErrorKind::Semantic, def.line,
                                    fmt::format("function `{}` is defined twice", def.name)));
      }
    }
    unit.end_function = static_cast<std::uint32_t>(definitions.size());
  }

  // Resolve the #include lines against the given files.
  struct ResolvedInclude {
    std::uint32_t file;
    std::uint32_t line;
  };
  std::vector<std::vector<ResolvedInclude>> resolved(files.size());
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    for (const Include& include : files[f].tree.includes) {
      if (const auto found = first_with_path.find(include.path); found != first_with_path.end()) {
        // Keeps the line of the directive, so a name clash found later can be reported there.
        resolved[f].push_back({found->second, include.line});
      } else {
        errors.push_back(file_error(files[f].path, CompileErrorKind::UnknownFile, include.line,
                                    fmt::format("#include of unknown file `{}`", include.path)));
      }
    }
  }

  // Merge the functions of directly included files. The included file's functions are visited in
  // declaration order, so the clashes of one include are reported in a fixed order. Every included
  // function is entered, a clashing one too (it replaces the one visible before), so each later include
  // is checked against the function entered last.
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    FileUnit& unit = units[f];
    unit.visible_functions = unit.own_functions;
    for (const ResolvedInclude& include : resolved[f]) {
      // Only the own functions of the included file are merged, never its merged table, so the
      // result does not depend on the order in which files are handled.
      const FileUnit& included = units[include.file];
      for (std::uint32_t id = included.first_function; id < included.end_function; ++id) {
        const std::string& name = definitions[id]->name;
        if (included.own_functions.find(name)->second != id) continue;  // an overridden repeat
        const auto [slot, added] = unit.visible_functions.try_emplace(name, id);
        if (added) continue;
        // Including the same file twice meets the same id again and is no clash. If two files
        // define f as 4 and 9, the second include reports it and f then leads to 9.
        if (slot->second != id) {
          errors.push_back(file_error(files[f].path, CompileErrorKind::Semantic, include.line,
                                      fmt::format("function `{}` already defined", name)));
        }
        slot->second = id;
      }
      unit.includes.push_back(include.file);
    }
  }

  // Compile every body in id order; a failing function is reported and the next one still compiled.
  StringPool pool;
  std::vector<ProgramFunction> functions;
  functions.reserve(definitions.size());
  for (std::uint32_t id = 0; id < definitions.size(); ++id) {
    const FunctionDef& def = *definitions[id];
    const std::uint32_t f = file_of[id];
    // Fresh for each body, so slots, jumps and flags cannot leak between functions. Only the pool
    // gathers strings across all of them.
    FunctionCompiler fc{.code = {},
                        .lines = {},
                        .loop_stack = {},
                        .units = units,
                        .paths = paths,
                        .path_index = first_with_path,
                        .builtins = builtins,
                        .pool = pool,
                        .locals = {},
                        .file_index = f,
                        .animtree = def.animtree,
                        .line = def.line,
                        .local_count = 0,
                        .developer = developer,
                        .in_developer_block = def.dev,
                        .value_discarded = false,
                        .nothing_pushed = false};
    if (def.params.size() > kMaxArguments) {
      errors.push_back(file_error(files[f].path, CompileErrorKind::Semantic, def.line, "parameter count exceeds 255"));
      continue;
    }
    // Parameters take slots 0, 1, 2 and so on, in declaration order. The limit above also bounds
    // these slots, as add_local is not used here.
    for (const std::string& param : def.params) fc.locals[param] = static_cast<std::uint16_t>(fc.local_count++);
    // Starts out as success, so an empty body compiles.
    Status status;
    for (const Stmt& statement : def.body) {
      status = compile_statement(fc, statement);
      if (!status) break;
    }
    if (!status) {
      CompileError error = std::move(status.error());
      error.file = files[f].path;
      errors.push_back(std::move(error));
      // Skipping a function shifts the later positions in functions, which does no harm because
      // the recorded error keeps the list from being used.
      continue;
    }
    // Emitted even after an explicit return: jumps patched to the end of the body need an
    // instruction to land on, and running off the end returns undefined.
    fc.emit(Op::ReturnUndefined);
    functions.push_back(ProgramFunction{def.name, std::move(fc.code), std::move(fc.lines), f,
                                        static_cast<std::uint16_t>(def.params.size()),
                                        static_cast<std::uint16_t>(fc.local_count)});
  }
  // Past this point each definition has produced one entry, so a function's position equals its
  // id, the number CallFunc and PushFuncPtr carry.
  if (!errors.empty()) return std::unexpected(std::move(errors));

  Program program;
  program.files.reserve(files.size());
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    // The range is half open, from the first function up to but not including the end; a file
    // without functions has both equal.
    program.files.push_back({files[f].path, units[f].first_function, units[f].end_function});
  }
  program.functions = std::move(functions);
  // The pool can be emptied now that all bodies are compiled; the order of the texts must stay,
  // since operands are positions in it.
  program.strings = std::move(pool.texts);
  program.builtins = builtins;
  return program;
}

}  // namespace gsc::compiler
