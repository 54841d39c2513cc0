// The registering operation of each command family; each adds its command
// (or group) to the root, or, for the dev families, to the dev group.
#pragma once

#include "cli/cli.h"

namespace nolk::cmd {

// Under dev (and under dev api): the public API sync.
void AddSyncCommand(cli::Command& parent);

// Under dev: the task commands.
void AddAgenticCommands(cli::Command& dev);

// Under dev: the development environment commands.
void AddDevCommand(cli::Command& dev);

void AddBuildCommand(cli::App& app);
void AddWorkCommand(cli::App& app);
void AddHealthCommand(cli::App& app);
void AddIssuesCommand(cli::App& app);
void AddReviewsCommand(cli::App& app);
void AddCommitCommand(cli::App& app);
void AddPushCommand(cli::App& app);
void AddPullCommand(cli::App& app);
void AddImpactCommand(cli::App& app);
void AddDocsCommand(cli::App& app);
void AddCICommand(cli::App& app);
void AddSetupCommand(cli::App& app);
void AddDoctorCommand(cli::App& app);
void AddPkgCommands(cli::App& app);
void AddReleaseCommand(cli::App& app);
void AddContainerCommands(cli::App& app);
void AddPHPCommands(cli::App& app);
void AddSDKCommand(cli::App& app);
void AddTestCommand(cli::App& app);

}  // namespace nolk::cmd
