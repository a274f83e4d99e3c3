// Test support for the client's sound: a bank made from a table of aliases (tones of a known length on named
// channels), a loader whose delivery waits behind a latch the test opens, a wait for the loader's message
// that does not take it, and a recorder of what the engine posted to the mixer. The engine is the real one,
// mixing without a device: no test opens a sound card. Header only, for tests.
//
//   sound::testing::GatedLoad gate(sound::testing::bank_of({{.name = "weap_fire", .channel = 1}}));
//   sound::SoundState state = sound::start_loader({.root = "/install"}, false, {}, gate.fn());
//   ... plays are counted, commands queued ...
//   gate.open();
//   sound::testing::wait_delivered(state);
//   sound::ready_engine(state);                       // now ready
//   auto posts = sound::testing::take_posts(*sound::ready_engine(state));
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/mixer/command.h"
#include "client/sound/sound.h"
#include "platform/thread_name.h"

namespace sound::testing {

inline constexpr std::uint32_t kRate = 48'000;

// One alias of a table-made bank: a tone of `frames` frames at 48 kHz on channel `channel`.
struct AliasRow {
  std::string name;
  std::uint8_t channel = 0;
  std::uint32_t frames = 4'800;
  bool looping = false;
  float dist_max = 0;  // 0: heard at any distance
};

// The channels "ui" (0, 2-D) and "weapon" (1, spatial) and any further 2-D ones named, then the aliases in
// order.
inline audio::SoundBank bank_of(const std::vector<AliasRow>& rows, const std::vector<std::string>& more_channels = {}) {
  audio::testing::BankBuilder builder;
  builder.channel({.name = "ui", .priority = 5}).channel({.name = "weapon", .priority = 8, .spatial = true});
  for (const std::string& name : more_channels) builder.channel({.name = name, .priority = 5});
  for (const AliasRow& row : rows) {
    builder.alias(row.name, {.source = audio::MemorySource{audio::testing::tone(440, row.frames, kRate)},
                             .dist_max = row.dist_max,
                             .looping = row.looping,
                             .channel = row.channel});
  }
  return builder.build();
}

// A loader whose work waits until the test opens the latch, then delivers the result given, or throws.
// Dropping the gate opens it, so that no loader thread outlives its test blocked.
class GatedLoad {
 public:
  explicit GatedLoad(LoaderResult result) : gate_(std::make_shared<Gate>()) { gate_->result = std::move(result); }
  static GatedLoad throwing() {
    GatedLoad gate(util::fail("unused"));
    gate.gate_->throws = true;
    return gate;
  }
  GatedLoad(const GatedLoad&) = delete;
  GatedLoad& operator=(const GatedLoad&) = delete;
  GatedLoad(GatedLoad&&) = default;
  ~GatedLoad() {
    if (gate_) open();
  }

  LoadFn fn() const {
    return [gate = gate_](const LoadRequest& request) -> LoaderResult {
      std::unique_lock lock(gate->mutex);
      gate->requests.push_back(request);
      gate->thread_names.push_back(platform::current_thread_name());
      gate->changed.wait(lock, [&] { return gate->open; });
      gate->returned = true;
      gate->changed.notify_all();
      if (gate->throws) throw std::runtime_error("the loader broke");
      return std::move(gate->result);
    };
  }
  void open() {
    const std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  // Opens the latch and waits until the load has returned (its message is sent right after).
  void open_and_wait_returned() {
    open();
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait(lock, [&] { return gate_->returned; });
  }
  std::vector<LoadRequest> requests() const {
    const std::lock_guard lock(gate_->mutex);
    return gate_->requests;
  }
  // The name of the thread each load ran on.
  std::vector<std::string> thread_names() const {
    const std::lock_guard lock(gate_->mutex);
    return gate_->thread_names;
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool returned = false;
    bool throws = false;
    LoaderResult result = util::fail("taken");
    std::vector<LoadRequest> requests;
    std::vector<std::string> thread_names;
  };
  std::shared_ptr<Gate> gate_;
};

// Waits, without taking it, until the loader's message is in the channel or the channel is closed; returns at
// once for a state that is not loading.
inline void wait_delivered(const SoundState& state) {
  const auto* loading = std::get_if<Loading>(&state.slot);
  if (loading == nullptr) return;
  while (loading->channel->size() == 0 && !loading->channel->is_closed()) std::this_thread::yield();
}

// A state whose engine runs on the bank, as if its loader had delivered and been taken over.
inline SoundState ready_state(audio::SoundBank bank) { return new_offline_state(std::move(bank)); }

// What the engine posted to the mixer since the last mix or take, oldest first; the mixer never sees them.
inline std::vector<audio::AudioCommand> take_posts(audio::AudioEngine& engine) {
  std::vector<audio::AudioCommand> posts;
  while (std::optional<audio::AudioCommand> command = engine.commands->try_pop()) posts.push_back(std::move(*command));
  return posts;
}
// One Play the engine posted, with the alias found again by the sound it plays (each alias of a table-made
// bank has its own).
struct PlayedAlias {
  std::string alias;
  std::array<float, 3> position{};
  std::int32_t entity = -1;
  bool operator==(const PlayedAlias&) const = default;
};
inline std::string alias_playing(const audio::AudioEngine& engine, const audio::command::Play& play) {
  const auto* memory = std::get_if<audio::MemorySource>(&play.source);
  if (memory == nullptr) return "(not from memory)";
  for (const auto& [name, list] : audio::bank::aliases(engine.bank)) {
    for (const auto& variant : list.variants) {
      const auto* own = std::get_if<audio::MemorySource>(&variant->source);
      if (own != nullptr && own->sound == memory->sound) return name;
    }
  }
  return "(unknown)";
}
// The plays posted since the last mix or take, oldest first; every other command is dropped.
inline std::vector<PlayedAlias> take_plays(audio::AudioEngine& engine) {
  std::vector<PlayedAlias> plays;
  for (const audio::AudioCommand& command : take_posts(engine)) {
    if (const auto* play = std::get_if<audio::command::Play>(&command)) {
      plays.push_back({alias_playing(engine, *play), play->position, play->entity});
    }
  }
  return plays;
}
inline std::vector<std::string> take_play_names(audio::AudioEngine& engine) {
  std::vector<std::string> names;
  for (const PlayedAlias& play : take_plays(engine)) names.push_back(play.alias);
  return names;
}
inline std::vector<std::string> post_names(audio::AudioEngine& engine) {
  std::vector<std::string> names;
  for (const audio::AudioCommand& command : take_posts(engine)) names.emplace_back(audio::command_name(command));
  return names;
}

}  // namespace sound::testing
