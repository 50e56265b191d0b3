// One HTTP request at a time through the system's client (libcurl, or WinHTTP on Windows),
// within HTTP_TIME_LIMIT.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "presets/pad_action.h"

namespace gridlume {

constexpr std::chrono::seconds HTTP_TIME_LIMIT{5};

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Makes the request; the failure (no answer, an error status, the time limit), or "".
  // Given up soon after `stopping` is set.
  std::string perform(const HttpAction& request, const std::atomic<bool>& stopping);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace gridlume
