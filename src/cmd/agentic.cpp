// The task commands under dev: tasks, task, task:update, task:complete,
// task:commit and task:pr, the user's side of the agent task service. The
// work is the agentic library's; this file binds the flags, finds the id and
// hands over.
#include <iostream>
#include <memory>

#include "agentic/flows.h"
#include "agentic/rules.h"
#include "base/services.h"
#include "cmd/families.h"

namespace nolk::cmd {
namespace {

// The options bound to the flags, with the id that stands right after the
// command's word in the process arguments.
template <typename Options>
Options withID(Options opts, const std::string& word) {
  // opts is a copy, so setting ID leaves the options that the flags are bound to untouched. The
  // words come from SetProcessArguments, not from those passed to App::Run; until that has been
  // called the list is empty.
  opts.ID = agentic::taskIDFromArgs(cli::ProcessArguments(), word);
  return opts;
}

}  // namespace

void AddAgenticCommands(cli::Command& dev) {
  {
    // The flags keep raw pointers into *f, and the action's copy of the shared pointer keeps it
    // alive once this block ends. Dropping f from the capture would leave those pointers dangling.
    // The blocks below depend on the same arrangement.
    auto f = std::make_shared<agentic::TasksOptions>();
    auto& c = dev.AddCommand("tasks", "List available tasks from nolk-agentic");
    c.LongDescription(
        "Lists tasks from the nolk-agentic service.\n\nConfiguration is loaded from:\n  1. "
        "Environment "
        "variables (AGENTIC_TOKEN, AGENTIC_BASE_URL)\n  2. .env file in current directory\n  3. "
        "~/.nolk/agentic.yaml\n\nExamples:\n  nolk dev tasks\n  nolk dev tasks --status pending "
        "--priority high\n  nolk dev tasks --labels bug,urgent");
    c.StringFlag("status", "Filter by status (pending, in_progress, completed, blocked)",
                 &f->Status);
    c.StringFlag("priority", "Filter by priority (critical, high, medium, low)", &f->Priority);
    c.StringFlag("labels", "Filter by labels (comma-separated)", &f->Labels);
    // The 20 is help text only. Without the flag, Limit keeps the value that TasksOptions gave it.
    c.IntFlag("limit", "Max number of tasks to return (default 20)", &f->Limit);
    c.StringFlag("project", "Filter by project", &f->Project);
    // The body runs at dispatch, after the flags have been written, so *f holds the parsed values
    // by then. Listing needs no id, hence no withID.
    c.Action([f] { return agentic::RunTasks(*f, std::cout); });
  }
  {
    auto f = std::make_shared<agentic::TaskOptions>();
    auto& c = dev.AddCommand("task", "Show task details or auto-select a task");
    c.LongDescription(
        "Shows details of a specific task or auto-selects the highest priority "
        "task.\n\nExamples:\n  "
        "nolk dev task abc123           # Show task details\n  nolk dev task abc123 --claim   # "
        "Show "
        "and claim the task\n  nolk dev task abc123 --context # Show task with gathered context\n  "
        "nolk dev task --auto           # Auto-select highest priority pending task");
    c.BoolFlag("auto", "Auto-select highest priority pending task", &f->Auto);
    c.BoolFlag("claim", "Claim the task after showing details", &f->Claim);
    c.BoolFlag("context", "Show gathered context for AI collaboration", &f->Context);
    // The word given to withID has to match the name passed to AddCommand, as it is what the id is
    // searched by. Renaming a command means changing both.
    c.Action([f] { return agentic::RunTask(withID(*f, "task"), std::cout); });
  }
  {
    auto f = std::make_shared<agentic::TaskUpdateOptions>();
    // The colon is an ordinary character in a name. Commands are matched by the whole word, so
    // this is a sibling of "task" under dev and not its child.
    auto& c = dev.AddCommand("task:update", "Update task status or progress");
    c.LongDescription(
        "Updates a task's status, progress, or adds notes.\n\nExamples:\n  nolk dev task:update "
        "abc123 "
        "--status in_progress\n  nolk dev task:update abc123 --progress 50 --notes 'Halfway done'");
    c.StringFlag("status", "New status (pending, in_progress, completed, blocked)", &f->Status);
    // The parser takes whole numbers that fit an int, so "0-100" is only told to the user here and
    // the value goes on as typed.
    c.IntFlag("progress", "Progress percentage (0-100)", &f->Progress);
    c.StringFlag("notes", "Notes about the update", &f->Notes);
    c.Action([f] { return agentic::RunTaskUpdate(withID(*f, "task:update"), std::cout); });
  }
  {
    auto f = std::make_shared<agentic::TaskCompleteOptions>();
    auto& c = dev.AddCommand("task:complete", "Mark a task as completed");
    c.LongDescription(
        "Marks a task as completed with optional output and artifacts.\n\nExamples:\n  nolk dev "
        "task:complete abc123 --output 'Feature implemented'\n  nolk dev task:complete abc123 "
        "--failed --error 'Build failed'");
    c.StringFlag("output", "Summary of the completed work", &f->Output);
    // failed and error are independent flags to the parser: either can be given without the other,
    // and both go on to RunTaskComplete as they are.
    c.BoolFlag("failed", "Mark the task as failed", &f->Failed);
    c.StringFlag("error", "Error message if failed", &f->Error);
    c.Action([f] { return agentic::RunTaskComplete(withID(*f, "task:complete"), std::cout); });
  }
  {
    auto f = std::make_shared<agentic::TaskCommitOptions>();
    auto& c = dev.AddCommand("task:commit", "Auto-commit changes with task reference");
    // Wrapping the constant in std::string gives + a string to work on, since two character arrays
    // can't be added. The help text takes the address from the constant, so it follows any change
    // there.
    c.LongDescription(
        "Creates a git commit with a task reference and co-author attribution.\n\nCommit message "
        "format:\n  feat(scope): description\n\n  Task: #123\n  Co-Authored-By: Claude <" +
        std::string(services::kCoAuthorMail) +
        ">\n\nExamples:\n  nolk dev task:commit abc123 --message 'add user authentication'\n  nolk "
        "dev task:commit abc123 -m 'fix login bug' --scope auth\n  nolk dev task:commit abc123 -m "
        "'update docs' --push");
    c.StringFlag("message", "Commit message (without task reference)", &f->Message);
    // Flags have no aliases, so the short form is a second flag bound to the same variable. Help
    // lists both, and the later one on the command line wins: "--message a -m b" commits with "b".
    c.StringFlag("m", "Commit message (short form)", &f->Message);
    c.StringFlag("scope", "Scope for the commit type (e.g., auth, api, ui)", &f->Scope);
    c.BoolFlag("push", "Push changes after committing", &f->Push);
    c.Action([f] { return agentic::RunTaskCommit(withID(*f, "task:commit"), std::cout); });
  }
  {
    auto f = std::make_shared<agentic::TaskPROptions>();
    auto& c = dev.AddCommand("task:pr", "Create a pull request for a task");
    c.LongDescription(
        "Creates a GitHub pull request linked to a task.\n\nRequires the GitHub CLI (gh) to be "
        "installed and authenticated.\n\nExamples:\n  nolk dev task:pr abc123\n  nolk dev task:pr "
        "abc123 --title 'Add authentication feature'\n  nolk dev task:pr abc123 --draft --labels "
        "'enhancement,needs-review'\n  nolk dev task:pr abc123 --base develop");
    // The default named here is not set by the flag. Left out, Title stays as TaskPROptions made
    // it and goes on to RunTaskPR that way; the same holds for base.
    c.StringFlag("title", "PR title (defaults to task title)", &f->Title);
    c.BoolFlag("draft", "Create as draft PR", &f->Draft);
    // This is a single string, so "a,b" goes on unsplit and a second "--labels" replaces the first
    // instead of adding to it.
    c.StringFlag("labels", "Labels to add (comma-separated)", &f->Labels);
    c.StringFlag("base", "Base branch (defaults to main)", &f->Base);
    c.Action([f] { return agentic::RunTaskPR(withID(*f, "task:pr"), std::cout); });
  }
}

}  // namespace nolk::cmd
