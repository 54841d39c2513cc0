/*
 * Runs the publisher that the table returns for "scoop" against the shared fixture release and
 * compares its text, its files and its commits with fixed expectations. Dry runs are read back
 * from the captured output, where the manifest stands between two marker lines. Real runs clone a
 * local bare repository through a fake gh, so a test that sets a bucket must call AddGh and
 * BareRepo before it publishes for real.
 */
#include "release/publishers/scoop.h"

#include <nlohmann/json.hpp>

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;
using test::Golden;

class ScoopTest : public test::PublisherTest {
 protected:
  // Publishes with prerelease and draft off. Without a release of its own a test gets the v1.2.3
  // fixture, whose only Windows archive is the amd64 one.
  Status Publish(Loose ext, bool dryRun, const Release* release = nullptr) {
    Release fixture = FixtureRelease(project);
    auto pub = NewPublisher("scoop");
    EXPECT_EQ(pub->Name(), "scoop");
    return pub->Publish(ctx, release ? *release : fixture,
                        NewPublisherConfig("scoop", false, false, std::move(ext)), &cfg, dryRun);
  }

  // The manifest text of a dry run's block.
  std::string DryRunManifest() {
    std::string s = out.str();
    // The added 4 skips the marker's own characters. The text ends before the newline of the
    // closing marker, so the result can be compared or parsed without trimming.
    size_t b = s.find("---\n") + 4;
    return s.substr(b, s.find("\n---\n", b) - b);
  }
};

TEST_F(ScoopTest, BucketIsRequiredUnlessTheOfficialOptionIsOn) {
  // No key, a bucket that is a number, and settings that are not an object at all must end in the
  // same error, even on a dry run.
  for (const Loose& ext : {Loose::object(), Loose{{"bucket", 7}}, Loose::array()}) {
    auto st = Publish(ext, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "scoop.Publish: bucket is required (set publish.scoop.bucket in config)");
  }
}

TEST_F(ScoopTest, DryRunBlock) {
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}, {"official", {{"enabled", true}}}}, true));
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: Scoop Publish ===\n\n"
            "Package:    tool\n"
            "Version:    1.2.3\n"
            "Bucket:     acme/scoop-bucket\n"
            "Repository: acme/tool\n"
            "\n"
            "Generated manifest.json:\n---\n" +
                Golden("tool.json") +
                "\n---\n"
                "\n"
                "Would commit to bucket: acme/scoop-bucket\n"
                "Would write files for official PR to: dist/scoop\n"
                "\n=== END DRY RUN ===\n");
  // Even with the official option on, a dry run names dist/scoop but creates nothing.
  EXPECT_FALSE(base::Exists(project + "/dist"));
}

// The arm64 entry stays in the manifest although the fixture has no such archive; its hash is
// empty text, not a missing key. The autoupdate address keeps $version literally, with the v of
// the tag v1.2.3 in front.
TEST_F(ScoopTest, DefaultTargetsLeaveTheArm64HashEmpty) {
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, true));
  auto manifest = nlohmann::json::parse(DryRunManifest());
  EXPECT_EQ(manifest["architecture"]["64bit"]["hash"], test::Hex('5'));
  EXPECT_EQ(manifest["architecture"]["arm64"]["hash"], "");
  EXPECT_EQ(manifest["autoupdate"]["architecture"]["64bit"]["url"],
            "https://github.com/acme/tool/releases/download/v$version/tool_windows_amd64.zip");
}

// OS, architecture and checksum are all filled in here and only the file names differ, so a hash
// is found by the name tool_windows_amd64.zip and not by the artifact's OS and Arch fields.
TEST_F(ScoopTest, ArchivesNamedWithHyphensFillNoHash) {
  Release r = NewRelease("v1.2.3",
                         {{project + "/dist/tool-windows-amd64.zip", "windows", "amd64", test::Hex('5')},
                          {project + "/dist/tool-windows-arm64.zip", "windows", "arm64", test::Hex('6')}},
                         "", project);
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, true, &r));
  auto manifest = nlohmann::json::parse(DryRunManifest());
  EXPECT_EQ(manifest["architecture"]["64bit"]["hash"], "");
  EXPECT_EQ(manifest["architecture"]["arm64"]["hash"], "");
}

TEST_F(ScoopTest, DownloadAddressesNameTheTagTheReleaseCarries) {
  // With the tag 1.2.3 the addresses must carry no v, neither in the download folder nor before
  // $version. The manifest's own version has none in either case.
  Release r = FixtureRelease(project, "1.2.3");
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, true, &r));
  auto manifest = nlohmann::json::parse(DryRunManifest());
  EXPECT_EQ(manifest["version"], "1.2.3");
  EXPECT_EQ(manifest["architecture"]["64bit"]["url"],
            "https://github.com/acme/tool/releases/download/1.2.3/tool_windows_amd64.zip");
  EXPECT_EQ(manifest["autoupdate"]["architecture"]["64bit"]["url"],
            "https://github.com/acme/tool/releases/download/$version/tool_windows_amd64.zip");
}

TEST_F(ScoopTest, ValuesAreJsonEscaped) {
  // A quote, a backslash and a newline would each break the JSON if inserted raw. Parsing must
  // give the name back unchanged, while the summary line outside the manifest prints it unescaped,
  // hence the two newlines expected there.
  cfg.name = "my \"tool\"\\\n";
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, true));
  auto manifest = nlohmann::json::parse(DryRunManifest());
  EXPECT_EQ(manifest["description"], "my \"tool\"\\\n CLI");
  EXPECT_EQ(manifest["bin"], "my \"tool\"\\\n.exe");
  EXPECT_NE(out.str().find("Package:    my \"tool\"\\\n\n"), std::string::npos);
}

TEST_F(ScoopTest, ABucketWithABucketFolderGetsTheManifestThere) {
  AddGh();
  // Seeding a file below bucket/ makes that folder exist in the clone, since git keeps no empty
  // folders.
  std::string bare = BareRepo("acme/scoop-bucket", {{"bucket/other.json", "{}\n"}});
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, false));
  EXPECT_EQ(out.str(), "Cloning bucket acme/scoop-bucket...\nUpdated Scoop bucket: acme/scoop-bucket\n");
  EXPECT_EQ(git.Git(bare, {"log", "-1", "--format=%s", "main"}), "Update tool to 1.2.3\n");
  EXPECT_EQ(git.Git(bare, {"show", "main:bucket/tool.json"}), Golden("tool.json"));
  // Lists the top level only: a second copy of the manifest beside the folder would show up here.
  EXPECT_EQ(git.Git(bare, {"ls-tree", "--name-only", "main"}), "bucket\n");
  ExpectTempGone();
}

TEST_F(ScoopTest, ABucketWithoutOneGetsItAtTheTop) {
  AddGh();
  // The word bucket appears only as the content of a file, so there is no folder of that name and
  // the manifest belongs at the root.
  std::string bare = BareRepo("acme/scoop-bucket", {{"README.md", "bucket\n"}});
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}, {"official", {{"enabled", true}}}}, false));
  EXPECT_EQ(git.Git(bare, {"show", "main:tool.json"}), Golden("tool.json"));
  std::string official = project + "/dist/scoop/tool.json";
  EXPECT_EQ(testing::ReadFile(official), Golden("tool.json"));
  // Searching backwards from position 0 tests for a prefix. It fixes the order: the official file
  // is written before the cloning starts.
  EXPECT_EQ(out.str().rfind("Wrote Scoop manifest for official PR: " + official + "\nCloning bucket", 0), 0u);
  ExpectTempGone();
}

TEST_F(ScoopTest, SecondPublishOfTheSameVersionFindsNothingToCommit) {
  AddGh();
  BareRepo("acme/scoop-bucket", {{"README.md", "bucket\n"}});
  ASSERT_TRUE(Publish({{"bucket", "acme/scoop-bucket"}}, false));
  // The same version renders the same bytes, so git commit has nothing to record and exits with 1.
  // This is reported as a failure, and the temporary clone must still be removed.
  auto st = Publish({{"bucket", "acme/scoop-bucket"}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "scoop.Publish: git commit failed: exit status 1");
  ExpectTempGone();
}

TEST_F(ScoopTest, RelativeOfficialOutput) {
  // With the official option on, no bucket is needed, and so no gh either. The dry run shows the
  // output path as configured, while the real run places it below the project folder.
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}, {"output", "out/scoop"}}}}, true));
  EXPECT_NE(out.str().find("Would write files for official PR to: out/scoop\n"), std::string::npos);
  EXPECT_NE(out.str().find("Bucket:     \n"), std::string::npos);
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}, {"output", "out/scoop"}}}}, false));
  EXPECT_EQ(testing::ReadFile(project + "/out/scoop/tool.json"), Golden("tool.json"));
}

TEST_F(ScoopTest, RefusesARepositoryThatIsNotOwnerAndName) {
  // The stray quote must be refused before it reaches an address, and the message shows it
  // escaped.
  cfg.repo = "acme/tool\"";
  auto st = Publish({{"bucket", "acme/scoop-bucket"}}, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            R"(scoop.Publish: invalid repository "acme/tool\"": must be owner/name of letters, digits, ".", "_" and "-")");
}

}  // namespace
}  // namespace nolk::release::publishers
