// The mute server answers info queries and nothing else.
#include "harness/stages/client_error_mute.h"

#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "net/oob.h"

namespace harness::client_error {
namespace {

TEST(MuteServer, AnswersAGetinfoAndNothingElse) {
  auto server = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  auto client = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(server && client);
  // Port 0 lets the system pick a port, so the real one is read here, before the socket moves into
  // the thread.
  const net::Address at = server->local_addr();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread(mute_server, std::shared_ptr<const std::atomic<bool>>(stop), std::move(*server));

  // The getchallenge and the connect go first: the first answer that comes back is the getinfo's.
  client->send(at, net::oob::encode(net::OobMessage(net::oob::GetChallenge{})));
  // Four 0xff bytes mark a connectionless packet, and the lone x after them is no getinfo, so no
  // answer may come.
  client->send(at, std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 'x'});
  client->send(at, net::oob::encode(net::OobMessage(net::oob::GetInfo{.challenge = 7})));
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  std::optional<net::Received> got;
  // At most 500 waits of 20 ms, about 10 s in all; a wait that brings nothing leaves got unset.
  for (int pass = 0; pass < 500 && !got; ++pass) {
    const auto received = client->recv(buffer, std::chrono::milliseconds(20));
    ASSERT_TRUE(received.has_value());
    got = *received;
  }
  // Set before the assertions below, which may return early: the jthread joins when it is
  // destroyed, and the server's loop ends only on this flag.
  stop->store(true);
  ASSERT_TRUE(got.has_value());
  const auto message = net::oob::decode(std::span(buffer).first(got->size));
  ASSERT_TRUE(message.has_value());
  const auto* info = std::get_if<net::oob::InfoResponse>(&*message);
  ASSERT_NE(info, nullptr);
  const net::InfoList expected = {{"challenge", "7"}, {"protocol", "28"}, {"hostname", "mute"},
                                  {"mapname", "mp_ruins"}, {"gametype", "war"}, {"sv_maxclients", "8"}};
  EXPECT_EQ(info->info, expected);
}

}  // namespace
}  // namespace harness::client_error
