/*
 * Runs the npm publisher against a fixture release, a fake npm program and captured output. A test
 * puts its settings into the extended settings and cfg, and the token into the environment, before
 * it calls Publish. Dry runs are judged by the text they print. Real runs are judged by a snapshot
 * that the fake npm copies from its working folder, because the publisher's own folder is gone
 * once Publish returns.
 */
#include "release/publishers/npm.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;
using test::Golden;

class NpmTest : public test::PublisherTest {
 protected:
  void SetUp() override {
    PublisherTest::SetUp();
    // Removes a token that the developer's machine may have set, so a test has one only if it sets
    // it itself.
    env.Set("NPM_TOKEN", std::nullopt);
  }
  // Gets the publisher by name from NewPublisher instead of constructing NpmPublisher, so its
  // entry in the table is tested too. cfg is passed by address, so a test that changes cfg.name
  // first changes the project name of the run.
  Status Publish(Loose ext, bool dryRun) {
    auto pub = NewPublisher("npm");
    EXPECT_EQ(pub->Name(), "npm");
    return pub->Publish(ctx, FixtureRelease(project),
                        NewPublisherConfig("npm", false, false, std::move(ext)), &cfg, dryRun);
  }
  // Cuts out the text between the two "---" lines. The 4 skips the opening "---\n", and the search
  // for the closing line starts at b so that it cannot match the opening one.
  std::string DryRunPackageJson() {
    std::string s = out.str();
    size_t b = s.find("---\n") + 4;
    return s.substr(b, s.find("\n---\n", b) - b);
  }
};

// The mask drops the file type bits, so a regular file with mode 0100644 gives 0644. A failed stat
// gives -1, which equals no expected mode and so fails the comparison.
int modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(NpmTest, PackageIsRequiredAlsoInADryRun) {
  for (bool dryRun : {true, false}) {
    // The value false is not a string and counts as no package name. No token is set either, so
    // the real run also shows that the name is checked before the token.
    auto st = Publish({{"access", "public"}, {"package", false}}, dryRun);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "npm.Publish: package name is required (set publish.npm.package in config)");
  }
}

TEST_F(NpmTest, DryRunBlockOfAScopedPackageNeedsNoToken) {
  // The access value 1 is not a string, so the default "public" stays in force.
  ASSERT_TRUE(Publish({{"package", "@acme/tool"}, {"access", 1}}, true));
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: npm Publish ===\n\n"
            "Package:    @acme/tool\n"
            "Version:    1.2.3\n"
            "Access:     public\n"
            "Repository: acme/tool\n"
            "Binary:     tool\n"
            "\n"
            "Generated package.json:\n---\n" +
                Golden("package.json") +
                "\n---\n"
                "\n"
                "Would run: npm publish --access public\n"
                "\n=== END DRY RUN ===\n");
  ExpectTempGone();
}

TEST_F(NpmTest, RestrictedAccessGoesIntoTheCommandAndPublishConfig) {
  ASSERT_TRUE(Publish({{"package", "tool"}, {"access", "restricted"}}, true));
  EXPECT_NE(out.str().find("\nWould run: npm publish --access restricted\n"), std::string::npos);
  auto pkg = nlohmann::json::parse(DryRunPackageJson());
  EXPECT_EQ(pkg["publishConfig"]["access"], "restricted");
}

TEST_F(NpmTest, TheProjectNameOfTheSettingsNamesTheCommand) {
  // Without this name the command would be "tool", the last part of the package name.
  cfg.name = "toolctl";
  ASSERT_TRUE(Publish({{"package", "@acme/tool"}}, true));
  auto pkg = nlohmann::json::parse(DryRunPackageJson());
  // The JSON library reads a list of pairs that start with strings as an object, here {"toolctl":
  // "./bin/run.js"}, while the plain list of strings below becomes an array.
  EXPECT_EQ(pkg["bin"], nlohmann::json({{"toolctl", "./bin/run.js"}}));
  EXPECT_EQ(pkg["keywords"], nlohmann::json({"cli", "toolctl"}));
  EXPECT_EQ(pkg["description"], "toolctl CLI");
}

TEST_F(NpmTest, ValuesAreJsonEscapedInEveryFile) {
  // Publish runs npm inside the package folder, so "." is the whole package. The snapshot folder
  // does not exist yet, and cp creates it with the package files directly inside.
  bin.Add("npm", {.script = "cp -r . \"$SNAPSHOT\""});
  env.Set("NPM_TOKEN", "t");
  env.Set("SNAPSHOT", tmp.path() + "/snap");
  // The name holds a quote and a backslash, the two characters that would end or change a string
  // literal if written raw.
  cfg.name = "a\"b\\c";
  ASSERT_TRUE(Publish({{"package", "@acme/x\"y"}}, false));
  auto pkg = nlohmann::json::parse(testing::ReadFile(tmp.path() + "/snap/package.json"));
  EXPECT_EQ(pkg["name"], "@acme/x\"y");
  EXPECT_EQ(pkg["bin"], nlohmann::json({{"a\"b\\c", "./bin/run.js"}}));
  // The scripts still parse, with the values inside their string literals.
  testing::Sh({"node", "--check", tmp.path() + "/snap/install.js"});
  testing::Sh({"node", "--check", tmp.path() + "/snap/bin/run.js"});
}

TEST_F(NpmTest, ARealRunWithoutATokenFailsBeforeMakingAnything) {
  // The fake npm is installed although it must not run, so that a call would be recorded and the
  // empty list below means something.
  bin.Add("npm");
  auto st = Publish({{"package", "@acme/tool"}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "npm.Publish: NPM_TOKEN environment variable is required");
  EXPECT_TRUE(bin.Calls("npm").empty());
  ExpectTempGone();
}

TEST_F(NpmTest, PublishesTheWrapperPackageWithTheTokenOnlyInTheEnvironment) {
  // The fake npm keeps a copy of the package and the token it was given.
  bin.Add("npm", {.script = "cp -rp . \"$SNAPSHOT\"; printf '%s' \"$NPM_TOKEN\" > \"$SNAPSHOT.token\""});
  env.Set("NPM_TOKEN", "npm_SeCrEt");
  env.Set("SNAPSHOT", tmp.path() + "/snap");
  ASSERT_TRUE(Publish({{"package", "@acme/tool"}}, false));
  // The exact argument list also shows that the token is not on the command line.
  EXPECT_EQ(bin.Calls("npm"), (std::vector<std::vector<std::string>>{{"publish", "--access", "public"}}));
  std::string snap = tmp.path() + "/snap";
  // The fake npm writes the token with printf '%s', without a line end, and beside the snapshot
  // folder, so the folder listing below shows only package files.
  EXPECT_EQ(testing::ReadFile(snap + ".token"), "npm_SeCrEt");
  EXPECT_EQ(testing::ReadFile(snap + "/package.json"), Golden("package.json"));
  EXPECT_EQ(testing::ReadFile(snap + "/install.js"), Golden("install.js"));
  EXPECT_EQ(testing::ReadFile(snap + "/bin/run.js"), Golden("run.js"));
  // The file holds the literal text ${NPM_TOKEN}; npm itself puts in the variable's value when it
  // reads the file.
  EXPECT_EQ(testing::ReadFile(snap + "/.npmrc"), "//registry.npmjs.org/:_authToken=${NPM_TOKEN}\n");
  // These modes are the publisher's own, because cp -p keeps them in the copy. The launcher has to
  // be executable, and .npmrc is readable by its owner only.
  EXPECT_EQ(modeOf(snap + "/package.json"), 0644);
  EXPECT_EQ(modeOf(snap + "/install.js"), 0644);
  EXPECT_EQ(modeOf(snap + "/bin/run.js"), 0755);
  EXPECT_EQ(modeOf(snap + "/.npmrc"), 0600);
  EXPECT_EQ(testing::Sh({"ls", "-A", snap}), ".npmrc\nbin\ninstall.js\npackage.json\n");
  EXPECT_EQ(out.str(), "Publishing @acme/tool@1.2.3 to npm...\n"
                       "Published @acme/tool@1.2.3 to npm\n"
                       "  https://www.npmjs.com/package/@acme/tool\n");
  ExpectTempGone();
}

TEST_F(NpmTest, AFailingPublishIsReportedAndTheFolderRemoved) {
  // The fake npm prints the token on its error stream, as a careless program might. The error must
  // carry only the exit status, and the captured output must not repeat the token.
  bin.Add("npm", {.stderr_text = "E403 npm_SeCrEt\n", .exit_code = 1});
  env.Set("NPM_TOKEN", "npm_SeCrEt");
  auto st = Publish({{"package", "@acme/tool"}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "npm.Publish: npm publish failed: exit status 1");
  EXPECT_EQ(out.str().find("SeCrEt"), std::string::npos);
  ExpectTempGone();
}

}  // namespace
}  // namespace nolk::release::publishers
