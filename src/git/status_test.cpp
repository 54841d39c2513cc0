/*
 * Checks the counting rules on fixed text, then runs Status and PushMultiple against real
 * repositories and against a scripted git found through PATH. The real repositories cover each
 * branch state and the error records, while the scripted git makes timing and scale controllable.
 * ScopedPath swaps the process-wide PATH, so a test that uses it must keep it alive until its git
 * runs are over.
 */
#include "git/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "testing/kit.h"

namespace nolk::git {
namespace {

using ::testing::HasSubstr;

// Puts a folder first on PATH for the test's lifetime.
class ScopedPath {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive the change. An unset PATH is remembered as empty text.
  explicit ScopedPath(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(CountPorcelain, CountingRules) {
  // blank+M, M+blank, MM, ??, R+blank, AD, UU, !!
  RepoStatus s;
  // Modified is 3 from " M", "MM" and "AD"; Staged is 4 from "M ", "MM", "R " and "AD". "UU" and
  // "!!" match none of the counted letters.
  countPorcelain(" M a\nM  b\nMM c\n?? d\nR  e -> f\nAD g\nUU h\n!! i\n", &s);
  EXPECT_EQ(s.Modified, 3);
  EXPECT_EQ(s.Staged, 4);
  EXPECT_EQ(s.Untracked, 1);

  // One record takes all three calls: countPorcelain adds to what is there, so a stray count from
  // any of them would show at the end.
  RepoStatus empty;
  countPorcelain("\n", &empty);
  countPorcelain("", &empty);
  countPorcelain("M\n", &empty);  // shorter than two characters
  EXPECT_FALSE(empty.IsDirty());
}

TEST(Predicates, FollowTheCounts) {
  RepoStatus s;
  EXPECT_FALSE(s.IsDirty() || s.HasUnpushed() || s.HasUnpulled());
  s.Untracked = 1;
  s.Ahead = 2;
  EXPECT_TRUE(s.IsDirty());
  EXPECT_TRUE(s.HasUnpushed());
  EXPECT_FALSE(s.HasUnpulled());
  s.Behind = 1;
  EXPECT_TRUE(s.HasUnpulled());
}

TEST(Status, RealRepositories) {
  nolk::testing::TempDir tmp;
  nolk::testing::GitFixture fx(tmp.Sub("ws"));
  std::string clean = fx.Repo("clean").Commit("a.txt").Push().Build();
  std::string dirty =
      fx.Repo("dirty").Commit("a.txt").Push().Modified("a.txt").Untracked("u.txt").Staged("s.txt").Build();
  std::string ahead = fx.Repo("ahead").Commit("a.txt").Push().Ahead(2).Build();
  std::string behind = fx.Repo("behind").Commit("a.txt").Push().Behind(3).Build();
  // Without Push the branch gets no upstream, so both rev-list calls fail and the counts stay 0
  // although there is a local commit.
  std::string loose = fx.Repo("loose").Commit("a.txt").Ahead(1).Build();  // no upstream
  std::string detached = fx.Repo("detached").Commit("a.txt").Push().Detach().Build();
  std::string empty = tmp.Sub("ws/empty");
  fx.Git(empty, {"init", "-q"});  // no commit
  std::string plain = tmp.Sub("ws/plain");  // not a repository

  auto out = Status({}, {.Paths = {clean, dirty, ahead, behind, loose, detached, empty, plain},
                         .Names = {{clean, "clean"}, {dirty, "dirty"}, {ahead, ""}}});
  ASSERT_EQ(out.size(), 8u);
  // The first six folders are readable. The streamed message is evaluated only when the assertion
  // fails, so Error is dereferenced only when it is set.
  for (size_t i = 0; i < 6; ++i) ASSERT_FALSE(out[i].Error) << out[i].Path << ": " << out[i].Error->text();

  EXPECT_EQ(out[0].Name, "clean");
  EXPECT_EQ(out[0].Branch, "main");
  EXPECT_FALSE(out[0].IsDirty());
  EXPECT_EQ(out[0].Ahead + out[0].Behind, 0);

  EXPECT_EQ(out[1].Modified, 1);
  EXPECT_EQ(out[1].Untracked, 1);
  EXPECT_EQ(out[1].Staged, 1);

  EXPECT_EQ(out[2].Name, ahead);  // mapped to empty text: the folder
  EXPECT_EQ(out[2].Ahead, 2);
  EXPECT_EQ(out[2].Behind, 0);

  EXPECT_EQ(out[3].Name, behind);  // missing from the map: the folder
  EXPECT_EQ(out[3].Behind, 3);
  EXPECT_EQ(out[3].Ahead, 0);

  EXPECT_EQ(out[4].Ahead, 0);  // no upstream: zero, no error
  EXPECT_EQ(out[4].Behind, 0);

  EXPECT_EQ(out[5].Branch, "HEAD");

  // The repository without a commit and the plain folder both fail at rev-parse, where git exits
  // with 128, its code for fatal errors. Branch and the counts keep their defaults.
  for (size_t i : {6u, 7u}) {
    ASSERT_TRUE(out[i].Error) << out[i].Path;
    // Only the run's failure, none of git's own complaint.
    EXPECT_EQ(out[i].Error->text(), "exit status 128");
    EXPECT_EQ(out[i].Branch, "");
    EXPECT_FALSE(out[i].IsDirty() || out[i].HasUnpushed() || out[i].HasUnpulled());
  }
  EXPECT_TRUE(Status({}, {}).empty());
}

TEST(Status, RequestOrderWhateverFinishesFirst) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  nolk::testing::FakeProgram fake;
  // The first folder answers last and the third at once, so finishing order is the reverse of
  // request order. rev-parse prints the folder's own name, which ties each record to its folder;
  // status prints nothing and so counts as clean.
  fake.script = R"(case "$1:$PWD" in
  rev-parse:*/first) sleep 1.2 ;;
  rev-parse:*/second) sleep 0.6 ;;
esac
case "$1" in
  rev-parse) basename "$PWD" ;;
  rev-list) echo 1 ;;
esac)";
  bin.Add("git", fake);
  ScopedPath path(bin.PathEnv());
  std::vector<std::string> paths = {tmp.Sub("first"), tmp.Sub("second"), tmp.Sub("third")};
  // gitSlots gives at least 4 slots, so the three folders never wait for one another. Side by side
  // the run takes about 1.2 s, the longest sleep, which leaves some 0.4 s of slack below the
  // limit.
  auto start = std::chrono::steady_clock::now();
  auto out = Status({}, {.Paths = paths, .Names = {}});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Branch, "first");
  EXPECT_EQ(out[1].Branch, "second");
  EXPECT_EQ(out[2].Branch, "third");
  EXPECT_EQ(out[0].Ahead, 1);
  // The tasks ran side by side: well below the 1.8 s of one after another.
  EXPECT_LT(took, std::chrono::milliseconds(1600));
}

// A thousand tasks share at most 64 slots; an error in any record would mean that a git run failed
// under that load.
TEST(Status, ThousandRepositoriesWithoutErrors) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // Quiet and fast: no log, only answers.
  nolk::testing::WriteFile(bin.dir() + "/git",
                           "#!/bin/sh\ncase \"$1\" in rev-parse) echo main ;; rev-list) echo 0 ;; esac\n");
  ::chmod((bin.dir() + "/git").c_str(), 0755);
  ScopedPath path(bin.PathEnv());
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back(tmp.Sub("r/" + std::to_string(i)));
  auto out = Status({}, {.Paths = paths, .Names = {}});
  ASSERT_EQ(out.size(), 1000u);
  for (const auto& s : out) {
    ASSERT_FALSE(s.Error) << s.Path << ": " << s.Error->text();
    ASSERT_EQ(s.Branch, "main");
  }
}

TEST(PushMultiple, FailureDoesNotStopTheRest) {
  nolk::testing::TempDir tmp;
  nolk::testing::GitFixture fx(tmp.Sub("ws"));
  std::string a = fx.Repo("a").Commit("a.txt").Push().Ahead(1).Build();
  std::string b = fx.Repo("b").Commit("a.txt").Push().Ahead(1).Build();
  std::string c = fx.Repo("c").Commit("a.txt").Push().Ahead(1).Build();
  // Points b's remote at a path that does not exist, so the middle push fails while a and c keep
  // working remotes.
  fx.Git(b, {"remote", "set-url", "origin", tmp.path() + "/gone.git"});

  // c is left out of the names on purpose, so its record must fall back to the folder path.
  auto out = PushMultiple({}, {a, b, c}, {{a, "a"}, {b, "b"}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].Success);
  EXPECT_FALSE(out[0].Error);
  EXPECT_FALSE(out[1].Success);
  ASSERT_TRUE(out[1].Error);
  EXPECT_EQ(out[1].Error->text(), "exit status 128");
  EXPECT_EQ(out[1].Name, "b");
  EXPECT_TRUE(out[2].Success);
  EXPECT_EQ(out[2].Name, c);
  // Zero commits ahead of the upstream shows that the push really happened, for c after the
  // failure as well as for a before it.
  EXPECT_EQ(fx.Git(c, {"rev-list", "--count", "@{u}..HEAD"}), "0\n");
  EXPECT_EQ(fx.Git(a, {"rev-list", "--count", "@{u}..HEAD"}), "0\n");
}

}  // namespace
}  // namespace nolk::git
