#include "cmd/root.h"

#include "cmd/families.h"

namespace nolk::cmd {

void AddAPICommands(cli::Command& parent) {
  auto& api = parent.AddCommand("api", "Tools for managing service APIs");
  AddSyncCommand(api);
}

Status Execute(const std::vector<std::string>& args) {
  cli::App app(kAppName, kAppDescription, kAppVersion);
  auto& dev = app.Root().AddCommand("dev", "Development tools for Nolk Framework");

  // Under dev: api, sync, the task commands, the environment commands.
  AddAPICommands(dev);
  AddSyncCommand(dev);
  AddAgenticCommands(dev);
  AddDevCommand(dev);

  // On the root, in help order: build, work, health, issues, reviews, commit,
  // push, pull, impact, docs, ci, setup, doctor, pkg, release, vm, php, sdk,
  // test.
  AddBuildCommand(app);
  AddWorkCommand(app);
  AddHealthCommand(app);
  AddIssuesCommand(app);
  AddReviewsCommand(app);
  AddCommitCommand(app);
  AddPushCommand(app);
  AddPullCommand(app);
  AddImpactCommand(app);
  AddDocsCommand(app);
  AddCICommand(app);
  AddSetupCommand(app);
  AddDoctorCommand(app);
  AddPkgCommands(app);
  AddReleaseCommand(app);
  AddContainerCommands(app);
  AddPHPCommands(app);
  AddSDKCommand(app);
  AddTestCommand(app);

  return app.Run(args);
}

}  // namespace nolk::cmd
