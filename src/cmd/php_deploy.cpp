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

struct PHPDeployFlags {
  bool staging = false, force = false, wait = false;
  std::string id;
  int limit = 0;
};

// Example lines: two blanks, the command, blanks to a common column, "# " and the comment.
std::string examples(const std::vector<std::pair<std::string, std::string>>& lines) {
  size_t width = 0;
  for (const auto& [cmd, _] : lines) width = std::max(width, cmd.size());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += "  " + lines[i].first + std::string(width + 2 - lines[i].first.size(), ' ') + "# " +
           lines[i].second;
  }
  return out;
}

std::string deployLong() {
  return "Deploy the PHP application to Coolify.\n\n"
         "Requires configuration in .env:\n"
         "  COOLIFY_URL=https://coolify.example.com\n"
         "  COOLIFY_TOKEN=your-api-token\n"
         "  COOLIFY_APP_ID=production-app-id\n"
         "  COOLIFY_STAGING_APP_ID=staging-app-id (optional)\n\n"
         "Examples:\n" +
         examples({{"nolk php deploy", "Deploy to production"},
                   {"nolk php deploy --staging", "Deploy to staging"},
                   {"nolk php deploy --force", "Force deployment"},
                   {"nolk php deploy --wait", "Wait for deployment to complete"}});
}

std::string statusLong() {
  return "Show the status of a deployment.\n\n"
         "Examples:\n" +
         examples({{"nolk php deploy:status", "Latest production deployment"},
                   {"nolk php deploy:status --staging", "Latest staging deployment"},
                   {"nolk php deploy:status --id abc123", "Specific deployment"}});
}

std::string rollbackLong() {
  return "Rollback to a previous deployment.\n\n"
         "If no deployment ID is specified, rolls back to the most recent\n"
         "successful deployment.\n\n"
         "Examples:\n" +
         examples({{"nolk php deploy:rollback", "Rollback to previous"},
                   {"nolk php deploy:rollback --staging", "Rollback staging"},
                   {"nolk php deploy:rollback --id abc123", "Rollback to specific deployment"}});
}

std::string listLong() {
  return "List recent deployments.\n\n"
         "Examples:\n" +
         examples({{"nolk php deploy:list", "List production deployments"},
                   {"nolk php deploy:list --staging", "List staging deployments"},
                   {"nolk php deploy:list --limit 20", "List more deployments"}});
}

const term::Style& statusStyle(const std::string& word) {
  if (word == "success" || word == "finished") return term::phpDeployStyle;
  if (word == "failed" || word == "error" || word == "cancelled") return term::phpDeployFailedStyle;
  if (word == "queued" || word == "pending" || word == "building" || word == "deploying" ||
      word == "rolling_back")
    return term::phpDeployPendingStyle;
  return term::phpDeployStyle;
}

std::string head(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

std::string environmentOf(bool staging) { return staging ? php::kEnvStaging : php::kEnvProduction; }

void label(const char* name, const std::string& value) {
  std::cout << dimStyle.Render(name) << " " << value << "\n";
}

}  // namespace

std::string formatTimeAgo(const php::Timestamp& t) {
  return formatTimeAgo(t, php::Timestamp::Now());
}

std::string formatTimeAgo(const php::Timestamp& t, const php::Timestamp& now) {
  return base::FormatAge(std::chrono::duration<double>(now.Since(t)), base::AgeFormat::kWordsAgo);
}

void printDeploymentStatus(const php::DeploymentStatus& s) {
  std::cout << dimStyle.Render("Status:") << " " << statusStyle(s.Status).Render(s.Status) << "\n";
  if (!s.ID.empty()) label("ID:", s.ID);
  if (!s.URL.empty()) label("URL:", term::linkStyle.Render(s.URL));
  if (!s.Branch.empty()) label("Branch:", s.Branch);
  if (!s.Commit.empty()) {
    label("Commit:", head(s.Commit, 7));
    if (!s.CommitMessage.empty()) label("Message:", base::Truncate(s.CommitMessage, 60));
  }
  if (!s.StartedAt.IsZero()) label("Started:", s.StartedAt.RFC3339());
  if (!s.CompletedAt.IsZero()) {
    label("Completed:", s.CompletedAt.RFC3339());
    if (!s.StartedAt.IsZero())
      label("Duration:", base::FormatDuration(std::round(s.CompletedAt.Since(s.StartedAt))));
  }
}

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
    std::cout << dimStyle.Render("Deploy:") << " Deploying to " << env << "...\n\n";
    std::cout.flush();
    php::DeployOptions opts;
    opts.Dir = *dir;
    opts.Environment = env;
    opts.Force = f->force;
    opts.Wait = f->wait;
    auto r = php::Deploy(std::stop_token{}, opts);
    if (!r.ok()) return Wrap(r.error.error(), "deployment failed");
    printDeploymentStatus(*r.status);
    if (f->wait && php::IsDeploymentSuccessful(r.status->Status)) {
      std::cout << "\n" << successStyle.Render("Done:") << " Deployment completed successfully\n";
    } else if (f->wait) {
      std::cout << "\n"
                << errorStyle.Render("Warning:")
                << " Deployment ended with status: " << r.status->Status << "\n";
    } else {
      std::cout << "\n"
                << successStyle.Render("Done:")
                << " Deployment triggered. Use 'nolk php deploy:status' to check progress.\n";
    }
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
    std::cout << dimStyle.Render("Deploy:") << " Checking " << env << " deployment status...\n\n";
    std::cout.flush();
    php::StatusOptions opts;
    opts.Dir = *dir;
    opts.Environment = env;
    opts.DeploymentID = f->id;
    auto s = php::DeployStatus(std::stop_token{}, opts);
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
    std::cout << dimStyle.Render("Deploy:") << " Rolling back " << env << "...\n\n";
    std::cout.flush();
    php::RollbackOptions opts;
    opts.Dir = *dir;
    opts.Environment = env;
    opts.DeploymentID = f->id;
    opts.Wait = f->wait;
    auto r = php::Rollback(std::stop_token{}, opts);
    if (!r.ok()) return Wrap(r.error.error(), "rollback failed");
    printDeploymentStatus(*r.status);
    if (f->wait && php::IsDeploymentSuccessful(r.status->Status)) {
      std::cout << "\n" << successStyle.Render("Done:") << " Rollback completed successfully\n";
    } else if (f->wait) {
      std::cout << "\n"
                << errorStyle.Render("Warning:")
                << " Rollback ended with status: " << r.status->Status << "\n";
    } else {
      std::cout << "\n"
                << successStyle.Render("Done:")
                << " Rollback triggered. Use 'nolk php deploy:status' to check progress.\n";
    }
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
    int limit = f->limit == 0 ? 10 : f->limit;
    std::cout << dimStyle.Render("Deploy:") << " Recent " << env << " deployments:\n\n";
    std::cout.flush();
    auto list = php::ListDeployments(std::stop_token{}, *dir, env, limit);
    if (!list) return Wrap(list.error(), "failed to list deployments");
    if (list->empty()) {
      std::cout << dimStyle.Render("Info:") << " No deployments found\n";
      return Ok();
    }
    for (size_t i = 0; i < list->size(); ++i)
      printDeploymentSummary(static_cast<int>(i + 1), (*list)[i]);
    return Ok();
  });
}

}  // namespace

void addPHPDeployCommands(cli::Command& php) {
  addDeployCommand(php);
  addDeployStatusCommand(php);
  addDeployRollbackCommand(php);
  addDeployListCommand(php);
}

}  // namespace nolk::cmd
