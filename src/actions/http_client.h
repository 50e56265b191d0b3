// HTTP requests for actions, each with a time limit, made one after another on a thread of
// their own so that a slow server holds up no other action. The system's well-kept client
// does the work: libcurl, or WinHTTP on Windows.
#pragma once

#include <memory>
#include <string>

#include "base/log.h"
#include "presets/pad_action.h"

namespace gridlume {

class HttpClient {
 public:
  // `failure` takes one line per request that failed: no answer, an error status or the time
  // limit reached.
  explicit HttpClient(LogSink failure);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queues the request (its values already substituted); false when too many are waiting.
  bool request(HttpAction request);

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// "http POST http://host/path": how a failure line names the request.
inline std::string request_text(const HttpAction& request) {
  return "http " + request.method + " " + request.url;
}

}  // namespace gridlume
