// Where OSC actions send: one connected socket per destination. A destination's name is looked
// up on a thread of its own, once, and again only after a send to it failed, so a name server
// that does not answer holds up no other action; what is fired meanwhile waits for the answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/datagram_socket.h"
#include "base/log.h"
#include "base/result.h"

namespace gridlume {

class OscDestinations {
 public:
  // At most this many datagrams wait for one destination's lookup; more are dropped.
  static constexpr std::size_t MOST_WAITING = 16;

  // `looked_up` runs on the lookup thread when an answer is there, to wake the caller, which
  // then calls deliver_looked_up.
  explicit OscDestinations(std::function<void()> looked_up);
  ~OscDestinations();
  OscDestinations(const OscDestinations&) = delete;
  OscDestinations& operator=(const OscDestinations&) = delete;

  // Sends `datagram` to `to` ("HOST:PORT"), now or once its name is looked up. `failure` takes
  // the reason of each failure: `failed` put before it.
  void send(const std::string& to, std::vector<char> datagram, const std::string& failed,
            const LogSink& failure);
  // Sends what waited for the lookups that have finished, or says why it cannot be sent.
  void deliver_looked_up(const LogSink& failure);

 private:
  struct Destination {
    std::optional<DatagramSocket> socket;
    bool looking_up = false;
    std::vector<std::pair<std::vector<char>, std::string>> waiting;  // datagram, failure prefix
  };
  struct Answer {
    std::string to;
    Result<DatagramSocket> socket;
  };
  void look_up();

  std::function<void()> looked_up_;
  std::map<std::string, Destination> destinations_;  // the caller's thread's own
  std::mutex mutex_;
  std::condition_variable asked_;
  std::deque<std::string> questions_;  // under mutex_
  std::vector<Answer> answers_;        // under mutex_
  bool stopping_ = false;              // under mutex_
  std::thread thread_;
};

}  // namespace gridlume
