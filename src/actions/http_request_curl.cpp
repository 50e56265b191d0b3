// HTTP through libcurl, loaded when the first request is made: linked, it and the TLS,
// Kerberos and LDAP libraries it needs (a few MiB resident, a few ms at every start) would be
// in every Gridlume process, also the many that make no request at all.
#include <curl/curl.h>

#include <string>

#include "actions/http_request.h"
#include "base/loaded_library.h"

namespace gridlume {

namespace {

// The functions used, from the loaded library; easy_init is null when it could not be loaded.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  std::string problem;  // why it could not be loaded
};

Curl load_curl() {
  static LoadedLibrary library("libcurl.so.4");
  Curl curl;
  library.take(curl.global_init, "curl_global_init");
  library.take(curl.easy_init, "curl_easy_init");
  library.take(curl.easy_cleanup, "curl_easy_cleanup");
  library.take(curl.easy_reset, "curl_easy_reset");
  library.take(curl.easy_setopt, "curl_easy_setopt");
  library.take(curl.easy_perform, "curl_easy_perform");
  library.take(curl.easy_getinfo, "curl_easy_getinfo");
  library.take(curl.easy_strerror, "curl_easy_strerror");
  if (!library.loaded()) return Curl{.problem = "libcurl: " + library.problem()};
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return Curl{.problem = "libcurl could not be set up"};
  return curl;
}

// Loaded and set up once, before a session's first use on its thread.
const Curl& curl_library() {
  static const Curl curl = load_curl();
  return curl;
}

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

HttpSession::HttpSession() : handle_(std::make_unique<Handle>()) {}

HttpSession::~HttpSession() {
  if (handle_->curl) curl_library().easy_cleanup(handle_->curl);
}

std::string HttpSession::perform(const HttpAction& request, const std::atomic<bool>& stopping) {
  const Curl& library = curl_library();
  if (!library.easy_init) return "the HTTP client did not start: " + library.problem;
  if (!handle_->curl) handle_->curl = library.easy_init();
  CURL* const curl = handle_->curl;
  if (!curl) return "the HTTP client did not start";
  const auto curl_easy_setopt = library.easy_setopt;
  library.easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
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
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (const CURLcode code = library.easy_perform(curl); code != CURLE_OK)
    return *error ? error : library.easy_strerror(code);
  long status = 0;
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return "HTTP " + std::to_string(status);
  return {};
}

}  // namespace gridlume
