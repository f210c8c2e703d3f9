/*
 * The constructor binds an ephemeral loopback port and starts Run on its own thread. Run polls
 * both the listening socket and a stop pipe, and serves one connection at a time. For each
 * connection it reads the request head, logs it under the mutex and answers from the path table.
 * The destructor writes a byte to the pipe, which wakes both Run's poll and any poll in
 * ReadRequest. It then joins the thread before closing the held connections and the remaining
 * descriptors.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace testing_support {
namespace {

// The head of a request may not grow beyond this.
constexpr size_t kMaxHead = 16384;

// Any status other than these three gets the generic reason phrase "Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, which would kill the test process;
    // the failure shows up as n <= 0 instead.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; nothing more to do
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  // On any setup failure listenFd_ stays -1 and no thread starts, so ok() is false and the
  // destructor has nothing to join.
  if (pipe(stopPipe_) != 0) return;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads the chosen one back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return;
  }
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LocalHttpServer::~LocalHttpServer() {
  if (stopPipe_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  // Held connections and the listening socket are closed only after the join, because Run may
  // still use them until it returns.
  for (int fd : held_) close(fd);
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

std::string LocalHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalHttpServer::Serve(const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::vector<HttpRequest> LocalHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LocalHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock, so requests logged before the call already count; Run
  // notifies after logging each one.
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void LocalHttpServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A failed poll, for example one interrupted by a signal, is simply retried.
    if (poll(fds, 2, -1) < 0) continue;
    // The stop pipe wins: any event on it ends the loop even when a connection is also pending.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HttpRequest request;
    if (!ReadRequest(fd, request)) {
      close(fd);
      continue;
    }
    HttpResponse response;
    {
      std::lock_guard lock(mutex_);
      auto it = responses_.find(request.path);
      if (it != responses_.end()) {
        response = it->second;
      } else {
        response.status = 404;
        response.body = "not found\n";
      }
      requests_.push_back(std::move(request));
      // A hanging response records its descriptor under the same lock as the request, so only the
      // destructor closes it.
      if (response.hang) held_.push_back(fd);
    }
    arrived_.notify_all();
    if (response.hang) continue;
    Answer(fd, response);
    // Shutting down the write side before closing marks the end of the body, which is what a
    // response with omitLength relies on.
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

bool LocalHttpServer::ReadRequest(int fd, HttpRequest& request) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // The size is checked before each read, so a head can pass kMaxHead by up to one 4096-byte
    // buffer before it is rejected.
    if (head.size() > kMaxHead) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t s1 = line.find(' ');
  // With no first space, the second search starts at the line's end and fails. For "GET /a
  // HTTP/1.1", s1 is 3, s2 is 6 and the path is "/a".
  const size_t s2 = line.find(' ', s1 == std::string::npos ? line.size() : s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) return false;
  request.method = line.substr(0, s1);
  request.path = line.substr(s1 + 1, s2 - s1 - 1);
  for (size_t at = lineEnd + 2; at < head.size();) {
    const size_t end = head.find("\r\n", at);
    // An empty line ends the head; any bytes received after it are ignored.
    if (end == std::string::npos || end == at) break;
    const std::string field = head.substr(at, end - at);
    const size_t colon = field.find(':');
    // Header names are compared case-insensitively. Only User-Agent is kept, and a later one
    // replaces an earlier one.
    if (colon != std::string::npos && Lower(field.substr(0, colon)) == "user-agent") {
      const size_t value = field.find_first_not_of(' ', colon + 1);
      request.userAgent = value == std::string::npos ? std::string() : field.substr(value);
    }
    at = end + 2;
  }
  return true;
}

void LocalHttpServer::Answer(int fd, const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
  out += "Connection: close\r\n";
  if (!response.omitLength) {
    // announcedLength replaces the real size. For example, 100 announced with a 10-byte body
    // leaves the client short by 90 bytes when the connection closes.
    out += "Content-Length: " + std::to_string(response.announcedLength.value_or(response.body.size())) + "\r\n";
  }
  out += "\r\n";
  out += response.body;
  SendAll(fd, out);
}

}  // namespace testing_support
