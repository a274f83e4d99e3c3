/*
 * Checks the driver helpers with table-driven cases and with fakes that record how they were
 * called. Dvars come from FakeDvars, so a missing dvar and one with a bad value can be told apart.
 * FakeMic logs the arguments of each capture and FakeRagdolls the indices stepped, and the tests
 * compare these logs with the expected order.
 */
#include "client/app/driver_helpers.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/app/routing.h"
#include "client/display/testing/fake_dvars.h"

namespace app {
namespace {

using ::testing::ElementsAre;

// Builds a key event with a press as the default; `text` is what the key typed, none for a key
// that types nothing.
input::KeyEvent key(input::LogicalKey logical, std::optional<std::string> text, bool pressed = true, bool repeat = false) {
  input::KeyEvent event;
  event.logical = std::move(logical);
  event.text = std::move(text);
  event.pressed = pressed;
  event.repeat = repeat;
  return event;
}

TEST(DriverHelpers, KeyCharacters) {
  struct Case {
    const char* what;
    input::InputEvent event;
    std::vector<char32_t> codes;
  };
  // The two-byte sequence C3 A9 must come out as the single code U+00E9. Enter carries a line feed
  // to show that the editing code wins over the text, and Space to show that a named key without
  // an editing code falls back to its text.
  const Case cases[] = {
      {"a text event, every character", input::TextEvent{"h\xC3\xA9!"}, {U'h', U'\u00E9', U'!'}},
      {"a typed letter", key(std::string("a"), "a"), {U'a'}},
      {"left arrow pressed", key(input::NamedKey::ArrowLeft, std::nullopt), {kKeyArrowLeft}},
      {"left arrow repeated", key(input::NamedKey::ArrowLeft, std::nullopt, true, true), {kKeyArrowLeft}},
      {"left arrow released", key(input::NamedKey::ArrowLeft, std::nullopt, false), {}},
      {"Enter with its line feed", key(input::NamedKey::Enter, "\n"), {kKeyEnter}},
      {"Page Down", key(input::NamedKey::PageDown, std::nullopt), {kKeyPageDown}},
      {"space is a character", key(input::NamedKey::Space, " "), {U' '}},
      {"a press that typed nothing", key(input::UnidentifiedKey{}, std::nullopt), {}},
      {"a letter released", key(std::string("a"), "a", false), {}},
      {"another kind of event", input::MouseButtonEvent{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(key_characters(c.event), c.codes) << c.what;
}

TEST(DriverHelpers, RateAndSnapsFallBackWhenMissingOrNotNumbers) {
  EXPECT_EQ(rate_and_snaps(display::testing::FakeDvars{}), std::pair(kDefaultRate, kDefaultSnaps));
  // Blanks around a number are accepted, and each dvar falls back alone: the bad snaps leaves the
  // rate of 25000 in place.
  EXPECT_EQ(rate_and_snaps(display::testing::FakeDvars{{"rate", " 25000 "}, {"snaps", "fast"}}),
            std::pair(25000, kDefaultSnaps));
}

TEST(DriverHelpers, PlayerNameKeepsItsBlanksAndABlankNameFallsBack) {
  struct Case {
    std::optional<std::string_view> name;
    std::string want;
  };
  // C2 A0 is the no-break space in UTF-8, so white space is judged by character and not by byte.
  // The blanks around "bob" must survive, since only a wholly blank name is replaced.
  const Case cases[] = {
      {std::nullopt, "Player"}, {"", "Player"}, {"   ", "Player"}, {"\t\xC2\xA0", "Player"}, {" bob ", " bob "},
  };
  for (const Case& c : cases) {
    display::testing::FakeDvars dvars;
    if (c.name) dvars.set("name", *c.name);
    EXPECT_EQ(player_name(dvars, "Player"), c.want) << (c.name ? *c.name : "(missing)");
  }
  EXPECT_EQ(default_profile_name(), "default");
}

TEST(DriverHelpers, MicrophoneSettings) {
  using display::testing::FakeDvars;
  EXPECT_EQ(mic_scaler(FakeDvars{}), 1.0f);
  EXPECT_EQ(mic_scaler(FakeDvars{{"winvoice_mic_scaler", "abc"}}), 1.0f);
  // Infinity parses as a number, so this case reaches the finite check and not the missing-value
  // default.
  EXPECT_EQ(mic_scaler(FakeDvars{{"winvoice_mic_scaler", "inf"}}), 1.0f);
  EXPECT_EQ(mic_scaler(FakeDvars{{"winvoice_mic_scaler", "0.5"}}), 0.5f);
  EXPECT_EQ(mic_reclevel(FakeDvars{}), 65535.0f);
  // Unlike the scaler, the level takes a leading number, and text without one gives 0 and not the
  // 65535 of a missing dvar.
  EXPECT_EQ(mic_reclevel(FakeDvars{{"winvoice_mic_reclevel", "12abc"}}), 12.0f);
  EXPECT_EQ(mic_reclevel(FakeDvars{{"winvoice_mic_reclevel", "loud"}}), 0.0f);
}

struct FakeMic final : VoiceMic {
  std::vector<std::string> calls;
  std::optional<std::string> message;
  std::vector<net::voice::VoiceBlock> capture_blocks(bool talking, bool requested, float scale, float level,
                                              std::chrono::nanoseconds) override {
    // fmt prints a float without a fraction as a whole number, so a scale of 1.0 and a level of
    // 300.0 are logged as "1 300".
    calls.push_back(fmt::format("{} {} {} {}", talking, requested, scale, level));
    return {net::voice::VoiceBlock{}};
  }
  float input_level() const override { return 0.25f; }
  // Hands the message out once and leaves none behind, so the second capture of the test finds
  // nothing to print.
  std::optional<std::string> take_message() override { return std::exchange(message, std::nullopt); }
};

TEST(DriverHelpers, VoiceCaptureTakesTheRequestOnceAndPrintsTheMicrophonesMessage) {
  FakeMic mic;
  mic.message = "microphone cannot be opened\nno device";
  bool request = true;
  float meter = 0;
  // The list starts full, so the two new lines must push out two old ones and leave the size at
  // the limit.
  std::vector<std::string> lines(kConsoleLineLimit, "old");
  const display::testing::FakeDvars dvars{{"winvoice_mic_reclevel", "300"}};
  EXPECT_EQ(capture_voice(mic, VoiceApp{request, meter, false, lines}, dvars, true, {}).size(), 1u);
  EXPECT_EQ(capture_voice(mic, VoiceApp{request, meter, false, lines}, dvars, true, {}).size(), 1u);
  // Only the first capture sees the request; it was cleared through the reference in VoiceApp
  // before the second.
  EXPECT_THAT(mic.calls, ElementsAre("true true 1 300", "true false 1 300"));
  EXPECT_EQ(meter, 0.25f);
  ASSERT_EQ(lines.size(), kConsoleLineLimit);
  EXPECT_EQ(lines[lines.size() - 2], "microphone cannot be opened");
  EXPECT_EQ(lines.back(), "no device");

  mic.message = "held back";
  // With printing off the last line stays as it was, though the message has been taken from the
  // microphone.
  capture_voice(mic, VoiceApp{request, meter, true, lines}, dvars, false, {});
  EXPECT_EQ(lines.back(), "no device");
  // Without an application the capture still runs, with the request passed as false.
  capture_voice(mic, std::nullopt, dvars, false, {});
  EXPECT_EQ(mic.calls.back(), "false false 1 300");
}

struct FakeRagdolls final : RagdollSet {
  struct Doll {
    bool body = true;
    bool asleep = false;
    bool wakes = false;  // a sleeper's step wakes it
  };
  std::vector<Doll> dolls;
  std::vector<std::size_t> stepped;
  std::size_t size() const override { return dolls.size(); }
  bool has_body(std::size_t i) const override { return dolls[i].body; }
  bool asleep(std::size_t i) const override { return dolls[i].asleep; }
  // Logs the index first, then wakes the doll if it is marked so; a doll that stays asleep returns
  // false and must not count against the budget.
  bool step(std::size_t i) override {
    stepped.push_back(i);
    if (dolls[i].wakes) dolls[i].asleep = false;
    return !dolls[i].asleep;
  }
};

TEST(DriverHelpers, RagdollsStepUnderABudgetOfAwakeOnes) {
  using Doll = FakeRagdolls::Doll;
  struct Case {
    std::uint32_t budget;
    std::vector<std::size_t> stepped;
  };
  // awake, asleep and waking, no body, asleep, awake
  const std::vector<Doll> dolls = {{true, false, false}, {true, true, true}, {false, false, false},
                                   {true, true, false}, {true, false, false}};
  // Two dolls, 0 and 4, start awake. With a budget of 3, doll 1 steps and wakes, the count reaches
  // 3, and sleeper 3 is passed over while doll 4 still steps. With 10, doll 3 steps too but stays
  // asleep, so the count remains 3.
  const std::vector<Case> cases = {
      {0, {0, 4}},           // only the awake ones
      {2, {0, 4}},           // two awake already: the sleepers stay asleep
      {3, {0, 1, 4}},        // the first sleeper wakes and fills the budget
      {10, {0, 1, 3, 4}},    // everyone with a body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    FakeRagdolls ragdolls;
    // Each case gets its own copy, because stepping changes the asleep flags.
    ragdolls.dolls = dolls;
    step_ragdolls(ragdolls, c.budget);
    EXPECT_EQ(ragdolls.stepped, c.stepped);
  }
}

}  // namespace
}  // namespace app
