#include "devops/devops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "base/files.h"
#include "base/strings.h"
#include "devops/test_util.h"
#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::devops {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testutil::CaptureStdout;

// What the environment printed to its stream from here on.
struct Captured {
  // Emptying the stream in place drops what earlier steps printed, while DevOps goes on writing to
  // the same object, which it holds by reference.
  explicit Captured(std::ostringstream& s) : s_(s) { s_.str(""); }
  std::string str() const { return s_.str(); }
  std::ostringstream& s_;
};
using testutil::ScopedEnv;
using namespace std::chrono_literals;

// Keeps VM records in memory and logs the arguments of Run and Stop. A stopped VM stays in the
// list with its status changed, which lets tests see how DevOps chooses among several records of
// one name.
struct FakeVMs : VMManager {
  std::vector<VM> vms;
  std::vector<std::pair<std::string, VMRunOptions>> runs;
  std::vector<std::string> stops;

  Result<std::vector<VM>> List(std::stop_token) override { return vms; }
  Result<VM> Run(std::stop_token, const std::string& image, const VMRunOptions& o) override {
    runs.emplace_back(image, o);
    // The id comes from the length of the run log, so the first Run gives "id1" and the second
    // "id2", whatever records running() has added.
    VM vm{.ID = "id" + std::to_string(runs.size()),
          .Name = o.Name,
          .Status = "running",
          .StartedAt = std::chrono::system_clock::now(),
          .Memory = o.Memory,
          .CPUs = o.CPUs};
    vms.push_back(vm);
    return vm;
  }
  Status Stop(std::stop_token, const std::string& id) override {
    // Logged before the status check, so a refused stop shows up here too. An id that matches no
    // record still returns Ok.
    stops.push_back(id);
    for (auto& vm : vms) {
      if (vm.ID == id) {
        if (vm.Status != "running") return Errorf("container is not running: {}", id);
        vm.Status = "stopped";
      }
    }
    return Ok();
  }
};

const std::vector<std::string> kSSH = {
    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"};

// Builds the whole expected argument list of an ssh call: the shared options first, in their fixed
// order, then tail.
std::vector<std::string> ssh(std::vector<std::string> tail) {
  std::vector<std::string> v = kSSH;
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

class DevOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_.Add("ssh");
    bin_.Add("socat");
    auto m = loadManifest(tmp_.path() + "/img/manifest.json");
    // The manager gets no sources, so nothing can be downloaded. Tests install by writing the
    // image file, which is all that IsInstalled() looks at.
    auto images = std::make_unique<ImageManager>(
        Config{}, std::move(*m), std::vector<std::unique_ptr<sources::ImageSource>>{});
    auto vms = std::make_unique<FakeVMs>();
    // The raw pointer has to be taken before the move empties vms. DevOps owns the fake, so vms_
    // is valid only while dev_ lives.
    vms_ = vms.get();
    dev_ = std::make_unique<DevOps>(Config{}, std::move(images), std::move(vms), out_);
  }
  void installImage() { tmp_.Write("img/" + ImageName(), "image"); }
  // Adds a record directly, without Run(), so the run log stays empty. The start lies 90 s back,
  // which leaves StatusOfARunningVM 30 s of slack below its limit of 120 s.
  void running(std::string id = "abcdef123456") {
    vms_->vms.push_back({.ID = id,
                         .Name = "nolk-dev",
                         .Status = "running",
                         .StartedAt = std::chrono::system_clock::now() - 90s,
                         .Memory = 4096,
                         .CPUs = 2});
  }

  // The order of these members matters: bin_ needs tmp_, path_ needs bin_, and dev_ comes after
  // out_ so that it is destroyed before the stream it refers to. The environment is already
  // changed when SetUp() builds DevOps.
  testing::TempDir tmp_;
  testing::FakeBin bin_{tmp_.Sub("bin")};
  ScopedEnv path_{"PATH", bin_.PathEnv()};
  ScopedEnv home_{"HOME", tmp_.Sub("home")};
  ScopedEnv dir_{"NOLK_IMAGES_DIR", tmp_.Sub("img")};
  ScopedEnv user_{"USER", "dev"};
  FakeVMs* vms_ = nullptr;
  std::ostringstream out_;
  std::unique_ptr<DevOps> dev_;
};

TEST_F(DevOpsTest, BootNeedsTheImage) {
  auto st = dev_->Boot({}, {.Memory = 4096, .CPUs = 2, .Name = "nolk-dev"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "dev image not installed (run 'nolk dev install' first)");
  EXPECT_TRUE(vms_->runs.empty());
}

TEST_F(DevOpsTest, BootStartsADetachedVMWithTheSSHForward) {
  installImage();
  ASSERT_TRUE(dev_->Boot({}, {.Memory = 8192, .CPUs = 4, .Name = "nolk-dev"}));
  ASSERT_EQ(vms_->runs.size(), 1u);
  auto [image, o] = vms_->runs[0];
  EXPECT_EQ(image, tmp_.path() + "/img/" + ImageName());
  EXPECT_EQ(o.Name, "nolk-dev");
  EXPECT_TRUE(o.Detach);
  EXPECT_EQ(o.Memory, 8192);
  EXPECT_EQ(o.CPUs, 4);
  EXPECT_EQ(o.SSHPort, 2222);

  // The first VM still runs, so this boot must be refused before it reaches Run(). The run count
  // of 2 further down would be 3 otherwise.
  auto again = dev_->Boot({}, {.Memory = 4096, .CPUs = 2, .Name = "nolk-dev"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(),
            "dev environment already running (use 'nolk dev stop' first or --fresh)");

  // Fresh turns the refusal into a stop of id1 followed by a new run, which leaves two records
  // named nolk-dev in the list.
  ASSERT_TRUE(dev_->Boot({}, {.Memory = 4096, .CPUs = 2, .Name = "nolk-dev", .Fresh = true}));
  EXPECT_EQ(vms_->stops, std::vector<std::string>{"id1"});
  EXPECT_EQ(vms_->runs.size(), 2u);
  // The current VM is the running one, not the first record of the name.
  EXPECT_EQ(dev_->Status({}).ContainerID, "id2");
}

// Stop() on its own reports an error when there is no record; a fresh boot must get past that case
// and still start the VM.
TEST_F(DevOpsTest, FreshBootWithNothingRunning) {
  installImage();
  ASSERT_TRUE(dev_->Boot({}, {.Name = "nolk-dev", .Fresh = true}));
  EXPECT_EQ(vms_->runs.size(), 1u);
}

TEST_F(DevOpsTest, StopAndIsRunning) {
  auto st = dev_->Stop({});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "dev environment not found");
  EXPECT_FALSE(*dev_->IsRunning({}));
  // The name has to match in full: "nolk-dev-2" begins with the right name but is a different VM.
  vms_->vms.push_back({.ID = "other", .Name = "nolk-dev-2", .Status = "running"});
  EXPECT_FALSE(*dev_->IsRunning({}));
  running("vm1");
  EXPECT_TRUE(*dev_->IsRunning({}));
  ASSERT_TRUE(dev_->Stop({}));
  EXPECT_EQ(vms_->stops, std::vector<std::string>{"vm1"});
  // The stopped record is still found by name, so the manager's own error comes through here
  // instead of "dev environment not found".
  EXPECT_EQ(dev_->Stop({}).error().text(), "container is not running: vm1");
}

TEST_F(DevOpsTest, StatusInstalledWithoutRecord) {
  installImage();
  auto st = dev_->Status({});
  EXPECT_TRUE(st.Installed);
  EXPECT_FALSE(st.Running);
  EXPECT_EQ(st.SSHPort, 2222);
  EXPECT_EQ(st.Uptime, std::chrono::system_clock::duration::zero());
  EXPECT_EQ(st.ContainerID, "");
}

TEST_F(DevOpsTest, StatusOfARunningVM) {
  // No image file is written here: Installed follows the file and Running follows the VM record,
  // independently of each other.
  running();
  auto st = dev_->Status({});
  EXPECT_FALSE(st.Installed);
  EXPECT_TRUE(st.Running);
  EXPECT_EQ(st.ContainerID, "abcdef123456");
  EXPECT_EQ(st.Memory, 4096);
  EXPECT_EQ(st.CPUs, 2);
  EXPECT_GE(st.Uptime, 90s);
  EXPECT_LT(st.Uptime, 120s);
}

TEST_F(DevOpsTest, ShellAndConsole) {
  auto st = dev_->Shell({}, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "dev environment not running (run 'nolk dev boot' first)");
  running("c0ffee");
  ASSERT_TRUE(dev_->Shell({}, {.Command = {"ls", "-la"}}));
  ASSERT_TRUE(dev_->Shell({}, {}));
  ASSERT_TRUE(dev_->Shell({}, {.Console = true}));
  // Two ssh calls for three Shell() calls, because the console goes through socat. Without a
  // command the list ends at the host, which gives a login shell.
  EXPECT_THAT(bin_.Calls("ssh"),
              ElementsAre(ssh({"-A", "-p", "2222", "root@localhost", "ls", "-la"}),
                          ssh({"-A", "-p", "2222", "root@localhost"})));
  // The socket is in a folder only its owner can enter, even one made open.
  std::string dir = tmp_.path() + "/home/.nolk/console";
  EXPECT_THAT(bin_.Calls("socat"),
              ElementsAre(ElementsAre("-,raw,echo=0",
                                      "unix-connect:" + dir + "/nolk-c0ffee-console.sock")));
  struct stat sb;
  ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0777);
  ASSERT_TRUE(dev_->Shell({}, {.Console = true}));
  ASSERT_EQ(::stat(dir.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  bin_.Add("ssh", {.exit_code = 3});
  EXPECT_EQ(dev_->Shell({}, {}).error().text(), "exit status 3");
}

TEST_F(DevOpsTest, ServeMountsTheFolderAndRunsTheDetectedServer) {
  running();
  std::string project = tmp_.Sub("my project's app");
  tmp_.Write("my project's app/public/artisan", "");
  Captured out(out_);
  // Path is joined to the project before detection: artisan lies in public, and the same folder is
  // the one mounted.
  ASSERT_TRUE(dev_->Serve({}, project, {.Port = 3000, .Path = "public"}));
  EXPECT_EQ(out.str(),
            "Starting server: php artisan octane:start --host=0.0.0.0 --port=8000\n"
            "Listening on http://localhost:3000\n");
  // The space and the apostrophe in the folder name must survive the VM's shell, so the path is
  // quoted inside one remote command. The mount call comes first and carries the reverse forward,
  // from port 10000 in the VM to port 22 on the host, that sshfs connects through.
  std::string remote =
      "mkdir -p /app && sshfs -p 10000 'dev'@localhost:" + base::ShellQuote(project + "/public") +
      " /app -o allow_other";
  EXPECT_THAT(bin_.Calls("ssh"),
              ElementsAre(ssh({"-R", "10000:localhost:22", "-p", "2222", "root@localhost", remote}),
                          ssh({"-A", "-p", "2222", "root@localhost", "cd", "/app", "&&",
                               "php artisan octane:start --host=0.0.0.0 --port=8000"})));
}

TEST_F(DevOpsTest, ServeFailures) {
  EXPECT_EQ(dev_->Serve({}, tmp_.path(), {}).error().text(),
            "dev environment not running (run 'nolk dev boot' first)");
  running();
  // Both steps use ssh, so the mount is the first to fail, and its prefix in the message shows
  // that the server step was not the source.
  bin_.Add("ssh", {.exit_code = 255});
  EXPECT_EQ(dev_->Serve({}, tmp_.path(), {}).error().text(),
            "failed to mount project: exit status 255");
}

TEST(DevOpsShellQuote, TheVMShellSeesOneUnchangedPath) {
  for (std::string p : {"/a b/c", "/it's", "/x'\"$HOME`y`"}) {
    // A real sh parses the quoted text, and printf %s adds no newline, so the output can be
    // compared byte for byte.
    auto c = proc::Run({.argv = {"sh", "-c", "printf %s " + base::ShellQuote(p)}});
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.out, p);
  }
  // A single quote can't stand inside single quotes, so the text is closed, an escaped quote added
  // and the text reopened: it's becomes 'it'\''s'.
  EXPECT_EQ(base::ShellQuote("it's"), "'it'\\''s'");
}

// Rows hold several candidate files to pin down the precedence: artisan beats package.json, and a
// dev script beats start. A scripts object with a value that isn't a string, such as "lint":["a"],
// makes package.json count for nothing, so composer.json decides. A go.mod without main.go falls
// through to the static file server.
TEST(DetectServeCommand, FirstMatchingRow) {
  struct Case {
    std::map<std::string, std::string> files;
    std::string want;
  } cases[] = {
      {{{"artisan", ""}, {"package.json", R"({"scripts":{"dev":"vite"}})"}},
       "php artisan octane:start --host=0.0.0.0 --port=8000"},
      {{{"package.json", R"({"scripts":{"dev":"vite","start":"x"}})"}},
       "npm run dev -- --host 0.0.0.0"},
      {{{"package.json", R"({"scripts":{"start":"node ."}})"}}, "npm start"},
      {{{"package.json", R"({"scripts":{"start":"node .","lint":["a"]}})"},
        {"composer.json", "{}"}},
       "frankenphp php-server -l :8000"},
      {{{"package.json", "not json"}, {"manage.py", ""}},
       "python manage.py runserver 0.0.0.0:8000"},
      {{{"go.mod", ""}, {"main.go", ""}}, "go run ."},
      {{{"go.mod", ""}}, "python3 -m http.server 8000"},
      {{}, "python3 -m http.server 8000"},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps files of one row from matching in the next.
    testing::TempDir tmp;
    for (const auto& [name, text] : c.files) tmp.Write(name, text);
    EXPECT_EQ(DetectServeCommand(tmp.path()), c.want) << c.want;
  }
}

// An empty command in .nolk/test.yaml is treated as absent, so go.mod decides. In composer.json a
// script may be a list, while in package.json the number in "x":1 spoils the whole scripts object
// and no command is found.
TEST(DetectTestCommand, FirstMatchingRow) {
  struct Case {
    std::map<std::string, std::string> files;
    std::string want;
  } cases[] = {
      {{{".nolk/test.yaml", "command: make check\n"}, {"go.mod", ""}}, "make check"},
      {{{".nolk/test.yaml", "command: \"\"\n"}, {"go.mod", ""}}, "go test ./..."},
      {{{"composer.json", R"({"scripts":{"test":["phpunit"]}})"}}, "composer test"},
      {{{"composer.json", R"({"scripts":{"lint":"x"}})"},
        {"package.json", R"({"scripts":{"test":"jest"}})"}},
       "npm test"},
      {{{"package.json", R"({"scripts":{"test":"jest","x":1}})"}}, ""},
      {{{"go.mod", ""}, {"pytest.ini", ""}}, "go test ./..."},
      {{{"pyproject.toml", ""}}, "pytest"},
      {{{"Taskfile.yml", ""}}, "task test"},
      {{{"Taskfile.yaml", ""}}, "task test"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    for (const auto& [name, text] : c.files) tmp.Write(name, text);
    EXPECT_EQ(DetectTestCommand(tmp.path()), c.want) << c.want;
  }
}

TEST_F(DevOpsTest, TestPicksTheCommand) {
  running();
  std::string project = tmp_.Sub("proj");
  tmp_.Write("proj/.nolk/test.yaml",
             "version: 1\ncommand: make\ncommands:\n  - name: integration\n    run: go test "
             "-tags=it ./...\n"
             "  - name: empty\n    run: \"\"\nenv:\n  A: b\n");
  // An explicit command needs no lookup in the file, and its words are joined into one: "go test
  // -v". The next call picks an entry by name, and the last one takes the file's default command.
  ASSERT_TRUE(dev_->Test({}, project, {.Command = {"go", "test", "-v"}}));
  ASSERT_TRUE(dev_->Test({}, project, {.Name = "integration"}));
  ASSERT_TRUE(dev_->Test({}, project, {}));
  EXPECT_THAT(
      bin_.Calls("ssh"),
      ElementsAre(
          ssh({"-A", "-p", "2222", "root@localhost", "cd", "/app", "&&", "go test -v"}),
          ssh({"-A", "-p", "2222", "root@localhost", "cd", "/app", "&&", "go test -tags=it ./..."}),
          ssh({"-A", "-p", "2222", "root@localhost", "cd", "/app", "&&", "make"})));
  EXPECT_EQ(dev_->Test({}, project, {.Name = "unit"}).error().text(),
            "test command \"unit\" not found in .nolk/test.yaml");
  // An entry whose run is empty is reported just like a missing one.
  EXPECT_EQ(dev_->Test({}, project, {.Name = "empty"}).error().text(),
            "test command \"empty\" not found in .nolk/test.yaml");
  // With a name the file is required, so its open error is returned. Without one, detection runs
  // and reports that it found nothing.
  EXPECT_EQ(dev_->Test({}, tmp_.Sub("none"), {.Name = "unit"}).error().text(),
            "open " + tmp_.Sub("none") + "/.nolk/test.yaml: no such file or directory");
  EXPECT_EQ(dev_->Test({}, tmp_.Sub("none"), {}).error().text(),
            "could not detect test command (create .nolk/test.yaml)");
}

TEST_F(DevOpsTest, TestNeedsARunningVM) {
  EXPECT_EQ(dev_->Test({}, tmp_.path(), {}).error().text(),
            "dev environment not running (run 'nolk dev boot' first)");
}

class ClaudeTest : public DevOpsTest {
 protected:
  void SetUp() override {
    DevOpsTest::SetUp();
    // The fake ssh writes the credential variables it was given.
    bin_.Add("ssh",
             {.script = "env | grep -E "
                        "'^(GIT_(AUTHOR|COMMITTER)_(NAME|EMAIL)|ANTHROPIC_API_KEY)=.' | sort > " +
                        tmp_.path() + "/env" + "\n"});
    tmp_.Write("home/.gitconfig", "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n");
  }
  // Each ssh call overwrites the file, so this shows the variables of the last one, the
  // assistant's, and not those of the mount before it.
  std::string env() { return *base::ReadFile(tmp_.path() + "/env"); }
  ScopedEnv key_{"ANTHROPIC_API_KEY", "sk-test"};
  // Keeps the machine's system-wide git settings out, so the identity comes from the .gitconfig
  // written under the temporary HOME.
  ScopedEnv nosys_{"GIT_CONFIG_NOSYSTEM", "1"};
  // These four hide any identity set in the environment of whoever runs the tests.
  ScopedEnv an_{"GIT_AUTHOR_NAME", ""};
  ScopedEnv ae_{"GIT_AUTHOR_EMAIL", ""};
  ScopedEnv cn_{"GIT_COMMITTER_NAME", ""};
  ScopedEnv ce_{"GIT_COMMITTER_EMAIL", ""};
};

TEST_F(ClaudeTest, ForwardsTheChosenCredentials) {
  running();
  Captured out(out_);
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {.Auth = {"git", "anthropic"}, .Model = "opus"}));
  EXPECT_EQ(out.str(),
            "Starting Claude in sandboxed environment...\nProject mounted at /app\n"
            "Auth forwarded: SSH agent, git, anthropic\n\n");
  // The one name and one e-mail address in .gitconfig each fill an author and a committer
  // variable.
  EXPECT_EQ(
      env(),
      "ANTHROPIC_API_KEY=sk-test\nGIT_AUTHOR_EMAIL=ada@example.com\nGIT_AUTHOR_NAME=Ada Lovelace\n"
      "GIT_COMMITTER_EMAIL=ada@example.com\nGIT_COMMITTER_NAME=Ada Lovelace\n");
  auto calls = bin_.Calls("ssh");
  ASSERT_EQ(calls.size(), 2u);
  // No agent: "ssh" was not among the kinds.
  EXPECT_EQ(calls[1], ssh({"-p", "2222", "root@localhost", "cd /app && claude --model opus"}));
}

TEST_F(ClaudeTest, VariablesOfKindsNotChosenStayBehind) {
  running();
  // These stand in the parent's environment, so leaving them unset for the child isn't enough by
  // itself: Claude() has to remove what ssh would otherwise inherit.
  ScopedEnv name("GIT_AUTHOR_NAME", "Inherited Name");
  ScopedEnv mail("GIT_COMMITTER_EMAIL", "inherited@example.com");
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {.Auth = {"anthropic"}}));
  EXPECT_EQ(env(), "ANTHROPIC_API_KEY=sk-test\n");
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {.Auth = {"ssh", "gh"}}));
  EXPECT_EQ(env(), "");
  EXPECT_EQ(bin_.Calls("ssh").back(),
            ssh({"-A", "-p", "2222", "root@localhost", "cd /app && claude"}));
}

TEST_F(ClaudeTest, NoAuthForwardsNothingButTheAgent) {
  running();
  Captured out(out_);
  // NoAuth wins over the kinds listed in Auth, and the key set by the fixture is held back too.
  // The model name has a space, so it arrives quoted, while "opus" needs no quotes.
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {.NoAuth = true, .Auth = {"git"}, .Model = "a b"}));
  EXPECT_THAT(out.str(), HasSubstr("Auth forwarded: SSH agent (none)\n\n"));
  EXPECT_EQ(env(), "");
  EXPECT_EQ(bin_.Calls("ssh")[1],
            ssh({"-p", "2222", "root@localhost", "cd /app && claude --model 'a b'"}));
}

TEST_F(ClaudeTest, AllKindsByDefault) {
  running();
  Captured out(out_);
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {}));
  EXPECT_THAT(out.str(), HasSubstr("Auth forwarded: SSH agent, gh, anthropic, git\n"));
  EXPECT_THAT(env(), HasSubstr("ANTHROPIC_API_KEY=sk-test\n"));
  EXPECT_THAT(env(), HasSubstr("GIT_AUTHOR_NAME=Ada Lovelace\n"));
  EXPECT_EQ(bin_.Calls("ssh")[1], ssh({"-A", "-p", "2222", "root@localhost", "cd /app && claude"}));
}

TEST_F(ClaudeTest, BootsWhenNotRunning) {
  Captured out(out_);
  auto st = dev_->Claude({}, tmp_.path(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "failed to boot: dev image not installed (run 'nolk dev install' first)");
  EXPECT_EQ(out.str(), "Dev environment not running, booting...\n");

  // With the image in place the same call boots the VM itself, using the default size and name
  // checked below.
  installImage();
  ASSERT_TRUE(dev_->Claude({}, tmp_.path(), {.NoAuth = true}));
  ASSERT_EQ(vms_->runs.size(), 1u);
  EXPECT_EQ(vms_->runs[0].second.Memory, 4096);
  EXPECT_EQ(vms_->runs[0].second.CPUs, 2);
  EXPECT_EQ(vms_->runs[0].second.Name, "nolk-dev");
}

TEST_F(DevOpsTest, PrintsOnlyToItsStream) {
  running();
  // There is no main.go beside go.mod, so the detected server is the Python one expected below.
  tmp_.Write("proj/go.mod", "module x\n");
  CaptureStdout cout;
  ASSERT_TRUE(dev_->Serve({}, tmp_.path() + "/proj", {}));
  ASSERT_TRUE(dev_->Claude({}, tmp_.path() + "/proj", {.NoAuth = true}));
  EXPECT_EQ(cout.str(), "");
  EXPECT_THAT(out_.str(), HasSubstr("Starting server: python3 -m http.server 8000\n"));
  EXPECT_THAT(out_.str(), HasSubstr("Starting Claude in sandboxed environment...\n"));
}

}  // namespace
}  // namespace nolk::devops
