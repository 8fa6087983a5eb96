// The VKontakte sheet against the fake peer: login, editor, the delayed wall post with its
// escaping, refusals and failures, logout and its cookie rule, on both idioms.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/SocialNetwork/VKConfiguration.h"
#include "Classes/SocialNetwork/VkontakteWebView.h"
#include "Classes/WidgetTestSupport.h"
#include "Classes/iphone/SocialNetwork/VkontakteWebView_iphone.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Clock.h"
#include "Foundation/HTTPCookie.h"
#include "Foundation/HTTPCookieStorage.h"
#include "NTNetworking/NTNetworkActivityIndicatorManager.h"
#include "ShareSheetSuite.h"
#include "UIKit/Image.h"
#include "UIKit/TouchSimulation.h"
#include "UIKit/ViewDump.h"
#include "support/CaseName.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MemoryGrowth.h"
#include "support/TempDir.h"

namespace {

using testsupport::spinUntil;

const char* kMessage = "Смотрю  'Брат' на мобильном http://example.test/about/mobile";

class VkontakteSheetTest : public testsupport::ShareSheetSuite, public ::testing::WithParamInterface<bool> {
 protected:
  bool pad() const { return GetParam(); }

  std::shared_ptr<VkontakteWebView> open(const std::string& message = kMessage,
                                         const std::string& url = "http://example.test/title/7",
                                         const std::string& image = "") {
    makeHost();
    auto sheet = std::make_shared<VkontakteWebView>()->initWithMessage(message, url, image);
    sheet->setClosedHandler([this] { ++closed_; });
    host_->addSubview(sheet);
    return sheet;
  }
  static bool loginPageShown(const std::shared_ptr<VkontakteWebView>& sheet) {
    return spinUntil([&] {
      return sheet->webView()->page().title == "VKontakte login" && !sheet->webView()->isLoading();
    });
  }
  static void logIn(const std::shared_ptr<VkontakteWebView>& sheet, const std::string& password = "secret") {
    ASSERT_TRUE(loginPageShown(sheet));
    ASSERT_TRUE(sheet->webView()->fillField("email", "user@example.com"));
    ASSERT_TRUE(sheet->webView()->fillField("pass", password));
    ASSERT_TRUE(sheet->webView()->pressButton("Log in"));
  }
  static bool editorShown(const std::shared_ptr<VkontakteWebView>& sheet) {
    return spinUntil([&] { return sheet->messageInputView() && sheet->messageInputView()->superview(); });
  }
  std::shared_ptr<VkontakteWebView> openEditor(const std::string& message = kMessage,
                                               const std::string& url = "http://example.test/title/7") {
    auto sheet = open(message, url);
    logIn(sheet);
    EXPECT_TRUE(editorShown(sheet));
    // The page's second fetch has stored the token before the test goes on.
    EXPECT_TRUE(spinUntil([&] { return vk_->requestsTo("/blank.html").size() >= 2; }));
    return sheet;
  }

  testsupport::ScopedDevice device_{pad() ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone()};
  int closed_ = 0;
};

TEST_P(VkontakteSheetTest, AsksForTheAuthorisationPageWithTheClientIdScopeAndRedirect) {
  auto sheet = open();
  ASSERT_TRUE(loginPageShown(sheet));
  EXPECT_TRUE(sheet->isProgress());
  auto asked = vk_->requestsTo("/oauth/authorize");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().query,
            "client_id=1000001&scope=8192&redirect_uri=http://vk.localhost:" + std::to_string(vk_->port()) +
                "/blank.html&display=touch&response_type=token");
  EXPECT_FALSE(sheet->messageInputView());
}

TEST_P(VkontakteSheetTest, LoggingInOpensTheEditorWithTheTokenMessageTitleAndPoster) {
  testsupport::TempDir dir;
  std::string poster = dir.str() + "/7.png";
  {
    auto bytes = ui::ImagePNGRepresentation(ui::Image::imageNamed("vkLogo.png"));
    std::ofstream(poster, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.bytes()), std::streamsize(bytes.length()));
  }
  auto sheet = open(kMessage, "http://example.test/title/7", poster);
  logIn(sheet);
  ASSERT_TRUE(editorShown(sheet));
  EXPECT_EQ(sheet->accessToken(), std::optional<std::string>("T"));
  EXPECT_EQ(sheet->messageField()->text(), kMessage);
  // Typed keys go to the message at once: the editor opens with the keyboard, the caret at its end.
  auto keys = std::dynamic_pointer_cast<ui::TextInput>(ui::Responder::currentFirstResponder());
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->insertText("!"));
  EXPECT_EQ(sheet->messageField()->text(), std::string(kMessage) + "!");
  EXPECT_EQ(sheet->posterTitleLabel()->text(), "\"Брат\"");
  // The poster comes once read, at the view's pixels.
  const cg::Size posterSize = ui::Image::imageWithContentsOfFile(poster)->size();
  ASSERT_TRUE(spinUntil([&] { return sheet->filmImage()->image()->size() == posterSize; }));
  EXPECT_FALSE(sheet->activityInput()->isAnimating());
  // The close button stays above the editor.
  EXPECT_EQ(sheet->contentView()->subviews().back(), sheet->closeButton());
  ASSERT_TRUE(spinUntil([&] {
    return ns::UserDefaults::standardUserDefaults()->stringForKey("VKontakteAccessToken") ==
           std::optional<std::string>("T");
  }));
}

TEST_P(VkontakteSheetTest, PosterTitleAndPosterFallBackForApostrophesNoQuotesAndMissingFiles) {
  struct Case {
    std::string message;
    std::string label;
  };
  for (const Case& c : {Case{"Смотрю  'Tom's Film' на", "\"Tom\""}, Case{"Смотрю без кавычек", ""},
                        Case{"Смотрю  '' пусто", ""}}) {
    SCOPED_TRACE(c.message);
    auto sheet =
        std::make_shared<VkontakteWebView>()->initWithMessage(c.message, "u", "/nonexistent/poster.png");
    sheet->loadMessageInputView();
    EXPECT_EQ(sheet->posterTitleLabel()->text(), c.label);
    EXPECT_EQ(sheet->filmImage()->image()->name(), ui::Image::imageNamed("TLCinemaEmpty_.png")->name());
    sheet->closeVK();
  }
}

TEST_P(VkontakteSheetTest, AWrongPasswordAnswersTheFormAgainAndIsPostedOnlyOnce) {
  auto sheet = open();
  logIn(sheet, "wrong");
  ASSERT_TRUE(spinUntil([&] { return sheet->webView()->page().text.find("Wrong") != std::string::npos; }));
  // Long enough for a second fetch of the page to have reached the fake, had one been sent.
  ASSERT_TRUE(spinUntil([&] {
    return ns::UserDefaults::standardUserDefaults()->stringForKey("VKontakteAccessToken") == std::nullopt &&
           !sheet->webView()->isLoading();
  }));
  sheet->webView()->loadRequest(
      ns::URLRequest::requestWithURL(ns::URL::URLWithString(vk_->origin() + "/blank.html")));
  ASSERT_TRUE(spinUntil([&] { return vk_->requestsTo("/blank.html").size() >= 2; }));
  EXPECT_EQ(vk_->requestsTo("/oauth/login").size(), 1u);
  EXPECT_FALSE(sheet->messageInputView());
  EXPECT_EQ(closed_, 0);
}

TEST_P(VkontakteSheetTest, RefusalClosesSilentlyAndOtherErrorsStayOnThePage) {
  auto sheet = open();
  ASSERT_TRUE(loginPageShown(sheet));
  sheet->webView()->loadRequest(ns::URLRequest::requestWithURL(
      ns::URL::URLWithString(vk_->origin() + "/blank.html#error=server_error&error_reason=x")));
  ASSERT_TRUE(spinUntil([&] { return vk_->requestsTo("/blank.html").size() >= 2; }));
  EXPECT_FALSE(sheet->isClosed());
  EXPECT_FALSE(sheet->messageInputView());

  sheet->webView()->loadRequest(ns::URLRequest::requestWithURL(
      ns::URL::URLWithString(VKConfiguration::authorizeURL(vk_->origin(), 1000001).value())));
  ASSERT_TRUE(loginPageShown(sheet));
  ASSERT_TRUE(sheet->webView()->followLink("Cancel"));
  ASSERT_TRUE(spinUntil([&] { return sheet->isClosed(); }));
  EXPECT_FALSE(sheet->superview());
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_P(VkontakteSheetTest, OnlyTheConfiguredOriginsRedirectGivesTheToken) {
  auto activity = NTNetworkActivityIndicatorManager::sharedManager();
  const std::string port = std::to_string(vk_->port());
  struct Case {
    std::string page;  // loaded into the sheet's web view, every one served by the fake
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/blank.html#access_token=STOLEN&expires_in=1", std::nullopt},
      {"http://vk.localhost.evil.localhost:" + port + "/blank.html#access_token=STOLEN", std::nullopt},
      {"http://evilvk.localhost:" + port + "/blank.html#access_token=STOLEN", std::nullopt},
      {"http://vk.localhost:" + port + "@evil.localhost:" + port + "/blank.html#access_token=STOLEN",
       std::nullopt},
      {vk_->origin() + "/blank.html#access_token=RIGHT&expires_in=1", "RIGHT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    clearDefaults();
    auto sheet = open();
    ASSERT_TRUE(loginPageShown(sheet));
    std::size_t before = vk_->requestsTo("/blank.html").size();
    sheet->webView()->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(c.page).value()));
    // The page and its second fetch.
    ASSERT_TRUE(spinUntil([&] { return vk_->requestsTo("/blank.html").size() >= before + 2; }));
    ASSERT_TRUE(spinUntil([&] { return !sheet->webView()->isLoading(); }));
    // The second fetch's answer has been handled: nothing loads or runs in the background any
    // more, and what they posted to the main queue has run.
    ASSERT_TRUE(
        spinUntil([&] { return activity->activityCount() == 0 && testsupport::nothingLoadingOrRunning(); }));
    auto drained = std::make_shared<bool>(false);
    dispatch::async(dispatch::mainQueue(), [drained] { *drained = true; });
    ASSERT_TRUE(spinUntil([&] { return *drained; }));
    EXPECT_FALSE(sheet->isClosed());
    EXPECT_EQ(sheet->accessToken(), c.token);
    EXPECT_EQ(bool(sheet->messageInputView()), c.token.has_value()) << "an editor opens on a token only";
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey("VKontakteAccessToken"), c.token);
    sheet->closeVK();
  }
}

TEST_P(VkontakteSheetTest, AnUnreachablePeerAlertsAndCloses) {
  socialpeers::VkontaktePeer stopped;
  stopped.start();
  std::string origin = stopped.origin();
  stopped.stop();
  environment_.set("VCC_VK_ORIGIN", origin);
  auto sheet = open();
  ASSERT_TRUE(spinUntil([&] { return sheet->isClosed(); }));
  EXPECT_EQ(alertText(), "Ошибка! / Сервер временно недоступен. / Ок");
  EXPECT_EQ(closed_, 1);
}

TEST_P(VkontakteSheetTest, LoginCookieMakesTheNextSheetSkipTheForm) {
  auto first = openEditor();
  first->cancelMessageBtnClick();
  EXPECT_EQ(closed_, 1);
  auto second = open();
  ASSERT_TRUE(editorShown(second));
  EXPECT_EQ(vk_->requestsTo("/oauth/login").size(), 1u);
  EXPECT_TRUE(second->accessToken().has_value());
}

TEST_P(VkontakteSheetTest, LogoutDeletesTheSitesCookiesCoversThePageAndLogsInAgain) {
  auto sheet = openEditor();
  auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  auto add = [&](const std::string& name, const std::string& domain) {
    storage->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Dictionary{{ns::kHTTPCookieName, name},
                                                                           {ns::kHTTPCookieValue, "v"},
                                                                           {ns::kHTTPCookieDomain, domain},
                                                                           {ns::kHTTPCookiePath, "/"}}));
  };
  add("suffix_itself", ".vk.localhost");
  add("under_the_suffix", "api.vk.localhost");
  add("one_short", "vk.localhost");
  add("short", ".vk");
  add("other_site", ".fb.localhost");
  auto firstEditor = sheet->messageInputView();
  // The editor opened with the keyboard; Done lowers it and brings the top of the editor back.
  ASSERT_TRUE(sheet->messageField()->simulateReturnKey());
  ui::tap(sheet->logoutButton());
  EXPECT_TRUE(sheet->isLogout());
  EXPECT_FALSE(firstEditor->superview());
  ASSERT_FALSE(sheet->webView()->subviews().empty());
  auto cover = sheet->webView()->subviews().back();
  EXPECT_EQ(cover->frame(),
            cg::Rect(0, 0, sheet->webView()->frame().width(), sheet->webView()->frame().height()));
  EXPECT_EQ(cover->backgroundColor(), ui::Color::whiteColor());
  std::vector<std::string> left;
  for (const auto& cookie : storage->cookies()) left.push_back(cookie->name());
  EXPECT_EQ(left, (std::vector<std::string>{"one_short", "short", "other_site"}));

  ASSERT_TRUE(loginPageShown(sheet));
  EXPECT_FALSE(cover->superview());
  EXPECT_FALSE(sheet->isLogout());
  logIn(sheet);
  ASSERT_TRUE(editorShown(sheet));
  EXPECT_NE(sheet->messageInputView(), firstEditor);
  EXPECT_EQ(vk_->requestsTo("/oauth/login").size(), 2u);
}

TEST_P(VkontakteSheetTest, TheFakeRefusesAnotherClientsAuthorisation) {
  environment_.set("VCC_VK_APP_ID", "5");
  auto sheet = open();
  // The refusal page has no token; fetched again it fails (400), which ends the sheet.
  ASSERT_TRUE(spinUntil([&] { return sheet->isClosed(); }));
  EXPECT_NE(sheet->webView()->page().text.find("Bad authorisation"), std::string::npos);
  EXPECT_FALSE(sheet->messageInputView());
  EXPECT_EQ(alertText(), "Ошибка! / Сервер временно недоступен. / Ок");
  EXPECT_EQ(vk_->requestsTo("/oauth/authorize").front().params["client_id"], "5");
}

INSTANTIATE_TEST_SUITE_P(Idioms, VkontakteSheetTest, ::testing::Values(true, false),
                         [](const auto& p) { return std::string(p.param ? "pad" : "phone"); });

// Sending on the manual clock: nothing before 2.0 s, then one wall post of exactly what was typed.
struct Typed {
  std::string name;
  std::string message;
  std::string url;
};

class VkontakteSendTest : public VkontakteSheetTest {};

TEST_P(VkontakteSendTest, PostsOnceAfterTheDelayDecodingExactlyAsTyped) {
  const std::vector<Typed> cases = {
      {"blank_and_at", "a b@c", "http://example.test/t/1"},
      {"ampersand", "Tom & Jerry", "http://example.test/t?id=1&ep=2"},
      {"plus_equals_hash", "1+1=2 #tag", "http://example.test/t#x"},
      {"cyrillic", "Привет, мир / ?", "http://example.test/t/2"},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.name);
    // The pages load on the real clock; the delay runs on the manual one.
    clearCookies();
    auto sheet = openEditor(kMessage, c.url);
    ns::ManualClock clock;
    sheet->messageField()->setText(c.message);
    vk_->clearLog();
    const std::string& url = c.url;
    sheet->sendMessageBtnClick();
    sheet->sendMessageBtnClick();  // a second tap while one is pending does nothing
    clock.advance(1.9);
    EXPECT_FALSE(sheet->isClosed());
    EXPECT_TRUE(vk_->requestsTo("/method/wall.post").empty());
    clock.advance(0.2);
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_FALSE(sheet->superview());
    ASSERT_TRUE(spinUntil([&] { return vk_->requestsTo("/method/wall.post").size() == 1; }));
    auto post = vk_->requestsTo("/method/wall.post").front();
    EXPECT_EQ(post.params["message"], c.message);
    EXPECT_EQ(post.params["attachments"], url);
    EXPECT_TRUE(vk_->isTokenValid(post.params["access_token"]));
    clock.advance(5);
    EXPECT_EQ(vk_->requestsTo("/method/wall.post").size(), 1u);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  }
}

TEST_P(VkontakteSendTest, CancelDuringTheDelaySendsNothing) {
  auto sheet = openEditor();
  ns::ManualClock clock;
  vk_->clearLog();
  sheet->sendMessageBtnClick();
  clock.advance(1.0);
  sheet->cancelMessageBtnClick();
  clock.advance(5.0);
  spinUntil([] { return true; });
  EXPECT_TRUE(vk_->requestsTo("/method/wall.post").empty());
  EXPECT_EQ(closed_, 1);
}

TEST_P(VkontakteSendTest, LogoutDuringTheDelaySendsNothing) {
  auto sheet = openEditor();
  ns::ManualClock clock;
  vk_->clearLog();
  sheet->sendMessageBtnClick();
  clock.advance(1.0);
  sheet->logoutVK();
  clock.advance(5.0);
  EXPECT_FALSE(sheet->isClosed());
  EXPECT_FALSE(sheet->isSending());
  EXPECT_TRUE(vk_->requestsTo("/method/wall.post").empty());
}

TEST_P(VkontakteSendTest, ARefusedWallPostAlertsOverTheHostPage) {
  auto sheet = openEditor();
  ns::ManualClock clock;
  vk_->revokeTokens();
  sheet->sendMessageBtnClick();
  clock.advance(2.0);
  EXPECT_TRUE(sheet->isClosed());
  ASSERT_TRUE(spinUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alertText(), "Ошибка! / Сервер временно недоступен. / Ок");
}

TEST_P(VkontakteSendTest, NeitherTheLogNorTheDumpCarriesTheToken) {
  testsupport::LogCapture log;
  vk_->setTokenPrefix("SECRETVK");
  auto sheet = openEditor();
  std::string dump = ui::dumpViewTree(host_);
  ns::ManualClock clock;
  sheet->sendMessageBtnClick();
  clock.advance(2.0);
  ASSERT_TRUE(spinUntil([&] { return log.contains("post_id"); }));
  EXPECT_EQ(dump.find("SECRETVK"), std::string::npos);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("SECRETVK"), std::string::npos) << line;
}

// Replies with no end in sight, each cut off at its request's bound with one log line and no more
// than that held: the wall post's, and the second fetch of a page the web view read whole. The user
// sees the usual failure alert.
class VkontakteEndlessReplyTest : public VkontakteSheetTest {};

TEST_P(VkontakteEndlessReplyTest, AnEndlessWallPostReplyAlertsAtItsBound) {
  auto sheet = openEditor();
  testsupport::LoopbackServer api;
  api.reply("/method/wall.post", testsupport::Reply::endless("application/json"));
  environment_.set("VCC_VK_ORIGIN", api.url(""));
  testsupport::LogCapture log;
  testsupport::PeakMemoryGrowth memory;
  {
    ns::ManualClock clock;
    sheet->sendMessageBtnClick();
    clock.advance(VkontakteWebView::kPostDelay);
  }
  EXPECT_TRUE(sheet->isClosed());
  ASSERT_TRUE(spinUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alertText(), "Ошибка! / Сервер временно недоступен. / Ок");
  if (!testsupport::kSanitized) {
    EXPECT_LT(memory.megabytes(), 32);
  }
  const std::string bound = std::to_string(VkontakteWebView::kMaxWallPostReplyLength);
  EXPECT_TRUE(log.contains("The reply of " + api.url("/method/wall.post?")))
      << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("access_token=... is longer than the " + bound + " bytes"))
      << testing::PrintToString(log.lines());
  EXPECT_TRUE(spinUntil([&] { return api.disconnectsSeen() == 1; }));
}

TEST_P(VkontakteEndlessReplyTest, AnEndlessSecondFetchOfAPageAlertsAndClosesAtItsBound) {
  auto sheet = open();
  ASSERT_TRUE(loginPageShown(sheet));
  testsupport::LoopbackServer site;
  auto fetches = std::make_shared<std::atomic<int>>(0);
  site.on("/page", [fetches](const testsupport::RecordedRequest&) {
    if (fetches->fetch_add(1) > 0) return testsupport::Reply::endless("text/html");
    testsupport::Reply page = testsupport::Reply::text("<html><head><title>Page</title></head></html>");
    page.contentType = "text/html";
    return page;
  });
  testsupport::LogCapture log;
  testsupport::PeakMemoryGrowth memory;
  sheet->webView()->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(site.url("/page"))));
  ASSERT_TRUE(spinUntil([&] { return sheet->isClosed(); }));
  EXPECT_EQ(fetches->load(), 2);
  EXPECT_EQ(alertText(), "Ошибка! / Сервер временно недоступен. / Ок");
  EXPECT_EQ(closed_, 1);
  if (!testsupport::kSanitized) {
    EXPECT_LT(memory.megabytes(), 32);
  }
  EXPECT_TRUE(log.contains("The reply of " + site.url("/page") + " is longer than the " +
                           std::to_string(ui::WebView::kMaxPageLength) + " bytes"))
      << testing::PrintToString(log.lines());
  EXPECT_TRUE(spinUntil([&] { return site.disconnectsSeen() == 1; }));
}

// The bounds are the same on both idioms: the tablet's sheet stands for both.
INSTANTIATE_TEST_SUITE_P(Tablet, VkontakteEndlessReplyTest, ::testing::Values(true),
                         [](const auto&) { return std::string("pad"); });

INSTANTIATE_TEST_SUITE_P(Idioms, VkontakteSendTest, ::testing::Values(true, false),
                         [](const auto& p) { return std::string(p.param ? "pad" : "phone"); });

TEST(VkontakteWallPostURLTest, EscapesEveryValueAsAQueryValue) {
  testsupport::EnvironmentOverride env;
  env.set("VCC_VK_ORIGIN", "https://api.example.test");
  EXPECT_EQ(VkontakteWebView::wallPostURL("a b@c", "http://x.test/?a=1&b=2#f", "t&k=v#"),
            "https://api.example.test/method/"
            "wall.post?message=a%20b%40c&attachments=http%3A%2F%2Fx.test%2F%3Fa%3D1%26b%3D2%23f"
            "&access_token=t%26k%3Dv%23");
}

struct OriginCase {
  std::string name;
  std::string configured;
  std::optional<std::string> authorize;
};

class VkontakteOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(VkontakteOriginTest, TheLoginGoesOverHttpsOrToTheLoopbackOnly) {
  testsupport::LogCapture log;
  auto origin = VKConfiguration::checkedOrigin(GetParam().configured);
  EXPECT_EQ(VKConfiguration::authorizeURL(origin, 42), GetParam().authorize);
  if (!GetParam().authorize) {
    EXPECT_TRUE(log.contains("VCC_VK_ORIGIN"));
  }
}

const std::string kQuery = "?client_id=42&scope=8192&redirect_uri=http://";
const std::string kTail = "/blank.html&display=touch&response_type=token";

INSTANTIATE_TEST_SUITE_P(
    Origins, VkontakteOriginTest,
    ::testing::Values(
        OriginCase{"https", "https://api.example.test",
                   "https://api.example.test/oauth/authorize" + kQuery + "api.example.test" + kTail},
        OriginCase{
            "bare_host_means_https", "api.example.test:8443",
            "https://api.example.test:8443/oauth/authorize" + kQuery + "api.example.test:8443" + kTail},
        OriginCase{"loopback_http", "http://vk.localhost:8092",
                   "http://vk.localhost:8092/oauth/authorize" + kQuery + "vk.localhost:8092" + kTail},
        OriginCase{"loopback_address", "http://127.0.0.1:9",
                   "http://127.0.0.1:9/oauth/authorize" + kQuery + "127.0.0.1:9" + kTail},
        OriginCase{"plain_http_elsewhere", "http://api.example.test", std::nullopt},
        OriginCase{"with_a_path", "https://api.example.test/x", std::nullopt},
        OriginCase{"other_scheme", "ftp://api.example.test", std::nullopt}),
    testsupport::CaseName());

TEST(VkontakteOriginTest, ARefusedOriginAlertsAndClosesWithoutLoading) {
  testsupport::EnvironmentOverride env;
  env.set("VCC_VK_ORIGIN", "http://api.example.test");
  testsupport::LogCapture log;
  auto host = std::make_shared<ui::View>()->initWithFrame({0, 0, 768, 1024});
  auto sheet =
      std::make_shared<VkontakteWebView_iphone>()->initWithFrame({0, 0, 320, 480}, kMessage, "u", "");
  EXPECT_TRUE(sheet->isClosed());
  EXPECT_FALSE(sheet->webView()->isLoading());
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  ui::AlertView::dismissAll();
}

struct RedirectCase {
  std::string name;
  std::string origin;
  std::string page;
  bool redirect;
};

class VkontakteRedirectTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(VkontakteRedirectTest, OnlyTheOriginsOwnBlankPageIsTheRedirect) {
  const RedirectCase& c = GetParam();
  EXPECT_EQ(VKConfiguration::isRedirect(c.page, VKConfiguration::checkedOrigin(c.origin)), c.redirect);
}

const std::string kLocal = "http://vk.localhost:8092";

INSTANTIATE_TEST_SUITE_P(
    Pages, VkontakteRedirectTest,
    ::testing::Values(
        RedirectCase{"the_redirect", kLocal, kLocal + "/blank.html#access_token=a", true},
        RedirectCase{"over_https", kLocal, "https://vk.localhost:8092/blank.html#access_token=a", true},
        RedirectCase{"in_capitals", kLocal, "HTTP://VK.LOCALHOST:8092/blank.html#access_token=a", true},
        RedirectCase{"https_origin_redirects_over_http", "https://api.example.test",
                     "http://api.example.test/blank.html#access_token=a", true},
        RedirectCase{"another_port", kLocal, "http://vk.localhost:8093/blank.html#access_token=a", false},
        RedirectCase{"no_port", kLocal, "http://vk.localhost/blank.html#access_token=a", false},
        RedirectCase{"longer_host", kLocal, "http://vk.localhost.evil.test:8092/blank.html#access_token=a",
                     false},
        RedirectCase{"prefixed_host", kLocal, "http://evilvk.localhost:8092/blank.html#access_token=a",
                     false},
        RedirectCase{"host_as_credentials", kLocal,
                     "http://vk.localhost:8092@evil.test/blank.html#access_token=a", false},
        RedirectCase{"named_in_the_query", kLocal,
                     "http://evil.test/blank.html?r=http://vk.localhost:8092/blank.html#access_token=a",
                     false},
        RedirectCase{"another_page", kLocal, kLocal + "/oauth/authorize#access_token=a", false},
        RedirectCase{"another_scheme", kLocal, "ftp://vk.localhost:8092/blank.html#access_token=a", false},
        RedirectCase{"not_an_address", kLocal, "", false},
        RedirectCase{"refused_origin", "http://api.example.test",
                     "http://api.example.test/blank.html#access_token=a", false}),
    testsupport::CaseName());

struct Between {
  std::string name;
  std::string text;
  std::optional<std::string> token;
};

class StringBetweenTest : public ::testing::TestWithParam<Between> {};

TEST_P(StringBetweenTest, CutsTheTokenOutOfARedirect) {
  EXPECT_EQ(ShareSheetView::stringBetweenString("access_token=", "&", GetParam().text), GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, StringBetweenTest,
    ::testing::Values(Between{"full", "http://h/blank.html#access_token=abc&expires_in=3600&user_id=1",
                              "abc"},
                      Between{"alone", "http://h/blank.html#access_token=abc", "abc"},
                      Between{"none", "http://h/blank.html#expires_in=3600", std::nullopt},
                      Between{"empty", "http://h/blank.html#access_token=&x=1", std::nullopt},
                      Between{"at_the_end", "http://h/blank.html#access_token=", std::nullopt}),
    testsupport::CaseName());

}  // namespace
