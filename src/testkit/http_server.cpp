/*
 * Serves canned HTTP answers over loopback from one background thread. The constructor opens the
 * listener and starts the thread, which accepts a connection, reads the request head, looks its
 * path up and sends the stored answer, cut short or stalled if it says so. The test's thread and
 * the server's share the answers and the request log under one mutex. Waits are short polls or
 * watch the stop token, so the destructor can end the thread.
 */
#include "testkit/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/check.h"

namespace testkit {
namespace {

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has hung
// up into a false result instead of a SIGPIPE that would kill the test program.
bool send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ORVIK_CHECK(listener_ >= 0, "test HTTP server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ORVIK_CHECK(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "test HTTP server: bind");
  ORVIK_CHECK(::listen(listener_, 8) == 0, "test HTTP server: listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener at once.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

HttpServer::~HttpServer() {
  thread_.request_stop();
  stalled_.notify_all();
  // Joined before the listener is closed, so the thread never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string HttpServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void HttpServer::answer(std::string path, HttpAnswer answer) {
  const std::lock_guard hold(lock_);
  answers_.insert_or_assign(std::move(path), std::move(answer));
}

std::vector<std::string> HttpServer::requests() const {
  const std::lock_guard hold(lock_);
  return requests_;
}

void HttpServer::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd waiting{listener_, POLLIN, 0};
    // The wait only bounds how late a stop is noticed; no test waits on it.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer_one(connection, stop);
    ::close(connection);
  }
}

void HttpServer::answer_one(int connection, const std::stop_token& stop) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65'536) {
    pollfd waiting{connection, POLLIN, 0};
    if (stop.stop_requested()) return;
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    // A client that leaves before the blank line gets no answer and is not logged.
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET /path HTTP/1.1"
  const std::size_t first = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the two characters "/a". With fewer
  // than two spaces the path stays empty.
  const std::size_t second = first == std::string::npos ? first : request.find(' ', first + 1);
  const std::string path = second == std::string::npos ? std::string() : request.substr(first + 1, second - first - 1);

  HttpAnswer answer;
  {
    const std::lock_guard hold(lock_);
    requests_.push_back(path);
    if (const auto found = answers_.find(path); found != answers_.end()) {
      // Copied so that the lock is free while sending.
      answer = found->second;
    } else {
      answer.status = 404;
      answer.body = "not here";
    }
  }
  std::string head = fmt::format("HTTP/1.1 {} Answer\r\n", answer.status);
  const std::string length = answer.content_length.value_or(std::to_string(answer.body.size()));
  if (!length.empty()) head += fmt::format("Content-Length: {}\r\n", length);
  for (const std::string& line : answer.headers) head += line + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!send_all(connection, head)) return;

  std::string_view body = answer.body;
  // The earliest limit wins: a 10-byte body with a stall at 4 and a close at 6 sends 4 bytes and
  // stalls. A limit beyond the body never takes effect.
  const std::size_t cut = std::min({body.size(), answer.stall_after.value_or(body.size()),
                                    answer.close_after.value_or(body.size())});
  if (!send_all(connection, body.substr(0, cut))) return;
  if (answer.stall_after && cut == *answer.stall_after) {
    // Called before the lock is taken, so the hook may itself call answer() or requests().
    if (answer.on_stall) answer.on_stall();
    std::unique_lock hold(lock_);
    // The condition is never true, so only a stop request ends this wait.
    stalled_.wait(hold, stop, [] { return false; });
    return;
  }
  if (answer.close_after && cut == *answer.close_after) return;
  send_all(connection, answer.extra);
}

}  // namespace testkit
