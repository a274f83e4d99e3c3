#include "client/app/driver_helpers.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace app {
namespace {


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
  EXPECT_EQ(rate_and_snaps(display::testing::FakeDvars{{"rate", " 25000 "}, {"snaps", "fast"}}),
            std::pair(25000, kDefaultSnaps));
}

TEST(DriverHelpers, PlayerNameKeepsItsBlanksAndABlankNameFallsBack) {
  struct Case {
    std::optional<std::string_view> name;
    std::string want;
  };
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

}  // namespace
}  // namespace app
