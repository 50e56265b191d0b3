/*
 * Keeps a connected socket per destination and holds datagrams back until there is one. send puts
 * the name in questions_, the lookup thread resolves it and leaves the socket in answers_, and
 * deliver_looked_up moves it into destinations_ and sends what waited. Both queues and stopping_
 * are shared under mutex_; destinations_ has no lock, so send and deliver_looked_up must run on
 * one thread.
 */
#include "actions/osc_destinations.h"

#include "base/osc_endpoint.h"

namespace gridlume {

OscDestinations::OscDestinations(std::function<void()> looked_up)
    : looked_up_(std::move(looked_up)), thread_([this] { look_up(); }) {}

OscDestinations::~OscDestinations() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  asked_.notify_all();
  thread_.join();  // a lookup on its way is waited for: the system's own time limit
}

void OscDestinations::send(const std::string& to, std::vector<char> datagram,
                           const std::string& failed, const LogSink& failure) {
  Destination& destination = destinations_[to];
  if (destination.socket) {
    const Status sent = destination.socket->send(datagram);
    if (sent) return;
    destination.socket.reset();  // looked up again next time: the name may point elsewhere now
    return failure(failed + sent.error());
  }
  if (destination.waiting.size() >= MOST_WAITING)
    return failure(failed + "dropped: " + std::to_string(MOST_WAITING) +
                   " messages wait for its name to be looked up");
  destination.waiting.emplace_back(std::move(datagram), failed);
  // The first waiting message asks; later ones just wait with it, so a destination has one
  // question open at a time.
  if (std::exchange(destination.looking_up, true)) return;
  {
    std::lock_guard lock(mutex_);
    questions_.push_back(to);
  }
  asked_.notify_one();
}

void OscDestinations::deliver_looked_up(const LogSink& failure) {
  std::vector<Answer> answers;
  {
    std::lock_guard lock(mutex_);
    answers.swap(answers_);
  }
  for (Answer& answer : answers) {
    Destination& destination = destinations_[answer.to];
    destination.looking_up = false;
    // Taken out first because send may fill destination.waiting again: if the new socket fails on
    // the first of three messages, the other two wait for a fresh lookup.
    auto waiting = std::exchange(destination.waiting, {});
    if (!answer.socket) {
      // Each waiting message is said once; the next one fired asks again.
      for (const auto& [datagram, failed] : waiting) failure(failed + answer.socket.error());
      continue;
    }
    destination.socket = std::move(answer.socket).value();
    for (auto& [datagram, failed] : waiting) send(answer.to, std::move(datagram), failed, failure);
  }
}

void OscDestinations::look_up() {
  std::unique_lock lock(mutex_);
  while (true) {
    asked_.wait(lock, [&] { return stopping_ || !questions_.empty(); });
    if (stopping_) return;
    const std::string to = std::move(questions_.front());
    questions_.pop_front();
    // Held during a slow lookup, the lock would block send.
    lock.unlock();
    const Result<OscEndpoint> endpoint = parse_osc_destination(to);
    Result<DatagramSocket> socket =
        endpoint ? DatagramSocket::connect(endpoint.value().host, endpoint.value().port)
                 : Result<DatagramSocket>(fail(endpoint.error()));
    lock.lock();
    answers_.push_back({to, std::move(socket)});
    // Released before the callback, so that deliver_looked_up can take mutex_ as soon as it is
    // called.
    lock.unlock();
    looked_up_();
    lock.lock();
  }
}

}  // namespace gridlume
