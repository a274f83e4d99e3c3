/*
 * Drives commands and retire notices through the bounded queues, on one thread and across several,
 * and checks that they come out complete, in order and with their sources released. The helpers at
 * the top build one command of each kind and compare what was popped with what was pushed.
 * Ownership is watched from outside the command: through weak references, use counts, the ring
 * writer's view of its reader, and the counting allocator. The last test runs a real mixer, so
 * everything that allocates has to be built before its allocation count is first read.
 */
#include "audio/mixer/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/mixer/mixer.h"
#include "testkit/counted_new.h"

namespace audio {
namespace {

// Every call makes a new sound, and plays are compared by sound pointer, so commands meant to
// compare equal must share the result of one call.
std::shared_ptr<const DecodedSound> tone() {
  auto sound = std::make_shared<DecodedSound>();
  sound->samples = {0, 1000, -1000, 0};
  sound->sample_rate = 22'050;
  return sound;
}

// Takes the reference by value and moves it on: a caller that moves its own in leaves the returned
// Play as the only owner, which the release test depends on.
command::Play play_of(std::shared_ptr<const DecodedSound> sound) {
  command::Play play;
  play.role = VoiceRole::Slave;
  play.slave_level = 0.25f;
  play.source = MemorySource{std::move(sound)};
  play.gain_matrix = {0.5f, 0.5f, 0, 0};
  play.spatial = 1;
  play.position = {10, -20, 30};
  play.min_distance = 120;
  play.max_distance = 1'500;
  play.curve = {{{{0, 1}, {0.25f, 0.75f}, {1, 0}}}, 3};
  play.voice_id = 77;
  play.entity = 5;
  play.volume = 0.8f;
  play.pitch = 1.1f;
  play.start_fraction = 0.3f;
  play.start_delay_ms = 40;
  play.fade_in_ms = 100;
  play.looping = 1;
  play.reverb_send = 1;
  play.channel = 63;
  return play;
}

// One command of every kind, each field away from its default.
std::vector<AudioCommand> one_of_each(const std::shared_ptr<const DecodedSound>& sound) {
  // Appended in the variant's order, so entry i holds kind i. The mixer test relies on that when
  // it erases entry 7 to leave out StopAll.
  std::vector<AudioCommand> all;
  all.emplace_back(play_of(sound));
  all.emplace_back(command::Stop{9});
  all.emplace_back(command::StopFade{10, 250});
  all.emplace_back(command::StopEntity{-7});
  all.emplace_back(command::SetVoicePosition{11, {1, 2, 3}});
  all.emplace_back(command::SetVoiceVolume{12, 0.125f});
  all.emplace_back(command::SetVoiceVolumePitch{13, 0.5f, 2.0f});
  all.emplace_back(command::StopAll{});
  all.emplace_back(command::FadeTo{0.25f, 300});
  all.emplace_back(command::SetMasterVolume{0.6f});
  all.emplace_back(command::SetSlaveFadeTime{450});
  all.emplace_back(command::SetReverbEnabled{0});
  all.emplace_back(command::SetListener{{4, 5, 6}, {-0.0f, 1, 0}});
  all.emplace_back(command::SetReverb{10, 0.4f, 500});
  all.emplace_back(command::SetChannelEq{12, 1, 2, {-6, 2'000, 0.7f, FilterKind::Highshelf}});
  command::SetChannelVolumes volumes{3, 200, {}};
  // Gives 0, 1/64, 2/64 up to 63/64: all different and all exact as floats, so a shifted or
  // shortened copy shows up in a plain comparison.
  for (std::size_t i = 0; i < volumes.volumes.size(); ++i) volumes.volumes[i] = static_cast<float>(i) / 64;
  all.emplace_back(volumes);
  all.emplace_back(command::ClearChannelVolumes{2, 1'000});
  all.emplace_back(command::FadeChannelsIn{750});
  return all;
}

bool same_play(const command::Play& a, const command::Play& b) {
  // Null for a ring source, which makes the result false: two plays match only when both hold
  // decoded sounds. The floats are compared exactly because they have only been copied, never
  // computed.
  const auto* ma = std::get_if<MemorySource>(&a.source);
  const auto* mb = std::get_if<MemorySource>(&b.source);
  return a.role == b.role && a.slave_level == b.slave_level && a.gain_matrix == b.gain_matrix &&
         a.spatial == b.spatial && a.position == b.position && a.min_distance == b.min_distance &&
         a.max_distance == b.max_distance && a.curve == b.curve && a.voice_id == b.voice_id && a.entity == b.entity &&
         a.volume == b.volume && a.pitch == b.pitch && a.start_fraction == b.start_fraction &&
         a.start_delay_ms == b.start_delay_ms && a.fade_in_ms == b.fade_in_ms && a.looping == b.looping &&
         a.reverb_send == b.reverb_send && a.channel == b.channel && ma && mb && ma->sound == mb->sound;
}

// Payloads compare field by field; a Play's source by the sound it points to.
bool same(const AudioCommand& a, const AudioCommand& b) {
  // Has to come first: std::get throws when the other command holds a different kind.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // Play defines no operator==, so the comparison in the other branch must not be compiled
        // for it; if constexpr discards that branch.
        if constexpr (std::is_same_v<T, command::Play>) {
          return same_play(payload, std::get<command::Play>(b));
        } else {
          return payload == std::get<T>(b);
        }
      },
      a);
}

// A kind's number is just its place in the variant's list. Pinning 0, 7, 14 and 17 catches an
// insertion or removal anywhere before the last of them, and the two names catch a name table that
// slipped against the list.
TEST(AudioCommand, KindsAreNumberedAsTheRecordSays) {
  EXPECT_EQ(AudioCommand(command::Play{}).index(), 0u);
  EXPECT_EQ(AudioCommand(command::StopAll{}).index(), 7u);
  EXPECT_EQ(AudioCommand(command::SetChannelEq{}).index(), 14u);
  EXPECT_EQ(AudioCommand(command::FadeChannelsIn{}).index(), 17u);
  EXPECT_EQ(command_name(command::SetVoiceVolumePitch{}), "SetVoiceVolumePitch");
  EXPECT_EQ(command_name(command::ClearChannelVolumes{}), "ClearChannelVolumes");
}

TEST(CommandQueue, EveryKindRoundTrips) {
  const auto sound = tone();
  auto queue = std::make_unique<CommandQueue>();
  std::vector<AudioCommand> sent = one_of_each(sound);
  // Built a second time because the pushes below move the first list away. Both lists share one
  // sound, so the pointer comparison holds.
  const std::vector<AudioCommand> expected = one_of_each(sound);
  // Fails when a kind is added to the variant without an example in one_of_each.
  ASSERT_EQ(sent.size(), std::variant_size_v<AudioCommand>);
  for (AudioCommand& c : sent) ASSERT_TRUE(queue->try_push(std::move(c)));
  for (const AudioCommand& want : expected) {
    SCOPED_TRACE(command_name(want));
    const std::optional<AudioCommand> got = queue->try_pop();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same(*got, want));
  }
  EXPECT_FALSE(queue->try_pop().has_value());
}

TEST(CommandQueue, TheCommandPastCapacityIsRefusedAndLeftWithTheCaller) {
  auto queue = std::make_unique<CommandQueue>();
  for (std::uint32_t i = 0; i < kCommandQueueCapacity; ++i) ASSERT_TRUE(queue->try_push(command::Stop{i}));
  AudioCommand extra = command::SetVoiceVolume{4'242, 0.5f};
  EXPECT_FALSE(queue->try_push(std::move(extra)));
  // A refused push must not have moved from its argument. The retry loops further down push the
  // same object again and would otherwise send an emptied command.
  EXPECT_EQ(std::get<command::SetVoiceVolume>(extra).voice_id, 4'242u);
  for (std::uint32_t i = 0; i < kCommandQueueCapacity; ++i) {
    const auto got = queue->try_pop();
    ASSERT_TRUE(got.has_value());
    // The ids come back as 0 to 1,023, so the refused command neither overwrote a slot nor
    // disturbed the order.
    ASSERT_EQ(std::get<command::Stop>(*got).voice_id, i);
  }
  EXPECT_FALSE(queue->try_pop().has_value());
  EXPECT_TRUE(queue->try_push(std::move(extra))) << "room again once the mixer has drained it";
}

TEST(CommandQueue, ADroppedPlayReleasesItsSource) {
  auto queue = std::make_unique<CommandQueue>();
  for (std::uint32_t i = 0; i < kCommandQueueCapacity; ++i) ASSERT_TRUE(queue->try_push(command::Stop{i}));

  // A weak reference sees whether the sound is alive without keeping it alive.
  std::weak_ptr<const DecodedSound> watched;
  {
    auto sound = tone();
    watched = sound;
    AudioCommand play = play_of(std::move(sound));
    // The refused command still owns the sound here; it is released when the command goes out of
    // scope at the closing brace.
    EXPECT_FALSE(queue->try_push(std::move(play)));
  }
  EXPECT_TRUE(watched.expired()) << "the dropped command held the last reference";

  // A ring source: the producer is told the reader is gone, and the ring is freed with the writer.
  const std::size_t live_before = testkit::live_bytes();
  // Each flag starts at the opposite of the value expected below, so an assignment that never
  // happened fails the test.
  bool pushed = true, gone_while_held = true, gone_after = false;
  {
    // The writer lives one scope longer than the command that takes the reader, so it can still be
    // asked after the reader is gone.
    RingEnds ends = make_sample_ring(4'096);
    {
      command::Play play;
      play.source = RingSource{std::move(ends.reader), 48'000, 2};
      AudioCommand c = std::move(play);
      // The queue is still full of Stops, so the reader stays in the local command and not in a
      // slot.
      pushed = queue->try_push(std::move(c));
      gone_while_held = ends.writer.reader_gone();
    }
    gone_after = ends.writer.reader_gone();
  }
  EXPECT_FALSE(pushed);
  EXPECT_FALSE(gone_while_held);
  EXPECT_TRUE(gone_after);
  EXPECT_EQ(testkit::live_bytes(), live_before) << "ring and buffer freed once both handles are gone";
}

TEST(CommandQueue, QueuedAndRetiredSourcesAreReleasedWhenDropped) {
  RingEnds queued = make_sample_ring(64);
  RingEnds retired = make_sample_ring(64);
  {
    // Nothing pops this queue: its destructor has to destroy the command still waiting in it, and
    // the reader with it.
    auto commands = std::make_unique<CommandQueue>();
    command::Play play;
    play.source = RingSource{std::move(queued.reader), 8'000, 1};
    ASSERT_TRUE(commands->try_push(std::move(play)));
    EXPECT_FALSE(queued.writer.reader_gone());
  }
  EXPECT_TRUE(queued.writer.reader_gone()) << "a queue dropped with commands in it releases them";

  auto notices = std::make_unique<RetireQueue>();
  ASSERT_TRUE(notices->try_push(VoiceRetired{RingSource{std::move(retired.reader), 8'000, 1}, 3, 0}));
  {
    // The pop moves the reader out of the slot into this local, so the end of this scope releases
    // it while the queue lives on.
    const auto notice = notices->try_pop();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->voice_id, 3u);
    EXPECT_FALSE(retired.writer.reader_gone());
  }
  EXPECT_TRUE(retired.writer.reader_gone());
}

// Holds its producer inside the slot until the test opens the gate.
struct Gated {
  std::atomic<bool>* gate = nullptr;
  std::atomic<bool>* entered = nullptr;
  int value = 0;
  // Building the value does not wait. Only a move does, and the first move of the gated value is
  // the one into the queue's slot.
  explicit Gated(int v, std::atomic<bool>* g = nullptr, std::atomic<bool>* e = nullptr) : gate(g), entered(e), value(v) {}
  Gated(Gated&& other) noexcept : gate(other.gate), entered(other.entered), value(other.value) {
    // Set before the wait begins, so the test knows the producer has claimed its slot and is stuck
    // there. Later moves pass the same gate, which is open by the time the value is popped.
    if (entered != nullptr) entered->store(true);
    while (gate != nullptr && !gate->load()) std::this_thread::yield();
  }
};

TEST(CommandQueue, APopNeverWaitsForASlotBeingWritten) {
  BoundedQueue<Gated, 8> queue;
  std::atomic<bool> gate{false}, entered{false};
  std::jthread slow([&] { queue.try_push(Gated(1, &gate, &entered)); });
  while (!entered.load()) std::this_thread::yield();
  EXPECT_FALSE(queue.try_pop().has_value()) << "claimed, not yet written: empty";
  // A second producer finishes its own slot while the first is still stuck: a push does not wait
  // for the one before it.
  ASSERT_TRUE(queue.try_push(Gated(2)));
  EXPECT_FALSE(queue.try_pop().has_value()) << "the slot behind it waits too";
  // Must come before the join, since the slow producer cannot return until the gate opens.
  gate.store(true);
  slow.join();
  const auto first = queue.try_pop();
  const auto second = queue.try_pop();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->value, 1);
  EXPECT_EQ(second->value, 2);
}

// Many producers, one mixer: every command arrives once, each producer's in its order, none torn.
TEST(CommandQueue, ProducersAndTheMixerShareTheQueue) {
  constexpr int kProducers = 4;
  // A million commands in total through 1,024 slots, so the queue wraps more than 900 times. The
  // sequence numbers stay far below 2^24, so each is exact as a float.
  constexpr std::uint32_t kPerProducer = 250'000;
  auto queue = std::make_unique<CommandQueue>();
  const auto sound = tone();
  std::vector<std::jthread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (std::uint32_t seq = 0; seq < kPerProducer; ++seq) {
        AudioCommand c;
        // Alternates the largest payload with one that owns a reference. Even numbers travel in
        // fade_ms with the producer in level, odd ones in voice_id with the producer in entity.
        if (seq % 2 == 0) {
          command::SetChannelVolumes volumes{static_cast<std::uint8_t>(p), seq, {}};
          // All 64 floats carry the sequence number, so a payload mixed from two writes shows at
          // least one wrong value.
          volumes.volumes.fill(static_cast<float>(seq));
          c = volumes;
        } else {
          command::Play play;
          play.source = MemorySource{sound};
          play.voice_id = seq;
          play.entity = p;
          play.volume = static_cast<float>(seq);
          play.position = {static_cast<float>(seq), static_cast<float>(seq), static_cast<float>(seq)};
          c = std::move(play);
        }
        while (!queue->try_push(std::move(c))) std::this_thread::yield();
      }
    });
  }
  // The next number due from each producer. Producers may interleave freely, but each one's own
  // commands must arrive without a gap or a repeat.
  std::array<std::uint32_t, kProducers> next{};
  // Faults are counted, not asserted, inside the loop. An early return would stop the draining,
  // and joining producers that spin on a full queue would never end.
  std::uint64_t received = 0, faults = 0;
  while (received < std::uint64_t{kProducers} * kPerProducer) {
    std::optional<AudioCommand> c = queue->try_pop();
    if (!c) {
      std::this_thread::yield();
      continue;
    }
    ++received;
    if (const auto* v = std::get_if<command::SetChannelVolumes>(&*c)) {
      // The range test stands first so that an impossible producer number never indexes the array.
      bool whole = v->level < kProducers && v->fade_ms == next[v->level] && v->fade_ms % 2 == 0;
      for (const float f : v->volumes) whole = whole && f == static_cast<float>(v->fade_ms);
      faults += !whole;
      // Picks up from what arrived, so one lost command counts as one fault and not as a fault for
      // every command after it.
      if (v->level < kProducers) next[v->level] = v->fade_ms + 1;
    } else if (const auto* play = std::get_if<command::Play>(&*c)) {
      const auto* memory = std::get_if<MemorySource>(&play->source);
      // A negative entity becomes a huge unsigned number and fails the range test below.
      const auto p = static_cast<std::size_t>(play->entity);
      const float seq = static_cast<float>(play->voice_id);
      const bool whole = p < kProducers && play->voice_id == next[p] && memory && memory->sound == sound &&
                         play->volume == seq && play->position == std::array<float, 3>{seq, seq, seq};
      faults += !whole;
      if (p < kProducers) next[p] = play->voice_id + 1;
    } else {
      ++faults;
    }
  }
  // Destroying the threads joins them, so no producer still holds a reference when the use count
  // is read.
  producers.clear();
  EXPECT_EQ(faults, 0u);
  for (const std::uint32_t n : next) EXPECT_EQ(n, kPerProducer);
  EXPECT_FALSE(queue->try_pop().has_value());
  EXPECT_EQ(sound.use_count(), 1) << "every Play's reference released";
}

// The retire queue runs the other way: the mixer hands sources back, the engine drops them.
TEST(RetireQueue, TheEngineReleasesWhatTheMixerHandsBack) {
  constexpr std::uint32_t kNotices = 100'000;
  auto queue = std::make_unique<RetireQueue>();
  const auto sound = tone();
  std::jthread mixer([&] {
    for (std::uint32_t id = 1; id <= kNotices; ++id) {
      VoiceRetired notice{MemorySource{sound}, id, static_cast<std::uint8_t>(id % 2)};
      while (!queue->try_push(std::move(notice))) std::this_thread::yield();
    }
  });
  std::uint32_t expected = 1, faults = 0;
  while (expected <= kNotices) {
    // Dropped at the end of each pass, which releases that notice's reference on this thread.
    auto notice = queue->try_pop();
    if (!notice) {
      std::this_thread::yield();
      continue;
    }
    faults += notice->voice_id != expected || notice->ended != expected % 2;
    ++expected;
  }
  // The mixer thread may still be leaving its last pass; its locals must be gone before the use
  // count is checked.
  mixer.join();
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(sound.use_count(), 1);
}

// The device thread allocates nothing, whatever it is told: every kind of command, a streamed voice, steals,
// refusals and retired voices. (This file owns the program's counting allocator.)
TEST(Mixer, MixingAllocatesNothingOverEveryCommandKind) {
  const auto sound = tone();
  const std::vector<ChannelDef> channels(64, ChannelDef{.name = "c", .max_voices = 2});
  MixerParts parts = mixer::new_mixer(48'000, channels);
  std::vector<float> out(1'024);
  std::vector<std::vector<AudioCommand>> rounds;
  std::vector<RingWriter> writers;
  // Rounds 4, 9, 14 and 19 keep their StopAll. The 20 rounds hold 40 Plays, so at most 40 notices
  // go into the 128 places of the retire queue, which nobody empties here.
  for (int round = 0; round < 20; ++round) {
    rounds.push_back(one_of_each(sound));
    RingEnds ring = make_sample_ring(4'096);
    // 256 samples are 128 stereo frames, fewer than the 512 frames of one block.
    const float samples[256] = {0.25f};
    ring.writer.write(samples);
    command::Play streamed = play_of(sound);
    streamed.source = RingSource{std::move(ring.reader), 44'100, 2};
    streamed.voice_id = static_cast<std::uint32_t>(1'000 + round);
    rounds.back().emplace_back(std::move(streamed));
    writers.push_back(std::move(ring.writer));
    // No StopAll in most rounds, so that the pool fills, steals and refuses.
    if (round % 5 != 4) rounds.back().erase(rounds.back().begin() + 7);
  }
  // Read only now, because building the rounds, the rings and the vectors allocates.
  const std::size_t before = testkit::allocation_count();
  for (auto& round : rounds) {
    // A round is 18 or 19 commands and the mix after it drains them, so the queue never comes near
    // its capacity.
    for (AudioCommand& c : round) ASSERT_TRUE(parts.commands->try_push(std::move(c)));
    mixer::mix(*parts.mixer, out);
  }
  mixer::mix(*parts.mixer, out);
  EXPECT_EQ(testkit::allocation_count() - before, 0u);
  // Guards against an empty success: of the 40 Plays more than half must have started, so real
  // voices were set up while the allocations were counted.
  EXPECT_GT(parts.stats->started.load(), 20u);
}

}  // namespace
}  // namespace audio
