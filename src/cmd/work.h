// The workspace git commands (work, commit, push, pull): their runners and
// the steps they share.
#pragma once

#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"
#include "git/status.h"

namespace nolk::cmd {

// The status table of the records in the given order, aligned by visible
// width (escape sequences count zero, padding blanks one).
void printStatusTable(const std::vector<git::RepoStatus>& statuses, std::ostream& out);

// Runs the AI assistant in the repository so that it commits the changes
// there, with the instructions in the workspace's folder (Workspace::folder).
nolk::Status claudeCommit(std::stop_token ctx, const std::string& repoPath,
                          const std::string& workspaceFolder);

nolk::Status runWork(const std::string& registryPath, bool statusOnly, bool autoCommit);
nolk::Status runCommit(const std::string& registryPath, bool all);
nolk::Status runPush(const std::string& registryPath, bool force);
nolk::Status runPull(const std::string& registryPath, bool all);

}  // namespace nolk::cmd
