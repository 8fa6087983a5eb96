#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/OperationQueue.h"
#include "Foundation/Stream.h"
#include "Foundation/Thread.h"
#include "Foundation/URLCredential.h"
#include "NTNetworking/NTHTTPRequestOperation.h"
#include "NetworkingTestSupport.h"
#include "UIKit/Application.h"
#include "support/TempDir.h"

namespace {

using nttest::requestFor;
using nttest::runToEnd;
using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::spinUntil;

using nttest::Gate;
using nttest::stalledBody;

TEST(NTURLConnectionOperationTest, StateTransitionsFollowTheTable) {
  using S = OperationState;
  const S none{0};
  struct Case {
    S from, to;
    bool cancelled, allowed;
  } cases[] = {
      {S::Ready, S::Paused, false, true},        {S::Ready, S::Ready, false, false},
      {S::Ready, S::Executing, false, true},     {S::Ready, S::Finished, false, false},
      {S::Ready, S::Finished, true, true},       {S::Executing, S::Paused, false, true},
      {S::Executing, S::Ready, false, false},    {S::Executing, S::Executing, false, false},
      {S::Executing, S::Finished, false, true},  {S::Finished, S::Ready, true, false},
      {S::Finished, S::Executing, false, false}, {S::Finished, S::Paused, false, false},
      {S::Paused, S::Ready, false, true},        {S::Paused, S::Executing, false, false},
      {S::Paused, S::Finished, false, false},    {S::Paused, S::Finished, true, true},
      {none, S::Finished, false, true},          {none, S::Ready, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NTStateTransitionIsValid(c.from, c.to, c.cancelled), c.allowed)
        << static_cast<int>(c.from) << "->" << static_cast<int>(c.to) << " cancelled " << c.cancelled;
  EXPECT_STREQ(NTKeyPathFromOperationState(S::Paused), "isPaused");
  EXPECT_STREQ(NTKeyPathFromOperationState(S::Finished), "isFinished");
  EXPECT_STREQ(NTKeyPathFromOperationState(none), "state");
}

TEST(NTURLConnectionOperationTest, StartOnAnOperationThatIsNotReadyDoesNothing) {
  LoopbackServer server;
  Gate gate;
  server.on("/slow", [wait = gate.waiter()](const auto&) {
    wait();
    return Reply::text("done");
  });
  server.reply("/fast", Reply::text("done"));

  struct Case {
    const char* name;
    std::function<NTURLConnectionOperationPtr()> prepare;
  } cases[] = {
      {"executing",
       [&] {
         auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/slow"));
         op->start();
         return op;
       }},
      {"finished",
       [&] {
         auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/fast"));
         EXPECT_TRUE(runToEnd(op));
         return op;
       }},
      {"paused",
       [&] {
         auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/fast"));
         op->pause();
         return op;
       }},
  };
  for (const auto& c : cases) {
    auto op = c.prepare();
    OperationState before = op->state();
    std::size_t requests = server.requestCount();
    nttest::NotificationCounter counter(op);
    op->start();
    EXPECT_EQ(op->state(), before) << c.name;
    EXPECT_EQ(counter.starts(), 0) << c.name;
    EXPECT_LE(server.requestCount(), requests + (before == OperationState::Executing ? 1 : 0)) << c.name;
  }
  gate.open();
}

TEST(NTURLConnectionOperationTest, CancelBeforeStartOpensNoConnectionAndEndsWithoutError) {
  LoopbackServer server;
  server.reply("/", Reply::text("body"));
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/"));
  op->cancel();
  EXPECT_EQ(op->state(), OperationState::Ready);
  EXPECT_TRUE(op->isCancelled());
  ASSERT_TRUE(runToEnd(op));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(server.connectionCount(), 0u);
  EXPECT_FALSE(op->error());
  // Cancelling again, or after finishing, changes nothing.
  int changes = 0;
  op->addObserverForKey("isCancelled", [&](ns::Object&, std::string_view, bool) { ++changes; });
  op->cancel();
  EXPECT_EQ(changes, 0);
}

TEST(NTURLConnectionOperationTest, CancelMidBodyFailsWithTheCancellationErrorAndTheURL) {
  LoopbackServer server;
  Gate gate;
  server.reply("/drip", stalledBody(256 * 1024, 64 * 1024, gate));
  auto request = requestFor(server, "/drip");
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(request);
  op->start();
  ASSERT_TRUE(spinUntil([&] { return op->totalBytesRead() == 64 * 1024; }));
  op->cancel();
  ASSERT_TRUE(spinUntil([&] { return op->isFinished(); }));
  ASSERT_TRUE(op->error());
  EXPECT_EQ(op->error()->domain(), ns::kURLErrorDomain);
  EXPECT_EQ(op->error()->code(), ns::URLError::Cancelled);
  EXPECT_EQ(op->error()->userInfo()[ns::kURLErrorFailingURLErrorKey].describe(),
            request->URL()->absoluteString());
  EXPECT_EQ(op->totalBytesRead(), 64 * 1024);
}

// Start and finish notifications pair up, the completion closure runs once, and waiting returns,
// whatever way the operation ends.
TEST(NTURLConnectionOperationTest, EveryEndingPairsNotificationsRunsCompletionOnceAndReleasesWaiters) {
  LoopbackServer server;
  server.reply("/ok", Reply::text("fine"));
  server.reply("/missing", Reply::text("no", 404));
  Gate cancelGate, pauseGate;
  server.reply("/cancel", stalledBody(256 * 1024, 64 * 1024, cancelGate));
  server.reply("/pause", stalledBody(256 * 1024, 64 * 1024, pauseGate));
  int refusedPort = nttest::closedPort();

  struct Case {
    const char* name;
    std::string url;
    bool cancelMidway, pauseAndResume;
  } cases[] = {
      {"200", server.url("/ok"), false, false},
      {"404", server.url("/missing"), false, false},
      {"refused", "http://127.0.0.1:" + std::to_string(refusedPort) + "/", false, false},
      {"cancelled", server.url("/cancel"), true, false},
      {"paused and resumed", server.url("/pause"), false, true},
  };
  for (const auto& c : cases) {
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(c.url));
    nttest::NotificationCounter counter(op);
    auto completions = std::make_shared<std::atomic<int>>(0);
    op->setCompletionBlock([completions] { ++*completions; });
    op->start();
    if (c.cancelMidway || c.pauseAndResume) {
      ASSERT_TRUE(spinUntil([&] { return op->totalBytesRead() == 64 * 1024; }));
    }
    if (c.cancelMidway) op->cancel();
    if (c.pauseAndResume) {
      op->pause();
      EXPECT_TRUE(op->isPaused()) << c.name;
      pauseGate.open();
      op->resume();
    }
    op->waitUntilFinished();
    EXPECT_TRUE(op->isFinished()) << c.name;
    ASSERT_TRUE(spinUntil([&] { return *completions > 0 && counter.finishes() == counter.starts(); }))
        << c.name;
    EXPECT_EQ(counter.starts(), c.pauseAndResume ? 2 : 1) << c.name;
    EXPECT_EQ(*completions, 1) << c.name;
  }
}

// The image view and the HTTP client run operations on operation queues, which start them on
// their own threads and cancel them.
TEST(NTURLConnectionOperationTest, OperationQueuesRunAndCancelThem) {
  LoopbackServer server;
  Gate gate;
  server.reply("/ok", Reply::text("fine"));
  server.reply("/held", stalledBody(64 * 1024, 8192, gate));
  auto queue = std::make_shared<ns::OperationQueue>();
  queue->setMaxConcurrentOperationCount(2);
  std::vector<NTURLConnectionOperationPtr> done, held;
  for (int i = 0; i < 4; ++i) {
    done.push_back(std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/ok")));
    queue->addOperation(done.back());
  }
  queue->waitUntilAllOperationsAreFinished();
  for (const auto& op : done) EXPECT_EQ(op->responseString(), "fine");

  for (int i = 0; i < 3; ++i) {
    held.push_back(
        std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/held")));
    queue->addOperation(held.back());
  }
  queue->cancelAllOperations();
  queue->waitUntilAllOperationsAreFinished();
  for (const auto& op : held) {
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->isCancelled());
  }
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(NTURLConnectionOperationTest, ResponseStringFollowsTheCharset) {
  LoopbackServer server;
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::optional<std::string> text;
  } cases[] = {
      {"windows-1251", "text/plain; charset=windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"no charset", "text/plain", "Привет", "Привет"},
      {"unknown charset reads as UTF-8", "text/plain; charset=x-no-such-set", "Привет", "Привет"},
      {"invalid UTF-8", "text/plain; charset=utf-8", "ab\xC3\x28", std::nullopt},
  };
  for (const auto& c : cases) {
    Reply r;
    r.contentType = c.contentType;
    r.body = c.body;
    server.reply("/text", r);
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/text"));
    ASSERT_TRUE(runToEnd(op)) << c.name;
    EXPECT_EQ(op->responseString(), c.text) << c.name;
  }
}

TEST(NTURLConnectionOperationTest, FileOutputStreamGetsTheBodyAndLeavesNoResponseData) {
  LoopbackServer server;
  testsupport::TempDir tmp;
  std::string body = nttest::patternedBody(300 * 1024);
  server.reply("/file", Reply::text(body));
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/file"));
  op->setOutputStream(ns::OutputStream::outputStreamToFileAtPath(tmp.file("out"), false));
  ASSERT_TRUE(runToEnd(op));
  EXPECT_FALSE(op->error());
  EXPECT_FALSE(op->responseData());
  EXPECT_EQ(nttest::sha256(nttest::fileContents(tmp.file("out"))), nttest::sha256(body));
}

// An output stream that takes a few bytes per write, or fails after a while.
class StingyStream final : public ns::OutputStream {
 public:
  StingyStream(std::size_t perWrite, std::size_t failAfter) : perWrite_(perWrite), failAfter_(failAfter) {}
  std::int64_t write(const std::uint8_t* buffer, std::size_t length) override {
    if (streamStatus() != ns::StreamStatus::Open) return -1;
    if (bytes_.size() >= failAfter_) {
      failWithError(ns::Error::make(ns::kPOSIXErrorDomain, 28));
      return -1;
    }
    std::size_t n = std::min({length, perWrite_, failAfter_ - bytes_.size()});
    bytes_.append(reinterpret_cast<const char*>(buffer), n);
    return static_cast<std::int64_t>(n);
  }
  bool hasSpaceAvailable() const override { return true; }
  std::string bytes_;

 private:
  std::size_t perWrite_, failAfter_;
};

TEST(NTURLConnectionOperationTest, PartialWritesKeepEveryByteAndAStreamErrorFailsTheOperation) {
  LoopbackServer server;
  std::string body = nttest::patternedBody(200 * 1024);
  server.reply("/body", Reply::text(body));
  struct Case {
    const char* name;
    std::size_t perWrite, failAfter;
    bool fails;
  } cases[] = {
      {"seven bytes a write", 7, SIZE_MAX, false},
      {"error midway", 1000, 50 * 1024, true},
  };
  for (const auto& c : cases) {
    auto stream = std::make_shared<StingyStream>(c.perWrite, c.failAfter);
    auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/body"));
    op->setOutputStream(stream);
    bool succeeded = false, failed = false;
    ns::ErrorPtr error;
    op->setCompletionBlockWithSuccess([&](const auto&, const ns::Value&) { succeeded = true; },
                                      [&](const auto&, const ns::ErrorPtr& e) {
                                        failed = true;
                                        error = e;
                                      });
    op->start();
    ASSERT_TRUE(spinUntil([&] { return succeeded || failed; })) << c.name;
    EXPECT_EQ(failed, c.fails) << c.name;
    if (c.fails) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), ns::kPOSIXErrorDomain);
      EXPECT_EQ(error->code(), 28);
    } else {
      EXPECT_EQ(stream->bytes_, body) << c.name;
    }
  }
}

TEST(NTURLConnectionOperationTest, AFullDeviceFailsTheDownloadInsteadOfSucceeding) {
  LoopbackServer server;
  server.reply("/body", Reply::text(std::string(64 * 1024, 'x')));
  auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/body"));
  op->setOutputStream(ns::OutputStream::outputStreamToFileAtPath("/dev/full", false));
  ASSERT_TRUE(runToEnd(op));
  ASSERT_TRUE(op->error());
  EXPECT_EQ(op->error()->domain(), ns::kPOSIXErrorDomain);
}

TEST(NTURLConnectionOperationTest, PausingAReadyOperationPostsNothingAndResumeStartsIt) {
  LoopbackServer server;
  server.reply("/", Reply::text("hello"));
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/"));
  nttest::NotificationCounter counter(op);
  op->pause();
  EXPECT_TRUE(op->isPaused());
  EXPECT_EQ(counter.finishes(), 0);
  op->resume();
  EXPECT_TRUE(op->isExecuting() || op->isFinished());
  ASSERT_TRUE(spinUntil([&] { return op->isFinished(); }));
  EXPECT_EQ(op->responseData()->toString(), "hello");
}

TEST(NTURLConnectionOperationTest, APausedOperationThatIsCancelledFinishes) {
  LoopbackServer server;
  Gate gate;
  server.reply("/drip", stalledBody(256 * 1024, 64 * 1024, gate));
  struct Case {
    const char* name;
    bool startFirst;
  } cases[] = {{"paused before start", false}, {"paused mid-body", true}};
  for (const auto& c : cases) {
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/drip"));
    if (c.startFirst) {
      op->start();
      ASSERT_TRUE(spinUntil([&] { return op->totalBytesRead() > 0; }));
    }
    op->pause();
    ASSERT_TRUE(op->isPaused()) << c.name;
    op->cancel();
    ASSERT_TRUE(spinUntil([&] { return op->isFinished(); })) << c.name;
    op->waitUntilFinished();
    ASSERT_TRUE(op->error()) << c.name;
    EXPECT_EQ(op->error()->code(), ns::URLError::Cancelled) << c.name;
  }
}

// Pages start an operation and let go of it: it must still call back, and then be freed.
TEST(NTURLConnectionOperationTest, ADroppedOperationCompletesAndIsFreed) {
  LoopbackServer server;
  server.reply("/", Reply::text("payload"));
  std::weak_ptr<NTHTTPRequestOperation> weak;
  bool called = false;
  {
    auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/"));
    op->setCompletionBlockWithSuccess(
        [&](const auto&, const ns::Value& data) { called = data.asData() != nullptr; }, nullptr);
    op->start();
    weak = op;
  }
  ASSERT_TRUE(spinUntil([&] { return called; }));
  EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

TEST(NTURLConnectionOperationTest, AHandlerWhoseOwnerIsGoneDoesNothing) {
  LoopbackServer server;
  Gate gate;
  server.on("/", [wait = gate.waiter()](const auto&) {
    wait();
    return Reply::text("late");
  });
  struct Page : ns::Object {
    int replies = 0;
  };
  auto page = std::make_shared<Page>();
  std::weak_ptr<Page> weakPage = page;
  std::weak_ptr<NTHTTPRequestOperation> weakOp;
  bool handlerRan = false;
  {
    auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/"));
    op->setCompletionBlockWithSuccess(
        [weakPage, &handlerRan](const auto&, const ns::Value&) {
          handlerRan = true;
          if (auto owner = weakPage.lock()) ++owner->replies;
        },
        nullptr);
    op->start();
    weakOp = op;
  }
  page.reset();
  gate.open();
  ASSERT_TRUE(spinUntil([&] { return handlerRan && weakOp.expired(); }));
  EXPECT_TRUE(weakPage.expired());
}

TEST(NTURLConnectionOperationTest, ProgressReportsReachTheMainQueue) {
  LoopbackServer server;
  Reply pieces = Reply::text(nttest::patternedBody(64 * 1024));
  pieces.contentType = "application/octet-stream";  // not compressed, so the length is announced
  pieces.chunkSize = 8192;
  server.reply("/pieces", pieces);
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/pieces"));
  std::uint64_t bytes = 0;
  std::int64_t expected = 0;
  bool offMain = false;
  op->setDownloadProgressBlock([&](std::uint64_t chunk, std::int64_t, std::int64_t total) {
    offMain |= !ns::Thread::isMainThread();
    bytes += chunk;
    expected = total;
  });
  ASSERT_TRUE(runToEnd(op));
  ASSERT_TRUE(spinUntil([&] { return bytes == 64 * 1024; }));
  EXPECT_EQ(expected, 64 * 1024);
  EXPECT_FALSE(offMain);
}

TEST(NTURLConnectionOperationTest, UploadsTakeTheInputStreamAndReportProgress) {
  LoopbackServer server;
  server.on("/upload",
            [](const testsupport::RecordedRequest& r) { return Reply::text(nttest::sha256(r.body)); });
  std::string body = nttest::patternedBody(256 * 1024);
  auto request = requestFor(server, "/upload");
  request->setHTTPMethod("POST");
  // (The test server refuses form-encoded bodies over 8 KB, the default type of a POST body.)
  request->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
  auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(request);
  int announced = 0;
  op->addObserverForKey("inputStream", [&](ns::Object&, std::string_view, bool) { ++announced; });
  op->setInputStream(ns::InputStream::inputStreamWithData(ns::Data(body)));
  EXPECT_EQ(announced, 2);
  EXPECT_TRUE(op->inputStream());
  EXPECT_FALSE(request->HTTPBodyStream());  // the operation works on its own copy
  std::int64_t sent = 0, expected = 0;
  op->setUploadProgressBlock([&](std::uint64_t, std::int64_t total, std::int64_t totalExpected) {
    sent = total;
    expected = totalExpected;
  });
  ASSERT_TRUE(runToEnd(op));
  EXPECT_EQ(op->responseString(), nttest::sha256(body));
  ASSERT_TRUE(spinUntil([&] { return sent == static_cast<std::int64_t>(body.size()); }));
  EXPECT_TRUE(expected == sent || expected == -1) << expected;
}

TEST(NTURLConnectionOperationTest, ClosuresDecideRedirectsCachingAndChallenges) {
  LoopbackServer server;
  server.reply("/hop", Reply::redirect("/end"));
  server.reply("/end", Reply::text("end"));
  server.on("/guarded", [](const testsupport::RecordedRequest& r) {
    if (r.header("Authorization") == "Basic dXNlcjpwdw==") return Reply::text("inside");  // user:pw
    Reply denied = Reply::text("denied", 401);
    denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
    return denied;
  });
  int calls = 0;
  struct Case {
    const char* name;
    const char* path;
    std::function<void(NTURLConnectionOperation&)> configure;
    long status;
  } cases[] = {
      {"redirect refused", "/hop",
       [&](NTURLConnectionOperation& op) {
         op.setRedirectResponseBlock([&](const auto&, const auto&, const auto&) -> ns::URLRequestPtr {
           ++calls;
           return nullptr;
         });
       },
       302},
      {"redirect followed", "/hop",
       [&](NTURLConnectionOperation& op) {
         op.setRedirectResponseBlock([&](const auto&, const ns::URLRequestPtr& proposed, const auto&) {
           ++calls;
           return proposed;
         });
       },
       200},
      {"cache offer", "/end",
       [&](NTURLConnectionOperation& op) {
         op.setCacheResponseBlock([&](const auto&, const auto&) -> ns::CachedURLResponsePtr {
           ++calls;
           return nullptr;
         });
       },
       200},
      {"challenge answered by the closure", "/guarded",
       [&](NTURLConnectionOperation& op) {
         op.setAuthenticationChallengeBlock(
             [&](const auto&, const ns::URLAuthenticationChallengePtr& challenge) {
               ++calls;
               challenge->sender()->useCredential(
                   ns::URLCredential::credentialWithUser("user", "pw", ns::URLCredentialPersistence::None),
                   *challenge);
             });
       },
       200},
      {"protection space declined", "/guarded",
       [&](NTURLConnectionOperation& op) {
         op.setAuthenticationAgainstProtectionSpaceBlock([&](const auto&, const auto&) {
           ++calls;
           return false;
         });
         op.setAuthenticationChallengeBlock([](const auto&, const auto&) { ADD_FAILURE() << "not asked"; });
       },
       401},
  };
  for (const auto& c : cases) {
    calls = 0;
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, c.path));
    c.configure(*op);
    ASSERT_TRUE(runToEnd(op)) << c.name;
    auto response = std::dynamic_pointer_cast<ns::HTTPURLResponse>(op->response());
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->statusCode(), c.status) << c.name;
    EXPECT_GE(calls, 1) << c.name;
  }
}

TEST(NTURLConnectionOperationTest, URLCredentialsGoOnlyToTheServerTheyWereWrittenFor) {
  LoopbackServer origin, elsewhere;
  auto basic = [](const testsupport::RecordedRequest& request, const std::string& expected) {
    if (request.header("Authorization") == expected) return Reply::text("secret");
    Reply r = Reply::text("who are you", 401);
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
    return r;
  };
  // "user:pass" in Base64.
  origin.on("/secret", [&](const auto& r) { return basic(r, "Basic dXNlcjpwYXNz"); });
  elsewhere.on("/secret", [&](const auto& r) { return basic(r, "Basic dXNlcjpwYXNz"); });
  origin.reply("/away", Reply::redirect(elsewhere.url("/secret")));
  // Accepts the credential, then sends the client on to another port or another host name.
  std::string otherHost = "http://localhost:" + std::to_string(origin.port()) + "/seen";
  for (auto [path, target] : {std::pair{"/then-port", elsewhere.url("/seen")}, {"/then-host", otherHost}})
    origin.on(path, [&, target = target](const auto& r) {
      Reply answer = basic(r, "Basic dXNlcjpwYXNz");
      return answer.status == 200 ? Reply::redirect(target) : answer;
    });
  for (auto* server : {&origin, &elsewhere})
    server->on("/seen", [](const testsupport::RecordedRequest& r) {
      return Reply::text(r.hasHeader("Authorization") ? "with" : "without");
    });

  std::string base = "http://user:pass@127.0.0.1:" + std::to_string(origin.port());
  struct Case {
    const char* name;
    std::string url;
    long status;
    const char* body;
  } cases[] = {
      {"same server", base + "/secret", 200, "secret"},
      {"same server, named in capitals",
       "HTTP://user:pass@LOCALHOST:" + std::to_string(origin.port()) + "/secret", 200, "secret"},
      {"after a redirect to another server", base + "/away", 401, "who are you"},
      {"accepted, then redirected to another port", base + "/then-port", 200, "without"},
      {"accepted, then redirected to another host name", base + "/then-host", 200, "without"},
  };
  for (const auto& c : cases) {
    auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(c.url));
    ASSERT_TRUE(runToEnd(op)) << c.name;
    ASSERT_TRUE(op->response()) << c.name;
    EXPECT_EQ(op->response()->statusCode(), c.status) << c.name;
    EXPECT_EQ(op->responseString(), std::string(c.body)) << c.name;
  }
  for (const auto& request : elsewhere.requests()) EXPECT_EQ(request.header("Authorization"), "");
}

// A password the server refuses is offered once: the second challenge goes on without it, and the
// caller gets the 401 instead of a loop of retries.
TEST(NTURLConnectionOperationTest, AWrongPasswordEndsInA401) {
  LoopbackServer server;
  server.on("/secret", [](const testsupport::RecordedRequest&) {
    Reply r = Reply::text("who are you", 401);
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
    return r;
  });
  auto op = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(
      requestFor("http://user:wrong@127.0.0.1:" + std::to_string(server.port()) + "/secret"));
  ASSERT_TRUE(runToEnd(op));
  ASSERT_TRUE(op->response());
  EXPECT_EQ(op->response()->statusCode(), 401);
  auto requests = server.requestsTo("/secret");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[1].header("Authorization"), "Basic dXNlcjp3cm9uZw==");  // user:wrong
}

TEST(NTURLConnectionOperationTest, BackgroundTaskEndsWithTheOperationAndExpiryCancelsIt) {
  LoopbackServer server;
  Gate gate;
  server.on("/", [wait = gate.waiter()](const auto&) {
    wait();
    return Reply::text("ok");
  });
  auto app = ui::Application::sharedApplication();
  app->reset();
  {
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/"));
    bool expired = false;
    op->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] { expired = true; });
    op->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);  // one task per operation
    EXPECT_EQ(app->openBackgroundTaskCount(), 1u);
    op->start();
    app->expireBackgroundTasks();
    EXPECT_TRUE(expired);
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(op->backgroundTaskIdentifier(), ui::kBackgroundTaskInvalid);
    EXPECT_EQ(app->openBackgroundTaskCount(), 0u);
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return op->isFinished(); }));
  }
  {
    auto op = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/"));
    op->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
    EXPECT_EQ(app->openBackgroundTaskCount(), 1u);
  }
  EXPECT_EQ(app->openBackgroundTaskCount(), 0u);
  app->reset();
}

TEST(NTURLConnectionOperationTest, DescriptionNamesClassStateAndCancellation) {
  auto op =
      std::make_shared<NTHTTPRequestOperation>()->initWithRequest(nttest::requestFor("http://127.0.0.1:1/x"));
  op->cancel();
  std::string text = op->describe();
  EXPECT_EQ(text.rfind("<NTHTTPRequestOperation: 0x", 0), 0u) << text;
  EXPECT_NE(text.find(", state: isReady, cancelled: YES request: "), std::string::npos) << text;
  EXPECT_NE(text.find(", response: (null)>"), std::string::npos) << text;
}

TEST(NTURLConnectionOperationTest, ArchivedOperationsComeBackReady) {
  LoopbackServer server;
  server.reply("/done", Reply::text("finished body"));
  Gate gate;
  server.reply("/drip", stalledBody(256 * 1024, 64 * 1024, gate));
  auto roundTrip = [](const NTURLConnectionOperationPtr& op) {
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(op));
    EXPECT_TRUE(data);
    return data ? ns::KeyedUnarchiver::unarchiveObjectWithData(*data).asObject<NTURLConnectionOperation>()
                : nullptr;
  };

  auto finished = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/done"));
  ASSERT_TRUE(runToEnd(finished));
  auto restored = roundTrip(finished);
  ASSERT_TRUE(std::dynamic_pointer_cast<NTHTTPRequestOperation>(restored));
  EXPECT_EQ(restored->state(), OperationState::Ready);
  EXPECT_FALSE(restored->isCancelled());
  EXPECT_EQ(restored->request()->URL()->absoluteString(), server.url("/done"));
  EXPECT_EQ(restored->responseData()->toString(), "finished body");
  EXPECT_EQ(restored->totalBytesRead(), 13);
  ASSERT_TRUE(restored->response());
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(restored->response())->statusCode(), 200);

  auto executing = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/drip"));
  executing->start();
  ASSERT_TRUE(spinUntil([&] { return executing->totalBytesRead() > 0; }));
  restored = roundTrip(executing);
  EXPECT_TRUE(executing->isPaused());  // archiving paused it
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->state(), OperationState::Ready);
  executing->cancel();

  auto cancelled = std::make_shared<NTURLConnectionOperation>()->initWithRequest(requestFor(server, "/done"));
  cancelled->cancel();
  restored = roundTrip(cancelled);
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->isCancelled());
  std::size_t requests = server.requestCount();
  ASSERT_TRUE(runToEnd(restored));
  EXPECT_EQ(server.requestCount(), requests);
}

TEST(NTURLConnectionOperationTest, ACopyIsAFreshOperationSharingTheClosures) {
  LoopbackServer server;
  server.reply("/", Reply::text("body"));
  auto original = std::make_shared<NTHTTPRequestOperation>()->initWithRequest(requestFor(server, "/"));
  auto progress = std::make_shared<std::atomic<int>>(0);
  original->setDownloadProgressBlock([progress](std::uint64_t, std::int64_t, std::int64_t) { ++*progress; });
  auto completions = std::make_shared<std::atomic<int>>(0);
  original->setCompletionBlock([completions] { ++*completions; });
  ASSERT_TRUE(runToEnd(original));
  ASSERT_TRUE(spinUntil([&] { return *progress == 1 && *completions == 1; }));

  auto copy = std::dynamic_pointer_cast<NTHTTPRequestOperation>(original->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->state(), OperationState::Ready);
  EXPECT_FALSE(copy->response());
  EXPECT_FALSE(copy->responseData());
  EXPECT_EQ(copy->request(), original->request());
  ASSERT_TRUE(runToEnd(copy));
  EXPECT_TRUE(spinUntil([&] { return *progress == 2; }));  // the shared progress closure
  EXPECT_EQ(*completions, 1);                              // the completion closure is not copied
}

}  // namespace
