/*
 * Admits one client on a running map, then checks that the net section reports the server's
 * address, that single client and a non-zero count of received bytes.
 */
#include "server/net/network.h"

#include <gtest/gtest.h>

#include "server/core/control.h"
#include "server/net/testing/poll_fixture.h"

namespace server {
namespace {

using devctrl::Json;

TEST(ControlOps, NetSectionReadsTheNetworkState) {
  testing::PollFixture p;
  p.f.start_map();
  p.connect(testing::PollFixture::address("203.0.113.5:5000"));
  p.poll();
  const Json net = state_section(p.server(), "net");
  EXPECT_EQ(net["addr"], "127.0.0.1:1");
  EXPECT_EQ(net["clients"], 1);
  EXPECT_GT(net["bytes_in"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace server
