// A scripted server side of the connect handshake, over loopback UDP or a transport the test gives, for
// tests of the client's connect path: it answers a challenge request with a fixed challenge and a connect with that challenge with the
// connect response, or refuses it, and it can ignore the first requests or stay silent. Datagrams that are
// not connectionless are kept for the test, which can answer them through the responder's socket.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/oob.h"
#include "net/transport.h"
#include "net/testing/transport.h"

namespace net::testing {

class ScriptedResponder {
 public:
  struct Script {
    std::uint32_t challenge = 0x1234'5678;
    std::size_t ignore_first = 0;         // requests that go unanswered before the first answer
    std::optional<std::string> refusal = std::nullopt;  // answer the connect with this error instead
    bool silent = false;                  // never answer
  };

  explicit ScriptedResponder(Script script)
      : script_(std::move(script)), socket_(std::make_unique<UdpTransport>(bind_loopback())) {}
  ScriptedResponder(Script script, std::unique_ptr<Transport> socket)
      : script_(std::move(script)), socket_(std::move(socket)) {}

  Address address() const { return socket_->local_addr(); }
  const std::vector<OobMessage>& requests() const { return requests_; }
  std::vector<Inbound> take_others() { return std::exchange(others_, {}); }
  Transport& socket() { return *socket_; }

  // Answers every request that has arrived, waiting up to `wait` for the first.
  void serve(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
    std::array<std::uint8_t, kRecvBufferBytes> buffer{};
    RecvTimeout timeout = wait;
    for (;;) {
      const auto got = socket_->recv(buffer, timeout);
      timeout = std::nullopt;
      if (!got || !*got) return;
      const auto bytes = std::span(buffer).first((*got)->size);
      auto message = oob::decode(bytes);
      if (!message) {
        others_.push_back({(*got)->from, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        continue;
      }
      requests_.push_back(*message);
      if (script_.silent || requests_.size() <= script_.ignore_first) continue;
      if (auto answer = answer_to(*message)) socket_->send((*got)->from, oob::encode(*answer));
    }
  }

 private:
  std::optional<OobMessage> answer_to(const OobMessage& message) const {
    if (std::holds_alternative<oob::GetChallenge>(message)) return oob::Challenge{script_.challenge};
    if (const auto* connect = std::get_if<oob::Connect>(&message)) {
      if (connect->challenge != script_.challenge || connect->protocol != oob::kProtocol) {
        return oob::Error{"Bad challenge."};
      }
      if (script_.refusal) return oob::Error{*script_.refusal};
      return oob::ConnectResponse{};
    }
    return std::nullopt;
  }

  Script script_;
  std::unique_ptr<Transport> socket_;
  std::vector<OobMessage> requests_;
  std::vector<Inbound> others_;
};

}  // namespace net::testing
