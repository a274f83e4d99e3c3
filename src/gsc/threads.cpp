// Thread slots, wake buckets, waits and the VM frame.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "gsc/detail/interp.h"
#include "gsc/vm.h"

namespace gsc::vm {
namespace {

constexpr std::size_t kSpareThreadLimit = 1024;
constexpr const char* kInfiniteLoop = "potential infinite loop in script";

void free_slot(Vm& vm, std::uint32_t slot) {
  ThreadSlot& s = vm.slots[slot];
  s.state = SlotState::Free;
  std::unique_ptr<ScriptThread> held = std::move(s.thread);
  s.posted_endons.clear();
  ++s.generation;
  vm.free_slots.push_back(slot);
  if (held) recycle_thread(vm, std::move(held));
}

void drop_all_endons(ScriptThread& thread) {
  for (CallFrame& frame : thread.frames) drop_frame_endons(frame);
}

// The source line of a frame's pc: the last line-table entry at or before the instruction that ran.
std::uint32_t line_of(const ProgramFunction& function, std::uint64_t pc) {
  const std::uint64_t at = pc == 0 ? 0 : pc - 1;
  std::uint32_t line = 0;
  for (const LineEntry& entry : function.lines) {
    if (entry.offset > at) break;
    line = entry.line;
  }
  return line;
}

// A failed thread: its frames go on the error's call stack, top frame first, and it is released.
void release_failed(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::unique_ptr<ScriptThread> thread,
                    ScriptError& error) {
  const Program& program = *vm.program;
  for (auto frame = thread->frames.rbegin(); frame != thread->frames.rend(); ++frame) {
    const ProgramFunction& function = program.functions[frame->function];
    error.call_stack.push_back(fmt::format("{}::{} line {}", program.files[function.file].path, function.name,
                                           line_of(function, frame->pc)));
  }
  cancel_wait(vm, slot, generation, *thread);
  drop_all_endons(*thread);
  free_slot(vm, slot);
  recycle_thread(vm, std::move(thread));
}

}  // namespace

std::unique_ptr<ScriptThread> new_thread(Vm& vm, std::uint32_t function, ObjectHandle self) {
  std::unique_ptr<ScriptThread> thread;
  if (!vm.spare_threads.empty()) {
    thread = std::move(vm.spare_threads.back());
    vm.spare_threads.pop_back();
  } else {
    thread = std::make_unique<ScriptThread>();
  }
  CallFrame& frame = thread->frames.emplace_back();
  frame.self = self.get();
  frame.self_handle = std::move(self);
  frame.serial = ++vm.serial_counter;
  frame.function = function;
  thread->locals.resize(vm.program->functions[function].local_count);
  // The first frame's room, as every call reserves its callee's (see interp).
  thread->stack.reserve(vm.call_targets[function].stack_depth);
  thread->wait = WaitState{WaitKind::Tick, vm.current_tick, {}, {}, 0};
  return thread;
}

void recycle_thread(Vm& vm, std::unique_ptr<ScriptThread> thread) {
  thread->frames.clear();
  thread->stack.clear();
  thread->locals.clear();
  thread->wait = WaitState{};
  if (vm.spare_threads.size() < kSpareThreadLimit) vm.spare_threads.push_back(std::move(thread));
}

std::uint32_t take_slot(Vm& vm) {
  std::uint32_t slot;
  if (!vm.free_slots.empty()) {
    slot = vm.free_slots.back();
    vm.free_slots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(vm.slots.size());
    vm.slots.emplace_back();
  }
  vm.slots[slot].state = SlotState::Running;
  vm.slots[slot].posted_endons.clear();
  return slot;
}

RunOutcome resume_thread(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation,
                         std::unique_ptr<ScriptThread> thread) {
  vm.call_depth += thread->frames.size();
  if (vm.field_host != &host) [[unlikely]] {
    for (FieldName& field : vm.field_names) field.host_answers = 0;
    vm.field_host = &host;
  }
  // Made in place: the outcome carries an error's texts, which moving would copy word by word.
  RunOutcome outcome = [&] {
    // What the scripts and the host's builtins make while this VM runs is this VM's.
    const value::RegistryScope scope(*vm.objects);
    return interp::run(vm, host, slot, generation, *thread);
  }();
  vm.call_depth -= thread->frames.size();

  switch (outcome.kind) {
    case RunOutcome::Kind::Parked: {
      ThreadSlot& s = vm.slots[slot];
      s.state = SlotState::Parked;
      s.posted_endons.clear();
      s.thread = std::move(thread);
      break;
    }
    case RunOutcome::Kind::Finished:
    case RunOutcome::Kind::Ended:
      drop_all_endons(*thread);
      free_slot(vm, slot);
      recycle_thread(vm, std::move(thread));
      break;
    case RunOutcome::Kind::Failed:
      release_failed(vm, slot, generation, std::move(thread), outcome.error);
      break;
  }
  return outcome;
}

void end_thread(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::unique_ptr<ScriptThread> thread) {
  cancel_wait(vm, slot, generation, *thread);
  drop_all_endons(*thread);
  free_slot(vm, slot);
  recycle_thread(vm, std::move(thread));
}

void cancel_wait(Vm& vm, std::uint32_t slot, std::uint32_t generation, ScriptThread& thread) {
  WaitState& wait = thread.wait;
  if (wait.event_object) {
    ObjectHandle object = std::move(wait.event_object);
    StringHandle name = std::move(wait.event_name);
    value::remove_waiters(*object, name, wait.waiter_serial);
    wait.waiter_serial = 0;
    return;
  }
  if (wait.kind != WaitKind::Tick) return;
  WakeQueue* const queue = vm.wake_buckets.find(wait.wake_tick);
  if (!queue) return;
  // Searched from both ends at once: threads are mostly withdrawn in the order they queued or in the
  // reverse one, and erasing moves the shorter side, so ending many threads of one bucket stays linear.
  const auto is_it = [&](const WakeEntry& e) { return e.slot == slot && e.generation == generation; };
  for (std::size_t front = 0, back = queue->size(); front < back; ++front) {
    std::size_t found = front;
    if (!is_it((*queue)[front])) {
      if (!is_it((*queue)[--back])) continue;
      found = back;
    }
    queue->erase(found);
    if (wait.wake_tick != vm.current_tick) vm.wake_buckets.drop_if_empty(wait.wake_tick);
    return;
  }
}

std::uint64_t unwind_thread(ScriptThread& thread, std::size_t frame_index) {
  const std::uint64_t removed = thread.frames.size() - frame_index;
  const std::uint64_t stack_base = thread.frames[frame_index].stack_base;
  const std::uint64_t locals_base = thread.frames[frame_index].locals_base;
  while (thread.frames.size() > frame_index) {
    drop_frame_endons(thread.frames.back());
    thread.frames.pop_back();
  }
  if (thread.stack.size() > stack_base) thread.stack.resize(stack_base);
  if (thread.locals.size() > locals_base) thread.locals.resize(locals_base);
  thread.stack.emplace_back();
  return removed;
}

std::optional<std::size_t> take_pending_endons(std::vector<ThreadSlot>& slots, std::uint32_t slot,
                                               const ScriptThread& thread) {
  ThreadSlot& s = slots[slot];
  if (s.state != SlotState::Running || s.posted_endons.empty()) return std::nullopt;
  const std::vector<std::uint64_t> posted = std::exchange(s.posted_endons, {});
  for (std::size_t i = 0; i < thread.frames.size(); ++i) {
    if (std::find(posted.begin(), posted.end(), thread.frames[i].serial) != posted.end()) return i;
  }
  return std::nullopt;
}

void drop_frame_endons(CallFrame& frame) {
  for (EndonRecord& record : frame.endons) value::remove_waiters(*record.object, record.event, record.serial);
  frame.endons.clear();
}

std::expected<std::uint32_t, std::string> wait_ticks(const Value& seconds, std::uint32_t ticks_per_second) {
  std::uint64_t ticks = 0;
  switch (seconds.kind()) {
    case ValueKind::Int: {
      const std::int32_t n = seconds.as_int();
      if (n < 0) return std::unexpected("negative wait is not allowed");
      ticks = std::uint64_t{ticks_per_second} * static_cast<std::uint64_t>(n);
      break;
    }
    case ValueKind::Float: {
      const float f = seconds.as_float();
      if (f < 0) return std::unexpected("negative wait is not allowed");
      if (std::isnan(f)) {
        ticks = 1;
      } else if (f != 0.0f) {
        // The tolerance lifts products such as 0.7f * 10 = 6.99999988 to the tick count that was meant.
        const double x = static_cast<double>(ticks_per_second) * static_cast<double>(f);
        const double t = std::floor(x + x * 0x1p-22 + 0x1p-30);
        if (t <= 0) {
          ticks = 0;
        } else if (t >= 0x1p64) {
          ticks = std::numeric_limits<std::uint64_t>::max();
        } else {
          ticks = static_cast<std::uint64_t>(t);
        }
        if (ticks == 0) ticks = 1;
      }
      break;
    }
    default:
      return std::unexpected(fmt::format("{} is not a number", value::type_name(seconds)));
  }
  if (ticks > kMaxWaitTicks) return std::unexpected("wait is too long");
  return static_cast<std::uint32_t>(ticks);
}

std::expected<std::uint32_t, std::string> wait_ticks(Vm& vm, const Value& seconds) {
  std::uint64_t duration = 0;
  if (seconds.kind() == ValueKind::Int) {
    duration = static_cast<std::uint32_t>(seconds.as_int());
  } else if (seconds.kind() == ValueKind::Float) {
    duration = std::bit_cast<std::uint32_t>(seconds.as_float()) | (std::uint64_t{1} << 32);
  } else {
    return wait_ticks(seconds, vm.ticks_per_second);
  }
  if (duration == vm.last_wait_duration && vm.ticks_per_second == vm.last_wait_rate) return vm.last_wait_ticks;
  auto ticks = wait_ticks(seconds, vm.ticks_per_second);
  if (ticks) {
    vm.last_wait_duration = duration;
    vm.last_wait_rate = vm.ticks_per_second;
    vm.last_wait_ticks = *ticks;
  }
  return ticks;
}

std::vector<ScriptError> run_current_threads(Vm& vm, ScriptHost& host) {
  std::vector<ScriptError> errors;
  if (vm.call_depth != 0) {
    errors.push_back(ScriptError{"run_current_threads inside a running thread", {}, true});
    return errors;
  }
  reset_timeout(vm);
  // Threads that keep queueing work for this same pass (waittillframeend or zero waits that start the next
  // thread, notifies that wake each other) may make no backward jump for the watchdog to see, and the pass
  // would never end. So the pass keeps its own deadline, which no wait inside it moves (each resumed thread
  // is an outermost run whose wait restarts the watchdog), and looks at it between threads (every 64th,
  // until it has passed): once it has, a thread queued for this tick after that point fails as an infinite
  // loop, while those queued before it run as they would have. The pass therefore ends within the limit
  // plus the work that was already queued.
  const std::chrono::nanoseconds pass_deadline = vm.watchdog_start + vm.watchdog_limit;
  std::optional<std::uint64_t> out_of_time_after;  // the wake sequence when the time was found spent
  std::uint32_t resumed = 0;
  // The current tick's bucket, once it exists, stays where it is until the pass is over, and only the end
  // of the pass drops it.
  WakeQueue* queue = nullptr;
  for (;;) {
    if (!queue) {
      queue = vm.wake_buckets.find(vm.current_tick);
      if (!queue) break;
    }
    if (queue->empty()) break;
    const WakeEntry entry = queue->pop_front();
    // A stale entry (another generation in the slot) is as inconsistent as one for a slot that is not parked.
    if (entry.slot >= vm.slots.size() || vm.slots[entry.slot].state != SlotState::Parked ||
        vm.slots[entry.slot].generation != entry.generation) {
      errors.push_back(ScriptError{"bucket entry is not a parked thread", {}, true});
      continue;
    }
    ThreadSlot& s = vm.slots[entry.slot];
    std::unique_ptr<ScriptThread> thread = std::move(s.thread);
    s.state = SlotState::Running;
    s.posted_endons.clear();
    if (!out_of_time_after && (++resumed & 63) == 0 && vm.clock->now() >= pass_deadline) {
      out_of_time_after = vm.wake_sequence;
    }
    if (out_of_time_after && entry.sequence > *out_of_time_after) {
      ScriptError error{kInfiniteLoop, {}, false};
      release_failed(vm, entry.slot, entry.generation, std::move(thread), error);
      errors.push_back(std::move(error));
      continue;
    }
    RunOutcome outcome = resume_thread(vm, host, entry.slot, entry.generation, std::move(thread));
    if (outcome.kind == RunOutcome::Kind::Failed) errors.push_back(std::move(outcome.error));
  }
  vm.wake_buckets.drop_if_empty(vm.current_tick);
  return errors;
}

std::vector<ScriptError> run_frame(Vm& vm, ScriptHost& host) {
  std::vector<ScriptError> errors = run_current_threads(vm, host);
  // Called from inside a running thread (a host's mistake) nothing runs, nothing is cleaned up and the
  // tick stays: the frame belongs to the outermost caller.
  if (vm.call_depth != 0) return errors;
  {
    std::vector<ObjectHandle> freed = std::exchange(vm.freed_objects, {});
    for (ObjectHandle& object : freed) {
      WaiterMap events = value::take_waiters(*object);
      for (auto& [name, waiters] : events) {
        for (const EventWaiter& waiter : waiters.entries) {
          if (waiter.withdrawn || waiter.kind == EventWaiter::Kind::Endon) continue;
          if (!is_valid_thread(vm, waiter.slot, waiter.generation)) continue;
          ThreadSlot& s = vm.slots[waiter.slot];
          if (s.state != SlotState::Parked || !s.thread->wait.event_object ||
              s.thread->wait.waiter_serial != waiter.serial) {
            continue;
          }
          std::unique_ptr<ScriptThread> thread = std::move(s.thread);
          thread->wait.event_object.reset();
          thread->wait.event_name.reset();
          thread->wait.waiter_serial = 0;
          end_thread(vm, waiter.slot, waiter.generation, std::move(thread));
        }
      }
      value::clear_object(*object);
      object.reset();
    }
  }
  vm.current_tick = (vm.current_tick + 1) & kTickMask;
  return errors;
}

}  // namespace gsc::vm

namespace gsc {

void WakeQueue::erase(std::size_t index) noexcept {
  if (index < count_ / 2) {
    for (std::size_t i = index; i > 0; --i) ring_[(head_ + i) & mask()] = ring_[(head_ + i - 1) & mask()];
    head_ = (head_ + 1) & mask();
  } else {
    for (std::size_t i = index; i + 1 < count_; ++i) ring_[(head_ + i) & mask()] = ring_[(head_ + i + 1) & mask()];
  }
  --count_;
}

void WakeQueue::grow() {
  std::vector<WakeEntry> ring(ring_.empty() ? 16 : 2 * ring_.size());
  for (std::size_t i = 0; i < count_; ++i) ring[i] = (*this)[i];
  ring_ = std::move(ring);
  head_ = 0;
}

WakeQueue& WakeBuckets::place_queue(std::uint32_t tick, std::uint32_t current_tick) {
  if (ring_.empty()) ring_.resize(kRingTicks);
  Place& place = ring_[tick & (kRingTicks - 1)];
  if (place.tick == tick) return place.queue;
  const bool held = !place.queue.empty() || place.tick == current_tick;
  if (held || (!far_.empty() && far_.contains(tick))) return far_[tick];
  place.tick = tick;
  if (!place.queue.has_storage() && !spare_.empty()) {
    place.queue.adopt_storage(std::move(spare_.back()));
    spare_.pop_back();
  }
  return place.queue;
}

WakeQueue* WakeBuckets::find(std::uint32_t tick) {
  // A tick whose place names it has no queue in the map: a place is taken only by a tick the map lacks,
  // and the map takes only ticks whose place another tick holds.
  if (!ring_.empty()) {
    Place& place = ring_[tick & (kRingTicks - 1)];
    if (place.tick == tick) return &place.queue;
  }
  if (far_.empty()) return nullptr;
  const auto it = far_.find(tick);
  return it == far_.end() ? nullptr : &it->second;
}

void WakeBuckets::drop_if_empty(std::uint32_t tick) {
  // A place in the ring stays (once empty it is held only while its tick is current), but gives its
  // storage to the next tick that takes a place, or frees it when enough are spare: the ring holds no
  // storage for the ticks that have nothing queued.
  if (!ring_.empty()) {
    Place& place = ring_[tick & (kRingTicks - 1)];
    if (place.tick == tick) {
      if (place.queue.empty() && place.queue.has_storage()) {
        std::vector<WakeEntry> storage = place.queue.take_storage();
        if (spare_.size() < kSpareStorage) spare_.push_back(std::move(storage));
      }
      return;
    }
  }
  if (far_.empty()) return;
  const auto it = far_.find(tick);
  if (it != far_.end() && it->second.empty()) far_.erase(it);
}

bool WakeBuckets::empty() const noexcept {
  return far_.empty() && std::all_of(ring_.begin(), ring_.end(), [](const Place& p) { return p.queue.empty(); });
}

std::size_t WakeBuckets::queued_at(std::uint32_t tick) const {
  if (!ring_.empty()) {
    const Place& place = ring_[tick & (kRingTicks - 1)];
    if (place.tick == tick) return place.queue.size();
  }
  const auto it = far_.find(tick);
  return it == far_.end() ? 0 : it->second.size();
}

}  // namespace gsc
