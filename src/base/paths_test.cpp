/*
 * Pins down what the path helpers return for literal inputs: cleaning, joining, taking a path
 * apart and testing containment.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

TEST(Paths, CleanLikeGo) {
  // A ".." at the root stays at the root, while a relative path keeps the ".." it cannot cancel.
  struct Case { const char* in; const char* want; } cases[] = {
      {"", "."}, {".", "."}, {"./a", "a"}, {"a//b/", "a/b"}, {"/a/../..", "/"},
      {"a/../../b", "../b"}, {"/x/./y/", "/x/y"}, {"//", "/"}, {"a/b/..", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(Paths, JoinKeepsLeftSideOfAbsoluteRight) {
  // Unlike std::filesystem's operator/, an absolute right side is appended.
  EXPECT_EQ(Join({"/base", "/abs"}), "/base/abs");
  // Empty elements add no slash, and joining nothing but empty ones gives "" and not ".".
  EXPECT_EQ(Join({"a", "", "b/"}), "a/b");
  EXPECT_EQ(Join({".", "dist", "x.tar.gz"}), "dist/x.tar.gz");
  EXPECT_EQ(Join({"", ""}), "");
}

TEST(Paths, Elements) {
  EXPECT_EQ(BaseName("a/b.txt"), "b.txt");
  EXPECT_EQ(BaseName("a/b/"), "b");
  EXPECT_EQ(BaseName("/"), "/");
  EXPECT_EQ(DirName("a/b"), "a");
  EXPECT_EQ(DirName("b"), ".");
  EXPECT_EQ(DirName("/b"), "/");
  EXPECT_EQ(Ext("x.tar.gz"), ".gz");
  EXPECT_EQ(Ext("dir.d/file"), "");
}

TEST(Paths, IsWithin) {
  EXPECT_TRUE(IsWithin("/a/b/c", "/a/b"));
  EXPECT_TRUE(IsWithin("/a/b", "/a/b/"));
  // "/a/bc" begins with the text "/a/b" but not with its last whole element, so comparing bare
  // prefixes would fail here.
  EXPECT_FALSE(IsWithin("/a/bc", "/a/b"));
  EXPECT_FALSE(IsWithin("/a/b/../x", "/a/b"));
}

}  // namespace
}  // namespace nolk::base
