// Every module of the shader translator's tests, and every built-in module, compiles to SPIR-V that the
// Vulkan 1.3 validator accepts. With ORVIK_WGSL_CORPUS set (WgslTranslatorModules) the modules are those the
// translator's tests kept there; without it, the translator's random corpus made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/wgsl/testing/builtin_modules.h"
#include "render/wgsl/testing/spirv.h"
#include "render/wgsl/wgsl.h"
#include "sm3/translate.h"
#include "testkit/sm3/corpus.h"

namespace render::wgsl {
namespace {

struct Named {
  std::string name;
  std::string text;
};

std::vector<Named> translator_modules() {
  std::vector<Named> out;
  if (const char* folder = std::getenv("ORVIK_WGSL_CORPUS"); folder != nullptr && *folder != '\0') {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".wgsl") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      out.push_back({entry.path().filename().string(), text.str()});
    }
    return out;
  }
  int n = 0;
  for (const testkit::Sm3Sample& sample : testkit::sm3_corpus(60, 10, 200, 11)) {
    auto shader = sm3::translate(sample.bytes, {});
    if (shader) out.push_back({"random-" + std::to_string(n++), shader->wgsl});
  }
  return out;
}

void expect_valid(const Named& module, const CompileOptions& options = {}) {
  SCOPED_TRACE(module.name);
  const auto compiled = compile(module.text, options);
  ASSERT_TRUE(compiled) << compiled.error().text();
  ASSERT_FALSE(compiled->entry_points.empty());
  for (const EntryPoint& entry : compiled->entry_points) {
    EXPECT_EQ(testing::spirv_val(entry.spirv), "") << entry.name << "\n" << entry.glsl;
  }
}

TEST(WgslCorpus, TranslatorModulesCompileToValidSpirv) {
  const std::vector<Named> modules = translator_modules();
  ASSERT_GT(modules.size(), 20u);
  for (const Named& module : modules) expect_valid(module);
  // Optimised as well, for a few.
  for (std::size_t i = 0; i < modules.size(); i += 16) expect_valid(modules[i], {.optimize = true});
}

TEST(WgslCorpus, BuiltInModulesCompileToValidSpirv) {
  for (const Named& module : {Named{"ui2d", std::string(testing::kUi2dModule)}, Named{"sun probe", std::string(testing::kSunProbeModule)},
                              Named{"alpha fill 0", testing::alpha_fill_module("0.0")},
                              Named{"alpha fill 1", testing::alpha_fill_module("1.0")}}) {
    expect_valid(module);
  }
}

}  // namespace
}  // namespace render::wgsl
