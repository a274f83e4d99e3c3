#include "logging/log.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "logging/consumer.h"
#include "logging/detail/internal.h"

namespace logging {
namespace {

struct ActiveFilter {
  Filter filter;
  Threshold lowest;
  Threshold highest;
  const ActiveFilter* replaced;  // keeps every replaced filter reachable for the rest of the process
};

std::atomic<internal::Stack*> g_stack{nullptr};
std::atomic<const ActiveFilter*> g_filter{nullptr};
std::atomic<std::uint64_t> g_span_ids{0};

thread_local Consumer* t_destination = nullptr;
thread_local int t_emit_depth = 0;

// The decision per target is remembered on each thread, so an event of a known target costs a hash of the
// target's address and a short compare. Entries from an older filter simply miss.
constexpr std::size_t kCacheSlots = 64;
constexpr std::size_t kCachedTargetMax = 40;
struct CacheEntry {
  const ActiveFilter* filter;
  const char* data;
  std::uint32_t size;
  Threshold threshold;
  char text[kCachedTargetMax];
};
thread_local CacheEntry t_cache[kCacheSlots];

Threshold cached_threshold(const ActiveFilter& active, std::string_view target) {
  if (target.size() > kCachedTargetMax) return active.filter.threshold(target);
  const auto address = reinterpret_cast<std::uintptr_t>(target.data());
  const std::size_t slot = ((address ^ target.size()) * 0x9E3779B97F4A7C15ull) >> 58;
  CacheEntry& entry = t_cache[slot];
  // The address alone is not enough: a target built at run time may reuse another one's storage.
  if (entry.filter == &active && entry.data == target.data() && entry.size == target.size() &&
      (target.empty() || std::memcmp(entry.text, target.data(), target.size()) == 0)) {
    return entry.threshold;
  }
  const Threshold threshold = active.filter.threshold(target);
  entry.filter = &active;
  entry.data = target.data();
  entry.size = static_cast<std::uint32_t>(target.size());
  entry.threshold = threshold;
  if (!target.empty()) std::memcpy(entry.text, target.data(), target.size());
  return threshold;
}

// The thread's text buffers. A thread may still log after they are gone, from the destructor of another
// thread_local or, on the main thread, of a static at exit; the flag (plain data, never destroyed) tells
// such late events to use storage of their own and to go without spans.
struct ThreadText {
  std::string spans;  // rendered chain of the spans open on this thread, "outer{a=1}:inner:"
  std::string line;
  ~ThreadText();
};
thread_local bool t_text_gone = false;
thread_local ThreadText t_text;
ThreadText::~ThreadText() { t_text_gone = true; }

ThreadText* thread_text() { return t_text_gone ? nullptr : &t_text; }

template <class F>
void for_each_consumer(internal::Stack& stack, F&& f) {
  for (const auto& consumer : stack.consumers) {
    // A consumer that fails loses its own output only; logging never takes the program down.
    try {
      f(*consumer);
    } catch (...) {
    }
  }
}

void dispatch(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  const auto now = std::chrono::system_clock::now();
  if (Consumer* destination = t_destination) {
    const Event event(level, target, message, fields, now);
    try {
      destination->on_event(event);
    } catch (...) {
    }
    return;
  }
  internal::Stack* stack = g_stack.load(std::memory_order_acquire);
  if (stack == nullptr) return;
  ThreadText* text = thread_text();
  // An event emitted by a consumer while it handles another must not overwrite the outer line.
  ++t_emit_depth;
  {
    const Event event(level, target, message, fields, now, text != nullptr ? std::string_view(text->spans) : "",
                      t_emit_depth == 1 && text != nullptr ? &text->line : nullptr);
    for_each_consumer(*stack, [&](Consumer& c) { c.on_event(event); });
  }
  --t_emit_depth;
}

}  // namespace

namespace internal {

bool install_stack(std::unique_ptr<Stack> stack) {
  Stack* expected = nullptr;
  if (!g_stack.compare_exchange_strong(expected, stack.get(), std::memory_order_acq_rel)) return false;
  // Immortal from here on: threads may log until the very end of the process.
  (void)stack.release();
  return true;
}

void set_active_filter(Filter filter) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  const ActiveFilter* replaced = g_filter.load(std::memory_order_acquire);
  const Threshold lowest = filter.lowest();
  const Threshold highest = filter.highest();
  g_filter.store(new ActiveFilter{std::move(filter), lowest, highest, replaced}, std::memory_order_release);
}

Consumer* set_thread_destination(Consumer* destination) { return std::exchange(t_destination, destination); }

bool is_emitting() { return t_emit_depth > 0; }

}  // namespace internal

bool enabled(Level level, std::string_view target) {
  if (t_destination != nullptr) [[unlikely]] return true;
  const ActiveFilter* active = g_filter.load(std::memory_order_acquire);
  if (active == nullptr) return false;
  const auto threshold = static_cast<Threshold>(level);
  if (threshold < active->lowest) return false;
  if (threshold >= active->highest) return true;
  return threshold >= cached_threshold(*active, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  if (enabled(level, target)) dispatch(level, target, message, fields);
}

void emit_deduplicated(dedup::DedupSite& site, Level level, std::string_view key, std::string_view target,
                       std::string_view message, std::span<const Field> fields) {
  const dedup::Outcome outcome = dedup::should_emit(site, key);
  switch (outcome.decision) {
    case dedup::Decision::Suppress: return;
    case dedup::Decision::Overflow: {
      const Field seen{"seen", outcome.count};
      dispatch(level, target, kOverflowMessage, std::span(&seen, 1));
      return;
    }
    case dedup::Decision::Emit: break;
  }
  constexpr std::size_t kInline = 16;
  Field inline_fields[kInline];
  std::vector<Field> heap_fields;
  if (fields.size() + 1 > kInline) heap_fields.resize(fields.size() + 1);
  const std::span<Field> all = heap_fields.empty() ? std::span<Field>(inline_fields, fields.size() + 1)
                                                   : std::span<Field>(heap_fields);
  all[0] = Field{"seen", outcome.count};
  std::ranges::copy(fields, all.begin() + 1);
  dispatch(level, target, message, all);
}

Span::Span(std::string_view name, Fields fields) {
  if (t_destination != nullptr) return;
  internal::Stack* stack = g_stack.load(std::memory_order_acquire);
  if (stack == nullptr) return;
  ThreadText* text = thread_text();
  if (text == nullptr) return;
  std::string& spans = text->spans;
  id_ = g_span_ids.fetch_add(1) + 1;
  mark_ = static_cast<std::uint32_t>(spans.size());
  name_size_ = static_cast<std::uint32_t>(name.size());
  spans += name;
  if (fields.size() != 0) {
    spans += '{';
    bool first = true;
    for (const Field& field : fields) {
      if (!first) spans += ' ';
      first = false;
      spans += field.name;
      spans += '=';
      append_debug(spans, field.value);
    }
    spans += '}';
  }
  spans += ':';
  const SpanInfo info{id_, name, std::span<const Field>(fields.begin(), fields.size())};
  for_each_consumer(*stack, [&](Consumer& c) { c.on_span_open(info); });
}

Span::~Span() {
  if (id_ == 0) return;
  internal::Stack* stack = g_stack.load(std::memory_order_acquire);
  ThreadText* text = thread_text();
  if (text == nullptr) {
    // The thread's buffers went first; the consumers still hear that the span closed.
    if (stack != nullptr) for_each_consumer(*stack, [&](Consumer& c) { c.on_span_close(id_, {}); });
    return;
  }
  std::string& spans = text->spans;
  if (stack != nullptr) {
    const std::string name = spans.substr(std::min<std::size_t>(mark_, spans.size()), name_size_);
    for_each_consumer(*stack, [&](Consumer& c) { c.on_span_close(id_, name); });
  }
  spans.resize(std::min<std::size_t>(mark_, spans.size()));
}

}  // namespace logging
