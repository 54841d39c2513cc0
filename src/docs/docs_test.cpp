/*
 * Checks the documentation scan, the output naming, the sync and the file copy against real trees
 * built on disk. Each test that touches files makes its own TempDir, so no tree is shared between
 * tests. repoAt supplies the record a scan starts from, with just name and path set. The scan
 * tests pin what gets listed and in which order, and the copy tests pin that the kind of the
 * source is judged again at copy time, because an entry can change after the scan.
 */
#include "docs/docs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "testing/kit.h"

namespace nolk::docs {
namespace {

repos::Repo repoAt(const std::string& path, const std::string& name = "r") {
  repos::Repo r;
  r.Name = name;
  r.Path = path;
  return r;
}

TEST(ScanRepoDocs, WalkOrderPlansAndEndings) {
  testing::TempDir tmp;
  tmp.Write("r/docs/plans/notes.md", "x");
  tmp.Write("r/docs/guide.md", "x");
  tmp.Write("r/docs/api/intro.md", "x");
  tmp.Write("r/docs/api/deep/plans/skip.md", "x");
  tmp.Write("r/docs/SHOUT.MD", "x");
  tmp.Write("r/docs/notes.txt", "x");
  tmp.Write("r/CLAUDE.md", "x");
  auto info = scanRepoDocs(repoAt(tmp.path() + "/r", "core"));
  EXPECT_EQ(info.Name, "core");
  // A folder is descended at its place in name order, so "api" comes before "guide.md". The
  // "plans" folders drop out both at the top and below api/deep, and the ending is matched by
  // case, so SHOUT.MD is not listed.
  EXPECT_EQ(info.DocsFiles, (std::vector<std::string>{"api/intro.md", "guide.md"}));
  EXPECT_TRUE(info.HasDocs);
  EXPECT_EQ(info.Readme, "");
  EXPECT_EQ(info.ClaudeMd, tmp.path() + "/r/CLAUDE.md");
  EXPECT_EQ(info.Changelog, "");
}

TEST(ScanRepoDocs, ReadmeAloneCountsAndMissingFolders) {
  testing::TempDir tmp;
  tmp.Write("a/README.md", "x");
  ::mkdir((tmp.path() + "/a/docs").c_str(), 0755);
  // The empty docs folder adds no files, so HasDocs comes from README.md alone.
  auto a = scanRepoDocs(repoAt(tmp.path() + "/a"));
  EXPECT_TRUE(a.HasDocs);
  EXPECT_TRUE(a.DocsFiles.empty());
  // A path that does not exist gives a record with nothing found; the scan has no error to return.
  auto gone = scanRepoDocs(repoAt(tmp.path() + "/missing"));
  EXPECT_FALSE(gone.HasDocs);
  EXPECT_EQ(gone.Readme, "");
  // Any kind of entry counts for the top files: a folder named CHANGELOG.md too.
  ::mkdir((tmp.path() + "/b").c_str(), 0755);
  ::mkdir((tmp.path() + "/b/CHANGELOG.md").c_str(), 0755);
  EXPECT_TRUE(scanRepoDocs(repoAt(tmp.path() + "/b")).HasDocs);
}

TEST(ScanRepoDocs, LinksAreNotFollowed) {
  testing::TempDir tmp;
  tmp.Write("elsewhere/hidden.md", "x");
  tmp.Write("r/docs/a.md", "x");
  // The target folder does hold a Markdown file, so a scan that followed the link would list
  // linked/hidden.md as well.
  ASSERT_EQ(::symlink((tmp.path() + "/elsewhere").c_str(), (tmp.path() + "/r/docs/linked").c_str()),
            0);
  auto info = scanRepoDocs(repoAt(tmp.path() + "/r"));
  EXPECT_EQ(info.DocsFiles, (std::vector<std::string>{"a.md"}));
}

TEST(PackageOutputName, Names) {
  // The prefix is cut even when nothing remains, so "nolk-" gives an empty name. "nolkish" lacks
  // the dash and "my-nolk-x" does not start with the prefix, so both stay whole.
  struct Case {
    std::string in, want;
  } cases[] = {{"nolk", "go"}, {"nolk-auth", "auth"},  {"auth", "auth"},
               {"nolk-", ""},  {"nolkish", "nolkish"}, {"my-nolk-x", "my-nolk-x"}};
  for (const auto& c : cases) EXPECT_EQ(packageOutputName(c.in), c.want) << c.in;
  EXPECT_FALSE(shouldSyncRepo("nolk-php"));
  EXPECT_FALSE(shouldSyncRepo("nolk-template"));
  // The excluded names are compared whole, not as prefixes.
  EXPECT_TRUE(shouldSyncRepo("nolk-php-x"));
  EXPECT_TRUE(shouldSyncRepo("nolk"));
}

TEST(SyncRepo, OutputNamesThatAreNoFolderAreRefused) {
  testing::TempDir tmp;
  tmp.Write("tree/keep/k.md", "k");
  // With the prefix cut these become "", "..", ".", "-x" and "a b". The first three would resolve
  // to the tree itself or its parent, which a rebuild must not touch; keep/k.md shows that the
  // tree survives.
  for (const char* name : {"nolk-", "nolk-..", "nolk-.", "nolk--x", "nolk-a b"}) {
    RepoDocInfo info;
    info.Name = name;
    info.Path = tmp.path() + "/r";
    info.DocsFiles = {"a.md"};
    std::ostringstream out;
    EXPECT_FALSE(SyncRepo(info, tmp.path() + "/tree", out)) << name;
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // output begins with this text.
    EXPECT_EQ(out.str().rfind(std::string("  ✗ ") + name + ": invalid package folder name \"", 0), 0u)
        << out.str();
  }
  EXPECT_EQ(testing::ReadFile(tmp.path() + "/tree/keep/k.md"), "k");
}

TEST(ScanRepoDocs, OnlyRegularFiles) {
  testing::TempDir tmp;
  tmp.Write("private/secret.md", "secret");
  tmp.Write("r/docs/a.md", "x");
  std::string docs = tmp.path() + "/r/docs";
  ASSERT_EQ(::symlink((tmp.path() + "/private/secret.md").c_str(), (docs + "/leak.md").c_str()), 0);
  // Reading /dev/zero never reaches an end, and opening a FIFO for reading normally waits for a
  // writer, so a scan or copy that accepted either could hang instead of failing.
  ASSERT_EQ(::symlink("/dev/zero", (docs + "/zero.md").c_str()), 0);
  ASSERT_EQ(::mkfifo((docs + "/pipe.md").c_str(), 0644), 0);
  auto info = scanRepoDocs(repoAt(tmp.path() + "/r"));
  EXPECT_EQ(info.DocsFiles, (std::vector<std::string>{"a.md"}));

  // Entries that changed after the scan are refused at the copy.
  for (const char* rel : {"leak.md", "zero.md", "pipe.md"}) {
    auto st = copyFile(docs + "/" + rel, tmp.path() + "/out.md");
    EXPECT_FALSE(st) << rel;
  }
  struct stat st {};
  // The source has to be refused before the destination is created, or an empty out.md would be
  // left behind.
  EXPECT_NE(::stat((tmp.path() + "/out.md").c_str(), &st), 0) << "nothing written";
}

TEST(CopyFile, CopiesAndReportsFailures) {
  testing::TempDir tmp;
  std::string src = tmp.Write("src.md", "# hi\n");
  // The old text is longer than the new one, so a copy that did not truncate would leave a tail.
  std::string dst = tmp.Write("dst.md", "old old old old\n");
  ASSERT_TRUE(copyFile(src, dst));
  EXPECT_EQ(testing::ReadFile(dst), "# hi\n");
  auto missing = copyFile(tmp.path() + "/nope.md", dst);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + tmp.path() + "/nope.md: no such file or directory");
  EXPECT_FALSE(copyFile(src, tmp.path() + "/no/such/dir/x.md"));
}

}  // namespace
}  // namespace nolk::docs
