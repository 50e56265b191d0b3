#include "process/instance_server.h"

#include <algorithm>

namespace gridlume {

namespace {

using namespace std::chrono_literals;

constexpr auto REQUEST_ARRIVAL_LIMIT = 1s;
// At most this many wait for their request; a newer one takes the place of the one that has
// waited longest, so connections that send nothing never lock out a start.
constexpr std::size_t OPEN_CONNECTION_LIMIT = 16;
constexpr auto ANSWER_SEND_LIMIT = 100ms;

struct OpenConnection {
  std::unique_ptr<InstanceConnection> connection;
  std::string received;
  InstanceClock::time_point give_up;
};

// Reads what arrived on one connection; true when it is done with (answered, refused, gone).
bool serve_one(OpenConnection& open, const InstanceHandler& handler) {
  const bool open_still = open.connection->receive(open.received);
  bool refused = false;
  if (const std::optional<std::string> payload = complete_instance_frame(open.received, refused)) {
    if (const std::optional<InstanceAnswer> answer = answer_instance_request(*payload, handler)) {
      open.connection->send(instance_frame(answer->text), InstanceClock::now() + ANSWER_SEND_LIMIT);
      if (answer->then) answer->then();
    }
    return true;
  }
  return refused || !open_still;
}

void serve_connections(InstanceListener& listener, const InstanceHandler& handler) {
  std::vector<OpenConnection> open;
  while (true) {
    std::vector<InstanceConnection*> connections;
    InstanceClock::time_point deadline = InstanceClock::time_point::max();
    for (const OpenConnection& each : open) {
      connections.push_back(each.connection.get());
      deadline = std::min(deadline, each.give_up);
    }
    const InstanceListener::Woken woken = listener.wait(connections, deadline);
    if (woken.stop) return;
    for (std::size_t index = open.size(); index-- > 0;) {
      const bool done = woken.receivable.at(index) && serve_one(open[index], handler);
      if (done || InstanceClock::now() >= open[index].give_up)
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (woken.incoming) {
      std::unique_ptr<InstanceConnection> connection = listener.accept();
      if (connection) {
        if (open.size() >= OPEN_CONNECTION_LIMIT) open.erase(open.begin());
        connection->send(instance_frame(INSTANCE_GREETING),
                         InstanceClock::now() + ANSWER_SEND_LIMIT);
        open.push_back({std::move(connection), {}, InstanceClock::now() + REQUEST_ARRIVAL_LIMIT});
      }
    }
  }
}

}  // namespace

ServingInstance::~ServingInstance() {
  if (!thread_.joinable()) return;
  // The loop leaves only on a stop, so joining first would wait forever.
  listener_->stop();
  thread_.join();
}

void ServingInstance::serve(InstanceHandler handler) {
  thread_ =
      std::thread([this, handler = std::move(handler)] { serve_connections(*listener_, handler); });
}

}  // namespace gridlume
