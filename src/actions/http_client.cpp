/*
 * Carries out HTTP requests one at a time on a worker thread. request only queues them and tells
 * whether the queue took them; the thread hands each to the session, and a non-empty text coming
 * back becomes one failure line.
 */
#include "actions/http_client.h"

#include <atomic>
#include <thread>

#include "actions/http_request.h"
#include "base/blocking_queue.h"

namespace gridlume {

namespace {
constexpr std::size_t MOST_WAITING = 64;
}  // namespace

struct HttpClient::Worker {
  explicit Worker(LogSink sink) : failure(std::move(sink)) {
    thread = std::thread([this] {
      while (std::optional<HttpAction> request = waiting.wait()) {
        const std::string failed = session.perform(*request, stopping);
        if (!failed.empty()) failure("action: " + request_text(*request) + ": " + failed);
      }
    });
  }
  ~Worker() {
    // Set before the join, so that a request on its way can see it while this thread waits.
    stopping.store(true);
    waiting.close(true);
    thread.join();
  }
  LogSink failure;
  HttpSession session;  // made here, on the thread that makes the client
  std::atomic<bool> stopping{false};
  BlockingQueue<HttpAction> waiting{MOST_WAITING};
  std::thread thread;
};

HttpClient::HttpClient(LogSink failure) : worker_(std::make_unique<Worker>(std::move(failure))) {}

HttpClient::~HttpClient() = default;

bool HttpClient::request(HttpAction request) {
  return worker_->waiting.push(std::move(request));
}

}  // namespace gridlume
