// The cases of the oracle test (WgslOracleAgreement, scripts/wgsl-oracle/agree-test): the translator's
// modules kept in ORVIK_WGSL_CORPUS, the built-in modules, and mutations of each made from a fixed seed
// (a token deleted or replaced, the text cut short, a name undeclared, the uniformity directive dropped,
// an f32 where a vec4 was, an index past its array, ddx for dpdx, a bad swizzle, an emptied struct, a
// doubled declaration, other vector widths and operators). Each case goes into ORVIK_WGSL_VERDICTS with
// this front end's verdict, "ok" or "line:column message", for Dawn's compiler to be compared with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "render/wgsl/testing/builtin_modules.h"
#include "render/wgsl/wgsl.h"
#include "util/xorshift.h"

namespace render::wgsl {
namespace {

// Writes each corpus module and its seeded variants as a pair of files, the text and the verdict
// that lower() gives it. The test reads the modules, sorts them, keeps each one as it stands, and
// then builds a Mutator per round. Its constructor splits the text into rough tokens, the find_
// methods list candidate Edits, and apply() splices one picked Edit into a copy of the text. Every
// pick draws from the one generator state, so the order of the steps in mutations() is part of
// what a seed stands for.
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A place to change in the text and what goes there.
struct Edit {
  // Byte offset and length in the text. A token is stored as an Edit with an empty `with`, so
  // applied as it is it deletes that token.
  std::size_t at = 0, size = 0;
  std::string with;
};

// Each variant is one edit of the unchanged original, so edits never pile up. The find_ methods
// search the raw text, comments included.
class Mutator {
 public:
  // Multiplying by an odd number modulo 2^64 keeps different seeds apart, and the + 1 turns seed 0
  // into state 1, since an xorshift generator stays stuck at a zero state.
  Mutator(std::string text, std::uint64_t seed) : text_(std::move(text)), state_(seed * 0x9E3779B97F4A7C15ull + 1) { tokenize(); }

  // Returns pairs of kind and text; the kind ends up in the file name. A new step in the middle
  // shifts the draws of the later ones and so changes their cases.
  std::vector<std::pair<std::string, std::string>> mutations() {
    std::vector<std::pair<std::string, std::string>> out;
    // pick() takes a remainder by the number of items, so an empty list must not reach it.
    if (tokens_.empty()) return out;
    for (int i = 0; i < 3; ++i) out.emplace_back("del", apply(pick_edit(tokens_, "")));
    // The cut falls right after a picked token, so no token is split; picking the last one drops
    // only what trails it.
    out.emplace_back("cut", text_.substr(0, [&] { const Edit& t = pick(tokens_); return t.at + t.size; }()));
    static const std::vector<std::string_view> keywords = {"fn", "let", "var", "struct", "return", "if", "else", "for",
                                                           "const", "diagnostic", "off", "true", "false", "discard"};
    // Words outside the keyword list, which takes in type, function and attribute names as well as
    // declared ones.
    std::vector<Edit> names;
    for (const Edit& t : tokens_) {
      const std::string_view s(text_.data() + t.at, t.size);
      if ((std::isalpha(static_cast<unsigned char>(s[0])) != 0 || s[0] == '_') &&
          std::find(keywords.begin(), keywords.end(), s) == keywords.end()) {
        names.push_back({t.at, t.size, "zq"});
      }
    }
    if (!names.empty()) out.emplace_back("undeclared", apply(pick(names)));
    const std::string directive = "diagnostic(off, derivative_uniformity);\n";
    // Only the first occurrence goes, and only when spelled exactly like this with its line break.
    if (const auto at = text_.find(directive); at != std::string::npos) out.emplace_back("nodirective", apply({at, directive.size(), ""}));
    // A finder without a match adds no case and draws no number, so the set of kinds differs from
    // module to module.
    add(out, "f32vec4", find_var_vec4());
    add(out, "cindex", find_index("c"));
    add(out, "bcindex", find_index("bc"));
    add(out, "ddx", find_derivatives());
    add(out, "swizzle", find_swizzles(4, false));
    // At most three letters, so that the added one makes no more than four: .xy becomes .xyx,
    // while .xyzw is passed over.
    add(out, "widerswizzle", find_swizzles(3, true));
    add(out, "emptystruct", find_structs());
    add(out, "twice", find_declaration_lines());
    add(out, "vec2", find_all("vec3<f32>", "vec2<f32>", false));
    add(out, "amp", find_all(" + ", " & ", false));
    add(out, "u32", find_all("0u", "0.0", true));
    for (int i = 0; i < 2; ++i) {
      // The text of b overwrites a, and b stays where it was. Both may be the same token, which
      // leaves the text unchanged.
      const Edit& a = pick(tokens_);
      const Edit& b = pick(tokens_);
      out.emplace_back("swap", apply({a.at, a.size, text_.substr(b.at, b.size)}));
    }
    return out;
  }

 private:
  // A coarse split that only supplies places to edit. It is not the front end's lexer: 1e-5 gives
  // "1e", "-" and "5", >>= gives ">" and ">=", and the words of a block comment count as tokens.
  void tokenize() {
    static constexpr std::string_view kPairs[] = {"->", "&&", "||", "<=", ">=", "==", "!=", "++", "--", "+=", "-=", "*=", "/=", "%="};
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        ++i;
      } else if (text_.compare(i, 2, "//") == 0) {
        while (i < text_.size() && text_[i] != '\n') ++i;
      } else {
        // At least one byte is taken each time, so the loop advances on unknown bytes too and no
        // token is empty.
        std::size_t n = 1;
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
          while (i + n < text_.size() && is_word(text_[i + n])) ++n;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '.' && i + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i + 1])) != 0)) {
          while (i + n < text_.size() && (is_word(text_[i + n]) || text_[i + n] == '.')) ++n;
        } else {
          for (const std::string_view p : kPairs) {
            if (text_.compare(i, 2, p) == 0) n = 2;
          }
        }
        tokens_.push_back({i, n, {}});
        i += n;
      }
    }
  }

  std::uint64_t next(std::uint64_t bound) { return (util::xorshift64_star(state_) >> 11) % bound; }
  template <class T>
  const T& pick(const std::vector<T>& items) { return items[next(items.size())]; }
  Edit pick_edit(const std::vector<Edit>& items, std::string with) {
    Edit e = pick(items);
    e.with = std::move(with);
    return e;
  }
  std::string apply(const Edit& e) const { return text_.substr(0, e.at) + e.with + text_.substr(e.at + e.size); }
  // The emptiness test stands before pick(), which needs at least one item.
  void add(std::vector<std::pair<std::string, std::string>>& out, std::string kind, const std::vector<Edit>& edits) {
    if (!edits.empty()) out.emplace_back(std::move(kind), apply(pick(edits)));
  }
  bool word_before(std::size_t at) const { return at > 0 && is_word(text_[at - 1]); }
  bool word_at(std::size_t at) const { return at < text_.size() && is_word(text_[at]); }
  // Returns `at` itself when no word starts there; callers compare the two to pass over a missing
  // name.
  std::size_t word_end(std::size_t at) const {
    while (word_at(at)) ++at;
    return at;
  }

  std::vector<Edit> find_all(std::string_view what, std::string_view with, bool whole_word) const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find(what); at != std::string::npos; at = text_.find(what, at + 1)) {
      // With whole_word, the 0u inside 10u is left alone, because the 1 before it counts as part
      // of a word.
      if (whole_word && (word_before(at) || word_at(at + what.size()))) continue;
      out.push_back({at, what.size(), std::string(with)});
    }
    return out;
  }
  // var NAME = vec4<f32>(0.0);  becomes  var NAME = 0.0;
  std::vector<Edit> find_var_vec4() const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find("var "); at != std::string::npos; at = text_.find("var ", at + 1)) {
      const std::size_t name_end = word_end(at + 4);
      if (name_end == at + 4) continue;
      const std::string_view tail = " = vec4<f32>(0.0);";
      if (text_.compare(name_end, tail.size(), tail) != 0) continue;
      out.push_back({at, name_end + tail.size() - at, text_.substr(at, name_end - at) + " = 0.0;"});
    }
    return out;
  }
  // NAME[digits]  becomes  past the array's end.
  std::vector<Edit> find_index(std::string_view array) const {
    std::vector<Edit> out;
    const std::string open = std::string(array) + "[";
    for (std::size_t at = text_.find(open); at != std::string::npos; at = text_.find(open, at + 1)) {
      // Keeps the search for c[ from matching inside bc[.
      if (word_before(at)) continue;
      std::size_t end = at + open.size();
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end])) != 0) ++end;
      // Only a plain decimal index qualifies; c[i] and c[3u] are passed over.
      if (end == at + open.size() || end >= text_.size() || text_[end] != ']') continue;
      out.push_back({at, end + 1 - at, array == "c" ? "c[256]" : "bc[2]"});
    }
    return out;
  }
  std::vector<Edit> find_derivatives() const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find("dpd"); at != std::string::npos; at = text_.find("dpd", at + 1)) {
      // The '(' has to follow at once, so dpdxCoarse( is not touched.
      if (word_before(at) || at + 4 >= text_.size() || (text_[at + 3] != 'x' && text_[at + 3] != 'y') || text_[at + 4] != '(') continue;
      out.push_back({at, 5, std::string("dd") + text_[at + 3] + "("});
    }
    return out;
  }
  // .xyzw swizzles of up to `longest` letters: the last letter made invalid, or one letter more.
  std::vector<Edit> find_swizzles(std::size_t longest, bool wider) const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find('.'); at != std::string::npos; at = text_.find('.', at + 1)) {
      std::size_t end = at + 1;
      while (end < text_.size() && end - at - 1 < longest && std::string_view("xyzw").find(text_[end]) != std::string_view::npos) ++end;
      // Refuses an empty run of letters and a longer name, such as .xy2 or more letters than
      // `longest`.
      if (end == at + 1 || word_at(end)) continue;
      const std::string letters = text_.substr(at + 1, end - at - 1);
      out.push_back({at, end - at, wider ? "." + letters + "x" : "." + letters.substr(0, letters.size() - 1) + "q"});
    }
    return out;
  }
  std::vector<Edit> find_structs() const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find("struct "); at != std::string::npos; at = text_.find("struct ", at + 1)) {
      const std::size_t name_end = word_end(at + 7);
      if (name_end == at + 7 || text_.compare(name_end, 3, " {\n") != 0) continue;
      const std::size_t close = text_.find('}', name_end);
      // The brace must open its own line, and something must stand between: " {\n" is three bytes,
      // so a '}' at name_end + 3 closes a struct that is already empty.
      if (close == std::string::npos || close < name_end + 4 || text_[close - 1] != '\n') continue;
      out.push_back({at, close + 1 - at, text_.substr(at, name_end - at) + " {\n}"});
    }
    return out;
  }
  // An indented let or var line, written twice.
  std::vector<Edit> find_declaration_lines() const {
    std::vector<Edit> out;
    for (std::size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1)) {
      std::size_t p = at + 1;
      while (p < text_.size() && text_[p] == ' ') ++p;
      // No indentation means a declaration at module scope, which is not doubled here.
      if (p == at + 1 || (text_.compare(p, 4, "let ") != 0 && text_.compare(p, 4, "var ") != 0)) continue;
      const std::size_t name_end = word_end(p + 4);
      if (name_end == p + 4 || text_.compare(name_end, 3, " = ") != 0) continue;
      // On a last line without a line break find() gives npos, and min() turns that into the end
      // of the text.
      const std::size_t line_end = std::min(text_.find('\n', at + 1), text_.size());
      const std::string line = text_.substr(at + 1, line_end - at - 1);
      // The edit starts on the line break before the line, so that break is written back first.
      out.push_back({at, line_end - at, "\n" + line + "\n" + line});
    }
    return out;
  }

  std::string text_;
  std::uint64_t state_;
  std::vector<Edit> tokens_;
};

std::string verdict(const std::string& text) {
  const auto lowered = lower(text);
  return lowered ? std::string("ok") : lowered.error().text();
}

// Rounds of mutations per module, each from its own seed.
constexpr std::uint64_t kRounds = 3;

TEST(WgslOracle, WritesCasesAndVerdicts) {
  const char* corpus = std::getenv("ORVIK_WGSL_CORPUS");
  const char* out = std::getenv("ORVIK_WGSL_VERDICTS");
  if (corpus == nullptr || out == nullptr) GTEST_SKIP() << "run by WgslOracleAgreement";
  std::vector<std::pair<std::string, std::string>> modules;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".wgsl") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    modules.emplace_back(entry.path().stem().string(), text.str());
  }
  // Directory order is unspecified, and the seeds come from the position in this list; sorting
  // gives the same cases on every run over the same corpus.
  std::sort(modules.begin(), modules.end());
  modules.emplace_back("builtin-ui2d", std::string(testing::kUi2dModule));
  modules.emplace_back("builtin-sun-probe", std::string(testing::kSunProbeModule));
  modules.emplace_back("builtin-alpha-fill", testing::alpha_fill_module("1.0"));
  ASSERT_GT(modules.size(), 20u);
  std::filesystem::create_directories(out);
  std::size_t written = 0;
  // Each stream is a temporary that closes at the end of its statement. The extension is appended
  // because the name of a mutation already holds a dot.
  const auto keep = [&](const std::string& name, const std::string& text) {
    const std::filesystem::path base = std::filesystem::path(out) / name;
    std::ofstream(base.string() + ".wgsl", std::ios::binary) << text;
    std::ofstream(base.string() + ".verdict", std::ios::binary) << verdict(text) << "\n";
    ++written;
  };
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const auto& [name, text] = modules[i];
    keep(name, text);
    // Runs on through the rounds, so a kind that returns in a later round gets another file name.
    int n = 0;
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      // Module 0 gets the seeds 1, 1001 and 2001, module 1 gets 2, 1002 and 2002; they stay
      // distinct up to a thousand modules.
      Mutator mutator(text, i + 1 + round * 1000);
      for (const auto& [kind, mutated] : mutator.mutations()) keep(fmt::format("{}.{:02}-{}", name, n++, kind), mutated);
    }
  }
  EXPECT_GT(written, modules.size());
}

}  // namespace
}  // namespace render::wgsl
