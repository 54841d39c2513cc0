// The task commands under dev: tasks, task, task:update, task:complete,
// task:commit and task:pr, the user's side of the agent task service.
#include "cmd/agentic.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

#include "agentic/client.h"
#include "agentic/completion.h"
#include "agentic/config.h"
#include "agentic/context.h"
#include "agentic/rules.h"
#include "base/files.h"
#include "base/services.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "git/program.h"
#include "term/palette.h"
#include "term/printable.h"

namespace nolk::cmd {
namespace {

using agentic::Task;
using namespace std::chrono_literals;

constexpr auto kCommandDeadline = 30s;
constexpr auto kPRDeadline = 60s;

std::string mark(const term::Style& style) { return style.Render(">>"); }
std::string activeMark() { return mark(term::dimStyle); }
std::string doneMark() { return mark(term::successStyle); }
std::string failMark() { return mark(term::errorStyle); }

struct Session {
  agentic::Client client;
  agentic::Context ctx;
};

// Settings, client and the command's deadline, which starts once the
// settings are loaded.
Result<Session> openSession(std::chrono::steady_clock::duration deadline) {
  auto cfg = agentic::LoadConfig("");
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  return Session{agentic::NewClientFromConfig(*cfg), agentic::Context::WithTimeout(deadline)};
}

std::vector<std::string> splitComma(const std::string& s) { return base::Split(s, ","); }

// The command layer's own git runner: no deadline, both streams captured,
// git's error output behind the program's error.
Status runGitCommand(const std::string& dir, const std::vector<std::string>& args) {
  auto c = git::Exec(dir, args, {});
  if (c.ok()) return Ok();
  std::string stderrText = base::TrimRight(c.err, " \t\r\n");
  if (stderrText.empty()) return c.status.error();
  return WithText(c.status.error(), c.status.error().text() + ": " + stderrText);
}

Status runTasks(const std::string& status, const std::string& priority, const std::string& labels,
                int limit, const std::string& project) {
  if (limit == 0) limit = 20;
  auto s = openSession(kCommandDeadline);
  if (!s) return s.error();
  agentic::ListOptions opts;
  opts.Limit = limit;
  opts.Project = project;
  opts.Status = status;
  opts.Priority = priority;
  if (!labels.empty()) opts.Labels = splitComma(labels);
  auto tasks = s->client.ListTasks(s->ctx, opts);
  if (!tasks) return Wrap(tasks.error(), "failed to list tasks");
  if (tasks->empty()) {
    std::cout << "No tasks found.\n";
    return Ok();
  }
  printTaskList(std::cout, *tasks);
  return Ok();
}

Status runTask(bool autoSelect, bool claim, bool context) {
  auto s = openSession(kCommandDeadline);
  if (!s) return s.error();
  std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task");

  Task task;
  if (autoSelect) {
    agentic::ListOptions opts;
    opts.Status = agentic::kStatusPending;
    opts.Limit = 50;
    auto tasks = s->client.ListTasks(s->ctx, opts);
    if (!tasks) return Wrap(tasks.error(), "failed to list tasks");
    if (tasks->empty()) {
      std::cout << "No pending tasks available.\n";
      return Ok();
    }
    agentic::sortByPriority(*tasks);
    task = (*tasks)[0];
    claim = true;
  } else {
    if (id.empty()) return Error("task ID required (or use --auto)");
    auto got = s->client.GetTask(s->ctx, id);
    if (!got) return Wrap(got.error(), "failed to get task");
    task = std::move(*got);
  }

  if (context) {
    auto tc = agentic::BuildTaskContext(&task, "");
    if (tc) {
      std::cout << tc->FormatContext() << "\n";
    } else {
      std::cout << failMark() << " Failed to build context: " << tc.error().text() << "\n";
    }
  } else {
    printTaskDetails(std::cout, task);
  }

  if (claim && task.Status == agentic::kStatusPending) {
    std::cout << "\n" << activeMark() << " Claiming task...\n";
    std::cout.flush();
    auto claimed = s->client.ClaimTask(s->ctx, task.ID);
    if (!claimed) return Wrap(claimed.error(), "failed to claim task");
    std::cout << doneMark() << " Task claimed successfully!\n";
    std::cout << "   Status: " << formatTaskStatus(claimed->Status) << "\n";
  }
  return Ok();
}

Status runTaskUpdate(const std::string& status, int progress, const std::string& notes) {
  std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:update");
  if (id.empty()) return Error("task ID required");
  if (status.empty() && progress == 0 && notes.empty()) {
    return Error("at least one of --status, --progress, or --notes required");
  }
  auto s = openSession(kCommandDeadline);
  if (!s) return s.error();
  agentic::TaskUpdate update{status, progress, notes};
  if (auto st = s->client.UpdateTask(s->ctx, id, update); !st) {
    return Wrap(st.error(), "failed to update task");
  }
  std::cout << doneMark() << " Task " << id << " updated successfully\n";
  return Ok();
}

Status runTaskComplete(const std::string& output, bool failed, const std::string& errorMessage) {
  std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:complete");
  if (id.empty()) return Error("task ID required");
  auto s = openSession(kCommandDeadline);
  if (!s) return s.error();
  agentic::TaskResult result;
  result.Success = !failed;
  result.Output = output;
  result.ErrorMessage = errorMessage;
  if (auto st = s->client.CompleteTask(s->ctx, id, result); !st) {
    return Wrap(st.error(), "failed to complete task");
  }
  if (failed) {
    std::cout << failMark() << " Task " << id << " marked as failed\n";
  } else {
    std::cout << doneMark() << " Task " << id << " completed successfully\n";
  }
  return Ok();
}

Status runTaskCommit(const std::string& message, const std::string& scope, bool push) {
  std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:commit");
  if (id.empty()) return Error("task ID required");
  if (message.empty()) return Error("commit message required (--message or -m)");
  auto s = openSession(kCommandDeadline);
  if (!s) return s.error();
  auto task = s->client.GetTask(s->ctx, id);
  if (!task) return Wrap(task.error(), "failed to get task");

  std::string subject = agentic::commitSubject(task->Labels, scope, message);

  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  auto dirty = agentic::HasUncommittedChanges(s->ctx, *cwd);
  if (!dirty) return Wrap(dirty.error(), "failed to check git status");
  if (!*dirty) {
    std::cout << "No uncommitted changes to commit.\n";
    return Ok();
  }

  std::cout << activeMark() << " Creating commit for task " << id << "...\n";
  std::cout.flush();
  std::vector<std::string> leftOut;
  auto committed = agentic::AutoCommit(s->ctx, &*task, *cwd, subject, &leftOut);
  for (const auto& path : leftOut) {
    std::cout << activeMark() << " Left out " << path
              << ": an untracked .env is never staged by a task commit\n";
  }
  if (!committed) return Wrap(committed.error(), "failed to commit");
  std::cout << doneMark() << " Committed: " << subject << "\n";

  if (push) {
    std::cout << activeMark() << " Pushing changes...\n";
    std::cout.flush();
    if (auto st = agentic::PushChanges(s->ctx, *cwd); !st)
      return Wrap(st.error(), "failed to push");
    std::cout << doneMark() << " Changes pushed successfully\n";
  }
  return Ok();
}

Status runTaskPR(const std::string& title, bool draft, const std::string& labels,
                 const std::string& base) {
  std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:pr");
  if (id.empty()) return Error("task ID required");
  auto s = openSession(kPRDeadline);
  if (!s) return s.error();
  auto task = s->client.GetTask(s->ctx, id);
  if (!task) return Wrap(task.error(), "failed to get task");
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();

  auto branch = agentic::GetCurrentBranch(s->ctx, *cwd);
  if (!branch) return Wrap(branch.error(), "failed to get current branch");
  if (*branch == "main" || *branch == "master") {
    return Errorf("cannot create PR from {} branch; create a feature branch first", *branch);
  }

  std::cout << activeMark() << " Pushing branch " << *branch << "...\n";
  std::cout.flush();
  if (auto st = agentic::PushChanges(s->ctx, *cwd); !st) {
    // A new branch has no upstream yet: push it and set one.
    if (auto up = runGitCommand(*cwd, {"push", "-u", "origin", *branch}); !up) {
      return Wrap(up.error(), "failed to push branch");
    }
  }

  agentic::PROptions opts;
  opts.Title = title;
  opts.Draft = draft;
  opts.Base = base;
  if (!labels.empty()) opts.Labels = splitComma(labels);

  std::cout << activeMark() << " Creating pull request...\n";
  std::cout.flush();
  auto url = agentic::CreatePR(s->ctx, &*task, *cwd, opts);
  if (!url) return Wrap(url.error(), "failed to create PR");
  std::cout << doneMark() << " Pull request created!\n";
  std::cout << "   URL: " << *url << "\n";
  return Ok();
}

}  // namespace

std::string formatTaskPriority(const std::string& p) {
  using namespace term;
  if (p == agentic::kPriorityCritical) return taskPriorityHighStyle.Render("[CRITICAL]");
  if (p == agentic::kPriorityHigh) return taskPriorityHighStyle.Render("[HIGH]");
  if (p == agentic::kPriorityMedium) return taskPriorityMediumStyle.Render("[MEDIUM]");
  if (p == agentic::kPriorityLow) return taskPriorityLowStyle.Render("[LOW]");
  return dimStyle.Render("[" + term::Printable(p) + "]");
}

std::string formatTaskStatus(const std::string& s) {
  using namespace term;
  if (s == agentic::kStatusPending) return taskStatusPendingStyle.Render(s);
  if (s == agentic::kStatusInProgress) return taskStatusInProgressStyle.Render(s);
  if (s == agentic::kStatusCompleted) return taskStatusCompletedStyle.Render(s);
  if (s == agentic::kStatusBlocked) return taskStatusBlockedStyle.Render(s);
  return dimStyle.Render(term::Printable(s));
}

void printTaskList(std::ostream& out, const std::vector<Task>& tasks) {
  using namespace term;
  out << "\n" << tasks.size() << " task(s) found:\n\n";
  for (const auto& t : tasks) {
    out << "  " << taskIDStyle.Render(term::Printable(t.ID)) << "  "
        << formatTaskPriority(t.Priority) << "  " << formatTaskStatus(t.Status) << "  "
        << taskTitleStyle.Render(term::Printable(base::Truncate(t.Title, 50)));
    if (!t.Labels.empty()) {
      std::string labels = "[";
      labels += term::Printable(base::JoinStrings(t.Labels, ", "));
      labels += "]";
      out << " " << taskLabelStyle.Render(labels);
    }
    out << "\n";
  }
  out << "\n" << dimStyle.Render("Use 'nolk dev task <id>' to view details") << "\n";
}

std::string taskAge(const agentic::Time& t, std::chrono::system_clock::time_point now) {
  // A task without a creation time has the zero time, whose age saturates at
  // the longest duration there is (about 292 years).
  if (!t) return formatAge(now - std::chrono::nanoseconds(INT64_MAX), now);
  return formatAge(*t, now);
}

void printTaskDetails(std::ostream& out, const Task& t) {
  using namespace term;
  auto line = [&](const std::string& label, const std::string& value) {
    out << dimStyle.Render(label) << " " << value << "\n";
  };
  out << "\n";
  line("ID:", taskIDStyle.Render(term::Printable(t.ID)));
  line("Title:", taskTitleStyle.Render(term::Printable(t.Title)));
  line("Priority:", formatTaskPriority(t.Priority));
  line("Status:", formatTaskStatus(t.Status));
  if (!t.Project.empty()) line("Project:", term::Printable(t.Project));
  if (!t.Labels.empty())
    line("Labels:", taskLabelStyle.Render(term::Printable(base::JoinStrings(t.Labels, ", "))));
  if (!t.ClaimedBy.empty()) line("Claimed by:", term::Printable(t.ClaimedBy));
  line("Created:", taskAge(t.CreatedAt, std::chrono::system_clock::now()));
  out << "\n"
      << dimStyle.Render("Description:") << "\n"
      << term::Printable(t.Description, term::kKeepLineBreaks) << "\n";
  if (!t.Files.empty()) {
    out << "\n" << dimStyle.Render("Related files:") << "\n";
    for (const auto& f : t.Files) out << "  - " << term::Printable(f) << "\n";
  }
  if (!t.Dependencies.empty()) {
    out << "\n";
    line("Blocked by:", term::Printable(base::JoinStrings(t.Dependencies, ", ")));
  }
}

void AddAgenticCommands(cli::Command& dev) {
  {
    struct Flags {
      std::string status, priority, labels, project;
      int limit = 0;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("tasks", "List available tasks from nolk-agentic");
    c.LongDescription(
        "Lists tasks from the nolk-agentic service.\n\nConfiguration is loaded from:\n  1. "
        "Environment "
        "variables (AGENTIC_TOKEN, AGENTIC_BASE_URL)\n  2. .env file in current directory\n  3. "
        "~/.nolk/agentic.yaml\n\nExamples:\n  nolk dev tasks\n  nolk dev tasks --status pending "
        "--priority high\n  nolk dev tasks --labels bug,urgent");
    c.StringFlag("status", "Filter by status (pending, in_progress, completed, blocked)",
                 &f->status);
    c.StringFlag("priority", "Filter by priority (critical, high, medium, low)", &f->priority);
    c.StringFlag("labels", "Filter by labels (comma-separated)", &f->labels);
    c.IntFlag("limit", "Max number of tasks to return (default 20)", &f->limit);
    c.StringFlag("project", "Filter by project", &f->project);
    c.Action([f] { return runTasks(f->status, f->priority, f->labels, f->limit, f->project); });
  }
  {
    struct Flags {
      bool autoSelect = false, claim = false, context = false;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("task", "Show task details or auto-select a task");
    c.LongDescription(
        "Shows details of a specific task or auto-selects the highest priority "
        "task.\n\nExamples:\n  "
        "nolk dev task abc123           # Show task details\n  nolk dev task abc123 --claim   # "
        "Show "
        "and claim the task\n  nolk dev task abc123 --context # Show task with gathered context\n  "
        "nolk dev task --auto           # Auto-select highest priority pending task");
    c.BoolFlag("auto", "Auto-select highest priority pending task", &f->autoSelect);
    c.BoolFlag("claim", "Claim the task after showing details", &f->claim);
    c.BoolFlag("context", "Show gathered context for AI collaboration", &f->context);
    c.Action([f] { return runTask(f->autoSelect, f->claim, f->context); });
  }
  {
    struct Flags {
      std::string status, notes;
      int progress = 0;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("task:update", "Update task status or progress");
    c.LongDescription(
        "Updates a task's status, progress, or adds notes.\n\nExamples:\n  nolk dev task:update "
        "abc123 "
        "--status in_progress\n  nolk dev task:update abc123 --progress 50 --notes 'Halfway done'");
    c.StringFlag("status", "New status (pending, in_progress, completed, blocked)", &f->status);
    c.IntFlag("progress", "Progress percentage (0-100)", &f->progress);
    c.StringFlag("notes", "Notes about the update", &f->notes);
    c.Action([f] { return runTaskUpdate(f->status, f->progress, f->notes); });
  }
  {
    struct Flags {
      std::string output, error;
      bool failed = false;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("task:complete", "Mark a task as completed");
    c.LongDescription(
        "Marks a task as completed with optional output and artifacts.\n\nExamples:\n  nolk dev "
        "task:complete abc123 --output 'Feature implemented'\n  nolk dev task:complete abc123 "
        "--failed --error 'Build failed'");
    c.StringFlag("output", "Summary of the completed work", &f->output);
    c.BoolFlag("failed", "Mark the task as failed", &f->failed);
    c.StringFlag("error", "Error message if failed", &f->error);
    c.Action([f] { return runTaskComplete(f->output, f->failed, f->error); });
  }
  {
    struct Flags {
      std::string message, scope;
      bool push = false;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("task:commit", "Auto-commit changes with task reference");
    c.LongDescription(
        "Creates a git commit with a task reference and co-author attribution.\n\nCommit message "
        "format:\n  feat(scope): description\n\n  Task: #123\n  Co-Authored-By: Claude <" +
        std::string(services::kCoAuthorMail) +
        ">\n\nExamples:\n  nolk dev task:commit abc123 --message 'add user authentication'\n  nolk "
        "dev task:commit abc123 -m 'fix login bug' --scope auth\n  nolk dev task:commit abc123 -m "
        "'update docs' --push");
    c.StringFlag("message", "Commit message (without task reference)", &f->message);
    c.StringFlag("m", "Commit message (short form)", &f->message);
    c.StringFlag("scope", "Scope for the commit type (e.g., auth, api, ui)", &f->scope);
    c.BoolFlag("push", "Push changes after committing", &f->push);
    c.Action([f] { return runTaskCommit(f->message, f->scope, f->push); });
  }
  {
    struct Flags {
      std::string title, labels, base;
      bool draft = false;
    };
    auto f = std::make_shared<Flags>();
    auto& c = dev.AddCommand("task:pr", "Create a pull request for a task");
    c.LongDescription(
        "Creates a GitHub pull request linked to a task.\n\nRequires the GitHub CLI (gh) to be "
        "installed and authenticated.\n\nExamples:\n  nolk dev task:pr abc123\n  nolk dev task:pr "
        "abc123 --title 'Add authentication feature'\n  nolk dev task:pr abc123 --draft --labels "
        "'enhancement,needs-review'\n  nolk dev task:pr abc123 --base develop");
    c.StringFlag("title", "PR title (defaults to task title)", &f->title);
    c.BoolFlag("draft", "Create as draft PR", &f->draft);
    c.StringFlag("labels", "Labels to add (comma-separated)", &f->labels);
    c.StringFlag("base", "Base branch (defaults to main)", &f->base);
    c.Action([f] { return runTaskPR(f->title, f->draft, f->labels, f->base); });
  }
}

}  // namespace nolk::cmd
