/*
 * Makes a synchronous WinHTTP request and turns its outcome into an error text or an empty string.
 * The session handle is opened once and kept, while the connection and request handles are made
 * anew for a request and closed when perform returns. A request passes through splitting the URL,
 * connecting, opening, sending and receiving, and the first step that fails decides the text.
 */
#include <windows.h>
#include <winhttp.h>

#include "actions/http_request.h"
#include "base/wide_text.h"

namespace gridlume {

namespace {

// Owns one WinHTTP handle, which may be null after a failed open. Copying is deleted because two
// owners would close the same handle twice.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

std::string failure_text(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "timed out after " + std::to_string(HTTP_TIME_LIMIT.count()) + " seconds";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "cannot find the host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was lost";
    default:
      return "WinHTTP error " + std::to_string(error);
  }
}

}  // namespace

struct HttpSession::Handle {
  InternetHandle session{WinHttpOpen(L"Gridlume", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
};

HttpSession::HttpSession() : handle_(std::make_unique<Handle>()) {
  if (handle_->session) {
    // 5 seconds become 5000 ms, given separately to name resolution, connecting, sending and
    // receiving.
    const int limit = static_cast<int>(std::chrono::milliseconds(HTTP_TIME_LIMIT).count());
    WinHttpSetTimeouts(handle_->session.get(), limit, limit, limit, limit);
  }
}

// Defaulted here rather than in the header, because unique_ptr needs the complete Handle to delete
// it.
HttpSession::~HttpSession() = default;

std::string HttpSession::perform(const HttpAction& request, const std::atomic<bool>& stopping) {
  if (!handle_->session) return "the HTTP client did not start";
  if (stopping.load()) return {};
  const std::wstring url = to_utf16(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into url instead of copying.
  // The parts are not zero-terminated, so they are copied out by length below, and url must
  // outlive them.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return "not a URL";
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const InternetHandle connection(
      WinHttpConnect(handle_->session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failure_text(GetLastError());
  const InternetHandle call(WinHttpOpenRequest(
      connection.get(), to_utf16(request.method).c_str(), path.empty() ? L"/" : path.c_str(),
      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!call) return failure_text(GetLastError());
  const auto body_size = static_cast<DWORD>(request.body.size());
  // Both lengths are the body's size, so the whole body goes with this call. The response is
  // awaited only if sending succeeded, which keeps the last error that of the step that failed.
  if (!WinHttpSendRequest(call.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          const_cast<char*>(request.body.data()), body_size, body_size, 0) ||
      !WinHttpReceiveResponse(call.get(), nullptr))
    return failure_text(GetLastError());
  DWORD status = 0, size = sizeof status;
  // The number flag makes WinHTTP write a DWORD instead of the status as text.
  WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status >= 400) return "HTTP " + std::to_string(status);
  return {};
}

}  // namespace gridlume
