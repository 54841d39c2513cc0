// The npm package's install script and launcher, run by the real node
// against a loopback server standing in for the GitHub release.
#include <signal.h>

#include "proc/proc.h"
#include "release/publishers/npm.h"
#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

// This path joins the repository acme/tool with the tag v1.2.3, so it must agree with the
// repository given to npmTemplateData and with the fixture release. If they differ, the script
// asks for paths that no test has registered and gets 404.
constexpr const char* kDownloads = "/acme/tool/releases/download/v1.2.3/";

// Makes node report the machine as FAKE_PLATFORM / FAKE_ARCH.
constexpr const char* kPreload = R"(for (const k of ['platform', 'arch']) {
  const v = process.env['FAKE_' + k.toUpperCase()];
  if (v) Object.defineProperty(process, k, { value: v });
}
)";

// SetUp renders both scripts into pkg and builds a real archive, but registers no answers on the
// server. A test first says with Serve what the release offers, then runs a script with Node and
// checks its output, exit code, requests and the contents of bin.
class NpmInstallerTest : public ::testing::Test {
 protected:
  // tmp has to be declared before pkg and preload, because members are initialised in declaration
  // order and both of those are made from it.
  testing::TempDir tmp;
  testing::HttpServer server;
  std::string pkg = tmp.Sub("pkg");
  std::string preload = tmp.Write("preload.js", kPreload);
  std::string archive;  // bytes of tool_linux_amd64.tar.gz
  std::string sum;      // its SHA-256

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test needs its own check for
    // node.
    if (!proc::LookPath("node")) GTEST_SKIP() << "node missing";
    server.Start();
    // The scoped package @acme/tool without a project name: the program is "tool".
    NpmConfig cfg;
    cfg.Package = "@acme/tool";
    Release release = test::FixtureRelease(pkg);
    base::TemplateData data = npmTemplateData(cfg, npmProjectName(nullptr, cfg.Package), "acme/tool", release);
    // Points the scripts at the loopback server. This has to follow npmTemplateData, which fills
    // the record, and precede renderTemplate, which writes the address into the text.
    data.Set("SourceWeb", server.Url());
    // The second path keeps the launcher in bin, as in the published package, since it looks for
    // the program at bin/tool under the package folder.
    for (auto [tmpl, path] : {std::pair{"templates/npm/install.js.tmpl", "install.js"},
                              std::pair{"templates/npm/run.js.tmpl", "bin/run.js"}}) {
      auto text = renderTemplate(Templates(), tmpl, data);
      ASSERT_TRUE(text) << text.error().text();
      testing::WriteFile(base::Join({pkg, path}), *text);
    }
    // The program prints its arguments and exits 3.
    std::string stage = tmp.Sub("stage");
    tmp.Write("stage/tool", "#!/bin/sh\necho \"tool ran: $*\"\nexit 3\n");
    testing::Sh({"chmod", "755", stage + "/tool"});
    // With -C the archive holds plain "tool" at its root, without the path of the stage folder.
    testing::Sh({"tar", "-czf", tmp.path() + "/a.tar.gz", "-C", stage, "tool"});
    archive = testing::ReadFile(tmp.path() + "/a.tar.gz");
    // sha256sum prints 64 hex digits followed by the file name, and only the digits are kept.
    sum = testing::Sh({"sha256sum", tmp.path() + "/a.tar.gz"}).substr(0, 64);
  }

  // Registers one release file. A name that is not served answers 404, which is how a test leaves
  // a file out of the release.
  void Serve(const std::string& name, const std::string& body, int status = 200) {
    server.On("GET", kDownloads + name, {.status = status, .body = body});
  }

  // Runs a script in pkg under a pretended machine. Node loads the -r file before the script, so
  // process.platform and process.arch are already replaced when the script reads them. The
  // defaults linux and x64 make the installer ask for tool_linux_amd64.tar.gz.
  proc::Completion Node(const std::string& script, std::vector<std::string> args = {},
                        const std::string& arch = "x64", const std::string& platform = "linux") {
    proc::Options o;
    o.argv = {"node", "-r", preload, script};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.dir = pkg;
    o.env = {{"FAKE_ARCH", arch}, {"FAKE_PLATFORM", platform}};
    return proc::Run(o);
  }

  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests()) paths.push_back(r.path);
    return paths;
  }
};

TEST_F(NpmInstallerTest, InstallsAVerifiedArchiveAndTheLauncherRunsIt) {
  // The entry for another archive stands first with a wrong hash, so a script that took the first
  // line instead of matching the file name would fail the verification.
  Serve("CHECKSUMS.txt", std::string(64, 'a') + "  tool_darwin_arm64.tar.gz\n" + sum +
                             "  tool_linux_amd64.tar.gz\n");
  Serve("tool_linux_amd64.tar.gz", archive);
  auto c = Node("install.js");
  ASSERT_TRUE(c.ok()) << c.err;
  std::string url = server.Url() + kDownloads + "tool_linux_amd64.tar.gz";
  EXPECT_EQ(c.out, "Installing tool v1.2.3 for linux/amd64...\n"
                   "Downloading from " + url + "\n"
                   "Checksum verified\n"
                   "tool installed successfully\n");
  EXPECT_EQ(c.err, "");
  // The list is fetched before the archive, and nothing else is requested.
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{std::string(kDownloads) + "CHECKSUMS.txt",
                                                        std::string(kDownloads) + "tool_linux_amd64.tar.gz"}));
  // With -A, ls also shows dot files, so an archive or temporary file left behind in bin would
  // fail this check.
  EXPECT_EQ(testing::Sh({"ls", "-A", pkg + "/bin"}), "run.js\ntool\n");

  auto run = Node("bin/run.js", {"a", "b c"});
  // The program prints "$*", which joins its arguments with spaces: "a" and "b c" come out as "a b
  // c". Its exit status 3 must come through the launcher unchanged.
  EXPECT_EQ(run.out, "tool ran: a b c\n");
  EXPECT_EQ(run.exit_code, 3);

  // A second installation finds the program and downloads nothing.
  auto again = Node("install.js");
  ASSERT_TRUE(again.ok()) << again.err;
  EXPECT_EQ(again.out, "tool binary already installed\n");
  // The count still stands at the two requests of the first run, so the second one ended before
  // any download.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Covers both forms of the Location header: the list redirects to a bare path, which has to be
// resolved against the server, and the archive to a full address. The two also use different
// status codes, 302 and 301.
TEST_F(NpmInstallerTest, FollowsRedirections) {
  server.On("GET", std::string(kDownloads) + "CHECKSUMS.txt",
            {.status = 302, .headers = {{"Location", "/objects/sums"}}});
  server.On("GET", "/objects/sums", {.body = sum + "  tool_linux_amd64.tar.gz\n"});
  server.On("GET", std::string(kDownloads) + "tool_linux_amd64.tar.gz",
            {.status = 301, .headers = {{"Location", server.Url() + "/objects/archive"}}});
  server.On("GET", "/objects/archive", {.body = archive});
  auto c = Node("install.js");
  ASSERT_TRUE(c.ok()) << c.err;
  EXPECT_NE(c.out.find("Checksum verified\ntool installed successfully\n"), std::string::npos) << c.out;
}

TEST_F(NpmInstallerTest, AWrongChecksumRefusesTheArchive) {
  // The hash has the right length and the right file name, so the refusal can come only from
  // comparing it with the downloaded bytes.
  Serve("CHECKSUMS.txt", std::string(64, 'b') + "  tool_linux_amd64.tar.gz\n");
  Serve("tool_linux_amd64.tar.gz", archive);
  auto c = Node("install.js");
  EXPECT_EQ(c.exit_code, 1);
  // rfind with position 0 tests for a prefix, leaving the text after the first line open.
  EXPECT_EQ(c.err.rfind("Checksum verification failed!\n", 0), 0u) << c.err;
  EXPECT_EQ(c.out.find("Checksum verified"), std::string::npos);
  // The refused archive must leave neither itself nor the program in bin.
  EXPECT_EQ(testing::Sh({"ls", "-A", pkg + "/bin"}), "run.js\n");
}

TEST_F(NpmInstallerTest, AListWithoutTheArchiveRefusesBeforeDownloading) {
  // The hash is the right one but is listed under another file name. Finding the hash somewhere in
  // the list is not enough; the entry has to name the archive.
  Serve("CHECKSUMS.txt", sum + "  tool_darwin_arm64.tar.gz\n");
  Serve("tool_linux_amd64.tar.gz", archive);
  auto c = Node("install.js");
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err, "Installation failed: CHECKSUMS.txt has no entry for tool_linux_amd64.tar.gz, "
                   "refusing to install an unverified binary\n");
  EXPECT_EQ(c.out.find("Checksum verified"), std::string::npos);
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{std::string(kDownloads) + "CHECKSUMS.txt"}));
  EXPECT_EQ(testing::Sh({"ls", "-A", pkg + "/bin"}), "run.js\n");
}

TEST_F(NpmInstallerTest, AMissingListRefusesBeforeDownloading) {
  Serve("tool_linux_amd64.tar.gz", archive);  // CHECKSUMS.txt answers 404
  auto c = Node("install.js");
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err, "Installation failed: could not fetch CHECKSUMS.txt of acme/tool 1.2.3, refusing to "
                   "install an unverified binary: Failed to download " +
                       server.Url() + kDownloads + "CHECKSUMS.txt: HTTP 404\n");
  // The archive is available, yet the only request is the one for the list.
  EXPECT_EQ(RequestedPaths().size(), 1u);
  EXPECT_EQ(testing::Sh({"ls", "-A", pkg + "/bin"}), "run.js\n");
}

TEST_F(NpmInstallerTest, AFailingArchiveDownloadNamesTheAddress) {
  Serve("CHECKSUMS.txt", sum + "  tool_linux_amd64.tar.gz\n");
  // The list is in order here, so the script gets as far as the archive. The status must be judged
  // before the body, otherwise "gone" would be reported as a checksum failure instead of HTTP 500.
  Serve("tool_linux_amd64.tar.gz", "gone", 500);
  auto c = Node("install.js");
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err, "Installation failed: Failed to download " + server.Url() + kDownloads +
                       "tool_linux_amd64.tar.gz: HTTP 500\n");
}

// One case fails by its architecture and the other by its platform. The message shows node's own
// names, so it says sunos/x64 where a supported machine is reported as linux/amd64.
TEST_F(NpmInstallerTest, UnsupportedPlatforms) {
  struct Case {
    const char* platform;
    const char* arch;
    const char* want;
  } cases[] = {
      {"linux", "ia32", "Unsupported platform: linux/ia32\n"},
      {"sunos", "x64", "Unsupported platform: sunos/x64\n"},
  };
  for (const auto& k : cases) {
    auto c = Node("install.js", {}, k.arch, k.platform);
    EXPECT_EQ(c.exit_code, 1) << k.want;
    EXPECT_EQ(c.err, k.want);
  }
  // The machine is checked before the first request.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(NpmInstallerTest, ArmMacsAskForTheirOwnArchive) {
  // The Linux archive serves under the Darwin name, which is enough because the program is not
  // started here. The test is about which file name darwin and arm64 lead to.
  Serve("CHECKSUMS.txt", sum + "  tool_darwin_arm64.tar.gz\n");
  Serve("tool_darwin_arm64.tar.gz", archive);
  auto c = Node("install.js", {}, "arm64", "darwin");
  ASSERT_TRUE(c.ok()) << c.err;
  EXPECT_NE(c.out.find("for darwin/arm64...\n"), std::string::npos);
}

// Without an installation bin holds only run.js. The path in the message uses the program name
// "tool", while the advice needs the full package name @acme/tool.
TEST_F(NpmInstallerTest, LauncherWithoutTheProgram) {
  auto c = Node("bin/run.js");
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_EQ(c.err, "Binary not found at " + pkg + "/bin/tool\n"
                   "Try reinstalling the package: npm install -g @acme/tool\n");
}

// The program kills itself, as $$ is its own process id. The launcher has to die from the same
// signal, so the caller sees SIGTERM instead of an ordinary exit code.
TEST_F(NpmInstallerTest, LauncherEndsWithTheProgramsSignal) {
  tmp.Write("pkg/bin/tool", "#!/bin/sh\nkill -TERM $$\n");
  testing::Sh({"chmod", "755", pkg + "/bin/tool"});
  auto c = Node("bin/run.js");
  EXPECT_EQ(c.signal, SIGTERM) << c.ErrorText();
}

TEST_F(NpmInstallerTest, LauncherThatCannotStartTheProgram) {
  tmp.Write("pkg/bin/tool", "not a program\n");  // not executable
  auto c = Node("bin/run.js");
  EXPECT_EQ(c.exit_code, 1);
  // The file exists, so the launcher gets past its "Binary not found" check and fails on starting
  // it. The system's reason follows the prefix and is not compared.
  EXPECT_EQ(c.err.rfind("Failed to start tool: ", 0), 0u) << c.err;
}

}  // namespace
}  // namespace nolk::release::publishers
