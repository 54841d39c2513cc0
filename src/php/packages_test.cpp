/*
 * Runs the link, unlink, list and update functions on real files in a temporary folder and
 * compares the resulting composer.json text exactly. Most tests write a project file, call a
 * function, then check both the printed lines and the file. Where composer is installed, it also
 * validates several of the written files; the update test puts a fake composer on the PATH
 * instead.
 */
#include "php/packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using ::testing::HasSubstr;

// The project folder starts without a composer.json, so a test has to call SetComposer before it
// can link anything. Printed lines gather in out_ over all calls of one test unless it is cleared.
class PackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = tmp_.Sub("app");
    pkg_ = tmp_.Sub("pkg");
    tmp_.Write("pkg/composer.json", R"({"name":"acme/pkg","version":"1.2.0"})");
  }
  std::string Composer() { return nolk::testing::ReadFile(app_ + "/composer.json"); }
  // composer itself accepts the file nolk wrote; checked where composer is installed.
  void ExpectComposerAccepts(const std::string& when) {
    // Static, so the PATH is searched once per test run and not for every check.
    static const auto composer = proc::LookPath("composer");
    if (!composer) return;
    proc::Options o;
    // The two switches keep composer from failing a file for lacking what publishing needs, such
    // as a name, or for a lock file that does not match.
    o.argv = {*composer, "validate", "--no-check-publish", "--no-check-lock", "composer.json"};
    o.dir = app_;
    // A home of its own keeps the user's composer settings out of the result.
    o.env = {{"COMPOSER_HOME", tmp_.path() + "/composer-home"}};
    // Composer's complaints go into c.out, which the failure message prints.
    o.err = proc::Output::kMerge;
    auto c = proc::Run(o);
    EXPECT_TRUE(c.ok()) << when << ": " << c.ErrorText() << "\n" << c.out << Composer();
  }
  void SetComposer(const std::string& text) { tmp_.Write("app/composer.json", text); }

  nolk::testing::TempDir tmp_;
  std::string app_, pkg_;
  std::ostringstream out_;
};

TEST_F(PackagesTest, LinkAddsAnAbsolutePathRepositoryAndSortsKeys) {
  SetComposer(
      R"({"require":{"php":"^8.2","z/z":"1.0"},"name":"acme/app","config":{"b":1.50,"a":"x\u00e9"},"empty":{},"list":[]})");
  // Relative paths are taken against the working folder (see tests/cli/php_packages_link.sh).
  auto st = LinkPackages(app_, {pkg_ + "/../pkg"}, out_);
  ASSERT_TRUE(st) << st.error().text();
  ExpectComposerAccepts("a link");
  EXPECT_EQ(out_.str(), "Linked: acme/pkg -> " + pkg_ + "\n");
  EXPECT_EQ(Composer(),
            "{\n"
            "    \"config\": {\n"
            "        \"b\": 1.50,\n"
            "        \"a\": \"x\\u00e9\"\n"
            "    },\n"
            "    \"empty\": {},\n"
            "    \"list\": [],\n"
            "    \"name\": \"acme/app\",\n"
            "    \"repositories\": [\n"
            "        {\n"
            "            \"type\": \"path\",\n"
            "            \"url\": \"" +
                pkg_ +
                "\",\n"
                "            \"options\": {\n"
                "                \"symlink\": true\n"
                "            }\n"
                "        }\n"
                "    ],\n"
                "    \"require\": {\n"
                "        \"php\": \"^8.2\",\n"
                "        \"z/z\": \"1.0\"\n"
                "    }\n"
                "}\n");
}

// The second argument ends in "/.", which cleaning removes, so it equals the entry added just
// before it in the same call.
TEST_F(PackagesTest, LinkPrintsAndSkipsTheSameURL) {
  SetComposer(R"({"name":"acme/app"})");
  ASSERT_TRUE(LinkPackages(app_, {pkg_, pkg_ + "/."}, out_));
  EXPECT_EQ(out_.str(), "Linked: acme/pkg -> " + pkg_ + "\n");
  std::string once = Composer();
  ASSERT_TRUE(LinkPackages(app_, {pkg_}, out_));
  // The stream was not cleared, so the unchanged text shows that the second call printed nothing.
  EXPECT_EQ(out_.str(), "Linked: acme/pkg -> " + pkg_ + "\n");
  // Rewriting a file that is already in this layout must not change a byte.
  EXPECT_EQ(Composer(), once);
}

// Urls are compared as text, so "../pkg" and the absolute path count as two entries even though
// both may lead to one folder.
TEST_F(PackagesTest, RelativeURLIsAnotherLink) {
  SetComposer(R"({"repositories":[{"type":"path","url":"../pkg"}]})");
  ASSERT_TRUE(LinkPackages(app_, {pkg_}, out_));
  auto list = ListLinkedPackages(app_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
}

TEST_F(PackagesTest, FailuresLeaveTheFileAlone) {
  // The blank after the comma and the bare <b> would both change in a rewrite, so equality proves
  // that nothing was written.
  const std::string original = R"({"name":"acme/app", "x": "<b>"})";
  SetComposer(original);
  std::string bare = tmp_.Sub("bare");
  // The good package comes first on purpose: its line is printed before the second one fails, yet
  // its entry is not saved.
  auto st = LinkPackages(app_, {pkg_, bare}, out_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "not a PHP package (missing composer.json): " + bare);
  EXPECT_EQ(out_.str(), "Linked: acme/pkg -> " + pkg_ + "\n");
  EXPECT_EQ(Composer(), original);

  tmp_.Write("noname/composer.json", R"({"version":"1"})");
  auto noName = LinkPackages(app_, {tmp_.path() + "/noname"}, out_);
  ASSERT_FALSE(noName);
  EXPECT_EQ(noName.error().text(), "failed to get package info from " + tmp_.path() +
                                       "/noname: package name not found in composer.json");
  EXPECT_EQ(Composer(), original);

  // An object keyed by name is valid JSON but not the list the code works on, so all three
  // operations must refuse it rather than lose the entry.
  SetComposer(R"({"repositories":{"local":{"type":"path","url":"../pkg"}}})");
  for (auto result : {LinkPackages(app_, {pkg_}, out_), UnlinkPackages(app_, {"x"}, out_)}) {
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().text(), ::testing::StartsWith("failed to parse repositories: "));
  }
  auto list = ListLinkedPackages(app_);
  ASSERT_FALSE(list);
  EXPECT_THAT(list.error().text(), ::testing::StartsWith("failed to parse repositories: "));
  EXPECT_EQ(Composer(), R"({"repositories":{"local":{"type":"path","url":"../pkg"}}})");

  // Here the project itself lacks the file, which gives a message different from that for a
  // package.
  std::string notPHP = tmp_.Sub("nophp");
  auto np = LinkPackages(notPHP, {pkg_}, out_);
  ASSERT_FALSE(np);
  EXPECT_EQ(np.error().text(), "not a PHP project (missing composer.json)");
}

TEST_F(PackagesTest, UnlinkByNameURLOrLastElement) {
  tmp_.Write("other/composer.json", R"({"name":"acme/other"})");
  const std::string other = tmp_.path() + "/other";
  // Each round needs the full list again, because the unlink before it rewrote the file.
  auto compose = [&] {
    SetComposer(
        R"({"repositories":[{"type":"vcs","url":"https://git.example/x"},)"
        R"({"type":"path","url":")" +
        pkg_ + R"("},{"type":"path","url":")" + other +
        R"(","options":{"symlink":true,"reference":"none"}},{"type":"composer","url":"https://repo.example","only":["a/*"]}]})");
  };
  for (const std::string& name : {std::string("acme/pkg"), pkg_, std::string("pkg")}) {
    compose();
    out_.str("");
    // The name that matches nothing must not cause an error or a line of output.
    ASSERT_TRUE(UnlinkPackages(app_, {name, "nothing/here"}, out_));
    ExpectComposerAccepts("an unlink by " + name);
    // A match on the package name prints that name; a match on the url or its last element prints
    // the url.
    EXPECT_EQ(out_.str(), name == "acme/pkg" ? "Unlinked: acme/pkg\n" : "Unlinked: " + pkg_ + "\n");
    std::string text = Composer();
    // The quotes make this look for the exact url.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("\"" + pkg_ + "\"")));
    EXPECT_THAT(text, HasSubstr("\"url\": \"https://git.example/x\""));
    EXPECT_THAT(text, HasSubstr("\"only\": [\n                \"a/*\"\n            ]"));
    // An entry that stays keeps its own order of keys.
    EXPECT_THAT(text, HasSubstr("\"symlink\": true,\n                \"reference\": \"none\""));
    // The vcs entry keeps its place ahead of the remaining path entry.
    EXPECT_LT(text.find("git.example"), text.find(other));
  }

  // With its only entry removed, the "repositories" key must vanish instead of staying as an empty
  // list.
  SetComposer(R"({"name":"acme/a","repositories":[{"type":"path","url":")" + pkg_ + R"("}]})");
  ASSERT_TRUE(UnlinkPackages(app_, {"acme/pkg"}, out_));
  EXPECT_EQ(Composer(), "{\n    \"name\": \"acme/a\"\n}\n");
  ExpectComposerAccepts("the last unlink");
}

// These entries hold what the decoded fields cannot express: one has neither type nor url, one has
// url ahead of type and an extra key, and one has a nested package. They come through only because
// their raw text is written back.
TEST_F(PackagesTest, EntriesNeitherAddedNorRemovedStayAsTheyWere) {
  SetComposer(R"({"repositories":[{"packagist.org":false},)"
              R"({"url":"https://git.example/x","type":"vcs","no-api":true},)"
              R"({"type":"package","package":{"name":"a/b","version":"1.0"}}]})");
  ASSERT_TRUE(LinkPackages(app_, {pkg_}, out_));
  ExpectComposerAccepts("a link beside kept entries");
  // Ends before the closing bracket of the list, so the same text serves for the file with the new
  // entry and for the file after it is removed.
  const std::string kept =
      "{\n"
      "    \"repositories\": [\n"
      "        {\n"
      "            \"packagist.org\": false\n"
      "        },\n"
      "        {\n"
      "            \"url\": \"https://git.example/x\",\n"
      "            \"type\": \"vcs\",\n"
      "            \"no-api\": true\n"
      "        },\n"
      "        {\n"
      "            \"type\": \"package\",\n"
      "            \"package\": {\n"
      "                \"name\": \"a/b\",\n"
      "                \"version\": \"1.0\"\n"
      "            }\n"
      "        }";
  EXPECT_EQ(Composer(), kept +
                            ",\n"
                            "        {\n"
                            "            \"type\": \"path\",\n"
                            "            \"url\": \"" +
                            pkg_ +
                            "\",\n"
                            "            \"options\": {\n"
                            "                \"symlink\": true\n"
                            "            }\n"
                            "        }\n"
                            "    ]\n"
                            "}\n");
  ASSERT_TRUE(UnlinkPackages(app_, {"acme/pkg"}, out_));
  EXPECT_EQ(Composer(), kept + "\n    ]\n}\n");
  ExpectComposerAccepts("an unlink beside kept entries");
}

TEST_F(PackagesTest, NestingBeyondTheLimitIsRefusedAndLeavesTheFileAlone) {
  // The object is one level and the arrays make up the rest: nested(10001) has 10000 arrays in one
  // object, one level above the limit of 10000.
  auto nested = [](int levels, const std::string& inner = "") {
    return R"({"extra":)" + std::string(levels - 1, '[') + inner + std::string(levels - 1, ']') +
           "}";
  };
  struct {
    const char* desc;
    std::string text;
    bool ok;
  } cases[] = {
      {"one level too many", nested(10001), false},
      {"far too many", nested(200000), false},
      {"within the limit", nested(40), true},
      {"brackets inside a string do not nest", nested(2, "\"" + std::string(20000, '[') + "\""),
       true},
  };
  for (const auto& tc : cases) {
    SetComposer(tc.text);
    auto st = LinkPackages(app_, {pkg_}, out_);
    EXPECT_EQ(static_cast<bool>(st), tc.ok) << tc.desc;
    if (tc.ok) ExpectComposerAccepts(tc.desc);
    // The checks below are for refused files, which must still hold their original text.
    if (tc.ok) continue;
    EXPECT_EQ(st.error().text(), "failed to parse composer.json: exceeded max depth") << tc.desc;
    EXPECT_EQ(Composer(), tc.text) << tc.desc;
  }
}

// The second folder does not exist, so its name falls back to the last path element, and the vcs
// entry is left out, which makes two results out of three.
TEST_F(PackagesTest, ListNamesAndVersions) {
  SetComposer(R"({"repositories":[{"type":"path","url":")" + pkg_ +
              R"("},)"
              R"({"type":"path","url":"/nowhere/lib-x"},{"type":"vcs","url":"https://x"}]})");
  // Replaces the file from SetUp with one that has no version, which must be listed as empty and
  // not as an error.
  tmp_.Write("pkg/composer.json", R"({"name":"acme/pkg"})");
  auto list = ListLinkedPackages(app_);
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Name, "acme/pkg");
  EXPECT_EQ((*list)[0].Version, "");
  EXPECT_EQ((*list)[0].Path, pkg_);
  EXPECT_EQ((*list)[1].Name, "lib-x");
  EXPECT_EQ((*list)[1].Path, "/nowhere/lib-x");
}

// The U+2028 bytes sit in an ordinary literal because raw strings do not interpret \x. Escapes
// already in the value stay as they are, the bare characters among them are escaped, and é passes
// through.
TEST(EncodeComposerJSONTest, GoEscapes) {
  internal::RawComposer raw = {{"a&b", R"("<tag> & \"q\" \u003c é)"
                                       "\xE2\x80\xA8"
                                       R"(")"},
                               {"n", "[1, 2e3, {\"k\" : null}]"}};
  EXPECT_EQ(internal::encodeComposerJSON(raw),
            "{\n"
            "    \"a\\u0026b\": \"\\u003ctag\\u003e \\u0026 \\\"q\\\" \\u003c é\\u2028\",\n"
            "    \"n\": [\n"
            "        1,\n"
            "        2e3,\n"
            "        {\n"
            "            \"k\": null\n"
            "        }\n"
            "    ]\n"
            "}\n");
  // An empty map takes the short form on one line.
  EXPECT_EQ(internal::encodeComposerJSON({}), "{}\n");
}

TEST_F(PackagesTest, UpdateRunsComposer) {
  // An empty object is enough, since updating checks only that the project has a composer.json.
  SetComposer("{}");
  nolk::testing::FakeBin bin(tmp_.Sub("bin"));
  // The fake records its working folder, which the last check compares with the project's.
  bin.Add("composer", {.script = "pwd >" + tmp_.path() + "/cwd"});
  nolk::testing::ScopedPath path(bin.dir() + ":/usr/bin:/bin");
  auto all = UpdatePackages(app_, {});
  auto some = UpdatePackages(app_, {"acme/pkg"});
  // From here on the fake fails, to show that composer's exit status reaches the caller as an
  // error.
  bin.Add("composer", {.exit_code = 2});
  auto failed = UpdatePackages(app_, {});
  ASSERT_TRUE(all);
  ASSERT_TRUE(some);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "exit status 2");
  auto calls = bin.Calls("composer");
  // The failed run counts as a call too.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"update"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"update", "acme/pkg"}));
  EXPECT_EQ(nolk::testing::ReadFile(tmp_.path() + "/cwd"), app_ + "\n");
}

}  // namespace
}  // namespace nolk::php
