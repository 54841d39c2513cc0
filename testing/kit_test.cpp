/*
 * Checks the test helpers through real child processes: git reads back the repository states that
 * were built, a faked gh is run by name, and Python fetches from the HTTP server.
 */
#include "testing/kit.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "proc/proc.h"

namespace nolk::testing {
namespace {

TEST(GitFixture, StatesAsAsked) {
  TempDir tmp;
  GitFixture git(tmp.path());
  std::string dir = git.Repo("r").Commit("a.txt").Push().Ahead(2).Behind(1).Modified("a.txt").Untracked("u.txt").Staged("s.txt").Build();
  // Commits reachable from HEAD but not from the upstream, so Ahead(2) gives 2; the next check
  // swaps the range to count Behind(1).
  EXPECT_EQ(git.Git(dir, {"rev-list", "--count", "@{u}..HEAD"}), "2\n");
  EXPECT_EQ(git.Git(dir, {"rev-list", "--count", "HEAD..@{u}"}), "1\n");
  // The first status column is the index and the second the work tree, so an unstaged edit has a
  // leading space.
  EXPECT_EQ(git.Git(dir, {"status", "--porcelain"}), " M a.txt\nA  s.txt\n?? u.txt\n");
  std::string det = git.Repo("d").Commit("x").Detach().Build();
  // With --abbrev-ref, git prints a branch name unless HEAD is detached, when it prints the
  // literal HEAD.
  EXPECT_EQ(git.Git(det, {"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD\n");
}

TEST(FakeBin, RecordsCallsAndAnswers) {
  TempDir tmp;
  FakeBin bin(tmp.Sub("bin"));
  bin.Add("gh", {.stdout_text = "it's ok\n", .stderr_text = "warn", .exit_code = 4});
  proc::Options o;
  o.argv = {"gh", "release", "create", "v1 two"};
  o.env = {{"PATH", bin.PathEnv()}};
  auto c = proc::Run(o);
  EXPECT_EQ(c.out, "it's ok\n");
  EXPECT_EQ(c.err, "warn");
  EXPECT_EQ(c.exit_code, 4);
  // The recorded call leaves out the program name and keeps "v1 two" as one argument despite its
  // space.
  EXPECT_EQ(bin.Calls("gh"), (std::vector<std::vector<std::string>>{{"release", "create", "v1 two"}}));
}

TEST(HttpServer, ServesAndRecords) {
  HttpServer srv;
  srv.On("GET", "/manifest.json", {.body = "{}", .content_type = "application/json"});
  srv.Start();
  auto out = Sh({"python3", "-c",
                 "import urllib.request,sys;print(urllib.request.urlopen(sys.argv[1]).read().decode())",
                 srv.Url() + "/manifest.json"});
  // The body is just {}; the newline comes from Python's print.
  EXPECT_EQ(out, "{}\n");
  // ASSERT ends the test here on a wrong count, so the index below never reads an empty list.
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].path, "/manifest.json");
}

}  // namespace
}  // namespace nolk::testing
