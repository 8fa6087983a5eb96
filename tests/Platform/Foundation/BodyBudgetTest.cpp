// Bodies fetched in the background (pictures) and not yet used are bounded across the process:
// past the budget the loader starts no further background load, and the network waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/BodyBudget.h"
#include "Foundation/URLConnection.h"
#include "Foundation/URLLoader.h"
#include "support/LoopbackServer.h"
#include "support/RunLoopSpin.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::spinUntil;

struct BoundForTest {
  explicit BoundForTest(std::int64_t bytes) { ns::BodyBudget::setBound(bytes); }
  ~BoundForTest() { ns::BodyBudget::setBound(0); }
};

// Keeps every buffer it is handed while `keep` holds, as a user that has not come to the body yet.
struct Keeper : ns::URLConnectionDelegate {
  std::vector<ns::Data> chunks;
  std::size_t received = 0;
  bool keep = true;
  bool done = false;
  ns::ErrorPtr error;

  void connectionDidReceiveData(const ns::URLConnectionPtr&, const ns::Data& data) override {
    received += data.length();
    if (keep) chunks.push_back(data);
  }
  void connectionDidFinishLoading(const ns::URLConnectionPtr&) override { done = true; }
  void connectionDidFailWithError(const ns::URLConnectionPtr&, const ns::ErrorPtr& e) override {
    error = e;
    done = true;
  }
};

std::shared_ptr<Keeper> start(const std::string& url, bool background) {
  auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(url));
  if (background) request->setNetworkServiceType(ns::URLRequestNetworkServiceType::Background);
  auto keeper = std::make_shared<Keeper>();
  ns::URLConnection::connectionWithRequest(request, keeper);
  return keeper;
}

// A body's bytes count for as long as any buffer holding them lives, a copy changed after the
// original went included, and no longer once their user has settled them.
TEST(BodyBudgetTest, ABodyCountsUntilItsLastBufferGoesOrItIsSettled) {
  const std::int64_t before = ns::BodyBudget::charged();
  struct Case {
    const char* name;
    std::function<void(ns::Data&)> change;
  } cases[] = {
      {"appended to", [](ns::Data& d) { d.append("more"); }},
      {"written", [](ns::Data& d) { d.mutableBytes()[0] = 'w'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto charge = std::make_shared<ns::BodyBudget::Charge>();
    charge->add(1000);
    std::weak_ptr<ns::BodyBudget::Charge> weak = charge;
    ns::Data body = ns::Data::tagged(ns::Data(std::string(1000, 'b')), std::move(charge));
    ns::Data copy = body;
    c.change(copy);
    body = ns::Data();
    EXPECT_EQ(ns::BodyBudget::charged() - before, 1000);
    copy = ns::Data();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ns::BodyBudget::charged(), before);
  }

  auto settled = std::make_shared<ns::BodyBudget::Charge>();
  settled->add(500);
  ns::Data used = ns::Data::tagged(ns::Data(std::string(500, 'u')), std::move(settled));
  ns::BodyBudget::settle(used);
  EXPECT_EQ(ns::BodyBudget::charged(), before);
  EXPECT_EQ(used.length(), 500u);
}

// Pictures arriving faster than they are used stop coming once the bodies held reach the budget:
// what the server is asked for is the budget's worth and the transfers that were already going.
// The service's own replies still come meanwhile, and once the bodies are used the rest arrive.
TEST(BodyBudgetTest, BackgroundLoadsWaitWhileTheirBodiesHoldTheBudget) {
  constexpr std::size_t kBody = 256 << 10;
  constexpr int kPictures = 12;
  const int share = ns::URLLoader::kBackgroundConnectionsPerHost;
  BoundForTest bound(std::int64_t(kBody) * 5 / 2);
  LoopbackServer server;
  server.reply("/picture", Reply::text(std::string(kBody, 'p')));
  server.reply("/api", Reply::json("{}"));
  std::vector<std::shared_ptr<Keeper>> pictures;
  for (int i = 0; i < kPictures; ++i)
    pictures.push_back(start(server.url("/picture?i=" + std::to_string(i)), true));
  auto finished = [&] {
    return std::size_t(
        std::count_if(pictures.begin(), pictures.end(), [](const auto& p) { return p->done; }));
  };
  ASSERT_TRUE(spinUntil(
      [&] { return ns::BodyBudget::spent() && finished() == server.requestsTo("/picture").size(); }));

  auto api = start(server.url("/api"), false);
  ASSERT_TRUE(spinUntil([&] { return api->done; }));
  EXPECT_EQ(api->error, nullptr);
  // Every load started with the budget not yet reached adds at most one body to it.
  EXPECT_LE(server.requestsTo("/picture").size(), std::size_t(5 / 2 + share));
  EXPECT_LT(finished(), std::size_t(kPictures));

  for (auto& picture : pictures) {
    picture->keep = false;
    picture->chunks.clear();
  }
  ASSERT_TRUE(spinUntil([&] { return finished() == std::size_t(kPictures); }));
  for (const auto& picture : pictures) {
    EXPECT_EQ(picture->error, nullptr);
    EXPECT_EQ(picture->received, kBody);
  }
}

}  // namespace
