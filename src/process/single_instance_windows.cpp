// The single instance on Windows: a named mutex in the user's session marks the running copy,
// which answers on a named pipe whose name carries the session and the user's SID. The system
// removes the mutex when its last holder ends in any way, so a crashed copy never blocks the
// next start. The pipe refuses remote clients, and its default security lets only this user
// (and administrators) write to it.
#include <windows.h>  // first: the other Windows headers need its definitions

#include <sddl.h>

#include <thread>

#include "base/wide_text.h"
#include "process/single_instance.h"

namespace gridlume {

namespace {

constexpr DWORD ANSWER_TIMEOUT_MS = INSTANCE_ANSWER_TIMEOUT.count();
constexpr DWORD CONNECT_PATIENCE_MS = 1000;

std::wstring user_sid() {
  HANDLE token = nullptr;
  std::wstring sid = L"user";
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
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

std::wstring pipe_name() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\Gridlume-" + std::to_wstring(session) + L"-" + user_sid();
}

std::string last_error_text(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

bool write_all(HANDLE pipe, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<std::string> read_frame(HANDLE pipe) {
  return read_instance_frame([pipe](char* buffer, std::size_t size) {
    while (size > 0) {
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), &got, nullptr) || got == 0)
        return false;
      buffer += got;
      size -= got;
    }
    return true;
  });
}

class PipeServer : public InstanceServer {
 public:
  explicit PipeServer(HANDLE mutex) : mutex_(mutex) {}
  ~PipeServer() override {
    if (!serving_) CloseHandle(mutex_);  // the thread keeps it for the rest of the run
  }

  void serve(InstanceHandler handler) override {
    serving_ = true;
    std::thread([name = pipe_name(), handler = std::move(handler)] {
      bool first = true;
      while (true) {
        const HANDLE pipe = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, 4096, 4096, ANSWER_TIMEOUT_MS, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
          if (first) return;  // the name is taken by someone else: answer nobody
          Sleep(100);
          continue;
        }
        first = false;
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
          const std::optional<std::string> payload = read_frame(pipe);
          const std::optional<std::string> answer =
              payload ? answer_instance_request(*payload, handler) : std::nullopt;
          if (answer && write_all(pipe, instance_frame(*answer))) FlushFileBuffers(pipe);
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
      }
    }).detach();
  }

 private:
  HANDLE mutex_;
  bool serving_ = false;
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
  claim.server = std::make_unique<PipeServer>(mutex);
  claim.only_copy = true;
  return claim;
}

Result<std::string> send_to_running_instance(const InstanceRequest& request) {
  const std::wstring name = pipe_name();
  const ULONGLONG give_up = GetTickCount64() + CONNECT_PATIENCE_MS;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The running copy may still be starting, or answering another start.
  while (true) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (GetTickCount64() >= give_up)
      return fail("the running Gridlume cannot be reached (Windows error " + std::to_string(error) +
                  ")");
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 100);
    } else {
      Sleep(20);
    }
  }
  InstanceRequest expiring = request;
  expiring.expires_ms = steady_clock_ms() + INSTANCE_REQUEST_LIFETIME.count();
  std::optional<std::string> answer;
  if (write_all(pipe, instance_frame(encode_request(expiring)))) answer = read_frame(pipe);
  CloseHandle(pipe);
  if (!answer) return fail("the running Gridlume did not answer");
  return *answer;
}

}  // namespace gridlume
