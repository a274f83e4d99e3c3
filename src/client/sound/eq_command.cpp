/*
 * Runs the equaliser console commands and returns the lines to print. eq_command finds the table
 * row for the first word, checks the word count against it and hands over to set_band or
 * deactivate. A setter starts from the band already stored, changes it by the words given and
 * passes the whole band to set_eq_band; each refusal returns before that call, so a refused
 * command changes nothing. Channel names are looked up in the ready engine's bank, hence no
 * channel is known until there is an engine. Word indexes count the command's name as 0.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client/input/config.h"
#include "client/sound/eq_args.h"
#include "client/sound/sound.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace sound {
namespace {

enum class EqCommand : std::uint8_t { SetEq, SetType, SetGain, SetFreq, SetQ, Deactivate };

struct CommandRow {
  EqCommand command;
  std::string_view name;
  std::size_t words;  // with the name; the deactivation takes 2 to this many
  std::string_view usage;
};
// eq_command compares `words` with the whole line: "snd_setEqGain music 0 1 3" is 5 words. Names
// are matched in any ASCII case.
constexpr std::array kCommands = {
    CommandRow{EqCommand::SetEq, "snd_setEq", 8,
               "USAGE: snd_setEq <const char *channelName> <int eqIndex> <int band> <const char *type> <float gain> "
               "<float freq> <float q>"},
    CommandRow{EqCommand::SetType, "snd_setEqType", 5,
               "USAGE: snd_setEqType <const char *channelName> <int eqIndex> <int band> <const char *type>"},
    CommandRow{EqCommand::SetGain, "snd_setEqGain", 5,
               "USAGE: snd_setEqGain <const char *channelName> <int eqIndex> <int band> <float gain>"},
    CommandRow{EqCommand::SetFreq, "snd_setEqFreq", 5,
               "USAGE: snd_setEqFreq <const char *channelName> <int eqIndex> <int band> <float freq>"},
    CommandRow{EqCommand::SetQ, "snd_setEqQ", 5, "USAGE: snd_setEqQ <const char *channelName> <int eqIndex> <int band> <float q>"},
    CommandRow{EqCommand::Deactivate, "snd_deactivateEq", 4,
               "USAGE: snd_deactivateEq <int eqIndex> [(optional) const char *channelName] [(optional) int band]"},
};

// Indexed by the numeric value of the filter kind in list_settings, so the order has to follow the
// enum from lowpass 0 to bell 4.
constexpr std::string_view kTypeNames[] = {"lowpass", "highpass", "lowshelf", "highshelf", "bell"};
// This limit and the two below are written out again in the refusal lines, so a change has to be
// made in both places.
constexpr std::int32_t kEqCount = 2;
constexpr std::int32_t kBandCount = 3;
constexpr float kHighestFrequency = 20'000.0f;

// A view into the caller's words, valid only as long as they are; empty for a missing word.
std::string_view word(std::span<const std::string> words, std::size_t index) {
  return index < words.size() ? std::string_view(words[index]) : std::string_view{};
}

// Read as a double and then cut to an integer, so "0.9" is EQ 0. Text that is no number also gives
// 0, and a value too large for an int saturates and then fails the range check.
std::int32_t eq_index(std::string_view text) {
  const std::optional<double> value = util::parse_double(util::trim_unicode(text));
  return value ? util::saturating_int(*value) : 0;
}

std::string unknown_channel(std::string_view name) {
  return "Unknown channel name (" + std::string(name) + "), please check channel definitions file";
}
std::string bad_eq(std::int32_t eq) { return fmt::format("invalid 'eqIndex' {}, must be >= 0 and < 2", eq); }
std::string bad_band(std::int32_t band) { return fmt::format("invalid 'band' {}, must be >= 0 and < 3", band); }

// The engine's channel of that name, ASCII case ignored; none without an engine.
std::optional<std::uint64_t> find_channel(SoundState& state, std::string_view name) {
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) return std::nullopt;
  const auto& channels = engine->bank.channels;
  const auto found = std::ranges::find_if(channels, [&](const audio::ChannelDef& c) { return util::iequals(c.name, name); });
  if (found == channels.end()) return std::nullopt;
  // The position in the bank's list is the channel number in EqKey and in set_eq_band. Of two
  // channels with the same name the first is taken.
  return static_cast<std::uint64_t>(found - channels.begin());
}

void list_settings(SoundState& state, std::vector<std::string>& lines) {
  lines.emplace_back("Current EQ Settings");
  // Makes one string of fifteen dashes.
  lines.emplace_back(15, '-');
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) return;
  for (std::uint64_t channel = 0; channel < engine->bank.channels.size(); ++channel) {
    lines.push_back("+ " + engine->bank.channels[channel].name);
    // The settings are sorted by channel first, so lower_bound finds the channel's first record
    // and the loop ends at the first one of another channel. A channel without records prints just
    // its name.
    for (auto it = state.eq_settings.lower_bound({channel, 0, 0}); it != state.eq_settings.end() && it->first.channel == channel;
         ++it) {
      // Bands that were switched off keep their record, so they have to be skipped here.
      if (!it->second.active) continue;
      const EqBand& b = it->second.band;
      const auto type = static_cast<std::size_t>(b.type);
      const std::string_view type_name = type < std::size(kTypeNames) ? kTypeNames[type] : std::string_view("off");
      lines.push_back(fmt::format("\t{} {} {:.6f} Hz {:.6f} dB {:.6f} q", it->first.band, type_name, b.frequency, b.gain, b.q));
    }
  }
}

// A frequency or q that is no number is refused too: it would make every sample of the channel one.
bool frequency_refused(float frequency, std::vector<std::string>& lines) {
  // Written as the accepted range because comparisons with NaN are false: a test for `< 0` or `>
  // 20000` would let NaN through.
  if (frequency >= 0 && frequency <= kHighestFrequency) return false;
  lines.push_back(fmt::format("invalid 'freq' {:.6f}, must be >= 0 and <= 20000", frequency));
  return true;
}
bool q_refused(float q, std::vector<std::string>& lines) {
  // NaN fails this comparison as well. A word such as "abc" arrives as 0 from float_arg and is
  // refused with the same line.
  if (q > 0) return false;
  lines.push_back(fmt::format("invalid 'q' {:.6f}, must be > 0", q));
  return true;
}

// Checks channel, EQ index, band and value in that order and stops at the first failure, so the
// user gets one complaint at a time.
void set_band(SoundState& state, EqCommand command, std::span<const std::string> words, std::vector<std::string>& lines) {
  const std::optional<std::uint64_t> channel = find_channel(state, word(words, 1));
  if (!channel) {
    lines.push_back(unknown_channel(word(words, 1)));
    return;
  }
  const std::int32_t eq = eq_index(word(words, 2));
  if (eq < 0 || eq >= kEqCount) {
    lines.push_back(bad_eq(eq));
    return;
  }
  const std::int32_t band = input::config::parse_int(word(words, 3));
  if (band < 0 || band >= kBandCount) {
    lines.push_back(bad_band(band));
    return;
  }
  // Both numbers have passed their range checks, so narrowing them to a byte loses nothing.
  const EqKey key{*channel, static_cast<std::uint8_t>(eq), static_cast<std::uint8_t>(band)};
  const auto stored = state.eq_settings.find(key);
  // A copy: a setter for one field keeps the other fields as stored, and a band never set starts
  // from the defaults of EqBand. The stored record is untouched if a check below fails.
  EqBand setting = stored != state.eq_settings.end() ? stored->second.band : EqBand{};
  switch (command) {
    case EqCommand::SetGain: setting.gain = float_arg(words, 4); break;
    case EqCommand::SetFreq:
      setting.frequency = float_arg(words, 4);
      if (frequency_refused(setting.frequency, lines)) return;
      break;
    case EqCommand::SetQ:
      setting.q = float_arg(words, 4);
      if (q_refused(setting.q, lines)) return;
      break;
    case EqCommand::SetType:
    case EqCommand::SetEq: {
      const std::optional<audio::FilterKind> type = parse_eq_type(word(words, 4), lines);
      if (!type) return;
      setting.type = *type;
      // The type command has no words after the type, so reading on would set gain, frequency and
      // q to 0.
      if (command == EqCommand::SetType) break;
      setting.gain = float_arg(words, 5);
      setting.frequency = float_arg(words, 6);
      setting.q = float_arg(words, 7);
      // The `||` stops at a bad frequency: with frequency 30000 and q -1 only the frequency is
      // reported.
      if (frequency_refused(setting.frequency, lines) || q_refused(setting.q, lines)) return;
      break;
    }
    // Does not occur, as eq_command sends this command to `deactivate`; the case keeps the switch
    // complete.
    case EqCommand::Deactivate: break;
  }
  set_eq_band(state, *channel, static_cast<std::uint8_t>(eq), static_cast<std::uint32_t>(band), setting);
}

// The word count sets the scope: 2 words switch off the EQ on every channel, 3 on one channel, 4 a
// single band of it.
void deactivate(SoundState& state, std::span<const std::string> words, std::vector<std::string>& lines) {
  const std::int32_t eq = eq_index(word(words, 1));
  if (eq < 0 || eq >= kEqCount) {
    lines.push_back(bad_eq(eq));
    return;
  }
  const auto eq_byte = static_cast<std::uint8_t>(eq);
  const EqBand off{.type = audio::FilterKind::Off};
  if (words.size() == 2) {
    audio::AudioEngine* engine = ready_engine(state);
    // Without an engine the count is 0, so the loop does nothing and no line is printed.
    const std::size_t channels = engine != nullptr ? engine->bank.channels.size() : 0;
    for (std::uint64_t channel = 0; channel < channels; ++channel) {
      for (std::uint32_t band = 0; band < kBandCount; ++band) set_eq_band(state, channel, eq_byte, band, off);
    }
    return;
  }
  // With three words the range is bands 0 to 2; a fourth word narrows it to one.
  std::int32_t first = 0, last = kBandCount - 1;
  if (words.size() == 4) {
    first = last = input::config::parse_int(word(words, 3));
    if (first < 0 || first >= kBandCount) {
      lines.push_back(bad_band(first));
      return;
    }
  }
  for (std::int32_t band = first; band <= last; ++band) {
    // The name is looked up once per band, so an unknown channel gives three lines with three
    // words and one line with four.
    if (const std::optional<std::uint64_t> channel = find_channel(state, word(words, 2))) {
      set_eq_band(state, *channel, eq_byte, static_cast<std::uint32_t>(band), off);
    } else {
      lines.push_back(unknown_channel(word(words, 2)));
    }
  }
}

}  // namespace

// An empty list is returned for a command that worked, for an empty command and for a name that is
// not in the table, so the caller cannot tell these apart by the lines.
std::vector<std::string> eq_command(SoundState& state, std::span<const std::string> words) {
  std::vector<std::string> lines;
  if (words.empty()) return lines;
  const auto row = std::ranges::find_if(kCommands, [&](const CommandRow& r) { return util::iequals(r.name, words[0]); });
  if (row == kCommands.end()) return lines;
  const bool deactivation = row->command == EqCommand::Deactivate;
  // The setters need the exact count; only the deactivation has optional words, from 2 to 4 in
  // all.
  const bool count_right = deactivation ? words.size() >= 2 && words.size() <= row->words : words.size() == row->words;
  if (!count_right) {
    lines.emplace_back(row->usage);
    // This makes "snd_setEq" alone the way to see the current bands.
    if (row->command == EqCommand::SetEq) list_settings(state, lines);
    return lines;
  }
  if (deactivation) {
    deactivate(state, words, lines);
  } else {
    set_band(state, row->command, words, lines);
  }
  return lines;
}

}  // namespace sound
