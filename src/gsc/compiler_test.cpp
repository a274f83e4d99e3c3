// Program assembly: files, function numbering, includes, the error list and its order.
#include "gsc/compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "gsc/testing/compiler.h"
#include "testkit/golden.h"
#include "util/bytes.h"

namespace gsc {
namespace {

using testing_compiler::compile_one;
using testing_compiler::compile_set;
using testing_compiler::error_list;

// Gives "p0, p1, ..." with `count` distinct names, so params(2) is "p0, p1" and params(0) is
// empty. The last name is p(count - 1), which is why the 255-parameter test below returns p254.
std::string params(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i == 0 ? "p" : ", p") + std::to_string(i);
  return out;
}

TEST(CompileProgram, FilesAndFunctionNumbering) {
  const auto program = compile_set({
      {"maps/mp/one.gsc", "a() {}\nb() {}"},
      {"maps/mp/empty.gsc", ""},
      {"Maps\\MP\\Three", "c() {}"},
  });
  // The streamed message is evaluated only when the assertion fails, so error() is never called on
  // a result that holds a program.
  ASSERT_TRUE(program.has_value()) << error_list(program.error());
  // The numbers are a half-open range of function indices: `one` holds 0 and 1, the empty file
  // holds none at 2..2, and `three` starts at 2. Paths come out in lower case with backslashes and
  // no extension, however the source spelled them.
  EXPECT_EQ(program->files, (std::vector<ProgramFile>{
                                {"maps\\mp\\one", 0, 2}, {"maps\\mp\\empty", 2, 2}, {"maps\\mp\\three", 2, 3}}));
  ASSERT_EQ(program->functions.size(), 3u);
  EXPECT_EQ(program->functions[0].name, "a");
  EXPECT_EQ(program->functions[1].file, 0u);
  EXPECT_EQ(program->functions[2].name, "c");
  // An empty file still takes a file index, so c belongs to file 2 although only two files declare
  // functions.
  EXPECT_EQ(program->functions[2].file, 2u);
  EXPECT_EQ(program->builtins.function_names, testing_compiler::names().function_names);
  EXPECT_EQ(program->builtins.method_class, testing_compiler::names().method_class);
}

TEST(CompileProgram, EmptyInputsAndBodies) {
  // No sources at all is a valid input that gives an empty program, not an error.
  const auto nothing = compile_set({});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->files.empty());
  EXPECT_TRUE(nothing->functions.empty());
  EXPECT_TRUE(nothing->strings.empty());

  const auto empty_body = compile_one("f() {}");
  ASSERT_TRUE(empty_body.has_value());
  // A body that can run off its end is closed with ReturnUndefined, so even an empty function has
  // one byte of code.
  EXPECT_EQ(empty_body->functions[0].code, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(Op::ReturnUndefined)}));
  EXPECT_TRUE(empty_body->functions[0].lines.empty());
}

TEST(CompileProgram, LineTable) {
  const auto program = compile_one(
      "f() {\n"
      "  a = 1; b = 2;\n"
      "  c = 3;\n"
      "  return;\n"
      "}\n");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->functions[0].lines, (std::vector<LineEntry>{{0, 2}, {16, 3}, {24, 4}}));
}

TEST(CompileProgram, StringPoolIsSharedAndDeduplicated) {
  const auto program = compile_set({
      {"a", "f() { x = \"team\"; }"},
      {"b", "g() { y = level.team; z = \"other\"; self.other = &\"team\"; }"},
  });
  ASSERT_TRUE(program.has_value());
  // A literal, a field name and a localized string with the same text share one entry, so "team"
  // is stored once for its three uses and "other" once for two. Names of locals and functions
  // don't enter the pool, and the order is that of first use across the files.
  EXPECT_EQ(program->strings, (std::vector<std::string>{"team", "other"}));
}

TEST(CompileProgram, Parameters) {
  const auto program = compile_one("f(a, a) { return a; }\ng(" + params(255) + ") { return p254; }");
  ASSERT_TRUE(program.has_value()) << error_list(program.error());
  const ProgramFunction& f = program->functions[0];
  // A repeated parameter name still takes a slot of its own, so the slots keep matching the
  // argument positions.
  EXPECT_EQ(f.param_count, 2);
  EXPECT_EQ(f.local_count, 2);
  // The repeated name reads the later slot.
  EXPECT_EQ(testing_compiler::code_of(*program, 0), "0000  GetLocal 1\n0003  Return\n0004  ReturnUndefined\n");
  // 255 is the largest count accepted; the next test goes one over.
  EXPECT_EQ(program->functions[1].param_count, 255);
  EXPECT_EQ(program->functions[1].local_count, 255);
}

TEST(CompileProgram, TooManyParametersStillCompilesTheRest) {
  // The line breaks in the text fix the expected lines: big is on 1, the call of nosuch on 3, fine
  // on 4 and the break on 6. An error ends only the function it occurs in, and fine, with exactly
  // 255 parameters, adds none.
  const auto program = compile_one("big(" + params(256) + ") {}\nother() {\n nosuch(); }\nfine(" + params(255) +
                                   ") {}\nlast() {\n break; }");
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(error_list(program.error()),
            "test:1:0: parameter count exceeds 255\n"
            "test:3:0: unknown function `nosuch`\n"
            "test:6:0: break outside loop or switch\n");
}

TEST(CompileProgram, FileGivenTwice) {
  const auto program = compile_set({
      {"maps/mp/x.gsc", "f() {}"},
      {"other", "g() {}"},
      {"Maps\\MP\\X", "h() {}"},
  });
  ASSERT_FALSE(program.has_value());
  // The two spellings normalise to the same path, which is the one reported. Line and column are 0
  // because the error concerns a whole file and no place in it.
  EXPECT_EQ(program.error(), (std::vector<CompileError>{
                                 {CompileErrorKind::Semantic, "maps\\mp\\x", 0, 0, "file given twice"}}));
}

TEST(CompileProgram, ParseErrorsEndTheCompilationBeforeNumbering) {
  // The third path normalises to `a`, so it is broken and repeated at once. The second file parses
  // but defines g twice, which would be an error of the later stage.
  const auto program = compile_set({
      {"a", "f() { x = ; }"},
      {"b", "g() {}\ng() {}"},
      {"A.gsc", "h("},
  });
  ASSERT_FALSE(program.has_value());
  const auto& errors = program.error();
  // Exactly three errors means the double g went unreported, since nothing past parsing ran. It is
  // an ASSERT because the lines below index the list.
  ASSERT_EQ(errors.size(), 3u) << error_list(errors);
  EXPECT_EQ(errors[0].kind, CompileErrorKind::Syntax);
  EXPECT_EQ(errors[0].file, "a");
  EXPECT_EQ(errors[0].line, 1u);
  // A syntax error carries a real column, unlike the errors found after parsing, which have column
  // 0.
  EXPECT_GT(errors[0].col, 0u);
  // A broken file given again reports its parse error and then the repeat.
  EXPECT_EQ(errors[1].kind, CompileErrorKind::Syntax);
  EXPECT_EQ(errors[1].file, "a");
  EXPECT_EQ(errors[2], (CompileError{CompileErrorKind::Semantic, "a", 0, 0, "file given twice"}));
}

// A broken multi-file set: every kind of program-level error, reported in the fixed order (repeated
// functions, unknown includes, clashes through includes in declaration order, then function bodies).
TEST(CompileProgram, ErrorListInOrder) {
  const auto program = compile_set({
      {"maps/mp/a.gsc",
       "#include maps\\mp\\b;\n"
       "#include maps\\mp\\missing;\n"
       "dup() {}\n"
       "dup() {}\n"
       "s1() {}\n"
       "s2() {}\n"
       "s3() {}\n"
       "f1() { nosuch(); }\n"},
      {"maps/mp/b.gsc",
       "#include maps/mp/a;\n"
       "s3() {}\n"
       "s1() {}\n"
       "s2() {}\n"
       "g() {\n"
       "  level = 1;\n"
       "}\n"
       "h() { break; }\n"},
      {"maps/mp/c.gsc",
       "#include maps\\mp\\c;\n"  // including itself is no clash
       "#include nowhere;\n"
       "k() { self thread getdvar(); }\n"},
  });
  ASSERT_FALSE(program.has_value());
  // Clashes are placed on the #include line of the including file, in the order the included file
  // declares the functions: b declares s3, s1, s2, so file a reports them so, while b reports a's
  // order s1, s2, s3. Both files report because they include each other. Function bodies are still
  // compiled after all these errors, which gives the last four lines.
  EXPECT_EQ(error_list(program.error()),
            "maps\\mp\\a:4:0: function `dup` is defined twice\n"
            "maps\\mp\\a:2:0: #include of unknown file `maps\\mp\\missing`\n"
            "maps\\mp\\c:2:0: #include of unknown file `nowhere`\n"
            "maps\\mp\\a:1:0: function `s3` already defined\n"
            "maps\\mp\\a:1:0: function `s1` already defined\n"
            "maps\\mp\\a:1:0: function `s2` already defined\n"
            "maps\\mp\\b:1:0: function `s1` already defined\n"
            "maps\\mp\\b:1:0: function `s2` already defined\n"
            "maps\\mp\\b:1:0: function `s3` already defined\n"
            "maps\\mp\\a:8:0: unknown function `nosuch`\n"
            "maps\\mp\\b:6:0: expression is not assignable\n"
            "maps\\mp\\b:8:0: break outside loop or switch\n"
            "maps\\mp\\c:3:0: builtin `getdvar` cannot be threaded\n");
  // One kind for each line of the list above, in the same order. The text doesn't show the kind,
  // so it is checked apart.
  const std::vector<CompileErrorKind> kinds = {
      CompileErrorKind::Semantic,        CompileErrorKind::UnknownFile, CompileErrorKind::UnknownFile,
      CompileErrorKind::Semantic,        CompileErrorKind::Semantic,    CompileErrorKind::Semantic,
      CompileErrorKind::Semantic,        CompileErrorKind::Semantic,    CompileErrorKind::Semantic,
      CompileErrorKind::UnknownFunction, CompileErrorKind::Semantic,    CompileErrorKind::Semantic,
      CompileErrorKind::Semantic,
  };
  // The loop below indexes both lists with one counter, so their sizes must agree first.
  ASSERT_EQ(program.error().size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(program.error()[i].kind, kinds[i]) << i;
}

// Each included function is entered even when it clashes, so a later include is checked against the
// function entered last: a file included again after another clashing one clashes again, while a file
// included twice after a clash with the includer's own function adds nothing new.
TEST(CompileProgram, RepeatedIncludesAfterAClash) {
  const auto program = compile_set({
      {"a", "x() {}"},
      {"b", "x() {}"},
      {"c", "#include a;\n#include b;\n#include a;\n"},
      {"d", "#include a;\n#include a;\nx() {}"},
      {"e", "#include a;\n#include a;\n#include e;\n"},  // the same function again is no clash
  });
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(error_list(program.error()),
            "c:2:0: function `x` already defined\n"
            "c:3:0: function `x` already defined\n"
            "d:1:0: function `x` already defined\n");
}

// Reads the index of the function that `caller` calls. The call must be the first instruction, so
// the caller's body has to start with a call that pushes nothing beforehand, neither arguments nor
// an object.
std::uint32_t called_function(const Program& program, std::uint32_t caller) {
  const auto& code = program.functions[caller].code;
  // EXPECT is used because gtest's ASSERT macros return without a value and so can't stand in a
  // function that returns one.
  EXPECT_EQ(code.at(0), static_cast<std::uint8_t>(Op::CallFunc));
  // The u32 function index follows the opcode byte and one further operand byte, hence the offset
  // of 2.
  return util::load_le<std::uint32_t>(code.data() + 2);
}

TEST(CompileProgram, IncludesAreSearchedDepthFirst) {
  // a -> b -> c -> d -> e, and a -> x -> y; both e and y declare `far`.
  const auto program = compile_set({
      {"a", "#include b;\n#include x;\nf() { far(); }\ng() { near(); }\nh() { nosuch(); }"},
      {"b", "#include c;\n#include b;\nnear() {}"},
      {"c", "#include d;"},
      {"d", "#include e;\n#include a;"},
      {"e", "far() {}"},
      {"x", "#include y;"},
      {"y", "far() {}"},
  });
  // Only h fails: the search for `nosuch` ends in spite of the include cycles.
  ASSERT_FALSE(program.has_value());
  // That f and g add no errors shows that both names were found through the includes, although a
  // includes neither e nor y directly.
  EXPECT_EQ(error_list(program.error()), "a:5:0: unknown function `nosuch`\n");

  // The same set without h, because a failed compilation yields only errors and the call targets
  // can be read only from a program.
  const auto ok = compile_set({
      {"a", "#include b;\n#include x;\nf() { far(); }\ng() { near(); }"},
      {"b", "#include c;\n#include b;\nnear() {}"},
      {"c", "#include d;"},
      {"d", "#include e;\n#include a;"},
      {"e", "far() {}"},
      {"x", "#include y;"},
      {"y", "far() {}"},
  });
  ASSERT_TRUE(ok.has_value()) << error_list(ok.error());
  const auto far_in_e = bytecode::find_function(*ok, "e", "far");
  ASSERT_TRUE(far_in_e.has_value());
  // The function numbers are f 0, g 1, near 2, far in e 3 and far in y 4. y is two includes away
  // from a and e is four, so a breadth-first search would pick 4 instead of 3.
  EXPECT_EQ(called_function(*ok, 0), *far_in_e);  // through b, c and d before x
  EXPECT_EQ(called_function(*ok, 1), *bytecode::find_function(*ok, "b", "near"));
}

TEST(CompileProgram, LongIncludeChainsAndCycles) {
  // file0 -> file1 -> ... -> file1999 -> file0; the last file declares the function the first one calls.
  constexpr int kFiles = 2000;
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back("chain" + std::to_string(i));
    // The remainder closes the ring: file 1999 includes chain0.
    texts.push_back("#include chain" + std::to_string((i + 1) % kFiles) + ";\n");
  }
  texts.front() += "f() { target(); }\n";
  texts.back() += "target() {}\n";
  std::vector<ScriptSource> sources;
  // The sources are built only after both functions are appended and both vectors have stopped
  // growing, so they are right whether a source copies its text or refers to it.
  for (int i = 0; i < kFiles; ++i) sources.push_back({paths[i], texts[i]});
  const auto program = compile_set(sources);
  ASSERT_TRUE(program.has_value()) << error_list(program.error());
  // The files in between declare nothing, so f is 0 and target is 1, found 1999 includes away.
  EXPECT_EQ(called_function(*program, 0), 1u);
}

TEST(CompileProgram, LocalSlotLimit) {
  // 65535 slots fit a function; one more local, or a switch's hidden slot, does not.
  std::string body;
  for (int i = 0; i < 65535; ++i) body += "v" + std::to_string(i) + "=0;";
  const auto full = compile_one("f() {" + body + "}");
  ASSERT_TRUE(full.has_value()) << error_list(full.error());
  EXPECT_EQ(full->functions[0].local_count, 65535);
  EXPECT_EQ(testing_compiler::first_error("f() {" + body + "\nextra = 1; }"), "test:2:0: too many local variables");
  // v0 already has a slot and no new name appears, so only the slot the switch takes for itself
  // goes over the limit.
  EXPECT_EQ(testing_compiler::first_error("f() {" + body + "\nswitch (v0) { default: break; } }"),
            "test:2:0: too many local variables");
}

TEST(CompileProgram, PathsInCalls) {
  const std::vector<ScriptSource> sources = {
      {"maps/mp/_utility.gsc", "foo() {}"},
      {"maps/mp/gametypes/_utility.gsc", "foo() {}"},
      {"main", "f() { maps\\mp\\_utility::foo(); }\ng() { _utility::foo(); }\nh() { mp\\gametypes\\_utility::foo(); }"},
  };
  const auto program = compile_set(sources);
  ASSERT_TRUE(program.has_value()) << error_list(program.error());
  // The two foo functions are 0 and 1, so f, g and h in main are 2, 3 and 4.
  EXPECT_EQ(called_function(*program, 2), 0u);
  EXPECT_EQ(called_function(*program, 3), 0u);  // the first file whose path ends in it
  // The longer path ends only the second file's path, which settles what plain `_utility` leaves
  // open.
  EXPECT_EQ(called_function(*program, 4), 1u);

  // A path has to match whole components: `tility` ends the text `maps\mp\_utility` but doesn't
  // start after a separator, so no file is found.
  const auto partial = compile_set({{"maps/mp/_utility", "foo() {}"}, {"main", "f() { tility::foo(); }"}});
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(error_list(partial.error()), "main:1:0: unknown file `tility`\n");

  // A file named exactly by the path wins over an earlier one whose path only ends in it.
  const auto exact = compile_set({{"maps/mp/_utility", "foo() {}"}, {"_utility", "foo() {}"},
                                  {"main", "f() { _utility::foo(); }\ng() { p = _utility::foo; }"}});
  ASSERT_TRUE(exact.has_value()) << error_list(exact.error());
  // Here foo in `maps\mp\_utility` is 0 and foo in `_utility` is 1, with f and g at 2 and 3.
  EXPECT_EQ(called_function(*exact, 2), 1u);
  // A function reference without a call resolves its path by the same rule. Its index follows the
  // opcode directly, so it is read at offset 1 and not 2 as in a call.
  EXPECT_EQ(exact->functions[3].code.at(0), static_cast<std::uint8_t>(Op::PushFuncPtr));
  EXPECT_EQ(util::load_le<std::uint32_t>(exact->functions[3].code.data() + 1), 1u);
}

TEST(CompileProgram, FindFunctionOnACompiledProgram) {
  const auto program = compile_set({
      {"Maps\\MP\\gametypes\\_CallbackSetup.GSC", "CodeCallback_StartGameType() {}\nother() {}"},
      {"maps/mp/gametypes/dm", "#include maps\\mp\\gametypes\\_callbacksetup;\nmain() {}"},
  });
  ASSERT_TRUE(program.has_value()) << error_list(program.error());
  // The lookup normalises the path it is given, so slashes, case and extension need not match the
  // source's spelling.
  EXPECT_EQ(bytecode::find_function(*program, "maps/mp/gametypes/_callbacksetup", "CodeCallback_StartGameType"), 0u);
  // Function names are matched without regard to case. main is 2, after the two functions of the
  // first file.
  EXPECT_EQ(bytecode::find_function(*program, "maps/mp/gametypes/dm.gsc", "MAIN"), 2u);
  // Included functions are not found through the including file.
  EXPECT_EQ(bytecode::find_function(*program, "maps/mp/gametypes/dm", "other"), std::nullopt);
}

// A multi-file script set with the constructs the game's scripts lean on, compiled with and without the
// developer flag; the listings are kept as golden files.
const std::vector<ScriptSource>& script_set() {
  // Built once and shared by both compilations. The two files include each other, and the first
  // also includes itself, without a clash. The switch inside the for loop has a `continue`, which
  // must reach the loop and not stop at the switch, and a `case -1` that falls into default. Code
  // between /# and #/ stands both inside a function and around a whole one.
  static const std::vector<ScriptSource> sources = {
      {"maps/mp/gametypes/_callbacksetup.gsc",
       "#include maps\\mp\\_utility;\n"
       "#include maps\\mp\\gametypes\\_callbacksetup;\n"
       "\n"
       "CodeCallback_StartGameType()\n"
       "{\n"
       "  if (!isdefined(level.gametypestarted) || !level.gametypestarted)\n"
       "  {\n"
       "    [[level.callbackstartgametype]]();\n"
       "    level.gametypestarted = true;\n"
       "  }\n"
       "}\n"
       "\n"
       "CodeCallback_PlayerConnect()\n"
       "{\n"
       "  self endon(\"disconnect\");\n"
       "  self thread onplayerspawned();\n"
       "  level notify(\"connected\", self);\n"
       "  /# println(\"connect \" + self.name); #/\n"
       "}\n"},
      {"maps/mp/_utility.gsc",
       "#include maps\\mp\\gametypes\\_callbacksetup;\n"
       "#using_animtree(\"multiplayer\");\n"
       "\n"
       "onplayerspawned()\n"
       "{\n"
       "  self endon(\"disconnect\");\n"
       "  for (;;)\n"
       "  {\n"
       "    self waittill(\"spawned_player\", origin);\n"
       "    self.spawns++;\n"
       "    self childthread watchweapons(0.05);\n"
       "  }\n"
       "}\n"
       "\n"
       "watchweapons(delay)\n"
       "{\n"
       "  weapons = self getweaponslist();\n"
       "  for (i = 0; i < weapons.size; i++)\n"
       "  {\n"
       "    switch (weapons[i])\n"
       "    {\n"
       "      case \"frag_grenade_mp\":\n"
       "        continue;\n"
       "      case -1:\n"
       "      default:\n"
       "        self.anim = %pb_stand_alert;\n"
       "        break;\n"
       "    }\n"
       "    wait delay;\n"
       "  }\n"
       "  while (isalive(self) && self.health > 0)\n"
       "    self waittillmatch(\"anim\", \"end\");\n"
       "  assert(weapons.size >= 0);\n"
       "  waittillframeend;\n"
       "  return ::onplayerspawned;\n"
       "}\n"
       "\n"
       "/#\n"
       "debugdraw(a, b)\n"
       "{\n"
       "  line(a, b, (1, 0, -0.5));\n"
       "  game[\"debug\"][a] += -2;\n"
       "}\n"
       "#/\n"},
  };
  return sources;
}

TEST(CompileProgram, GoldenListings) {
  // Code between /# and #/ belongs to the developer build only, so the two listings differ and
  // each has its own golden file.
  for (const bool developer : {false, true}) {
    // Adds the flag's value to any failure message, which tells the two rounds apart.
    SCOPED_TRACE(developer);
    const auto program = compile_set(script_set(), developer);
    ASSERT_TRUE(program.has_value()) << error_list(program.error());
    // A mismatch is an EXPECT, so the developer round still runs when the first listing differs.
    EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA(developer ? "compiler/script_set_developer.txt"
                                                                 : "compiler/script_set.txt"),
                                        bytecode::disassemble(*program)));
  }
}

}  // namespace
}  // namespace gsc
