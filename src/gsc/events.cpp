// Events on script objects (notify, waittill, waittillmatch, endon) and the host's entry into the VM.
#include <utility>

#include <fmt/format.h>

#include "gsc/ops.h"
#include "gsc/vm.h"

namespace gsc::vm {
namespace {

bool matches(const EventWaiter& waiter, std::span<const Value> args) {
  if (args.size() < waiter.match.size()) return false;
  for (std::size_t i = 0; i < waiter.match.size(); ++i) {
    const auto equal = ops::equal(waiter.match[i], args[i]);
    if (!equal || !*equal) return false;  // an equality that fails counts as unequal
  }
  return true;
}

// An endon fired for a parked thread: end the frame that registered it and everything it called.
void end_parked_frames(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::uint64_t frame_serial) {
  ThreadSlot& s = vm.slots[slot];
  ScriptThread& thread = *s.thread;
  std::size_t index = 0;
  while (index < thread.frames.size() && thread.frames[index].serial != frame_serial) ++index;
  if (index == thread.frames.size()) return;  // that frame is gone; the thread stays as it was

  if (index == 0) {
    std::unique_ptr<ScriptThread> owned = std::move(s.thread);
    end_thread(vm, slot, generation, std::move(owned));
    return;
  }
  cancel_wait(vm, slot, generation, thread);
  unwind_thread(thread, index);
  thread.wait.kind = WaitKind::Tick;
  thread.wait.wake_tick = vm.current_tick;
  schedule_wake_first(vm, vm.current_tick, slot, generation);
}

}  // namespace

void notify(Vm& vm, const ObjectHandle& object, std::string_view event, std::span<const Value> args) {
  // Ending threads may drop the last other handle on the object; keep it alive for the walk.
  const ObjectHandle keep = object;
  ScriptObject& target = *keep;
  const auto found = target.waiters.find(event);
  if (found == target.waiters.end()) return;
  // The list's own name, which the look-ups below find by pointer.
  const StringHandle name = found->first;

  // Each step looks the list up again: waking and ending threads withdraws registrations from it. What
  // a step needs of its waiter is read before anything changes the list.
  value::WaiterWalk walk(target, name);
  while (const EventWaiter* const waiter = walk.next()) {
    const std::uint32_t slot = waiter->slot;
    const std::uint32_t generation = waiter->generation;
    if (!is_valid_thread(vm, slot, generation)) {
      walk.withdraw();
      continue;
    }
    switch (waiter->kind) {
      case EventWaiter::Kind::Waittill: {
        const std::uint32_t count = waiter->count;
        walk.withdraw();
        wake_waiter(vm, slot, generation, args, count);
        break;
      }
      case EventWaiter::Kind::WaittillMatch:
        if (matches(*waiter, args)) {
          walk.withdraw();
          wake_waiter(vm, slot, generation, args, 0);
        }
        break;
      case EventWaiter::Kind::Endon: {
        const std::uint64_t frame_serial = waiter->frame_serial;
        walk.withdraw();
        ThreadSlot& s = vm.slots[slot];
        if (s.state == SlotState::Parked) {
          end_parked_frames(vm, slot, generation, frame_serial);
        } else if (s.state == SlotState::Running) {
          // The notifying thread itself or one beneath it: it acts when its current call returns.
          s.posted_endons.push_back(frame_serial);
        }
        break;
      }
    }
  }
}

void add_endon(CallFrame& frame, EventWaiter waiter, ObjectHandle object, StringHandle event) {
  // The latest few records are enough for the loops that repeat their endons; a record only counts while
  // its waiter is still registered (a freed entity's registrations are gone though the frame keeps its
  // records, and an endon made after that must take effect).
  constexpr std::size_t kRepeatWindow = 8;
  const std::size_t count = frame.endons.size();
  for (std::size_t i = count; i > 0 && count - i < kRepeatWindow; --i) {
    const EndonRecord& record = frame.endons[i - 1];
    if (record.object == object && record.event->view() == event->view() &&
        value::has_waiter(*object, event, record.serial)) {
      return;
    }
  }
  const std::uint64_t serial = waiter.serial;
  value::add_waiter(*object, event, std::move(waiter));
  frame.endons.push_back(EndonRecord{std::move(object), std::move(event), serial});
}

void wake_waiter(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::span<const Value> args,
                 std::uint32_t value_count) {
  if (!is_valid_thread(vm, slot, generation) || vm.slots[slot].state != SlotState::Parked) return;
  ScriptThread& thread = *vm.slots[slot].thread;
  thread.wait.event_object.reset();
  thread.wait.event_name.reset();
  thread.wait.waiter_serial = 0;
  // The first argument ends on top, where the first receiving store expects it.
  for (std::uint32_t i = value_count; i-- > 0;) {
    thread.stack.push_back(i < args.size() ? args[i] : Value());
  }
  thread.wait.kind = WaitKind::Tick;
  thread.wait.wake_tick = vm.current_tick;
  schedule_wake_first(vm, vm.current_tick, slot, generation);
}

void notify_entity(Vm& vm, std::uint16_t key, std::string_view event, std::span<const Value> args) {
  const auto it = vm.entity_objects.find(key);
  if (it == vm.entity_objects.end()) return;
  const ObjectHandle object = it->second;
  notify(vm, object, event, args);
}

std::expected<std::optional<Value>, ScriptError> call_function(Vm& vm, ScriptHost& host, std::uint32_t function,
                                                               std::optional<ObjectHandle> self,
                                                               std::span<const Value> args) {
  if (vm.call_depth >= kMaxCallDepth) {
    return std::unexpected(ScriptError{"script stack overflow (too many embedded function calls)", {}, false});
  }
  // Only a call from outside every run starts a new measurement: a builtin that calls back into the VM
  // must not keep the watchdog of the script loop that calls it from ever firing.
  if (vm.call_depth == 0) reset_timeout(vm);
  ObjectHandle owner = self && *self ? std::move(*self) : vm.level;
  if (function >= vm.program->functions.size()) {
    return std::unexpected(ScriptError{fmt::format("no function {}", function), {}, true});
  }
  std::unique_ptr<ScriptThread> thread = new_thread(vm, function, std::move(owner));
  const std::size_t params = vm.program->functions[function].param_count;
  for (std::size_t i = 0; i < args.size() && i < params; ++i) thread->locals[i] = args[i];

  const std::uint32_t slot = take_slot(vm);
  const std::uint32_t generation = vm.slots[slot].generation;
  RunOutcome outcome = resume_thread(vm, host, slot, generation, std::move(thread));
  switch (outcome.kind) {
    case RunOutcome::Kind::Finished: return std::optional<Value>(std::move(outcome.result));
    case RunOutcome::Kind::Failed: return std::unexpected(std::move(outcome.error));
    default: return std::optional<Value>();
  }
}

}  // namespace gsc::vm
