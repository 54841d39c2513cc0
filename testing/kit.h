// The shared test kit: temporary folders, git fixtures, fake programs,
// restricted search paths and loopback HTTP servers.
//
//   nolk::testing::TempDir tmp;                        // removed at scope end
//   nolk::testing::GitFixture git(tmp.path());
//   auto repo = git.Repo("core-php").Commit("a.txt").Push().Build();
//   nolk::testing::FakeBin bin(tmp.Sub("bin"));
//   bin.Add("gh", {.stdout_text = "Logged in to github.com\n", .exit_code = 0});
//   auto env = bin.PathEnv();   // PATH with the fake folder first
//   ... bin.Calls("gh") -> one argv vector per call
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace nolk::testing {

// A fresh folder "nolk-test-XXXXXX" under the system's temp folder, removed
// with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/rel, created as a folder.
  std::string Sub(const std::string& rel) const;
  // Writes a file below path() (parents created) and returns its full path.
  std::string Write(const std::string& rel, const std::string& content) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// The lines of a text without their "\n" (a last line without one counts).
std::vector<std::string> Lines(std::string_view s);

// Waits until done(text) holds for the file's whole text, woken by each
// change to the file's folder (the file need not exist yet); false when the
// limit passes first. For waiting on a log or a marker a child writes.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
// Until the file exists.
bool WaitForPath(const std::string& path,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs a program (no shell) in dir and returns its stdout; fails the current
// test when it exits non-zero. For setting up fixtures.
std::string Sh(const std::vector<std::string>& argv, const std::string& dir = {},
               const std::vector<std::pair<std::string, std::string>>& env = {});

// Real git repositories with local bare remotes. Every repository has a
// fixed identity and no global settings leak in (HOME points into the
// fixture, GIT_CONFIG_NOSYSTEM is set for the commands the kit runs).
class GitFixture {
 public:
  explicit GitFixture(std::string root);

  class Builder {
   public:
    Builder& Commit(const std::string& file, const std::string& content = "x\n",
                    const std::string& message = "");
    Builder& Push();                   // creates a bare remote "origin" and pushes with upstream
    Builder& Ahead(int n);             // n local commits not pushed
    Builder& Behind(int n);            // n commits pushed from elsewhere, then fetched
    Builder& Modified(const std::string& file);    // a tracked file changed
    Builder& Untracked(const std::string& file);
    Builder& Staged(const std::string& file);      // a new file added to the index
    Builder& Detach();                 // HEAD detached at the current commit
    Builder& NoUpstream();             // a remote but the branch tracks nothing
    Builder& Tag(const std::string& name);
    std::string Build();               // the repository's folder
   private:
    friend class GitFixture;
    Builder(GitFixture* f, std::string name);
    GitFixture* f_;
    std::string name_, dir_;
  };

  // A repository at root/name on branch "main" (created on first use).
  Builder Repo(const std::string& name);
  const std::string& root() const { return root_; }
  // The environment the kit's git runs use; add it to nolk runs that must
  // see the same git settings.
  std::vector<std::pair<std::string, std::string>> Env() const;
  std::string Git(const std::string& dir, const std::vector<std::string>& args) const;

 private:
  std::string root_, home_;
};

// Sets (or, with nullopt or a null pointer, unsets) environment variables for
// this process and the programs it starts; each is restored at the end.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) { Set(name, std::move(value)); }
  ScopedEnv(const std::string& name, const char* value) { Set(name, value); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();
  void Set(const std::string& name, std::optional<std::string> value);
  void Set(const std::string& name, const char* value) {
    Set(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// PATH for the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : env_("PATH", path) {}

 private:
  ScopedEnv env_;
};

// Sends std::cout to a buffer for the scope.
class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string str() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

struct FakeProgram {
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = 0;
  // Extra shell lines run after logging and before printing (may use "$@").
  std::string script;
};

// Fake programs in a folder of their own. Each logs its argv, one argument
// per line, followed by a line "--" after each call, to <dir>/<name>.log.
class FakeBin {
 public:
  explicit FakeBin(std::string dir);
  void Add(const std::string& name, const FakeProgram& p = {});
  // Symlinks to real programs (found on the current PATH) into the folder.
  void Link(const std::vector<std::string>& real_programs);
  // Each call's argv.
  std::vector<std::vector<std::string>> Calls(const std::string& name) const;
  const std::string& dir() const { return dir_; }
  // dir() followed by the host's programs on the current PATH, less the ones
  // nolk looks for itself (QEMU, the PHP stack, docker, gh...), as the
  // black-box tests see them.
  std::string PathEnv() const;
  // dir() only: the restricted search path (use with Link).
  std::string OnlyPathEnv() const { return dir_; }

 private:
  std::string dir_;
};

// A loopback HTTP server on a free port, serving canned answers and
// recording every request.
class HttpServer {
 public:
  struct Request {
    std::string method, path, body;
    std::string target;  // as sent: escapes and query kept
    std::map<std::string, std::string> headers;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    std::map<std::string, std::string> headers;
  };
  HttpServer();
  ~HttpServer();
  // Answers requests for the path (exact match, query excluded).
  void On(const std::string& method, const std::string& path, Reply reply);
  void Start();
  std::string Url() const;  // "http://127.0.0.1:PORT"
  int port() const;
  std::vector<Request> Requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nolk::testing
