#include "net/master.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(MasterNames, RealResolverTakesThePortFormsAndTheFirstIpv4Answer) {
  struct Case {
    std::string name;
    std::optional<Address> address;
  };
  const Case cases[] = {
      {"127.0.0.1:27960", Address::v4({127, 0, 0, 1}, 27960)},
      {"  127.0.0.1:+27961 ", Address::v4({127, 0, 0, 1}, 27961)},
      {"127.0.0.1", Address::v4({127, 0, 0, 1}, 28950)},
      {"localhost", Address::v4({127, 0, 0, 1}, 28950)},
      {"localhost:0", Address::v4({127, 0, 0, 1}, 0)},
      {"localhost:abc", std::nullopt},    // "localhost:abc:28950"
      {"127.0.0.1:65536", std::nullopt},  // not a port: "127.0.0.1:65536:28950"
      {"127.0.0.1:", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_master(c.name), c.address);
  }
}

}  // namespace
}  // namespace net
