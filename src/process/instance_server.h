// The running copy's server, one loop for every platform: it answers later starts from a
// thread of its own and never waits on one of them. A request must arrive whole within a
// second of its connection, and a bounded number of connections are open at once. The
// platform parts (single_instance_posix.cpp, single_instance_windows.cpp) give it a listener
// and its connections, and a start its channel to the running copy.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/single_instance.h"

namespace gridlume {

using InstanceClock = std::chrono::steady_clock;

// One start's connection; closed when destroyed.
class InstanceConnection {
 public:
  virtual ~InstanceConnection() = default;
  // Appends what has arrived since the last call; false when the start closed its end or the
  // connection failed.
  virtual bool receive(std::string& received) = 0;
  // Sends all of `bytes`, giving up at `deadline`.
  virtual void send(const std::string& bytes, InstanceClock::time_point deadline) = 0;
};

// Where starts connect. Holds what marks this copy as the running one for as long as it lives.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  struct Woken {
    bool stop = false;
    bool incoming = false;
    std::vector<bool> receivable;  // per connection of `open`, in order
  };
  // Waits until stop() is called, a start connects, one of `open` (all made by this
  // listener) has something to receive or has closed, or `deadline` passes.
  virtual Woken wait(std::span<InstanceConnection* const> open,
                     InstanceClock::time_point deadline) = 0;
  // The start that connected, or none (it went, or it is another user's).
  virtual std::unique_ptr<InstanceConnection> accept() = 0;
  // From any thread: the current and every later wait returns with `stop`.
  virtual void stop() = 0;
};

// A start's end of a connection to the running copy; closed when destroyed. The start's side
// (instance_client.cpp) is one for every platform, over this channel.
class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  // Sends all of `bytes`, giving up at `deadline`.
  virtual bool send(std::string_view bytes, InstanceClock::time_point deadline) = 0;
  // Appends what arrives, once something has or `deadline` passed; false when nothing came
  // in time, the copy closed its end or the connection failed.
  virtual bool receive(std::string& received, InstanceClock::time_point deadline) = 0;
};

// The running copy may still be starting (it holds its lock before it listens), or be busy:
// a start tries to connect for this long.
constexpr std::chrono::milliseconds INSTANCE_CONNECT_PATIENCE{1000};
// Connects to where the running copy listens and checks that the listener is this user's:
// the channel and the listener's name for messages, or why it cannot be reached.
struct OpenedChannel {
  std::unique_ptr<InstanceChannel> channel;
  std::string listener;
};
Result<OpenedChannel> open_instance_channel();

class ServingInstance final : public InstanceServer {
 public:
  explicit ServingInstance(std::unique_ptr<InstanceListener> listener)
      : listener_(std::move(listener)) {}
  ~ServingInstance() override;
  void serve(InstanceHandler handler) override;

 private:
  std::unique_ptr<InstanceListener> listener_;
  std::thread thread_;
};

}  // namespace gridlume
