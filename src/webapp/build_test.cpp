/*
 * Runs the two build actions in throwaway folders, with a shell script in the place of go and a
 * loopback server in the place of the web app. The script logs its arguments and working folder
 * and writes the executable, so the tests can check the commands, the generated tree and the
 * progress text without a Go toolchain. The fake has to be in its folder and the search path
 * switched before the build action runs, since the action finds go through that path.
 */
#include "webapp/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testing/kit.h"

namespace nolk::webapp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A go that records its folder and makes the executable `go build -o` names.
nolk::testing::FakeProgram fakeGo(const std::string& bin, int tidyExit = 0) {
  // Appended rather than overwritten, so two go calls leave two lines in the order they ran.
  std::string script = "pwd >>" + bin + "/go.pwd\n";
  // For `mod` the script ends here with the chosen status; for `build` the test fails and the
  // script goes on.
  script += "[ \"$1\" = mod ] && exit " + std::to_string(tidyExit) + "\n";
  // In `build -o site` the third argument is the output name. It is relative, so the file lands in
  // the folder go was started in.
  script += "[ \"$1\" = build ] && printf binary >\"$3\"";
  return {.script = script};
}

TEST(RunBuild, GeneratesCopiesAndCompilesInTheWorkFolder) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  bin.Add("go", fakeGo(bin.dir()));
  nolk::testing::ScopedPath path(bin.OnlyPathEnv());
  tmp.Write("site/index.html", "<h1>site</h1>");
  tmp.Write("site/css/app.css", "body{}");
  std::string work = tmp.Sub("proj");
  // A leftover of an earlier build; the last check of this test shows that the html folder is
  // emptied and not merged into.
  tmp.Write("proj/.nolk/build/app/html/stale.txt", "old");

  std::ostringstream out;
  auto st = RunBuild({.FromPath = tmp.path() + "/site", .WorkDir = work}, out);
  ASSERT_TRUE(st) << st.error().text();
  // The success line names the executable relative to the work folder, even though WorkDir is an
  // absolute path here.
  EXPECT_EQ(out.str(), "Starting build from path: " + tmp.path() +
                           "/site\n"
                           "Generating application from template...\n"
                           "Copying application files...\n"
                           "Compiling application...\n"
                           "\nBuild successful! Executable created at: .nolk/build/app/site\n");
  std::string app = work + "/.nolk/build/app";
  EXPECT_THAT(bin.Calls("go"),
              ElementsAre(ElementsAre("mod", "tidy"), ElementsAre("build", "-o", "site")));
  // One line for each of the two go calls, both started in the app folder.
  EXPECT_EQ(nolk::testing::ReadFile(bin.dir() + "/go.pwd"), app + "\n" + app + "\n");
  EXPECT_EQ(nolk::testing::ReadFile(app + "/html/css/app.css"), "body{}");
  EXPECT_EQ(nolk::testing::ReadFile(app + "/site"), "binary");
  // The expected module line ends in CR LF, so a change in the template's line ends shows up here.
  EXPECT_THAT(nolk::testing::ReadFile(app + "/go.mod"), StartsWith("module site\r\n"));
  EXPECT_FALSE(std::filesystem::exists(app + "/html/stale.txt"));
}

TEST(RunBuild, Failures) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // With status 1 for `mod`, the run stops at the tidy step and the build step is not reached.
  bin.Add("go", fakeGo(bin.dir(), 1));
  nolk::testing::FakeBin nogo(tmp.Sub("nogo"));
  tmp.Write("site/index.html", "<p>");
  tmp.Write("file.txt", "x");
  std::string work = tmp.Sub("proj");
  std::string kept = tmp.Sub("kept");
  // This source lies in the folder a build empties, so accepting it would delete the files before
  // they are copied.
  tmp.Write("kept/.nolk/build/app/html/index.html", "<kept>");
  struct Case {
    const char* desc;
    std::string from;
    std::string work;
    std::string path;
    std::string want;
  } cases[] = {
      {"missing path", tmp.path() + "/gone", work, bin.dir(),
       "invalid path specified: stat " + tmp.path() + "/gone: no such file or directory"},
      {"a file", tmp.path() + "/file.txt", work, bin.dir(), "path specified must be a directory"},
      {"inside the app folder", kept + "/.nolk/build/app/html", kept, bin.dir(),
       "path specified must not lie inside .nolk/build/app"},
      {"go fails", tmp.path() + "/site", work, bin.dir(), "go mod tidy failed: exit status 1"},
      {"no go", tmp.path() + "/site", work, nogo.dir(),
       "go mod tidy failed: exec: \"go\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    nolk::testing::ScopedPath path(c.path);
    std::ostringstream out;
    auto st = RunBuild({.FromPath = c.from, .WorkDir = c.work}, out);
    ASSERT_FALSE(st) << c.desc;
    EXPECT_EQ(st.error().text(), c.want) << c.desc;
    // The starting line is printed before the source is checked, so refused sources have it too.
    EXPECT_THAT(out.str(), StartsWith("Starting build from path: " + c.from + "\n")) << c.desc;
  }
  // The refused source was left alone.
  EXPECT_EQ(nolk::testing::ReadFile(kept + "/.nolk/build/app/html/index.html"), "<kept>");
}

TEST(RunPwaBuild, APageWithoutManifestBuildsPwaApp) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  bin.Add("go", fakeGo(bin.dir()));
  nolk::testing::ScopedPath path(bin.OnlyPathEnv());
  nolk::testing::HttpServer server;
  server.On("GET", "/", {.body = "<h1>hello</h1>", .content_type = "text/html"});
  server.Start();
  // The downloads get a folder of their own, so whatever is listed there afterwards comes from
  // this run.
  std::string downloads = tmp.Sub("tmp");
  std::string work = tmp.Sub("proj");

  std::ostringstream out;
  auto st = RunPwaBuild({.URL = server.Url() + "/", .WorkDir = work, .TempDir = downloads}, out);
  ASSERT_TRUE(st) << st.error().text();
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(downloads))
    kept.push_back(e.path().string());
  // One entry, still present after the build, shows that the download folder is not cleaned up.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_THAT(kept[0], StartsWith(downloads + "/nolk-pwa-build-"));
  EXPECT_THAT(out.str(),
              StartsWith("Starting PWA build from URL: " + server.Url() +
                         "/\nDownloading PWA to temporary directory: " + kept[0] + "\n"));
  EXPECT_THAT(out.str(), HasSubstr("Executable created at: .nolk/build/app/pwa-app\n"));
  EXPECT_EQ(nolk::testing::ReadFile(work + "/.nolk/build/app/html/index.html"), "<h1>hello</h1>");
  EXPECT_EQ(nolk::testing::ReadFile(kept[0] + "/index.html"), "<h1>hello</h1>");
}

}  // namespace
}  // namespace nolk::webapp
