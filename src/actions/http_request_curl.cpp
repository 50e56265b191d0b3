/*
 * Runs a blocking libcurl transfer on one easy handle that lives as long as the session, and turns
 * the outcome into an error text or an empty string. A request first clears the options left by
 * the one before, then sets its own. While the transfer runs, libcurl hands response data to
 * discard and polls abort_when_stopping, whose nonzero result ends it with an error.
 */
#include <curl/curl.h>

#include "actions/http_request.h"

namespace gridlume {

namespace {

// Reports all bytes as taken, because libcurl treats a smaller count as a write error. Without
// this callback the response would go to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// Stops a request on its way when Gridlume ends.
int abort_when_stopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

}  // namespace

struct HttpSession::Handle {
  CURL* curl = nullptr;
};

HttpSession::HttpSession() : handle_(std::make_unique<Handle>()) {
  // libcurl's set-up is made once, before a session's first use on its thread.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (ready) handle_->curl = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (handle_->curl) curl_easy_cleanup(handle_->curl);
}

std::string HttpSession::perform(const HttpAction& request, const std::atomic<bool>& stopping) {
  CURL* const curl = handle_->curl;
  if (!curl) return "the HTTP client did not start";
  // Open connections survive the reset, so a later request to the same host can reuse one.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    // The explicit size lets a body hold zero bytes. libcurl keeps only the pointer, so the body
    // must live until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(HTTP_TIME_LIMIT).count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Gridlume");
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK)
    return *error ? error : curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not follow redirects by default: a 302 counts as success here, a 404 gives "HTTP
  // 404".
  if (status >= 400) return "HTTP " + std::to_string(status);
  return {};
}

}  // namespace gridlume
