// 2,000 small GETs at concurrency 8 through ns::URLConnection, against the same requests through a
// plain libcurl multi loop, in the same process against the same loopback server. Both sides keep
// at most 6 connections to the host, the limit the platform layer applies to every host. Prints
// requests per second, p50/p99 latency and the ratio of the wall times (ours / plain libcurl).
// Then transfers that trickle (a small piece of body every 10 ms each, 4 and 16 at once): the CPU
// time the network thread spends on them against a plain libcurl multi loop's thread on the same.
#include <curl/curl.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/RunLoop.h"
#include "Foundation/URLConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
// Used both as the request count for each measured run and, in print, as the numerator of requests
// per second.
constexpr int kRequests = 2000;
// How many requests each side keeps in flight at once: plainCurl has this many slots, and
// throughConnections starts this many before the run loop refills them.
constexpr int kConcurrency = 8;
// This is below kConcurrency, so about two of the eight requests in flight wait for a free
// connection to the single loopback host on both sides.
constexpr long kConnectionsPerHost = 6;

// CPU time of the calling thread only; trickleThroughCurl calls it from inside its own thread so
// that no earlier work is counted.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The folder in /proc of this process's thread of that name.
std::string threadFolder(const std::string& name) {
  // The last thread whose name matches wins; when none matches or the folder cannot be opened, the
  // empty string is returned and the readers below then yield 0.
  DIR* tasks = ::opendir("/proc/self/task");
  std::string found;
  while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    // The kernel stores a thread's name in comm without the newline that getline strips, so it
    // compares equal to the name given to pthread_setname_np.
    std::getline(std::ifstream(folder + "/comm"), comm);
    if (comm == name) found = folder;
  }
  if (tasks) ::closedir(tasks);
  return found;
}

// CPU time of a thread, from the kernel's scheduler statistics.
double threadSeconds(const std::string& folder) {
  double nanoseconds = 0;
  // The first field of schedstat is the thread's time on the CPU in nanoseconds; only that field
  // is read, and a missing file leaves 0.
  std::ifstream(folder + "/schedstat") >> nanoseconds;
  return nanoseconds / 1e9;
}

// How many times a thread went to sleep and was woken.
long threadSleeps(const std::string& folder) {
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) return std::atol(line.c_str() + 24);
  return 0;
}

// The figures of one measured run on either side.
struct Run {
  double seconds = 0;
  std::vector<double> latencies;  // seconds, one per request
  std::size_t bytes = 0;
  // Ours only: a request's CPU time on the network thread and the delegate's, and how many times
  // the two went to sleep (and were woken) for it.
  double networkSeconds = 0, delegateSeconds = 0, sleeps = 0;
};

// Nearest rank after rounding p*(n-1): for 2000 latencies, p=0.5 picks index 1000 and p=0.99 picks
// 1979.01+0.5 → 1979. The vector is taken by value so sorting leaves the caller's copy as it was.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Each request gets its own id, but the /item handler ignores it and always sends the same body.
std::string urlFor(int port, int i) {
  return "http://127.0.0.1:" + std::to_string(port) + "/item?id=" + std::to_string(i);
}

// The baseline: one thread, one multi handle, a handle per request slot reused for the next request.
Run plainCurl(int port, int count) {
  // A request slot: its easy handle lives for the whole run and is reused for every request the
  // slot carries.
  struct Slot {
    CURL* easy = nullptr;
    std::string body;
    Clock::time_point started;
  };
  Run run;
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
  std::vector<Slot> slots(kConcurrency);
  // The unary + turns the captureless lambda into a plain function pointer, which libcurl's
  // variadic setopt needs for a C callback.
  auto write = +[](char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<Slot*>(user)->body.append(data, size * n);
    return size * n;
  };
  int next = 0, done = 0;
  // Options set on first use stay on the handle; each later use changes only the URL, empties the
  // body and restarts the clock.
  auto launch = [&](Slot& slot) {
    if (!slot.easy) {
      slot.easy = curl_easy_init();
      curl_easy_setopt(slot.easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, write);
      curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot);
      curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
      // The same request as the platform layer sends: compressed bodies accepted.
      curl_easy_setopt(slot.easy, CURLOPT_ACCEPT_ENCODING, "");
    }
    // libcurl copies the URL string, so this local string may go out of scope after the setopt.
    std::string url = urlFor(port, next++);
    curl_easy_setopt(slot.easy, CURLOPT_URL, url.c_str());
    slot.body.clear();
    slot.started = Clock::now();
    // A handle removed from the multi handle can be added again, which starts a new transfer on
    // it.
    curl_multi_add_handle(multi, slot.easy);
  };
  auto start = Clock::now();
  // Fills at most kConcurrency slots; when count is smaller, the remaining slots keep a null
  // handle.
  for (auto& slot : slots)
    if (next < count) launch(slot);
  while (done < count) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    // Each finished transfer frees its slot, which starts the next request at once, so eight stay
    // in flight until the requests run out.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Slot* slot = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
      // The handle has to leave the multi handle before launch can add it again.
      curl_multi_remove_handle(multi, slot->easy);
      // Latency runs from launch to the moment this loop notices the completion, so time spent
      // waiting in poll is included.
      run.latencies.push_back(std::chrono::duration<double>(Clock::now() - slot->started).count());
      run.bytes += slot->body.size();
      ++done;
      if (next < count) launch(*slot);
    }
    // Waits for socket activity for at most a second; once every request is done there is nothing
    // left to wait for.
    if (done < count) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Slots that were never launched still hold a null handle and are skipped.
  for (auto& slot : slots)
    if (slot.easy) curl_easy_cleanup(slot.easy);
  curl_multi_cleanup(multi);
  return run;
}

// Ours: connections whose delegate (this thread's run loop) starts the next request as one ends.
struct Loader : ns::URLConnectionDelegate, std::enable_shared_from_this<Loader> {
  // next counts requests started and done counts requests ended, whether they finished or failed;
  // the run ends when done reaches count.
  int port = 0, count = 0, next = 0, done = 0;
  Run run;
  struct Pending {
    Clock::time_point started;
    std::string body;
  };
  // Holds at most kConcurrency entries, so a linear search by raw connection pointer is cheap.
  std::vector<std::pair<const ns::URLConnection*, Pending>> inFlight;

  Pending* find(const ns::URLConnection* c) {
    for (auto& [key, pending] : inFlight)
      if (key == c) return &pending;
    return nullptr;
  }
  // shared_from_this requires the loader to be owned by a shared_ptr, which is why
  // throughConnections creates it with make_shared.
  void launch() {
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(urlFor(port, next++)));
    auto connection = std::make_shared<ns::URLConnection>();
    // The entry is recorded before the request starts, so its clock covers setup and any callback
    // can find it.
    inFlight.push_back({connection.get(), {Clock::now(), {}}});
    connection->initWithRequest(request, shared_from_this(), true);
  }
  void connectionDidReceiveData(const ns::URLConnectionPtr& c, const ns::Data& data) override {
    // Data for a connection that is not in flight is dropped.
    if (auto* p = find(c.get())) p->body.append(data.view());
  }
  // Shared by success and failure, so a failed request still counts toward done, the loop still
  // ends, and its latency is recorded.
  void end(const ns::URLConnectionPtr& c) {
    auto it =
        std::find_if(inFlight.begin(), inFlight.end(), [&](const auto& e) { return e.first == c.get(); });
    if (it == inFlight.end()) return;
    run.latencies.push_back(std::chrono::duration<double>(Clock::now() - it->second.started).count());
    run.bytes += it->second.body.size();
    inFlight.erase(it);
    ++done;
    if (next < count) launch();
  }
  void connectionDidFinishLoading(const ns::URLConnectionPtr& c) override { end(c); }
  void connectionDidFailWithError(const ns::URLConnectionPtr& c, const ns::ErrorPtr& error) override {
    std::fprintf(stderr, "request failed: %s\n", error->localizedDescription().c_str());
    end(c);
  }
};

Run throughConnections(int port, int count) {
  auto loader = std::make_shared<Loader>();
  loader->port = port;
  loader->count = count;
  auto loop = ns::RunLoop::currentRunLoop();
  auto start = Clock::now();
  // "/proc/thread-self" names the calling thread's own folder; the network thread is found by its
  // name, and its folder path stays fixed for the whole run.
  const std::string network = threadFolder("ns.network"), own = "/proc/thread-self";
  const double networkBefore = threadSeconds(network), ownBefore = threadSeconds(own);
  const long sleepsBefore = threadSleeps(network) + threadSleeps(own);
  for (int i = 0; i < kConcurrency && loader->next < count; ++i) loader->launch();
  while (loader->done < count) loop->runOnce(1.0);
  Run& run = loader->run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Per-request averages: 0.2 s of network-thread CPU over 2000 requests gives 100 µs.
  run.networkSeconds = (threadSeconds(network) - networkBefore) / count;
  run.delegateSeconds = (threadSeconds(own) - ownBefore) / count;
  // Voluntary context switches of both threads taken together, per request.
  run.sleeps = double(threadSleeps(network) + threadSleeps(own) - sleepsBefore) / count;
  return run;
}

// Trickling transfers. A server on kTrickleOrigins ports (a host allows 6 connections, as above)
// answers every request with a long body, of which it writes kPiece bytes to each connection every
// kTickMs; the clients cancel after the window.
constexpr int kTrickleOrigins = 4;
// With 64-byte pieces every 10 ms, each transfer receives 6400 bytes per second.
constexpr int kTickMs = 10;
constexpr std::size_t kPiece = 64;
// Length of each measured window, in seconds, on both sides.
constexpr double kTrickleSeconds = 2.0;

class TrickleServer {
 public:
  // Each listener binds to port 0, so the kernel picks a free port, and getsockname then reads it
  // back; the sockets are nonblocking so that serve's accept loop returns when nothing is pending.
  TrickleServer() {
    for (int i = 0; i < kTrickleOrigins; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
      ::listen(fd, 64);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      listeners_.push_back(fd);
      ports_.push_back(ntohs(address.sin_port));
    }
    // The thread starts only after listeners_ and ports_ are filled, so serve sees every listener.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the sockets are closed, so serve is not using them when they
  // close.
  ~TrickleServer() {
    stop_ = true;
    thread_.join();
    for (int fd : listeners_) ::close(fd);
    for (auto& c : connections_) ::close(c.fd);
  }
  // Transfers go round-robin over the origins: 16 transfers on 4 ports makes 4 per port, within
  // the limit of 6, so each transfer has a connection of its own.
  std::string url(int i) const {
    return "http://127.0.0.1:" + std::to_string(ports_[i % kTrickleOrigins]) +
           "/trickle?id=" + std::to_string(i);
  }

 private:
  // head gathers the request bytes until the blank line that ends the headers.
  struct Connection {
    int fd;
    std::string head;
    bool answering = false;
  };
  // Ticks on an absolute schedule with sleep_until, so time spent serving does not push later
  // ticks back.
  void serve() {
    const std::string piece(kPiece, 't');
    // The declared length of 1e9 bytes keeps every body unfinished for the whole window.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000000\r\n\r\n";
    auto next = Clock::now();
    while (!stop_) {
      next += std::chrono::milliseconds(kTickMs);
      std::this_thread::sleep_until(next);
      for (int fd : listeners_)
        for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          connections_.push_back({c, {}, false});
        }
      for (auto& c : connections_) {
        if (c.fd < 0) continue;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0) c.head.append(buffer, std::size_t(n));
        bool gone = n == 0;
        if (!c.answering && c.head.find("\r\n\r\n") != std::string::npos) {
          c.answering = true;
          gone = gone || ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0;
        } else if (c.answering) {
          // A full send buffer gives EAGAIN: that piece is skipped and the connection is kept; any
          // other error closes it.
          gone = gone || (::send(c.fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN);
        }
        if (gone) {
          ::close(c.fd);
          c.fd = -1;
        }
      }
      // Closed connections are removed after the loop rather than during it, which keeps the
      // iteration valid.
      std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
  }
  std::vector<int> listeners_;
  std::vector<int> ports_;
  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The share of a core the plain loop's thread takes over the window, once every transfer is under way.
double trickleThroughCurl(const TrickleServer& server, int count) {
  // The loop runs on a fresh thread, so threadSeconds() there counts only this loop's CPU time.
  double share = 0;
  std::thread([&] {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
    std::vector<CURL*> handles;
    std::vector<std::size_t> received(std::size_t(count), 0);
    auto write = +[](char*, std::size_t size, std::size_t n, void* user) {
      *static_cast<std::size_t*>(user) += size * n;
      return size * n;
    };
    for (int i = 0; i < count; ++i) {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_URL, server.url(i).c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received[std::size_t(i)]);
      curl_multi_add_handle(multi, easy);
      handles.push_back(easy);
    }
    // Alternates perform and a poll of up to a second until the condition holds.
    auto drive = [&](auto until) {
      while (!until()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
    };
    // Waits until every transfer has delivered body bytes, so connection setup and headers fall
    // outside the measured window.
    drive([&] { return std::all_of(received.begin(), received.end(), [](std::size_t n) { return n > 0; }); });
    double cpu = threadSeconds();
    auto end = Clock::now() + std::chrono::duration<double>(kTrickleSeconds);
    drive([&] { return Clock::now() >= end; });
    // CPU seconds over window seconds: 0.02 s over 2 s gives 0.01, that is 1 % of a core.
    share = (threadSeconds() - cpu) / kTrickleSeconds;
    // Removing and cleaning up the handles ends the unfinished transfers.
    for (CURL* easy : handles) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
  }).join();
  return share;
}

// Counts the distinct connections that have received data; trickleThroughConnections waits for
// that count to reach the number of transfers.
struct Trickling : ns::URLConnectionDelegate {
  int receiving = 0;
  std::vector<const ns::URLConnection*> seen;
  void connectionDidReceiveData(const ns::URLConnectionPtr& c, const ns::Data&) override {
    if (std::find(seen.begin(), seen.end(), c.get()) == seen.end()) {
      seen.push_back(c.get());
      ++receiving;
    }
  }
  void connectionDidFailWithError(const ns::URLConnectionPtr&, const ns::ErrorPtr& error) override {
    std::fprintf(stderr, "trickling transfer failed: %s\n", error->localizedDescription().c_str());
  }
};

struct Shares {
  double network = 0, delegate = 0;
};

// The shares of a core the network thread and the delegate's thread (this one) take over the window.
Shares trickleThroughConnections(const TrickleServer& server, int count) {
  auto delegate = std::make_shared<Trickling>();
  std::vector<ns::URLConnectionPtr> connections;
  for (int i = 0; i < count; ++i)
    connections.push_back(ns::URLConnection::connectionWithRequest(
        ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url(i))), delegate));
  auto loop = ns::RunLoop::currentRunLoop();
  while (delegate->receiving < count) loop->runOnce(1.0);
  // The thread is looked up only once every transfer is receiving.
  const std::string networkThread = threadFolder("ns.network");
  double network = threadSeconds(networkThread), own = threadSeconds();
  // Delegate callbacks run on this thread while the run loop spins for the window, so its CPU time
  // is the delegate's share.
  loop->runUntilDate(ns::Date::now().dateByAddingTimeInterval(kTrickleSeconds));
  Shares shares{(threadSeconds(networkThread) - network) / kTrickleSeconds,
                (threadSeconds() - own) / kTrickleSeconds};
  // Cancelling ends the transfers, whose declared body would otherwise keep them open well past
  // the window.
  for (auto& c : connections) c->cancel();
  return shares;
}

// With 3 values, as in main, this returns the middle one.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The rate is kRequests divided by the wall time, and the times are shown in milliseconds.
void print(const char* name, const Run& run) {
  std::printf("%-28s %8.1f requests/s   wall %7.1f ms   p50 %6.3f ms   p99 %6.3f ms   %zu bytes\n", name,
              kRequests / run.seconds, run.seconds * 1e3, percentile(run.latencies, 0.5) * 1e3,
              percentile(run.latencies, 0.99) * 1e3, run.bytes);
}

// Picks the run with the shortest wall time; main always passes 7 runs.
const Run& best(const std::vector<Run>& runs) {
  return *std::min_element(runs.begin(), runs.end(),
                           [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  httplib::Server server;
  // 16 pool threads are enough for the at most 6 keep-alive connections per client side, each
  // holding a thread.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_tcp_nodelay(true);
  // Connections are kept open for many requests, so both sides reuse them instead of reconnecting.
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(1);
  const std::string body(512, 'x');
  server.Get("/item", [&](const httplib::Request&, httplib::Response& response) {
    // A type the server does not compress: its compressor would dominate both figures.
    response.set_content(body, "application/octet-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  // Requests are sent only after the server is running on its own thread.
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  // Names the main thread, on which the Loader's and Trickling's callbacks run.
  pthread_setname_np(pthread_self(), "bench.client");

  // Warm both sides up (connections, the network thread, caches), then alternate measured runs.
  plainCurl(port, 200);
  // Warm-up runs whose figures are thrown away.
  throughConnections(port, 200);
  std::vector<Run> baseline, ours;
  // Seven rounds: even rounds run the baseline first and odd rounds run ours first.
  for (int round = 0; round < 7; ++round) {
    // Alternate which side goes first, so neither always follows the other.
    if (round % 2) ours.push_back(throughConnections(port, kRequests));
    baseline.push_back(plainCurl(port, kRequests));
    if (round % 2 == 0) ours.push_back(throughConnections(port, kRequests));
  }
  const Run& b = best(baseline);
  const Run& o = best(ours);
  std::printf("%d GETs of %zu bytes at concurrency %d, at most %ld connections, best of %zu runs each\n",
              kRequests, body.size(), kConcurrency, kConnectionsPerHost, baseline.size());
  print("plain libcurl multi:", b);
  print("ns::URLConnection:", o);
  std::printf(
      "  a request: %.1f us on the network thread, %.1f us on the delegate's, %.2f sleeps of the two\n",
      o.networkSeconds * 1e6, o.delegateSeconds * 1e6, o.sleeps);

  // The item server is stopped before the trickle measurements, so its threads do not share the
  // CPU with them.
  server.stop();
  serving.join();

  TrickleServer trickle;
  std::vector<std::pair<int, double>> trickleRatios;
  for (int count : {4, 16}) {
    std::vector<double> plain, network, delegate;
    // Each round measures the plain loop and then ours against the same trickle server.
    for (int round = 0; round < 3; ++round) {
      plain.push_back(trickleThroughCurl(trickle, count));
      Shares shares = trickleThroughConnections(trickle, count);
      network.push_back(shares.network);
      delegate.push_back(shares.delegate);
    }
    std::printf(
        "%2d trickling transfers (%zu bytes every %d ms each), median of 3 windows of %.0f s: plain libcurl "
        "loop %.2f %% of a core, network thread %.2f %% (delegate's thread %.2f %%)\n",
        count, kPiece, kTickMs, kTrickleSeconds, median(plain) * 100, median(network) * 100,
        median(delegate) * 100);
    // Ratio of medians: network-thread CPU divided by the plain loop's CPU, so 1.0 means equal
    // cost.
    trickleRatios.emplace_back(count, median(network) / median(plain));
  }

  // Best wall times, ours divided by plain libcurl's; a value above 1 means ours was slower.
  std::printf("ratio url_loading_time = %.2f (target <= 1.5)\n", o.seconds / b.seconds);
  for (auto [count, ratio] : trickleRatios)
    std::printf("ratio trickling_%d_network_thread_cpu = %.2f (target <= 1.8)\n", count, ratio);
  return 0;
}
