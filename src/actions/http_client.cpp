#include "actions/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "actions/http_request.h"

namespace gridlume {

namespace {

constexpr std::size_t MOST_WAITING = 64;
constexpr std::size_t MOST_WAITING_PER_HOST = 16;

// The host (and port) of a URL, in lower case: what requests are queued by.
std::string http_host(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  std::string host(url.substr(start, end == std::string_view::npos ? url.npos : end - start));
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

}  // namespace

// One queue per host, served by HTTP_AT_ONCE threads: a host has at most one request on its
// way, so a server that never answers holds one thread and its own queue, and the other hosts
// go on through the rest.
struct HttpClient::Workers {
  explicit Workers(LogSink sink) : failure(std::move(sink)) {
    // The sessions are made here, on the thread that makes the client (libcurl's set-up).
    for (int i = 0; i < HTTP_AT_ONCE; ++i) sessions.push_back(std::make_unique<HttpSession>());
    for (int i = 0; i < HTTP_AT_ONCE; ++i) threads.emplace_back([this, i] { work(*sessions[i]); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex);
      stopping.store(true);
      queues.clear();
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  bool push(HttpAction request) {
    std::string host = http_host(request.url);
    {
      std::lock_guard lock(mutex);
      std::deque<HttpAction>& queue = queues[host];
      if (stopping || waiting >= MOST_WAITING || queue.size() >= MOST_WAITING_PER_HOST) {
        if (queue.empty()) queues.erase(host);
        return false;
      }
      queue.push_back(std::move(request));
      ++waiting;
    }
    changed.notify_one();
    return true;
  }

  // The next host after the last one served that has a request waiting and none on its way.
  std::map<std::string, std::deque<HttpAction>>::iterator next_host() {
    const auto ready = [&](const auto& entry) {
      return !entry.second.empty() && !on_the_way.contains(entry.first);
    };
    auto found = std::find_if(queues.upper_bound(last_served), queues.end(), ready);
    if (found == queues.end()) found = std::find_if(queues.begin(), queues.end(), ready);
    return found;
  }

  void work(HttpSession& session) {
    std::unique_lock lock(mutex);
    while (true) {
      auto host = queues.end();
      changed.wait(lock, [&] { return stopping || (host = next_host()) != queues.end(); });
      if (stopping) return;
      const std::string name = host->first;
      HttpAction request = std::move(host->second.front());
      host->second.pop_front();
      --waiting;
      on_the_way.insert(name);
      last_served = name;
      lock.unlock();
      const std::string failed = session.perform(request, stopping);
      if (!failed.empty()) failure("action: " + request_text(request) + ": " + failed);
      lock.lock();
      on_the_way.erase(name);
      if (const auto queue = queues.find(name); queue != queues.end() && queue->second.empty())
        queues.erase(queue);
      changed.notify_all();
    }
  }

  LogSink failure;
  std::vector<std::unique_ptr<HttpSession>> sessions;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::deque<HttpAction>> queues;  // by host, under mutex
  std::set<std::string> on_the_way;                      // hosts being asked, under mutex
  std::string last_served;                               // under mutex
  std::size_t waiting = 0;                               // under mutex
  std::vector<std::thread> threads;                      // last: they use the above
};

HttpClient::HttpClient(LogSink failure) : workers_(std::make_unique<Workers>(std::move(failure))) {}

HttpClient::~HttpClient() = default;

bool HttpClient::request(HttpAction request) {
  return workers_->push(std::move(request));
}

}  // namespace gridlume
