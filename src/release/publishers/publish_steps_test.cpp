/*
 * Runs the shared package steps against local bare git repositories and a fake gh, and checks what
 * they print, write and commit. The first test drives the whole sequence through a table of cases,
 * while the others check the repository name, the package names and the dry-run destination lines
 * by themselves. Cases in a table share the fixture's config and output stream, so a case sets or
 * clears what it depends on before it calls the code under test.
 */
#include "release/publishers/publish_steps.h"

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;

constexpr const char* kManifest = "templates/scoop/manifest.json.tmpl";

class PublishStepsTest : public test::PublisherTest {
 protected:
  base::TemplateData data = CommonTemplateData("tool", "acme/tool", FixtureRelease(project));
  std::string official = base::Join({project, "dist", "scoop"});

  void SetUp() override {
    // The base puts the fake programs first on PATH and rewrites github.com addresses to local
    // folders; without it the clones would go to the network.
    PublisherTest::SetUp();
    data.Set("PackageName", "tool");
    data.Set("TagPrefix", "v");
  }
};

// The one sequence: render, write the official folder, commit to the
// repository; each part only when asked for, and nothing after a failure.
TEST_F(PublishStepsTest, RenderWriteThenCommit) {
  AddGh();
  struct Case {
    const char* name;
    bool folder, repo;
    const char* repoName;
    const char* tmpl;
    // wantOut is the whole output, while wantError is a prefix, because a render failure goes on
    // with the text of its cause.
    std::string wantOut, wantError;
    bool wantCommit;
  } cases[] = {
      {"folder only", true, false, "acme/bucket", kManifest, "Wrote the manifest\n", "", false},
      {"repository only", false, true, "acme/bucket1", kManifest,
       "Cloning bucket acme/bucket1...\nUpdated the bucket\n", "", true},
      {"folder, then repository", true, true, "acme/bucket2", kManifest,
       "Wrote the manifest\nCloning bucket acme/bucket2...\nUpdated the bucket\n", "", true},
      {"a template that fails stops everything", true, true, "acme/bucket3",
       "templates/scoop/missing.tmpl", "", "op.Publish: failed to render manifest: ", false},
      {"a clone that fails", true, true, "acme/none", kManifest,
       "Wrote the manifest\nCloning bucket acme/none...\n",
       "op.Publish: failed to clone bucket: exit status 128", false},
  };
  for (const auto& c : cases) {
    // The stream and the dist folder outlive a case, so leftovers would make the next one's output
    // and file checks wrong.
    out.str("");
    testing::Sh({"rm", "-rf", base::Join({project, "dist"})});
    bool exists = std::string(c.repoName) != "acme/none";
    std::string bare = exists ? BareRepo(c.repoName, {{"README.md", "bucket\n"}}) : "";
    std::string before = exists ? git.Git(bare, {"rev-parse", "main"}) : "";

    // The steps hold a pointer to data, so data has to live until publishing ends; the fixture
    // keeps it that long.
    PackageSteps steps{.files = {{"tool.json", "manifest", c.tmpl, &data}}};
    if (c.folder) {
      steps.folder = official;
      steps.wrote = "Wrote the manifest";
    }
    if (c.repo) {
      PackageRepo repo = GhPackageRepo(ctx, "op.Publish", "bucket", c.repoName);
      repo.tempPrefix = "bucket-";
      repo.message = "Update tool";
      repo.done = "Updated the bucket";
      steps.repo = std::move(repo);
    }
    auto st = PublishPackageFiles(ctx, "op.Publish", std::move(steps));

    if (c.wantError.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().text().substr(0, c.wantError.size()), c.wantError) << c.name;
    }
    EXPECT_EQ(out.str(), c.wantOut) << c.name;
    // The expected text always comes from kManifest, even in the case whose own template is
    // missing, so this render has to succeed in all cases.
    auto want = renderTemplate(Templates(), kManifest, data);
    ASSERT_TRUE(want);
    // A failed clone still leaves the folder written, since writing comes first; a failed render
    // leaves nothing.
    bool wroteFolder = c.folder && std::string(c.tmpl) == kManifest;
    EXPECT_EQ(base::Exists(base::Join({official, "tool.json"})), wroteFolder) << c.name;
    if (wroteFolder) {
      EXPECT_EQ(testing::ReadFile(base::Join({official, "tool.json"})), *want);
    }
    std::string after = exists ? git.Git(bare, {"rev-parse", "main"}) : "";
    // For acme/none both hashes are empty strings, so they compare equal and match wantCommit
    // being false.
    EXPECT_EQ(after != before, c.wantCommit) << c.name;
    if (c.wantCommit) {
      // No folder callback is set on the repo here, so the file is expected at the root of main.
      EXPECT_EQ(test::Show(git, bare, "main:tool.json"), *want) << c.name;
      EXPECT_EQ(git.Git(bare, {"log", "-1", "--format=%s", "main"}), "Update tool\n") << c.name;
    }
    // Holds for the failing cases too: the temporary clone must be gone whatever the outcome.
    ExpectTempGone();
  }
}

// A quote in the name comes back escaped in the message, and the empty name ends in a lookup error
// of which the start is compared.
TEST_F(PublishStepsTest, ResolvePackageRepositoryChecksTheName) {
  struct Case {
    std::string repo, want, wantError;
  } cases[] = {
      {"acme/tool", "acme/tool", ""},
      {"acme", "",
       "op.Publish: invalid repository \"acme\": must be owner/name of letters, digits, \".\", "
       "\"_\" and \"-\""},
      {"acme/t\"x", "",
       "op.Publish: invalid repository \"acme/t\\\"x\": must be owner/name of letters, digits, "
       "\".\", \"_\" and \"-\""},
      {"", "", "op.Publish: could not determine repository: "},
  };
  Release release = FixtureRelease(project);
  for (const auto& c : cases) {
    cfg.repo = c.repo;
    auto got = ResolvePackageRepository("op.Publish", release, &cfg);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.repo << ": " << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.repo;
      EXPECT_EQ(got.error().text().substr(0, c.wantError.size()), c.wantError) << c.repo;
    }
  }
}

// The case with both names bad shows the order: a$b is reported and x'y is not.
TEST_F(PublishStepsTest, ResolvePackageNamesChecksInOrder) {
  const std::string rule = R"(: use only letters, digits, "@", ".", "_", "+" and "-")";
  struct Case {
    const char* name;
    std::string project, setting;
    PackageNames want;
    std::string wantError;
  } cases[] = {
      {"project from the repository", "", "", {"acme/tool", "tool", "tool"}, ""},
      {"project from the settings", "cli", "", {"acme/tool", "cli", "cli"}, ""},
      {"package setting", "cli", "cli-bin2", {"acme/tool", "cli", "cli-bin2"}, ""},
      {"bad project", "a b", "", {}, R"(op.Publish: invalid project name "a b")" + rule},
      {"bad setting", "cli", "x'y", {}, R"(op.Publish: invalid formula "x'y")" + rule},
      {"the project is checked first", "a$b", "x'y", {},
       R"(op.Publish: invalid project name "a$b")" + rule},
  };
  Release release = FixtureRelease(project);
  for (const auto& c : cases) {
    // cfg.repo keeps its default acme/tool. With both texts empty the project is the part after
    // the slash, tool, and the package takes the project's name; a setting such as cli-bin2
    // replaces the package alone.
    cfg.name = c.project;
    auto got = ResolvePackageNames("op.Publish", release, &cfg, c.setting, "formula");
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      EXPECT_EQ(got->repository, c.want.repository) << c.name;
      EXPECT_EQ(got->project, c.want.project) << c.name;
      EXPECT_EQ(got->package, c.want.package) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), c.wantError) << c.name;
    }
  }
}

TEST(ShowPackageDestinations, NameAndOfficialFolder) {
  struct Case {
    const char* name;
    std::string repo;
    std::optional<OfficialConfig> official;
    std::string want;
  } cases[] = {
      {"neither", "", std::nullopt, ""},
      {"repository", "acme/tap", std::nullopt, "Would commit to tap: acme/tap\n"},
      {"official off", "acme/tap", OfficialConfig{false, "out"}, "Would commit to tap: acme/tap\n"},
      {"official, default folder", "", OfficialConfig{true, ""},
       "Would write files for official PR to: dist/homebrew\n"},
      {"both, folder given", "acme/tap", OfficialConfig{true, "/tmp/pr"},
       "Would commit to tap: acme/tap\nWould write files for official PR to: /tmp/pr\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    DryRunBlock b(out, "T");
    // The last argument names the default folder: an empty Output gives dist/homebrew, while
    // /tmp/pr is shown as given.
    ShowPackageDestinations(b, "tap", c.repo, c.official, "homebrew");
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace nolk::release::publishers
