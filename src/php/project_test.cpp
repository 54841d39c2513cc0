/*
 * Checks project detection with tables of small file sets, each written to a temporary folder and
 * passed to the public functions. A case names its files and the expected answers, so a new rule
 * usually needs just a new row. The .env readers and the host extraction are checked on literal
 * texts in the same way.
 */
#include "php/project.h"

#include <gtest/gtest.h>

#include "testing/kit.h"

namespace nolk::php {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The returned path is valid only while tmp lives, so callers keep the TempDir in a variable for
// as long as they use the folder.
std::string project(const nolk::testing::TempDir& tmp, const Files& files) {
  for (auto& [rel, content] : files) tmp.Write(rel, content);
  return tmp.path();
}

const char* kFramework = R"({"require":{"php":"^8.2","laravel/framework":"^11.0"}})";
// Also requires the framework, so that with artisan present a case is Laravel as well and only the
// Octane config decides the third answer.
const char* kOctane = R"({"require":{"laravel/framework":"^11.0","laravel/octane":"^2.0"}})";

// The three flags are the expected answers for PHP, Laravel and FrankenPHP, in that order. Broken
// JSON still counts as a PHP project because that check only needs the file to exist, whereas the
// other two must read it. A version given as the number 11 makes the requirements unreadable, so
// Laravel is false there.
TEST(DetectionTest, ProjectKinds) {
  struct Case {
    const char* desc;
    Files files;
    bool php, laravel, franken;
  } cases[] = {
      {"empty folder", {}, false, false, false},
      {"composer.json only", {{"composer.json", "{}"}}, true, false, false},
      {"framework in require", {{"artisan", ""}, {"composer.json", kFramework}}, true, true, false},
      {"framework only in require-dev",
       {{"artisan", ""}, {"composer.json", R"({"require-dev":{"laravel/framework":"^11"}})"}},
       true,
       true,
       false},
      {"no artisan", {{"composer.json", kFramework}}, true, false, false},
      {"invalid JSON", {{"artisan", ""}, {"composer.json", "{not json"}}, true, false, false},
      {"require not an object of texts",
       {{"artisan", ""}, {"composer.json", R"({"require":{"laravel/framework":11}})"}},
       true,
       false,
       false},
      {"octane without config", {{"artisan", ""}, {"composer.json", kOctane}}, true, true, true},
      {"octane config naming frankenphp",
       {{"artisan", ""},
        {"composer.json", kOctane},
        {"config/octane.php", "'server' => 'frankenphp',"}},
       true,
       true,
       true},
      {"octane config naming swoole",
       {{"artisan", ""},
        {"composer.json", kOctane},
        {"config/octane.php", "'server' => 'swoole',"}},
       true,
       true,
       false},
      {"octane only in require-dev",
       {{"artisan", ""},
        {"composer.json",
         R"({"require":{"laravel/framework":"^11"},"require-dev":{"laravel/octane":"^2"}})"}},
       true,
       true,
       false},
  };
  for (auto& c : cases) {
    // A new folder for each case keeps files such as artisan from leaking into the next one.
    nolk::testing::TempDir tmp;
    std::string dir = project(tmp, c.files);
    EXPECT_EQ(IsPHPProject(dir), c.php) << c.desc;
    EXPECT_EQ(IsLaravelProject(dir), c.laravel) << c.desc;
    EXPECT_EQ(IsFrankenPHPProject(dir), c.franken) << c.desc;
  }
}

// Results are compared as whole vectors, so the order of services matters as well as their
// presence. The .env rows pin down the line rules: surrounding blanks are ignored, commented lines
// do not count, and a driver value is matched by its beginning, which excludes a quoted one.
TEST(DetectionTest, Services) {
  struct Case {
    const char* desc;
    Files files;
    std::vector<DetectedService> want;
  } cases[] = {
      {"everything",
       {{"artisan", ""},
        {"composer.json", kFramework},
        {"vite.config.ts", ""},
        {"config/horizon.php", ""},
        {"config/reverb.php", ""},
        {".env", "REDIS_HOST=127.0.0.1\n"}},
       {"frankenphp", "vite", "horizon", "reverb", "redis"}},
      {"frankenphp project without artisan", {{"composer.json", kOctane}}, {"frankenphp"}},
      {"vite.config.mts only", {{"vite.config.mts", ""}}, {"vite"}},
      {"redis host is a container", {{".env", "REDIS_HOST=redis\n"}}, {}},
      {"redis host localhost", {{".env", "  REDIS_HOST=localhost  \n"}}, {"redis"}},
      {"commented queue line", {{".env", "  # QUEUE_CONNECTION=redis\n#CACHE_DRIVER=redis\n"}}, {}},
      {"queue on redis", {{".env", "APP_NAME=x\nQUEUE_CONNECTION=redis\n"}}, {"redis"}},
      {"longer value starting with redis", {{".env", "SESSION_DRIVER=redis-cluster\n"}}, {"redis"}},
      {"quoted value", {{".env", "CACHE_DRIVER=\"redis\"\n"}}, {}},
      {"broadcast on redis", {{".env", "BROADCAST_DRIVER=redis"}}, {"redis"}},
      {"no .env", {{"artisan", ""}, {"composer.json", kFramework}}, {"frankenphp"}},
  };
  for (auto& c : cases) {
    nolk::testing::TempDir tmp;
    EXPECT_EQ(DetectServices(project(tmp, c.files)), c.want) << c.desc;
  }
}

// Rows with two lock files fix the precedence: bun before npm, pnpm before yarn, yarn before npm.
// An empty folder and a lone package-lock.json both give npm, by different routes.
TEST(DetectionTest, PackageManager) {
  struct Case {
    Files files;
    const char* want;
  } cases[] = {
      {{}, "npm"},
      {{{"bun.lockb", ""}, {"package-lock.json", ""}}, "bun"},
      {{{"pnpm-lock.yaml", ""}, {"yarn.lock", ""}}, "pnpm"},
      {{{"yarn.lock", ""}, {"package-lock.json", ""}}, "yarn"},
      {{{"package-lock.json", ""}}, "npm"},
  };
  for (auto& c : cases) {
    nolk::testing::TempDir tmp;
    EXPECT_EQ(DetectPackageManager(project(tmp, c.files)), c.want);
  }
}

TEST(DetectionTest, AppNameAndURL) {
  nolk::testing::TempDir tmp;
  // With no .env yet, both readers must return an empty text.
  EXPECT_EQ(GetLaravelAppName(tmp.path()), "");
  EXPECT_EQ(GetLaravelAppURL(tmp.path()), "");
  // Covers four rules at once: a commented line is passed over, blanks around a line are dropped,
  // the quotes need not match, and the second APP_URL is ignored because the first one wins.
  tmp.Write(".env",
            "# APP_NAME=Commented\n"
            "  APP_NAME='My App\"  \n"
            "APP_URL=\"https://myapp.test\"\n"
            "APP_URL=https://second.test\n");
  EXPECT_EQ(GetLaravelAppName(tmp.path()), "My App");
  EXPECT_EQ(GetLaravelAppURL(tmp.path()), "https://myapp.test");

  // A separate folder, so this .env does not replace the one above. The blank after the equals
  // sign belongs to the value and must be kept.
  nolk::testing::TempDir inner;
  inner.Write(".env", "APP_NAME= spaced value\n");
  EXPECT_EQ(GetLaravelAppName(inner.path()), " spaced value");
}

// In myapp.test/a:b the colon lies in the path: cutting there leaves myapp.test/a, and the cut at
// the slash then gives the host. The doubled scheme shows that both prefixes are removed in turn,
// https first.
TEST(DetectionTest, ExtractDomainFromURL) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://myapp.test:8443/path/x", "myapp.test"},
      {"http://localhost:8000", "localhost"},
      {"https://example.com/", "example.com"},
      {"myapp.test/a:b", "myapp.test"},
      {"host:9000", "host"},
      {"https://http://odd", "odd"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(ExtractDomainFromURL(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace nolk::php
