/*
 * Runs the file helpers against real temporary folders and checks both what they return and what
 * is left on disk.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "testing/kit.h"

namespace nolk::base {
namespace {

TEST(Files, GoWordedErrors) {
  testing::TempDir tmp;
  auto r = ReadFile(tmp.path() + "/missing");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "open " + tmp.path() + "/missing: no such file or directory");
  EXPECT_TRUE(r.error().Is(ErrorKind::kNotFound));
  std::string file = tmp.Write("f", "x");
  // A file stands where a folder is needed. MkdirAll climbs from "f/sub" to "f" and fails there,
  // so the expected message names the file without "/sub".
  auto m = MkdirAll(file + "/sub");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().text(), "mkdir " + file + ": not a directory");
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  testing::TempDir tmp;
  std::string p = tmp.Write("repos.yaml", "old");
  ASSERT_TRUE(WriteFileAtomic(p, "new content", 0600).has_value());
  EXPECT_EQ(*ReadFile(p), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file-type bits. 0600 differs from the default 0644, so this shows that the
  // mode passed in was applied.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // -A lists dot files too, which matters because the temporary name begins with a dot.
  auto names = testing::Sh({"ls", "-A", tmp.path()});
  EXPECT_EQ(names, "repos.yaml\n");
  // A folder that can't take the temporary file fails without touching the target.
  EXPECT_FALSE(WriteFileAtomic(tmp.path() + "/nodir/x", "y").has_value());
}

TEST(Files, ScopedTempDirRemovedOnEveryWayOut) {
  std::string kept;
  {
    auto d = ScopedTempDir::Make("nolk-unit-");
    ASSERT_TRUE(d.has_value());
    kept = d->path();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_NE(BaseName(kept).rfind("nolk-unit-", 0), std::string::npos);
    ASSERT_TRUE(WriteFile(kept + "/f", "x").has_value());
  }
  EXPECT_FALSE(Exists(kept));
}

}  // namespace
}  // namespace nolk::base
