/*
 * Checks what extractTemplate and copyTree leave on disk, working in temporary folders. The tree
 * helper lists a folder so that a test can compare the complete result, unexpected entries
 * included. File contents, permission bits and error texts are checked on their own.
 */
#include "webapp/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "webapp/tmpl/gui.h"
#include "testing/kit.h"

namespace nolk::webapp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Paths are relative to root, with a slash after folders. Directory iteration has no fixed order,
// so the list is sorted, which puts html/ before html/.gitkeep.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = e.path().string().substr(root.size() + 1);
    out.push_back(e.is_directory() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WebappExtractTemplate, TheDesktopAppTemplate) {
  nolk::testing::TempDir tmp;
  base::TemplateData data;
  data.Set("AppName", "site");
  std::string dest = tmp.path() + "/app";
  auto st = extractTemplate(tmpl::GuiTemplate(), dest, data);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_THAT(tree(dest), ElementsAre("go.mod", "html/", "html/.gitkeep", "html/.placeholder", "main.go"));
  EXPECT_EQ(nolk::testing::ReadFile(dest + "/go.mod"),
            "module site\r\n\r\ngo 1.21\r\n\r\nrequire github.com/wailsapp/wails/v3 v3.0.0-alpha.8\r\n");
  std::string main = nolk::testing::ReadFile(dest + "/main.go");
  EXPECT_THAT(main, HasSubstr("\t\tName:        \"site\",\r\n"));
  EXPECT_THAT(main, HasSubstr("\t\tDescription: \"A web application enclaved by Nolk.\",\r\n"));
  EXPECT_THAT(main, HasSubstr("//go:embed all:html\r\n"));
  // Every line, the last included, ends in CR LF.
  for (const char* f : {"/go.mod", "/main.go", "/html/.placeholder"}) {
    std::string text = nolk::testing::ReadFile(dest + f);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << f;
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << f << " at " << i;
      }
    }
  }
  // Empty, and therefore left out of the line-ending loop above.
  EXPECT_EQ(nolk::testing::ReadFile(dest + "/html/.gitkeep"), "");
}

// Without AppName the rendering must fail and its error must name the field, instead of a module
// with a gap in its name being written.
TEST(WebappExtractTemplate, MissingFieldFails) {
  nolk::testing::TempDir tmp;
  auto st = extractTemplate(tmpl::GuiTemplate(), tmp.path() + "/app", base::TemplateData{});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), HasSubstr("AppName"));
}

TEST(WebappCopyTree, ReproducesTheFolderAndSkipsOne) {
  nolk::testing::TempDir tmp;
  tmp.Write("src/index.html", "<p>");
  tmp.Write("src/css/app.css", "body{}");
  tmp.Write("src/.hidden", "h");
  tmp.Write("src/skip/me.txt", "x");
  ::chmod((tmp.path() + "/src/css").c_str(), 0700);
  // copyTree compares resolved paths, so the folder to skip is resolved first; the temporary
  // folder itself may be reached through a link.
  char real[PATH_MAX];
  ASSERT_NE(::realpath((tmp.path() + "/src/skip").c_str(), real), nullptr);
  auto st = copyTree(tmp.path() + "/src", tmp.path() + "/out/html", real);
  ASSERT_TRUE(st) << st.error().text();
  // Neither skip/ nor the file in it is listed, while the hidden file is.
  EXPECT_THAT(tree(tmp.path() + "/out/html"), ElementsAre(".hidden", "css/", "css/app.css", "index.html"));
  EXPECT_EQ(nolk::testing::ReadFile(tmp.path() + "/out/html/css/app.css"), "body{}");
  struct stat st2 {};
  ASSERT_EQ(::stat((tmp.path() + "/out/html/css").c_str(), &st2), 0);
  // The source folder was set to 0700 above, so a fixed mode such as the 0755 of extractTemplate
  // would not match.
  EXPECT_EQ(st2.st_mode & 0777, 0700u);
}

TEST(WebappCopyTree, SpecialFilesFailInsteadOfHanging) {
  nolk::testing::TempDir tmp;
  tmp.Write("src/a.txt", "a");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((tmp.path() + "/src/pipe").c_str(), 0644), 0);
  auto st = copyTree(tmp.path() + "/src", tmp.path() + "/out", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "read " + tmp.path() + "/src/pipe: not a regular file");
}

}  // namespace
}  // namespace nolk::webapp
