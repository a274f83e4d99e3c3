// Deduplication of repeated events. A call site that fires for every packet, frame or asset names each
// occurrence with a short key ("udp-send", the command word nobody knew) and keeps a static `DedupSite`;
// `should_emit` lets the event through at the 1st, 2nd, 4th, 8th ... occurrence of the key at that site and
// says how often the key has been seen, which the event carries as its field `seen`. Past 512 distinct keys
// a site counts the rest together. Counts start afresh in each epoch (the client begins one per map load)
// and are kept apart inside run scopes (self-test runs).
//
// Call sites use the logging helpers, which check the filter first so that filtered events are not counted:
//
//   static logging::dedup::DedupSite site;
//   logging::warn(site, reason, "net::netchan", "dropped packet", {{"from", addr}});
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/string_hash.h"

namespace logging::dedup {

inline constexpr std::size_t kMaxKeys = 512;

enum class Decision : std::uint8_t { Emit, Overflow, Suppress };

struct Outcome {
  Decision decision;
  std::uint64_t count;  // the key's count for Emit, the site's overflow count for Overflow
  bool operator==(const Outcome&) const = default;
};

struct KeyTable {
  util::StringMap<std::uint64_t> keys;
  std::uint64_t overflow = 0;
};

// One per call site, a static with constant initialisation; its counts are made on first use and live until
// the process ends.
class DedupSite {
 public:
  constexpr DedupSite() = default;
  DedupSite(const DedupSite&) = delete;
  DedupSite& operator=(const DedupSite&) = delete;

  struct State;
  State& state();

 private:
  std::atomic<State*> state_{nullptr};
};

Outcome count_key(KeyTable& table, std::string_view key);
Outcome should_emit(DedupSite& site, std::string_view key);

// Starts a new epoch: every site counts afresh from its next use on.
void advance_epoch();

// Opens a fresh run scope on this thread for its lifetime; prefer run_scope.
class RunScope {
 public:
  RunScope();
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  std::uint64_t id_;
  std::uint64_t saved_id_;
  std::vector<DedupSite*> saved_sites_;
};

// Runs the operation inside a fresh run scope, in which every site counts apart from outside, and returns
// its result. Scopes nest; they cover only the calling thread.
template <class Op>
std::invoke_result_t<Op&> run_scope(Op&& op) {
  RunScope scope;
  return op();
}

}  // namespace logging::dedup
