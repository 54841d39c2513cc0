/*
 * Checks the manifest search, address resolution and asset path rules on literal inputs, then
 * whole downloads against a loopback server. The table tests need no network or disk. The download
 * tests share a fixture that gives each test its own temporary folder and server; replies are
 * registered with On, Start binds the port, and run then performs one download and returns its
 * printed output. Results are judged from three sides: the status, the progress lines, and the
 * files or recorded requests left behind.
 */
#include "webapp/pwa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "testing/kit.h"
#include "webapp/http.h"

namespace nolk::webapp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each row isolates one rule of the tag scan. For example, in the row with a repeated attribute
// the later rel turns "icon" into "manifest" and the later href turns a.json into b.json, so the
// link counts and yields b.json.
TEST(FindManifestHref, ScansTagsAsABrowserWould) {
  struct Case {
    const char* desc;
    const char* html;
    // nullopt means that no usable link was found, which differs from an empty text: an empty href
    // leaves an earlier result standing.
    std::optional<std::string> want;
  } cases[] = {
      {"plain", R"(<html><head><link rel="manifest" href="/m.json"></head></html>)", "/m.json"},
      {"the last of two wins", R"(<link rel="manifest" href="a.json"><link rel="manifest" href="b.json">)",
       "b.json"},
      {"rel is case-sensitive", R"(<link rel="Manifest" href="a.json">)", std::nullopt},
      {"rel is one word", R"(<link rel="manifest icon" href="a.json">)", std::nullopt},
      {"the later of a repeated attribute",
       R"(<link rel="icon" rel="manifest" href="a.json" href="b.json">)", "b.json"},
      {"tag and attribute names in any case, other quoting", "<LINK REL=manifest HREF='x.json'/>",
       "x.json"},
      {"character references", R"(<link rel="&#109;anifest" href="m.json?a=1&amp;b=2">)",
       "m.json?a=1&b=2"},
      {"an empty href keeps the earlier link", "<link rel=manifest href=a><link rel=manifest href=\"\">",
       "a"},
      {"commented out", R"(<!-- <link rel="manifest" href="c.json"> -->)", std::nullopt},
      {"after a comment", R"(<!-- x --><link rel="manifest" href="d.json">)", "d.json"},
      {"inside script text", R"(<script>var s = '<link rel="manifest" href="s.json">';</script>)",
       std::nullopt},
      {"after script", R"(<script>if (a<b) {}</SCRIPT ><link rel=manifest href=e.json>)", "e.json"},
      {"a quoted > inside another tag", R"(<a title="x>y"><link rel=manifest href=z.json>)", "z.json"},
      {"an unfinished tag is dropped", "<link rel=manifest href=x.json", std::nullopt},
      {"inside a template element", "<template><link rel=manifest href=t.json></template>", "t.json"},
      {"no link at all", "<p>hello</p>", std::nullopt},
  };
  // EXPECT lets the remaining rows run after a mismatch, and desc tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(findManifestHref(c.html), c.want) << c.desc;
}

// The last path element of the page is dropped before joining: /app/index.html plus
// static/manifest.json gives /app/static/manifest.json.
TEST(FindManifestURL, ResolvesAgainstThePage) {
  auto url = findManifestURL(R"(<link rel="manifest" href="static/manifest.json">)",
                             "http://127.0.0.1:8080/app/index.html");
  // ASSERT ends the test here on failure, so the next line reads *url only from a successful
  // result. The streamed error text is evaluated only when the check fails.
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(*url, "http://127.0.0.1:8080/app/static/manifest.json");
  auto none = findManifestURL("<p>", "http://127.0.0.1:8080/");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no <link rel=\"manifest\"> tag found");
}

// The manifest sits in /static/, so "./" becomes /static/ and icons/a.png lands below it, while
// "/top.png" goes back to the root. Of the six icon entries the string, the numeric src and the
// object without src yield nothing; with the start page that leaves four addresses, in manifest
// order and with the repeated icon kept.
TEST(CollectAssets, ResolvesAgainstTheManifestAddress) {
  auto manifest = nlohmann::json::parse(R"({
    "start_url": "./",
    "icons": [
      {"src": "icons/a.png"},
      {"src": "/top.png"},
      "not an object",
      {"src": 7},
      {"sizes": "any"},
      {"src": "icons/a.png"}
    ]
  })");
  EXPECT_THAT(collectAssets(manifest, "http://h:1/static/manifest.json"),
              ElementsAre("http://h:1/static/", "http://h:1/static/icons/a.png", "http://h:1/top.png",
                          "http://h:1/static/icons/a.png"));
  // Values of the wrong type, a number for start_url and an object for icons, count as absent
  // rather than raising an error.
  EXPECT_TRUE(collectAssets(nlohmann::json::parse(R"({"start_url": 1, "icons": {}})"), "http://h/").empty());
}

// The rows fix the order of work: query and fragment go first, then the path is decoded, then
// checked. "..%2f..%2f" shows no separate ".." element until it is decoded, so checking the raw
// path would let it through.
TEST(AssetPath, StaysBelowTheDestination) {
  const std::string dest = "/tmp/nolk-pwa-build-x";
  struct Case {
    const char* url;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"http://h/static/icons/a.png", "/tmp/nolk-pwa-build-x/static/icons/a.png"},
      {"http://h/a%20b.png?v=2#top", "/tmp/nolk-pwa-build-x/a b.png"},
      {"http://h/", "/tmp/nolk-pwa-build-x"},
      {"http://h//double//slash.png", "/tmp/nolk-pwa-build-x/double/slash.png"},
      {"http://h/%2e%2e/%2e%2e/etc/passwd", nullptr},
      {"http://h/static/..%2f..%2f..%2fescape", nullptr},
      {"http://h/a%00.png", nullptr},
  };
  for (const auto& c : cases) {
    auto got = assetPath(c.url, dest);
    if (c.want) {
      // A failed ASSERT leaves the whole test, not just this row, because *got must not be read
      // from a refused path.
      ASSERT_TRUE(got) << c.url << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.url;
    } else {
      // *got is evaluated only when this check fails, and then got does hold a path.
      EXPECT_FALSE(got) << c.url << " gave " << *got;
    }
  }
}

// The test framework builds a new fixture for each test, so files, replies and recorded requests
// never carry over from one test to another.
class PwaDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The download folder sits one level down, so a write outside it would show.
    dest = tmp.Sub("out/dl");
  }
  // Returns the printed text and hands the status back through st, so a test can check both from
  // one download.
  std::string run(const std::string& url, Status* st) {
    std::ostringstream out;
    *st = downloadPWA(url, dest, out);
    return out.str();
  }
  // Lists regular files below out, one level above the download folder, so a stray file beside dl
  // would appear in the list too.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path() + "/out")) {
      // The 5 skips "/out/" after the temporary path, leaving names such as dl/index.html.
      if (e.is_regular_file()) out.push_back(e.path().string().substr(tmp.path().size() + 5));
    }
    // Directory iteration has no fixed order; sorting makes the exact comparisons stable.
    std::sort(out.begin(), out.end());
    return out;
  }
  nolk::testing::TempDir tmp;
  // Declared after tmp and so destroyed before it: the server has stopped by the time the folder
  // is removed.
  nolk::testing::HttpServer server;
  std::string dest;
};

// The manifest's href starts at the root, so it resolves to /static/manifest.json, and relative
// icon addresses resolve below /static/.
const char* kPage = R"(<html><head>
<link rel="manifest" href="/static/manifest.json">
</head><body>hi</body></html>)";

// Walks one download through each asset outcome: a saved icon, an icon answered with 404, a start
// page that maps to a folder, and a path that is refused.
TEST_F(PwaDownload, PageManifestAndAssets) {
  server.On("GET", "/", {.status = 200, .body = kPage, .content_type = "text/html", .headers = {}});
  server.On("GET", "/static/manifest.json",
            {.status = 200,
             .body = R"({"start_url": "/", "icons": [{"src": "icons/a.png"}, {"src": "icons/missing.png"},
                        {"src": "%2e%2e/%2e%2e/%2e%2e/escape.txt"}]})",
             .content_type = "application/json",
             .headers = {}});
  server.On("GET", "/static/icons/a.png", {.status = 200, .body = "PNG", .content_type = "image/png", .headers = {}});
  server.Start();
  // Url is read only after Start, because the port is 0 until the server is bound.
  const std::string base = server.Url();
  Status st;
  std::string out = run(base + "/", &st);
  ASSERT_TRUE(st) << st.error().text();
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The count must hold before lines are indexed. Four assets give only two warnings, framed by
  // the opening and closing lines.
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], "Found manifest: " + base + "/static/manifest.json");
  // The start page is the site root: the folder itself, which cannot be written.
  EXPECT_EQ(lines[1], "Warning: failed to download asset " + base + "/: open " + dest + ": is a directory");
  EXPECT_THAT(lines[2], StartsWith("Warning: failed to download asset " + base + "/static/%2e%2e/"));
  EXPECT_EQ(lines[3], "PWA download complete.");
  // The 404 body is saved under the icon's path, without a warning.
  EXPECT_THAT(files(), ElementsAre("dl/index.html", "dl/static/icons/a.png", "dl/static/icons/missing.png"));
  // "not found" is the body the test server sends for a path without a registered reply.
  EXPECT_EQ(nolk::testing::ReadFile(dest + "/static/icons/missing.png"), "not found");
  EXPECT_EQ(nolk::testing::ReadFile(dest + "/index.html"), kPage);
  // The refused asset was never asked for.
  for (const auto& r : server.Requests()) EXPECT_THAT(r.path, ::testing::Not(HasSubstr("escape")));
}

TEST_F(PwaDownload, PageWithoutManifestIsSavedAlone) {
  server.On("GET", "/", {.status = 200, .body = "<p>plain</p>", .content_type = "text/html", .headers = {}});
  server.Start();
  Status st;
  // Comparing the whole output also proves that neither the manifest line nor the completion line
  // is printed on this route.
  EXPECT_EQ(run(server.Url() + "/", &st),
            "Warning: no manifest file found. Proceeding with basic site download.\n");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_THAT(files(), ElementsAre("dl/index.html"));
}

TEST_F(PwaDownload, MalformedManifestFails) {
  server.On("GET", "/", {.status = 200, .body = kPage, .content_type = "text/html", .headers = {}});
  server.On("GET", "/static/manifest.json", {.status = 200, .body = "{\"icons\": [", .content_type = "application/json", .headers = {}});
  server.Start();
  Status st;
  run(server.Url() + "/", &st);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), StartsWith("failed to fetch or parse manifest: "));
  // The page itself was fetched successfully, so an empty folder shows that it is not written
  // before the manifest has been parsed.
  EXPECT_TRUE(files().empty());

  // Replaces the reply while the server is running. "[1]" is valid JSON, so this reaches the check
  // that the top level is an object.
  server.On("GET", "/static/manifest.json", {.status = 200, .body = "[1]", .content_type = "application/json", .headers = {}});
  run(server.Url() + "/", &st);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), StartsWith("failed to fetch or parse manifest: json: cannot unmarshal array"));

  // A manifest that is missing altogether answers 404 with a text body.
  server.On("GET", "/", {.status = 200, .body = R"(<link rel="manifest" href="/gone.json">)", .content_type = "text/html", .headers = {}});
  run(server.Url() + "/", &st);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), StartsWith("failed to fetch or parse manifest: "));
}

// The first half runs without a started server: the scheme is refused on its own. The second half
// reaches a file address through a redirect, and the error still names the address first asked
// for.
TEST_F(PwaDownload, OnlyHttpAndHttps) {
  Status st;
  run("file:///etc/passwd", &st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "failed to fetch URL file:///etc/passwd: Get \"file:///etc/passwd\": "
            "unsupported protocol scheme \"file\"");

  // Nor after a redirect.
  server.On("GET", "/", {.status = 302, .body = "", .content_type = "text/plain", .headers = {{"Location", "file:///etc/passwd"}}});
  server.Start();
  run(server.Url() + "/", &st);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().text(), StartsWith("failed to fetch URL " + server.Url() + "/: Get "));
  EXPECT_TRUE(files().empty());
}

TEST_F(PwaDownload, RedirectsAreBounded) {
  server.On("GET", "/loop", {.status = 302, .body = "", .content_type = "text/plain", .headers = {{"Location", "/loop"}}});
  server.Start();
  Status st;
  run(server.Url() + "/loop", &st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to fetch URL " + server.Url() + "/loop: Get \"" + server.Url() +
                                   "/loop\": stopped after 10 redirects");
  // One original request plus ten followed redirects make 11; the redirect in the eleventh answer
  // is not followed.
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST_F(PwaDownload, UnreachableServer) {
  Status st;
  run("http://127.0.0.1:1/", &st);
  ASSERT_FALSE(st);
  // Only the prefix is compared, since the rest describes the connection failure.
  EXPECT_THAT(st.error().text(), StartsWith("failed to fetch URL http://127.0.0.1:1/: Get \"http://127.0.0.1:1/\": "));
}

}  // namespace
}  // namespace nolk::webapp
