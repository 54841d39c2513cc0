// php deploy, deploy:status, deploy:rollback and deploy:list: deployments to Coolify.
#include "cmd/php_deploy.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "base/age.h"
#include "base/strings.h"
#include "cmd/php.h"
#include "php/deploy.h"
#include "base/files.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using term::dimStyle;
using term::errorStyle;
using term::successStyle;

// The four deploy commands share this one struct, but each registrar makes its own instance and
// binds only the fields it offers as flags. The rest keep these defaults, so a limit of 0 or an
// empty id means the flag was not given.
struct PHPDeployFlags {
  bool staging = false, force = false, wait = false;
  std::string id;
  int limit = 0;
};

std::string deployLong() {
  return "Deploy the PHP application to Coolify.\n\n"
         "Requires configuration in .env:\n"
         "  COOLIFY_URL=https://coolify.example.com\n"
         "  COOLIFY_TOKEN=your-api-token\n"
         "  COOLIFY_APP_ID=production-app-id\n"
         "  COOLIFY_STAGING_APP_ID=staging-app-id (optional)\n\n"
         "Examples:\n" +
         cli::Examples({{"nolk php deploy", "Deploy to production"},
                        {"nolk php deploy --staging", "Deploy to staging"},
                        {"nolk php deploy --force", "Force deployment"},
                        {"nolk php deploy --wait", "Wait for deployment to complete"}});
}

std::string statusLong() {
  return "Show the status of a deployment.\n\n"
         "Examples:\n" +
         cli::Examples({{"nolk php deploy:status", "Latest production deployment"},
                        {"nolk php deploy:status --staging", "Latest staging deployment"},
                        {"nolk php deploy:status --id abc123", "Specific deployment"}});
}

std::string rollbackLong() {
  return "Rollback to a previous deployment.\n\n"
         "If no deployment ID is specified, rolls back to the most recent\n"
         "successful deployment.\n\n"
         "Examples:\n" +
         cli::Examples(
             {{"nolk php deploy:rollback", "Rollback to previous"},
              {"nolk php deploy:rollback --staging", "Rollback staging"},
              {"nolk php deploy:rollback --id abc123", "Rollback to specific deployment"}});
}

std::string listLong() {
  return "List recent deployments.\n\n"
         "Examples:\n" +
         cli::Examples({{"nolk php deploy:list", "List production deployments"},
                        {"nolk php deploy:list --staging", "List staging deployments"},
                        {"nolk php deploy:list --limit 20", "List more deployments"}});
}

// Chooses the colour for a status word. The match is exact and case-sensitive, and a word in none
// of the lists, the empty one included, gets the same style as success. The returned reference
// points at a palette style, so nothing is copied per call.
const term::Style& statusStyle(const std::string& word) {
  if (word == "success" || word == "finished") return term::phpDeployStyle;
  if (word == "failed" || word == "error" || word == "cancelled") return term::phpDeployFailedStyle;
  if (word == "queued" || word == "pending" || word == "building" || word == "deploying" ||
      word == "rolling_back")
    return term::phpDeployPendingStyle;
  return term::phpDeployStyle;
}

// Cuts by bytes and adds no ellipsis, which suits hashes and IDs. A shorter string comes back
// whole: head("abc", 7) is "abc".
std::string head(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

// The result serves twice in each action: as the word in the announcement and as the environment
// handed to the php library.
std::string environmentOf(bool staging) { return staging ? php::kEnvStaging : php::kEnvProduction; }

// Only the name is dimmed. The value is printed as it comes, so a caller that wants it styled, as
// with the URL, renders it first.
void label(const char* name, const std::string& value) {
  std::cout << dimStyle.Render(name) << " " << value << "\n";
}

// The opening line, on the terminal before the server is asked.
void announce(const std::string& text) {
  std::cout << dimStyle.Render("Deploy:") << " " << text << "\n\n";
  // A newline alone need not flush the stream. Without this the line could sit in the buffer for
  // as long as the server call that follows takes.
  std::cout.flush();
}

// The closing line of deploy and rollback: how a waited-for run ended, or
// where to follow one that was only triggered.
void printOutcome(const char* what, bool waited, const std::string& status) {
  std::cout << "\n";
  // The status word counts only when the command waited. For a run that was merely triggered it is
  // ignored, since the run may still be going on.
  if (waited && php::IsDeploymentSuccessful(status)) {
    std::cout << successStyle.Render("Done:") << " " << what << " completed successfully\n";
  } else if (waited) {
    std::cout << errorStyle.Render("Warning:") << " " << what << " ended with status: " << status
              << "\n";
  } else {
    std::cout << successStyle.Render("Done:") << " " << what
              << " triggered. Use 'nolk php deploy:status' to check progress.\n";
  }
}

}  // namespace

// Reads the clock and leaves the work to the overload below, which takes the current time as an
// argument so that its result can be repeated in tests.
std::string formatTimeAgo(const php::Timestamp& t) {
  return formatTimeAgo(t, php::Timestamp::Now());
}

// A time later than now gives a negative age, which the tests expect as "just now". Units are cut
// down, not rounded: 119 minutes is "1 hour ago".
std::string formatTimeAgo(const php::Timestamp& t, const php::Timestamp& now) {
  return base::FormatAge(std::chrono::duration<double>(now.Since(t)), base::AgeFormat::kWordsAgo);
}

// The status line is printed even when the word is empty; each other line is left out when its
// field is empty or its time is zero.
void printDeploymentStatus(const php::DeploymentStatus& s) {
  std::cout << dimStyle.Render("Status:") << " " << statusStyle(s.Status).Render(s.Status) << "\n";
  if (!s.ID.empty()) label("ID:", s.ID);
  if (!s.URL.empty()) label("URL:", term::linkStyle.Render(s.URL));
  if (!s.Branch.empty()) label("Branch:", s.Branch);
  if (!s.Commit.empty()) {
    label("Commit:", head(s.Commit, 7));
    // The message belongs to the commit and is not shown without one. Up to 60 characters stay
    // whole; 61 become 57 plus "...".
    if (!s.CommitMessage.empty()) label("Message:", base::Truncate(s.CommitMessage, 60));
  }
  if (!s.StartedAt.IsZero()) label("Started:", s.StartedAt.RFC3339());
  if (!s.CompletedAt.IsZero()) {
    label("Completed:", s.CompletedAt.RFC3339());
    // A duration needs both ends, so a zero start prints only the completion time. The span is
    // rounded to whole seconds before formatting: 83.6 s becomes 84 and shows as "1m24s".
    if (!s.StartedAt.IsZero())
      label("Duration:", base::FormatDuration(std::round(s.CompletedAt.Since(s.StartedAt))));
  }
}

// Builds one line from optional parts, each bringing its own leading space. The ID has no such
// guard, so an empty one leaves two spaces before the next part. Unlike in the detail block, the
// message is shown even without a commit.
void printDeploymentSummary(int index, const php::DeploymentStatus& s) {
  std::cout << "  " << dimStyle.Render(fmt::format("#{}", index)) << " "
            << statusStyle(s.Status).Render("[" + s.Status + "]") << " " << head(s.ID, 8);
  if (!s.Commit.empty()) std::cout << " " << head(s.Commit, 7);
  if (!s.CommitMessage.empty()) std::cout << " - " << base::Truncate(s.CommitMessage, 40);
  if (!s.StartedAt.IsZero())
    std::cout << " " << dimStyle.Render("(" + formatTimeAgo(s.StartedAt) + ")");
  std::cout << "\n";
}

namespace {

// The flags live behind a shared pointer because the parser writes through the raw addresses given
// here and the action runs after this function has returned. The copy of f in the lambda keeps
// them alive until then.
void addDeployCommand(cli::Command& php) {
  auto f = std::make_shared<PHPDeployFlags>();
  auto& cmd = php.AddCommand("deploy", "Deploy to Coolify");
  cmd.LongDescription(deployLong());
  cmd.BoolFlag("staging", "Deploy to staging environment", &f->staging);
  cmd.BoolFlag("force", "Force deployment even if no changes detected", &f->force);
  cmd.BoolFlag("wait", "Wait for deployment to complete", &f->wait);
  cmd.Action([f]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::string env = environmentOf(f->staging);
    announce("Deploying to " + env + "...");
    auto r = php::Deploy({}, {.Dir = *dir, .Environment = env, .Force = f->force, .Wait = f->wait});
    // The status may be read only after this check has passed; on failure the cause is in r.error
    // and nothing more is printed here.
    if (!r.ok()) return Wrap(r.error.error(), "deployment failed");
    printDeploymentStatus(*r.status);
    printOutcome("Deployment", f->wait, r.status->Status);
    return Ok();
  });
}

void addDeployStatusCommand(cli::Command& php) {
  auto f = std::make_shared<PHPDeployFlags>();
  auto& cmd = php.AddCommand("deploy:status", "Show deployment status");
  cmd.LongDescription(statusLong());
  cmd.BoolFlag("staging", "Check staging environment", &f->staging);
  cmd.StringFlag("id", "Specific deployment ID", &f->id);
  cmd.Action([f]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::string env = environmentOf(f->staging);
    announce("Checking " + env + " deployment status...");
    // Without --id an empty DeploymentID is passed on as it is, so picking the latest deployment
    // is left to php::DeployStatus.
    auto s = php::DeployStatus({}, {.Dir = *dir, .Environment = env, .DeploymentID = f->id});
    if (!s) return Wrap(s.error(), "failed to get status");
    printDeploymentStatus(*s);
    return Ok();
  });
}

void addDeployRollbackCommand(cli::Command& php) {
  auto f = std::make_shared<PHPDeployFlags>();
  auto& cmd = php.AddCommand("deploy:rollback", "Rollback to previous deployment");
  cmd.LongDescription(rollbackLong());
  cmd.BoolFlag("staging", "Rollback staging environment", &f->staging);
  cmd.StringFlag("id", "Specific deployment ID to rollback to", &f->id);
  cmd.BoolFlag("wait", "Wait for rollback to complete", &f->wait);
  cmd.Action([f]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::string env = environmentOf(f->staging);
    announce("Rolling back " + env + "...");
    // The ID goes through unchanged here too. The help promises the most recent successful
    // deployment when none is given, and that choice is made behind this call, so the two must
    // agree.
    auto r = php::Rollback(
        {}, {.Dir = *dir, .Environment = env, .DeploymentID = f->id, .Wait = f->wait});
    if (!r.ok()) return Wrap(r.error.error(), "rollback failed");
    printDeploymentStatus(*r.status);
    printOutcome("Rollback", f->wait, r.status->Status);
    return Ok();
  });
}

void addDeployListCommand(cli::Command& php) {
  auto f = std::make_shared<PHPDeployFlags>();
  auto& cmd = php.AddCommand("deploy:list", "List recent deployments");
  cmd.LongDescription(listLong());
  cmd.BoolFlag("staging", "List staging deployments", &f->staging);
  cmd.IntFlag("limit", "Number of deployments to list (default: 10)", &f->limit);
  cmd.Action([f]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::string env = environmentOf(f->staging);
    // 0 marks a missing flag, so --limit 0 also lists 10. The flag's help text repeats this
    // default and has to change with it.
    int limit = f->limit == 0 ? 10 : f->limit;
    announce("Recent " + env + " deployments:");
    // A default-constructed stop token has no stop state, so the request cannot be cancelled
    // through it.
    auto list = php::ListDeployments(std::stop_token{}, *dir, env, limit);
    if (!list) return Wrap(list.error(), "failed to list deployments");
    // Having no deployments is a normal answer, so the command reports it and succeeds.
    if (list->empty()) {
      std::cout << dimStyle.Render("Info:") << " No deployments found\n";
      return Ok();
    }
    // Numbers start at 1 and follow the order in which the library returned the deployments;
    // nothing is sorted here.
    for (size_t i = 0; i < list->size(); ++i)
      printDeploymentSummary(static_cast<int>(i + 1), (*list)[i]);
    return Ok();
  });
}

}  // namespace

// Each registrar holds its own flags, so --staging on one command has no effect on another.
void addPHPDeployCommands(cli::Command& php) {
  addDeployCommand(php);
  addDeployStatusCommand(php);
  addDeployRollbackCommand(php);
  addDeployListCommand(php);
}

}  // namespace nolk::cmd
