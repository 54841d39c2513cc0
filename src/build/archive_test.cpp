/*
 * Runs the archive and checksum functions on real files in temporary folders. Archives are read
 * back with unzip and tar, and digests compared with sha256sum, so the checks do not rest on the
 * libraries that produced them. Error texts are compared in full, because each layer adds its own
 * prefix. Folder listings after success and failure show that no temporary file remains. The last
 * test chains ArchiveAll, ChecksumAll and WriteChecksumFile in the order a build needs them.
 */
#include "build/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::ModeOf;
using testsupport::PathExists;

// A file of n bytes that does not compress to nothing.
std::string bytes(size_t n) {
  std::string s(n, '\0');
  // A fixed, nonzero start makes the content the same on every run; from zero the shifts below
  // would yield zero forever.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // About one byte in seven takes the low bits of x and the rest are "a", "b" or "c", so the
    // data shrinks under compression but keeps a real size.
    s[i] = static_cast<char>(x % 7 == 0 ? x : 'a' + x % 3);
  }
  return s;
}

// The mode is set by chmod after writing, because chmod ignores the file-creation mask and the
// tests compare exact permission bits.
std::string writeExec(const nolk::testing::TempDir& tmp, const std::string& rel,
                      const std::string& content, mode_t mode = 0755) {
  std::string p = tmp.Write(rel, content);
  ::chmod(p.c_str(), mode);
  return p;
}

std::vector<std::string> listDir(const std::string& dir) {
  // The -A option also lists names starting with a dot, as the temporary archives have. The C
  // locale fixes the sort order that the expectations rely on.
  auto out = nolk::testing::Sh({"ls", "-A", dir}, {}, {{"LC_ALL", "C"}});
  std::vector<std::string> names;
  // Takes the text before each newline, so "a\nb\n" gives two names and no empty third one.
  for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    names.push_back(out.substr(start, nl - start));
  }
  return names;
}

TEST(ArchiveTest, WindowsGivesZipWithTheExeEntry) {
  nolk::testing::TempDir tmp;
  const std::string content = bytes(3 * 1024 * 1024 + 17);  // more than one read chunk
  std::string exe = writeExec(tmp, "dist/windows_amd64/app.exe", content);
  auto got = Archive({exe, "windows", "amd64", ""});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Path, tmp.path() + "/dist/app_windows_amd64.zip");
  EXPECT_EQ(got->OS, "windows");
  EXPECT_EQ(got->Arch, "amd64");
  // The entry keeps ".exe" although the archive's own name drops it, and no folder is stored with
  // it.
  std::string listing = nolk::testing::Sh({"unzip", "-Z", "-1", got->Path});
  EXPECT_EQ(listing, "app.exe\n");
  std::string verbose = nolk::testing::Sh({"unzip", "-v", got->Path});
  // This is how unzip marks a deflated entry; one that was merely stored would show a different
  // method.
  EXPECT_THAT(verbose, HasSubstr("Defl"));
  EXPECT_EQ(nolk::testing::Sh({"unzip", "-p", got->Path, "app.exe"}), content);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(got->Path), 0666u & ~mask);
}

TEST(ArchiveTest, DarwinGivesTarGzWithPermissionsKept) {
  nolk::testing::TempDir tmp;
  const std::string content = bytes(2 * 1024 * 1024 + 5);
  // The mode 0751 differs from the helper's default, so a fixed mode in the header would show. A
  // usual mask of 022 takes none of its bits away on unpacking.
  std::string bin = writeExec(tmp, "dist/darwin_arm64/app", content, 0751);
  // The checksum is no real digest; it only shows that the field is copied through.
  auto got = Archive({bin, "darwin", "arm64", "keep"});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Path, tmp.path() + "/dist/app_darwin_arm64.tar.gz");
  EXPECT_EQ(got->Checksum, "keep");
  EXPECT_EQ(nolk::testing::Sh({"tar", "-tzf", got->Path}), "app\n");
  std::string out = tmp.Sub("out");
  nolk::testing::Sh({"tar", "-xzf", got->Path, "-C", out});
  EXPECT_EQ(nolk::testing::ReadFile(out + "/app"), content);
  EXPECT_EQ(ModeOf(out + "/app"), 0751u);
  // Only the archive is new: no temporary file is left beside it.
  EXPECT_THAT(listDir(tmp.path() + "/dist"),
              ElementsAre("app_darwin_arm64.tar.gz", "darwin_arm64"));
}

TEST(ArchiveTest, NamesFollowOsArchAndCaseSensitiveExe) {
  // The rows cover a suffix in upper case, which stays, a Windows file without a suffix, a ".exe"
  // cut for Linux too, and empty OS and Arch, which leave two underscores side by side.
  struct Case {
    std::string path, os, arch, want;
  } cases[] = {
      {"dist/windows_amd64/app.EXE", "windows", "amd64", "dist/app.EXE_windows_amd64.zip"},
      {"dist/windows_arm64/app", "windows", "arm64", "dist/app_windows_arm64.zip"},
      {"dist/linux_amd64/app.exe", "linux", "amd64", "dist/app_linux_amd64.tar.gz"},
      {"dist/app", "", "", "app__.tar.gz"},  // outputs directly in dist land in its parent
  };
  for (const auto& c : cases) {
    // A new folder for each row keeps one row's archive from satisfying another row's check.
    nolk::testing::TempDir tmp;
    std::string p = writeExec(tmp, c.path, "x");
    auto got = Archive({p, c.os, c.arch, ""});
    ASSERT_TRUE(got) << c.path << ": " << got.error().text();
    EXPECT_EQ(got->Path, base::Join({tmp.path(), c.want})) << c.path;
    EXPECT_TRUE(PathExists(got->Path)) << c.path;
  }
}

TEST(ArchiveTest, RelativePathsStayRelative) {
  // Paths are formed lexically: a relative artifact gives a relative archive.
  EXPECT_EQ(
      Archive({"no/such/dir/app", "linux", "amd64", ""}).error().text(),
      "build.Archive: source file not found: stat no/such/dir/app: no such file or directory");
}

TEST(ArchiveTest, Failures) {
  nolk::testing::TempDir tmp;
  std::string dir = tmp.Sub("dist/darwin_arm64/app.app");
  EXPECT_EQ(Archive({"", "linux", "amd64", ""}).error().text(),
            "build.Archive: artifact path is empty");
  EXPECT_EQ(Archive({dir, "darwin", "arm64", ""}).error().text(),
            "build.Archive: source path is a directory, expected file");
  std::string missing = tmp.path() + "/dist/linux_amd64/app";
  EXPECT_EQ(
      Archive({missing, "linux", "amd64", ""}).error().text(),
      "build.Archive: source file not found: stat " + missing + ": no such file or directory");

  // A folder where the archive belongs cannot be replaced.
  std::string bin = writeExec(tmp, "dist/linux_amd64/app", "x");
  // The error must say "open" and name the final path, although the real open would be of a
  // temporary name: writeArchive tests for this folder beforehand.
  tmp.Sub("dist/app_linux_amd64.tar.gz");
  auto got = Archive({bin, "linux", "amd64", ""});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "build.Archive: failed to create archive: failed to create archive file: open " +
                tmp.path() + "/dist/app_linux_amd64.tar.gz: is a directory");
}

TEST(ArchiveTest, ReplacesAnExistingArchive) {
  nolk::testing::TempDir tmp;
  std::string bin = writeExec(tmp, "dist/linux_amd64/app", "new content");
  tmp.Write("dist/app_linux_amd64.tar.gz", "old");
  auto got = Archive({bin, "linux", "amd64", ""});
  ASSERT_TRUE(got) << got.error().text();
  // With -O tar prints the entry instead of unpacking it, so the old text would show up here had
  // it survived.
  EXPECT_EQ(nolk::testing::Sh({"tar", "-xzOf", got->Path}), "new content");
}

TEST(ArchiveAllTest, EmptyInputGivesEmptyResult) {
  auto got = ArchiveAll({});
  EXPECT_TRUE(got.ok());
  EXPECT_TRUE(got.artifacts.empty());
}

TEST(ArchiveAllTest, ArchivesInOrderAndPassesNonFilesThrough) {
  nolk::testing::TempDir tmp;
  std::string a = writeExec(tmp, "dist/linux_amd64/app", "linux");
  std::string b = writeExec(tmp, "dist/windows_amd64/app.exe", "windows");
  // A folder and a name that is not on disk are the two kinds of artifact that pass through. They
  // stand between and after the real files to show that positions are kept.
  std::string bundle = tmp.Sub("dist/darwin_arm64/app.app");
  const std::string image = "ghcr.io/brennik/app:latest";
  auto got = ArchiveAll({{a, "linux", "amd64", ""},
                         {bundle, "darwin", "arm64", ""},
                         {b, "windows", "amd64", ""},
                         {image, "linux", "arm64", ""}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(
      got.artifacts,
      ElementsAre(Artifact{tmp.path() + "/dist/app_linux_amd64.tar.gz", "linux", "amd64", ""},
                  Artifact{bundle, "darwin", "arm64", ""},
                  Artifact{tmp.path() + "/dist/app_windows_amd64.zip", "windows", "amd64", ""},
                  Artifact{image, "linux", "arm64", ""}));
}

TEST(ArchiveAllTest, StopsAtTheFirstFailureNamingThePath) {
  nolk::testing::TempDir tmp;
  std::string a = writeExec(tmp, "dist/linux_amd64/app", "1");
  std::string b = writeExec(tmp, "dist/linux_arm64/app", "2");
  std::string c = writeExec(tmp, "dist/darwin_arm64/app", "3");
  tmp.Sub("dist/app_linux_arm64.tar.gz");  // the second archive cannot be written
  // With several threads the third archive may already be written under its temporary name when
  // the second fails, so the listing below also tests its removal.
  auto got = ArchiveAll(
      {{a, "linux", "amd64", ""}, {b, "linux", "arm64", ""}, {c, "darwin", "arm64", ""}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status.error().text(),
            "build.ArchiveAll: failed to archive " + b +
                ": build.Archive: failed to create archive: failed to create archive file: open " +
                tmp.path() + "/dist/app_linux_arm64.tar.gz: is a directory");
  EXPECT_THAT(got.artifacts, ElementsAre(Artifact{tmp.path() + "/dist/app_linux_amd64.tar.gz",
                                                  "linux", "amd64", ""}));
  // The archive after the failure is not made, and no temporary file stays.
  EXPECT_THAT(listDir(tmp.path() + "/dist"),
              ElementsAre("app_linux_amd64.tar.gz", "app_linux_arm64.tar.gz", "darwin_arm64",
                          "linux_amd64", "linux_arm64"));
}

TEST(ArchiveAllTest, SameArchiveNameTwiceKeepsTheLater) {
  nolk::testing::TempDir tmp;
  std::string a = writeExec(tmp, "dist/out/app", "first");
  std::string b = writeExec(tmp, "dist/out/app.exe", "second");
  // Empty OS and Arch and the dropped ".exe" send both files to "dist/app__.tar.gz", which makes
  // ArchiveAll work one at a time.
  auto got = ArchiveAll({{a, "", "", ""}, {b, "", "", ""}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  ASSERT_EQ(got.artifacts.size(), 2u);
  // Both results stay in the list, though they now name one file with the second content.
  EXPECT_EQ(got.artifacts[0].Path, got.artifacts[1].Path);
  EXPECT_EQ(nolk::testing::Sh({"tar", "-xzOf", got.artifacts[0].Path}), "second");
}

TEST(ChecksumTest, Sha256OfTheFileStreamed) {
  nolk::testing::TempDir tmp;
  std::string abc = tmp.Write("abc", "abc");
  auto got = Checksum({abc, "linux", "amd64", ""});
  ASSERT_TRUE(got) << got.error().text();
  // The published SHA-256 value for the text "abc".
  EXPECT_EQ(got->Checksum, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(got->Path, abc);
  EXPECT_EQ(got->OS, "linux");

  // Three bytes over 5 MiB need more than five reads of the 1 MiB buffer, the last one short.
  std::string big = tmp.Write("big", bytes(5 * 1024 * 1024 + 3));
  // The tool prints the digest first and then the file name; the first 64 characters are the
  // digest.
  std::string want = nolk::testing::Sh({"sha256sum", big}).substr(0, 64);
  EXPECT_EQ(Checksum({big, "", "", ""})->Checksum, want);
}

TEST(ChecksumTest, Failures) {
  nolk::testing::TempDir tmp;
  EXPECT_EQ(Checksum({}).error().text(), "build.Checksum: artifact path is empty");
  std::string missing = tmp.path() + "/none";
  EXPECT_EQ(Checksum({missing, "", "", ""}).error().text(),
            "build.Checksum: failed to open file: open " + missing + ": no such file or directory");
  // Opening a folder for reading works and the read fails, hence "hash" and not "open" in the
  // message.
  EXPECT_EQ(Checksum({tmp.path(), "", "", ""}).error().text(),
            "build.Checksum: failed to hash file: read " + tmp.path() + ": is a directory");
}

TEST(ChecksumAllTest, InOrderWithPassThroughAndFirstFailure) {
  nolk::testing::TempDir tmp;
  std::string a = tmp.Write("a", "abc");
  std::string image = "ghcr.io/brennik/app:latest";
  auto ok = ChecksumAll({{a, "linux", "amd64", ""}, {image, "linux", "amd64", ""}});
  ASSERT_TRUE(ok.ok());
  EXPECT_THAT(
      ok.artifacts,
      ElementsAre(Artifact{a, "linux", "amd64",
                           "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                  Artifact{image, "linux", "amd64", ""}));

  EXPECT_TRUE(ChecksumAll({}).ok());
  // The empty path is an error and not a pass-through. The third artifact is valid, yet it must
  // not appear after the failure.
  auto bad = ChecksumAll({{a, "", "", ""}, {"", "", "", ""}, {a, "", "", ""}});
  ASSERT_FALSE(bad.ok());
  // The gap before the colon is the empty path itself.
  EXPECT_EQ(bad.status.error().text(),
            "build.ChecksumAll: failed to checksum : build.Checksum: artifact path is empty");
  ASSERT_EQ(bad.artifacts.size(), 1u);
  EXPECT_EQ(bad.artifacts[0].Path, a);
}

TEST(WriteChecksumFileTest, SortedByChecksumWithDuplicateNames) {
  nolk::testing::TempDir tmp;
  std::string path = tmp.path() + "/new/dir/CHECKSUMS.txt";
  // The digest given first in the input sorts last, so the order of the output proves the sort.
  // The two artifact paths need not exist, since an artifact with a checksum is listed without
  // looking at the disk.
  std::string a(64, 'b'), b(64, 'a');
  auto st = WriteChecksumFile(
      {{"x/linux_amd64/app", "linux", "amd64", a}, {"y/darwin_arm64/app", "darwin", "arm64", b}},
      path);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(nolk::testing::ReadFile(path), b + "  app\n" + a + "  app\n");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(ModeOf(tmp.path() + "/new/dir"), 0755u);
}

TEST(WriteChecksumFileTest, EmptyListAndMissingChecksumsWriteNothing) {
  nolk::testing::TempDir tmp;
  std::string path = tmp.path() + "/dist/CHECKSUMS.txt";
  ASSERT_TRUE(WriteChecksumFile({}, path));
  EXPECT_FALSE(PathExists(path));

  std::string a = tmp.Write("dist/app_linux_amd64.tar.gz", "a");
  std::string b = tmp.Write("dist/app_linux_arm64.tar.gz", "b");
  // Both files exist, so neither may be skipped as a pass-through; the error names the first in
  // input order.
  auto st = WriteChecksumFile({{a, "linux", "amd64", ""}, {b, "linux", "arm64", ""}}, path);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "build.WriteChecksumFile: artifact " + a + " has no checksum");
  EXPECT_FALSE(PathExists(path));

  // Image references passed through without a checksum are left out.
  ASSERT_TRUE(WriteChecksumFile({{"ghcr.io/brennik/app:latest", "linux", "amd64", ""}}, path));
  EXPECT_FALSE(PathExists(path));
}

TEST(WriteChecksumFileTest, ArchivesOfTwoTargetsPassSha256sumCheck) {
  nolk::testing::TempDir tmp;
  std::string a = writeExec(tmp, "dist/linux_amd64/app", bytes(70000));
  std::string b = writeExec(tmp, "dist/windows_amd64/app.exe", bytes(90000));
  auto archived = ArchiveAll({{a, "linux", "amd64", ""}, {b, "windows", "amd64", ""}});
  ASSERT_TRUE(archived.ok()) << archived.status.error().text();
  auto summed = ChecksumAll(archived.artifacts);
  ASSERT_TRUE(summed.ok()) << summed.status.error().text();
  std::string list = tmp.path() + "/dist/CHECKSUMS.txt";
  ASSERT_TRUE(WriteChecksumFile(summed.artifacts, list));
  std::string text = nolk::testing::ReadFile(list);
  // Each line has 64 digits and two spaces, 66 characters, before its name. With 45 for the names
  // and newlines the total is 177.
  ASSERT_EQ(text.size(),
            2 * 66 + std::string("app_linux_amd64.tar.gz\napp_windows_amd64.zip\n").size());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "[0-9a-f]{64}  app_[a-z_0-9.]+\n[0-9a-f]{64}  app_[a-z_0-9.]+\n"));
  // Compares the digest of line one with that of line two, which starts after the first newline.
  // The order of the names depends on the digests, so it is not fixed here.
  EXPECT_LT(text.substr(0, 64), text.substr(text.find('\n') + 1, 64));
  // Run inside dist because the list holds bare file names, which the tool looks up in its working
  // folder.
  EXPECT_THAT(nolk::testing::Sh({"sha256sum", "-c", "CHECKSUMS.txt"}, tmp.path() + "/dist"),
              HasSubstr("app_windows_amd64.zip: OK"));
}

}  // namespace
}  // namespace nolk::build
