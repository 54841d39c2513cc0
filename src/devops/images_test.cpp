/*
 * Runs ImageManager against fake sources and a real manifest file in a temporary folder, then
 * checks the manifest's text format and its loader directly. State passes between managers only
 * through that file: each call of the fixture's manager() loads it again, so a second manager sees
 * what an earlier Install saved. The update test depends on this and on the order of its blocks.
 * The fakes write a tiny image file in place of a download, so no network or gh is needed.
 */
#include "devops/images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/files.h"
#include "devops/test_util.h"
#include "testing/kit.h"

namespace nolk::devops {
namespace {

using testutil::CaptureStdout;
using testutil::ScopedEnv;

// The settings of a fake, kept apart from FakeSource because a class with virtual methods and a
// constructor is no aggregate. Tests can thus name just the fields they change, as in {.name =
// "github", .available = false}. The defaults describe a working "cdn" source.
struct Spec {
  std::string name = "cdn";
  bool available = true;
  Result<std::string> version = std::string("latest");
  // When set, Download returns this error and writes no file.
  std::optional<Error> fail;
};

struct FakeSource : sources::ImageSource, Spec {
  explicit FakeSource(Spec s = {}) : Spec(std::move(s)) {}
  // Counts attempts, failed ones too, so a test can show that a source was passed over.
  int downloads = 0;

  bool Available() override { return available; }
  Status Download(std::stop_token, const std::string& folder, const sources::Progress& p) override {
    ++downloads;
    if (fail) return *fail;
    // Some tests hand in an empty Progress, and calling an empty std::function throws.
    if (p) p(10, 10);
    return base::WriteFile(folder + "/" + ImageName(), "image");
  }
  Result<std::string> LatestVersion(std::stop_token) override { return version; }
  std::string Name() const override { return name; }
};

class ImagesTest : public ::testing::Test {
 protected:
  // Takes ownership of the raw pointers, in the order they are to be tried. A test may keep a
  // pointer to look at its fake, but only while the manager lives.
  std::unique_ptr<ImageManager> manager(std::vector<FakeSource*> srcs) {
    std::vector<std::unique_ptr<sources::ImageSource>> v;
    for (auto* s : srcs) v.emplace_back(s);
    auto m = loadManifest(tmp_.path() + "/manifest.json");
    return std::make_unique<ImageManager>(Config{}, std::move(*m), std::move(v));
  }
  testing::TempDir tmp_;
  // Must stay below tmp_: members are built in order of declaration and this one reads
  // tmp_.path(). Destruction runs the other way, so the variable is restored before the folder
  // goes.
  ScopedEnv dir_{"NOLK_IMAGES_DIR", tmp_.path()};
  std::ostringstream sink_;
};

TEST_F(ImagesTest, InstallRecordsTheSourceAndVersion) {
  auto* gh = new FakeSource({.name = "github", .available = false});
  auto* cdn = new FakeSource();
  auto m = manager({gh, cdn});
  EXPECT_FALSE(m->IsInstalled());
  std::ostringstream out;
  // Shows that the "Downloading" line goes to the stream handed in and not to standard output as
  // well.
  CaptureStdout cout;
  std::vector<int64_t> seen;
  auto st = m->Install({}, [&](int64_t a, int64_t) { seen.push_back(a); }, out);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(out.str(), "Downloading " + ImageName() + " from cdn...\n");
  EXPECT_EQ(cout.str(), "");
  EXPECT_EQ(seen, std::vector<int64_t>{10});
  EXPECT_TRUE(m->IsInstalled());
  EXPECT_EQ(gh->downloads, 0);
  // Read back from disk, since the manager's own copy would not prove that Install saved it.
  auto saved = loadManifest(tmp_.path() + "/manifest.json");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->Images.count(ImageName()), 1u);
  EXPECT_EQ(saved->Images[ImageName()].Version, "latest");
  EXPECT_EQ(saved->Images[ImageName()].Source, "cdn");
  EXPECT_EQ(saved->Images[ImageName()].SHA256, "");
}

TEST_F(ImagesTest, FailuresLeaveTheManifestAlone) {
  {
    auto m = manager({new FakeSource({.available = false})});
    auto st = m->Install({}, {}, sink_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "no image source available");
  }
  {
    auto m = manager({new FakeSource({.version = Error("exit status 1")})});
    auto st = m->Install({}, {}, sink_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "failed to get latest version: exit status 1");
  }
  {
    auto m = manager({new FakeSource({.fail = Error("cdn.Download: HTTP 404")})});
    auto st = m->Install({}, {}, sink_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "cdn.Download: HTTP 404");
  }
  // Holds for all three failures above, as they share one folder and none may create the file.
  EXPECT_FALSE(base::Exists(tmp_.path() + "/manifest.json"));
}

TEST_F(ImagesTest, CheckUpdateComparesTheRecordedVersion) {
  EXPECT_EQ(manager({new FakeSource()})->CheckUpdate({}).error().text(), "image not installed");

  // Installed from the download server: "latest" never differs from itself.
  {
    auto m = manager({new FakeSource()});
    ASSERT_TRUE(m->Install({}, {}, sink_));
  }
  auto same = manager({new FakeSource()})->CheckUpdate({});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->Current, "latest");
  EXPECT_FALSE(same->Available);

  // Installed from the repository, checked with only the server available.
  {
    // Replaces the "latest" record of the block above, as both installs use the same image name
    // and manifest.
    auto m = manager({new FakeSource({.name = "github", .version = std::string("v1.0.0")})});
    ASSERT_TRUE(m->Install({}, {}, sink_));
  }
  // With github unavailable the cdn fake is asked, so "v1.0.0" is compared with "latest". The two
  // differ, which counts as an update.
  auto m = manager({new FakeSource({.name = "github", .available = false}), new FakeSource()});
  auto up = m->CheckUpdate({});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Current, "v1.0.0");
  EXPECT_EQ(up->Latest, "latest");
  EXPECT_TRUE(up->Available);

  // The check fails here for want of a source, yet the recorded version must still reach the
  // caller.
  std::string current;
  auto none = manager({new FakeSource({.available = false})})->CheckUpdate({}, &current);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no image source available");
  EXPECT_EQ(current, "v1.0.0");
  auto bad = manager({new FakeSource({.version = Error("github.LatestVersion: exit status 1")})})
                 ->CheckUpdate({});
  EXPECT_EQ(bad.error().text(), "github.LatestVersion: exit status 1");
}

TEST_F(ImagesTest, ManifestFormat) {
  // FormatTime writes the local zone's offset, so the zone is pinned to get "Z" in the expected
  // text. The tzset call makes the C library take up the changed variable.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  Manifest m{.path = tmp_.path() + "/manifest.json"};
  auto t = ParseTime("2026-01-02T03:04:05.5Z");
  ASSERT_TRUE(t);
  // Added as b before a, and b without a checksum: the expected text has a first and no sha256 for
  // b.
  m.Images["b.qcow2"] = {.Version = "v2", .Downloaded = *t, .Source = "github"};
  m.Images["a.qcow2"] = {.Version = "latest", .SHA256 = "abc", .Downloaded = *t, .Source = "cdn"};
  ASSERT_TRUE(m.Save());
  EXPECT_EQ(*base::ReadFile(m.path),
            "{\n  \"images\": {\n    \"a.qcow2\": {\n      \"version\": \"latest\",\n      "
            "\"sha256\": \"abc\",\n"
            "      \"downloaded\": \"2026-01-02T03:04:05.5Z\",\n      \"source\": \"cdn\"\n    },\n"
            "    \"b.qcow2\": {\n      \"version\": \"v2\",\n      \"downloaded\": "
            "\"2026-01-02T03:04:05.5Z\",\n"
            "      \"source\": \"github\"\n    }\n  }\n}");
  auto back = loadManifest(m.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Images["b.qcow2"].Downloaded, *t);
  // 03:04:05 at +02:00 is 01:04:05 in UTC; the offset of the input is not kept.
  EXPECT_EQ(FormatTime(*ParseTime("2026-01-02T03:04:05+02:00")), "2026-01-02T01:04:05Z");
}

TEST_F(ImagesTest, ManifestLoading) {
  auto missing = loadManifest(tmp_.path() + "/none.json");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->Images.empty());
  // Valid JSON objects without usable images count as an empty manifest, and unknown keys are
  // ignored.
  for (const char* text : {"{\"images\": null}", "{}", "{\"other\": 1}"}) {
    tmp_.Write("m.json", text);
    auto m = loadManifest(tmp_.path() + "/m.json");
    ASSERT_TRUE(m) << text;
    EXPECT_TRUE(m->Images.empty()) << text;
  }
  // One text for each kind of refusal: broken JSON, a top level that is no object, images as an
  // array, and a version that is a number.
  for (const char* text :
       {"{", "[]", "{\"images\": []}", "{\"images\": {\"a\": {\"version\": 1}}}"}) {
    tmp_.Write("m.json", text);
    EXPECT_FALSE(loadManifest(tmp_.path() + "/m.json")) << text;
  }
}

}  // namespace
}  // namespace nolk::devops
