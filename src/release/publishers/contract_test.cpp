#include <gtest/gtest.h>

#include <sstream>

#include "release/publisher.h"
#include "testing/kit.h"

namespace nolk::release::publishers {
// A folder of two files carried inside the test (see CMakeLists.txt).
namespace testfiles {
const base::EmbeddedFS& Files();
}
namespace {

const base::EmbeddedFS& TestFiles() { return testfiles::Files(); }

TEST(ParseGitHubRepo, AcceptsTheSshAndHttpsForms) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"git@github.com:acme/tool.git", "acme/tool"},
      {"git@github.com:acme/tool", "acme/tool"},
      {"https://github.com/acme/tool", "acme/tool"},
      {"https://github.com/acme/tool.git", "acme/tool"},
  };
  for (const auto& c : cases) {
    auto got = parseGitHubRepo(c.url);
    ASSERT_TRUE(got) << c.url << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.url;
  }
}

TEST(ParseGitHubRepo, RefusesOtherFormsAndHidesCredentials) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"ssh://git@github.com/acme/tool.git", "not a GitHub URL: ssh://git@github.com/acme/tool.git"},
      {"http://github.com/acme/tool", "not a GitHub URL: http://github.com/acme/tool"},
      {"https://gitlab.com/acme/tool", "not a GitHub URL: https://gitlab.com/acme/tool"},
      {"https://user:s3cret@example.com/acme/tool.git",
       "not a GitHub URL: https://user:***@example.com/acme/tool.git"},
      {"https://ghp_token@example.com/acme/tool", "not a GitHub URL: https://***@example.com/acme/tool"},
  };
  for (const auto& c : cases) {
    auto got = parseGitHubRepo(c.url);
    ASSERT_FALSE(got) << c.url;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(RedactURL, KeepsAddressesWithoutSecrets) {
  EXPECT_EQ(RedactURL("git@github.com:acme/tool.git"), "git@github.com:acme/tool.git");
  EXPECT_EQ(RedactURL("ssh://git@host/x"), "ssh://git@host/x");
  EXPECT_EQ(RedactURL("https://host/a@b"), "https://host/a@b");
  EXPECT_EQ(RedactURL("https://u:p@w@host/x"), "https://u:***@host/x");
}

class RepositoryTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  testing::GitFixture git{tmp.path()};
};

TEST_F(RepositoryTest, DetectsTheOriginRemote) {
  auto dir = git.Repo("tool").Commit("a.txt").Build();
  git.Git(dir, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
  auto got = detectRepository(dir);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "acme/tool");
}

TEST_F(RepositoryTest, NoOriginIsAGitRemoteFailure) {
  auto dir = git.Repo("tool").Commit("a.txt").Build();
  auto got = detectRepository(dir);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "failed to get git remote: exit status 2");
}

struct FixedConfig : ReleaseConfig {
  std::string name, repo;
  std::string GetProjectName() const override { return name; }
  std::string GetRepository() const override { return repo; }
};

TEST_F(RepositoryTest, SettingsRepositoryNeedsNoCheckout) {
  FixedConfig cfg;
  cfg.repo = "acme/tool";
  Release rel = NewRelease("v1.0.0", {}, "", tmp.Sub("not-a-checkout"));
  auto got = ResolveRepository(rel, &cfg);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "acme/tool");
  // Without settings the folder is asked, and it is no checkout.
  EXPECT_FALSE(ResolveRepository(rel, nullptr));
}

TEST(ResolveProjectName, FallsBackToTheRepositoryName) {
  FixedConfig cfg;
  EXPECT_EQ(ResolveProjectName(&cfg, "acme/tool"), "tool");
  EXPECT_EQ(ResolveProjectName(nullptr, "acme/tool"), "tool");
  cfg.name = "mytool";
  EXPECT_EQ(ResolveProjectName(&cfg, "acme/tool"), "mytool");
}

TEST(PackageVersion, RemovesOneLeadingV) {
  EXPECT_EQ(PackageVersion("v1.2.3"), "1.2.3");
  EXPECT_EQ(PackageVersion("1.2.3"), "1.2.3");
  EXPECT_EQ(PackageVersion("vv1.2.3"), "v1.2.3");
  EXPECT_EQ(PackageVersion("V1.2.3"), "V1.2.3");
}

TEST(BuildChecksumMap, MatchesTheBuildStepsArchiveNames) {
  std::vector<build::Artifact> arts = {
      {"/p/dist/tool_linux_amd64.tar.gz", "linux", "amd64", "aa"},
      {"/p/dist/tool-linux-arm64.tar.gz", "linux", "arm64", "hyphen"},
      {"/p/dist/linux_arm64_darwin_amd64.tar.gz", "", "", "both"},
      {"/p/dist/tool_windows_amd64.zip", "windows", "amd64", "w1"},
      {"/p/dist/again_windows_amd64.zip", "windows", "amd64", "w2"},
      {"/p/linux_amd64/dist/CHECKSUMS.txt", "", "", ""},
  };
  ChecksumMap m = buildChecksumMap(arts);
  EXPECT_EQ(m.LinuxAmd64, "aa");       // only the base name counts
  EXPECT_EQ(m.LinuxArm64, "");         // "-" names fill nothing
  EXPECT_EQ(m.DarwinAmd64, "both");    // first field in order wins
  EXPECT_EQ(m.WindowsAmd64, "w2");     // a later archive overwrites
  EXPECT_EQ(m.DarwinArm64, "");
  EXPECT_EQ(m.WindowsArm64, "");
}

TEST(ExtendedSettings, TakeOnlyValuesOfTheExpectedKind) {
  Loose ext = {
      {"tap", 42},
      {"formula", ""},
      {"bucket", "acme/bucket"},
      {"formats", {1, 2}},
      {"platforms", {"linux/amd64", 3, "linux/arm64"}},
      {"tags", Loose::array()},
      {"push", "yes"},
      {"build_args", {{"A", "1"}, {"B", 2}}},
  };
  std::string tap = "default", formula = "default", bucket;
  ReadString(ext, "tap", &tap);
  ReadString(ext, "formula", &formula);
  ReadString(ext, "bucket", &bucket);
  EXPECT_EQ(tap, "default");      // a number counts as missing
  EXPECT_EQ(formula, "default");  // so does an empty text
  EXPECT_EQ(bucket, "acme/bucket");

  std::vector<std::string> formats = {"iso"}, platforms, tags = {"latest"};
  ReadStrings(ext, "formats", &formats);
  ReadStrings(ext, "platforms", &platforms);
  ReadStrings(ext, "tags", &tags);
  EXPECT_TRUE(formats.empty());  // a list of numbers empties the setting
  EXPECT_EQ(platforms, (std::vector<std::string>{"linux/amd64", "linux/arm64"}));
  EXPECT_EQ(tags, (std::vector<std::string>{"latest"}));  // an empty list keeps the default

  bool push = false;
  ReadBool(ext, "push", &push);
  EXPECT_FALSE(push);

  std::map<std::string, std::string> args;
  ReadStringMap(ext, "build_args", &args);
  EXPECT_EQ(args, (std::map<std::string, std::string>{{"A", "1"}}));

  // Extended settings that are no map leave everything alone.
  std::string image = "img";
  ReadString(Loose("text"), "image", &image);
  ReadString(Loose(), "image", &image);
  EXPECT_EQ(image, "img");
}

TEST(ExtendedSettings, Official) {
  EXPECT_FALSE(ReadOfficial(Loose{{"official", true}}).has_value());
  EXPECT_FALSE(ReadOfficial(Loose::object()).has_value());
  auto off = ReadOfficial(Loose{{"official", {{"enabled", "true"}}}});
  ASSERT_TRUE(off.has_value());  // present, though not enabled
  EXPECT_FALSE(OfficialEnabled(off));
  off = ReadOfficial(Loose{{"official", {{"enabled", true}, {"output", "pkg/out"}}}});
  ASSERT_TRUE(OfficialEnabled(off));
  EXPECT_EQ(OfficialOutputDir(*off, "/p", "homebrew"), "/p/pkg/out");
  EXPECT_EQ(OfficialOutputDir(OfficialConfig{true, "/abs/out"}, "/p", "homebrew"), "/abs/out");
  EXPECT_EQ(OfficialOutputDir(OfficialConfig{true, ""}, "/p", "scoop"), "/p/dist/scoop");
}

TEST(CommonTemplateData, FillsTheSharedFields) {
  Release rel = NewRelease("v1.2.3", {{"/p/dist/tool_darwin_arm64.tar.gz", "darwin", "arm64", "cafe"}},
                           "", "/p");
  auto data = CommonTemplateData("tool", "acme/tool", rel);
  auto out = base::RenderTemplate(
      "t", "{{.Description}}|{{.License}}|{{.Repository}}|{{.Version}}|{{.BinaryName}}|"
           "{{.Checksums.DarwinArm64}}|{{.Checksums.LinuxAmd64}}|{{.SourceWeb}}/{{.Repository}}"
           "/releases/download/{{.Tag}}/",
      data);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out,
            "tool CLI|MIT|acme/tool|1.2.3|tool|cafe||https://github.com/acme/tool/releases/"
            "download/v1.2.3/");
}

TEST(CommonTemplateData, AVersionWithoutVKeepsItsTag) {
  Release rel = NewRelease("1.2.3", {}, "", "/p");
  auto data = CommonTemplateData("tool", "acme/tool", rel);
  auto out = base::RenderTemplate("t", "{{.Version}} /releases/download/{{.Tag}}/", data);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "1.2.3 /releases/download/1.2.3/");
}

TEST(RenderTemplate, PassesLineEndsAndValuesVerbatim) {
  base::TemplateData data;
  data.Set("Name", "a\"b<c>&'$d");
  auto out = renderTemplate(TestFiles(), "templates/test/crlf.txt.tmpl", data);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "name: a\"b<c>&'$d\r\nend\r\n");
}

TEST(RenderTemplate, NamesTheFailingStep) {
  base::TemplateData data;
  auto missing = renderTemplate(TestFiles(), "templates/test/none.tmpl", data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "failed to read template templates/test/none.tmpl: open templates/test/none.tmpl: "
            "file does not exist");
  auto bad = renderTemplate(TestFiles(), "templates/test/.bad.tmpl", data);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "failed to parse template templates/test/.bad.tmpl: template: .bad.tmpl:2: unclosed "
            "action");
  auto exec = renderTemplate(TestFiles(), "templates/test/crlf.txt.tmpl", data);
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error().text(),
            "failed to execute template templates/test/crlf.txt.tmpl: template: crlf.txt.tmpl:1:8: "
            "executing \"crlf.txt.tmpl\" at <.Name>: can't evaluate field Name");
}

TEST(DryRunBlock, PrintsTheSharedLayout) {
  std::ostringstream out;
  DryRunBlock b(out, "Docker Build & Push", 15);
  b.Begin();
  b.Label("Version", "v1.0.0");
  b.Label("Push", true);
  b.Blank();
  b.Line("Tags to be applied:");
  b.Item("ghcr.io/acme/tool:latest");
  b.File("Generated x:", "a\r\nb\r\n");
  b.End();
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: Docker Build & Push ===\n\n"
            "Version:       v1.0.0\n"
            "Push:          true\n"
            "\n"
            "Tags to be applied:\n"
            "  - ghcr.io/acme/tool:latest\n"
            "Generated x:\n---\na\r\nb\r\n\n---\n"
            "\n=== END DRY RUN ===\n");
}

}  // namespace
}  // namespace nolk::release::publishers
