// What setup and the pkg commands share: cloning through gh or git, the
// package folder of a registry, the type guessed from a repository's name,
// the wildcard match of pkg search, and the check that keeps names from the
// command line or from gh from becoming options or paths elsewhere.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "repos/registry.h"

namespace nolk::cmd {

// Whether `gh auth status` says "Logged in" (its exit status is ignored).
bool ghAuthenticated();

// Clones org/repo into path: through `gh repo clone` over HTTPS when gh is
// logged in, else (or when gh fails on a permission or read problem) through
// `git clone` over SSH. The error's text is the last program's trimmed
// output (the runner's error when it said nothing).
Status gitClone(std::stop_token ctx, const std::string& org, const std::string& repo,
                const std::string& path);

// "module", "plugin", "service", "website" or "package" by the name.
std::string detectRepoType(std::string_view name);

// The folder that holds the clones for setup and pkg install: base_path (or
// "./packages") joined to the registry file's folder when relative; with
// homeStep, a leading "~/" is then replaced by the home folder.
std::string packageFolder(const repos::Registry& reg, const std::string& registryPath,
                          bool homeStep);

// The base folder of pkg list, update and outdated: base_path (or ".")
// joined to the registry file's folder when relative.
std::string listBaseFolder(const repos::Registry& reg, const std::string& registryPath);

// A plain name: letters, digits, ".", "_" and "-", not "." or "..", not
// starting with "-". Names that are not plain never reach git or gh.
bool plainName(std::string_view name);
// "invalid repository name \"NAME\": ..." / "invalid organization name ...".
Error invalidName(std::string_view what, std::string_view name);

// The pattern of pkg search: only "*" is special, matched greedily from the
// left without backtracking.
bool matchGlob(std::string_view pattern, std::string_view name);

}  // namespace nolk::cmd
