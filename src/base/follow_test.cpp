/*
 * Runs the follower against real files in a temporary folder: the first read, later appends,
 * truncation, a start at the end, and a long wait cut short. A limit of zero makes Next read once
 * without waiting, so those checks don't depend on timing.
 */
#include "base/follow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::base {
namespace {

using namespace std::chrono_literals;

// Opened anew with O_APPEND each time, so text lands at the file's current end even after a
// truncation; an empty text still creates the file.
void append(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST(Follower, ReadsEveryFileFromItsBeginningThenWhatIsAppended) {
  testing::TempDir dir;
  std::string a = dir.path() + "/a.log", b = dir.path() + "/b.log";
  append(a, "one\n");
  append(b, "");
  Follower f;
  ASSERT_TRUE(f.Add(a));
  ASSERT_TRUE(f.Add(b));
  std::vector<std::string> got;
  ASSERT_TRUE(*f.Next(&got, 0ms));
  EXPECT_EQ(got, (std::vector<std::string>{"one\n", ""}));
  EXPECT_FALSE(*f.Next(&got, 0ms));

  // Next appends to these strings, so without the reset "one\n" would still stand before
  // "three\n".
  got = {};
  append(b, "two");
  append(a, "three\n");
  ASSERT_TRUE(*f.Next(&got, 0ms));
  EXPECT_EQ(got, (std::vector<std::string>{"three\n", "two"}));

  // A restarted service truncates its log: what it writes then is read from the start.
  got = {};
  // 10 bytes of a.log were read so far; the 4 written next leave it shorter than that, which sends
  // the follower back to the start.
  ASSERT_EQ(::truncate(a.c_str(), 0), 0);
  append(a, "new\n");
  ASSERT_TRUE(*f.Next(&got, 0ms));
  EXPECT_EQ(got[0], "new\n");
}

TEST(Follower, FromTheEndTakesOnlyWhatComesLater) {
  testing::TempDir dir;
  std::string a = dir.path() + "/a.log";
  append(a, "before\n");
  Follower f;
  ASSERT_TRUE(f.Add(a, Follower::From::kEnd));
  std::vector<std::string> got;
  EXPECT_FALSE(*f.Next(&got, 0ms));
  append(a, "after\n");
  ASSERT_TRUE(*f.Next(&got, 0ms));
  EXPECT_EQ(got[0], "after\n");
}

TEST(Follower, AnAppendEndsTheWait) {
  testing::TempDir dir;
  std::string a = dir.path() + "/a.log";
  append(a, "");
  Follower f;
  ASSERT_TRUE(f.Add(a));
  std::thread writer([&] { append(a, "late\n"); });
  std::vector<std::string> got;
  auto start = std::chrono::steady_clock::now();
  std::string all;
  // The thread may write before or during the wait, and Next may also return with nothing, so
  // pieces are gathered until all 5 bytes are in.
  while (all.size() < 5) {
    ASSERT_TRUE(f.Next(&got, 20s));
    all += got[0];
    got[0].clear();
  }
  writer.join();
  EXPECT_EQ(all, "late\n");
  // Far below the limit: the append, not the limit, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Follower, MissingFile) {
  testing::TempDir dir;
  Follower f;
  auto st = f.Add(dir.path() + "/none.log");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "open " + dir.path() + "/none.log: no such file or directory");
  // A failed Add leaves no entry, so the indexes of files added later don't shift.
  EXPECT_EQ(f.size(), 0u);
}

}  // namespace
}  // namespace nolk::base
