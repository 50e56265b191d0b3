// HTTP requests for actions, each with a time limit, made on threads of their own so that a
// slow server holds up no other action: one queue per host, a few hosts at a time. The
// system's well-kept client does the work: libcurl, or WinHTTP on Windows.
#pragma once

#include <memory>
#include <string>

#include "base/log.h"
#include "presets/pad_action.h"

namespace gridlume {

// How many requests are on their way at once, each to another host.
constexpr int HTTP_AT_ONCE = 4;

class HttpClient {
 public:
  // `failure` takes one line per request that failed: no answer, an error status or the time
  // limit reached.
  explicit HttpClient(LogSink failure);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queues the request (its values already substituted); false when too many are waiting,
  // in all or for its host.
  bool request(HttpAction request);

 private:
  struct Workers;
  std::unique_ptr<Workers> workers_;
};

// "http POST http://host/path": how a failure line names the request.
inline std::string request_text(const HttpAction& request) {
  return "http " + request.method + " " + request.url;
}

}  // namespace gridlume
