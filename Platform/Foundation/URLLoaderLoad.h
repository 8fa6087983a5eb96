#pragma once

// The loader's own types, shared by its files (URLLoader*.cpp) and by nothing else.

#include <curl/curl.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/BodyBudget.h"
#include "Foundation/Data.h"
#include "Foundation/Error.h"
#include "Foundation/Stream.h"
#include "Foundation/URL.h"
#include "Foundation/URLConnection.h"
#include "Foundation/URLProtectionSpace.h"

namespace ns::loading {

using SteadyClock = std::chrono::steady_clock;

// Body bytes gathered on the network thread before they are posted to the delegate in one call.
constexpr std::size_t kFlushBytes = 256 * 1024;
// The body of a redirect or challenge response is kept (up to this much) while the delegate decides.
constexpr std::size_t kHoldLimit = 1 << 20;
// How far a body stream is read ahead of the network.
constexpr std::size_t kPumpAhead = 256 * 1024;
constexpr int kMaxRedirects = 16;
constexpr std::size_t kSpareHandles = 16;

// The URL loading domain's error for a load, with the failing URL.
ErrorPtr urlError(std::int64_t code, const std::optional<URL>& url, std::string description,
                  ErrorPtr underlying = nullptr);
struct Failure {
  std::int64_t code;
  const char* description;
};
// What a failed transfer's result of curl's means in the URL loading domain.
Failure failureFor(CURLcode code, long osErrno);
// Methods a client may repeat by itself: the server acts on them the same however often they arrive.
bool isIdempotent(const std::string& method);
// Failures of a transfer whose connection died under it.
bool connectionDied(CURLcode result);

// Reads a request's body stream on a worker thread, ahead of the network: a body stream may block
// (a file on a slow disk, a source waiting for another thread) and the network thread must not.
struct BodyPump {
  std::mutex mutex;
  std::condition_variable room;
  std::string buffer;
  std::size_t offset = 0;
  bool eof = false, failed = false, stopped = false, readerWaiting = false;
  ErrorPtr error;
  std::function<void()> wakeReader;

  void run(const std::shared_ptr<InputStream>& stream);
  // On the network thread. n > 0 bytes, or 0 with eof/failed set, or 0 meaning "wait" (the pump
  // wakes the reader when it has more).
  std::size_t take(char* out, std::size_t capacity, bool& atEnd, bool& hasFailed);
  void stop();
};

// A response as the network thread read it. The response object is made where it is first needed:
// on the delegate's thread for an ordinary answer, so the network thread only gathers bytes, or on
// the network thread for the redirects, challenges and cookies it has to act on itself. Either way
// only one thread at a time touches it.
struct ResponseSource {
  URLRequestPtr request;  // the hop this answers
  long status = 0;
  std::string version;
  std::string block;
  HTTPURLResponsePtr built;

  const HTTPURLResponsePtr& get();
};

// Decodes a gzip or deflate body as it arrives. curl's own decoding reports a stream that stops
// short as a whole body; this one tells.
struct Inflater {
  z_stream z{};
  bool ready = false;
  bool ended = false;
  bool failed = false;
  bool fedAny = false;

  Inflater() { ready = inflateInit2(&z, 15 + 32) == Z_OK; }  // gzip or zlib, by its header
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Where a load's current transfer stands. Each transfer (a hop of the load, or its second try on a
// new connection) goes Waiting (background loads only) -> Queued -> Sent, and back to None when it
// ends: the load then finishes, or holds an answer while its delegate decides, or starts the next.
enum class TransferStage {
  None,
  // A background load waiting in the loader, not in curl, for a free place in its host's share of
  // background connections, or for room in the budget of bodies not yet used (see
  // URLLoader::Impl::admitWaiting).
  Waiting,
  // In curl and not yet sent: waiting for one of the host's connections (curl queues transfers past
  // its limit per host, and a burst can wait longer than the interval) or connecting, which curl's
  // connect time-out bounds.
  Queued,
  // The request has gone out on a connection: the idle interval runs.
  Sent,
};

// One connection's load, owned by the network thread, through every redirect and retry.
struct Load {
  URLConnectionPtr connection;
  // Where its delegate calls go.
  std::shared_ptr<RunLoop> deliveryLoop;
  URLRequestPtr request;
  std::uint64_t hop = 0;  // renewed with every transfer so stale answers are told apart
  int redirects = 0;
  std::map<std::string, int> failures;  // credentials tried, by protection space
  URLCredentialPtr credential;
  URLProtectionSpacePtr credentialSpace;
  bool credentialStored = false;
  bool digestSent = false;     // this hop carries a digest credential, which curl answers itself
  std::int64_t bodyBytes = 0;  // of the response being read
  // The request's bound on the body as decoded (negative for none), kept through every hop.
  std::int64_t bodyLimit = -1;
  bool lengthExceeded = false;  // the body passed bodyLimit: the transfer was ended there
  // The response's first bytes while the request's body length rule has not lowered bodyLimit,
  // and how long they are to be when the rule is next asked.
  std::string bodyHead;
  bool headRuled = false;
  std::size_t headAskedAt = 0;
  bool bodyStreamUsed = false;
  double timeout = URLRequest::kDefaultTimeoutInterval;

  // The transfer of the current hop.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  TransferStage stage = TransferStage::None;
  SteadyClock::time_point lastActivity;
  bool background = false;  // counts against the host's share of background connections
  std::string origin;       // host and port, as curl counts connections
  // A background load's body, as handed over: charged to the budget of bodies not yet used.
  std::shared_ptr<BodyBudget::Charge> charge;
  // When the first request of the load went out: the resource interval runs from there.
  std::optional<SteadyClock::time_point> firstSent;

  // The response being read.
  long status = 0;
  std::string version;
  std::string headerBlock;
  bool setsCookies = false;
  bool malformedStatus = false;
  int headerBlocks = 0;
  bool discardBody = false;
  bool inflated = false;               // this body is decoded (a bounded request with a Content-Encoding)
  bool unknownEncoding = false;        // one the loader did not offer and cannot decode
  bool decodeFailed = false;           // the body is no stream of its encoding
  std::unique_ptr<Inflater> inflater;  // made when the body starts
  std::shared_ptr<ResponseSource> response;

  // A redirect or challenge response waits for the delegate's decision with its body.
  enum class Hold { None, Redirect, Challenge } hold = Hold::None;
  bool decisionAsked = false;
  Data held;
  std::string redirectTarget;
  URLProtectionSpacePtr challengeSpace;
  bool done = false;     // the held transfer has ended
  bool heldCut = false;  // an inflated held body was ended at kHoldLimit instead of paused
  CURLcode result = CURLE_OK;
  long osErrno = 0;

  // Delivery.
  Data pending;
  // Body bytes handed to curl in this hop, and the most reported to the delegate in it (a hop sent
  // again on a new connection reports none twice).
  std::int64_t uploaded = 0, uploadReported = 0, uploadExpected = -1;
  Data body;
  std::size_t bodyOffset = 0;
  std::shared_ptr<BodyPump> pump;
  bool holdPaused = false, flowPaused = false, readPaused = false;
  bool bodyFailed = false;
  ErrorPtr bodyError;

  // curl sends a request again by itself when a kept connection turns out dead before any answer,
  // on the next kept connection it finds. The loader counts those attempts, lets a request that is
  // not idempotent go again only when none of it was written, and gives one that may go again and
  // ran out of kept connections one more try on a new connection.
  int attempts = 0;
  long connectsSeen = 0;  // curl's count of connections made for the transfer, at its last attempt
  bool lastAttemptReused = false;
  bool resendRefused = false;    // the dead connection took some of a request that must not go twice
  bool freshConnection = false;  // this transfer opens a connection of its own
  bool freshTried = false;       // this hop has had its try on a new connection

  void touch() { lastActivity = SteadyClock::now(); }
  bool pastResourceInterval(SteadyClock::time_point now) const {
    double limit = request->resourceTimeoutInterval();
    return limit > 0 && firstSent && now - *firstSent > std::chrono::duration<double>(limit);
  }
  // Whether the idle interval runs.
  bool idling() const { return stage == TransferStage::Sent && !holdPaused && !flowPaused && !readPaused; }
  bool inCurl() const { return stage == TransferStage::Queued || stage == TransferStage::Sent; }
  const std::optional<URL>& url() const { return request->URL(); }
};

}  // namespace ns::loading
