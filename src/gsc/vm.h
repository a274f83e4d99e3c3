// The script virtual machine: one verified program, its cooperative script threads and their waits.
//
// A thread runs until it waits. Waiting threads sit in a slot table (a slot index and its generation name a
// thread); threads due at a tick are queued in that tick's wake bucket. Once per server frame the host
// calls vm::run_frame, which runs every thread due at the current tick (also those woken or queued during
// that pass), ends the threads waiting on entities freed during the frame, and advances the 24-bit tick.
// Between frames the host delivers callbacks and events (vm::call_function, vm::notify_entity).
//
// Everything here belongs to the one process thread that owns the Vm; nothing is locked. Nesting (a thread
// started inside another's instruction, a builtin calling back into the VM) is bounded by a call depth of
// 30 and by a value-stack limit of 2,046 values across the nested runs. Script arrays and objects are
// counted per process thread, so VMs on one thread share the limits; each keeps its own registry of
// objects, and its teardown clears those of them that its own roots do not reach.
//
// The language around it: values (value.h) and their operators (ops.h); the lexer, parser and compiler
// (compiler.h) that turn a program's source files into a Program (bytecode.h); the verifier every function
// passes before a VM is built (verifier.h); and the door to the game that the host implements (host.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gsc/bytecode.h"
#include "gsc/host.h"
#include "gsc/script_error.h"
#include "gsc/value.h"
#include "platform/clock.h"

namespace gsc {

// An endon registration made by a frame, withdrawn when the frame returns or is ended.
struct EndonRecord {
  ObjectHandle object;
  StringHandle event;
  std::uint64_t serial = 0;  // the waiter's registration serial
};

// A frame's endon registrations. Most frames make none, so the list is one word; a frame that makes some
// allocates one block for them: their count and room, then the records.
class EndonList {
 public:
  EndonList() = default;
  EndonList(const EndonList&) = delete;
  EndonList& operator=(const EndonList&) = delete;
  EndonList(EndonList&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  EndonList& operator=(EndonList&& o) noexcept {
    if (this != &o) {
      clear();
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  ~EndonList() { clear(); }

  bool empty() const noexcept { return block_ == nullptr; }  // a block is made with its first record
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  EndonRecord& operator[](std::size_t i) noexcept { return records()[i]; }
  const EndonRecord& operator[](std::size_t i) const noexcept { return records()[i]; }
  EndonRecord* begin() noexcept { return block_ ? records() : nullptr; }
  EndonRecord* end() noexcept { return block_ ? records() + block_->size : nullptr; }
  void push_back(EndonRecord record) {
    const std::size_t count = size();
    if (block_ == nullptr || count == block_->capacity) grow(count == 0 ? 4 : 2 * count);
    std::construct_at(records() + count, std::move(record));
    ++block_->size;
  }
  void clear() noexcept {
    if (block_ == nullptr) return;
    std::destroy_n(records(), block_->size);
    ::operator delete(block_);
    block_ = nullptr;
  }

 private:
  struct Block {
    std::size_t size;
    std::size_t capacity;
  };
  static_assert(alignof(EndonRecord) <= alignof(Block) && sizeof(Block) % alignof(EndonRecord) == 0);

  EndonRecord* records() const noexcept {
    return std::launder(reinterpret_cast<EndonRecord*>(reinterpret_cast<std::byte*>(block_) + sizeof(Block)));
  }
  void grow(std::size_t capacity) {
    auto* block = ::new (::operator new(sizeof(Block) + capacity * sizeof(EndonRecord))) Block{0, capacity};
    if (block_ != nullptr) {
      auto* to = reinterpret_cast<EndonRecord*>(reinterpret_cast<std::byte*>(block) + sizeof(Block));
      EndonRecord* const from = records();
      for (std::size_t i = 0; i < block_->size; ++i) {
        std::construct_at(to + i, std::move(from[i]));
        std::destroy_at(from + i);
      }
      block->size = block_->size;
      ::operator delete(block_);
    }
    block_ = block;
  }

  Block* block_ = nullptr;
};

// Written once by the call that makes it, in one cache line.
struct CallFrame {
  CallFrame() = default;
  // A script call's frame, every field given so that it is written once.
  CallFrame(ScriptObject* self, const std::uint8_t* code, std::uint64_t locals_base, std::uint64_t stack_base,
            std::uint32_t function) noexcept
      : self(self), code(code), locals_base(static_cast<std::uint32_t>(locals_base)),
        stack_base(static_cast<std::uint32_t>(stack_base)), function(function) {}
  CallFrame(ScriptObject* self, ObjectHandle&& self_handle, const std::uint8_t* code, std::uint64_t locals_base,
            std::uint64_t stack_base, std::uint32_t function) noexcept
      : self(self), self_handle(std::move(self_handle)), code(code),
        locals_base(static_cast<std::uint32_t>(locals_base)), stack_base(static_cast<std::uint32_t>(stack_base)),
        function(function) {}

  EndonList endons;
  // The frame's self object. A call that names no self borrows its caller's, which outlives it (frames
  // go top first), so that an ordinary call counts nothing; `self_handle` holds it otherwise.
  ScriptObject* self = nullptr;
  ObjectHandle self_handle;
  std::uint64_t pc = 0;  // while the frame is not on top: where it resumes
  // The frame's code as run (an entry of Vm::code), so that a return needs no look-up of the function: given
  // by the call that makes the frame, and by each run for the frame it starts on.
  const std::uint8_t* code = nullptr;
  std::uint64_t serial = 0;  // drawn by the frame's first endon; 0 until then
  // Bases fit in 32 bits: the stack holds at most a few thousand values, and the locals of at most 31
  // frames of at most 65,535 locals each.
  std::uint32_t locals_base = 0;
  std::uint32_t stack_base = 0;
  std::uint32_t function = 0;
  // How many frames below this one its return passes straight through: each, when it made the call above
  // it, was about to return that call's value (`return f(x);`) and held nothing to release, which nothing
  // changes while its callees run (only the top frame takes endons, and no callee reaches its caller's
  // locals or stack), so that the return need not test them again, one by one.
  std::uint32_t passed_frames = 0;
};
static_assert(sizeof(CallFrame) <= 64, "a frame is one cache line");

// A thread's frames, bottom first: a vector whose push and pop stay small enough to be inlined into the
// interpreter's loop, with a push for a frame whose room was made beforehand and a pop for a frame that owns
// nothing, so that the common call and return make no call and test nothing twice.
class FrameList {
 public:
  FrameList() = default;
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;
  ~FrameList() {
    clear();
    std::allocator<CallFrame>().deallocate(begin_, capacity());
  }

  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const noexcept { return end_ == begin_; }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(room_end_ - begin_); }
  // Whether one more frame fits without growing the buffer.
  [[gnu::always_inline]] bool has_room() const noexcept { return end_ != room_end_; }
  CallFrame& operator[](std::size_t i) noexcept { return begin_[i]; }
  const CallFrame& operator[](std::size_t i) const noexcept { return begin_[i]; }
  CallFrame& back() noexcept { return end_[-1]; }
  const CallFrame& back() const noexcept { return end_[-1]; }
  CallFrame* begin() noexcept { return begin_; }
  CallFrame* end() noexcept { return end_; }
  const CallFrame* begin() const noexcept { return begin_; }
  const CallFrame* end() const noexcept { return end_; }
  std::reverse_iterator<CallFrame*> rbegin() noexcept { return std::reverse_iterator(end_); }
  std::reverse_iterator<CallFrame*> rend() noexcept { return std::reverse_iterator(begin_); }

  template <class... Args>
  CallFrame& emplace_back(Args&&... args) {
    make_room();
    return emplace_in_room(std::forward<Args>(args)...);
  }
  // The same where the room is known to be there (see has_room).
  template <class... Args>
  [[gnu::always_inline]] CallFrame& emplace_in_room(Args&&... args) noexcept {
    CallFrame* const frame = std::construct_at(end_, std::forward<Args>(args)...);
    ++end_;
    return *frame;
  }
  // Makes room for one more frame if there is none, doubling the buffer so that a deepening recursion
  // reallocates a few times, not at every frame.
  void make_room() {
    if (!has_room()) reserve(std::max<std::size_t>(4, 2 * capacity()));
  }
  void pop_back() noexcept { std::destroy_at(--end_); }
  // For a caller that holds the top frame (`top`, the list's back): a call or return made from it never loads
  // the list's end, which the call or return before it has just stored. The frame dropped owns nothing: no
  // endons, no self handle.
  [[gnu::always_inline]] bool has_room_above(const CallFrame* top) const noexcept { return top + 1 != room_end_; }
  template <class... Args>
  [[gnu::always_inline]] CallFrame& emplace_above(CallFrame* top, Args&&... args) noexcept {
    CallFrame* const frame = std::construct_at(top + 1, std::forward<Args>(args)...);
    end_ = frame + 1;
    return *frame;
  }
  [[gnu::always_inline]] void drop_unowned(CallFrame* top) noexcept { end_ = top; }
  void clear() noexcept {
    while (!empty()) pop_back();
  }
  void reserve(std::size_t count) {
    if (count <= capacity()) return;
    CallFrame* const frames = std::allocator<CallFrame>().allocate(count);
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
      std::construct_at(frames + i, std::move(begin_[i]));
      std::destroy_at(begin_ + i);
    }
    std::allocator<CallFrame>().deallocate(begin_, capacity());
    begin_ = frames;
    end_ = frames + n;
    room_end_ = frames + count;
  }

 private:
  CallFrame* begin_ = nullptr;
  CallFrame* end_ = nullptr;
  CallFrame* room_end_ = nullptr;
};

enum class WaitKind : std::uint32_t { Tick = 0, Event = 1 };

struct WaitState {
  WaitKind kind = WaitKind::Tick;
  std::uint32_t wake_tick = 0;
  // The awaited event while the thread waits for one (both set or both empty).
  ObjectHandle event_object;
  StringHandle event_name;
  std::uint64_t waiter_serial = 0;
};

// A thread's operand stack and locals: a vector of values whose push, pop and resize stay small enough to be
// inlined into the interpreter's loop; only growing the buffer is a call.
class ValueList {
 public:
  ValueList() = default;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList() {
    clear();
    std::allocator<Value>().deallocate(data_, capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Value* data() noexcept { return data_; }
  const Value* data() const noexcept { return data_; }
  Value* begin() noexcept { return data_; }
  Value* end() noexcept { return data_ + size_; }
  Value& operator[](std::size_t i) noexcept { return data_[i]; }
  const Value& operator[](std::size_t i) const noexcept { return data_[i]; }
  [[gnu::always_inline]] Value& back() noexcept { return data_[size_ - 1]; }

  [[gnu::always_inline]] void push_back(Value&& v) {
    if (size_ == capacity_) [[unlikely]] grow();
    std::construct_at(data_ + size_, std::move(v));
    ++size_;
  }
  void push_back(const Value& v) { push_back(Value(v)); }
  // One more slot at the end, not yet constructed: the caller constructs the value in place.
  [[gnu::always_inline]] Value* claim() {
    if (size_ == capacity_) [[unlikely]] grow();
    return data_ + size_++;
  }
  void emplace_back() { push_back(Value()); }
  [[gnu::always_inline]] void pop_back() noexcept { release(data_[--size_]); }
  // Removes the top `count` values, which the caller knows to hold nothing (ints, floats): no release test.
  [[gnu::always_inline]] void drop_plain(std::size_t count) noexcept { size_ -= count; }
  // Shrinks to `count` values, or grows with undefined ones.
  void resize(std::size_t count) {
    while (size_ > count) pop_back();
    if (count > capacity_) reserve(count);
    while (size_ < count) std::construct_at(data_ + size_++);
  }
  // Appends `count` values, for which there is room (see room_for), and gives the first: the `moved` values
  // below `top` (at most `count`), the top one first, moved out, then undefined ones. A call's parameters
  // and other locals, moved from the stack, whose owner then takes the moved slots as raw memory.
  // `size` is the list's size, as the caller knows it (see room_for).
  [[gnu::always_inline]] Value* extend_in_room(std::size_t size, std::size_t count, const Value* top,
                                               std::size_t moved) noexcept {
    Value* const first = data_ + size;
    // One argument, the most common count, without the loop's set-up.
    if (moved == 1) [[likely]] {
      relocate(first, top - 1);
    } else {
      for (std::size_t i = 0; i < moved; ++i) relocate(first + i, top - 1 - i);
    }
    for (std::size_t i = moved; i < count; ++i) std::construct_at(first + i);
    size_ = size + count;
    return first;
  }
  // Whether `count` more values fit without growing the buffer, given the list's size. A caller that keeps
  // its own copy of the size, as the interpreter does for the locals, gives it here and to the changes
  // below, so that a call does not load the size that the call or return before it has just stored.
  [[gnu::always_inline]] bool room_for(std::size_t size, std::size_t count) const noexcept {
    return count <= capacity_ - size;
  }
  // Shrinks from `size` values, the list's size, to `count` if every value above `count` holds nothing, and
  // gives whether it did; the values are only tested, so that a return whose locals are all plain releases
  // them without a call.
  [[gnu::always_inline]] bool drop_plain_to(std::size_t size, std::size_t count) noexcept {
    // The values are tested with no branch of their own and the answer taken once; one or two, the most
    // common counts, as the first and the last without a loop.
    const Value* const first = data_ + count;
    const std::size_t dropped = size - count;
    std::uint64_t owning = 0;
    if (dropped - 1 < 2) [[likely]] {
      const ValueKind low = first->kind();
      const ValueKind high = first[dropped - 1].kind();
      // Numbers and undefined, what a returning function's locals mostly hold, are known by a compare with
      // a constant of the instruction: the mask of plain kinds, held in a register across the return, kept
      // the caller's locals out of theirs.
      static_assert(ValueKind::Undefined < ValueKind::Int && ValueKind::Int < ValueKind::Float);
      if (std::max(low, high) <= ValueKind::Float) [[likely]] {
        size_ = count;
        return true;
      }
      owning = (~kPlainKinds >> static_cast<unsigned>(low)) | (~kPlainKinds >> static_cast<unsigned>(high));
    } else {
      for (const Value* v = first; v != data_ + size; ++v) owning |= ~kPlainKinds >> static_cast<unsigned>(v->kind());
    }
    if (owning & 1) [[unlikely]] return false;
    size_ = count;
    return true;
  }
  // Whether the values from `count` up to `size`, the list's size, all hold nothing.
  [[gnu::always_inline]] bool holds_nothing_from(std::size_t count, std::size_t size) const noexcept {
    std::uint64_t owning = 0;
    for (const Value* v = data_ + count; v != data_ + size; ++v) {
      owning |= ~kPlainKinds >> static_cast<unsigned>(v->kind());
    }
    return (owning & 1) == 0;
  }
  // Shrinks to `count` values: a return's cut of the locals and the stack. The values go top first; the size
  // is written once, as releasing a value never reaches back into a thread's stack or locals.
  [[gnu::always_inline]] void truncate(std::size_t count) noexcept {
    while (size_ > count) pop_back();
  }
  void clear() noexcept {
    while (size_ > 0) pop_back();
  }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow_to(capacity);
  }
  std::size_t capacity() const noexcept { return capacity_; }
  // Past the last slot there is room for: the interpreter's room tests compare its running top with it.
  Value* room_end() const noexcept { return room_end_; }
  // Room for one more value, grown as push_back grows it.
  void make_room() {
    if (size_ == capacity_) grow();
  }
  // Takes `count` as the size, the values below it constructed and those above it not: for the interpreter,
  // which keeps a running stack's top in a register and writes it back here before anything else looks.
  void set_size(std::size_t count) noexcept { size_ = count; }

  // Ends a value's lifetime. Values without shared parts hold nothing to release, so their destructor (a
  // call the interpreter's loop would pay on every pop) is skipped.
  [[gnu::always_inline]] static void release(Value& v) noexcept {
    if (!holds_nothing(v)) std::destroy_at(&v);
  }
  [[gnu::always_inline]] static bool holds_nothing(const Value& v) noexcept {
    return ((kPlainKinds >> static_cast<unsigned>(v.kind())) & 1) != 0;
  }
  // Appends `count` values, at least one, and gives the first: an int, given as its value's first word
  // (kind and payload, see Value), then undefined ones. The locals of a call whose one argument was computed
  // in place. The caller makes the word as soon as it has the int, so that the int is kept, and spilled, at
  // the width it is written in: an int spilled in four bytes and read back in eight as the word is built
  // waits for the store to retire.
  // There is room for them (see room_for).
  [[gnu::always_inline]] Value* extend_int_in_room(std::size_t size, std::size_t count,
                                                   std::uint64_t int_head) noexcept {
    Value* const params = data_ + size;
    const std::uint64_t tail = 0;
    std::memcpy(static_cast<void*>(params), &int_head, 8);
    std::memcpy(static_cast<char*>(static_cast<void*>(params)) + 8, &tail, 8);
    for (std::size_t i = 1; i < count; ++i) std::construct_at(params + i);
    size_ = size + count;
    return params;
  }
  // Moves a value into raw memory, leaving the source as raw memory (see Value::relocate).
  [[gnu::always_inline]] static void relocate(Value* to, const Value* from) noexcept { Value::relocate(to, from); }
  // Replaces a value; a value that holds nothing is overwritten in place.
  [[gnu::always_inline]] static void assign(Value& slot, Value&& v) noexcept {
    if (holds_nothing(slot)) {
      std::construct_at(&slot, std::move(v));
    } else {
      slot = std::move(v);
    }
  }

 private:
  // Bit k set for each kind k whose values hold nothing to release (see Value::kOwningKinds): tested as one
  // shift, and over many values at once by drop_plain_to.
  static constexpr std::uint64_t kPlainKinds = ~std::uint64_t{Value::kOwningKinds};
  static_assert(static_cast<unsigned>(ValueKind::Reference) < 32, "every kind has its bit");

  void grow() { grow_to(capacity_ == 0 ? 16 : capacity_ * 2); }
  void grow_to(std::size_t capacity) {
    Value* data = std::allocator<Value>().allocate(capacity);
    for (std::size_t i = 0; i < size_; ++i) {
      std::construct_at(data + i, std::move(data_[i]));
      std::destroy_at(data_ + i);
    }
    std::allocator<Value>().deallocate(data_, capacity_);
    data_ = data;
    capacity_ = capacity;
    room_end_ = data + capacity;
  }

  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  Value* room_end_ = nullptr;
};

struct ScriptThread {
  FrameList frames;               // bottom first
  ValueList stack;                // shared by all frames
  ValueList locals;               // each frame owns the range from its locals base up
  WaitState wait;
};

enum class SlotState : std::uint8_t { Free, Parked, Running };

struct ThreadSlot {
  SlotState state = SlotState::Free;
  std::uint32_t generation = 0;
  std::unique_ptr<ScriptThread> thread;      // Parked
  std::vector<std::uint64_t> posted_endons;  // Running: frame serials whose endon fired meanwhile
};

struct WakeEntry {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
  std::uint64_t sequence = 0;  // Vm::wake_sequence when it was queued
  bool operator==(const WakeEntry&) const = default;
};

// Hash of the VM's maps (ticks, entity keys), keyed with a per-process random value.
struct KeyHash {
  std::size_t operator()(std::uint32_t key) const noexcept;
};

// The threads due at one tick, in the order they run: a ring that takes entries at either end and keeps
// its storage when it empties, so that queueing and running threads allocates nothing in the steady state.
class WakeQueue {
 public:
  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  const WakeEntry& operator[](std::size_t index) const noexcept { return ring_[(head_ + index) & mask()]; }
  void push_front(const WakeEntry& entry) {
    if (count_ == ring_.size()) [[unlikely]] grow();
    head_ = (head_ - 1) & mask();
    ring_[head_] = entry;
    ++count_;
  }
  void push_back(const WakeEntry& entry) {
    if (count_ == ring_.size()) [[unlikely]] grow();
    ring_[(head_ + count_) & mask()] = entry;
    ++count_;
  }
  WakeEntry pop_front() noexcept {
    const WakeEntry entry = ring_[head_];
    head_ = (head_ + 1) & mask();
    --count_;
    return entry;
  }
  // Removes the entry at `index`, moving the entries of the shorter side.
  void erase(std::size_t index) noexcept;
  // The storage of an empty queue, handed from one to another.
  bool has_storage() const noexcept { return !ring_.empty(); }
  std::vector<WakeEntry> take_storage() noexcept {
    head_ = 0;
    return std::move(ring_);
  }
  void adopt_storage(std::vector<WakeEntry>&& storage) noexcept {
    ring_ = std::move(storage);
    head_ = 0;
  }

 private:
  std::size_t mask() const noexcept { return ring_.size() - 1; }
  void grow();

  std::vector<WakeEntry> ring_;  // empty or a power of two long
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The wake buckets: per tick, the queue of the threads due then. A tick's queue is found straight in a ring
// of queues by the tick's low bits; a tick whose place in the ring another tick holds (one queued at least a
// ring's length of ticks away) has its queue in a map. A place is held by its tick while its queue holds
// entries, and by the current tick also while empty, so that the current tick's queue stays where it is
// for the whole pass that runs it.
class WakeBuckets {
 public:
  // The queue of the tick, made when absent.
  WakeQueue& queue(std::uint32_t tick, std::uint32_t current_tick) {
    if (!ring_.empty()) [[likely]] {
      Place& place = ring_[tick & (kRingTicks - 1)];
      if (place.tick == tick) return place.queue;
    }
    return place_queue(tick, current_tick);
  }
  // The queue of the tick, or null when none was made (an empty one may be given).
  WakeQueue* find(std::uint32_t tick);
  // Drops the tick's queue if it is empty.
  void drop_if_empty(std::uint32_t tick);
  // Whether no thread is queued at any tick.
  bool empty() const noexcept;
  // The entries queued at the tick.
  std::size_t queued_at(std::uint32_t tick) const;

 private:
  WakeQueue& place_queue(std::uint32_t tick, std::uint32_t current_tick);

  static constexpr std::uint32_t kRingTicks = 256;
  struct Place {
    std::uint32_t tick = 0;
    WakeQueue queue;
  };
  std::vector<Place> ring_;  // kRingTicks places once the first queue is made
  // The storage of queues that emptied, for the next ticks to take: threads that wait a frame at a time
  // fill the next tick's queue while the current one's drains, so a few are enough.
  static constexpr std::size_t kSpareStorage = 4;
  std::vector<std::vector<WakeEntry>> spare_;
  std::unordered_map<std::uint32_t, WakeQueue, KeyHash> far_;
};

struct RunOutcome {
  enum class Kind : std::uint8_t { Finished, Parked, Ended, Failed };
  Kind kind = Kind::Parked;
  Value result;       // Finished: the bottom frame's return value
  ScriptError error;  // Failed
};

// What a script call reads of its callee, kept together so that a call touches one small entry: the code as
// the interpreter runs it (an entry of Vm::code) and the callee's frame sizes.
struct CallTarget {
  const std::uint8_t* code = nullptr;
  std::uint16_t param_count = 0;
  std::uint16_t local_count = 0;
  // The most values the function holds on the stack above its frame, as proven at load (0 when it could not
  // be): the room a call reserves, so that the pushes of a run that needs no limit test need no room test.
  std::uint32_t stack_depth = 0;
};

// What the interpreter keeps of a string for the fields of that name, in one small entry, as a field access
// needs all of it: the name, the field-map slot where the name was last found (see find_value_hinted), and
// what the host answered keeps_field: bit 2 * class set once asked, the bit above it set if the host keeps
// that field of that entity class.
struct FieldName {
  const ScriptString* name = nullptr;  // the text of Vm::strings, which holds it
  std::uint32_t hint = 0;
  std::uint8_t host_answers = 0;
};

enum class Fusion : std::uint8_t { On, Off };

inline constexpr std::uint32_t kTickMask = 0xFFFFFF;
inline constexpr std::uint64_t kMaxCallDepth = 30;
inline constexpr std::size_t kStackLimit = 2045;  // a push is refused once stack + stack base exceeds this
inline constexpr std::uint32_t kMaxLiveContainers = 32767;
inline constexpr std::uint32_t kMaxLiveVariables = 65533;
inline constexpr std::uint32_t kMaxWaitTicks = 0xFFFFFE;

struct Vm {
  Vm() = default;
  Vm(Vm&&) noexcept = default;
  Vm& operator=(Vm&&) = delete;
  Vm(const Vm&) = delete;
  ~Vm();

  // The objects this VM's scripts and host calls made, so that its teardown breaks their cycles and no
  // other's. First, so that it outlives every value the VM holds.
  std::unique_ptr<ObjectRegistry> objects = std::make_unique<ObjectRegistry>();
  std::vector<StringHandle> strings;  // bytecode string index i is entry i
  std::vector<ThreadSlot> slots;
  std::vector<std::uint32_t> free_slots;  // the last one is reused first
  std::vector<ObjectHandle> freed_objects;
  std::vector<Value> kept_values;
  std::optional<std::uint32_t> size_string;
  // Per string, what a field access by that name reads (see FieldName); the host answers are valid for the
  // host `field_host` only.
  std::vector<FieldName> field_names;
  const ScriptHost* field_host = nullptr;
  Value game;
  // The run-time watchdog: restarted when a frame's threads start to run, when the host calls in from
  // outside every run, when a thread that no other run is waiting for waits a tick or more, and by
  // reset_timeout; looked at every 256th backward jump. A pass of run_current_threads keeps its own deadline
  // from its start, which no wait moves, and looks at it between threads.
  // A wait does not read the clock: a frame's threads wait by the thousand, and most of those restarts
  // are never looked at. It marks the restart due instead, and the next look takes the start from the
  // clock then: a loop after the wait is measured from its first look, at most 256 backward jumps on.
  std::chrono::nanoseconds watchdog_limit{std::chrono::milliseconds(2500)};
  std::chrono::nanoseconds watchdog_start{};
  bool watchdog_restart_due = false;
  std::shared_ptr<const Program> program;
  std::vector<std::vector<std::uint8_t>> code;  // per function, as the interpreter runs it (interp::quicken)
  std::vector<CallTarget> call_targets;          // per function, pointing into `code`
  // The most values any function holds above its frame's base (vm::max_stack_depth); none when that is
  // not proven of every function.
  std::optional<std::uint32_t> deepest_stack;
  // The most locals any function has: with deepest_stack, the largest frame a call can make.
  std::uint32_t most_locals = 0;
  WakeBuckets wake_buckets;
  ObjectHandle level;
  ObjectHandle anim;
  std::unordered_map<std::uint16_t, ObjectHandle, KeyHash> entity_objects;
  std::uint64_t serial_counter = 1;
  std::uint64_t call_depth = 0;
  std::uint64_t stack_base = 0;
  std::uint32_t current_tick = 0;
  std::uint32_t ticks_per_second = 30;
  std::uint8_t backward_jumps = 0;  // the watchdog looks at the clock each time it wraps
  std::uint64_t wake_sequence = 0;  // counts the entries queued in wake buckets
  // The last wait's duration (kind and payload) and its tick count at the rate then: scripts wait the
  // same time over and again, and converting a float is float work. A rate of 0 means none yet.
  std::uint64_t last_wait_duration = 0;
  std::uint32_t last_wait_rate = 0;
  std::uint32_t last_wait_ticks = 0;
  const platform::Clock* clock = &platform::system_clock();
  // Released threads kept for reuse, so that starting a thread does not allocate in the steady state.
  std::vector<std::unique_ptr<ScriptThread>> spare_threads;
};

namespace vm {

// Verifies every function and builds the VM around the program; the clock drives the run-time watchdog.
// Fused code (the default) runs common instruction sequences as one; plain code runs every instruction as
// written, which tests and benchmarks compare it with.
std::expected<Vm, ScriptError> load_program(Program program, const platform::Clock& clock = platform::system_clock(),
                                            Fusion fusion = Fusion::On);

// Threads and slots.
std::unique_ptr<ScriptThread> new_thread(Vm& vm, std::uint32_t function, ObjectHandle self);
// Takes a slot (the last free one, else a new one of generation 0) and sets it Running.
std::uint32_t take_slot(Vm& vm);
// Whether (slot, generation) names an existing thread.
inline bool is_valid_thread(const Vm& vm, std::uint32_t slot, std::uint32_t generation) {
  return slot < vm.slots.size() && vm.slots[slot].generation == generation && vm.slots[slot].state != SlotState::Free;
}
// Runs a thread whose slot is Running; parks it in its slot, or releases it and its slot.
RunOutcome resume_thread(Vm& vm, ScriptHost& host, std::uint32_t slot, std::uint32_t generation,
                         std::unique_ptr<ScriptThread> thread);
// Releases a finished thread's values and keeps the box for reuse.
void recycle_thread(Vm& vm, std::unique_ptr<ScriptThread> thread);
void end_thread(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::unique_ptr<ScriptThread> thread);
void cancel_wait(Vm& vm, std::uint32_t slot, std::uint32_t generation, ScriptThread& thread);
// Removes frames from `frame_index` up and leaves undefined as the ended call's result; gives the count.
std::uint64_t unwind_thread(ScriptThread& thread, std::size_t frame_index);
// The lowest frame index whose serial was posted to the Running slot (the posted list is emptied).
std::optional<std::size_t> take_pending_endons(std::vector<ThreadSlot>& slots, std::uint32_t slot,
                                               const ScriptThread& thread);
void drop_frame_endons(CallFrame& frame);
// Queues the thread at the front (waits, wakes) or the back (waittillframeend) of the tick's bucket.
inline void schedule_wake_first(Vm& vm, std::uint32_t tick, std::uint32_t slot, std::uint32_t generation) {
  vm.wake_buckets.queue(tick, vm.current_tick).push_front({slot, generation, ++vm.wake_sequence});
}
inline void schedule_wake(Vm& vm, std::uint32_t tick, std::uint32_t slot, std::uint32_t generation) {
  vm.wake_buckets.queue(tick, vm.current_tick).push_back({slot, generation, ++vm.wake_sequence});
}

// Wait time in ticks at the given rate, or the script-visible error.
std::expected<std::uint32_t, std::string> wait_ticks(const Value& seconds, std::uint32_t ticks_per_second);
// wait_ticks at the VM's rate, the last good conversion remembered.
std::expected<std::uint32_t, std::string> wait_ticks(Vm& vm, const Value& seconds);

// Runs every thread due at the current tick; the errors in the order they arose.
std::vector<ScriptError> run_current_threads(Vm& vm, ScriptHost& host);
// run_current_threads, then ends the threads waiting on entities freed this frame, then advances the tick.
std::vector<ScriptError> run_frame(Vm& vm, ScriptHost& host);
void reset_timeout(Vm& vm);
// The start of the watchdog's current measurement; a restart that a wait left due is taken now.
std::chrono::nanoseconds watchdog_started(Vm& vm);
void set_frame_rate(Vm& vm, std::uint32_t ticks_per_second);
// Empties every array and object that the game value and the kept values do not reach.
void collect_cycles(Vm& vm);

// Events.
void notify(Vm& vm, const ObjectHandle& object, std::string_view event, std::span<const Value> args);
void wake_waiter(Vm& vm, std::uint32_t slot, std::uint32_t generation, std::span<const Value> args,
                 std::uint32_t value_count);
void notify_entity(Vm& vm, std::uint16_t key, std::string_view event, std::span<const Value> args);
// Registers the endon waiter (kind, serials, slot and generation filled in) of the frame on the object's
// event and records it in the frame. A frame that repeats an endon it still holds on the same event of the
// same object is not registered again: the first registration already ends the frame, and a loop that
// repeats the endon would otherwise grow the lists without bound.
void add_endon(CallFrame& frame, EventWaiter waiter, ObjectHandle object, StringHandle event);

// Entity objects: game entities by entity number (class 0), HUD elements by 2048 + index (class 1).
ObjectHandle entity_object(Vm& vm, std::uint16_t key, std::uint8_t cls);
void free_entity_object(Vm& vm, std::uint16_t key);
void keep_value(Vm& vm, Value value);
void set_game_value(Vm& vm, Value value);

// Runs a script function as a new thread: its value when it ran to its end, none when it parked or was
// ended. Arguments beyond the function's parameters are ignored; self defaults to the level object.
std::expected<std::optional<Value>, ScriptError> call_function(Vm& vm, ScriptHost& host, std::uint32_t function,
                                                               std::optional<ObjectHandle> self,
                                                               std::span<const Value> args);

}  // namespace vm
}  // namespace gsc
