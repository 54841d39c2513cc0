// The php family: AddPHPCommands builds the `php` group with its development
// commands (dev, logs, stop, status, ssl) and then calls the registrars of
// the other php commands, in help order.
#pragma once

#include "cli/cli.h"

namespace nolk::cmd {

// Adds the php group to the root (also declared in families.h).
void AddPHPCommands(cli::App& app);

// build, serve, shell (production images and containers).
void addPHPBuildCommands(cli::Command& php);
// test, fmt, analyse.
void addPHPQualityCommands(cli::Command& php);
// packages with link, unlink, update, list.
void addPHPPackagesCommands(cli::Command& php);
// deploy, deploy:status, deploy:rollback, deploy:list.
void addPHPDeployCommands(cli::Command& php);

}  // namespace nolk::cmd
