// An HTTP server on this computer for tests (POSIX).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::testing {

// An HTTP server on a port of this computer that records each request's first line and body,
// and answers 200, or (`answers` false) never answers.
class HttpRecorder {
 public:
  explicit HttpRecorder(bool answers = true) : answers_(answers) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() below reads back
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is listening and port_ is set: a client can connect as soon as
    // the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpRecorder() {
    // The thread is joined before the listener is closed, as it polls that descriptor until it
    // sees the flag.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // "POST /hook?row=0 HTTP/1.1|lit=1", one per request.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    std::vector<int> held;  // connections never answered
    while (!stopping_) {
      pollfd wanted{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to stopping_ when nobody connects.
      if (::poll(&wanted, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::string request;
      char buffer[4096];
      // The head, then as much body as it announces.
      while (true) {
        const auto head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          const auto length_at = request.find("Content-Length: ");
          // 16 is the length of "Content-Length: ", and stoul stops at the line's end. Without the
          // header the body counts as empty.
          const std::size_t length =
              length_at == std::string::npos ? 0 : std::stoul(request.substr(length_at + 16));
          // With lit=1 as the body the length is 5, so the request is complete at head_end + 4 + 5
          // bytes; until then recv() goes on.
          if (request.size() >= head_end + 4 + length) break;
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const auto head_end = request.find("\r\n\r\n");
      {
        // Recorded before the answer goes out, so a client that has its 200 finds the request in
        // requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n")) + "|" +
                            (head_end == std::string::npos ? "" : request.substr(head_end + 4)));
      }
      if (!answers_) {
        // Kept open so that the client waits instead of seeing a close; closed when the server
        // stops.
        held.push_back(connection);
        continue;
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
    for (const int connection : held) ::close(connection);
  }

  bool answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace gridlume::testing
