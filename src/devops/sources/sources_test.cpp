/*
 * Tests both image sources through their public interface. The CDN tests download from a real HTTP
 * server on the loopback address, and the GitHub tests run a fake gh script found through PATH,
 * whose recorded arguments are checked. Besides the successful path they cover what a failed
 * download leaves behind: the image already installed must survive, and no partial file may count
 * as one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "devops/sources/source.h"
#include "testing/kit.h"

namespace nolk::devops::sources {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kName = "nolk-devops-test-amd64.qcow2";

// A loopback server of our own: the kit's always announces a length, and
// one test needs a chunked reply.
class Server {
 public:
  // Binding happens before the thread starts, so the port is known at once; the constructor then
  // waits until the server runs, so a test can send its request straight away.
  Server() {
    port_ = srv_.bind_to_any_port("127.0.0.1");
    th_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping makes the listening call return, which lets join finish. Destroying a thread that is
  // still joinable would end the process.
  ~Server() {
    srv_.stop();
    th_.join();
  }
  httplib::Server& srv() { return srv_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread th_;
};

// Records each progress call as (bytes so far, total). The function from fn() points back to this
// object, so the object must outlive the download.
struct Calls {
  std::vector<std::pair<int64_t, int64_t>> v;
  Progress fn() {
    return [this](int64_t a, int64_t b) { v.emplace_back(a, b); };
  }
};

TEST(CDNSource, AvailableOnlyWithAnAddressAndAlwaysLatest) {
  EXPECT_FALSE(NewCDNSource({.ImageName = kName})->Available());
  // Nothing needs to listen on this port: Available looks only at whether an address is set, and
  // LatestVersion returns a fixed text.
  auto s = NewCDNSource({.CDNURL = "http://127.0.0.1:1", .ImageName = kName});
  EXPECT_TRUE(s->Available());
  EXPECT_EQ(s->Name(), "cdn");
  auto v = s->LatestVersion({});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "latest");
}

TEST(CDNSource, StreamsTheImageWithItsAnnouncedLength) {
  // Declared before the server, because the handler refers to it and runs on the server's thread.
  std::string body(100000, 'x');
  Server s;
  // The address given below ends in /img, and the source adds a slash and the image name to it.
  s.srv().Get(std::string("/img/") + kName, [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(body, "application/octet-stream");
  });
  testing::TempDir tmp;
  std::string folder = tmp.Sub("a/b");  // made with its parents
  Calls calls;
  auto st = NewCDNSource({.CDNURL = s.Url() + "/img", .ImageName = kName})
                ->Download({}, folder, calls.fn());
  ASSERT_TRUE(st) << st.error().text();
  auto got = base::ReadFile(folder + "/" + kName);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, body);
  ASSERT_FALSE(calls.v.empty());
  EXPECT_EQ(calls.v.back().first, 100000);
  int64_t last = 0;
  // Each call must raise the count, by 32768 bytes at most. Three such blocks make 98304, so
  // 100000 bytes take at least four calls.
  for (auto [so_far, total] : calls.v) {
    EXPECT_EQ(total, 100000);
    EXPECT_GT(so_far, last);
    EXPECT_LE(so_far - last, 32768);  // blocks of at most 32 KiB
    last = so_far;
  }
  // The partial file was renamed to the image, so its old name must be gone.
  EXPECT_FALSE(base::Exists(folder + "/" + kName + ".partial"));
}

TEST(CDNSource, ReplyWithoutLengthGivesMinusOneTotal) {
  Server s;
  s.srv().Get(std::string("/") + kName, [](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("application/octet-stream",
                                   [](size_t off, httplib::DataSink& sink) {
                                     if (off >= 300) {
                                       sink.done();
                                       return true;
                                     }
                                     sink.write(std::string(100, 'y').data(), 100);
                                     return true;
                                   });
  });
  testing::TempDir tmp;
  Calls calls;
  auto st =
      NewCDNSource({.CDNURL = s.Url(), .ImageName = kName})->Download({}, tmp.path(), calls.fn());
  ASSERT_TRUE(st) << st.error().text();
  ASSERT_FALSE(calls.v.empty());
  for (auto [so_far, total] : calls.v) EXPECT_EQ(total, -1);
  EXPECT_EQ(calls.v.back().first, 300);
  EXPECT_EQ(*base::ReadFile(tmp.path() + "/" + kName), std::string(300, 'y'));
}

TEST(CDNSource, NotFoundKeepsTheInstalledImage) {
  Server s;
  s.srv().Get(std::string("/") + kName, [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    // The 404 has a body on purpose: its text must not end up in the image file.
    r.set_content("no such image", "text/plain");
  });
  testing::TempDir tmp;
  tmp.Write(kName, "old image");
  // Also covers an empty progress function, which the source must check before calling.
  auto st = NewCDNSource({.CDNURL = s.Url(), .ImageName = kName})->Download({}, tmp.path(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "cdn.Download: HTTP 404");
  EXPECT_EQ(*base::ReadFile(tmp.path() + "/" + kName), "old image");
}

TEST(CDNSource, UnreachableServerIsWrapped) {
  testing::TempDir tmp;
  auto st = NewCDNSource({.CDNURL = "http://127.0.0.1:1", .ImageName = kName})
                ->Download({}, tmp.path(), {});
  ASSERT_FALSE(st);
  // Only the prefix is compared, as the rest of the message depends on how the connection fails.
  EXPECT_THAT(st.error().text(), HasSubstr("cdn.Download: "));
  EXPECT_FALSE(base::Exists(tmp.path() + "/" + kName));
}

TEST(CDNSource, EmptyBodyStillMakesTheFile) {
  Server s;
  s.srv().Get(std::string("/") + kName, [](const httplib::Request&, httplib::Response& r) {
    r.set_content("", "application/octet-stream");
  });
  testing::TempDir tmp;
  // No piece of data may arrive for an empty body, so Download has to open the partial file itself
  // before it commits.
  ASSERT_TRUE(NewCDNSource({.CDNURL = s.Url(), .ImageName = kName})->Download({}, tmp.path(), {}));
  EXPECT_TRUE(base::IsFile(tmp.path() + "/" + kName));
}

// gh fakes: the test process's PATH leads to them.
class GitHubSourceTest : public ::testing::Test {
 protected:
  // Puts the folder of fakes on PATH, where the source looks for gh.
  void SetUp() override { env_.Set("PATH", bin_.PathEnv()); }
  std::unique_ptr<ImageSource> src() {
    return NewGitHubSource({.GitHubRepo = "brennik/nolk-images", .ImageName = kName});
  }

  testing::TempDir tmp_;
  // Needs tmp_ to be built already, so it must stay below it.
  testing::FakeBin bin_{tmp_.Sub("bin")};
  testing::ScopedEnv env_;
};

TEST_F(GitHubSourceTest, AvailableWhenLoggedIn) {
  bin_.Add("gh", {.stdout_text = "Logged in\n"});
  EXPECT_TRUE(src()->Available());
  EXPECT_THAT(bin_.Calls("gh"), ElementsAre(ElementsAre("auth", "status")));
  EXPECT_EQ(src()->Name(), "github");
}

TEST_F(GitHubSourceTest, NotAvailableWhenLoggedOutOrMissing) {
  // This PATH holds the fakes alone, so a gh installed on the machine can't be found. The first
  // check has no gh at all, the second one that exits with 1, as when logged out.
  env_.Set("PATH", bin_.OnlyPathEnv());
  EXPECT_FALSE(src()->Available());
  bin_.Add("gh", {.exit_code = 1});
  EXPECT_FALSE(src()->Available());
}

TEST_F(GitHubSourceTest, LatestVersionIsTheTrimmedTag) {
  // Spaces in front and the newline at the end must both go.
  bin_.Add("gh", {.stdout_text = "  v1.2.3\n"});
  auto v = src()->LatestVersion({});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "v1.2.3");
  EXPECT_THAT(bin_.Calls("gh"),
              ElementsAre(ElementsAre("release", "view", "-R", "brennik/nolk-images", "--json",
                                      "tagName", "-q", ".tagName")));
  // Replaces the fake above; its exit status must show up in the error text.
  bin_.Add("gh", {.exit_code = 2});
  auto bad = src()->LatestVersion({});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "github.LatestVersion: exit status 2");
}

TEST_F(GitHubSourceTest, DownloadRenamesTheImageIntoPlaceOnlyWhenComplete) {
  std::string img = tmp_.Sub("img");
  // An older image is already in place, so the test can tell a replaced file from an untouched
  // one.
  std::string image = tmp_.Write("img/" + std::string(kName), "old image");
  // Like gh: the asset appears in the -D folder, written as it arrives.
  bin_.Add("gh", {.script = "printf 'new image' >\"$8/$6\""});
  Calls calls;
  ASSERT_TRUE(src()->Download({}, img, calls.fn()));
  auto call = bin_.Calls("gh").at(0);
  // The script counts its arguments from 1 and this list from 0: the script's $6 is call[5], the
  // image name, and its $8 is call[7], the target folder.
  ASSERT_EQ(call.size(), 9u);
  EXPECT_THAT(std::vector<std::string>(call.begin(), call.begin() + 7),
              ElementsAre("release", "download", "-R", "brennik/nolk-images", "-p", kName, "-D"));
  // The target is a folder inside the images folder, not the images folder itself.
  EXPECT_THAT(call[7], ::testing::StartsWith(img + "/.download-"));
  EXPECT_EQ(call[8], "--clobber");
  // This source ignores the progress function, so no call is recorded.
  EXPECT_TRUE(calls.v.empty());
  EXPECT_EQ(testing::ReadFile(image), "new image");

  // A download that fails part-way keeps the installed image and leaves nothing.
  bin_.Add("gh", {.exit_code = 1, .script = "printf 'half' >\"$8/$6\""});
  auto st = src()->Download({}, img, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "github.Download: exit status 1");
  // Still the text from the first download: "half" went to the temporary folder and was never
  // renamed.
  EXPECT_EQ(testing::ReadFile(image), "new image");
  // Lists the whole folder, so a left-over .download- folder would fail the test too.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(img)) left.push_back(e.path().filename());
  EXPECT_THAT(left, ElementsAre(kName));

  // Nothing installed yet: a failed download installs nothing.
  ::unlink(image.c_str());
  // The failing fake from above is still in use, now with no image to fall back on.
  ASSERT_FALSE(src()->Download({}, img, {}));
  EXPECT_FALSE(base::Exists(image));
}

}  // namespace
}  // namespace nolk::devops::sources
