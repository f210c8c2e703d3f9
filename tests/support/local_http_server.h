// A small HTTP/1.1 server on 127.0.0.1 for tests of network clients. It
// listens on a free port chosen by the system, answers each request from a
// table of paths (unknown paths get 404) and closes the connection after
// every answer. Nothing outside the machine is ever reached.
//
// Threads: one server thread accepts and answers; the table and the request
// log are guarded, so tests may change the table and read the log while it
// runs. The destructor stops the thread and closes every connection,
// including those held open without an answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct HttpResponse {
  int status = 200;
  std::string body;
  // The Content-Length sent: the body's size when unset. A value above the
  // body's size makes a body that ends early.
  std::optional<uint64_t> announcedLength;
  // No Content-Length at all: the body ends when the connection closes.
  bool omitLength = false;
  // Read the request and never answer (the connection stays open until the
  // server stops).
  bool hang = false;
};

struct HttpRequest {
  std::string method;
  std::string path;
  std::string userAgent;
};

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // False when the socket could not be set up (then nothing is served).
  bool ok() const { return listenFd_ >= 0; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const;

  void Serve(const std::string& path, HttpResponse response);
  std::vector<HttpRequest> Requests() const;
  // Waits until at least `count` requests have arrived; false after `limit`.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  void Run();
  // Reads one request head from `fd`; false when the client or the server
  // went away first.
  bool ReadRequest(int fd, HttpRequest& request);
  void Answer(int fd, const HttpResponse& response);

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, HttpResponse> responses_;
  std::vector<HttpRequest> requests_;
  std::vector<int> held_;  // connections left without an answer
};

}  // namespace testing_support
