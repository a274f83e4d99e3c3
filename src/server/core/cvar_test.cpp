/*
 * Pins down the rules of the cvar store, from number parsing and formatting up to checked sets,
 * latching, registration and info strings. Most store tests build a small store of their own, so
 * no state passes between them. The case tables trace one input each, but where a test keeps one
 * store through its steps, as in the refusal and latch tests, later expectations depend on earlier
 * sets and the order must stay.
 */
#include "server/core/cvar.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "logging/capture.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

constexpr float kLargest = std::numeric_limits<float>::max();

TEST(CvarParse, Int) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  // Leading space, including the non-breaking and ideographic ones, is skipped, then one sign and
  // the digits up to the first other character are read. Overflow gives 0 rather than the nearest
  // bound, though both ends of the 32-bit range still parse.
  const Case cases[] = {
      {" 12abc", 12}, {"+7", 7},  {"-5 ", -5},         {"3000000000", 0}, {"-", 0},      {"+", 0},
      {"", 0},        {"abc", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483648}, {"1-2", 1},
      {"\u00a0" "42\u3000", 42}, {"+-3", 0},  {"5.7", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cvar::parse_int(c.text), c.value);
  }
}

TEST(CvarParse, Float) {
  struct Case {
    std::string_view text;
    float value;
  };
  // The longest numeric start counts. An exponent without digits is dropped, so "1e+" reads 1, and
  // the words "nan" and "inf" are not numbers and read 0. "1e-50" is too small for a float and
  // becomes 0.
  const Case cases[] = {
      {"1e5x", 100000.0f}, {"1e", 1.0f},  {"1e+", 1.0f}, {"-.5", -0.5f}, {".", 0.0f},    {"nan", 0.0f},
      {"inf", 0.0f},       {"", 0.0f},    {"abc", 0.0f}, {"1.", 1.0f},   {"+2.5", 2.5f}, {" 800.0 ", 800.0f},
      {"1.2.3", 1.2f},     {"1e-50", 0.0f}, {"-", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cvar::parse_float(c.text), c.value);
  }
  // Overflow gives infinity here, unlike parse_int's 0, and that lets a domain with finite bounds
  // refuse the text.
  EXPECT_EQ(cvar::parse_float("1e50"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(cvar::parse_float("-1e999"), -std::numeric_limits<float>::infinity());
}

TEST(CvarParse, FormatFloat) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Six digits can lose precision: 1234567 becomes "1.23457e+06", which reads back as 1234570. The
  // exponent form starts below 0.0001, so 0.00001 is written "1e-05". Negative zero loses its
  // sign, so both zeros have one text.
  const Case cases[] = {
      {800.0f, "800"},    {0.5f, "0.5"},      {1234567.0f, "1.23457e+06"}, {0.0001f, "0.0001"}, {0.00001f, "1e-05"},
      {-2.5f, "-2.5"},    {-0.0f, "0"},       {0.0f, "0"},                 {100000.0f, "100000"}, {1e10f, "1e+10"},
      {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {0.05f, "0.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cvar::format_float(c.value), c.text);
  }
}

TEST(CvarStore, MissingNamesReadEmpty) {
  CvarStore store;
  EXPECT_EQ(cvar::get_int(store, "nothing"), 0);
  EXPECT_EQ(cvar::get_float(store, "nothing"), 0.0f);
  EXPECT_EQ(cvar::get_string(store, "nothing"), "");
  EXPECT_FALSE(cvar::exists(store, "nothing"));
  EXPECT_EQ(cvar::latched_value(store, "nothing"), std::nullopt);
}

// A checked set stores the domain's normal form or refuses; the table of rules by kind.
TEST(CvarStore, CheckedSetNormalisesByDomain) {
  struct Case {
    CvarDomain domain;
    std::string_view text;
    std::optional<std::string_view> stored;  // none: refused as an invalid value
  };
  // Text is parsed first and then held against the bounds, so "abc" is 0: accepted from 0 up,
  // refused in 1 to 2. Out-of-range numbers are refused, not clamped as registration does. A vec2
  // ignores a third number, reads missing ones as 0, and is refused whole if one part is out of
  // range.
  const Case cases[] = {
      {CvarDomain::boolean(), "yes", "0"},
      {CvarDomain::boolean(), "2", "1"},
      {CvarDomain::integer(0, 10), "11", std::nullopt},
      {CvarDomain::integer(0, 10), "5.7", "5"},
      {CvarDomain::integer(0, 10), "3000000000", "0"},
      {CvarDomain::floating(0.0f, kLargest), "800.0", "800"},
      {CvarDomain::floating(0.0f, kLargest), "abc", "0"},
      {CvarDomain::floating(0.0f, kLargest), "1e+", "1"},
      {CvarDomain::floating(0.0f, kLargest), "1234567", "1.23457e+06"},
      {CvarDomain::floating(1.0f, 2.0f), "abc", std::nullopt},
      {CvarDomain::floating(-kLargest, kLargest), "1e50", std::nullopt},
      {CvarDomain::vec2(-10.0f, 10.0f), "1 2 3", "1 2"},
      {CvarDomain::vec2(-10.0f, 10.0f), "", "0 0"},
      {CvarDomain::vec2(-10.0f, 10.0f), "1 20", std::nullopt},
      {CvarDomain::text(), " any text ", " any text "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CvarStore store;
    cvar::register_cvar(store, {"v", "", c.domain, 0});
    // Copied because get_string returns a view of the stored text, which the set below may
    // rewrite.
    const std::string before(cvar::get_string(store, "v"));
    const auto result = cvar::set_checked(store, "v", c.text, false);
    if (c.stored) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(cvar::get_string(store, "v"), *c.stored);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, CvarSetErrorKind::InvalidValue);
      EXPECT_EQ(cvar::get_string(store, "v"), before);
    }
  }
}

TEST(CvarStore, RefusalTextsAndOrder) {
  CvarStore store;
  // With sv_cheats at 0, the external set on Gravity further down reaches the cheat refusal.
  cvar::register_cvar(store, {"sv_cheats", "0", CvarDomain::boolean(), CvarFlags::write_protected});
  cvar::register_cvar(store, {"ro", "1", CvarDomain::integer(0, 5), CvarFlags::read_only | CvarFlags::cheat});
  cvar::register_cvar(store, {"wp", "1", CvarDomain::integer(0, 5), CvarFlags::write_protected});
  cvar::register_cvar(store, {"Gravity", "800", CvarDomain::integer(0, 1000), CvarFlags::cheat});

  struct Case {
    std::string_view name;
    std::string_view text;
    bool external;
    std::optional<std::string_view> error;
  };
  // The cases share one store and run in order. Refusals repeat the name as the caller typed it,
  // "RO" or "gravity", not the registered spelling. Setting ro to the value it already has is
  // refused as well.
  const Case cases[] = {
      {"ro", "1", false, "ro is read only."},
      {"RO", "9", true, "RO is read only."},  // read-only comes before both the domain and the cheat check
      {"wp", "2", false, "wp is write protected."},
      {"gravity", "5000", true, "'5000' is not a valid value for dvar 'gravity'"},  // the domain before cheats
      {"gravity", "100", true, "gravity is cheat protected."},
      {"gravity", "100", false, std::nullopt},  // only an external set is checked for cheats
      {"newname", "anything", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.name, c.text));
    const auto result = cvar::set_checked(store, c.name, c.text, c.external);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
  EXPECT_EQ(cvar::get_string(store, "gravity"), "100");
  const Cvar* created = cvar::find(store, "NEWNAME");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->name, "newname");
  EXPECT_EQ(created->domain.kind, CvarKind::Text);
  // A checked set on an unknown name creates a free text cvar, with no default to reset to until a
  // registration gives it one.
  EXPECT_FALSE(created->registered);
  EXPECT_EQ(created->reset, "");
}

TEST(CvarStore, CheatSetsNeedCheatsOnlyWhenExternal) {
  // The empty entry stands for a store without sv_cheats, which reads 0 and so counts as cheats
  // off.
  for (const std::string_view cheats : {"", "0", "1"}) {
    SCOPED_TRACE(cheats);
    CvarStore store;
    if (!cheats.empty()) cvar::set(store, "sv_cheats", cheats);
    cvar::register_cvar(store, {"c", "1", CvarDomain::integer(0, 9), CvarFlags::cheat});
    EXPECT_EQ(cvar::set_checked(store, "c", "2", true).has_value(), cheats == "1");
    EXPECT_TRUE(cvar::set_checked(store, "c", "3", false).has_value());
  }
}

TEST(CvarStore, RefusalsAreLoggedAtTheirLevel) {
  CvarStore store;
  cvar::register_cvar(store, {"ro", "1", CvarDomain::integer(0, 5), CvarFlags::read_only});
  cvar::register_cvar(store, {"c", "1", CvarDomain::integer(0, 5), CvarFlags::cheat});
  const auto events = logging::capture_events([&] {
    (void)cvar::set_checked(store, "ro", "1", true);  // unchanged value: info
    (void)cvar::set_checked(store, "ro", "2", true);  // a change: warn
    (void)cvar::set_checked(store, "c", "2", true);   // cheat: info
    (void)cvar::set_checked(store, "c", "9", true);   // invalid: warn
  });
  // One call site, one key: the 3rd refusal is counted but not written.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, logging::Level::Info);
  EXPECT_EQ(events[1].level, logging::Level::Warn);
  EXPECT_EQ(events[2].level, logging::Level::Warn);
  EXPECT_EQ(events[0].field("seen"), "1");
  // The refusals written are the first, second and fourth. The fourth reports 4 because the
  // skipped cheat refusal was counted, so events[2] belongs to the last call above.
  EXPECT_EQ(events[2].field("seen"), "4");
  EXPECT_EQ(events[2].message, "cvar set refused: '9' is not a valid value for dvar 'c'");
  EXPECT_EQ(events[0].target, "server::cvar");
  EXPECT_EQ(events[0].message, "cvar set refused: ro is read only.");
  EXPECT_EQ(events[0].field("cvar"), "ro");
  EXPECT_EQ(events[0].field("external"), "true");
}

TEST(CvarStore, LatchedValueWaitsForApply) {
  CvarStore store;
  cvar::register_cvar(store, {"sv_maxclients", "32", CvarDomain::integer(1, 64), CvarFlags::latched | CvarFlags::serverinfo});
  ASSERT_TRUE(cvar::set_checked(store, "sv_maxclients", "18", true).has_value());
  EXPECT_EQ(cvar::get_string(store, "sv_maxclients"), "32");
  EXPECT_THAT(cvar::latched_value(store, "sv_maxclients"), Optional(std::string_view("18")));
  // A pending text is not a change yet, so nothing is marked for republishing.
  EXPECT_EQ(store.modified_flags, 0u);

  cvar::apply_latched(store);
  EXPECT_EQ(cvar::get_string(store, "sv_maxclients"), "18");
  EXPECT_EQ(cvar::latched_value(store, "sv_maxclients"), std::nullopt);
  // The whole flag word of the changed cvar is added, 0x20 | 0x4 = 0x24, including the latched bit
  // itself.
  EXPECT_EQ(store.modified_flags, CvarFlags::latched | CvarFlags::serverinfo);

  // A forced set changes the value at once and drops what was pending.
  ASSERT_TRUE(cvar::set_checked(store, "sv_maxclients", "20", true).has_value());
  // If the pending 20 survived this set, the next apply_latched would overwrite 24 with it.
  cvar::set(store, "sv_maxclients", "24");
  EXPECT_EQ(cvar::get_string(store, "sv_maxclients"), "24");
  EXPECT_EQ(cvar::find(store, "sv_maxclients")->latched, std::nullopt);

  // Pending the current value is no pending change.
  ASSERT_TRUE(cvar::set_checked(store, "sv_maxclients", "24", true).has_value());
  EXPECT_EQ(cvar::latched_value(store, "sv_maxclients"), std::nullopt);
}

TEST(CvarStore, RegistrationKeepsStartUpValuesWithinTheDomain) {
  CvarStore store;
  // The cvar does not exist yet, so there are no bounds to refuse 5; registration below raises it
  // to 10. The reset text is the row's default 30, not the clamped value.
  ASSERT_TRUE(cvar::set_checked(store, "sv_fps", "5", false).has_value());
  ASSERT_TRUE(cvar::set_checked(store, "SV_HOSTNAME", "mine", false).has_value());
  ASSERT_TRUE(cvar::set_checked(store, "mapname", "mp_x", false).has_value());
  cvar::register_cvar(store, {"sv_fps", "30", CvarDomain::integer(10, 1000), 0});
  cvar::register_cvar(store, {"sv_hostname", "VexaHost", CvarDomain::text(), CvarFlags::archive});
  cvar::register_cvar(store, {"mapname", "", CvarDomain::text(), CvarFlags::read_only});
  cvar::register_cvar(store, {"protocol", "", CvarDomain::integer(28, 28), CvarFlags::read_only});

  EXPECT_EQ(cvar::get_string(store, "sv_fps"), "10");
  EXPECT_EQ(cvar::find(store, "sv_fps")->reset, "30");
  const Cvar* host = cvar::find(store, "sv_hostname");
  EXPECT_EQ(host->name, "sv_hostname");
  EXPECT_EQ(host->value, "mine");
  EXPECT_TRUE(host->registered);
  EXPECT_EQ(host->flags, CvarFlags::archive);
  EXPECT_EQ(cvar::get_string(store, "mapname"), "");
  EXPECT_EQ(cvar::get_string(store, "protocol"), "");  // a default the domain refuses is kept as given

  // Narrower bounds clamp the value and a pending text; read-only resets to the new default.
  cvar::register_cvar(store, {"l", "1", CvarDomain::integer(0, 100), CvarFlags::latched});
  ASSERT_TRUE(cvar::set_checked(store, "l", "90", false).has_value());
  // The forced set makes 80 current and drops the pending 90. The next line leaves 95 pending, so
  // the narrower registration has two texts to clamp, both to 50.
  cvar::set(store, "l", "80");
  ASSERT_TRUE(cvar::set_checked(store, "l", "95", false).has_value());
  cvar::register_cvar(store, {"l", "1", CvarDomain::integer(0, 50), CvarFlags::latched});
  EXPECT_EQ(cvar::get_string(store, "l"), "50");
  EXPECT_THAT(cvar::find(store, "l")->latched, Optional(std::string("50")));
  cvar::register_cvar(store, {"ro", "1", CvarDomain::integer(0, 9), CvarFlags::read_only});
  cvar::set(store, "ro", "7");
  // Taken after the forced sets, which have already marked flags, so the comparison below covers
  // the last registration alone.
  const std::uint32_t modified = store.modified_flags;
  cvar::register_cvar(store, {"ro", "2", CvarDomain::integer(0, 9), CvarFlags::read_only});
  EXPECT_EQ(cvar::get_string(store, "ro"), "2");
  EXPECT_EQ(store.modified_flags, modified);  // registration never marks changes
}

TEST(CvarStore, GetIntSaturatesFloats) {
  CvarStore store;
  cvar::register_cvar(store, {"f", "0", CvarDomain::floating(-kLargest, kLargest), 0});
  cvar::register_cvar(store, {"v", "0 0", CvarDomain::vec2(-kLargest, kLargest), 0});
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  // Conversion cuts toward zero and stops at the 32-bit limits. 2147483520 is 2^31 - 128, the
  // largest float that still fits. The forced set keeps its digits; the normal form would round it
  // to "2.14748e+09".
  const Case cases[] = {{"1e10", 2147483647}, {"-1e10", -2147483648}, {"-2.9", -2}, {"2147483520", 2147483520}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cvar::set(store, "f", c.text);
    EXPECT_EQ(cvar::get_int(store, "f"), c.value);
  }
  // An integer read of a vec2 takes the first number.
  cvar::set(store, "v", "7.5 9");
  EXPECT_EQ(cvar::get_int(store, "v"), 7);
}

TEST(CvarStore, InfoStringInKeyOrderWithoutPasswords) {
  CvarStore store;
  // The capital Z shows that the order follows the folded key. By display name 'Z' (90) would come
  // before 'a' (97), and Zeta would lead the string.
  cvar::register_cvar(store, {"Zeta", "z", CvarDomain::text(), CvarFlags::serverinfo});
  cvar::register_cvar(store, {"alpha", "a", CvarDomain::text(), CvarFlags::serverinfo | CvarFlags::systeminfo});
  cvar::register_cvar(store, {"beta", "b", CvarDomain::text(), CvarFlags::systeminfo});
  cvar::register_cvar(store, {"G_Password", "secret", CvarDomain::text(), 0});
  // The flag puts the password in the mask, so its absence below comes from the name check, which
  // also ignores case.
  cvar::add_flags(store, "g_password", CvarFlags::serverinfo);  // as "sets g_password" would
  cvar::set(store, "foo", "1");
  cvar::set(store, "Foo", "2");

  EXPECT_EQ(cvar::info_string(store, CvarFlags::serverinfo), "\\alpha\\a\\Zeta\\z");
  EXPECT_EQ(cvar::info_string(store, CvarFlags::systeminfo), "\\alpha\\a\\beta\\b");
  EXPECT_EQ(cvar::info_string(store, CvarFlags::archive), "");
  EXPECT_EQ(cvar::get_string(store, "FOO"), "2");
  EXPECT_EQ(cvar::find(store, "foo")->name, "foo");  // the creating set's spelling stays
  // The bit comes from add_flags: registering marks nothing, and foo has no flags to add.
  EXPECT_EQ(store.modified_flags, CvarFlags::serverinfo);
}

TEST(CvarStore, ModifiedFlagsOnlyForRealChanges) {
  CvarStore store;
  cvar::register_cvar(store, {"a", "1", CvarDomain::integer(0, 9), CvarFlags::serverinfo});
  // Accepted, but the text equals the current value, so no flag is marked.
  ASSERT_TRUE(cvar::set_checked(store, "a", "1", false).has_value());
  EXPECT_EQ(store.modified_flags, 0u);
  ASSERT_TRUE(cvar::set_checked(store, "a", "2", false).has_value());
  EXPECT_EQ(store.modified_flags, CvarFlags::serverinfo);
  EXPECT_TRUE(cvar::try_set(store, "a", "3"));
  // 30 lies outside 0 to 9; try_set reports the refusal as false, without the error.
  EXPECT_FALSE(cvar::try_set(store, "a", "30"));
}

}  // namespace
}  // namespace server
