/*
 * Tests the settings file, the image paths and the choice of image sources against a temporary
 * home folder. Most tests write a config.yaml there and load it, either directly or through New to
 * see the error as a caller gets it. The image manager tests point NOLK_IMAGES_DIR into the same
 * folder.
 */
#include "devops/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "devops/devops.h"
#include "devops/images.h"
#include "devops/test_util.h"
#include "testing/kit.h"

namespace nolk::devops {
namespace {

using testutil::ScopedEnv;

// Member order matters: home_ takes its value from tmp_, so tmp_ must be built first, and it is
// destroyed last. The empty NOLK_IMAGES_DIR counts as not set, which keeps a value from the
// developer's own shell out of the tests.
class ConfigTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  ScopedEnv home_{"HOME", tmp_.path()};
  ScopedEnv images_{"NOLK_IMAGES_DIR", ""};
};

TEST_F(ConfigTest, NoFileGivesTheDefaults) {
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 1);
  EXPECT_EQ(cfg->Images.Source, "auto");
  EXPECT_EQ(cfg->Images.GitHub.Repo, "brennik/nolk-images");
  EXPECT_EQ(cfg->Images.CDN.URL, "");
  EXPECT_FALSE(cfg->Images.Registry.Image.empty());
  EXPECT_EQ(*ConfigPath(), tmp_.path() + "/.nolk/config.yaml");
}

// Unknown keys stand both at the top and inside images. The repo is not in the file and must keep
// its default although its parent section is.
TEST_F(ConfigTest, FileKeysReplaceDefaultsAndUnknownKeysAreIgnored) {
  tmp_.Write(
      ".nolk/config.yaml",
      "version: 2\nextra: [1, 2]\nimages:\n  source: cdn\n  cdn:\n    url: https://img.example\n"
      "  other: x\n");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 2);
  EXPECT_EQ(cfg->Images.Source, "cdn");
  EXPECT_EQ(cfg->Images.CDN.URL, "https://img.example");
  EXPECT_EQ(cfg->Images.GitHub.Repo, "brennik/nolk-images");
}

TEST_F(ConfigTest, DecodingErrorsAreReturned) {
  // One failure per step of ParseConfig: broken YAML, a list where text is wanted, and a word
  // where a number is wanted.
  for (const char* text : {"images: [\n", "images:\n  source: [a]\n", "version: many\n"}) {
    tmp_.Write(".nolk/config.yaml", text);
    EXPECT_FALSE(LoadConfig()) << text;
  }
}

TEST_F(ConfigTest, SectionsOfTheWrongKindFailNamingTheirKey) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"images: [a, b]\n", "key \"images\": expected a mapping, got a list"},
      {"images: cdn\n", "key \"images\": expected a mapping, got a scalar"},
      {"images:\n  github: [x]\n", "key \"images.github\": expected a mapping, got a list"},
      {"images:\n  registry: ghcr.io/x\n",
       "key \"images.registry\": expected a mapping, got a scalar"},
      {"images:\n  cdn: https://img.example\n",
       "key \"images.cdn\": expected a mapping, got a scalar"},
  };
  for (const auto& c : cases) {
    tmp_.Write(".nolk/config.yaml", c.text);
    // Goes through New, not LoadConfig, so that the prefix New puts before the error is checked
    // too.
    auto d = New(std::cout);
    ASSERT_FALSE(d) << c.text;
    EXPECT_THAT(d.error().text(), ::testing::StartsWith("devops.New: failed to load config: yaml: "))
        << c.text;
    EXPECT_THAT(d.error().text(), ::testing::EndsWith(c.want)) << c.text;
  }
  // A key with nothing after it and a tilde are both null in YAML.
  tmp_.Write(".nolk/config.yaml", "images:\n  github:\n  cdn: ~\n");
  EXPECT_TRUE(LoadConfig()) << "null sections count as absent";
}

TEST_F(ConfigTest, ImagesFolderFollowsTheVariable) {
  EXPECT_EQ(*ImagesDir(), tmp_.path() + "/.nolk/images");
  // Replaces the fixture's empty value from here on; the line above has already checked the home
  // folder's default.
  ScopedEnv dir("NOLK_IMAGES_DIR", "/data/img");
  EXPECT_EQ(*ImagesDir(), "/data/img");
  EXPECT_EQ(*ImagePath(), "/data/img/" + ImageName());
  EXPECT_EQ(ImageNameFor("darwin", "arm64"), "nolk-devops-darwin-arm64.qcow2");
}

TEST_F(ConfigTest, ManifestLivesInTheImagesFolder) {
  ScopedEnv dir("NOLK_IMAGES_DIR", tmp_.Sub("img"));
  auto m = NewImageManager(Config{});
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ((*m)->manifest().path, tmp_.Sub("img") + "/manifest.json");
  EXPECT_TRUE(base::IsDir(tmp_.Sub("img")));
}

// The order is part of the check: github comes before cdn. "s3" stands for a setting nobody knows,
// which gives the same sources as "auto".
TEST(SourcesFor, OrderBySetting) {
  struct Case {
    const char* source;
    std::vector<std::string> names;
  } cases[] = {{"cdn", {"cdn"}},
               {"github", {"github"}},
               {"auto", {"github", "cdn"}},
               {"s3", {"github", "cdn"}}};
  for (const auto& c : cases) {
    Config cfg;
    cfg.Images.Source = c.source;
    std::vector<std::string> names;
    for (const auto& s : SourcesFor(cfg)) names.push_back(s->Name());
    EXPECT_EQ(names, c.names) << c.source;
  }
}

// The default download address is empty, so choosing cdn alone leaves nothing to install from. The
// manager itself can still be made; only Install fails, and it must not leave a manifest behind.
TEST_F(ConfigTest, DefaultsHaveNoDownloadServerSoCdnAloneFails) {
  ScopedEnv dir("NOLK_IMAGES_DIR", tmp_.Sub("img"));
  tmp_.Write(".nolk/config.yaml", "images:\n  source: cdn\n");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  auto m = NewImageManager(*cfg);
  ASSERT_TRUE(m);
  std::ostringstream out;
  auto st = (*m)->Install({}, {}, out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "no image source available");
  EXPECT_FALSE(base::Exists(tmp_.path() + "/img/manifest.json"));
}

}  // namespace
}  // namespace nolk::devops
