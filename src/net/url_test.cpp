#include "net/url.h"

#include <gtest/gtest.h>

namespace nolk::net {
namespace {

TEST(PathEscape, OneSegment) {
  EXPECT_EQ(PathEscape("a/b c;d,e?f$&+:=@~"), "a%2Fb%20c%3Bd%2Ce%3Ff$&+:=@~");
  EXPECT_EQ(PathEscape("../../servers"), "..%2F..%2Fservers");
  EXPECT_EQ(PathEscape("x#y%z"), "x%23y%25z");
  EXPECT_EQ(QueryEscape("a b,c/d~"), "a+b%2Cc%2Fd~");
}

TEST(RedactURL, MasksOnlyThePassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://ann:s3cret@host:8000/api?x=1", "http://ann:xxxxx@host:8000/api?x=1"},
      {"https://ann:p@ss@host/", "https://ann:xxxxx@host/"},
      {"http://ann@host/", "http://ann@host/"},
      {"http://host/a@b", "http://host/a@b"},
      {"http://host:8000", "http://host:8000"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURL(c.url), c.shown) << c.url;
}

TEST(Url, Parts) {
  auto u = ParseURL("HTTPS://User:pw@[::1]:8443/a%2Fb?q=1");
  ASSERT_TRUE(u) << u.error().text();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/a%2Fb");
  auto bare = ParseURL("http://example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port, "");
  EXPECT_EQ(bare->path, "/");
  EXPECT_FALSE(ParseURL("not an address"));
  EXPECT_FALSE(ParseURL("http://a b/"));
  EXPECT_TRUE(ParseURL("http://a/b c", {.allow_space = true}));
}

TEST(Url, Loopback) {
  struct Case {
    const char* host;
    bool want;
  } cases[] = {{"localhost", true},
               {"LocalHost.", true},
               {"127.0.0.1", true},
               {"127.255.1.9", true},
               {"::1", true},
               {"::ffff:127.0.0.1", true},
               {"128.0.0.1", false},
               {"198.18.0.1", false},
               {"0.0.0.0", false},
               {"::", false},
               {"localhost.example", false},
               {"127.0.0.1.nip.io", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.want) << c.host;
}

TEST(Url, Resolve) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"https://example.com/app/index.html#top", "", "https://example.com/app/index.html"},
      {"https://example.com/app/", "manifest.json", "https://example.com/app/manifest.json"},
      {"https://example.com/app/", "/m.json", "https://example.com/m.json"},
      {"https://example.com/app/", "../up.json", "https://example.com/up.json"},
      {"https://example.com/app/", "//cdn.example.com/x", "https://cdn.example.com/x"},
      {"https://example.com/app/", "http://other/y", "http://other/y"},
  };
  for (const auto& c : cases) {
    auto r = ResolveURL(c.base, c.ref);
    ASSERT_TRUE(r) << c.ref << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.ref;
  }
  auto bad = ResolveURL("not an address", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("parse \"not an address\": ", 0), 0u) << bad.error().text();
}

}  // namespace
}  // namespace nolk::net
