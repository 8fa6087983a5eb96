#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/HTTPCookieStorage.h"
#include "Foundation/PercentEscapes.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Stream.h"
#include "Foundation/Thread.h"
#include "Foundation/Timer.h"
#include "Foundation/URLConnection.h"
#include "Foundation/URLCredentialStorage.h"
#include "Foundation/URLLoader.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/RunLoopSpin.h"
#include "support/ScriptedTCPServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::spinUntil;

// Records what a connection reports, and answers redirects and challenges as a test asks.
struct Recorder : ns::URLConnectionDelegate {
  std::vector<std::string> events;
  ns::HTTPURLResponsePtr response;
  std::string body;
  ns::ErrorPtr error;
  int terminal = 0;
  bool offMainThread = false;
  std::vector<ns::URLResponsePtr> redirects;
  std::vector<ns::URLRequestPtr> proposals;
  std::vector<ns::URLAuthenticationChallengePtr> challenges;
  std::int64_t uploaded = 0, uploadTotal = 0, uploadExpected = 0;
  std::function<ns::URLRequestPtr(const ns::URLRequestPtr&)> onRedirect;
  std::function<void(const ns::URLAuthenticationChallengePtr&)> onChallenge;
  std::function<void(const ns::Data&)> onData;
  std::thread::id thread;

  void note(std::string e) {
    events.push_back(std::move(e));
    thread = std::this_thread::get_id();
  }
  bool done() const { return terminal > 0; }

  ns::URLRequestPtr connectionWillSendRequest(const ns::URLConnectionPtr&, const ns::URLRequestPtr& request,
                                              const ns::URLResponsePtr& redirectResponse) override {
    note("redirect");
    redirects.push_back(redirectResponse);
    proposals.push_back(request);
    return onRedirect ? onRedirect(request) : request;
  }
  void connectionDidReceiveAuthenticationChallenge(
      const ns::URLConnectionPtr& c, const ns::URLAuthenticationChallengePtr& challenge) override {
    note("challenge");
    challenges.push_back(challenge);
    if (onChallenge)
      onChallenge(challenge);
    else
      URLConnectionDelegate::connectionDidReceiveAuthenticationChallenge(c, challenge);
  }
  void connectionDidReceiveResponse(const ns::URLConnectionPtr&, const ns::URLResponsePtr& r) override {
    note("response");
    response = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r);
    body.clear();
  }
  void connectionDidReceiveData(const ns::URLConnectionPtr&, const ns::Data& data) override {
    if (events.empty() || events.back() != "data") note("data");
    if (onData)
      onData(data);
    else
      body.append(data.view());
  }
  void connectionDidSendBodyData(const ns::URLConnectionPtr&, std::int64_t written, std::int64_t total,
                                 std::int64_t expected) override {
    uploaded += written;
    uploadTotal = total;
    uploadExpected = expected;
  }
  ns::CachedURLResponsePtr connectionWillCacheResponse(const ns::URLConnectionPtr&,
                                                       const ns::CachedURLResponsePtr&) override {
    note("cache");
    return nullptr;
  }
  void connectionDidFinishLoading(const ns::URLConnectionPtr&) override {
    note("finish");
    ++terminal;
    offMainThread = offMainThread || !ns::Thread::isMainThread();
  }
  void connectionDidFailWithError(const ns::URLConnectionPtr&, const ns::ErrorPtr& e) override {
    note("fail");
    error = e;
    ++terminal;
  }
};

ns::URLRequestPtr requestFor(const std::string& url) {
  auto parsed = ns::URL::URLWithString(url);
  EXPECT_TRUE(parsed) << url;
  return ns::URLRequest::requestWithURL(parsed);
}

std::shared_ptr<Recorder> load(const ns::URLRequestPtr& request, double timeout = 30) {
  auto recorder = std::make_shared<Recorder>();
  ns::URLConnection::connectionWithRequest(request, recorder);
  EXPECT_TRUE(spinUntil([&] { return recorder->done(); }, timeout));
  return recorder;
}

std::shared_ptr<Recorder> load(const std::string& url) { return load(requestFor(url)); }

// A port on 127.0.0.1 that accepts connections (the kernel does) but never answers.
struct SilentPort {
  int fd = -1;
  int port = 0;
  explicit SilentPort(bool listening) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listening)
      ::listen(fd, 16);
    else
      closeNow();
  }
  void closeNow() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~SilentPort() { closeNow(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(URLConnectionTest, GetDeliversResponseBodyAndFinishOnTheSchedulingThread) {
  LoopbackServer server;
  Reply reply = Reply::text("hello");
  reply.contentType = "Text/HTML; charset=UTF-8";
  reply.headers.push_back({"X-Custom", "yes"});
  server.reply("/page.html", reply);
  auto r = load(server.url("/page.html?x=1"));
  ASSERT_NE(r->response, nullptr);
  EXPECT_EQ(r->events, (std::vector<std::string>{"response", "data", "cache", "finish"}));
  EXPECT_EQ(r->response->statusCode(), 200);
  EXPECT_EQ(r->response->MIMEType(), "text/html");
  EXPECT_EQ(r->response->textEncodingName(), "UTF-8");
  EXPECT_EQ(r->response->expectedContentLength(), 5);
  EXPECT_EQ(r->response->valueForHTTPHeaderField("x-CUSTOM"), "yes");
  EXPECT_EQ(r->response->URL()->absoluteString(), server.url("/page.html?x=1"));
  EXPECT_EQ(r->response->suggestedFilename(), "page.html");
  EXPECT_EQ(r->body, "hello");
  EXPECT_FALSE(r->offMainThread);
  auto seen = server.requestsTo("/page.html");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_FALSE(seen[0].hasHeader("Expect"));
}

// The network thread's run loop sleeps in the transfers' poll: a connection scheduled there reports
// there, and the loop's posted calls, timers and descriptor sources keep working alongside.
TEST(URLConnectionTest, ConnectionsOnTheNetworkThreadReportThereBesideItsTimersAndSources) {
  LoopbackServer server;
  server.reply("/here", Reply::text("from the network thread"));
  auto network = ns::URLLoader::shared().thread();
  auto loop = network->runLoop();
  auto recorder = std::make_shared<Recorder>();
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::atomic<bool> timerFired{false}, sourceRead{false};
  std::thread::id networkId;
  ns::RunLoop::SourceId source = 0;
  ns::performOnThread(
      network,
      [&] {
        networkId = std::this_thread::get_id();
        auto connection = std::make_shared<ns::URLConnection>()->initWithRequest(
            requestFor(server.url("/here")), recorder, false);
        connection->scheduleInRunLoop(loop, ns::kDefaultRunLoopMode);
        connection->start();
        loop->addTimer(
            ns::Timer::timerWithTimeInterval(0, false, [&](const ns::TimerPtr&) { timerFired = true; }),
            ns::kDefaultRunLoopMode);
        source = loop->addFileDescriptorSource(pipeFds[0], POLLIN, [&](short) {
          char byte;
          if (::read(pipeFds[0], &byte, 1) == 1) sourceRead = true;
        });
      },
      true);
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  // The recorder is read on its own thread.
  auto finished = [&] {
    bool done = false;
    ns::performOnThread(
        network, [&] { done = recorder->done(); }, true);
    return done;
  };
  EXPECT_TRUE(spinUntil([&] { return finished() && timerFired && sourceRead; }));
  loop->removeFileDescriptorSource(source);
  ns::performOnThread(
      network,
      [&] {
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "cache", "finish"}));
        EXPECT_EQ(recorder->body, "from the network thread");
        EXPECT_EQ(recorder->thread, networkId);
      },
      true);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(URLConnectionTest, StatusCodesAreAnswersNotErrors) {
  LoopbackServer server;
  for (int status : {204, 304, 404, 500}) {
    SCOPED_TRACE(status);
    server.reply("/s", Reply::text(status == 204 || status == 304 ? "" : "body", status));
    auto r = load(server.url("/s"));
    EXPECT_EQ(r->error, nullptr);
    ASSERT_NE(r->response, nullptr);
    EXPECT_EQ(r->response->statusCode(), status);
  }
}

TEST(URLConnectionTest, ChunkedBodyHasUnknownLength) {
  LoopbackServer server;
  Reply reply;
  reply.chunked = true;
  reply.chunkSize = 1000;
  reply.generatedLength = 100'000;
  reply.generatedByte = [](std::size_t i) { return static_cast<char>('a' + i % 26); };
  server.reply("/chunked", reply);
  auto r = load(server.url("/chunked"));
  ASSERT_NE(r->response, nullptr);
  EXPECT_EQ(r->response->expectedContentLength(), -1);
  ASSERT_EQ(r->body.size(), 100'000u);
  EXPECT_EQ(r->body[27], 'b');
  EXPECT_EQ(r->events.back(), "finish");
}

TEST(URLConnectionTest, BodyCutShortIsConnectionLost) {
  LoopbackServer server;
  Reply reply = Reply::text(std::string(10'000, 'x'));
  reply.dropAfterBytes = 3000;
  reply.chunkSize = 1000;
  server.reply("/cut", reply);
  auto r = load(server.url("/cut"));
  ASSERT_NE(r->error, nullptr);
  EXPECT_EQ(r->error->domain(), ns::kURLErrorDomain);
  EXPECT_EQ(r->error->code(), ns::URLError::NetworkConnectionLost);
  EXPECT_EQ(*r->error->userInfo()[ns::kURLErrorFailingURLStringErrorKey].asString(), server.url("/cut"));
  EXPECT_EQ(r->events.back(), "fail");
  EXPECT_LT(r->body.size(), 10'000u);
}

TEST(URLConnectionTest, RedirectChainsAreOfferedHopByHop) {
  LoopbackServer server;
  server.reply("/r1", Reply::redirect("/r2"));
  server.reply("/r2", Reply::redirect(server.url("/final"), 301));
  server.reply("/final", Reply::text("arrived"));
  auto r = load(server.url("/r1"));
  ASSERT_NE(r->response, nullptr);
  EXPECT_EQ(r->redirects.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(r->redirects[0])->statusCode(), 302);
  EXPECT_EQ(r->proposals[0]->URL()->absoluteString(), server.url("/r2"));
  EXPECT_EQ(r->response->statusCode(), 200);
  EXPECT_EQ(r->response->URL()->absoluteString(), server.url("/final"));
  EXPECT_EQ(r->body, "arrived");
}

TEST(URLConnectionTest, RefusingARedirectMakesItTheAnswer) {
  LoopbackServer server;
  Reply moved = Reply::redirect("/elsewhere");
  moved.body = "moved body";
  server.reply("/moved", moved);
  auto recorder = std::make_shared<Recorder>();
  recorder->onRedirect = [](const ns::URLRequestPtr&) { return nullptr; };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/moved")), recorder);
  ASSERT_TRUE(spinUntil([&] { return recorder->done(); }));
  ASSERT_NE(recorder->response, nullptr);
  EXPECT_EQ(recorder->response->statusCode(), 302);
  EXPECT_EQ(recorder->body, "moved body");
  EXPECT_TRUE(server.requestsTo("/elsewhere").empty());
}

TEST(URLConnectionTest, RedirectLoopStopsAfterSixteenHops) {
  LoopbackServer server;
  server.reply("/loop", Reply::redirect("/loop"));
  auto r = load(server.url("/loop"));
  ASSERT_NE(r->error, nullptr);
  EXPECT_EQ(r->error->code(), ns::URLError::HTTPTooManyRedirects);
  EXPECT_EQ(r->redirects.size(), 16u);
  EXPECT_EQ(server.requestsTo("/loop").size(), 17u);
}

TEST(URLConnectionTest, RedirectsChangeTheMethodAsTheStatusSays) {
  LoopbackServer server;
  server.on("/target",
            [](const RecordedRequest& request) { return Reply::text(request.method + ":" + request.body); });
  struct Case {
    int status;
    std::string method;
    std::string expected;
  } cases[] = {
      {303, "POST", "GET:"},         {302, "POST", "GET:"},         {301, "POST", "GET:"},
      {307, "POST", "POST:payload"}, {308, "POST", "POST:payload"}, {302, "PUT", "PUT:payload"},
      {303, "PUT", "GET:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " after " + c.method);
    server.reply("/start", Reply::redirect("/target", c.status));
    auto request = requestFor(server.url("/start"));
    request->setHTTPMethod(c.method);
    request->setHTTPBody(ns::Data::fromString("payload"));
    request->setValueForHTTPHeaderField("text/plain", "Content-Type");
    auto r = load(request);
    EXPECT_EQ(r->body, c.expected);
  }
}

TEST(URLConnectionTest, AuthorizationIsDroppedWhenARedirectLeavesTheHost) {
  LoopbackServer first, second;
  first.reply("/same", Reply::redirect("/seen"));
  first.reply("/away", Reply::redirect("http://localhost:" + std::to_string(second.port()) + "/seen"));
  for (auto* server : {&first, &second})
    server->on("/seen", [](const RecordedRequest& request) {
      return Reply::text(request.hasHeader("Authorization") ? "with" : "without");
    });
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"/same", "with"}, {"/away", "without"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = requestFor(first.url(c.path));
    request->setValueForHTTPHeaderField("Bearer token", "Authorization");
    auto r = load(request);
    EXPECT_EQ(r->body, c.expected);
  }
}

// Answers 200 with "Basic user:pass", 401 with a Basic challenge otherwise.
void protect(LoopbackServer& server, const std::string& path) {
  server.on(path, [](const RecordedRequest& request) {
    if (request.header("Authorization") == "Basic dXNlcjpwYXNz") return Reply::text("secret");
    Reply denied = Reply::text("denied", 401);
    denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"videos\""});
    return denied;
  });
}

TEST(URLConnectionTest, BasicAuthenticationAnswersAChallengeAndRetriesOnce) {
  LoopbackServer server;
  protect(server, "/private");
  auto recorder = std::make_shared<Recorder>();
  recorder->onChallenge = [](const ns::URLAuthenticationChallengePtr& challenge) {
    challenge->sender()->useCredential(
        ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::ForSession),
        *challenge);
  };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/private")), recorder);
  ASSERT_TRUE(spinUntil([&] { return recorder->done(); }));
  ASSERT_EQ(recorder->challenges.size(), 1u);
  const auto& challenge = recorder->challenges[0];
  EXPECT_EQ(challenge->previousFailureCount(), 0);
  EXPECT_EQ(challenge->protectionSpace()->realm(), "videos");
  EXPECT_EQ(challenge->protectionSpace()->authenticationMethod(), ns::kURLAuthenticationMethodHTTPBasic);
  EXPECT_EQ(challenge->protectionSpace()->host(), "127.0.0.1");
  EXPECT_EQ(challenge->protectionSpace()->port(), server.port());
  EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(challenge->failureResponse())->statusCode(), 401);
  ASSERT_NE(recorder->response, nullptr);
  EXPECT_EQ(recorder->response->statusCode(), 200);
  EXPECT_EQ(recorder->body, "secret");
  EXPECT_EQ(server.requestsTo("/private").size(), 2u);
  // A credential kept for the session is in the shared storage now.
  auto stored = ns::URLCredentialStorage::sharedCredentialStorage()->credentialsForProtectionSpace(
      *challenge->protectionSpace());
  ASSERT_EQ(stored.count("user"), 1u);
  ns::URLCredentialStorage::sharedCredentialStorage()->removeCredential(stored["user"],
                                                                        *challenge->protectionSpace());
}

TEST(URLConnectionTest, ChallengeAnswersDecideTheOutcome) {
  LoopbackServer server;
  protect(server, "/private");
  struct Case {
    const char* name;
    std::string url;
    std::function<void(const ns::URLAuthenticationChallengePtr&)> answer;  // nullptr: default handling
    long status;                                                           // 0: expect a failure
    std::int64_t error;                                                    // the failure's code
    std::size_t challenges;
  } cases[] = {
      {"wrong password, then continue", server.url("/private"),
       [](const ns::URLAuthenticationChallengePtr& c) {
         if (c->previousFailureCount() == 0)
           c->sender()->useCredential(
               ns::URLCredential::credentialWithUser("user", "wrong", ns::URLCredentialPersistence::None),
               *c);
         else
           c->sender()->continueWithoutCredentialForAuthenticationChallenge(*c);
       },
       401, 0, 2},
      {"cancelled", server.url("/private"),
       [](const ns::URLAuthenticationChallengePtr& c) { c->sender()->cancelAuthenticationChallenge(*c); }, 0,
       ns::URLError::UserCancelledAuthentication, 1},
      {"credentials in the URL by default handling",
       "http://user:pass@127.0.0.1:" + std::to_string(server.port()) + "/private", nullptr, 200, 0, 1},
      {"default handling without credentials", server.url("/private"), nullptr, 401, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<Recorder>();
    recorder->onChallenge = c.answer;
    ns::URLConnection::connectionWithRequest(requestFor(c.url), recorder);
    ASSERT_TRUE(spinUntil([&] { return recorder->done(); }));
    EXPECT_EQ(recorder->challenges.size(), c.challenges);
    if (c.status) {
      ASSERT_NE(recorder->response, nullptr);
      EXPECT_EQ(recorder->response->statusCode(), c.status);
      EXPECT_EQ(recorder->body, c.status == 200 ? "secret" : "denied");
    } else {
      ASSERT_NE(recorder->error, nullptr);
      EXPECT_EQ(recorder->error->code(), c.error);
    }
  }
  // Credentials in a URL are never sent before the server asks.
  EXPECT_FALSE(server.requestsTo("/private").front().hasHeader("Authorization"));
}

std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// An RFC 2617 check of "Digest" answers for user/pass in realm "videos".
Reply digestProtected(const RecordedRequest& request) {
  std::string header = request.header("Authorization");
  if (header.rfind("Digest ", 0) == 0) {
    std::map<std::string, std::string> fields;
    std::string rest = header.substr(7);
    std::size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == ',')) ++i;
      auto eq = rest.find('=', i);
      if (eq == std::string::npos) break;
      std::string key = rest.substr(i, eq - i), value;
      i = eq + 1;
      if (i < rest.size() && rest[i] == '"') {
        auto close = rest.find('"', i + 1);
        value = rest.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        auto comma = rest.find(',', i);
        value = rest.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        i = comma == std::string::npos ? rest.size() : comma;
      }
      fields[key] = value;
    }
    std::string ha1 = md5Hex("user:videos:pass");
    std::string ha2 = md5Hex(request.method + ":" + fields["uri"]);
    std::string expected = md5Hex(ha1 + ":" + fields["nonce"] + ":" + fields["nc"] + ":" + fields["cnonce"] +
                                  ":" + fields["qop"] + ":" + ha2);
    if (fields["username"] == "user" && fields["response"] == expected) return Reply::text("digest secret");
  }
  Reply denied = Reply::text("denied", 401);
  denied.headers.push_back({"WWW-Authenticate", "Digest realm=\"videos\", nonce=\"n0nce\", qop=\"auth\""});
  return denied;
}

TEST(URLConnectionTest, DigestChallengeIsAnsweredWithTheCredential) {
  LoopbackServer server;
  server.on("/digest", digestProtected);
  auto recorder = std::make_shared<Recorder>();
  recorder->onChallenge = [](const ns::URLAuthenticationChallengePtr& challenge) {
    EXPECT_EQ(challenge->protectionSpace()->authenticationMethod(), ns::kURLAuthenticationMethodHTTPDigest);
    challenge->sender()->useCredential(
        ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::None),
        *challenge);
  };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/digest")), recorder);
  ASSERT_TRUE(spinUntil([&] { return recorder->done(); }));
  EXPECT_EQ(recorder->challenges.size(), 1u);
  ASSERT_NE(recorder->response, nullptr);
  EXPECT_EQ(recorder->response->statusCode(), 200);
  EXPECT_EQ(recorder->body, "digest secret");
}

// Credentials written into a URL go only to that URL's own origin, not to a host it redirects to.
TEST(URLConnectionTest, URLCredentialsAreNotOfferedToAnotherHostAfterARedirect) {
  LoopbackServer first, second;
  protect(second, "/private");
  first.reply("/go", Reply::redirect("http://localhost:" + std::to_string(second.port()) + "/private"));
  auto r = load("http://user:pass@127.0.0.1:" + std::to_string(first.port()) + "/go");
  ASSERT_EQ(r->challenges.size(), 1u);
  ASSERT_NE(r->response, nullptr);
  EXPECT_EQ(r->response->statusCode(), 401);
  for (const auto& request : second.requestsTo("/private")) EXPECT_FALSE(request.hasHeader("Authorization"));
}

// A credential the server accepted stays with its scheme, host and port, however it was supplied,
// when the accepted request redirects elsewhere.
TEST(URLConnectionTest, AnAcceptedCredentialIsNotSentOnToAnotherOrigin) {
  LoopbackServer origin, other;
  const std::string originPort = std::to_string(origin.port());
  std::string target;
  std::mutex targetMutex;
  origin.on("/private", [&](const RecordedRequest& request) {
    if (request.header("Authorization") != "Basic dXNlcjpwYXNz") {
      Reply denied = Reply::text("denied", 401);
      denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"videos\""});
      return denied;
    }
    std::lock_guard lock(targetMutex);
    return Reply::redirect(target);
  });
  for (auto* server : {&origin, &other})
    server->on("/seen", [](const RecordedRequest& request) {
      return Reply::text(request.hasHeader("Authorization") ? "with" : "without");
    });
  auto space = std::make_shared<ns::URLProtectionSpace>()->initWithHost(
      "127.0.0.1", origin.port(), "http", "videos", ns::kURLAuthenticationMethodHTTPBasic);
  auto stored =
      ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::ForSession);
  auto storage = ns::URLCredentialStorage::sharedCredentialStorage();

  struct Way {
    const char* name;
    std::string url;
    std::function<void(const ns::URLAuthenticationChallengePtr&)> answer;  // nullptr: default handling
    bool useStorage;
  } ways[] = {
      {"in the URL", "http://user:pass@127.0.0.1:" + originPort + "/private", nullptr, false},
      {"from the challenge callback", origin.url("/private"),
       [](const ns::URLAuthenticationChallengePtr& c) {
         c->sender()->useCredential(
             ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::None), *c);
       },
       false},
      {"from the storage", origin.url("/private"), nullptr, true},
  };
  struct Hop {
    const char* name;
    std::string target;
    const char* expected;
  } hops[] = {
      {"another port", other.url("/seen"), "without"},
      {"another host name", "http://localhost:" + originPort + "/seen", "without"},
      {"the same server", origin.url("/seen"), "with"},
  };
  for (const auto& way : ways) {
    for (const auto& hop : hops) {
      SCOPED_TRACE(std::string(way.name) + ", redirected to " + hop.name);
      {
        std::lock_guard lock(targetMutex);
        target = hop.target;
      }
      if (way.useStorage) storage->setDefaultCredential(stored, *space);
      auto recorder = std::make_shared<Recorder>();
      recorder->onChallenge = way.answer;
      ns::URLConnection::connectionWithRequest(requestFor(way.url), recorder);
      EXPECT_TRUE(spinUntil([&] { return recorder->done(); }));
      storage->removeCredential(stored, *space);
      EXPECT_EQ(recorder->challenges.size(), 1u);
      ASSERT_NE(recorder->response, nullptr);
      EXPECT_EQ(recorder->response->statusCode(), 200);
      EXPECT_EQ(recorder->body, hop.expected);
    }
  }
}

// A body source that blocks until released: it is read on a worker, so other loads go on meanwhile.
class GatedStream final : public ns::InputStream {
 public:
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    std::unique_lock lock(mutex_);
    gate_.wait(lock, [&] { return open_; });
    if (sent_ || maxLength == 0) return 0;
    std::memcpy(buffer, "gated", 5);
    sent_ = true;
    return 5;
  }
  bool hasBytesAvailable() const override { return !sent_; }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    gate_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  bool sent_ = false;
};

TEST(URLConnectionTest, ABlockingBodyStreamDoesNotHoldUpOtherLoads) {
  LoopbackServer server;
  server.on("/upload", [](const RecordedRequest& request) { return Reply::text(request.body); });
  server.reply("/quick", Reply::text("quick"));
  auto stream = std::make_shared<GatedStream>();
  auto upload = requestFor(server.url("/upload"));
  upload->setHTTPMethod("POST");
  upload->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
  upload->setValueForHTTPHeaderField("5", "Content-Length");
  upload->setHTTPBodyStream(stream);
  auto uploading = std::make_shared<Recorder>();
  ns::URLConnection::connectionWithRequest(upload, uploading);
  auto quick = load(server.url("/quick"));
  EXPECT_EQ(quick->body, "quick");
  EXPECT_FALSE(uploading->done());
  stream->release();
  ASSERT_TRUE(spinUntil([&] { return uploading->done(); }));
  EXPECT_EQ(uploading->body, "gated");
}

TEST(URLConnectionTest, IdleTimeoutFailsASilentServerButNotASlowOne) {
  SilentPort silent(true);
  auto quiet = requestFor(silent.url("/never"));
  quiet->setTimeoutInterval(1.0);
  auto start = std::chrono::steady_clock::now();
  auto r = load(quiet);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_NE(r->error, nullptr);
  EXPECT_EQ(r->error->code(), ns::URLError::TimedOut);
  EXPECT_GE(elapsed, 0.9);
  EXPECT_LT(elapsed, 20.0);  // well short of the default interval, with room for a loaded machine

  // The whole transfer outlasts the interval, but no gap between its bytes comes near it: a pause
  // more than thirty times longer than planned (a loaded machine) still does not count as idle.
  const double interval = 5.0;
  const std::string body = "0123456789abcdefghijklmnopqrstuvwxyz";
  LoopbackServer server;
  Reply drip = Reply::text(body);
  drip.chunkSize = 1;
  drip.dripIntervalSeconds = 0.15;
  server.reply("/drip", drip);
  auto slow = requestFor(server.url("/drip"));
  slow->setTimeoutInterval(interval);
  start = std::chrono::steady_clock::now();
  auto s = load(slow, 60);
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(s->error, nullptr);
  EXPECT_EQ(s->body, body);
  EXPECT_GT(elapsed, interval);

  // The same steady trickle under a bound on the whole transfer fails once the bound has passed.
  auto bounded = requestFor(server.url("/drip"));
  bounded->setTimeoutInterval(interval);
  bounded->setResourceTimeoutInterval(0.5);
  auto b = load(bounded, 60);
  ASSERT_NE(b->error, nullptr);
  EXPECT_EQ(b->error->code(), ns::URLError::TimedOut);
  EXPECT_LT(b->body.size(), body.size());
}

TEST(URLConnectionTest, TransportFailuresMapToTheirCodes) {
  SilentPort closed(false);
  LoopbackServer server;
  server.reply("/x", Reply::text("x"));
  struct Case {
    const char* name;
    std::string url;
    std::int64_t code;
    std::size_t headerBytes = 0;  // a request header field this long
  } cases[] = {
      {"closed port", closed.url("/x"), ns::URLError::CannotConnectToHost},
      {"unresolvable host", "http://nosuchhost.invalid/x", ns::URLError::CannotFindHost},
      {"unsupported scheme", "ftp://127.0.0.1/file", ns::URLError::UnsupportedURL},
      {"request past curl's bound", server.url("/x"), ns::URLError::DataLengthExceedsMaximum, 1100 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = requestFor(c.url);
    if (c.headerBytes) request->setValueForHTTPHeaderField(std::string(c.headerBytes, 'h'), "X-Long");
    auto r = load(request);
    ASSERT_NE(r->error, nullptr);
    EXPECT_EQ(r->error->domain(), ns::kURLErrorDomain);
    EXPECT_EQ(r->error->code(), c.code);
    EXPECT_EQ(*r->error->userInfo()[ns::kURLErrorFailingURLErrorKey].asString(), c.url);
    EXPECT_EQ(r->events, std::vector<std::string>{"fail"});
  }
  EXPECT_FALSE(ns::URLConnection::canHandleRequest(requestFor("ftp://127.0.0.1/file")));
  EXPECT_TRUE(ns::URLConnection::canHandleRequest(requestFor("HTTPS://example.invalid/")));
}

// Status lines are read as curl reads them, extra spaces included; one whose code cannot be read is
// refused as a bad answer, never delivered as a body without a response.
TEST(URLConnectionTest, StatusLinesAreReadAsCurlReadsThem) {
  struct Case {
    const char* statusLine;
    long status;  // 0: refused
  } cases[] = {
      {"HTTP/1.1  200 OK", 200},
      {"HTTP/1.1   404   Not Found", 404},
      {"HTTP/1.1 200", 200},
      {"HTTP/1.0 201 Created", 201},
      {"HTTP/1.1\t200 OK", 0},
      {"HTTP/1.1 20 OK", 0},
      {"HTTP/1.1 200 OK\r\nHTTP/1.1 200 OK", 0},  // a second status line among the fields
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    testsupport::ScriptedTCPServer server;
    server.setFallback(testsupport::ScriptStep::replyAndClose(std::string(c.statusLine) +
                                                              "\r\nContent-Length: 2\r\n\r\nok"));
    auto r = load("http://127.0.0.1:" + std::to_string(server.port()) + "/s");
    if (!c.status) {
      ASSERT_NE(r->error, nullptr);
      EXPECT_EQ(r->error->code(), ns::URLError::BadServerResponse);
      continue;
    }
    ASSERT_EQ(r->error, nullptr) << r->error->describe();
    ASSERT_NE(r->response, nullptr);
    EXPECT_EQ(r->response->statusCode(), c.status);
    EXPECT_EQ(r->body, "ok");
  }
}

TEST(URLConnectionTest, HeaderFieldsWithLineBreaksAreRefused) {
  LoopbackServer server;
  server.reply("/h", Reply::text("ok"));
  struct Case {
    std::string name, value;
  } cases[] = {{"X-Evil", "a\r\nInjected: yes"}, {"X-Evil", "a\nb"}, {"Bad Name", "v"}, {"X\r\nY", "v"}};
  for (const auto& c : cases) {
    auto request = requestFor(server.url("/h"));
    request->setValueForHTTPHeaderField(c.value, c.name);
    auto r = load(request);
    ASSERT_NE(r->error, nullptr);
    EXPECT_EQ(r->error->domain(), ns::kURLErrorDomain);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(URLConnectionTest, TwoHundredConcurrentRequestsEachCompleteOnce) {
  LoopbackServer server;
  server.on("/n", [](const RecordedRequest& request) { return Reply::text("n=" + request.params.at("i")); });
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (int i = 0; i < 200; ++i) {
    recorders.push_back(std::make_shared<Recorder>());
    ns::URLConnection::connectionWithRequest(requestFor(server.url("/n?i=" + std::to_string(i))),
                                             recorders.back());
  }
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& r : recorders)
          if (!r->done()) return false;
        return true;
      },
      120));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(recorders[i]->terminal, 1);
    EXPECT_EQ(recorders[i]->body, "n=" + std::to_string(i));
  }
  EXPECT_LE(server.connectionCount(), 6u);
}

// A load waiting for one of the host's connections is not idle: its interval starts once it is
// sent. Six slow answers hold every connection for longer than the others' interval; each of them
// keeps its own connection busy with bytes well inside the interval.
TEST(URLConnectionTest, ALoadQueuedBehindTheConnectionLimitDoesNotTimeOutWhileItWaits) {
  const double interval = 2.0;
  LoopbackServer server;
  Reply drip = Reply::text(std::string(60, 'd'));
  drip.chunkSize = 1;
  drip.dripIntervalSeconds = 0.05;  // 3 s in all, forty times under the interval between bytes
  server.reply("/slow", drip);
  server.reply("/quick", Reply::text("q"));
  auto start = [&](const std::string& path) {
    auto request = requestFor(server.url(path));
    request->setTimeoutInterval(interval);
    auto recorder = std::make_shared<Recorder>();
    ns::URLConnection::connectionWithRequest(request, recorder);
    return recorder;
  };
  std::vector<std::shared_ptr<Recorder>> slow, quick;
  for (int i = 0; i < 6; ++i) slow.push_back(start("/slow?i=" + std::to_string(i)));
  ASSERT_TRUE(spinUntil([&] { return server.requestsTo("/slow").size() == 6; }));
  for (int i = 0; i < 6; ++i) quick.push_back(start("/quick?i=" + std::to_string(i)));
  ASSERT_TRUE(spinUntil([&] {
    return std::all_of(slow.begin(), slow.end(), [](const auto& r) { return r->done(); }) &&
           std::all_of(quick.begin(), quick.end(), [](const auto& r) { return r->done(); });
  }));
  for (const auto& r : slow) {
    EXPECT_EQ(r->error, nullptr) << r->error->describe();
    EXPECT_EQ(r->body, std::string(60, 'd'));
  }
  for (const auto& r : quick) {
    EXPECT_EQ(r->error, nullptr) << r->error->describe();
    EXPECT_EQ(r->body, "q");
  }
}

// Background loads (pictures) hold at most their share of a host's connections: with every one of
// them trickling in, a reply the page needs is still served at once, and the background loads past
// the share wait in the loader until one of their own host's ends, whatever waits for other hosts.
TEST(URLConnectionTest, BackgroundLoadsLeaveAShareOfTheHostsConnectionsFree) {
  LoopbackServer server, other;
  Reply drip = Reply::text(std::string(600, 'p'));
  drip.chunkSize = 1;
  drip.dripIntervalSeconds = 0.1;  // a minute each
  server.reply("/picture", drip);
  other.reply("/picture", drip);
  server.reply("/api", Reply::json("{}"));
  std::vector<std::shared_ptr<Recorder>> pictures;
  const int share = ns::URLLoader::kBackgroundConnectionsPerHost;
  auto startPictures = [&](const LoopbackServer& host, int count) {
    std::vector<ns::URLConnectionPtr> started;
    for (int i = 0; i < count; ++i) {
      auto request = requestFor(host.url("/picture?i=" + std::to_string(i)));
      request->setNetworkServiceType(ns::URLRequestNetworkServiceType::Background);
      pictures.push_back(std::make_shared<Recorder>());
      started.push_back(ns::URLConnection::connectionWithRequest(request, pictures.back()));
    }
    EXPECT_TRUE(spinUntil([&] { return host.requestsTo("/picture").size() == std::size_t(share); }));
    return started;
  };
  auto connections = startPictures(server, share + 2);
  auto others = startPictures(other, share + 1);
  for (int i = 0; i < 3; ++i) {
    auto api = load(server.url("/api?i=" + std::to_string(i)));
    EXPECT_EQ(api->error, nullptr);
    EXPECT_EQ(api->body, "{}");
  }
  EXPECT_EQ(server.requestsTo("/picture").size(), std::size_t(share));
  EXPECT_TRUE(std::none_of(pictures.begin(), pictures.end(), [](const auto& r) { return r->done(); }));
  // One picture ending lets the next waiting one of its host go.
  others.front()->cancel();
  ASSERT_TRUE(spinUntil([&] { return other.requestsTo("/picture").size() == std::size_t(share + 1); }));
  connections.front()->cancel();
  ASSERT_TRUE(spinUntil([&] { return server.requestsTo("/picture").size() == std::size_t(share + 1); }));
  for (auto& c : connections) c->cancel();
  for (auto& c : others) c->cancel();
  ASSERT_TRUE(spinUntil([] { return ns::URLLoader::shared().activeLoadCount() == 0; }));
}

// A load queued behind the host's connection limit goes out as soon as one of the host's transfers
// ends, however it ends, while the others stay silent: nothing else wakes the network thread for it.
TEST(URLConnectionTest, ALoadQueuedBehindTheConnectionLimitGoesOutWhenAnotherEnds) {
  using testsupport::ScriptStep;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* name;
    std::optional<ScriptStep> end;  // the server's ending of one transfer; none: the client cancels
  } cases[] = {
      {"answered, connection kept", ScriptStep::reply(ok)},
      {"answered, connection closed", ScriptStep::replyAndClose(ok)},
      {"closed unanswered", ScriptStep::replyAndClose("")},
      {"cancelled", std::nullopt},
  };
  const int limit = ns::URLLoader::kConnectionsPerHost;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedTCPServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/q?i=";
    std::vector<std::shared_ptr<Recorder>> recorders;
    std::vector<ns::URLConnectionPtr> connections;
    auto start = [&](int i) {
      recorders.push_back(std::make_shared<Recorder>());
      connections.push_back(
          ns::URLConnection::connectionWithRequest(requestFor(url + std::to_string(i)), recorders.back()));
    };
    for (int i = 0; i < limit; ++i) start(i);
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == std::size_t(limit); }));
    for (int i = 0; i < 3; ++i) start(limit + i);
    for (int k = 0; k < 3; ++k) {
      if (c.end)
        server.appendStep(*c.end);
      else
        connections[k]->cancel();
      EXPECT_TRUE(spinUntil([&] { return server.requestCount() == std::size_t(limit + 1 + k); }, 20)) << k;
    }
    for (auto& connection : connections) connection->cancel();
    ASSERT_TRUE(spinUntil([] { return ns::URLLoader::shared().activeLoadCount() == 0; }));
  }
}

// An idle loader sleeps in its poll for up to a minute. Loads started from other threads wake it,
// even while every run loop is woken over and over (as a moving clock does to them all), and a
// server that drops kept-alive connections straight after answering costs no load a wait on a
// dead connection: each load ends within seconds, however the wake-ups interleave.
TEST(URLConnectionTest, LoadsStartedFromOtherThreadsNeverWaitOnTheIdleLoader) {
  struct Case {
    const char* name;
    bool closeAfterAnswer;  // without saying so: the answer offers to keep the connection
  };
  for (Case c : {Case{"kept alive", false}, Case{"closed after each answer", true}}) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedTCPServer server;
    testsupport::ScriptStep answer = testsupport::ScriptStep::reply(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
    answer.closeAfter = c.closeAfterAnswer;
    server.setFallback(answer);
    std::atomic<bool> quit{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 2; ++i)
      wakers.emplace_back([&] {
        while (!quit.load())
          for (const auto& loop : ns::RunLoop::allRunLoops()) loop->wakeUp();
      });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    int loaded = 0;
    for (; loaded < 150; ++loaded) {
      auto recorder = std::make_shared<Recorder>();
      auto connection =
          std::make_shared<ns::URLConnection>()->initWithRequest(requestFor(url), recorder, false);
      connection->scheduleInRunLoop(ns::RunLoop::currentRunLoop(), ns::kDefaultRunLoopMode);
      std::thread([connection] { connection->start(); }).join();
      if (!spinUntil([&] { return recorder->done(); }, 10)) break;
      ASSERT_FALSE(recorder->error) << recorder->error->describe();
      ASSERT_EQ(recorder->body, "ok");
    }
    quit = true;
    for (auto& w : wakers) w.join();
    EXPECT_EQ(loaded, 150);
    if (c.closeAfterAnswer) {
      EXPECT_EQ(server.connectionCount(), 150u);
    }
  }
}

// A server that drops a kept-alive connection without saying so costs a load at most curl's retry
// on a new connection, however many loads before it were retried: forty and more in turn, with the
// connection closed as the next request arrives, 50 ms after each answer, or at moments around
// when the next request goes out.
TEST(URLConnectionTest, EveryLoadIsRetriedWhenTheServerDropsItsKeptAliveConnection) {
  using testsupport::ScriptStep;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
  auto closeLater = [](double seconds) {
    ScriptStep close = ScriptStep::replyAndClose("");
    close.afterRequest = false;
    close.delaySeconds = seconds;
    return close;
  };
  struct Case {
    const char* name;
    int loads;
    std::function<std::vector<ScriptStep>(int)> afterAnswer;  // steps following answer i
  } cases[] = {
      {"closed as the next request arrives", 40,
       [](int) { return std::vector<ScriptStep>{ScriptStep::replyAndClose("")}; }},
      {"closed 50 ms after each answer", 40, [&](int) { return std::vector<ScriptStep>{closeLater(0.05)}; }},
      {"closed around the next request", 60,
       [&](int i) {
         const double after[] = {0, 0.001, 0.002, 0.004, 0.008, 0.016};
         return std::vector<ScriptStep>{closeLater(after[i % 6])};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedTCPServer server;
    std::vector<ScriptStep> script;
    for (int i = 0; i < c.loads; ++i) {
      script.push_back(ScriptStep::reply(ok));
      for (auto& step : c.afterAnswer(i)) script.push_back(step);
    }
    server.setScript(std::move(script));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    for (int i = 0; i < c.loads; ++i) {
      auto r = load(url);
      ASSERT_EQ(r->error, nullptr) << "load " << i << ": " << r->error->describe();
      ASSERT_EQ(r->body, "ok");
    }
  }
}

// Six requests at once after a server (or a balancer before it) reset its idle connections: curl
// finds each kept connection dead only when it sends on it, and gives up after five, yet every load
// gets its answer. A POST none of which a dead connection took goes out on a new one, read once.
TEST(URLConnectionTest, RequestsSentSixAtOnceSurviveAServerThatResetsItsIdleConnections) {
  for (const std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    testsupport::ScriptedTCPServer server;
    server.setFallback(testsupport::ScriptStep::reply(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    int sent = 0;
    for (int burst = 0; burst < 8; ++burst) {
      std::vector<std::shared_ptr<Recorder>> recorders(6);
      for (auto& r : recorders) {
        r = std::make_shared<Recorder>();
        auto request = requestFor(url);
        request->setHTTPMethod(method);
        if (method == "POST") request->setHTTPBody(ns::Data("n=" + std::to_string(sent)));
        ++sent;
        ns::URLConnection::connectionWithRequest(request, r);
      }
      ASSERT_TRUE(spinUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->done(); });
      }));
      for (const auto& r : recorders) {
        ASSERT_EQ(r->error, nullptr) << "burst " << burst << ": " << r->error->describe();
        EXPECT_EQ(r->body, "ok");
      }
      server.resetConnections();
    }
    if (method != "POST") continue;
    std::map<std::string, int> reads;
    for (const auto& q : server.requests()) ++reads[q.body];
    EXPECT_EQ(reads.size(), static_cast<std::size_t>(sent));
    for (const auto& [body, times] : reads) EXPECT_EQ(times, 1) << body;
  }
}

// A request whose kept connection died unanswered goes out again on a new one only when that is
// safe: a method that may be repeated, or one none of which the dead connection took. What the
// server read and lost is a lost connection, however much of a body went with it.
TEST(URLConnectionTest, ARequestADroppedConnectionTookIsSentAgainOnlyWhenSafe) {
  using testsupport::ScriptStep;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    bool resetWhileIdle;  // otherwise the server reads the request, then drops the connection
    std::int64_t error;   // 0: answered
    long timesRead;
  } cases[] = {
      {"empty POST read, then dropped", "POST", "", false, ns::URLError::NetworkConnectionLost, 1},
      {"POST with a body read, then dropped", "POST", "hit=1", false, ns::URLError::NetworkConnectionLost, 1},
      {"POST on a connection reset while idle", "POST", "hit=1", true, 0, 1},
      {"PUT with a body read, then dropped", "PUT", "v=1", false, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedTCPServer server;
    server.setScript({ScriptStep::reply(ok)});
    server.setFallback(ScriptStep::reply(ok));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/r";
    ASSERT_EQ(load(url)->body, "ok");  // leaves a kept connection
    if (c.resetWhileIdle)
      server.resetConnections();
    else
      server.appendStep(ScriptStep::replyAndClose(""));
    auto request = requestFor(url);
    request->setHTTPMethod(c.method);
    if (!c.body.empty()) request->setHTTPBody(ns::Data(c.body));
    auto r = load(request);
    if (c.error) {
      ASSERT_NE(r->error, nullptr);
      EXPECT_EQ(r->error->code(), c.error) << r->error->describe();
    } else {
      ASSERT_EQ(r->error, nullptr) << r->error->describe();
      EXPECT_EQ(r->body, "ok");
    }
    auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [&](const auto& q) { return q.method == c.method && q.body == c.body; }),
              c.timesRead);
  }
}

TEST(URLConnectionTest, CancelMidBodyClosesTheConnectionAndSilencesTheDelegate) {
  LoopbackServer server;
  Reply big;
  big.generatedLength = 512u << 20;
  big.generatedByte = [](std::size_t) { return 'z'; };
  big.chunkSize = 64 * 1024;
  big.dripIntervalSeconds = 0.001;
  server.reply("/big", big);
  auto recorder = std::make_shared<Recorder>();
  ns::URLConnectionPtr connection;
  std::weak_ptr<Recorder> weak = recorder;
  recorder->onData = [&](const ns::Data&) {
    if (connection) connection->cancel();
  };
  connection = ns::URLConnection::connectionWithRequest(requestFor(server.url("/big")), recorder);
  recorder.reset();  // the connection holds its delegate until cancelled
  ASSERT_TRUE(spinUntil([&] { return server.disconnectsSeen() >= 1; }, 60));
  EXPECT_TRUE(weak.expired());
}

TEST(URLConnectionTest, DownloadToAFileKeepsMemoryFlat) {
  testsupport::TempDir tmp;
  const std::size_t size = kSanitized ? (20u << 20) : (200u << 20);
  LoopbackServer server;
  Reply file;
  file.generatedLength = size;
  file.generatedByte = [](std::size_t i) { return static_cast<char>(i * 31 % 251); };
  file.chunkSize = 256 * 1024;
  server.reply("/file", file);

  struct FileWriter : Recorder {
    std::shared_ptr<ns::OutputStream> out;
    std::int64_t written = 0, baseline = 0, peak = 0;
  };
  auto writer = std::make_shared<FileWriter>();
  writer->out = ns::OutputStream::outputStreamToFileAtPath(tmp.file("download.bin"), false);
  writer->out->open();
  writer->baseline = residentBytes();
  writer->onData = [w = writer.get()](const ns::Data& data) {
    std::size_t offset = 0;
    while (offset < data.length()) {
      auto n = w->out->write(data.bytes() + offset, data.length() - offset);
      ASSERT_GT(n, 0);
      offset += static_cast<std::size_t>(n);
    }
    w->written += static_cast<std::int64_t>(data.length());
    w->peak = std::max(w->peak, residentBytes());
  };
  ns::URLConnection::connectionWithRequest(requestFor(server.url("/file")), writer);
  ASSERT_TRUE(spinUntil([&] { return writer->done(); }, 300));
  writer->out->close();
  EXPECT_EQ(writer->error, nullptr);
  EXPECT_EQ(writer->written, static_cast<std::int64_t>(size));
  std::ifstream in(tmp.file("download.bin"), std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<std::size_t>(in.tellg()), size);
  in.seekg(static_cast<std::streamoff>(size - 1));
  EXPECT_EQ(in.get(), static_cast<unsigned char>((size - 1) * 31 % 251));
  if (!kSanitized) {
    EXPECT_LT(writer->peak - writer->baseline, 20 << 20);
  }
}

// While the delegate's thread lags, the network thread stops reading instead of queueing the
// body in memory; the transfer resumes once the delegate catches up.
TEST(URLConnectionTest, ALaggingDelegatePausesTheTransfer) {
  const std::size_t size = 96u << 20;
  LoopbackServer server;
  std::atomic<std::size_t> produced{0};
  Reply body;
  body.generatedLength = size;
  body.chunkSize = 256 * 1024;
  body.generatedByte = [&](std::size_t i) {
    if (i % 4096 == 0) produced.store(i, std::memory_order_relaxed);
    return 'f';
  };
  server.reply("/flow", body);

  auto thread = std::make_shared<ns::Thread>()->initWithBlock([] {
    while (!ns::Thread::currentThread()->isCancelled()) ns::RunLoop::currentRunLoop()->run();
  });
  thread->start();
  std::atomic<bool> gateOpen{false};
  thread->runLoop()->performBlock([&] {
    while (!gateOpen.load()) std::this_thread::yield();
  });
  auto recorder = std::make_shared<Recorder>();
  std::atomic<std::size_t> received{0};
  recorder->onData = [&](const ns::Data& d) { received += d.length(); };
  auto connection = std::make_shared<ns::URLConnection>()->initWithRequest(requestFor(server.url("/flow")),
                                                                           recorder, false);
  connection->scheduleInRunLoop(thread->runLoop(), ns::kDefaultRunLoopMode);
  connection->start();

  ASSERT_TRUE(spinUntil([&] { return produced.load() >= (4u << 20); }));
  // The only bounded wait of this suite that expects nothing: the server must stall well short
  // of the whole body while nobody takes it (socket buffers plus the loader's high-water mark).
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until && produced.load() < size / 2)
    ns::RunLoop::currentRunLoop()->runOnce(0.01);
  EXPECT_LT(produced.load(), size / 2);
  gateOpen = true;
  ASSERT_TRUE(spinUntil(
      [&] {
        bool done = false;
        ns::performOnThread(
            thread, [&] { done = recorder->done(); }, true);
        return done;
      },
      120));
  EXPECT_EQ(received.load(), size);
  thread->cancel();
  thread->runLoop()->performBlock([] { ns::RunLoop::currentRunLoop()->stop(); });
  ASSERT_TRUE(spinUntil([&] { return thread->isFinished(); }));
}

TEST(URLConnectionTest, BodiesFromDataAndStreamsReachTheServerWithUploadProgress) {
  LoopbackServer server;
  server.on("/upload", [](const RecordedRequest& request) {
    return Reply::text(std::to_string(request.body.size()) + ":" + request.header("Transfer-Encoding"));
  });
  std::string payload(1 << 20, 'p');
  struct Case {
    const char* name;
    bool stream;
    bool announceLength;
    std::string expected;
  } cases[] = {
      {"data", false, false, "1048576:"},
      {"stream with a length", true, true, "1048576:"},
      {"stream without a length", true, false, "1048576:chunked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = requestFor(server.url("/upload"));
    request->setHTTPMethod("POST");
    request->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    if (c.stream)
      request->setHTTPBodyStream(ns::InputStream::inputStreamWithData(ns::Data(payload)));
    else
      request->setHTTPBody(ns::Data(payload));
    if (c.announceLength)
      request->setValueForHTTPHeaderField(std::to_string(payload.size()), "Content-Length");
    auto r = load(request);
    EXPECT_EQ(r->error, nullptr) << (r->error ? r->error->describe() : "");
    EXPECT_FALSE(server.requestsTo("/upload").back().hasHeader("Expect"));
    EXPECT_EQ(r->body, c.expected);
    EXPECT_EQ(r->uploaded, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(r->uploadTotal, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(r->uploadExpected,
              c.stream && !c.announceLength ? -1 : static_cast<std::int64_t>(payload.size()));
  }
}

TEST(URLConnectionTest, CookiesAreStoredAndSentWhenTheRequestHandlesThem) {
  LoopbackServer server;
  server.on("/set", [](const RecordedRequest&) {
    Reply r = Reply::text("set");
    r.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
    r.headers.push_back({"Set-Cookie", "secureonly=1; Secure"});
    return r;
  });
  server.on("/echo", [](const RecordedRequest& request) { return Reply::text(request.header("Cookie")); });
  auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  auto host = *ns::URL::URLWithString(server.url("/"));
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);

  auto ignoring = requestFor(server.url("/set"));
  ignoring->setHTTPShouldHandleCookies(false);
  load(ignoring);
  EXPECT_EQ(load(server.url("/echo"))->body, "");

  load(server.url("/set"));
  EXPECT_EQ(load(server.url("/echo"))->body, "session=abc");  // the Secure one stays off plain http
  auto silent = requestFor(server.url("/echo"));
  silent->setHTTPShouldHandleCookies(false);
  EXPECT_EQ(load(silent)->body, "");
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);
  EXPECT_EQ(load(server.url("/echo"))->body, "");
}

// A reply with ten thousand Set-Cookie fields stores its first fifty: requests to the host carry
// those and no more.
TEST(URLConnectionTest, AReplyStoresOnlyItsFirstCookies) {
  LoopbackServer server;
  server.on("/flood", [](const RecordedRequest&) {
    Reply r = Reply::text("set");
    for (int i = 0; i < 10000; ++i)
      r.headers.push_back({"Set-Cookie", "c" + std::to_string(i) + "=" + std::to_string(i)});
    return r;
  });
  server.on("/echo", [](const RecordedRequest& request) { return Reply::text(request.header("Cookie")); });
  auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  auto host = *ns::URL::URLWithString(server.url("/"));
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);
  EXPECT_EQ(load(server.url("/flood"))->body, "set");
  std::string expected;
  for (std::size_t i = 0; i < ns::HTTPCookie::kMaxCookiesPerResponse; ++i)
    expected += (i ? "; c" : "c") + std::to_string(i) + "=" + std::to_string(i);
  EXPECT_EQ(load(server.url("/echo"))->body, expected);
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);
}

// Field names are matched in any case, however a server or a caller spells them, and so is the
// scheme of the URL.
TEST(URLConnectionTest, FieldNamesAndSchemesAreMatchedInAnyCase) {
  LoopbackServer server;
  server.on("/fields", [](const RecordedRequest&) {
    Reply r = Reply::text("fields");
    r.headers.push_back({"X-Part", "1"});
    r.headers.push_back({"x-part", "2"});
    r.headers.push_back({"set-cookie", "lower=1; Path=/"});
    return r;
  });
  server.on("/echo", [](const RecordedRequest& request) {
    std::string cookies;
    for (const auto& [name, value] : request.headers)
      if (strcasecmp(name.c_str(), "Cookie") == 0) cookies += "[" + value + "]";
    return Reply::text(request.body + " " + cookies + (request.hasHeader("Expect") ? " expect" : ""));
  });
  auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  auto host = *ns::URL::URLWithString(server.url("/"));
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);

  // The answer's fields of one name are joined, and its cookie is kept.
  auto fields = load(server.url("/fields"));
  ASSERT_NE(fields->response, nullptr);
  EXPECT_EQ(fields->response->valueForHTTPHeaderField("X-PART"), "1, 2");
  auto kept = storage->cookiesForURL(host);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->name(), "lower");

  // The caller's length and expectation give way to the loader's own, and its cookie field stands
  // alone; the scheme is written in capitals.
  auto request = requestFor("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/echo");
  request->setHTTPMethod("POST");
  request->setHTTPBody(ns::Data::fromString("hello"));
  request->setValueForHTTPHeaderField("1", "content-length");
  request->setValueForHTTPHeaderField("100-continue", "expect");
  request->setValueForHTTPHeaderField("mine=1", "cookie");
  auto echo = load(request);
  EXPECT_EQ(echo->error, nullptr) << (echo->error ? echo->error->describe() : "");
  EXPECT_EQ(echo->body, "hello [mine=1]");
  for (const auto& cookie : storage->cookiesForURL(host)) storage->deleteCookie(cookie);
}

// A server's origin is its scheme, host and port in any case: a challenge's protection space is
// written in small letters, a credential for it or in the URL is sent there, a redirect there keeps
// the caller's Authorization, and the realm is read whatever the case of its name.
TEST(URLConnectionTest, OriginsAndChallengesAreReadInAnyCase) {
  LoopbackServer server;
  const std::string port = std::to_string(server.port());
  server.on("/private", [](const RecordedRequest& request) {
    if (request.header("Authorization") == "Basic dXNlcjpwYXNz") return Reply::text("secret");
    Reply denied = Reply::text("denied", 401);
    denied.headers.push_back({"WWW-Authenticate", request.params.at("challenge")});
    return denied;
  });
  server.reply("/same", Reply::redirect("HTTP://LOCALHOST:" + port + "/seen"));
  server.on("/seen", [](const RecordedRequest& request) {
    return Reply::text(request.hasHeader("Authorization") ? "with" : "without");
  });

  struct Challenge {
    const char* header;
    const char* method;
  } challenges[] = {
      {"BASIC Realm=\"videos\"", ns::kURLAuthenticationMethodHTTPBasic},
      {"Basic xrealm=\"no\", REALM=videos", ns::kURLAuthenticationMethodHTTPBasic},
      {"Basic charset=\"realm=no\", realm=\"videos\"", ns::kURLAuthenticationMethodHTTPBasic},
      {"Digest nonce=\"n\", Realm=\"videos\", qop=\"auth\"", ns::kURLAuthenticationMethodHTTPDigest},
  };
  for (const auto& c : challenges) {
    SCOPED_TRACE(c.header);
    auto request = requestFor("HTTP://LOCALHOST:" + port + "/private?challenge=" +
                              ns::addPercentEncoding(c.header, ns::kURLUnreservedCharacters));
    auto recorder = std::make_shared<Recorder>();
    recorder->onChallenge = [](const ns::URLAuthenticationChallengePtr& challenge) {
      if (challenge->protectionSpace()->authenticationMethod() == ns::kURLAuthenticationMethodHTTPBasic)
        challenge->sender()->useCredential(
            ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::None),
            *challenge);
      else
        challenge->sender()->continueWithoutCredentialForAuthenticationChallenge(*challenge);
    };
    ns::URLConnection::connectionWithRequest(request, recorder);
    ASSERT_TRUE(spinUntil([&] { return recorder->done(); }));
    ASSERT_EQ(recorder->challenges.size(), 1u);
    const auto& space = *recorder->challenges[0]->protectionSpace();
    EXPECT_EQ(space.realm(), "videos");
    EXPECT_EQ(space.authenticationMethod(), c.method);
    EXPECT_EQ(space.host(), "localhost");
    EXPECT_EQ(space.protocol(), "http");
    ASSERT_NE(recorder->response, nullptr);
    if (c.method == ns::kURLAuthenticationMethodHTTPBasic) {
      EXPECT_EQ(recorder->body, "secret") << "the credential goes to the challenging origin";
    }
  }

  auto inURL = load("HTTP://user:pass@LOCALHOST:" + port + "/private?challenge=Basic%20realm%3Dvideos");
  EXPECT_EQ(inURL->body, "secret") << "credentials in the URL go to its own origin";
  auto redirected = requestFor("http://localhost:" + port + "/same");
  redirected->setValueForHTTPHeaderField("Bearer token", "Authorization");
  EXPECT_EQ(load(redirected)->body, "with");
}

TEST(URLConnectionTest, EveryRequestGoesToTheNetworkWhateverTheCacheAnswer) {
  LoopbackServer server;
  server.reply("/same", Reply::text("fresh"));
  for (int i = 0; i < 2; ++i) {
    auto r = load(server.url("/same"));
    EXPECT_EQ(r->body, "fresh");
    EXPECT_NE(std::find(r->events.begin(), r->events.end(), "cache"), r->events.end());
  }
  EXPECT_EQ(server.requestsTo("/same").size(), 2u);
}

TEST(URLConnectionTest, DelegateCallsComeOnTheRunLoopTheConnectionIsScheduledOn) {
  LoopbackServer server;
  server.reply("/t", Reply::text("threaded"));
  auto thread = std::make_shared<ns::Thread>()->initWithBlock([] {
    while (!ns::Thread::currentThread()->isCancelled()) ns::RunLoop::currentRunLoop()->run();
  });
  thread->start();
  auto recorder = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> weak = recorder;
  auto connection =
      std::make_shared<ns::URLConnection>()->initWithRequest(requestFor(server.url("/t")), recorder, false);
  connection->scheduleInRunLoop(thread->runLoop(), ns::kRunLoopCommonModes);
  connection->start();
  std::atomic<bool> done{false};
  std::thread::id calledOn;
  ASSERT_TRUE(spinUntil([&] {
    ns::performOnThread(
        thread,
        [&] {
          if (auto r = weak.lock(); r && r->done()) {
            calledOn = r->thread;
            done = true;
          }
        },
        true);
    return done.load();
  }));
  EXPECT_TRUE(calledOn != std::this_thread::get_id());
  std::string body;
  ns::performOnThread(
      thread, [&] { body = recorder->body; }, true);
  EXPECT_EQ(body, "threaded");
  // The delegate is let go once its last call has been made.
  connection.reset();
  recorder.reset();
  ASSERT_TRUE(spinUntil([&] { return weak.expired(); }));
  thread->cancel();
  thread->runLoop()->performBlock([] { ns::RunLoop::currentRunLoop()->stop(); });
  ASSERT_TRUE(spinUntil([&] { return thread->isFinished(); }));
}

// What a log shows of a URL: every access token's value left out, nothing else touched.
TEST(URLConnectionTest, URLsForTheLogLeaveEveryAccessTokenOut) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://h/me?fields=id", "http://h/me?fields=id"},
      {"http://h/me?access_token=T", "http://h/me?access_token=..."},
      {"http://h/me?access_token=T&x=1", "http://h/me?access_token=...&x=1"},
      {"http://h/p?access_token=A&access_token=B", "http://h/p?access_token=...&access_token=..."},
      {"http://h/blank.html#access_token=T&expires_in=1",
       "http://h/blank.html#access_token=...&expires_in=1"},
      {"http://h/p?access_token=T#f", "http://h/p?access_token=...#f"},
      {"http://h/p?access_token=", "http://h/p?access_token=..."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ns::URLStringWithoutToken(c.url), c.shown) << c.url;
}

// A reply longer than its reader takes: -1103 with the description naming the bound and the
// failing URL under both keys (none without a URL), and one log line without the token.
TEST(URLConnectionTest, ALengthRefusalIsDataLengthExceedsMaximumWithTheFailingURL) {
  testsupport::LogCapture log;
  const std::string url = "http://h/me?access_token=SECRET&x=1";
  auto error = ns::responseLengthExceededError(url, 4096);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), ns::kURLErrorDomain);
  EXPECT_EQ(error->code(), ns::URLError::DataLengthExceedsMaximum);
  EXPECT_EQ(error->localizedDescription(), "The response is longer than the 4096 bytes this request reads.");
  for (const char* key : {ns::kURLErrorFailingURLErrorKey, ns::kURLErrorFailingURLStringErrorKey}) {
    ASSERT_TRUE(error->userInfo()[key].asString()) << key;
    EXPECT_EQ(*error->userInfo()[key].asString(), url) << key;
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"The reply of http://h/me?access_token=...&x=1 is longer "
                                                  "than the 4096 bytes the request reads: refused"});

  auto without = ns::responseLengthExceededError("", 10);
  EXPECT_EQ(without->code(), ns::URLError::DataLengthExceedsMaximum);
  EXPECT_TRUE(without->userInfo()[ns::kURLErrorFailingURLErrorKey].isNil());
  EXPECT_TRUE(without->userInfo()[ns::kURLErrorFailingURLStringErrorKey].isNil());
}

}  // namespace
