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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "render/wgsl/testing/builtin_modules.h"
#include "render/wgsl/wgsl.h"
#include "util/xorshift.h"

namespace render::wgsl {
namespace {

class Mutator {
 public:
  Mutator(std::string text, std::uint64_t seed) : text_(std::move(text)), state_(seed * 0x9E3779B97F4A7C15ull + 1) {
    static const std::regex token(R"(//[^\n]*|[A-Za-z_][A-Za-z0-9_]*|[0-9][0-9a-zA-Z.]*|\.[0-9]+|->|&&|\|\||<=|>=|==|!=|\+\+|--|[-+*/%]=|\S)");
    for (auto it = std::sregex_iterator(text_.begin(), text_.end(), token); it != std::sregex_iterator(); ++it) {
      if (it->str().starts_with("//")) continue;
      tokens_.push_back({static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length())});
    }
  }

  std::vector<std::pair<std::string, std::string>> mutations() {
    std::vector<std::pair<std::string, std::string>> out;
    if (tokens_.empty()) return out;
    for (int i = 0; i < 3; ++i) {
      const Span t = pick(tokens_);
      out.emplace_back("del", replaced(t, ""));
    }
    out.emplace_back("cut", text_.substr(0, pick(tokens_).end()));
    std::vector<Span> names;
    static const std::regex keyword("fn|let|var|struct|return|if|else|for|const|diagnostic|off|true|false|discard");
    for (const Span& t : tokens_) {
      const std::string s = text_.substr(t.at, t.size);
      if ((std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_') && !std::regex_match(s, keyword)) names.push_back(t);
    }
    if (!names.empty()) out.emplace_back("undeclared", replaced(pick(names), "zq"));
    const std::string directive = "diagnostic(off, derivative_uniformity);\n";
    if (const auto at = text_.find(directive); at != std::string::npos) {
      std::string t = text_;
      t.erase(at, directive.size());
      out.emplace_back("nodirective", t);
    }
    regex_mutation(out, "f32vec4", R"(var (\w+) = vec4<f32>\(0\.0\);)", [](const std::smatch& m) { return "var " + m[1].str() + " = 0.0;"; });
    regex_mutation(out, "cindex", R"(\bc\[(\d+)\])", [](const std::smatch&) { return std::string("c[256]"); });
    regex_mutation(out, "bcindex", R"(\bbc\[(\d+)\])", [](const std::smatch&) { return std::string("bc[2]"); });
    regex_mutation(out, "ddx", R"(\bdpd([xy])\()", [](const std::smatch& m) { return "dd" + m[1].str() + "("; });
    regex_mutation(out, "swizzle", R"(\.([xyzw]{1,4})\b)", [](const std::smatch& m) { return "." + m[1].str().substr(0, m[1].length() - 1) + "q"; });
    regex_mutation(out, "widerswizzle", R"(\.([xyzw]{1,3})\b)", [](const std::smatch& m) { return "." + m[1].str() + "x"; });
    regex_mutation(out, "emptystruct", R"(struct (\w+) \{\n[^}]*\n\})", [](const std::smatch& m) { return "struct " + m[1].str() + " {\n}"; });
    regex_mutation(out, "twice", R"(\n( +(let|var) \w+ = [^\n]*))", [](const std::smatch& m) { return m[0].str() + "\n" + m[1].str(); });
    regex_mutation(out, "vec2", R"(vec3<f32>)", [](const std::smatch&) { return std::string("vec2<f32>"); });
    regex_mutation(out, "amp", R"( \+ )", [](const std::smatch&) { return std::string(" & "); });
    regex_mutation(out, "u32", R"(\b0u\b)", [](const std::smatch&) { return std::string("0.0"); });
    for (int i = 0; i < 2; ++i) {
      const Span a = pick(tokens_);
      const Span b = pick(tokens_);
      out.emplace_back("swap", replaced(a, text_.substr(b.at, b.size)));
    }
    return out;
  }

 private:
  struct Span {
    std::size_t at = 0, size = 0;
    std::size_t end() const { return at + size; }
  };

  std::uint64_t next(std::uint64_t bound) { return (util::xorshift64_star(state_) >> 11) % bound; }
  template <class T>
  const T& pick(const std::vector<T>& items) { return items[next(items.size())]; }

  std::string replaced(const Span& s, const std::string& with) const {
    return text_.substr(0, s.at) + with + text_.substr(s.end());
  }

  template <class F>
  void regex_mutation(std::vector<std::pair<std::string, std::string>>& out, std::string kind, const char* pattern, F make) {
    const std::regex re(pattern);
    std::vector<std::smatch> matches;
    for (auto it = std::sregex_iterator(text_.begin(), text_.end(), re); it != std::sregex_iterator(); ++it) matches.push_back(*it);
    if (matches.empty()) return;
    const std::smatch& m = pick(matches);
    const Span s{static_cast<std::size_t>(m.position()), static_cast<std::size_t>(m.length())};
    out.emplace_back(std::move(kind), replaced(s, make(m)));
  }

  std::string text_;
  std::uint64_t state_;
  std::vector<Span> tokens_;
};

std::string verdict(const std::string& text) {
  const auto lowered = lower(text);
  return lowered ? std::string("ok") : lowered.error().text();
}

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
  std::sort(modules.begin(), modules.end());
  modules.emplace_back("builtin-ui2d", std::string(testing::kUi2dModule));
  modules.emplace_back("builtin-sun-probe", std::string(testing::kSunProbeModule));
  modules.emplace_back("builtin-alpha-fill", testing::alpha_fill_module("1.0"));
  ASSERT_GT(modules.size(), 20u);
  std::filesystem::create_directories(out);
  std::size_t written = 0;
  const auto keep = [&](const std::string& name, const std::string& text) {
    const std::filesystem::path base = std::filesystem::path(out) / name;
    std::ofstream(base.string() + ".wgsl", std::ios::binary) << text;
    std::ofstream(base.string() + ".verdict", std::ios::binary) << verdict(text) << "\n";
    ++written;
  };
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const auto& [name, text] = modules[i];
    keep(name, text);
    Mutator mutator(text, i + 1);
    int n = 0;
    for (const auto& [kind, mutated] : mutator.mutations()) keep(fmt::format("{}.{:02}-{}", name, n++, kind), mutated);
  }
  EXPECT_GT(written, modules.size());
}

}  // namespace
}  // namespace render::wgsl
