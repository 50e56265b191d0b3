/*
 * Carries out queued HTTP requests with libcurl, one at a time on a worker thread that uses one
 * handle for all of them. request only queues; perform sets the handle up, waits for the answer
 * and returns a text that is empty on success, and the thread turns any other text into one
 * failure line.
 */
#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "actions/http_client.h"
#include "base/blocking_queue.h"

namespace gridlume {

namespace {

constexpr std::size_t MOST_WAITING = 64;

// Claims all bytes as handled: a smaller number would make libcurl fail the request. Without this
// function the answer would go to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// Stops a request on its way when Gridlume ends.
int abort_when_stopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

// The failure, or an empty text.
std::string perform(CURL* curl, const HttpAction& request, const std::atomic<bool>& stopping) {
  // Clears the options of the request before, such as its body, but keeps open connections for
  // reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // An empty POST or PUT comes here too, so that it states a length of 0. libcurl does not copy
  // the body, so request must last until the call ends.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(HTTP_TIME_LIMIT).count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Gridlume");
  // libcurl calls the progress function only when this is 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK)
    return *error ? error : curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl counts any complete answer as success, so a 404 is turned into "HTTP 404" here; a 302
  // gives an empty text.
  if (status >= 400) return "HTTP " + std::to_string(status);
  return {};
}

}  // namespace

struct HttpClient::Worker {
  explicit Worker(LogSink sink) : failure(std::move(sink)) {
    thread = std::thread([this] {
      CURL* curl = curl_easy_init();
      while (std::optional<HttpAction> request = waiting.wait()) {
        // Without a handle, requests are still taken from the queue, and each is reported as
        // failed.
        const std::string failed =
            curl ? perform(curl, *request, stopping) : "the HTTP client did not start";
        if (!failed.empty()) failure("action: " + request_text(*request) + ": " + failed);
      }
      if (curl) curl_easy_cleanup(curl);
    });
  }
  ~Worker() {
    // Set first, so that a request on its way is broken off and the join need not last its whole
    // time limit. That request still gives a failure line, so the sink must work until the join.
    stopping.store(true);
    waiting.close(true);
    thread.join();
  }
  LogSink failure;
  std::atomic<bool> stopping{false};
  BlockingQueue<HttpAction> waiting{MOST_WAITING};
  std::thread thread;
};

HttpClient::HttpClient(LogSink failure) {
  // Before the worker's thread: libcurl's set-up is made once, from one thread.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
  worker_ = std::make_unique<Worker>(std::move(failure));
}

HttpClient::~HttpClient() = default;

bool HttpClient::request(HttpAction request) {
  return worker_->waiting.push(std::move(request));
}

}  // namespace gridlume
