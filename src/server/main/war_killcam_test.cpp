// The synthetic install's team match kill-cam on the script VM alone: the prompt the viewer is shown over the
// replay.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"
#include "testkit/install/game_scripts.h"

namespace {

// A new HUD element is archived, and the client shows archived elements of the killer's view of then, never
// the viewer's own: the skip prompt must be made live (not archived) and given a size to be drawn over the
// replay at all.
TEST(WarKillcam, TheSkipPromptIsTheViewersOwnAndDrawn) {
  std::vector<gsc::ScriptSource> sources;
  for (const testkit::GameScript& script : testkit::game_scripts()) sources.push_back({script.path, script.text});
  auto program = gsc::compiler::compile(sources, gsc::builtins::standard_names(), false);
  ASSERT_TRUE(program.has_value()) << program.error().front().text();
  auto loaded = gsc::vm::load_program(std::move(*program));
  ASSERT_TRUE(loaded.has_value());
  gsc::Vm& vm = *loaded;
  constexpr std::uint16_t kPrompt = 2048 + 3;
  constexpr std::uint8_t kHudClass = 1;
  gsc::testing::FakeHost host;
  host.host_fields = {"archived", "fontscale", "x", "y"};
  host.keeping_class = kHudClass;
  host.functions["newclienthudelem"] = [](gsc::Vm& vm, std::span<const gsc::Value>) -> gsc::HostResult {
    return gsc::Value::make_object(gsc::vm::entity_object(vm, kPrompt, kHudClass));
  };
  const auto killcam = gsc::bytecode::find_function(*vm.program, "maps/mp/gametypes/war.gsc", "killcam");
  ASSERT_TRUE(killcam.has_value());
  const gsc::Value attacker[] = {gsc::Value::make_int(3)};
  ASSERT_TRUE(gsc::vm::call_function(vm, host, *killcam, gsc::vm::entity_object(vm, 5, 0), attacker));
  for (int frame = 0; frame < 30; ++frame) EXPECT_TRUE(gsc::vm::run_frame(vm, host).empty());

  const auto field = [&](const char* name) -> std::optional<gsc::Value> {
    const auto found = host.fields.find({kPrompt, kHudClass, name});
    if (found == host.fields.end()) return std::nullopt;
    return found->second;
  };
  ASSERT_TRUE(field("archived").has_value()) << "the prompt stays archived";
  EXPECT_EQ(field("archived")->as_int(), 0);
  ASSERT_TRUE(field("fontscale").has_value()) << "a prompt of size 0 draws nothing";
  EXPECT_GT(field("fontscale")->as_float(), 0.0f);
  bool texted = false;
  for (const gsc::testing::FakeHost::Call& call : host.calls) texted = texted || (call.name == "settext" && call.entity == kPrompt);
  EXPECT_TRUE(texted);
}

}  // namespace
