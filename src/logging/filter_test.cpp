/*
 * Checks filter expressions from three sides: the threshold a target ends up with, the exact text
 * of parse errors, and the bounds derived from the directives. The last test leaves the Filter
 * class and runs enabled() in a child process, where the active filter, replaced part way, works
 * together with the per-thread cache of decisions.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/setup.h"
#include "testkit/child.h"

namespace logging {
namespace {

Threshold level(Level l) { return static_cast<Threshold>(l); }

TEST(Filter, MostSpecificDirectiveDecides) {
  const auto filter = Filter::parse("warn,server=debug,net::netchan=trace,net::netchan::frag=off");
  // The streamed error() is evaluated only when the assertion fails, which matters because an
  // expected that holds a value has no error to read.
  ASSERT_TRUE(filter.has_value()) << filter.error();
  struct Case {
    std::string_view target;
    Threshold threshold;
  };
  const Case cases[] = {
      {"server", level(Level::Debug)},
      {"server::netsv", level(Level::Debug)},
      {"serverx", level(Level::Warn)},      // not below "server"
      {"server:x", level(Level::Warn)},     // a single colon is no separator
      {"net", level(Level::Warn)},
      {"net::netchan", level(Level::Trace)},
      {"net::netchan2", level(Level::Warn)},
      {"net::netchan::frag", kOff},
      {"net::netchan::frag::x", kOff},
      {"hyper::client", level(Level::Warn)},
      {"", level(Level::Warn)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(filter->threshold(c.target), c.threshold);
  }
  // The bounds come from the directives at the two ends, trace for net::netchan and off for
  // net::netchan::frag; the bare warn lies between them.
  EXPECT_EQ(filter->lowest(), level(Level::Trace));
  EXPECT_EQ(filter->highest(), kOff);
}

TEST(Filter, Syntax) {
  struct Case {
    std::string_view expression;
    std::string_view target;
    Threshold threshold;
  };
  const Case cases[] = {
      {"info", "anything", level(Level::Info)},
      {" DEBUG ", "x", level(Level::Debug)},
      {"warn, server = trace ,", "server::x", level(Level::Trace)},
      {"info,,error", "x", level(Level::Error)},  // the later of two equal directives wins
      {"server=info", "server", level(Level::Info)},
      {"server=info", "other", level(Level::Error)},  // no directive matches: errors only
      {"", "x", level(Level::Error)},
      {"off", "x", kOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto filter = Filter::parse(c.expression);
    ASSERT_TRUE(filter.has_value()) << filter.error();
    EXPECT_EQ(filter->threshold(c.target), c.threshold);
  }
}

// The error quotes the one directive at fault, trimmed, and not the whole expression:
// "warn,server=" reports only "server=". A lone word is read as a level, so "server" is an unknown
// level and not a target without one. Only the first '=' splits, which leaves "debug=x" as the
// level text.
TEST(Filter, ParseErrors) {
  struct Case {
    std::string_view expression;
    std::string_view error;
  };
  const Case cases[] = {
      {"loud", "invalid filter directive \"loud\": unknown level \"loud\" (trace, debug, info, warn, error or off)"},
      {"warn,server=", "invalid filter directive \"server=\": unknown level \"\" (trace, debug, info, warn, error or off)"},
      {"=info", "invalid filter directive \"=info\": the target is empty"},
      {"a b=info", "invalid filter directive \"a b=info\": a target holds only letters, digits, '_' and ':'"},
      {"server=debug=x", "invalid filter directive \"server=debug=x\": unknown level \"debug=x\" (trace, debug, info, warn, error or off)"},
      {"server", "invalid filter directive \"server\": unknown level \"server\" (trace, debug, info, warn, error or off)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto filter = Filter::parse(c.expression);
    ASSERT_FALSE(filter.has_value());
    EXPECT_EQ(filter.error(), c.error);
  }
}

TEST(Filter, BoundsOfTheDefault) {
  const auto filter = Filter::parse(own_targets("info"));
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(filter->lowest(), level(Level::Info));
  // A highest of warn shows that the expression contains a bare level, since without one unmatched
  // targets would raise it to error.
  EXPECT_EQ(filter->highest(), level(Level::Warn));
}

// The per-thread cache of decisions must key on the target's text, not only on where it is stored.
TEST(Enabled, RuntimeTargetsReusingStorage) {
  // Logging is set up once per process, so this runs in a child. The variables are unset there to
  // keep the surrounding environment from choosing the filter.
  const auto result = testkit::run_in_child(
      [] {
        init(LogConfig{.extra_layers = {}, .log_dir = {}, .app = "t", .echo = false});
        std::string target = "hyper";
        // Info must lie between the active filter's bounds here; outside them enabled() answers
        // without consulting the cache, and the test would prove nothing.
        const bool foreign = enabled(Level::Info, target);
        target.replace(0, 5, "orvik");  // same storage, same size, other text
        const bool own = enabled(Level::Info, target);
        (void)set_log_filter("orvik=off,warn");
        // Address, size and text all equal the cached entry now, and only the filter differs. A
        // stale hit would let the error pass, while "orvik=off" stops even that.
        const bool after_change = enabled(Level::Error, target);
        // An empty target without storage, decided and then found in the cache.
        const bool empty_target = enabled(Level::Warn, std::string_view{}) && enabled(Level::Warn, std::string_view{});
        // The four answers are folded into the exit code, which the parent checks.
        return (!foreign && own && !after_change && empty_target) ? 0 : 1;
      },
      testkit::ChildEnv{.set = {}, .unset = {"ORVIK_LOG", "LOG_FILTER", "ORVIK_LOG_DIR"}, .clear = false});
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace logging
