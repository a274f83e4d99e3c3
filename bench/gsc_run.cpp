// Runs one script file the way a benchmark needs it: compiles it, starts its main() as a thread and runs
// frames until no thread is left, with just the builtins a small program uses. Whole-process timings of
// this tool stand beside those of other interpreters running the same program (scripts/bench-vm).
//
//   orvik_gsc_run [--plain] [--scale N] script.gsc   prints what the script prints
//   orvik_gsc_run --disassemble script.gsc           prints the compiled code
//   orvik_gsc_run --check script.gsc...              runs each script with fused and with plain code at
//                                                    scale 1 and fails when their outputs differ
//
// Builtins: iprintln (a line on stdout), getdvarint("scale"), spawnstruct, getent(n) (an entity whose
// fields the VM keeps), int.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/builtins.h"
#include "gsc/compiler.h"
#include "gsc/disassemble.h"
#include "gsc/ops.h"
#include "gsc/vm.h"
#include "platform/whole_file.h"

namespace {

constexpr std::size_t kMaxScriptBytes = 16 << 20;

class RunHost final : public gsc::ScriptHost {
 public:
  explicit RunHost(std::int32_t scale) : scale_(scale) {}

  std::string output;

  gsc::HostResult call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value> args) override {
    // Bound by id once, as a game's host binds its handlers, so that a call costs no name compares.
    const std::vector<std::string>& names = vm.program->builtins.function_names;
    if (bound_.size() != names.size()) bind(names);
    switch (bound_.at(builtin)) {
      case Builtin::Print: {
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (i > 0) output += ' ';
          output += gsc::value::print_text(args[i]);
        }
        output += '\n';
        return gsc::Value();
      }
      case Builtin::Scale: return gsc::Value::make_int(scale_);
      case Builtin::Struct: return gsc::value::new_struct();
      case Builtin::Entity: {
        const auto key = static_cast<std::uint16_t>(!args.empty() && args[0].kind() == gsc::ValueKind::Int
                                                        ? args[0].as_int()
                                                        : 0);
        return gsc::Value::make_object(gsc::vm::entity_object(vm, key, 0));
      }
      case Builtin::Int:
        if (args.empty()) break;
        if (args[0].kind() == gsc::ValueKind::Int) return args[0];
        if (args[0].kind() == gsc::ValueKind::Float) {
          return gsc::Value::make_int(static_cast<std::int32_t>(std::trunc(args[0].as_float())));
        }
        break;
      case Builtin::None: break;
    }
    return std::unexpected("the runner has no builtin " + names.at(builtin));
  }
  gsc::HostResult call_method(gsc::Vm& vm, std::uint16_t method, std::uint16_t, std::uint8_t,
                              std::span<const gsc::Value>) override {
    return std::unexpected("the runner has no method " + vm.program->builtins.method_names.at(method));
  }
  std::optional<gsc::Value> get_field(std::uint16_t, std::uint8_t, std::string_view) override { return {}; }
  gsc::HostStore set_field(std::uint16_t, std::uint8_t, std::string_view, const gsc::Value&) override {
    return gsc::HostStoreKind::NotHandled;
  }
  // Every entity field lives on its script object.
  bool keeps_field(std::uint8_t, std::string_view) override { return false; }

 private:
  enum class Builtin : std::uint8_t { None, Print, Scale, Struct, Entity, Int };

  void bind(const std::vector<std::string>& names) {
    bound_.assign(names.size(), Builtin::None);
    const std::pair<std::string_view, Builtin> served[] = {{"iprintln", Builtin::Print}, {"getdvarint", Builtin::Scale},
                                                           {"spawnstruct", Builtin::Struct}, {"getent", Builtin::Entity},
                                                           {"int", Builtin::Int}};
    for (std::size_t id = 0; id < names.size(); ++id) {
      for (const auto& [name, builtin] : served) {
        if (names[id] == name) bound_[id] = builtin;
      }
    }
  }

  std::int32_t scale_;
  std::vector<Builtin> bound_;
};

bool has_threads(const gsc::Vm& vm) {
  for (const gsc::ThreadSlot& slot : vm.slots) {
    if (slot.state != gsc::SlotState::Free) return true;
  }
  return false;
}

std::expected<gsc::Program, std::string> compile_file(const std::string& path) {
  const auto bytes = platform::read_whole_file(path, kMaxScriptBytes);
  if (!bytes) return std::unexpected(path + ": " + bytes.error().message());
  const std::string source_text(bytes->begin(), bytes->end());
  const gsc::ScriptSource source{"main", source_text};
  auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), false);
  if (!program) {
    std::string all;
    for (const gsc::CompileError& e : program.error()) all += path + ": " + e.text() + "\n";
    return std::unexpected(all);
  }
  return std::move(*program);
}

// The script's output, or the error that stopped it.
std::expected<std::string, std::string> run_script(const std::string& path, std::int32_t scale, gsc::Fusion fusion) {
  auto program = compile_file(path);
  if (!program) return std::unexpected(program.error());
  auto vm = gsc::vm::load_program(std::move(*program), platform::system_clock(), fusion);
  if (!vm) return std::unexpected(vm.error().text());
  gsc::vm::set_frame_rate(*vm, 20);
  // Benchmarks run long loops on purpose; on a loaded machine they must not look endless.
  vm->watchdog_limit = std::chrono::seconds(600);
  const auto main_id = gsc::bytecode::find_function(*vm->program, "main", "main");
  if (!main_id) return std::unexpected(path + ": no function main");

  RunHost host(scale);
  auto started = gsc::vm::call_function(*vm, host, *main_id, std::nullopt, {});
  if (!started) return std::unexpected(started.error().text());
  for (std::uint32_t frame = 0; has_threads(*vm); ++frame) {
    if (frame == gsc::kMaxWaitTicks) return std::unexpected(path + ": threads still waiting after the frame limit");
    const std::vector<gsc::ScriptError> errors = gsc::vm::run_frame(*vm, host);
    if (!errors.empty()) return std::unexpected(errors.front().text());
  }
  return std::move(host.output);
}

int usage() {
  std::fputs("usage: orvik_gsc_run [--plain] [--scale N] script.gsc\n"
             "       orvik_gsc_run --disassemble script.gsc\n"
             "       orvik_gsc_run --check script.gsc...\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--check") {
    if (args.size() < 2) return usage();
    int failures = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const auto fused = run_script(args[i], 1, gsc::Fusion::On);
      const auto plain = run_script(args[i], 1, gsc::Fusion::Off);
      if (!fused || !plain) {
        std::fprintf(stderr, "%s: %s\n", args[i].c_str(), (!fused ? fused.error() : plain.error()).c_str());
        ++failures;
      } else if (*fused != *plain) {
        std::fprintf(stderr, "%s: fused code printed\n%s\nplain code printed\n%s\n", args[i].c_str(), fused->c_str(),
                     plain->c_str());
        ++failures;
      } else if (fused->empty()) {
        std::fprintf(stderr, "%s: printed nothing\n", args[i].c_str());
        ++failures;
      }
    }
    return failures == 0 ? 0 : 1;
  }

  if (args.size() == 2 && args[0] == "--disassemble") {
    const auto program = compile_file(args[1]);
    if (!program) {
      std::fprintf(stderr, "%s\n", program.error().c_str());
      return 1;
    }
    std::fputs(gsc::bytecode::disassemble(*program).c_str(), stdout);
    return 0;
  }

  gsc::Fusion fusion = gsc::Fusion::On;
  std::int32_t scale = 1;
  std::string path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--plain") {
      fusion = gsc::Fusion::Off;
    } else if (args[i] == "--scale" && i + 1 < args.size()) {
      scale = std::atoi(args[++i].c_str());
      if (scale < 1) return usage();
    } else if (path.empty() && !args[i].starts_with("--")) {
      path = args[i];
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();
  const auto output = run_script(path, scale, fusion);
  if (!output) {
    std::fprintf(stderr, "%s\n", output.error().c_str());
    return 1;
  }
  std::fputs(output->c_str(), stdout);
  return 0;
}
