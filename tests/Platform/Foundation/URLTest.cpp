#include <gtest/gtest.h>

#include "Foundation/Format.h"
#include "Foundation/URL.h"

namespace {

TEST(URLTest, ParsesComponents) {
  auto url = ns::URL::URLWithString("https://us%40r:p%3Ass@Example.com:8080/a/b%20c/file.tar.gz?x=1&y=%20#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "Example.com");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->user(), "us@r");
  EXPECT_EQ(url->password(), "p:ss");
  EXPECT_EQ(url->percentEncodedUser(), "us%40r");
  EXPECT_EQ(url->path(), "/a/b c/file.tar.gz");
  EXPECT_EQ(url->percentEncodedPath(), "/a/b%20c/file.tar.gz");
  EXPECT_EQ(url->query(), "x=1&y=%20");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->lastPathComponent(), "file.tar.gz");
  EXPECT_EQ(url->pathExtension(), "gz");
  EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "a", "b c", "file.tar.gz"}));
  EXPECT_EQ(url->absoluteString(), "https://us%40r:p%3Ass@Example.com:8080/a/b%20c/file.tar.gz?x=1&y=%20#frag");
}

TEST(URLTest, MissingPartsAreAbsentNotEmpty) {
  struct Case {
    std::string text;
    bool hasQuery, hasFragment, hasUser, hasPort;
    std::string path;
  } cases[] = {
      {"http://h", false, false, false, false, ""},
      {"http://h/?#", true, true, false, false, "/"},
      {"http://@h:/d/", false, false, true, false, "/d"},
      {"mailto:a@b.c", false, false, false, false, "a@b.c"},
      {"http://[::1]:80/", false, false, false, true, "/"},
  };
  for (const auto& c : cases) {
    auto url = ns::URL::URLWithString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->query().has_value(), c.hasQuery) << c.text;
    EXPECT_EQ(url->fragment().has_value(), c.hasFragment) << c.text;
    EXPECT_EQ(url->user().has_value(), c.hasUser) << c.text;
    EXPECT_EQ(url->port().has_value(), c.hasPort) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
  }
  EXPECT_EQ(ns::URL::URLWithString("http://[::1]:80/")->host(), "::1");
}

TEST(URLTest, RejectsMalformedStrings) {
  const char* bad[] = {
      "http://a b/",       "http://h/\xD0\x81", "http://h/%zz",     "http://h/%4",        "http://h/a#b#c",
      "http://h:80x/",     "http://h:99999/",   "http://h/<x>",     "http://h/{x}",       "http://[zz]/",
      "http://h/a[1]",     "http://a@b@c/",     "http://h/\"q\"",   "http://h/a\\b",      "http://h/\n",
  };
  for (const char* text : bad) EXPECT_FALSE(ns::URL::URLWithString(text)) << text;
  EXPECT_TRUE(ns::URL::URLWithString("http://h/a%20b?q=%D0%81"));
}

TEST(URLTest, ResolvesRelativeReferences) {
  // RFC 3986 section 5.4 examples.
  auto base = *ns::URL::URLWithString("http://a/b/c/d;p?q");
  struct Case {
    std::string reference, expected;
  } cases[] = {
      {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},            {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},     {"#s", "http://a/b/c/d;p?q#s"},  {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},          {"..", "http://a/b/"},           {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},    {"/./g", "http://a/g"},          {"g;x=1/../y", "http://a/b/c/y"},
      {"https://x/y", "https://x/y"},
  };
  for (const auto& c : cases) {
    auto url = ns::URL::URLWithString(c.reference, base);
    ASSERT_TRUE(url) << c.reference;
    EXPECT_EQ(url->absoluteString(), c.expected) << c.reference;
    EXPECT_EQ(url->relativeString(), c.reference);
  }
  auto feed = *ns::URL::URLWithString("http://graph.test/a/feed/");
  EXPECT_EQ(ns::URL::URLWithString("item/5", feed)->absoluteString(), "http://graph.test/a/feed/item/5");
  EXPECT_EQ(ns::URL::URLWithString("item/5", feed)->path(), "/a/feed/item/5");
  EXPECT_EQ(ns::format("%@", *ns::URL::URLWithString("x", feed)), "x -- http://graph.test/a/feed/");
}

TEST(URLTest, AppendsPathComponents) {
  struct Case {
    std::string base, component, expected;
  } cases[] = {
      {"http://h/a/feed", "", "http://h/a/feed/"},
      {"http://h/a/", "b c", "http://h/a/b%20c"},
      {"http://h", "x", "http://h/x"},
      {"http://h/a?q=1", "\u0451", "http://h/a/%D1%91?q=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ns::URL::URLWithString(c.base)->URLByAppendingPathComponent(c.component).absoluteString(), c.expected);
}

TEST(URLTest, FileURLsEscapeTheirPath) {
  auto url = ns::URL::fileURLWithPath("/tmp/a b/\u0451.png");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/%D1%91.png");
  EXPECT_EQ(url.path(), "/tmp/a b/\u0451.png");
  EXPECT_EQ(url.pathExtension(), "png");
  EXPECT_FALSE(ns::URL::URLWithString("http://h/")->isFileURL());
}

}  // namespace
