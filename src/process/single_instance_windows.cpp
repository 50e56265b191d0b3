// The single instance on Windows: a named mutex in the user's session marks the running copy,
// which answers on a named pipe whose name carries the session and the user's SID. The system
// removes the mutex when its last holder ends in any way, so a crashed copy never blocks the
// next start. The pipe refuses remote clients, and its default security lets only this user
// (and administrators) write to it. The running copy serves starts with the shared loop
// (instance_server.cpp); here is its listener: overlapped pipe instances whose events one
// WaitForMultipleObjects watches, so no start's pipe is ever waited on alone.
#include <windows.h>  // first: the other Windows headers need its definitions

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "base/wide_text.h"
#include "process/instance_server.h"
#include "process/single_instance.h"

namespace gridlume {

namespace {

constexpr DWORD ANSWER_TIMEOUT_MS = INSTANCE_ANSWER_TIMEOUT.count();

// The user a process runs as, as a SID string; empty when it cannot be told.
std::wstring process_user_sid(HANDLE process) {
  HANDLE token = nullptr;
  std::wstring sid;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

std::wstring user_sid() {
  const std::wstring sid = process_user_sid(GetCurrentProcess());
  return sid.empty() ? L"user" : sid;
}

// Whether the process that made the pipe runs as this user.
bool server_is_this_user(HANDLE pipe) {
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
  if (!process) return false;
  const std::wstring sid = process_user_sid(process);
  CloseHandle(process);
  return !sid.empty() && sid == user_sid();
}

std::wstring pipe_name() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\Gridlume-" + std::to_wstring(session) + L"-" + user_sid();
}

std::string last_error_text(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// An event that overlapped operations signal; set while no operation is pending on it.
struct OverlappedEvent {
  OVERLAPPED overlapped{};
  OverlappedEvent() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~OverlappedEvent() {
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
  OverlappedEvent(const OverlappedEvent&) = delete;
  OverlappedEvent& operator=(const OverlappedEvent&) = delete;
  HANDLE event() const { return overlapped.hEvent; }
};

// Waits for the pending operation on `pipe` until `deadline`; cancels it when it is not done.
bool finish_by(HANDLE pipe, OverlappedEvent& operation, DWORD& transferred,
               InstanceClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - InstanceClock::now());
  const DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
  if (WaitForSingleObject(operation.event(), wait) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &operation.overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &operation.overlapped, &transferred, FALSE);
}

// One start's pipe instance; a read is always pending on it, whose event tells the wait.
class PipeConnection final : public InstanceConnection {
 public:
  explicit PipeConnection(HANDLE pipe) : pipe_(pipe) { start_read(); }
  ~PipeConnection() override {
    CancelIo(pipe_);
    DWORD ignored = 0;
    if (reading_) GetOverlappedResult(pipe_, &read_.overlapped, &ignored, TRUE);
    // Closed, not disconnected: the start can still read an answer that is on its way.
    CloseHandle(pipe_);
  }

  bool receive(std::string& received) override {
    if (!reading_) return false;
    DWORD got = 0;
    if (!GetOverlappedResult(pipe_, &read_.overlapped, &got, FALSE)) {
      reading_ = GetLastError() == ERROR_IO_INCOMPLETE;
      return reading_;
    }
    received.append(buffer_, got);
    start_read();
    return reading_;
  }

  void send(const std::string& bytes, InstanceClock::time_point deadline) override {
    OverlappedEvent write;
    DWORD written = 0;
    if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                   &write.overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return;
    finish_by(pipe_, write, written, deadline);
  }

  HANDLE event() const { return read_.event(); }

 private:
  void start_read() {
    // Done at once or not: either way the event is set when it is, and receive takes it.
    reading_ = ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &read_.overlapped) ||
               GetLastError() == ERROR_IO_PENDING;
  }

  HANDLE pipe_;
  OverlappedEvent read_;
  bool reading_ = false;
  char buffer_[4096];
};

class PipeListener final : public InstanceListener {
 public:
  // Holds `mutex` (this copy's mark) for as long as it lives.
  PipeListener(HANDLE mutex, std::wstring name, HANDLE first_pipe)
      : mutex_(mutex), name_(std::move(name)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    listen_on(first_pipe);
  }
  ~PipeListener() override {
    if (waiting_ != INVALID_HANDLE_VALUE) {
      CancelIo(waiting_);
      DWORD ignored = 0;
      GetOverlappedResult(waiting_, &connect_.overlapped, &ignored, TRUE);
      CloseHandle(waiting_);
    }
    if (stop_) CloseHandle(stop_);
    CloseHandle(mutex_);
  }

  // The pipe's first instance, made before the listener so that a name taken by someone else
  // is found at once: none then.
  static HANDLE make_pipe(const std::wstring& name, bool first) {
    return CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 4096, 4096, ANSWER_TIMEOUT_MS, nullptr);
  }

  Woken wait(std::span<InstanceConnection* const> open,
             InstanceClock::time_point deadline) override {
    if (waiting_ == INVALID_HANDLE_VALUE) listen_on(make_pipe(name_, false));
    std::vector<HANDLE> events = {stop_};
    if (waiting_ != INVALID_HANDLE_VALUE) events.push_back(connect_.event());
    for (InstanceConnection* connection : open)
      events.push_back(static_cast<PipeConnection*>(connection)->event());
    DWORD timeout = INFINITE;
    if (deadline != InstanceClock::time_point::max()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - InstanceClock::now());
      timeout = static_cast<DWORD>(std::max<long long>(0, left.count()));
    }
    // No pipe instance could be made: tried again a little later.
    if (waiting_ == INVALID_HANDLE_VALUE) timeout = std::min<DWORD>(timeout, 100);
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, timeout);
    const auto is_set = [](HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
    Woken woken;
    woken.stop = is_set(stop_);
    woken.incoming = waiting_ != INVALID_HANDLE_VALUE && is_set(connect_.event());
    for (InstanceConnection* connection : open)
      woken.receivable.push_back(is_set(static_cast<PipeConnection*>(connection)->event()));
    return woken;
  }

  std::unique_ptr<InstanceConnection> accept() override {
    DWORD ignored = 0;
    const HANDLE pipe = std::exchange(waiting_, INVALID_HANDLE_VALUE);
    const bool connected = GetOverlappedResult(pipe, &connect_.overlapped, &ignored, FALSE) ||
                           GetLastError() == ERROR_PIPE_CONNECTED;
    ResetEvent(connect_.event());
    listen_on(make_pipe(name_, false));
    if (!connected) {
      CloseHandle(pipe);
      return nullptr;
    }
    return std::make_unique<PipeConnection>(pipe);
  }

  void stop() override { SetEvent(stop_); }

 private:
  // Starts waiting for a start on `pipe` (none: tried again by the next wait).
  void listen_on(HANDLE pipe) {
    waiting_ = pipe;
    if (pipe == INVALID_HANDLE_VALUE) return;
    if (ConnectNamedPipe(pipe, &connect_.overlapped)) {
      SetEvent(connect_.event());
      return;
    }
    switch (GetLastError()) {
      case ERROR_IO_PENDING:
        return;
      case ERROR_PIPE_CONNECTED:  // connected between the two calls: ready now
        SetEvent(connect_.event());
        return;
      default:
        CloseHandle(pipe);
        waiting_ = INVALID_HANDLE_VALUE;
    }
  }

  HANDLE mutex_;
  std::wstring name_;
  HANDLE stop_;
  HANDLE waiting_ = INVALID_HANDLE_VALUE;  // the instance the next start connects to
  OverlappedEvent connect_;
};

}  // namespace

InstanceClaim claim_instance() {
  InstanceClaim claim;
  const std::wstring name = L"Local\\Gridlume-" + user_sid();
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!mutex) {
    claim.problem = last_error_text("CreateMutex");
    return claim;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    claim.other_running = true;
    return claim;
  }
  claim.only_copy = true;
  const std::wstring pipe = pipe_name();
  const HANDLE first = PipeListener::make_pipe(pipe, true);
  if (first == INVALID_HANDLE_VALUE) {
    // The mutex stays held for the rest of the run: later starts still find this copy.
    claim.problem = last_error_text("CreateNamedPipe");
    return claim;
  }
  claim.server =
      std::make_unique<ServingInstance>(std::make_unique<PipeListener>(mutex, pipe, first));
  return claim;
}

namespace {

// A start's pipe, overlapped, so that each read and write has the answer's deadline: a stopped
// copy's pipe instance connects, and then nothing comes.
class PipeChannel final : public InstanceChannel {
 public:
  explicit PipeChannel(HANDLE pipe) : pipe_(pipe) {}
  ~PipeChannel() override { CloseHandle(pipe_); }
  bool send(std::string_view bytes, InstanceClock::time_point deadline) override {
    while (!bytes.empty()) {
      OverlappedEvent write;
      DWORD written = 0;
      if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                     &write.overlapped) &&
          GetLastError() != ERROR_IO_PENDING)
        return false;
      if (!finish_by(pipe_, write, written, deadline)) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }
  bool receive(std::string& received, InstanceClock::time_point deadline) override {
    OverlappedEvent read;
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe_, buffer, sizeof buffer, nullptr, &read.overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    if (!finish_by(pipe_, read, got, deadline) || got == 0) return false;
    received.append(buffer, got);
    return true;
  }

 private:
  const HANDLE pipe_;
};

}  // namespace

Result<OpenedChannel> open_instance_channel() {
  const std::wstring name = pipe_name();
  const auto give_up = InstanceClock::now() + INSTANCE_CONNECT_PATIENCE;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The running copy may still be starting, or answering another start.
  while (true) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (InstanceClock::now() >= give_up)
      return fail("the running Gridlume cannot be reached (Windows error " + std::to_string(error) +
                  ")");
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 100);
    } else {
      Sleep(20);
    }
  }
  auto channel = std::make_unique<PipeChannel>(pipe);
  // Whoever made the pipe must be this user, and Gridlume.
  if (!server_is_this_user(pipe)) return fail(not_gridlume("its pipe"));
  return OpenedChannel{std::move(channel), "its pipe"};
}

}  // namespace gridlume
