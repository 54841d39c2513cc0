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

}  // namespace
}  // namespace nolk::net
