/*
 * Types lines at eq_command through a small Console and checks three results: the lines printed,
 * the band records in the state and the commands posted to the engine. Console splits a line at
 * white space as the words of a command and drops the posts of its own setup. A refused command
 * must leave all but the printed lines untouched. States made with Off stand for a client without
 * an engine, where no channel can be found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "util/utf8.h"

namespace sound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Lines = std::vector<std::string>;

struct Console {
  // The bank ends up with the channels ui, weapon and music, in this order, as the listing below
  // shows; "music" is therefore channel 2 in the lookups.
  SoundState state = testing::ready_state(testing::bank_of({}, {"music"}));
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;

  Console() { testing::take_posts(engine); }
  // The words are copied into strings because eq_command takes a span of them. The state lives on
  // between calls, so later lines build on earlier ones.
  Lines run(std::string_view line) {
    const auto split = util::split_white_space(line);
    const std::vector<std::string> words(split.begin(), split.end());
    return eq_command(state, words);
  }
  // Null means that the band was never set. A band that was switched off still has its record,
  // with `active` false.
  const EqSetting* band(std::uint64_t channel, std::uint8_t eq, std::uint8_t b) const {
    const auto found = state.eq_settings.find({channel, eq, b});
    return found == state.eq_settings.end() ? nullptr : &found->second;
  }
};

constexpr std::string_view kSetEqUsage =
    "USAGE: snd_setEq <const char *channelName> <int eqIndex> <int band> <const char *type> <float gain> <float freq> "
    "<float q>";

TEST(EqCommand, UsageLinesAndTheListing) {
  struct Case {
    std::string_view line;
    std::string_view usage;
  };
  // Rows with too few and with too many words. "snd_seteqq" shows that the usage is found in any
  // ASCII case and printed with the table's spelling.
  const Case cases[] = {
      {"snd_setEqType music 0 0", "USAGE: snd_setEqType <const char *channelName> <int eqIndex> <int band> <const char *type>"},
      {"snd_setEqGain", "USAGE: snd_setEqGain <const char *channelName> <int eqIndex> <int band> <float gain>"},
      {"snd_setEqFreq a b c d e", "USAGE: snd_setEqFreq <const char *channelName> <int eqIndex> <int band> <float freq>"},
      {"snd_seteqq music", "USAGE: snd_setEqQ <const char *channelName> <int eqIndex> <int band> <float q>"},
      {"snd_deactivateEq",
       "USAGE: snd_deactivateEq <int eqIndex> [(optional) const char *channelName] [(optional) int band]"},
      {"snd_deactivateEq 0 music 1 extra",
       "USAGE: snd_deactivateEq <int eqIndex> [(optional) const char *channelName] [(optional) int band]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new console per row; the usage has to be the only line, as only snd_setEq adds the
    // listing.
    Console console;
    EXPECT_THAT(console.run(c.line), ElementsAre(c.usage));
  }
  Console console;
  // A name outside the table gives no lines at all, not even a usage.
  EXPECT_THAT(console.run("snd_notEq music"), IsEmpty());
  EXPECT_THAT(console.run("snd_setEq"),
              ElementsAre(kSetEqUsage, "Current EQ Settings", "---------------", "+ ui", "+ weapon", "+ music"));
  // Three bands are set and one is switched off again, so the listing further down should show
  // two: weapon's band 0 and music's band 1.
  EXPECT_THAT(console.run("snd_setEq music 0 1 bell 3 1000 0.707"), IsEmpty());
  EXPECT_THAT(console.run("snd_setEq weapon 1 0 lowpass -2 500 1"), IsEmpty());
  EXPECT_THAT(console.run("snd_setEq music 1 2 highshelf 0 8000 2"), IsEmpty());
  EXPECT_THAT(console.run("snd_deactivateEq 1 music 2"), IsEmpty());
  // Only active bands, by EQ index and band, without the EQ index.
  EXPECT_THAT(console.run("snd_setEq music"),
              ElementsAre(kSetEqUsage, "Current EQ Settings", "---------------", "+ ui", "+ weapon",
                          "\t0 lowpass 500.000000 Hz -2.000000 dB 1.000000 q", "+ music",
                          "\t1 bell 1000.000000 Hz 3.000000 dB 0.707000 q"));

  // Without an engine the heading is printed but no channel follows.
  SoundState off = new_state(Off{"no sound"}, false);
  const std::vector<std::string> words = {"snd_setEq"};
  EXPECT_THAT(eq_command(off, words), ElementsAre(kSetEqUsage, "Current EQ Settings", "---------------"));
}

TEST(EqCommand, SettersChangeOneFieldOfTheBand) {
  Console console;
  // Setting q alone creates the record; the next check shows the defaults it gets for the rest:
  // gain 0, frequency 0 and lowpass.
  EXPECT_THAT(console.run("SND_SETEQQ music 0 1 2"), IsEmpty());
  ASSERT_NE(console.band(2, 0, 1), nullptr);
  EXPECT_EQ(console.band(2, 0, 1)->band, (EqBand{.gain = 0, .frequency = 0, .q = 2, .type = audio::FilterKind::Lowpass}));
  EXPECT_THAT(console.run("snd_setEqGain MUSIC 0 1 -6.5"), IsEmpty());
  EXPECT_THAT(console.run("snd_setEqFreq music 0.9 1 20000"), IsEmpty());  // the EQ index is truncated
  EXPECT_THAT(console.run("snd_setEqType music 0 1 HighShelf"), IsEmpty());
  // The four commands changed one field each, and q is still the 2 set by the first of them.
  EXPECT_EQ(console.band(2, 0, 1)->band,
            (EqBand{.gain = -6.5f, .frequency = 20000, .q = 2, .type = audio::FilterKind::Highshelf}));
  EXPECT_TRUE(console.band(2, 0, 1)->active);
  // Each change went to the engine.
  EXPECT_THAT(testing::post_names(console.engine),
              ElementsAre("SetChannelEq", "SetChannelEq", "SetChannelEq", "SetChannelEq"));
}

TEST(EqCommand, RefusalsPrintTheirLineAndChangeNothing) {
  struct Case {
    std::string_view line;
    Lines lines;
  };
  // "nan" parses as a float and fails the range, while "abc" is no number, becomes 0 and fails as
  // a q. With 30000 and -1 in one line only the frequency is named, since it is checked first.
  const Case cases[] = {
      {"snd_setEqFreq music 0 0 20000.5", {"invalid 'freq' 20000.500000, must be >= 0 and <= 20000"}},
      {"snd_setEqFreq music 0 0 -1", {"invalid 'freq' -1.000000, must be >= 0 and <= 20000"}},
      {"snd_setEqFreq music 0 0 nan", {"invalid 'freq' nan, must be >= 0 and <= 20000"}},
      {"snd_setEqQ music 0 0 0", {"invalid 'q' 0.000000, must be > 0"}},
      {"snd_setEqQ music 0 0 abc", {"invalid 'q' 0.000000, must be > 0"}},
      {"snd_setEqGain music 2 0 3", {"invalid 'eqIndex' 2, must be >= 0 and < 2"}},
      {"snd_setEqGain music -1 0 3", {"invalid 'eqIndex' -1, must be >= 0 and < 2"}},
      {"snd_setEqGain music 0 -1 3", {"invalid 'band' -1, must be >= 0 and < 3"}},
      {"snd_setEqGain music 0 3 3", {"invalid 'band' 3, must be >= 0 and < 3"}},
      {"snd_setEqGain zz_chan 0 0 3", {"Unknown channel name (zz_chan), please check channel definitions file"}},
      {"snd_setEq music 0 0 bell 1 30000 -1", {"invalid 'freq' 30000.000000, must be >= 0 and <= 20000"}},
      {"snd_setEq music 0 0 bell 1 300 -1", {"invalid 'q' -1.000000, must be > 0"}},
      {"snd_setEqType music 0 0 peak",
       {"invalid eq type string 'peak', it must be one of the following strings:", "  lowpass", "  highpass",
        "  lowshelf", "  highshelf", "  bell"}},
      {"snd_deactivateEq 5", {"invalid 'eqIndex' 5, must be >= 0 and < 2"}},
      {"snd_deactivateEq 1 music 5", {"invalid 'band' 5, must be >= 0 and < 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new console per row, so that the empty checks below speak for this one command.
    Console console;
    EXPECT_EQ(console.run(c.line), c.lines);
    // No record may appear either, not even one with default values.
    EXPECT_TRUE(console.state.eq_settings.empty());
    EXPECT_THAT(testing::post_names(console.engine), IsEmpty());
  }
  // Without an engine no channel is known.
  SoundState off = new_state(Off{"no sound"}, false);
  // The numbers are all valid, so the refusal comes from the channel lookup, which runs first.
  const std::vector<std::string> words = {"snd_setEqGain", "music", "0", "0", "3"};
  EXPECT_THAT(eq_command(off, words),
              ElementsAre("Unknown channel name (music), please check channel definitions file"));
}

TEST(EqCommand, DeactivationOfOneBandAChannelOrEveryChannel) {
  Console console;
  console.run("snd_setEq music 1 0 bell 3 1000 1");
  console.run("snd_setEq ui 1 2 bell 3 1000 1");
  // Drops the posts of the two setup lines, so the count below starts at the deactivations.
  testing::take_posts(console.engine);

  // One line for each of the three bands, because the channel is looked up again for every band.
  EXPECT_THAT(console.run("snd_deactivateEq 1 nosuchchannel"),
              ElementsAre("Unknown channel name (nosuchchannel), please check channel definitions file",
                          "Unknown channel name (nosuchchannel), please check channel definitions file",
                          "Unknown channel name (nosuchchannel), please check channel definitions file"));
  EXPECT_THAT(console.run("snd_deactivateEq 1 music 0"), IsEmpty());
  EXPECT_FALSE(console.band(2, 1, 0)->active);
  // The ui band on the same EQ stays on, as the command named another channel. The failed command
  // before it posted nothing either, hence the single post checked next.
  EXPECT_TRUE(console.band(0, 1, 2)->active);
  EXPECT_THAT(testing::post_names(console.engine), ElementsAre("SetChannelEq"));

  EXPECT_THAT(console.run("snd_deactivateEq 1"), IsEmpty());
  EXPECT_FALSE(console.band(0, 1, 2)->active);
  std::size_t offs = 0;
  for (const auto& c : testing::take_posts(console.engine)) {
    // std::get throws if a post is another command, so the loop also proves that nothing else was
    // posted.
    const auto& eq = std::get<audio::command::SetChannelEq>(c);
    EXPECT_EQ(eq.eq_set, 1);
    EXPECT_EQ(eq.filter.kind, audio::FilterKind::Off);
    ++offs;
  }
  EXPECT_EQ(offs, 9u);  // three channels, three bands
  // Bands never set stay unset; the records switched off keep their values.
  EXPECT_EQ(console.state.eq_settings.size(), 2u);
  // Switching off clears `active` but not the values: the 1000 Hz from the first line are still
  // there.
  EXPECT_EQ(console.band(2, 1, 0)->band.frequency, 1000);
}

}  // namespace
}  // namespace sound
