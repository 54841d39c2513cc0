/*
 * Carries out the task commands, from loading the settings to the last printed line. Each Run
 * function gets a Session from openSession and hands its one Context to the service and git calls
 * that follow, so those calls draw on a single deadline; the fallback push in RunTaskPR is the
 * exception. The helpers ahead of them turn tasks into styled text, and text from the service goes
 * through Printable unless it equals a known constant. A failing step returns its error at once,
 * so lines already written to out stay there and earlier effects, such as a commit, are not
 * undone.
 */
#include "agentic/flows.h"

#include <ostream>

#include "agentic/client.h"
#include "agentic/completion.h"
#include "agentic/config.h"
#include "agentic/context.h"
#include "agentic/rules.h"
#include "base/age.h"
#include "base/files.h"
#include "base/strings.h"
#include "term/palette.h"
#include "term/printable.h"

namespace nolk::agentic {
namespace {

using namespace std::chrono_literals;

// One budget for the whole command, not for each call: in RunTaskCommit the fetch, the status
// check, the commit and the push share these 30 seconds.
constexpr auto kCommandDeadline = 30s;
constexpr auto kPRDeadline = 60s;

// The three marks share the text ">>" and differ only in style, so without colour the words after
// the mark must tell success from failure.
std::string mark(const term::Style& style) { return style.Render(">>"); }
std::string activeMark() { return mark(term::dimStyle); }
std::string doneMark() { return mark(term::successStyle); }
std::string failMark() { return mark(term::errorStyle); }

struct Session {
  Client client;
  agentic::Context ctx;
};

// Settings, client and the command's deadline, which starts once the
// settings are loaded.
Result<Session> openSession(const std::string& dir, Context::Clock::duration deadline) {
  auto cfg = LoadConfig(dir);
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  return Session{NewClientFromConfig(*cfg), Context::WithTimeout(deadline)};
}

// Used for the folder git runs in. LoadConfig and BuildTaskContext get the option's Dir as it was
// given.
Result<std::string> projectDir(const std::string& dir) {
  return base::DirOrWorkingDir(dir);
}

// Pieces are not trimmed and empty ones stay; no text gives no list.
std::vector<std::string> splitLabels(const std::string& labels) {
  if (labels.empty()) return {};
  // The comma alone separates: "a, b" gives "a" and " b", blank included.
  return base::Split(labels, ",");
}

// The comparison is exact. An unknown value keeps its own spelling in the brackets, so "urgent"
// shows as "[urgent]" in the dim style.
std::string formatTaskPriority(const std::string& p) {
  using namespace term;
  if (p == kPriorityCritical) return taskPriorityHighStyle.Render("[CRITICAL]");
  if (p == kPriorityHigh) return taskPriorityHighStyle.Render("[HIGH]");
  if (p == kPriorityMedium) return taskPriorityMediumStyle.Render("[MEDIUM]");
  if (p == kPriorityLow) return taskPriorityLowStyle.Render("[LOW]");
  return dimStyle.Render("[" + Printable(p) + "]");
}

std::string formatTaskStatus(const std::string& s) {
  using namespace term;
  // A value equal to a known constant can be rendered directly; only the last line deals with free
  // text from the service and needs Printable.
  if (s == kStatusPending) return taskStatusPendingStyle.Render(s);
  if (s == kStatusInProgress) return taskStatusInProgressStyle.Render(s);
  if (s == kStatusCompleted) return taskStatusCompletedStyle.Render(s);
  if (s == kStatusBlocked) return taskStatusBlockedStyle.Render(s);
  return dimStyle.Render(Printable(s));
}

// A task without a creation time has the zero time, whose age saturates at
// the longest duration there is (about 292 years).
std::string taskAge(const Time& t, std::chrono::system_clock::time_point now) {
  auto age = t ? base::Since(*t, now) : std::chrono::nanoseconds::max();
  return base::FormatAge(age, base::AgeFormat::kAgo);
}

void printTaskList(std::ostream& out, const std::vector<Task>& tasks) {
  using namespace term;
  // This is the size of the returned list. When a limit was sent, more tasks may match than are
  // counted here.
  out << "\n" << tasks.size() << " task(s) found:\n\n";
  for (const auto& t : tasks) {
    // Truncate works on the title as received and Printable on what is left, so the 50 is measured
    // before any change Printable makes.
    out << "  " << taskIDStyle.Render(Printable(t.ID)) << "  " << formatTaskPriority(t.Priority)
        << "  " << formatTaskStatus(t.Status) << "  "
        << taskTitleStyle.Render(Printable(base::Truncate(t.Title, 50)));
    if (!t.Labels.empty()) {
      // The brackets are joined to the labels first so that one style covers both.
      std::string labels = "[";
      labels += Printable(base::JoinStrings(t.Labels, ", "));
      labels += "]";
      out << " " << taskLabelStyle.Render(labels);
    }
    out << "\n";
  }
  out << "\n" << dimStyle.Render("Use 'nolk dev task <id>' to view details") << "\n";
}

void printTaskDetails(std::ostream& out, const Task& t) {
  using namespace term;
  // Only the label is styled here; the value is written as it comes, so callers must pass service
  // text through Printable themselves.
  auto line = [&](const std::string& label, const std::string& value) {
    out << dimStyle.Render(label) << " " << value << "\n";
  };
  out << "\n";
  line("ID:", taskIDStyle.Render(Printable(t.ID)));
  line("Title:", taskTitleStyle.Render(Printable(t.Title)));
  line("Priority:", formatTaskPriority(t.Priority));
  line("Status:", formatTaskStatus(t.Status));
  if (!t.Project.empty()) line("Project:", Printable(t.Project));
  if (!t.Labels.empty())
    line("Labels:", taskLabelStyle.Render(Printable(base::JoinStrings(t.Labels, ", "))));
  if (!t.ClaimedBy.empty()) line("Claimed by:", Printable(t.ClaimedBy));
  line("Created:", taskAge(t.CreatedAt, std::chrono::system_clock::now()));
  // The description may run over several lines, hence kKeepLineBreaks; the one-line fields above
  // do not ask for it.
  out << "\n"
      << dimStyle.Render("Description:") << "\n"
      << Printable(t.Description, kKeepLineBreaks) << "\n";
  if (!t.Files.empty()) {
    out << "\n" << dimStyle.Render("Related files:") << "\n";
    for (const auto& f : t.Files) out << "  - " << Printable(f) << "\n";
  }
  if (!t.Dependencies.empty()) {
    out << "\n";
    line("Blocked by:", Printable(base::JoinStrings(t.Dependencies, ", ")));
  }
}

// The most urgent pending task, or none when there is none.
Result<std::optional<Task>> pickPendingTask(const Session& s) {
  // The ranking below sees only what the service returns for this limit of 50.
  auto tasks = s.client.ListTasks(s.ctx, {.Status = kStatusPending, .Limit = 50});
  if (!tasks) return Wrap(tasks.error(), "failed to list tasks");
  // An empty optional inside a successful Result keeps "nothing to do" apart from a failed
  // request. The test also has to come before element 0 is read.
  if (tasks->empty()) return std::optional<Task>();
  // An unknown priority ranks with critical, so "urgent" is picked ahead of "high". Among equal
  // ranks any of them may come first.
  sortByPriority(*tasks);
  return std::optional<Task>(std::move((*tasks)[0]));
}

}  // namespace

Status RunTasks(const TasksOptions& opts, std::ostream& out) {
  auto s = openSession(opts.Dir, kCommandDeadline);
  if (!s) return s.error();
  // A Limit of 0 stands for "not given" and becomes 20. A negative one is passed on as it is, so
  // it must not be folded into the same case.
  auto tasks = s->client.ListTasks(s->ctx, {.Status = opts.Status,
                                            .Labels = splitLabels(opts.Labels),
                                            .Priority = opts.Priority,
                                            .Limit = opts.Limit == 0 ? 20 : opts.Limit,
                                            .Project = opts.Project});
  if (!tasks) return Wrap(tasks.error(), "failed to list tasks");
  if (tasks->empty()) {
    out << "No tasks found.\n";
    return Ok();
  }
  printTaskList(out, *tasks);
  return Ok();
}

// Gets the task by picking or by id, shows it, and only then claims it, so the reader sees the
// task even when the claim fails.
Status RunTask(const TaskOptions& opts, std::ostream& out) {
  auto s = openSession(opts.Dir, kCommandDeadline);
  if (!s) return s.error();

  Task task;
  // A local copy, because Auto turns the claim on whatever the option says.
  bool claim = opts.Claim;
  if (opts.Auto) {
    auto picked = pickPendingTask(*s);
    if (!picked) return picked.error();
    // The Result holds an optional: the line above rules out an error, this one an empty pick.
    // Only after both is the double dereference below valid.
    if (!*picked) {
      out << "No pending tasks available.\n";
      return Ok();
    }
    task = std::move(**picked);
    claim = true;
  } else {
    // Checked after the session is open, so with neither id nor token the configuration error is
    // the one reported.
    if (opts.ID.empty()) return Error("task ID required (or use --auto)");
    auto got = s->client.GetTask(s->ctx, opts.ID);
    if (!got) return Wrap(got.error(), "failed to get task");
    task = std::move(*got);
  }

  if (opts.Context) {
    // The context is a help, not the command's point: a failure is shown and passed over.
    if (auto tc = BuildTaskContext(&task, opts.Dir)) {
      out << tc->FormatContext() << "\n";
    } else {
      out << failMark() << " Failed to build context: " << tc.error().text() << "\n";
    }
  } else {
    printTaskDetails(out, task);
  }

  // A task in another status is shown and left alone, and the command still succeeds. The status
  // tested is the one fetched above.
  if (claim && task.Status == kStatusPending) {
    // Flushed so that the line is visible while the request is under way.
    out << "\n" << activeMark() << " Claiming task...\n" << std::flush;
    auto claimed = s->client.ClaimTask(s->ctx, task.ID);
    if (!claimed) return Wrap(claimed.error(), "failed to claim task");
    out << doneMark() << " Task claimed successfully!\n";
    // The status comes from the service's answer to the claim; the local task still says pending.
    out << "   Status: " << formatTaskStatus(claimed->Status) << "\n";
  }
  return Ok();
}

Status RunTaskUpdate(const TaskUpdateOptions& opts, std::ostream& out) {
  if (opts.ID.empty()) return Error("task ID required");
  // A Progress of 0 counts as not given, so it cannot be the only change.
  if (opts.Status.empty() && opts.Progress == 0 && opts.Notes.empty()) {
    return Error("at least one of --status, --progress, or --notes required");
  }
  auto s = openSession(opts.Dir, kCommandDeadline);
  if (!s) return s.error();
  // The values are matched by position, so their order must follow the fields of TaskUpdate.
  TaskUpdate update{opts.Status, opts.Progress, opts.Notes};
  if (auto st = s->client.UpdateTask(s->ctx, opts.ID, update); !st) {
    return Wrap(st.error(), "failed to update task");
  }
  out << doneMark() << " Task " << opts.ID << " updated successfully\n";
  return Ok();
}

Status RunTaskComplete(const TaskCompleteOptions& opts, std::ostream& out) {
  if (opts.ID.empty()) return Error("task ID required");
  auto s = openSession(opts.Dir, kCommandDeadline);
  if (!s) return s.error();
  TaskResult result{.Success = !opts.Failed, .Output = opts.Output, .ErrorMessage = opts.Error};
  if (auto st = s->client.CompleteTask(s->ctx, opts.ID, result); !st) {
    return Wrap(st.error(), "failed to complete task");
  }
  // Reporting a failed task is itself a success: both branches end in Ok, and only a failed
  // request returns an error.
  if (opts.Failed) {
    out << failMark() << " Task " << opts.ID << " marked as failed\n";
  } else {
    out << doneMark() << " Task " << opts.ID << " completed successfully\n";
  }
  return Ok();
}

Status RunTaskCommit(const TaskCommitOptions& opts, std::ostream& out) {
  if (opts.ID.empty()) return Error("task ID required");
  if (opts.Message.empty()) return Error("commit message required (--message or -m)");
  auto s = openSession(opts.Dir, kCommandDeadline);
  if (!s) return s.error();
  // The task is fetched before the working tree is looked at because its labels decide the commit
  // type; an unknown id therefore fails even when there is nothing to commit.
  auto task = s->client.GetTask(s->ctx, opts.ID);
  if (!task) return Wrap(task.error(), "failed to get task");

  // With the label "Bug", scope "auth" and message "login flow" this gives "fix(auth): login
  // flow".
  std::string subject = commitSubject(task->Labels, opts.Scope, opts.Message);

  auto dir = projectDir(opts.Dir);
  if (!dir) return dir.error();
  auto dirty = HasUncommittedChanges(s->ctx, *dir);
  if (!dirty) return Wrap(dirty.error(), "failed to check git status");
  // Returns before the push step, so Push has no effect on a clean tree, even if older commits are
  // still unpushed.
  if (!*dirty) {
    out << "No uncommitted changes to commit.\n";
    return Ok();
  }

  out << activeMark() << " Creating commit for task " << opts.ID << "...\n" << std::flush;
  std::vector<std::string> leftOut;
  auto committed = AutoCommit(s->ctx, &*task, *dir, subject, &leftOut);
  // Printed before the result is checked: when the .env was the only change the commit fails, and
  // the reader should still see which path was left out.
  for (const auto& path : leftOut) {
    out << activeMark() << " Left out " << path
        << ": an untracked .env is never staged by a task commit\n";
  }
  if (!committed) return Wrap(committed.error(), "failed to commit");
  out << doneMark() << " Committed: " << subject << "\n";

  if (opts.Push) {
    out << activeMark() << " Pushing changes...\n" << std::flush;
    // The commit already exists here. A failed push returns an error but leaves the commit in the
    // local repository.
    if (auto st = PushChanges(s->ctx, *dir); !st) return Wrap(st.error(), "failed to push");
    out << doneMark() << " Changes pushed successfully\n";
  }
  return Ok();
}

Status RunTaskPR(const TaskPROptions& opts, std::ostream& out) {
  if (opts.ID.empty()) return Error("task ID required");
  auto s = openSession(opts.Dir, kPRDeadline);
  if (!s) return s.error();
  auto task = s->client.GetTask(s->ctx, opts.ID);
  if (!task) return Wrap(task.error(), "failed to get task");
  auto dir = projectDir(opts.Dir);
  if (!dir) return dir.error();

  auto branch = GetCurrentBranch(s->ctx, *dir);
  if (!branch) return Wrap(branch.error(), "failed to get current branch");
  // Exact names only. The check must stay ahead of the push below, or the work would reach the
  // shared branch before being refused.
  if (*branch == "main" || *branch == "master") {
    return Errorf("cannot create PR from {} branch; create a feature branch first", *branch);
  }

  out << activeMark() << " Pushing branch " << *branch << "...\n" << std::flush;
  // Any failure of the plain push leads to the second one, not just a missing upstream. The first
  // error is dropped, and only the second is reported.
  if (auto st = PushChanges(s->ctx, *dir); !st) {
    // A new branch has no upstream yet: push it and set one, without the deadline.
    auto up = runGitCommandCtx(Context::Background(), *dir, {"push", "-u", "origin", *branch});
    if (!up) return Wrap(up.error(), "failed to push branch");
  }

  PROptions pr{.Title = opts.Title,
               .Draft = opts.Draft,
               .Labels = splitLabels(opts.Labels),
               .Base = opts.Base};
  out << activeMark() << " Creating pull request...\n" << std::flush;
  // Back on the session's context. By now the branch is on the remote, and it stays there if this
  // step fails.
  auto url = CreatePR(s->ctx, &*task, *dir, pr);
  if (!url) return Wrap(url.error(), "failed to create PR");
  out << doneMark() << " Pull request created!\n";
  out << "   URL: " << *url << "\n";
  return Ok();
}

}  // namespace nolk::agentic
