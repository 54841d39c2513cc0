/*
 * Gathers what is known about a task into a TaskContext and renders it as Markdown.
 * BuildTaskContext reads the task's own files, asks git for the status and the recent commits, and
 * has findRelatedCode turn the title and description into keywords for git grep. File paths from
 * the task and from git both go through insideProject and then readFile before their content is
 * used. A part that can't be gathered stays empty, and FormatContext leaves out the heading of an
 * empty part.
 */
#include "agentic/context.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "agentic/completion.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "term/printable.h"

namespace nolk::agentic {
namespace {

constexpr size_t kMaxRelatedFiles = 10;
constexpr size_t kMaxRelatedBytes = 5000;
// Repeated words count towards this limit, since extractKeywords does not remove duplicates.
constexpr size_t kMaxKeywords = 5;

// Entries must be lower case, because words are lowered before the lookup. The set is built on the
// first call and shared afterwards.
const std::set<std::string>& stopWords() {
  static const std::set<std::string> words = {
      "the",       "a",     "an",    "and",    "or",  "but",    "in",     "on",    "at",
      "to",        "for",   "of",    "with",   "by",  "from",   "is",     "are",   "was",
      "be",        "been",  "being", "have",   "has", "had",    "do",     "does",  "did",
      "will",      "would", "could", "should", "may", "might",  "must",   "shall", "this",
      "that",      "these", "those", "it",     "add", "create", "update", "fix",   "remove",
      "implement", "new",   "file",  "code"};
  return words;
}

// Resolves every link in the path. It gives "" on failure, which includes a path that does not
// exist, and insideProject takes that as a refusal.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return "";
  return buf;
}

// The task's paths come from the service: a path that leads out of the
// project folder (by ".." or through a link) is not read.
bool insideProject(const std::string& dir, const std::string& full) {
  // The first test compares the paths as written; the second compares them with links resolved. A
  // link inside the project that points to a file elsewhere passes the first and fails the second.
  std::string absDir = base::Abs(dir);
  if (!base::IsWithin(base::Abs(full), absDir)) return false;
  // The folder is resolved too: if the project itself is reached through a link, comparing a
  // resolved file with the unresolved folder would refuse everything.
  std::string realDir = realPath(absDir), realFull = realPath(full);
  return !realDir.empty() && !realFull.empty() && base::IsWithin(realFull, realDir);
}

// Up to limit bytes of a regular file (everything when limit is 0). Any
// other kind is refused unopened: a FIFO would block, a device never end.
Result<std::string> readFile(const std::string& path, size_t limit) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link is refused even when its target is a
  // regular file within the project.
  if (::lstat(path.c_str(), &st) != 0) return base::SysError("lstat", path, errno);
  if (!S_ISREG(st.st_mode)) return Errorf("{}: not a regular file", path);
  // These flags cover a name that changes after lstat: O_NOFOLLOW fails on a link in the last
  // component, and O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that fstat
  // gets to reject it.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return base::SysError("open", path, errno);
  // The name may have been swapped since lstat; check what was opened.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Errorf("{}: not a regular file", path);
  std::string out;
  char buf[8192];
  while (limit == 0 || out.size() < limit) {
    // Asking for no more than what is left keeps the result from ever exceeding the limit; with a
    // limit of 5001 the first read asks for 5001 bytes, not 8192.
    size_t want = limit == 0 ? sizeof buf : std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd.get(), buf, want);
    // A read interrupted by a signal is tried again, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::SysError("read", path, errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Only the path goes through Printable; the content is written as read. The line feed before the
// closing fence is added even when the content ends with one, so such a file shows a blank line
// there.
void appendFileBlock(std::string& out, const FileContent& f) {
  out += "### " + term::Printable(f.Path) + " (" + f.Language + ")\n";
  out += "```" + f.Language + "\n";
  out += f.Content;
  out += "\n```\n\n";
}

}  // namespace

std::vector<std::string> extractKeywords(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // Ends the current word, keeping it only if it passes all three tests. The word is cleared
  // either way, so a dropped word can't run into the next one.
  auto flush = [&] {
    if (word.size() > 2 && !stopWords().count(word) && out.size() < kMaxKeywords)
      out.push_back(word);
    word.clear();
  };
  // The unsigned type matters, as isalnum is undefined for negative values. Bytes from 0x80 up act
  // as separators, so a word with an accented UTF-8 letter is split there. "user_id->session/token
  // (v2.0)" gives user, session and token; "id", "v2" and "0" are too short.
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else {
      flush();
    }
  }
  // The text may end inside a word, with no separator to flush it.
  flush();
  return out;
}

std::string detectLanguage(const std::string& path) {
  static const std::map<std::string, std::string> table = {{".go", "go"},
                                                           {".ts", "typescript"},
                                                           {".tsx", "typescript"},
                                                           {".js", "javascript"},
                                                           {".jsx", "javascript"},
                                                           {".py", "python"},
                                                           {".rs", "rust"},
                                                           {".java", "java"},
                                                           {".kt", "kotlin"},
                                                           {".swift", "swift"},
                                                           {".c", "c"},
                                                           {".h", "c"},
                                                           {".cpp", "cpp"},
                                                           {".hpp", "cpp"},
                                                           {".rb", "ruby"},
                                                           {".php", "php"},
                                                           {".cs", "csharp"},
                                                           {".fs", "fsharp"},
                                                           {".scala", "scala"},
                                                           {".sh", "bash"},
                                                           {".bash", "bash"},
                                                           {".zsh", "zsh"},
                                                           {".yaml", "yaml"},
                                                           {".yml", "yaml"},
                                                           {".json", "json"},
                                                           {".xml", "xml"},
                                                           {".html", "html"},
                                                           {".css", "css"},
                                                           {".scss", "scss"},
                                                           {".sql", "sql"},
                                                           {".md", "markdown"}};
  // Cutting to the last path component first keeps a dot in a folder name from counting:
  // "dir.go/file" has no extension and gives "text".
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "text";
  // The lookup takes the part from the last dot on, in lower case: "B.TSX" finds ".tsx", while
  // "archive.tar.gz" looks up ".gz" and falls back to "text".
  auto it = table.find(base::ToLower(name.substr(dot)));
  return it == table.end() ? "text" : it->second;
}

Result<std::vector<FileContent>> GatherRelatedFiles(const Task* task, const std::string& dir) {
  if (task == nullptr) return E("agentic.GatherRelatedFiles", "task is required");
  std::vector<FileContent> files;
  // The task's order is kept, and there is no limit on the number or the size of the files.
  for (const auto& path : task->Files) {
    std::string full = base::Join({dir, path});
    if (!insideProject(dir, full)) continue;
    auto content = readFile(full, 0);
    if (!content) continue;
    files.push_back({path, std::move(*content), detectLanguage(path)});
  }
  return files;
}

Result<std::vector<FileContent>> findRelatedCode(const Task* task, const std::string& dir) {
  if (task == nullptr) return E("agentic.findRelatedCode", "task is required");
  std::vector<FileContent> files;
  auto keywords = extractKeywords(task->Title + " " + task->Description);
  // Shared by all keywords, so a file that matches several is taken once, at its first match. A
  // path is recorded before it is checked and read, so a refused one is not tried again.
  std::set<std::string> seen;
  for (const auto& keyword : keywords) {
    if (keyword.size() <= 2) continue;
    // The keywords are lower case, hence -i. They hold only ASCII letters and digits, so git can't
    // take one for an option.
    auto out =
        runGitCommand(dir, {"grep", "-l", "-i", keyword, "--", "*.go", "*.ts", "*.js", "*.py"});
    // A failed search skips this keyword only.
    if (!out) continue;
    for (const auto& raw : base::Split(*out, "\n")) {
      std::string path = base::TrimSpace(raw);
      if (path.empty() || seen.count(path)) continue;
      seen.insert(path);
      // Only files actually added count towards the limit; refused or unreadable ones don't use up
      // a place.
      if (files.size() >= kMaxRelatedFiles) return files;
      std::string full = base::Join({dir, path});
      if (!insideProject(dir, full)) continue;
      // One byte beyond the limit tells a longer file from one of exactly 5000 bytes, which stays
      // whole and gets no truncation mark.
      auto content = readFile(full, kMaxRelatedBytes + 1);
      if (!content) continue;
      if (content->size() > kMaxRelatedBytes) {
        content->resize(kMaxRelatedBytes);
        *content += "\n... (truncated)";
      }
      files.push_back({path, std::move(*content), detectLanguage(path)});
    }
    // Saves running git grep for the remaining keywords once the list is full.
    if (files.size() >= kMaxRelatedFiles) break;
  }
  return files;
}

Result<TaskContext> BuildTaskContext(const Task* task, const std::string& dir) {
  constexpr const char* op = "agentic.BuildTaskContext";
  if (task == nullptr) return E(op, "task is required");
  std::string folder = dir;
  if (folder.empty()) {
    auto cwd = base::Getwd();
    if (!cwd) return E(op, "failed to get working directory", cwd.error());
    folder = std::move(*cwd);
  }
  TaskContext tc;
  // The task is copied, so the context does not depend on the caller's pointer afterwards.
  tc.Task = *task;
  // In this and the next three steps a failure leaves the field empty and the others still run.
  if (auto files = GatherRelatedFiles(task, folder)) tc.Files = std::move(*files);
  if (auto st = runGitCommand(folder, {"status", "--porcelain"})) tc.GitStatus = std::move(*st);
  if (auto log = runGitCommand(folder, {"log", "--oneline", "-10"}))
    tc.RecentCommits = std::move(*log);
  if (auto code = findRelatedCode(task, folder)) tc.RelatedCode = std::move(*code);
  return tc;
}

std::string TaskContext::FormatContext() const {
  std::string out = "# Task Context\n\n";
  out += "## Task\n";
  out += "ID: " + term::Printable(Task.ID) + "\n";
  out += "Title: " + term::Printable(Task.Title) + "\n";
  out += "Priority: " + term::Printable(Task.Priority) + "\n";
  out += "Status: " + term::Printable(Task.Status) + "\n";
  // The description may span several lines, so its line breaks are kept; the fields above must
  // each stay on one line.
  out += "\n### Description\n" + term::Printable(Task.Description, term::kKeepLineBreaks) + "\n\n";
  if (!Files.empty()) {
    out += "## Task Files\n";
    for (const auto& f : Files) appendFileBlock(out, f);
  }
  if (!GitStatus.empty()) out += "## Git Status\n```\n" + GitStatus + "\n```\n\n";
  if (!RecentCommits.empty()) out += "## Recent Commits\n```\n" + RecentCommits + "\n```\n\n";
  if (!RelatedCode.empty()) {
    out += "## Related Code\n";
    for (const auto& f : RelatedCode) appendFileBlock(out, f);
  }
  return out;
}

}  // namespace nolk::agentic
