// The printers of the php deploy commands, shared with their tests.
#pragma once

#include <string>

#include "php/deploy.h"

namespace nolk::cmd {

// The detail block of one deployment on standard output.
void printDeploymentStatus(const php::DeploymentStatus& status);
// One numbered line of the deployment list on standard output.
void printDeploymentSummary(int index, const php::DeploymentStatus& status);
// "just now", "1 minute ago", "%d hours ago", "%d days ago" (no weeks or months).
std::string formatTimeAgo(const php::Timestamp& t);
std::string formatTimeAgo(const php::Timestamp& t, const php::Timestamp& now);

}  // namespace nolk::cmd
