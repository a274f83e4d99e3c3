/*
 * Decides for each occurrence of a key whether its event goes out. Under the site's lock
 * should_emit picks the table of the thread's current run scope, or else the site-wide one, and
 * count_key counts there. RunScope keeps the current scope in thread-local variables, so scopes
 * must close on the thread that opened them, innermost first.
 */
#include "logging/dedup.h"

#include <algorithm>
#include <bit>
#include <mutex>

namespace logging::dedup {

struct DedupSite::State {
  std::mutex lock;
  KeyTable global;
  std::uint64_t epoch = 0;
  std::vector<std::pair<std::uint64_t, KeyTable>> scoped;
};

namespace {

std::atomic<std::uint64_t> g_epoch{0};
std::atomic<std::uint64_t> g_scope_counter{0};

// Zero means no run scope; real ids start at 1.
thread_local std::uint64_t t_scope = 0;
thread_local std::vector<DedupSite*> t_used_sites;

}  // namespace

DedupSite::State& DedupSite::state() {
  State* state = state_.load(std::memory_order_acquire);
  if (state != nullptr) [[likely]] return *state;
  // Sites are never torn down, so a thread still logging while the process exits finds its site intact.
  auto* fresh = new State;
  fresh->epoch = g_epoch.load();
  // Two threads may race to make the state. The loser's exchange loads the winner's pointer into
  // state, so it frees its own copy and uses the winner's.
  if (state_.compare_exchange_strong(state, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *state;
}

Outcome count_key(KeyTable& table, std::string_view key) {
  if (auto it = table.keys.find(key); it != table.keys.end()) {
    const std::uint64_t count = ++it->second;
    return {std::has_single_bit(count) ? Decision::Emit : Decision::Suppress, count};
  }
  // Known keys were handled above and go on counting in a full table. The 513th distinct key is
  // not stored and raises overflow to 1, which is reported.
  if (table.keys.size() >= kMaxKeys) {
    const std::uint64_t count = ++table.overflow;
    return {std::has_single_bit(count) ? Decision::Overflow : Decision::Suppress, count};
  }
  table.keys.emplace(std::string(key), 1);
  return {Decision::Emit, 1};
}

Outcome should_emit(DedupSite& site, std::string_view key) {
  DedupSite::State& state = site.state();
  const std::lock_guard guard(state.lock);
  if (t_scope != 0) {
    auto it = std::ranges::find(state.scoped, t_scope, &std::pair<std::uint64_t, KeyTable>::first);
    if (it == state.scoped.end()) {
      // Noted once per scope, when the site's table for it is made, so that the destructor can
      // find the table again.
      t_used_sites.push_back(&site);
      state.scoped.emplace_back(t_scope, KeyTable{});
      it = std::prev(state.scoped.end());
    }
    return count_key(it->second, key);
  }
  const std::uint64_t epoch = g_epoch.load();
  // advance_epoch touches no site; an old table is dropped here, on the next use outside a scope.
  if (state.epoch != epoch) {
    state.global = KeyTable{};
    state.epoch = epoch;
  }
  return count_key(state.global, key);
}

void advance_epoch() { g_epoch.fetch_add(1); }

RunScope::RunScope() : id_(g_scope_counter.fetch_add(1) + 1), saved_id_(t_scope), saved_sites_(std::move(t_used_sites)) {
  t_used_sites.clear();
  t_scope = id_;
}

RunScope::~RunScope() {
  std::vector<DedupSite*> used = std::move(t_used_sites);
  t_used_sites = std::move(saved_sites_);
  // Removes this scope's counts from each site it used; the sites outlive it and would otherwise
  // gather dead tables.
  for (DedupSite* site : used) {
    DedupSite::State& state = site->state();
    const std::lock_guard guard(state.lock);
    std::erase_if(state.scoped, [this](const auto& entry) { return entry.first == id_; });
  }
  t_scope = saved_id_;
}

}  // namespace logging::dedup
