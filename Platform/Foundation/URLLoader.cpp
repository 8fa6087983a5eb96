#include "Foundation/URLLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Foundation/HTTPCookie.h"
#include "Foundation/HTTPCookieStorage.h"
#include "Foundation/HTTPHeaderParsing.h"
#include "Foundation/Thread.h"
#include "Foundation/URLLoaderImpl.h"
#include "Foundation/WorkerPool.h"

namespace ns {

using namespace loading;

namespace {

// Whether a server's protection space is the URL's own scheme, host and port: a credential given
// for one server is never sent to another, whichever hop of a load leads there.
bool spaceIsURLOrigin(const URLProtectionSpace& space, const URL& url) {
  if (!url.scheme()) return false;
  std::string scheme = http::asciiLowercase(*url.scheme());
  int port = url.port().value_or(scheme == "https" ? 443 : 80);
  return !space.isProxy() && space.protocol() == scheme && space.port() == port &&
         http::equalsIgnoringCase(space.host(), url.host());
}

}  // namespace

URLLoader& URLLoader::shared() {
  static URLLoader* loader = new URLLoader();
  return *loader;
}

URLLoader::URLLoader() : impl_(new Impl) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kConnectionsPerHost));
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 64L);
  impl_->share = curl_share_init();
  // Only the network thread touches the share, so it needs no lock callbacks.
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  std::string noProxy = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"})
    if (const char* value = std::getenv(name); value && *value) noProxy += std::string(",") + value;
  impl_->noProxy = noProxy;
  // Without a proxy in the environment, curl need not look for one on every transfer.
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    if (const char* value = std::getenv(name); value && *value) impl_->proxyFromEnvironment = true;
  thread_ = std::make_shared<Thread>()->initWithBlock([] {
    auto loop = RunLoop::currentRunLoop();
    for (;;) loop->run();
  });
  thread_->setName("ns.network");
  thread_->runLoop()->setWaiter(impl_);
  thread_->start();
  // Room in the budget of background bodies lets waiting loads go: a pass of the loop admits them.
  BodyBudget::setRoomHandler([] { URLLoader::shared().post([](Impl&) {}); });
}

void URLLoader::post(std::function<void(Impl&)> command) {
  // The run loop wakes its thread from curl_multi_poll through its own wake-up descriptor.
  thread_->runLoop()->performBlock([impl = impl_, command = std::move(command)] { command(*impl); });
}

void URLLoader::start(const URLConnectionPtr& connection) {
  ++impl_->pendingStarts;
  post([connection](Impl& impl) {
    impl.startLoad(connection);
    --impl.pendingStarts;
  });
}

std::size_t URLLoader::activeLoadCount() const {
  return impl_->pendingStarts.load() + impl_->liveLoads.load();
}

std::int64_t URLLoader::decodedBodyBytes() const { return impl_->decodedBodyBytes.load(); }

void URLLoader::cancel(const URLConnectionPtr& connection) {
  post([key = connection.get(), weak = std::weak_ptr<URLConnection>(connection)](Impl& impl) {
    if (weak.expired()) return;
    if (Load* l = impl.find(key)) impl.removeLoad(*l);
  });
}

void URLLoader::resumeReceiving(const std::weak_ptr<URLConnection>& connection) {
  post([connection](Impl& impl) {
    auto c = connection.lock();
    if (!c) return;
    if (Load* l = impl.find(c.get()); l && l->flowPaused) {
      l->flowPaused = false;
      impl.updatePause(*l);
    }
  });
}

void URLLoader::answerRedirect(const std::weak_ptr<URLConnection>& connection, std::uint64_t hop,
                               URLRequestPtr request) {
  post([connection, hop, request](Impl& impl) {
    auto c = connection.lock();
    Load* l = c ? impl.find(c.get(), hop) : nullptr;
    if (!l || l->hold != Load::Hold::Redirect) return;
    if (!request) {
      impl.deliverHeldResponse(*l);
      return;
    }
    impl.abortTransfer(*l);
    ++l->redirects;
    l->request = request->copy();
    l->connection->setCurrentRequest(l->request);
    l->freshTried = false;
    impl.beginHop(*l);
  });
}

void URLLoader::answerChallenge(const std::weak_ptr<URLConnection>& connection, std::uint64_t hop,
                                ChallengeAnswer answer, URLCredentialPtr credential) {
  post([connection, hop, answer, credential](Impl& impl) {
    auto c = connection.lock();
    Load* l = c ? impl.find(c.get(), hop) : nullptr;
    if (!l || l->hold != Load::Hold::Challenge) return;
    switch (answer) {
      case ChallengeAnswer::ContinueWithout:
        impl.deliverHeldResponse(*l);
        return;
      case ChallengeAnswer::Cancel:
        impl.finishWithError(
            *l, urlError(URLError::UserCancelledAuthentication, l->url(),
                         "The operation couldn\u2019t be completed. (NSURLErrorDomain error -1012.)"));
        return;
      case ChallengeAnswer::UseCredential:
        impl.abortTransfer(*l);
        ++l->failures[l->challengeSpace->key()];
        l->credential = credential;
        l->credentialSpace = l->challengeSpace;
        l->credentialStored = false;
        l->freshTried = false;
        impl.beginHop(*l);
        return;
    }
  });
}

void URLLoader::Impl::beforeWait() {
  admitWaiting();
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Load* l = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &l);
    if (l) transferDone(*l, message->data.result);
  }
  // Decisions found while reading headers are asked here, outside curl's callbacks.
  auto due = std::move(decisions);
  decisions.clear();
  for (auto [key, hop] : due)
    if (Load* l = find(key, hop); l && !l->decisionAsked) askDecision(*l);
  for (auto& [key, l] : loads) flush(*l);
  checkTimeouts();
  admitWaiting();
  postOutbox();
}

int URLLoader::Impl::poll(pollfd* fds, std::size_t count, int timeoutMs) {
  waitFds.resize(count);
  auto* extra = waitFds.data();
  for (std::size_t i = 0; i < count; ++i) extra[i] = {fds[i].fd, fds[i].events, 0};
  // The count includes the transfers' sockets that were ready.
  int ready = 0;
  curl_multi_poll(multi, extra, static_cast<unsigned>(count), timeoutMs, &ready);
  for (std::size_t i = 0; i < count; ++i) fds[i].revents = extra[i].revents;
  return ready;
}

constexpr long kLiveLoadsWaitMs = 250;

long URLLoader::Impl::waitMilliseconds() {
  long wait = -1;
  curl_multi_timeout(multi, &wait);
  if (wait < 0) wait = 60'000;
  // Transfers queued behind the host's connection limit have been seen to wait for no timer at
  // all once a connection came free: while any load is live, curl is driven at least this often.
  if (!loads.empty()) wait = std::min(wait, kLiveLoadsWaitMs);
  auto now = SteadyClock::now();
  for (auto& [key, l] : loads) {
    if (double limit = l->request->resourceTimeoutInterval(); limit > 0 && l->firstSent) {
      auto end = *l->firstSent +
                 std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limit));
      long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
      wait = std::min(wait, std::max(ms, 0L) + 1);
    }
    if (!l->idling()) continue;
    auto deadline = l->lastActivity + std::chrono::duration_cast<SteadyClock::duration>(
                                          std::chrono::duration<double>(l->timeout));
    long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    wait = std::min(wait, std::max(ms, 0L));
  }
  return std::min(wait, static_cast<long>(INT_MAX));
}

void URLLoader::Impl::checkTimeouts() {
  auto now = SteadyClock::now();
  std::vector<Load*> expired;
  for (auto& [key, l] : loads) {
    if (l->pastResourceInterval(now) ||
        (l->idling() && now - l->lastActivity > std::chrono::duration<double>(l->timeout)))
      expired.push_back(l.get());
  }
  for (Load* l : expired)
    finishWithError(*l, urlError(URLError::TimedOut, l->url(), "The request timed out."));
}

void URLLoader::Impl::startLoad(const URLConnectionPtr& connection) {
  if (connection->cancelled_.load() || loads.count(connection.get())) return;
  auto load = std::make_unique<Load>();
  load->connection = connection;
  load->deliveryLoop = connection->runLoop();
  load->request = connection->currentRequest();
  load->bodyLimit = load->request->maximumBodyLength();
  Load& l = *load;
  loads[connection.get()] = std::move(load);
  ++liveLoads;
  beginHop(l);
}

void URLLoader::Impl::beginHop(Load& l) {
  l.hop = nextHop++;
  l.status = 0;
  l.version.clear();
  l.headerBlock.clear();
  l.setsCookies = false;
  l.malformedStatus = false;
  l.headerBlocks = 0;
  l.discardBody = false;
  l.inflated = false;
  l.unknownEncoding = false;
  l.decodeFailed = false;
  l.inflater.reset();
  l.lengthExceeded = false;
  l.response.reset();
  l.hold = Load::Hold::None;
  l.decisionAsked = false;
  l.held = Data();
  l.done = false;
  l.heldCut = false;
  l.pending = Data();
  l.uploaded = 0;
  if (!l.freshConnection) l.uploadReported = 0;
  l.uploadExpected = -1;
  l.attempts = 0;
  l.connectsSeen = 0;
  l.lastAttemptReused = false;
  l.resendRefused = false;
  l.body = Data();
  l.bodyOffset = 0;
  l.holdPaused = l.flowPaused = l.readPaused = false;
  l.bodyFailed = false;
  l.connection->receivePaused_.store(false);

  const URLRequest& request = *l.request;
  const auto& url = request.URL();
  // Each part is read from the URL's text on every call: once here.
  const std::string host = url ? url->host() : std::string();
  if (host.empty() || !url->scheme()) {
    finishWithError(l, urlError(URLError::BadURL, url, "bad URL"));
    return;
  }
  std::string scheme = http::asciiLowercase(*url->scheme());
  if (scheme != "http" && scheme != "https") {
    finishWithError(l, urlError(URLError::UnsupportedURL, url, "unsupported URL"));
    return;
  }
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    if (!isValidHTTPHeaderName(name) || !value.asString() || !isValidHTTPHeaderValue(*value.asString())) {
      finishWithError(l, urlError(URLError::Unknown, url,
                                  "A header field of the request has an invalid name or a line break."));
      return;
    }
  }
  // Credentials in the URL are offered only when challenged, never sent unasked; the fragment
  // stays here too.
  std::string target = url->absoluteString();
  if (url->user() || url->password() || url->fragment()) {
    CURLU* parsed = curl_url();
    char* text = nullptr;
    bool ok = curl_url_set(parsed, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK;
    if (ok) {
      curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
      curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
      curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0);
      ok = curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK;
    }
    if (ok) target = text;
    curl_free(text);
    curl_url_cleanup(parsed);
    if (!ok) {
      finishWithError(l, urlError(URLError::BadURL, url, "bad URL"));
      return;
    }
  }

  const std::string& method = request.HTTPMethod();
  bool hasBody = method != "GET" && method != "HEAD";
  std::int64_t bodyLength = 0;
  std::shared_ptr<InputStream> bodyStream;
  if (hasBody && request.HTTPBody()) {
    l.body = *request.HTTPBody();
    bodyLength = static_cast<std::int64_t>(l.body.length());
  } else if (hasBody && request.HTTPBodyStream()) {
    if (l.bodyStreamUsed) {
      finishWithError(l, urlError(-1021, url, "request body stream exhausted"));
      return;
    }
    l.bodyStreamUsed = true;
    bodyStream = request.HTTPBodyStream();
    bodyLength = -1;
    if (auto length = request.valueForHTTPHeaderField("Content-Length")) {
      char* end = nullptr;
      long long parsed = std::strtoll(length->c_str(), &end, 10);
      if (end != length->c_str() && *end == '\0' && parsed >= 0) bodyLength = parsed;
    }
  }
  l.uploadExpected = hasBody ? bodyLength : -1;

  // A reused handle is reset first: besides its options it keeps state of its past transfers,
  // among them the count of retries on dead kept-alive connections, which curl bounds over the
  // handle's whole life. Every transfer gets the full retry.
  CURL* easy;
  if (!spare.empty()) {
    easy = spare.back();
    spare.pop_back();
    curl_easy_reset(easy);
  } else {
    easy = curl_easy_init();
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (proxyFromEnvironment)
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  else
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(URLLoader::kReadBytes));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::onRead);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
  if (l.freshConnection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  l.freshConnection = false;
  l.easy = easy;
  l.timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;

  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  // Compressed bodies only where the loader can stop inflating at a bound; without one curl
  // passes whatever the server sends as it is, so no read grows in memory. The loader decodes them
  // itself (see onWrite).
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, l.bodyLimit >= 0 ? "gzip" : nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &l);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &l);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &l);
  curl_easy_setopt(easy, CURLOPT_READDATA, &l);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &l);
  curl_easy_setopt(
      easy, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::min(std::ceil(l.timeout * 1000.0), static_cast<double>(LONG_MAX / 2))));

  curl_slist* list = nullptr;
  bool hasCookieField = false;
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    // curl states the length of the body it sends itself.
    if (http::equalsIgnoringCase(name, "Content-Length") || http::equalsIgnoringCase(name, "Expect"))
      continue;
    if (http::equalsIgnoringCase(name, "Cookie")) hasCookieField = true;
    const std::string& text = *value.asString();
    std::string line = text.empty() ? name + ";" : name + ": " + text;
    list = curl_slist_append(list, line.c_str());
  }
  if (request.HTTPShouldHandleCookies() && !hasCookieField) {
    auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(*url);
    auto field = HTTPCookie::requestHeaderFieldsWithCookies(cookies);
    if (auto cookie = field["Cookie"].asString())
      list = curl_slist_append(list, ("Cookie: " + *cookie).c_str());
  }
  // No waiting for "100 Continue" before sending a body.
  list = curl_slist_append(list, "Expect:");
  l.headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);  // back to a plain GET whatever the handle did before
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
  }
  // A proxy's credential goes to the proxy on every hop; a server's only to that server.
  const URLCredential* credential = l.credential.get();
  bool proxy = credential && l.credentialSpace && l.credentialSpace->isProxy();
  if (credential && !proxy && !(l.credentialSpace && spaceIsURLOrigin(*l.credentialSpace, *url)))
    credential = nullptr;
  bool digest = credential && l.credentialSpace &&
                l.credentialSpace->authenticationMethod() == kURLAuthenticationMethodHTTPDigest;
  l.digestSent = digest;
  long authScheme = digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
  curl_easy_setopt(easy, CURLOPT_USERNAME, credential && !proxy ? credential->user().c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PASSWORD, credential && !proxy ? credential->password().c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, authScheme);
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy ? credential->user().c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy ? credential->password().c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, authScheme);

  if (bodyStream) {
    auto pump = std::make_shared<BodyPump>();
    std::weak_ptr<URLConnection> weak = l.connection;
    std::uint64_t hop = l.hop;
    pump->wakeReader = [weak, hop] {
      URLLoader::shared().post([weak, hop](Impl& impl) {
        auto c = weak.lock();
        if (Load* load = c ? impl.find(c.get(), hop) : nullptr; load && load->readPaused) {
          load->readPaused = false;
          impl.updatePause(*load);
        }
      });
    };
    l.pump = pump;
    WorkerPool::shared().submit(WorkerPool::Priority::Default, [pump, bodyStream] { pump->run(bodyStream); });
  }

  l.touch();
  l.background = request.networkServiceType() == URLRequestNetworkServiceType::Background;
  l.origin =
      http::asciiLowercase(host) + ":" + std::to_string(url->port().value_or(scheme == "https" ? 443 : 80));
  if (l.background &&
      (backgroundByOrigin[l.origin] >= URLLoader::kBackgroundConnectionsPerHost || BodyBudget::spent())) {
    l.stage = TransferStage::Waiting;
    waiting.push_back(&l);
    return;
  }
  addTransfer(l);
}

// Whether a byte of the request went into a connection in any of the transfer's attempts: curl
// counts the head only for what a send took, and the body is counted as curl takes it.
bool URLLoader::Impl::anyWritten(const Load& l) {
  long head = 0;
  curl_off_t body = 0;
  curl_easy_getinfo(l.easy, CURLINFO_REQUEST_SIZE, &head);
  curl_easy_getinfo(l.easy, CURLINFO_SIZE_UPLOAD_T, &body);
  return head > 0 || body > 0 || l.uploaded > 0;
}

// A connection was made or taken from the cache for this transfer: the request goes out now.
int URLLoader::Impl::onConnected(void* user, char*, char*, int, int) {
  Load& l = *static_cast<Load*>(user);
  long connects = 0;
  curl_easy_getinfo(l.easy, CURLINFO_NUM_CONNECTS, &connects);
  l.lastAttemptReused = connects == l.connectsSeen;
  l.connectsSeen = connects;
  if (++l.attempts > 1 && !isIdempotent(l.request->HTTPMethod()) && anyWritten(l)) {
    // curl is about to send again what a dead connection may have taken: the server may have acted
    // on it. Only a request none of which was written may go.
    l.resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  l.stage = TransferStage::Sent;
  l.touch();
  if (!l.firstSent) l.firstSent = l.lastActivity;
  return CURL_PREREQFUNC_OK;
}

void URLLoader::Impl::transferDone(Load& l, CURLcode result) {
  l.result = result;
  l.osErrno = 0;
  curl_easy_getinfo(l.easy, CURLINFO_OS_ERRNO, &l.osErrno);
  // Any request may go again if none of it reached a connection; one that may be repeated even so.
  const bool mayGoAgain = isIdempotent(l.request->HTTPMethod()) || !anyWritten(l);
  abortTransfer(l);  // the transfer is over; give its handle back
  if (l.connection->cancelled_.load()) {
    removeLoad(l);
    return;
  }
  // No byte of an answer came: what was sent may have been lost with the connection. curl cannot
  // rewind a body it must send again; that too is the connection's loss.
  const bool unanswered = l.headerBlocks == 0;
  if (unanswered && result == CURLE_SEND_FAIL_REWIND) result = CURLE_SEND_ERROR;
  if (l.resendRefused) result = CURLE_SEND_ERROR;
  if (unanswered && connectionDied(result) && !l.resendRefused && l.lastAttemptReused && !l.freshTried &&
      mayGoAgain && !l.bodyStreamUsed) {
    // curl gave up on kept connections that were dead, or could not send the body again: a new
    // connection is tried once.
    l.freshTried = true;
    l.freshConnection = true;
    beginHop(l);
    return;
  }
  if (l.bodyFailed) {
    finishWithError(l,
                    urlError(URLError::Unknown, l.url(), "The request body could not be read.", l.bodyError));
    return;
  }
  if (l.malformedStatus) {
    finishWithError(l, urlError(URLError::BadServerResponse, l.url(),
                                "The server's status line is malformed: it gives no status code."));
    return;
  }
  if (l.lengthExceeded) {
    // The reader takes none of a body it refuses.
    l.pending = Data();
    finishWithError(
        l, responseLengthExceededError(l.url() ? l.url()->absoluteString() : std::string(), l.bodyLimit));
    return;
  }
  if (l.heldCut) {
    // Decided like any held answer; the body is refused only if it is taken as the answer.
    l.done = true;
    if (!l.decisionAsked) askDecision(l);
    return;
  }
  // A compressed body whose stream stops short arrived in part, however complete its length.
  if (l.decodeFailed || (result == CURLE_OK && l.inflater && l.inflater->fedAny && !l.inflater->ended))
    result = CURLE_BAD_CONTENT_ENCODING;
  if (result != CURLE_OK) {
    auto failure = failureFor(result, l.osErrno);
    finishWithError(l, urlError(failure.code, l.url(), failure.description));
    return;
  }
  if (l.hold != Load::Hold::None) {
    l.done = true;
    if (!l.decisionAsked) askDecision(l);
    return;
  }
  if (!l.response) {
    finishWithError(l, urlError(URLError::BadServerResponse, l.url(), "bad server response"));
    return;
  }
  finishSuccess(l);
}

void URLLoader::Impl::removeLoad(Load& l) {
  abortTransfer(l);
  loads.erase(l.connection.get());
}

void URLLoader::Impl::finishSuccess(Load& l) {
  flush(l);
  auto source = l.response;
  send(l, l.connection->delivery(
              [source](const URLConnectionPtr& c, URLConnectionDelegate& d) {
                d.connectionWillCacheResponse(
                    c, std::make_shared<CachedURLResponse>()->initWithResponse(source->get(), Data()));
                d.connectionDidFinishLoading(c);
              },
              true));
  removeLoad(l);
}

void URLLoader::Impl::finishWithError(Load& l, ErrorPtr error) {
  flush(l);
  send(l,
       l.connection->delivery([error](const URLConnectionPtr& c,
                                      URLConnectionDelegate& d) { d.connectionDidFailWithError(c, error); },
                              true));
  removeLoad(l);
}

}  // namespace ns
