// Admission of transfers into curl: background loads wait in the loader for their share of a
// host's connections, and a transfer's end gives its place and its handle back.
#include "Foundation/URLLoaderImpl.h"

namespace ns {

using namespace loading;

void URLLoader::Impl::addTransfer(Load& l) {
  l.stage = TransferStage::Queued;
  if (l.background) ++backgroundByOrigin[l.origin];
  curl_multi_add_handle(multi, l.easy);
}

// Background loads take a transfer as their share of the origin's connections comes free. Those of
// other origins pass one that must still wait.
void URLLoader::Impl::admitWaiting() {
  for (auto it = waiting.begin(); it != waiting.end();) {
    Load& l = **it;
    if (backgroundByOrigin[l.origin] >= URLLoader::kBackgroundConnectionsPerHost) {
      ++it;
      continue;
    }
    it = waiting.erase(it);
    addTransfer(l);
  }
}

void URLLoader::Impl::abortTransfer(Load& l) {
  if (l.pump) {
    l.pump->stop();
    l.pump.reset();
  }
  if (l.stage == TransferStage::Waiting) waiting.remove(&l);
  if (l.inCurl()) {
    curl_multi_remove_handle(multi, l.easy);
    if (l.background) {
      auto count = backgroundByOrigin.find(l.origin);
      if (count != backgroundByOrigin.end() && --count->second <= 0) backgroundByOrigin.erase(count);
    }
  }
  l.stage = TransferStage::None;
  if (!l.easy) return;
  curl_easy_setopt(l.easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(l.headerList);
  l.headerList = nullptr;
  // Its connection stays in the multi's cache; the handle is reset when it is taken again.
  if (spare.size() < kSpareHandles)
    spare.push_back(l.easy);
  else
    curl_easy_cleanup(l.easy);
  l.easy = nullptr;
}

}  // namespace ns
