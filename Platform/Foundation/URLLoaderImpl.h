#pragma once

// The loader's state on its network thread, whose members its files (URLLoader*.cpp) define by
// concern: the driver (URLLoader.cpp), admission (URLLoaderAdmission.cpp), the bodies
// (URLLoaderBody.cpp), the response (URLLoaderResponse.cpp) and the mapping of curl's results
// (URLLoaderErrors.cpp).

#include <curl/curl.h>
#include <poll.h>

#include <atomic>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "Foundation/RunLoop.h"
#include "Foundation/URLLoader.h"
#include "Foundation/URLLoaderLoad.h"

namespace ns {

// Runs on the loader's thread as its run loop's waiter: each pass of the loop (after the posted
// commands and delegate calls) drives libcurl, and the loop sleeps in curl_multi_poll with its own
// wake-up and sources among the descriptors.
struct URLLoader::Impl final : RunLoop::Waiter {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::unordered_map<const URLConnection*, std::unique_ptr<loading::Load>> loads;
  std::vector<std::pair<const URLConnection*, std::uint64_t>> decisions;
  std::vector<CURL*> spare;
  std::list<loading::Load*> waiting;              // background loads, in the order started
  std::map<std::string, int> backgroundByOrigin;  // their transfers in curl, by origin
  std::vector<curl_waitfd> waitFds;               // the run loop's descriptors, as curl_multi_poll takes them
  std::uint64_t nextHop = 1;
  std::string noProxy;
  bool proxyFromEnvironment = false;
  // Delegate calls gathered during one turn, posted as one block per run loop at its end.
  std::vector<std::pair<std::shared_ptr<RunLoop>, std::vector<std::function<void()>>>> outbox;

  void send(loading::Load& l, std::function<void()> call) {
    const auto& loop = l.deliveryLoop;
    if (!loop) return;
    for (auto& [target, calls] : outbox) {
      if (target == loop) {
        calls.push_back(std::move(call));
        return;
      }
    }
    outbox.emplace_back(loop, std::vector<std::function<void()>>{}).second.push_back(std::move(call));
  }
  void postOutbox() {
    for (auto& [loop, calls] : outbox)
      loop->performBlock([calls = std::move(calls)] {
        for (const auto& call : calls) call();
      });
    outbox.clear();
    // Finished loads stop counting only now that their last calls wait on their run loops.
    liveLoads.store(loads.size());
  }
  // Starts posted to this thread and not yet taken up, and loads as last published.
  std::atomic<std::size_t> pendingStarts{0};
  std::atomic<std::size_t> liveLoads{0};
  std::atomic<std::int64_t> decodedBodyBytes{0};

  void beforeWait() override;
  int maxWaitMilliseconds() override { return static_cast<int>(waitMilliseconds()); }
  int poll(pollfd* fds, std::size_t count, int timeoutMs) override;
  loading::Load* find(const URLConnection* connection, std::uint64_t hop = 0) {
    auto it = loads.find(connection);
    if (it == loads.end() || (hop && it->second->hop != hop)) return nullptr;
    return it->second.get();
  }

  void startLoad(const URLConnectionPtr& connection);
  void beginHop(loading::Load& l);
  void addTransfer(loading::Load& l);
  void admitWaiting();
  void abortTransfer(loading::Load& l);
  void transferDone(loading::Load& l, CURLcode result);
  void askDecision(loading::Load& l);
  void deliverHeldResponse(loading::Load& l);
  void finishSuccess(loading::Load& l);
  void finishWithError(loading::Load& l, ErrorPtr error);
  void removeLoad(loading::Load& l);
  void flush(loading::Load& l);
  void updatePause(loading::Load& l);
  void headersComplete(loading::Load& l);
  void checkTimeouts();
  long waitMilliseconds();

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t takeDecoded(loading::Load& l, const char* data, std::size_t length);
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user);
  static int onConnected(void* user, char*, char*, int, int);
  static bool anyWritten(const loading::Load& l);
};

}  // namespace ns
