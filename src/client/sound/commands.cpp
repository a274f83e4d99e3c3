/*
 * Carries out the server's text sound commands and the requests to play an alias. run_command
 * splits the text, checks word and argument count against one table, and hands over to the audio
 * engine, with played aliases going through play_alias_with. The engine is fetched through
 * ready_engine on each use and may be null until it is ready; alias plays, music and ambient asked
 * for before then are counted in plays_before_ready and lost, not queued. reset clears the sound
 * state's bookkeeping along with the engine's voices.
 */
#include <algorithm>
#include <span>

#include "client/console/args.h"
#include "client/sound/sound.h"
#include "logging/log.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace sound {
namespace {

// The words the server's sound commands begin with, and how many arguments each takes.
struct CommandWord {
  std::string_view word;
  // Excludes the command word itself: snd takes 5, so its text must split into 6 words.
  std::size_t arguments;
};
// Each word here needs a branch in run_command. One without would end up in the last branch and be
// run as reverboff.
constexpr CommandWord kCommandWords[] = {
    {"snd", 5},       {"msnd", 5},    {"lsnd", 1},        {"music", 1},    {"musicstop", 1}, {"reverb", 4},
    {"reverboff", 2}, {"ambient", 2}, {"ambientstop", 1}, {"stoplsnd", 1}, {"soundfade", 2}, {"stopsounds", 0},
};

// The match is exact, case included. The result points into the constant table, so it stays valid.
const CommandWord* find_word(std::string_view word) {
  const auto found = std::ranges::find(kCommandWords, word, &CommandWord::word);
  return found == std::end(kCommandWords) ? nullptr : found;
}

std::optional<std::int32_t> integer(std::string_view word) { return util::parse_decimal<std::int32_t>(word); }
// A fade time in ms: 0 when the word is no number, and for a negative one, which would otherwise read as a
// fade of weeks.
std::uint32_t fade_ms(std::string_view word) { return static_cast<std::uint32_t>(std::max(0, integer(word).value_or(0))); }

// snd and msnd: entity x y z alias.
void play_at(SoundState& state, std::span<const std::string> words, bool master) {
  const PlayParams params{.position = args::parse_vec3(words.subspan(1)),
                          .entity = integer(words[1]).value_or(-1),
                          .master = master,
                          .command = true};
  // The alias is the sixth word, which exists because run_command has already checked the count.
  play_alias(state, words[5], params);
}

void sound_fade(SoundState& state, std::string_view level_word, std::string_view time_word) {
  const float level = util::parse_float(level_word).value_or(1.0f);
  std::optional<std::int32_t> time = integer(time_word);
  // Level 0 with no time, or an unreadable one, means silence now, so everything is stopped and
  // forgotten: "soundfade 0 0" resets, "soundfade 0 500" only fades. The reset must come before
  // the fade below, since it sets the volume back to 1.
  if (level <= 0 && time.value_or(0) == 0) {
    reset(state);
    time = 0;
  }
  if (audio::AudioEngine* engine = ready_engine(state)) {
    audio::engine::fade_to(*engine, level, static_cast<std::uint32_t>(std::max(0, time.value_or(0))));
  }
}

}  // namespace

PlayStatus play_alias(SoundState& state, std::string_view alias, const PlayParams& params) {
  return play_alias_with(state, alias, params).first;
}

std::pair<PlayStatus, std::uint32_t> play_alias_with(SoundState& state, std::string_view alias, const PlayParams& params) {
  audio::AudioEngine* engine = ready_engine(state);
  // This comes before the alias is looked up, so until the engine is ready even an unknown alias
  // gives NotStarted and no warning.
  if (engine == nullptr) {
    state.plays_before_ready += 1;
    return {PlayStatus::NotStarted, 0};
  }
  const logging::Span span("sound_alias", {{"alias", alias}});
  const audio::PlayParams posted{.origin = params.position,
                                 .entity = params.entity,
                                 .volume = params.volume,
                                 .track = params.named,
                                 .as_master = params.master,
                                 .subtitles = params.command};
  if (const auto played = audio::engine::play(*engine, alias, posted)) return {PlayStatus::Started, played->length_ms.value_or(0)};
  // The alias exists but the engine did not start it. That is reported as NotStarted without a log
  // line, to keep it apart from a name that is missing.
  if (audio::bank::has_alias(engine->bank, alias)) return {PlayStatus::NotStarted, 0};
  if (!alias.empty()) {
    // Keyed by the name, so that each missing alias is told apart, and a flood of names is counted together.
    static logging::dedup::DedupSite site;
    logging::warn(site, alias, kTarget, "sound alias not in the tables", {{"sound", alias}});
  }
  return {PlayStatus::NoAlias, 0};
}

// Looks at the first word only, so a text accepted here can still be dropped by run_command for
// its argument count.
bool is_sound_command(std::string_view text) {
  const std::vector<std::string_view> words = util::split_white_space(text);
  return !words.empty() && find_word(words.front()) != nullptr;
}

void run_command(SoundState& state, std::string_view text) {
  const std::vector<std::string_view> split = util::split_white_space(text);
  if (split.empty()) return;
  const std::vector<std::string> words(split.begin(), split.end());
  const std::string_view word = words.front();
  const CommandWord* known = find_word(word);
  // The count must match exactly, too many being as bad as too few. Every words[n] below relies on
  // this check.
  if (known == nullptr || words.size() != known->arguments + 1) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "sound-command", kTarget, "malformed sound command dropped", {{"command", word}});
    return;
  }
  // Used for music and ambient, which call the engine directly. snd and lsnd are counted in
  // play_alias_with, so counting them here too would double them.
  const auto count_lost = [&state] {
    if (ready_engine(state) != nullptr) return false;
    state.plays_before_ready += 1;
    return true;
  };

  if (word == "snd" || word == "msnd") {
    play_at(state, words, word == "msnd");
  } else if (word == "lsnd") {
    // Played on the local entity, the same one stoplsnd uses together with the alias to find the
    // voices to stop.
    play_alias(state, words[1], {.entity = state.local_entity, .named = true, .command = true});
  } else if (word == "music") {
    if (!count_lost()) audio::engine::play_tracked(*ready_engine(state), words[1]);
  } else if (word == "ambient") {
    // The fade time comes before the alias here: "ambient 500 wind" plays wind with a fade of 500
    // ms.
    if (!count_lost()) audio::engine::play_music(*ready_engine(state), words[2], fade_ms(words[1]));
  } else if (word == "soundfade") {
    sound_fade(state, words[1], words[2]);
  } else if (word == "stopsounds") {
    reset(state);
  } else if (audio::AudioEngine* engine = ready_engine(state)) {
    if (word == "musicstop") {
      audio::engine::stop_tracked(*engine, fade_ms(words[1]));
    } else if (word == "ambientstop") {
      audio::engine::stop_music(*engine, fade_ms(words[1]));
    } else if (word == "stoplsnd") {
      audio::engine::stop_entity_alias_voices(*engine, state.local_entity, words[1]);
    } else if (const std::optional<std::uint64_t> priority = util::parse_decimal<std::uint64_t>(words[1])) {
      // A priority that is no number cancels the whole command, silently.
      if (word == "reverb") {
        audio::engine::set_reverb(*engine, *priority, words[2], util::parse_float(words[3]).value_or(0.0f),
                                  fade_ms(words[4]));
      } else {
        // Only reverboff can get here, as every other word in the table has been handled above.
        audio::engine::clear_reverb(*engine, *priority, fade_ms(words[2]));
      }
    }
  }
}

// The bookkeeping is cleared even when no engine is ready. plays_before_ready and the local entity
// are kept.
void reset(SoundState& state) {
  state.tracked_entities.clear();
  state.entity_loops.clear();
  state.static_loop_count = 0;
  state.fire_records.clear();
  state.event_sequences.clear();
  if (audio::AudioEngine* engine = ready_engine(state)) {
    audio::engine::stop_all(*engine);
    // Undoes an earlier soundfade at once; otherwise sounds started after the reset would still
    // play at the faded level.
    audio::engine::fade_to(*engine, 1.0f, 0);
  }
}

}  // namespace sound
