/*
 * Tests the status counts, the concurrent Status call, pushing and pulling, partly on real
 * repositories built by a fixture and partly on scripted git programs found through PATH. The
 * central test builds a table of repository states and asks for each one by the single-program
 * route, by the separate commands and through the pool; all three must agree with each other and
 * with the table. Scripts stand in for git where finishing order, a large number of folders or the
 * count of started programs matters. Environment changes are held by scoped objects that must live
 * until the calls under test return.
 */
#include "git/status.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>

#include "testing/kit.h"

namespace nolk::git {
namespace {

using ::testing::HasSubstr;

using nolk::testing::ScopedEnv;

TEST(CountPorcelain, CountingRules) {
  // blank+M, M+blank, MM, ??, R+blank, AD, UU, !!
  RepoStatus s;
  countPorcelain(" M a\nM  b\nMM c\n?? d\nR  e -> f\nAD g\nUU h\n!! i\n", &s);
  // The three are " M", the second letter of "MM" and the D of "AD".
  EXPECT_EQ(s.Modified, 3);
  // The four are "M ", the first letter of "MM", "R " and the A of "AD". UU and !! match no
  // counted letter.
  EXPECT_EQ(s.Staged, 4);
  EXPECT_EQ(s.Untracked, 1);

  RepoStatus empty;
  // An empty line has no status letters, so its length must be checked before the two are read.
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
  std::string dirty = fx.Repo("dirty")
                          .Commit("a.txt")
                          .Push()
                          .Modified("a.txt")
                          .Untracked("u.txt")
                          .Staged("s.txt")
                          .Build();
  std::string ahead = fx.Repo("ahead").Commit("a.txt").Push().Ahead(2).Build();
  std::string behind = fx.Repo("behind").Commit("a.txt").Push().Behind(3).Build();
  std::string loose = fx.Repo("loose").Commit("a.txt").Ahead(1).Build();  // no upstream
  std::string detached = fx.Repo("detached").Commit("a.txt").Push().Detach().Build();
  std::string empty = tmp.Sub("ws/empty");
  // HEAD names a branch without a commit, so the one-program reader gives up at "(initial)" and
  // the separate commands supply the error.
  fx.Git(empty, {"init", "-q"});            // no commit
  std::string plain = tmp.Sub("ws/plain");  // not a repository

  auto out = Status({}, {.Paths = {clean, dirty, ahead, behind, loose, detached, empty, plain},
                         .Names = {{clean, "clean"}, {dirty, "dirty"}, {ahead, ""}}});
  ASSERT_EQ(out.size(), 8u);
  // Only the first six can be read; the last two folders fail by design and are checked further
  // down.
  for (size_t i = 0; i < 6; ++i)
    ASSERT_FALSE(out[i].Error) << out[i].Path << ": " << out[i].Error->text();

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

  // In both folders rev-parse fails before anything is counted, so the branch stays empty and the
  // counts zero.
  for (size_t i : {6u, 7u}) {
    ASSERT_TRUE(out[i].Error) << out[i].Path;
    // Only the run's failure, none of git's own complaint.
    EXPECT_EQ(out[i].Error->text(), "exit status 128");
    EXPECT_EQ(out[i].Branch, "");
    EXPECT_FALSE(out[i].IsDirty() || out[i].HasUnpushed() || out[i].HasUnpulled());
  }
  // With no folders no extra thread starts, and the calling thread's own loop ends at its first
  // index.
  EXPECT_TRUE(Status({}, {}).empty());
}

TEST(Status, RequestOrderWhateverFinishesFirst) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // Opening a fifo for reading blocks until a writer opens it, which forces the finishing order.
  // The pool has at least four places, so three folders get three workers; with a single worker
  // the first folder would wait forever.
  nolk::testing::Sh({"mkfifo", tmp.path() + "/third-done", tmp.path() + "/second-done"});
  // third answers first and lets second go, which then lets first go: the
  // three run side by side and finish in reverse order.
  nolk::testing::FakeProgram fake;
  // The script reports the folder's last name as the branch, so each record shows which folder it
  // was read from.
  fake.script = "fifos=" + tmp.path() + R"sh(
case "$PWD" in
  */first) read x <"$fifos/second-done" ;;
  */second) read x <"$fifos/third-done" ;;
esac
printf '# branch.oid 1234\n# branch.head %s\n# branch.upstream origin/x\n# branch.ab +1 -0\n' "$(basename "$PWD")"
case "$PWD" in
  */third) echo go >"$fifos/third-done" ;;
  */second) echo go >"$fifos/second-done" ;;
esac)sh";
  bin.Add("git", fake);
  ScopedEnv path("PATH", bin.PathEnv());
  std::vector<std::string> paths = {tmp.Sub("first"), tmp.Sub("second"), tmp.Sub("third")};
  // With this file in place the branch name is found to be unambiguous and one git run is enough.
  // Without it getStatus would start the script again for rev-parse, and that run would block on
  // the fifos. The x is not compared with the reported branch.
  for (const auto& p : paths) nolk::testing::WriteFile(p + "/.git/HEAD", "ref: refs/heads/x\n");
  auto out = Status({}, {.Paths = paths, .Names = {}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Branch, "first");
  EXPECT_EQ(out[1].Branch, "second");
  EXPECT_EQ(out[2].Branch, "third");
  // From "+1 -0" the text between the sign and the blank, "1", becomes Ahead.
  EXPECT_EQ(out[0].Ahead, 1);
}

// At most 64 workers share the thousand folders, so each one starts many programs in turn;
// anything left open after a run would add up here.
TEST(Status, ThousandRepositoriesWithoutErrors) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // Quiet and fast: no log, only answers.
  nolk::testing::WriteFile(bin.dir() + "/git",
                           "#!/bin/sh\nprintf '# branch.oid 1234\\n# branch.head main\\n'\n");
  ::chmod((bin.dir() + "/git").c_str(), 0755);
  ScopedEnv path("PATH", bin.PathEnv());
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back(tmp.Sub("r/" + std::to_string(i)));
    // Keeps each folder at one git run. A rev-parse run would get the same two lines from the
    // script, and both together would become the branch instead of "main".
    nolk::testing::WriteFile(paths.back() + "/.git/HEAD", "ref: refs/heads/main\n");
  }
  auto out = Status({}, {.Paths = paths, .Names = {}});
  ASSERT_EQ(out.size(), 1000u);
  // The assertions stop at the first bad folder instead of reporting up to a thousand.
  for (const auto& s : out) {
    ASSERT_FALSE(s.Error) << s.Path << ": " << s.Error->text();
    ASSERT_EQ(s.Branch, "main");
  }
}

// One repository state for the table below and the record it must give.
struct StateCase {
  const char* name;
  // Called only when the test walks the table; the name gives each state a folder of its own.
  std::function<std::string(const std::string& name)> make;  // the folder to ask
  // Rows that expect an error may still name a branch: in a bare repository rev-parse succeeds and
  // only the status command fails.
  std::string branch;
  // The rows fill these by position, so "1, 0, 2, 0, 0" means one modified, none untracked, two
  // staged, and neither ahead nor behind.
  int modified, untracked, staged, ahead, behind;
  bool error;
};

// One line per record lets a single comparison cover all fields, and a mismatch prints both
// records whole. Errors are compared by their text, with "-" for none.
std::string describe(const RepoStatus& s) {
  return fmt::format("name={} path={} branch={} m={} u={} s={} a={} b={} error={}", s.Name, s.Path,
                     s.Branch, s.Modified, s.Untracked, s.Staged, s.Ahead, s.Behind,
                     s.Error ? s.Error->text() : "-");
}

class StatusStates : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers of fx and home use it, and members are destroyed
  // in reverse order, so it also outlives them.
  nolk::testing::TempDir tmp;
  nolk::testing::GitFixture fx{tmp.Sub("ws")};
  // nolk's git sees the fixture's settings, not the machine's.
  ScopedEnv home{"HOME", tmp.path() + "/ws/.fixture-home"};
  // A machine-wide status.showUntrackedFiles or status.renames, for example, would change the
  // counts.
  ScopedEnv nosystem{"GIT_CONFIG_NOSYSTEM", "1"};

  std::string git(const std::string& dir, const std::vector<std::string>& args) {
    return fx.Git(dir, args);
  }
  // For git runs whose non-zero exit is the point (a conflicting merge).
  void gitMayFail(const std::string& dir, std::vector<std::string> args) {
    proc::Options o;
    o.argv = {"git"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.dir = dir;
    o.env = fx.Env();
    o.out = o.err = proc::Output::kDiscard;
    (void)proc::Run(o);
  }
  // Returns the builder, not the folder, so that a row can chain more steps before Build.
  nolk::testing::GitFixture::Builder pushed(const std::string& name) {
    return fx.Repo(name).Commit("a.txt").Push();
  }
  // A repository whose main and topic both changed a.txt, merged with a conflict.
  std::string conflicted(const std::string& name) {
    auto dir = pushed(name).Commit("b.txt").Build();
    git(dir, {"checkout", "-q", "-b", "topic"});
    // Topic changes both files, while main later changes a.txt and removes b.txt, so the merge
    // stops with one path of each unmerged kind.
    nolk::testing::WriteFile(dir + "/a.txt", "topic side\n");
    nolk::testing::WriteFile(dir + "/b.txt", "topic side\n");
    git(dir, {"commit", "-q", "-am", "topic"});
    git(dir, {"checkout", "-q", "main"});
    nolk::testing::WriteFile(dir + "/a.txt", "main side\n");
    git(dir, {"rm", "-q", "b.txt"});
    git(dir, {"commit", "-q", "-am", "main"});
    gitMayFail(dir, {"merge", "-q", "topic"});
    return dir;
  }
};

TEST_F(StatusStates, OneProgramGivesTheRecordOfTheFour) {
  using nolk::testing::WriteFile;
  const StateCase cases[] = {
      {"clean", [&](auto n) { return pushed(n).Build(); }, "main", 0, 0, 0, 0, 0, false},
      {"dirty each way: M, MM, D, staged D, T, A",
       [&](auto n) {
         // Modified is 3: a.txt, the second change to b.txt and the missing c.txt. Staged is 3:
         // the first change to b.txt, the removed d.txt and the new new.txt.
         auto dir = pushed(n)
                        .Commit("b.txt")
                        .Commit("c.txt")
                        .Commit("d.txt")
                        .Commit("e.txt")
                        .Push()
                        .Build();
         WriteFile(dir + "/a.txt", "changed\n");
         WriteFile(dir + "/b.txt", "staged\n");
         git(dir, {"add", "b.txt"});
         // The index now differs from HEAD and the file from the index, giving "MM", which counts
         // once on each side.
         WriteFile(dir + "/b.txt", "and changed again\n");
         ::unlink((dir + "/c.txt").c_str());
         git(dir, {"rm", "-q", "d.txt"});
         ::unlink((dir + "/e.txt").c_str());
         // A link in place of a regular file gives the letter T, which neither counter takes, so
         // e.txt adds nothing.
         EXPECT_EQ(::symlink("a.txt", (dir + "/e.txt").c_str()), 0);
         WriteFile(dir + "/new.txt", "new\n");
         git(dir, {"add", "new.txt"});
         return dir;
       },
       "main", 3, 0, 3, 0, 0, false},
      {"renames, one changed after",
       [&](auto n) {
         auto dir = pushed(n)
                        .Commit("long.txt", "a line that is long enough to be found again\n")
                        .Push()
                        .Build();
         // Both moves are staged by git mv and the later echo touches only the work tree: "R " and
         // "RM" make two staged and one modified.
         git(dir, {"mv", "a.txt", "z.txt"});
         git(dir, {"mv", "long.txt", "moved.txt"});
         nolk::testing::Sh({"sh", "-c", "echo more >> moved.txt"}, dir);
         return dir;
       },
       "main", 1, 0, 2, 0, 0, false},
      {"unmerged: both changed, deleted by us", [&](auto n) { return conflicted(n); }, "", 0, 0, 0,
       0, 0, false},
      {"ignored and untracked",
       [&](auto n) {
         // The ignore file is committed and pushed, so it counts for nothing itself; the log and
         // the build folder are not listed, which leaves notes.txt.
         auto dir = pushed(n).Commit(".gitignore", "*.log\nbuild/\n").Push().Build();
         WriteFile(dir + "/debug.log", "x\n");
         WriteFile(dir + "/build/out.o", "x\n");
         WriteFile(dir + "/notes.txt", "x\n");
         return dir;
       },
       "main", 0, 1, 0, 0, 0, false},
      {"untracked only, a folder counts once",
       [&](auto n) {
         auto dir = pushed(n).Build();
         WriteFile(dir + "/u.txt", "x\n");
         // By default git lists a wholly untracked folder as one entry, so u.txt and new/ make
         // two.
         WriteFile(dir + "/new/one.txt", "x\n");
         WriteFile(dir + "/new/two.txt", "x\n");
         return dir;
       },
       "main", 0, 2, 0, 0, 0, false},
      {"ahead", [&](auto n) { return pushed(n).Ahead(2).Build(); }, "main", 0, 0, 0, 2, 0, false},
      {"behind", [&](auto n) { return pushed(n).Behind(3).Build(); }, "main", 0, 0, 0, 0, 3, false},
      {"ahead and behind", [&](auto n) { return pushed(n).Behind(2).Ahead(1).Build(); }, "main", 0,
       0, 0, 1, 2, false},
      {"no upstream",
       [&](auto n) { return fx.Repo(n).Commit("a.txt").NoUpstream().Ahead(1).Build(); }, "main", 0,
       0, 0, 0, 0, false},
      {"upstream gone",
       [&](auto n) {
         auto dir = pushed(n).Ahead(1).Build();
         // The branch still has its upstream configured, but the ref is gone. The one-program
         // output then has no branch.ab line and both rev-list commands fail, so the extra commit
         // shows as 0 ahead.
         git(dir, {"update-ref", "-d", "refs/remotes/origin/main"});
         return dir;
       },
       "main", 0, 0, 0, 0, 0, false},
      {"detached", [&](auto n) { return pushed(n).Ahead(1).Detach().Build(); }, "HEAD", 0, 0, 0, 0,
       0, false},
      {"unborn",
       [&](auto n) {
         auto dir = tmp.Sub("ws/" + std::string(n));
         git(dir, {"init", "-q", "-b", "main"});
         // Shows that no counts survive the fallback: the file is untracked, yet the record must
         // hold only the error.
         WriteFile(dir + "/u.txt", "x\n");
         return dir;
       },
       "", 0, 0, 0, 0, 0, true},
      {"not a repository", [&](auto n) { return tmp.Sub("plain/" + std::string(n)); }, "", 0, 0, 0,
       0, 0, true},
      {"a bare repository: a branch but no work tree",
       [&](auto n) {
         auto from = pushed(std::string(n) + "-from").Build();
         auto dir = tmp.Sub("bare/" + std::string(n));
         git(dir, {"clone", "-q", "--bare", from, "."});
         return dir;
       },
       "main", 0, 0, 0, 0, 0, true},
      {"a folder inside a repository",
       [&](auto n) {
         // Two commits follow the push, the one adding sub/a.txt and the one from Ahead, hence 2
         // ahead. The subfolder has no .git of its own, so the branch name is confirmed by an
         // extra rev-parse.
         auto dir = pushed(n).Commit("sub/a.txt").Ahead(1).Build();
         WriteFile(dir + "/sub/a.txt", "changed\n");
         return dir + "/sub";
       },
       "main", 1, 0, 0, 2, 0, false},
      {"a superproject with a changed submodule",
       [&](auto n) {
         auto lib = pushed(std::string(n) + "-lib").Build();
         auto dir = pushed(n).Build();
         // Git by default refuses to clone a submodule over the file protocol, so this one command
         // allows it.
         git(dir, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "lib"});
         git(dir, {"commit", "-q", "-m", "add lib"});
         // Seen from the superproject, an edit inside lib is one modified path, lib itself; the
         // commit that added it gives the 1 ahead.
         WriteFile(dir + "/lib/a.txt", "changed inside\n");
         return dir;
       },
       "main", 1, 0, 0, 1, 0, false},
      {"the submodule itself",
       [&](auto n) {
         auto lib = pushed(std::string(n) + "-lib").Build();
         auto dir = pushed(n).Build();
         git(dir, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "lib"});
         // Here .git is a file holding a "gitdir: " line, which has to be followed to reach the
         // submodule's HEAD and refs.
         WriteFile(dir + "/lib/a.txt", "changed inside\n");
         WriteFile(dir + "/lib/u.txt", "x\n");
         return dir + "/lib";
       },
       "main", 1, 1, 0, 0, 0, false},
      {"a linked worktree",
       [&](auto n) {
         auto dir = pushed(n).Build();
         // The worktree's own git folder holds its HEAD, while the refs lie in the common folder
         // named by its commondir file. The new branch has no upstream, so ahead and behind stay
         // 0.
         git(dir, {"worktree", "add", "-q", "-b", "side", dir + "-side"});
         WriteFile(dir + "-side/a.txt", "changed\n");
         return dir + "-side";
       },
       "side", 1, 0, 0, 0, 0, false},
      {"a branch named like a tag", [&](auto n) { return pushed(n).Tag("main").Build(); },
       "heads/main", 0, 0, 0, 0, 0, false},
      {"the same with packed refs",
       [&](auto n) {
         auto dir = pushed(n).Tag("main").Build();
         // After packing, the tag is a line in packed-refs and no longer a file under refs/tags,
         // so a search of files alone would miss the clash and report plain "main".
         git(dir, {"pack-refs", "--all"});
         return dir;
       },
       "heads/main", 0, 0, 0, 0, 0, false},
      {"a branch named like its remote",
       [&](auto n) {
         auto dir = pushed(n).Build();
         git(dir, {"remote", "set-head", "origin", "main"});
         // The set-head above created refs/remotes/origin/HEAD, which the short name "origin" also
         // reaches; git therefore prints the branch as "heads/origin".
         git(dir, {"checkout", "-q", "-b", "origin"});
         return dir;
       },
       "heads/origin", 0, 0, 0, 0, 0, false},
  };
  std::vector<std::string> paths;
  int i = 0;
  // Folders are added in table order, so paths[k] is the state of cases[k] in the loop below.
  for (const auto& c : cases) paths.push_back(c.make("r" + std::to_string(i++)));
  auto all = Status({}, {.Paths = paths, .Names = {{paths[0], "first"}}});
  ASSERT_EQ(all.size(), paths.size());
  for (size_t k = 0; k < paths.size(); ++k) {
    const auto& c = cases[k];
    // Mirrors the display name rule: only the first folder was given a name in the call above, the
    // others show as their path.
    std::string name = k == 0 ? "first" : paths[k];
    RepoStatus each = getStatusEach({}, paths[k], name);
    RepoStatus one = getStatus({}, paths[k], name);
    // Comparing the routes before the table tells a disagreement between them apart from a wrong
    // expectation in a row.
    EXPECT_EQ(describe(one), describe(each)) << c.name;
    EXPECT_EQ(describe(all[k]), describe(each)) << c.name;
    EXPECT_EQ(each.Error.has_value(), c.error) << c.name << ": " << describe(each);
    if (std::string(c.name).starts_with("unmerged")) {
      // Both changed (UU) and deleted by us (DU): the short format's letters.
      EXPECT_EQ(each.Branch, "main");
      // The D of "DU" is the one staged count; U is counted on neither side. The row's own branch
      // and numbers are not used for this state.
      EXPECT_EQ(each.Staged, 1) << describe(each);
      EXPECT_EQ(each.Modified, 0) << describe(each);
      continue;
    }
    EXPECT_EQ(each.Branch, c.branch) << c.name;
    EXPECT_EQ(std::tuple(each.Modified, each.Untracked, each.Staged, each.Ahead, each.Behind),
              std::tuple(c.modified, c.untracked, c.staged, c.ahead, c.behind))
        << c.name << ": " << describe(each);
  }
}

// Counts the git programs nolk starts: a wrapper in front of the real git.
TEST_F(StatusStates, OneGitProgramPerRepository) {
  // Looked up before PATH changes, because the wrapper needs the full path: the bare name would
  // then find the wrapper itself.
  auto real = proc::LookPath("git");
  ASSERT_TRUE(real);
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  nolk::testing::WriteFile(bin.dir() + "/git", "#!/bin/sh\necho \"$*\" >>" + bin.dir() +
                                                   "/runs\nexec " + *real + " \"$@\"\n");
  ::chmod((bin.dir() + "/git").c_str(), 0755);
  std::vector<std::string> paths = {pushed("a").Build(), pushed("b").Ahead(1).Build(),
                                    pushed("c").Behind(1).Build(), pushed("d").Detach().Build()};
  // Set only after the repositories are built, so that building them leaves no lines in the log.
  ScopedEnv path("PATH", bin.dir());
  auto out = Status({}, {.Paths = paths, .Names = {}});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].Ahead, 1);
  EXPECT_EQ(out[2].Behind, 1);
  // Detachment is confirmed by reading the HEAD file, so this folder needs no second program
  // either.
  EXPECT_EQ(out[3].Branch, "HEAD");
  std::string one = "status --porcelain=v2 --branch --ahead-behind\n";
  // The four expected lines are identical, so the order in which the workers append them does not
  // matter.
  EXPECT_EQ(nolk::testing::ReadFile(bin.dir() + "/runs"), one + one + one + one);
}

TEST(PushMultiple, FailureDoesNotStopTheRest) {
  nolk::testing::TempDir tmp;
  nolk::testing::GitFixture fx(tmp.Sub("ws"));
  std::string a = fx.Repo("a").Commit("a.txt").Push().Ahead(1).Build();
  std::string b = fx.Repo("b").Commit("a.txt").Push().Ahead(1).Build();
  std::string c = fx.Repo("c").Commit("a.txt").Push().Ahead(1).Build();
  // Points b at a repository that does not exist, so its push fails between two that can succeed.
  fx.Git(b, {"remote", "set-url", "origin", tmp.path() + "/gone.git"});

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
  // Once the push succeeds the upstream ref has caught up, so no commit is left to count; c
  // matters most, as it comes after the failure.
  EXPECT_EQ(fx.Git(c, {"rev-list", "--count", "@{u}..HEAD"}), "0\n");
  EXPECT_EQ(fx.Git(a, {"rev-list", "--count", "@{u}..HEAD"}), "0\n");
}

// A pull that cannot fast-forward leaves the branch alone and says why in
// git's words; one that git cannot even start reports the runner's failure.
TEST(Pull, FastForwardsOrExplains) {
  nolk::testing::TempDir tmp;
  nolk::testing::GitFixture fx(tmp.Sub("ws"));
  std::string behind = fx.Repo("behind").Commit("a.txt").Push().Behind(2).Build();
  // Each side has a commit the other lacks, so no fast-forward exists.
  std::string diverged = fx.Repo("diverged").Commit("a.txt").Push().Behind(1).Ahead(1).Build();
  std::string local = fx.Repo("local").Commit("a.txt").NoUpstream().Build();

  ASSERT_TRUE(Pull({}, behind));
  EXPECT_EQ(fx.Git(behind, {"rev-list", "--count", "HEAD..@{u}"}), "0\n");

  std::string before = fx.Git(diverged, {"rev-parse", "HEAD"});
  auto st = Pull({}, diverged);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), HasSubstr("Not possible to fast-forward"));
  // The error's text is replaced by git's words, while the runner's failure stays reachable as its
  // cause.
  EXPECT_EQ(st.error().cause()->text(), "exit status 128");
  EXPECT_EQ(fx.Git(diverged, {"rev-parse", "HEAD"}), before);

  st = Pull({}, local);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), HasSubstr("no tracking information"));

  // With no git to be found nothing is captured, so Pull falls back to the runner's own error.
  nolk::testing::ScopedPath none(tmp.Sub("empty-bin"));
  st = Pull({}, behind);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "exec: \"git\": executable file not found in $PATH");
}

}  // namespace
}  // namespace nolk::git
