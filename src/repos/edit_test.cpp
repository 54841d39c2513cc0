/*
 * Runs AppendRepo on real files in a temporary folder and compares the bytes left on disk. The
 * cases cover a plain append, a registry reached through a link, layouts where the appended text
 * is not read as a repository, and input refused before a write.
 */
#include "repos/edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "repos/registry.h"
#include "testing/kit.h"

namespace nolk::repos {
namespace {

using ::testing::HasSubstr;

const NewRepo kAdmin{"nolk-admin", "package", "(installed via nolk pkg install)"};

TEST(AppendRepo, AppendsTheEntryAtTheEnd) {
  nolk::testing::TempDir tmp;
  const std::string before = "org: acme\nrepos:\n  core-php:\n    type: foundation\n";
  auto path = tmp.Write("repos.yaml", before);
  ::chmod(path.c_str(), 0640);
  // The write goes through a temporary file and a rename, so the mode set above must be carried
  // over to the new file.
  ASSERT_TRUE(AppendRepo(path, kAdmin));
  EXPECT_EQ(nolk::testing::ReadFile(path),
            before +
                "\n  nolk-admin:\n    type: package\n    description: (installed via nolk pkg "
                "install)\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
  auto reg = LoadRegistry(path);
  ASSERT_TRUE(reg);
  ASSERT_NE(reg->Get("nolk-admin"), nullptr);
  EXPECT_EQ(reg->Get("nolk-admin")->Type, "package");

  // Registered already: nothing is written.
  std::string now = nolk::testing::ReadFile(path);
  ASSERT_TRUE(AppendRepo(path, kAdmin));
  EXPECT_EQ(nolk::testing::ReadFile(path), now);
}

TEST(AppendRepo, ALinkedRegistryStaysALink) {
  nolk::testing::TempDir tmp;
  auto real = tmp.Write("dotfiles/repos.yaml", "repos:\n  core: {}\n");
  std::string link = tmp.path() + "/repos.yaml";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(AppendRepo(link, kAdmin));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file even with the
  // link intact.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(nolk::testing::ReadFile(real).find("  nolk-admin:\n"), std::string::npos);
}

// Each text loads well by itself, so the failure comes from the load after the write. In the first
// case the entry becomes one more key under defaults, which still parses, and the lookup by name
// notices; in the others the lines indented by two blanks break the YAML.
TEST(AppendRepo, LayoutsWhereTheEntryWouldNotLandAreLeftAlone) {
  struct Case {
    const char* desc;
    const char* text;
    const char* want;  // part of the error
  } cases[] = {
      {"a block after repos", "repos:\n  core:\n    type: x\ndefaults:\n  ci: github\n",
       "did not land in repos"},
      {"a flow mapping", "org: acme\nrepos: {core: {type: x}}\n", "failed to parse registry file"},
      {"four-blank indentation", "repos:\n    core:\n        type: x\n",
       "failed to parse registry file"},
      {"no repos at all", "org: acme\n", "failed to parse registry file"},
  };
  for (const auto& c : cases) {
    nolk::testing::TempDir tmp;
    auto path = tmp.Write("repos.yaml", c.text);
    auto st = AppendRepo(path, kAdmin);
    ASSERT_FALSE(st) << c.desc;
    EXPECT_THAT(st.error().text(), HasSubstr(c.want)) << c.desc;
    EXPECT_EQ(nolk::testing::ReadFile(path), c.text) << c.desc << ": the original bytes";
  }
}

TEST(AppendRepo, Failures) {
  nolk::testing::TempDir tmp;
  auto missing = AppendRepo(tmp.path() + "/repos.yaml", kAdmin);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), HasSubstr("failed to read registry file"));

  // The file is readable here, so CheckName is what stops the call, before anything is written.
  auto path = tmp.Write("repos.yaml", "repos:\n  core: {}\n");
  auto bad = AppendRepo(path, {"-x", "package", "d"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid repository name \"-x\": begins with \"-\"");
  EXPECT_EQ(nolk::testing::ReadFile(path), "repos:\n  core: {}\n");
}

}  // namespace
}  // namespace nolk::repos
