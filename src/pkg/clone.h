// Cloning the workspace's repositories: through `gh repo clone` when gh is
// logged in, else through `git clone` over SSH; and the folders that setup
// and the pkg commands clone into.
//
//   if (auto st = pkg::GitClone({}, "acme", "shop", "/w/packages/shop"); !st)
//     show(st.error());    // the last program's trimmed output
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "proc/proc.h"
#include "repos/registry.h"

namespace nolk::pkg {

// Whether `gh auth status` says "Logged in" (its exit status is ignored).
bool GhAuthenticated();

// Clones org/repo into path: through gh over HTTPS when gh is logged in,
// else (or when gh fails on a permission or read problem) through git over
// SSH. The error's text is the last program's trimmed output, or the
// runner's error when it said nothing.
Status GitClone(std::stop_token ctx, const std::string& org, const std::string& repo,
                const std::string& path);

// "module", "plugin", "service", "website" or "package" by the name.
std::string DetectRepoType(std::string_view name);

// The folder that holds the clones for setup and pkg install: base_path (or
// "./packages") joined to the registry file's folder when relative; with
// homeStep, a leading "~/" is then replaced by the home folder.
std::string PackageFolder(const repos::Registry& reg, const std::string& registryPath,
                          bool homeStep);

// The base folder of pkg list, update and outdated: base_path (or ".")
// joined to the registry file's folder when relative.
std::string ListBaseFolder(const repos::Registry& reg, const std::string& registryPath);

// 1: folder holds an entry ".git" (of any kind); 0: it does not; -1: looking
// failed otherwise.
int GitEntry(const std::string& folder);

// A path handed to git or gh as a word: one that starts with "-" would be
// read as an option, so it goes as "./-...".
std::string PathArg(const std::string& path);

// Both streams captured together, no input, stopped by ctx.
proc::Options QuietCombined(std::stop_token ctx);

}  // namespace nolk::pkg
