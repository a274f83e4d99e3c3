/*
 * Turns a program into a ready VM and carries out the small operations a host or the interpreter
 * asks of one. Loading verifies the program first, then fills the per-string and per-function
 * tables in an order where later tables point into earlier ones. Objects are made under the VM's
 * own registry, which the cycle collection walks, both on request and at teardown.
 */
#include "gsc/vm.h"

#include <array>
#include <utility>

#include "gsc/detail/interp.h"
#include "gsc/verifier.h"
#include "platform/random.h"

namespace gsc {
namespace {

std::uint64_t process_hash_key() {
  static const std::uint64_t key = [] {
    std::array<std::uint8_t, 8> bytes{};
    std::uint64_t k = 0x9E3779B97F4A7C15ull;
    // Eight shifts of 8 bits push the constant out entirely, so it is the key only when no random
    // bytes could be had.
    if (platform::random_bytes(bytes)) {
      for (const std::uint8_t b : bytes) k = (k << 8) | b;
    }
    return k;
  }();
  return key;
}

}  // namespace

std::size_t KeyHash::operator()(std::uint32_t key) const noexcept {
  // splitmix64 finaliser over the keyed value.
  std::uint64_t z = key ^ process_hash_key();
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

Vm::~Vm() {
  // A moved-from VM has no program and owns nothing to collect.
  if (program) vm::collect_cycles(*this);
}

namespace vm {

std::expected<Vm, ScriptError> load_program(Program program, const platform::Clock& clock, Fusion fusion) {
  if (auto error = verify_program(program)) return std::unexpected(std::move(*error));

  Vm vm;
  // Declared after the VM, so it ends first; the registry sits on the heap and keeps its address
  // when the VM is moved out.
  const value::RegistryScope scope(*vm.objects);
  vm.clock = &clock;
  vm.strings.reserve(program.strings.size());
  for (std::size_t i = 0; i < program.strings.size(); ++i) {
    const std::string& text = program.strings[i];
    vm.strings.push_back(value::make_text(text));
    // The first match wins, and the index stays unset when no string is "size".
    if (!vm.size_string && text == "size") vm.size_string = static_cast<std::uint32_t>(i);
  }
  vm.field_names.reserve(vm.strings.size());
  for (const StringHandle& text : vm.strings) vm.field_names.push_back(FieldName{text.get()});
  vm.code.reserve(program.functions.size());
  for (const ProgramFunction& function : program.functions) {
    vm.code.push_back(fusion == Fusion::On ? interp::quicken(function.code, vm.size_string) : function.code);
  }
  vm.call_targets.reserve(program.functions.size());
  vm.deepest_stack = 0;
  for (std::size_t i = 0; i < program.functions.size(); ++i) {
    const ProgramFunction& function = program.functions[i];
    const std::optional<std::uint32_t> depth = max_stack_depth(function);
    // One function without a proven depth leaves the whole VM without one: depths 2 and 3 give 3,
    // but 2, none, 3 give none.
    vm.deepest_stack = depth && vm.deepest_stack ? std::optional(std::max(*depth, *vm.deepest_stack)) : std::nullopt;
    vm.most_locals = std::max<std::uint32_t>(vm.most_locals, function.local_count);
    // Points into the finished code buffers, which keep their place when the VM is moved; changing
    // an entry of vm.code later would leave this pointer dangling.
    vm.call_targets.push_back(
        CallTarget{vm.code[i].data(), function.param_count, function.local_count, depth.value_or(0)});
  }
  // Moved last, as the loops above still read the program.
  vm.program = std::make_shared<const Program>(std::move(program));
  vm.level = value::new_object(0, std::to_underlying(ObjectClass::Level)).object_handle();
  vm.anim = value::new_object(0, std::to_underlying(ObjectClass::Anim)).object_handle();
  vm.game = value::new_array();
  vm.watchdog_start = clock.now();
  return vm;
}

void reset_timeout(Vm& vm) {
  vm.watchdog_start = vm.clock->now();
  vm.watchdog_restart_due = false;
}

std::chrono::nanoseconds watchdog_started(Vm& vm) {
  if (vm.watchdog_restart_due) reset_timeout(vm);
  return vm.watchdog_start;
}

void set_frame_rate(Vm& vm, std::uint32_t ticks_per_second) {
  // At least 1, so a rate set here never equals the 0 that marks last_wait_rate as empty.
  vm.ticks_per_second = ticks_per_second == 0 ? 1 : ticks_per_second;
}

void collect_cycles(Vm& vm) { value::clear_unreachable_objects(*vm.objects, vm.game, vm.kept_values); }

ObjectHandle entity_object(Vm& vm, std::uint16_t key, std::uint8_t cls) {
  // The class counts only when the key is new; a later call gets the existing object whatever
  // class it passes.
  auto [it, inserted] = vm.entity_objects.try_emplace(key);
  if (inserted) {
    const value::RegistryScope scope(*vm.objects);
    it->second = value::new_object(key, cls).object_handle();
  }
  return it->second;
}

void free_entity_object(Vm& vm, std::uint16_t key) {
  const auto it = vm.entity_objects.find(key);
  if (it == vm.entity_objects.end()) return;
  // Taken out before the erase, so the object lives on in freed_objects, while the next request
  // for the key makes a fresh one.
  ObjectHandle object = std::move(it->second);
  vm.entity_objects.erase(it);
  object->dead = true;
  vm.freed_objects.push_back(std::move(object));
}

void keep_value(Vm& vm, Value value) { vm.kept_values.push_back(std::move(value)); }

void set_game_value(Vm& vm, Value value) { vm.game = std::move(value); }

}  // namespace vm
}  // namespace gsc
