// The task context: one Markdown document bundling a task with its files,
// the repository's status, the recent commits and the code that matches the
// task's words, for an AI assistant or a person to work from.
//
//   auto tc = agentic::BuildTaskContext(&task, "");   // the working folder
//   if (tc) std::cout << tc->FormatContext() << "\n";
//
// Gathering swallows git and file failures and gives fewer or empty parts.
#pragma once

#include <string>
#include <vector>

#include "agentic/types.h"
#include "errors/error.h"

namespace nolk::agentic {

struct FileContent {
  std::string Path;  // as the task or git grep gives it, relative to the project
  std::string Content;
  std::string Language;
};

struct TaskContext {
  agentic::Task Task;
  std::vector<FileContent> Files;
  std::string GitStatus;
  std::string RecentCommits;
  std::vector<FileContent> RelatedCode;

  std::string FormatContext() const;
};

// Fails only for a missing task or an unknown working folder.
Result<TaskContext> BuildTaskContext(const Task* task, const std::string& dir);
// The task's own files that can be read. Paths that leave the project
// folder are skipped like unreadable ones.
Result<std::vector<FileContent>> GatherRelatedFiles(const Task* task, const std::string& dir);
// Up to 10 files that git grep finds for the task's keywords, each cut to
// 5000 bytes.
Result<std::vector<FileContent>> findRelatedCode(const Task* task, const std::string& dir);
// The first five words of more than two letters that are not in the stop list.
std::vector<std::string> extractKeywords(const std::string& text);
// "go", "typescript", ... by extension; "text" otherwise.
std::string detectLanguage(const std::string& path);

}  // namespace nolk::agentic
