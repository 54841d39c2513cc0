#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/paths.h"
#include "base/unique_fd.h"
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

TEST(Files, ReadDirNamesInByteOrderWithoutDots) {
  testing::TempDir tmp;
  for (const char* n : {"b", "B", ".hidden", "a b", "\xc3\xa9"})
    tmp.Write(std::string("d/") + n, "");
  tmp.Sub("d/sub");
  auto names = ReadDirNames(tmp.path() + "/d");
  ASSERT_TRUE(names.has_value()) << names.error().text();
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "B", "a b", "b", "sub", "\xc3\xa9"}));
  EXPECT_TRUE(ReadDirNames(tmp.Sub("empty"))->empty());
  for (const std::string& bad : {tmp.path() + "/missing", tmp.path() + "/d/b"}) {
    auto r = ReadDirNames(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text().substr(0, 5 + bad.size()), "open " + bad) << r.error().text();
  }
}

TEST(Files, ErrnoTextIsLowerCased) {
  struct Case {
    int err;
    const char* want;
  };
  for (const Case& c : {Case{ENOENT, "no such file or directory"}, Case{EACCES, "permission denied"},
                        Case{ESRCH, "no such process"}, Case{ENOTDIR, "not a directory"},
                        Case{EEXIST, "file exists"}}) {
    EXPECT_EQ(ErrnoText(c.err), c.want) << c.err;
  }
}

TEST(Files, DirOrWorkingDirKeepsAGivenFolder) {
  auto wd = Getwd();
  ASSERT_TRUE(wd.has_value());
  struct Case {
    std::string given, want;
  };
  for (const Case& c : {Case{"/some/where", "/some/where"}, Case{"rel/../x/", "rel/../x/"},
                        Case{".", "."}, Case{"", *wd}}) {
    auto got = DirOrWorkingDir(c.given);
    ASSERT_TRUE(got.has_value()) << c.given;
    EXPECT_EQ(*got, c.want) << c.given;
  }
}

TEST(Files, WriteAllWritesEverythingOrSaysWhere) {
  testing::TempDir tmp;
  const std::string big(1 << 20, 'z');
  for (std::string_view data : {std::string_view(), std::string_view("abc"), std::string_view(big)}) {
    std::string path = tmp.path() + "/out";
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(WriteAll(fd.get(), data, path).has_value()) << data.size();
    EXPECT_EQ(*ReadFile(path), data) << data.size();
  }
  UniqueFd ro(::open(tmp.Write("ro", "").c_str(), O_RDONLY | O_CLOEXEC));
  auto bad = WriteAll(ro.get(), "x", "the/file");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "write the/file: bad file descriptor");
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  testing::TempDir tmp;
  std::string p = tmp.Write("repos.yaml", "old");
  ASSERT_TRUE(WriteFileAtomic(p, "new content", 0600).has_value());
  EXPECT_EQ(*ReadFile(p), "new content");
  auto names = testing::Sh({"ls", "-A", tmp.path()});
  EXPECT_EQ(names, "repos.yaml\n");
  // A folder that can't take the temporary file fails without touching the target.
  EXPECT_FALSE(WriteFileAtomic(tmp.path() + "/nodir/x", "y").has_value());
}

// A rewritten file keeps its mode; a new one gets the mode less the
// user's umask, as any program's new file does.
TEST(Files, AtomicWriteKeepsModeAndUmask) {
  testing::TempDir tmp;
  std::string kept = tmp.Write("kept", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(kept, "new", 0644));
  EXPECT_EQ(modeOf(kept), 0640u);
  ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileAtomic(kept, "newer", 0600));
  EXPECT_EQ(modeOf(kept), 0755u);

  mode_t old = ::umask(077);
  std::string fresh = tmp.path() + "/fresh";
  auto st = WriteFileAtomic(fresh, "x", 0644);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(modeOf(fresh), 0600u);
}

// Every failure removes the writer's own temporary; siblings left by a
// killed writer are swept once they are over a minute old.
TEST(Files, AtomicWriteCleansUp) {
  testing::TempDir tmp;
  std::string dir = tmp.Sub("d");
  // A folder in the target's place: the rename fails.
  std::string target = tmp.Sub("d/target");
  tmp.Write("d/target/inside", "x");
  EXPECT_FALSE(WriteFileAtomic(target, "content"));
  EXPECT_EQ(testing::Sh({"ls", "-A", dir}), "target\n");

  // Old; fresh but with no live writer (its lock died with it); fresh and
  // locked by a live writer; another file's.
  std::string stale = tmp.Write("d/.cfg.yaml.nolk-tmp-old123", "half");
  tmp.Write("d/.cfg.yaml.nolk-tmp-dead00", "half");
  std::string live = tmp.Write("d/.cfg.yaml.nolk-tmp-new456", "being written");
  std::string other = tmp.Write("d/.other.nolk-tmp-old789", "not ours");
  struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  for (const auto& p : {stale, other}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  int writer = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ASSERT_TRUE(WriteFileAtomic(dir + "/cfg.yaml", "v: 1\n"));
  ::close(writer);
  EXPECT_EQ(testing::Sh({"ls", "-A", dir}),
            ".cfg.yaml.nolk-tmp-new456\n.other.nolk-tmp-old789\ncfg.yaml\ntarget\n");
}

// A writer killed at any point leaves the old file or the new one, and no
// temporary that a listing of the folder would show.
TEST(Files, AtomicWriteKilledLeavesNoStrayFile) {
  testing::TempDir tmp;
  std::string dir = tmp.Sub("w");
  std::string target = dir + "/state.json";
  std::string content(4 << 20, 'x');
  for (int run = 0; run < 200; ++run) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      bool told = false;
      for (;;) {
        if (!told) {
          told = ::write(ready[1], "r", 1) == 1;
        }
        (void)WriteFileAtomic(target, content);
      }
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Vary the moment of the kill across runs.
    for (int spin = 0; spin < (run % 20) * 20000; ++spin) asm volatile("");
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  // The next write sweeps what the last killed one left.
  ASSERT_TRUE(WriteFileAtomic(target, "done"));
  EXPECT_EQ(testing::Sh({"ls", "-A", dir}), "state.json\n");
  EXPECT_EQ(*ReadFile(target), "done");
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
