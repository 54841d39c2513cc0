/*
 * Gives tests throwaway folders, file waits, git repositories, scripted programs and a loopback
 * HTTP server. Helpers such as Sh and WriteFile record a failed step as a test failure and let the
 * test run on. The git builder runs the real git through Sh with a private home, doing each step
 * at the moment it is called. FakeBin writes scripts that log their arguments, which Calls reads
 * back later. The HTTP server answers on its own thread and shares its replies and requests with
 * the test under a mutex.
 */
#include "testing/kit.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "proc/proc.h"

namespace nolk::testing {

TempDir::TempDir() {
  std::string base = base::Getenv("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string tmpl = base + "/nolk-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = buf.data();
}

// The result is dropped: a folder that cannot be removed does not fail the test.
TempDir::~TempDir() { (void)base::RemoveAll(path_); }

std::string TempDir::Sub(const std::string& rel) const {
  std::string p = base::Join({path_, rel});
  EXPECT_TRUE(base::MkdirAll(p).has_value()) << p;
  return p;
}

std::string TempDir::Write(const std::string& rel, const std::string& content) const {
  std::string p = base::Join({path_, rel});
  WriteFile(p, content);
  return p;
}

// Watches the parent folder and not the file, so a file that does not exist yet, or one renamed
// into place, wakes the wait too. The result is that of the last check, so false means the time
// ran out.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds limit) {
  auto check = [&] {
    auto text = base::ReadFile(path);
    return text.has_value() && done(*text);
  };
  auto end = std::chrono::steady_clock::now() + limit;
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Without inotify there is one look and no waiting.
  if (fd < 0) return check();
  // Watched before the first look, so no change falls between the two.
  ::inotify_add_watch(fd, base::DirName(path).c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
  bool ok = check();
  while (!ok) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // Sleeps until an event or the deadline. After a timeout the file is checked once more before
    // the loop finds no time left.
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char buf[4096];
      // Empties the queue, as left-over events would make the next poll return at once. The
      // descriptor is non-blocking, so read fails instead of waiting when nothing is left.
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    }
    ok = check();
  }
  ::close(fd);
  return ok;
}

// Any content will do, an empty file included, but the file has to be readable.
bool WaitForPath(const std::string& path, std::chrono::milliseconds limit) {
  return WaitForFile(
      path, [](const std::string&) { return true; }, limit);
}

// A final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives
// no lines.
std::vector<std::string> Lines(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t pos = s.find('\n', start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      break;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
  return out;
}

// An unreadable file is recorded as a failure and read as "", so the checks after it still run.
std::string ReadFile(const std::string& path) {
  auto r = base::ReadFile(path);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : "";
}

void WriteFile(const std::string& path, const std::string& content) {
  EXPECT_TRUE(base::MkdirAll(base::DirName(path)).has_value());
  auto st = base::WriteFile(path, content);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().text());
}

// Returns the standard output even when the command fails; the failure shows the command line and
// its error output.
std::string Sh(const std::vector<std::string>& argv, const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env) {
  proc::Options o;
  o.argv = argv;
  o.dir = dir;
  o.env = env;
  auto c = proc::Run(o);
  EXPECT_TRUE(c.ok()) << base::JoinStrings(argv, " ") << ": " << c.ErrorText() << "\n" << c.err;
  return c.out;
}

// --- git fixtures ---

GitFixture::GitFixture(std::string root) : root_(std::move(root)) {
  // A home of its own keeps the user's git settings, such as commit signing or another default
  // branch, out of the fixtures.
  home_ = base::Join({root_, ".fixture-home"});
  (void)base::MkdirAll(home_);
  (void)base::WriteFile(base::Join({home_, ".gitconfig"}),
                        "[user]\n\tname = Tester\n\temail = tester@example.com\n"
                        "[init]\n\tdefaultBranch = main\n"
                        "[commit]\n\tgpgsign = false\n"
                        "[tag]\n\tgpgsign = false\n"
                        "[advice]\n\tdetachedHead = false\n");
}

// GIT_CONFIG_NOSYSTEM shuts out the machine's settings as HOME does the user's. With
// GIT_TERMINAL_PROMPT at 0, git fails instead of waiting for a password.
std::vector<std::pair<std::string, std::string>> GitFixture::Env() const {
  return {{"HOME", home_},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_AUTHOR_NAME", "Tester"},
          {"GIT_AUTHOR_EMAIL", "tester@example.com"},
          {"GIT_COMMITTER_NAME", "Tester"},
          {"GIT_COMMITTER_EMAIL", "tester@example.com"},
          {"GIT_TERMINAL_PROMPT", "0"}};
}

std::string GitFixture::Git(const std::string& dir, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Sh(argv, dir, Env());
}

GitFixture::Builder GitFixture::Repo(const std::string& name) { return Builder(this, name); }

GitFixture::Builder::Builder(GitFixture* f, std::string name)
    : f_(f), name_(std::move(name)), dir_(base::Join({f->root_, name_})) {
  // Asking for the same name again continues the existing repository instead of starting a new
  // one.
  if (!base::IsDir(base::Join({dir_, ".git"}))) {
    (void)base::MkdirAll(dir_);
    f_->Git(dir_, {"init", "-q", "-b", "main"});
  }
}

GitFixture::Builder& GitFixture::Builder::Commit(const std::string& file, const std::string& content,
                                                 const std::string& message) {
  // The content must differ from what is committed, since git refuses an empty commit and Sh
  // reports that as a failure.
  WriteFile(base::Join({dir_, file}), content);
  f_->Git(dir_, {"add", "--", file});
  f_->Git(dir_, {"commit", "-q", "-m", message.empty() ? "add " + file : message});
  return *this;
}

namespace {
std::string remoteOf(const std::string& root, const std::string& name) {
  return base::Join({root, ".remotes", name + ".git"});
}
}  // namespace

GitFixture::Builder& GitFixture::Builder::Push() {
  std::string remote = remoteOf(f_->root_, name_);
  // The first push creates the bare remote and registers it as origin; later ones reuse both. At
  // least one commit must exist, as HEAD names what is pushed.
  if (!base::IsDir(remote)) {
    (void)base::MkdirAll(remote);
    f_->Git(remote, {"init", "-q", "--bare", "-b", "main"});
    f_->Git(dir_, {"remote", "add", "origin", remote});
  }
  f_->Git(dir_, {"push", "-q", "-u", "origin", "HEAD:main"});
  f_->Git(dir_, {"branch", "-q", "--set-upstream-to=origin/main"});
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Ahead(int n) {
  for (int i = 0; i < n; ++i) {
    // Counted across all repositories of the process, so a second call writes new files and has
    // something to commit.
    static int counter = 0;
    Commit("ahead-" + std::to_string(++counter) + ".txt", "ahead\n", "local change");
  }
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Behind(int n) {
  std::string remote = remoteOf(f_->root_, name_);
  static int clones = 0;
  // Needs an earlier Push, because the remote is cloned. The numbered folder lets the same
  // repository fall behind more than once.
  std::string other = base::Join({f_->root_, ".clones", name_ + "-" + std::to_string(++clones)});
  (void)base::MkdirAll(base::DirName(other));
  f_->Git(f_->root_, {"clone", "-q", remote, other});
  for (int i = 0; i < n; ++i) {
    // The clone's number keeps file names apart between calls: the third clone of the process
    // starts with "upstream-3-0.txt".
    std::string file = "upstream-" + std::to_string(clones) + "-" + std::to_string(i) + ".txt";
    WriteFile(base::Join({other, file}), "upstream\n");
    f_->Git(other, {"add", "--", file});
    f_->Git(other, {"commit", "-q", "-m", "upstream change"});
  }
  f_->Git(other, {"push", "-q", "origin", "HEAD:main"});
  // A fetch moves origin/main and leaves the local branch alone, which is what puts the repository
  // n commits behind.
  f_->Git(dir_, {"fetch", "-q"});
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Modified(const std::string& file) {
  std::string p = base::Join({dir_, file});
  // A missing file is committed first, so that the change counts as a modification and not as an
  // untracked file.
  if (!base::Exists(p)) Commit(file, "original\n");
  WriteFile(p, ReadFile(p) + "changed\n");
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Untracked(const std::string& file) {
  WriteFile(base::Join({dir_, file}), "untracked\n");
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Staged(const std::string& file) {
  WriteFile(base::Join({dir_, file}), "staged\n");
  f_->Git(dir_, {"add", "--", file});
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Detach() {
  f_->Git(dir_, {"checkout", "-q", "--detach"});
  return *this;
}

GitFixture::Builder& GitFixture::Builder::NoUpstream() {
  std::string remote = remoteOf(f_->root_, name_);
  // Without a remote, an empty one is registered and nothing is pushed, so the branch has an
  // origin but no upstream.
  if (!base::IsDir(remote)) {
    (void)base::MkdirAll(remote);
    f_->Git(remote, {"init", "-q", "--bare", "-b", "main"});
    f_->Git(dir_, {"remote", "add", "origin", remote});
  } else {
    // Run directly and not through Sh: git exits with an error when the branch has no upstream,
    // and that state is the one wanted.
    proc::Options o;
    o.argv = {"git", "branch", "--unset-upstream"};
    o.dir = dir_;
    o.env = f_->Env();
    (void)proc::Run(o);
  }
  return *this;
}

GitFixture::Builder& GitFixture::Builder::Tag(const std::string& name) {
  f_->Git(dir_, {"tag", name});
  return *this;
}

// The repository is already finished at this point; this just hands out its folder.
std::string GitFixture::Builder::Build() { return dir_; }

// --- fake programs ---

ScopedEnv::~ScopedEnv() {
  // Undone in reverse, so a variable set twice gets its first value back: from 1 set to 2 and then
  // 3, the saved values are 1 and 2, restored as 2 and then 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  // Copied before the change, since setenv may invalidate the pointer. An unset variable is kept
  // as nullopt, apart from one set to an empty text.
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

FakeBin::FakeBin(std::string dir) : dir_(std::move(dir)) { (void)base::MkdirAll(dir_); }

void FakeBin::Add(const std::string& name, const FakeProgram& p) {
  std::string log = base::Join({dir_, name + ".log"});
  std::string script = "#!/bin/sh\n";
  // One line for each argument, then "--" closes the call. Arguments must therefore hold no line
  // break and not be "--" themselves, or Calls would split them.
  script += "for a in \"$@\"; do printf '%s\\n' \"$a\" >>" + base::ShellQuote(log) + "; done\n";
  script += "echo -- >>" + base::ShellQuote(log) + "\n";
  // Runs after the logging and before the fixed texts, so a script that exits by itself is still
  // logged but skips the output and exit code below.
  if (!p.script.empty()) script += p.script + "\n";
  if (!p.stdout_text.empty()) script += "printf '%s' " + base::ShellQuote(p.stdout_text) + "\n";
  if (!p.stderr_text.empty()) script += "printf '%s' " + base::ShellQuote(p.stderr_text) + " >&2\n";
  script += "exit " + std::to_string(p.exit_code) + "\n";
  std::string path = base::Join({dir_, name});
  WriteFile(path, script);
  ::chmod(path.c_str(), 0755);
}

// symlink does not replace an existing name, so the old entry is removed first; this lets a real
// program take the place of a fake.
void FakeBin::Link(const std::vector<std::string>& real_programs) {
  for (const auto& name : real_programs) {
    auto full = proc::LookPath(name);
    EXPECT_TRUE(full.has_value()) << name;
    if (!full) continue;
    std::string link = base::Join({dir_, name});
    ::unlink(link.c_str());
    EXPECT_EQ(::symlink(full->c_str(), link.c_str()), 0) << link;
  }
}

std::vector<std::vector<std::string>> FakeBin::Calls(const std::string& name) const {
  std::vector<std::vector<std::string>> calls;
  auto text = base::ReadFile(base::Join({dir_, name + ".log"}));
  // The log is made by the first call, so no log means the program was not run.
  if (!text) return calls;
  std::vector<std::string> cur;
  for (auto& line : Lines(*text)) {
    // A log of "mod", "tidy", "--" gives one call with two arguments; "--" alone is a call without
    // arguments.
    if (line == "--") {
      calls.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(line);
    }
  }
  return calls;
}

namespace {

// The programs nolk looks for itself (hypervisors, the PHP stack, container
// and hosting tools), as tests/cli/common.sh hides them: a test gets one only
// as a fake or through Link, whether or not the host has it installed.
bool hiddenFromTests(std::string_view name) {
  static const std::set<std::string_view> names = {
      "qemu-img", "hyperkit", "php", "redis-server", "redis-cli", "mkcert", "composer", "phpunit",
      "pest", "pint", "phpstan", "paratest", "docker", "gh", "claude", "linuxkit", "codesign",
      "xcrun", "wails3", "socat", "task", "npm", "npx", "frankenphp", "oapi-codegen",
      "openapi-python-client", "openapi-typescript-codegen"};
  if (names.count(name) != 0 || name.starts_with("qemu-system-")) return true;
  // Versioned names such as php8.2 are hidden, while phpize is not. The cast is needed because
  // isdigit is undefined for negative char values.
  return name.size() > 3 && name.starts_with("php") && std::isdigit(static_cast<unsigned char>(name[3]));
}

// One folder of links to the host's programs minus the hidden ones, made once
// for each search path and removed when the test ends.
std::string hostPrograms(const std::string& path) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<TempDir>> made;
  // Held while the folder is filled, so a second thread with the same path waits for the finished
  // folder instead of using a partial one.
  std::lock_guard<std::mutex> lock(mu);
  auto& dir = made[path];
  if (dir) return dir->path();
  dir = std::make_unique<TempDir>();
  for (const auto& entry : base::Split(path, ":")) {
    // Empty and relative entries are left out: a relative link target would be looked up from the
    // folder of links and not from the working folder.
    if (!base::IsAbs(entry)) continue;
    DIR* d = ::opendir(entry.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || hiddenFromTests(name)) continue;
      // The first of a name on the search path wins, as a lookup would find it.
      (void)::symlink(base::Join({entry, name}).c_str(), base::Join({dir->path(), name}).c_str());
    }
    ::closedir(d);
  }
  return dir->path();
}

}  // namespace

// The fakes come first, so a fake wins over a host program of the same name.
std::string FakeBin::PathEnv() const { return dir_ + ":" + hostPrograms(base::Getenv("PATH")); }

// --- loopback HTTP server ---

struct HttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, Reply> replies;  // "METHOD path"
  std::vector<Request> requests;
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    // Of a header sent more than once, the last value stays.
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    Reply reply;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      // Recorded before the lookup, so requests that end in 404 are listed too.
      impl_->requests.push_back(r);
      // The key has no query: a request for "/a?x=1" finds the reply for "GET /a", while its
      // target keeps the query.
      auto it = impl_->replies.find(req.method + " " + req.path);
      if (it != impl_->replies.end()) {
        // Copied under the lock, so the answer can be built without it while On replaces the
        // reply.
        reply = it->second;
        found = true;
      }
    }
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type);
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Options(".*", handler);
}

HttpServer::~HttpServer() {
  // Stopping first ends the listening loop; join would otherwise wait forever. A server that was
  // not started has no thread to join.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// A second reply for the same method and path replaces the first, also while the server runs.
void HttpServer::On(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[method + " " + path] = std::move(reply);
}

void HttpServer::Start() {
  // The system picks a free port, so tests can run side by side. Binding happens before the thread
  // starts, so Url is valid once Start returns; before that it would show port 0.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int HttpServer::port() const { return impl_->port; }

// Returns a copy, so the test can go through it while further requests arrive.
std::vector<HttpServer::Request> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

}  // namespace nolk::testing
