// A small HTTP/1.1 server on 127.0.0.1 (port 0: the system picks one) for tests of HTTP clients: each
// path has a canned answer that can misbehave on purpose (a Content-Length that lies or is malformed,
// bytes past the end, a connection closed early, a stall). One connection at a time, one answer per
// connection, then close. Requests are kept for the test to inspect.
//
//   testkit::HttpServer web;
//   web.answer("/usermaps/mp_a/mp_a.ff", testkit::HttpAnswer(bytes).with_length(""));
//   ... fetch web.url("/usermaps/mp_a/mp_a.ff") ...
//   EXPECT_EQ(web.requests(), std::vector<std::string>{"/usermaps/mp_a/mp_a.ff"});
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testkit {

struct HttpAnswer {
  explicit HttpAnswer(std::string body_bytes = {}) : body(std::move(body_bytes)) {}
  HttpAnswer& with_status(int code) { status = code; return *this; }
  HttpAnswer& with_length(std::string value) { content_length = std::move(value); return *this; }
  HttpAnswer& with_header(std::string line) { headers.push_back(std::move(line)); return *this; }
  HttpAnswer& with_extra(std::string bytes) { extra = std::move(bytes); return *this; }
  HttpAnswer& stalled_after(std::size_t bytes, std::function<void()> hook) {
    stall_after = bytes;
    on_stall = std::move(hook);
    return *this;
  }
  HttpAnswer& closed_after(std::size_t bytes) { close_after = bytes; return *this; }

  int status = 200;
  std::string body;
  // The Content-Length header's value as sent; none sends the body's length, "" sends no header at all.
  std::optional<std::string> content_length;
  std::vector<std::string> headers;  // further "Name: value" lines
  std::string extra;                 // sent after the body, beyond what Content-Length says
  // After this many body bytes: run `on_stall` (from the server's thread), then send nothing more until
  // the server is dropped.
  std::optional<std::size_t> stall_after;
  std::function<void()> on_stall;
  // After this many body bytes the connection is closed.
  std::optional<std::size_t> close_after;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path = "") const;

  // Unknown paths get 404.
  void answer(std::string path, HttpAnswer answer);
  // The request paths taken so far, in order.
  std::vector<std::string> requests() const;

 private:
  void serve(std::stop_token stop);
  void answer_one(int connection, const std::stop_token& stop);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable_any stalled_;
  std::map<std::string, HttpAnswer, std::less<>> answers_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

}  // namespace testkit
