// nolk pkg: search, install, list, update and outdated over the workspace's
// packages. The work is the pkg library's; this file binds the flags, finds
// the registry and hands over.
#include <iostream>
#include <memory>

#include "base/paths.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "pkg/packages.h"
#include "pkg/search.h"
#include "repos/registry.h"

namespace nolk::cmd {
namespace {

// The flags start out empty or zero, and the action turns those values into the real defaults. The
// flag texts repeat these defaults by hand, so both places need the same change.
void addPkgSearchCommand(cli::Command& parent) {
  struct Flags {
    std::string org, pattern, type;
    int limit = 0;
    bool refresh = false;
  };
  auto f = std::make_shared<Flags>();
  auto& cmd = parent.AddCommand("search", "Search GitHub for packages");
  cmd.LongDescription(
      "Searches GitHub for repositories matching a pattern.\n"
      "Uses gh CLI for authenticated search. Results are cached for 1 hour.\n\n"
      "Examples:\n"
      "  nolk pkg search                           # List all brennik repos\n"
      "  nolk pkg search --pattern 'nolk-*'        # Search for nolk-* repos\n"
      "  nolk pkg search --org mycompany           # Search different org\n"
      "  nolk pkg search --refresh                 # Bypass cache");
  cmd.StringFlag("org", "GitHub organization (default: brennik)", &f->org);
  cmd.StringFlag("pattern", "Repo name pattern (* for wildcard)", &f->pattern);
  cmd.StringFlag("type", "Filter by type in name (mod, services, plug, website)", &f->type);
  cmd.IntFlag("limit", "Max results (default 50)", &f->limit);
  cmd.BoolFlag("refresh", "Bypass cache and fetch fresh data", &f->refresh);
  // This lambda has a single return, so its type is deduced. The others that name Status do so
  // because they return an error in one place and a call's result in another.
  cmd.Action([f] {
    pkg::SearchOptions opts;
    // An empty value counts as a missing flag, so --org with an empty string also searches
    // brennik. The pattern falls back to "*" in the same way, and a limit of 0 becomes 50.
    opts.Org = f->org.empty() ? "brennik" : f->org;
    opts.Pattern = f->pattern.empty() ? "*" : f->pattern;
    opts.Type = f->type;
    opts.Limit = f->limit == 0 ? 50 : f->limit;
    opts.Refresh = f->refresh;
    // A registry is optional for searching. When one is found, the cache goes next to it:
    // /work/repos.yaml gives /work/.nolk/cache. When none is found, CacheDir keeps its default and
    // the search still runs.
    if (auto found = repos::FindRegistry()) {
      opts.CacheDir = base::Join({base::DirName(*found), ".nolk", "cache"});
    }
    return pkg::Search(opts, std::cout);
  });
}

void addPkgInstallCommand(cli::Command& parent) {
  struct Flags {
    std::string dir;
    bool add = false;
  };
  auto f = std::make_shared<Flags>();
  auto& cmd = parent.AddCommand("install", "Clone a package from GitHub");
  cmd.LongDescription(
      "Clones a repository from GitHub.\n\n"
      "Examples:\n"
      "  nolk pkg install brennik/nolk-php\n"
      "  nolk pkg install brennik/nolk-tenant --dir ./packages\n"
      "  nolk pkg install brennik/nolk-admin --add");
  cmd.StringFlag("dir", "Target directory (default: ./packages or current dir)", &f->dir);
  cmd.BoolFlag("add", "Add to repos.yaml registry", &f->add);
  // The command is captured by reference because its arguments are filled in after this function
  // returns; f is copied so that the flags live on.
  cmd.Action([f, &cmd]() -> Status {
    const auto& args = cmd.Args();
    // This check must come before args[0] is read below, since indexing an empty list is
    // undefined.
    if (args.empty()) {
      return Error("repository is required (e.g., nolk pkg install brennik/nolk-php)");
    }
    // An empty dir is passed on as it is, so the default folder named in the flag's help is chosen
    // by pkg::Install.
    pkg::InstallOptions opts{.Repo = args[0], .TargetDir = f->dir, .AddToRegistry = f->add};
    // A missing registry is no error at this point, even with --add; Registry then stays at its
    // default, and pkg::Install decides what follows.
    if (auto found = repos::FindRegistry()) opts.Registry = *found;
    return pkg::Install(opts, std::cout);
  });
}

void addPkgListCommand(cli::Command& parent) {
  auto& cmd = parent.AddCommand("list", "List installed packages");
  cmd.LongDescription(
      "Lists all packages in the current workspace.\n\n"
      "Reads from repos.yaml or scans for git repositories.\n\n"
      "Examples:\n"
      "  nolk pkg list");
  cmd.Action([]() -> Status {
    // Unlike search and install, this command cannot go on without a registry. The second argument
    // is the message for that case, and here it also tells the user where to run the command.
    auto path = registryFile("", "no repos.yaml found - run from workspace directory");
    if (!path) return path.error();
    return pkg::List(*path, std::cout);
  });
}

void addPkgUpdateCommand(cli::Command& parent) {
  // One flag needs no struct, but it does need the same lifetime: the flag binding holds the raw
  // pointer, and the copy captured by the action keeps the bool alive.
  auto all = std::make_shared<bool>(false);
  auto& cmd = parent.AddCommand("update", "Update installed packages");
  cmd.LongDescription(
      "Pulls latest changes for installed packages.\n\n"
      "Examples:\n"
      "  nolk pkg update nolk-php       # Update specific package\n"
      "  nolk pkg update --all          # Update all packages");
  cmd.BoolFlag("all", "Update all packages", all.get());
  cmd.Action([all, &cmd]() -> Status {
    // Checked before the registry lookup, so a call without names or --all gets this usage hint
    // even outside a workspace.
    if (!*all && cmd.Args().empty()) return Error("specify package name or use --all");
    auto path = registryFile("", "no repos.yaml found");
    if (!path) return path.error();
    // Names and --all may both be given. The two are handed over together, and pkg::Update settles
    // which one counts.
    return pkg::Update({.Packages = cmd.Args(), .All = *all, .Registry = *path}, std::cout);
  });
}

void addPkgOutdatedCommand(cli::Command& parent) {
  auto& cmd = parent.AddCommand("outdated", "Check for outdated packages");
  cmd.LongDescription(
      "Checks which packages have unpulled commits.\n\n"
      "Examples:\n"
      "  nolk pkg outdated");
  // There are no flags or arguments to read, so the action captures nothing and only needs the
  // registry path.
  cmd.Action([]() -> Status {
    auto path = registryFile("", "no repos.yaml found");
    if (!path) return path.error();
    return pkg::Outdated(*path, std::cout);
  });
}

}  // namespace

// Inside this function pkg is the command group and not the library namespace used above. The
// group's long text lists its subcommands by hand, so a new registrar below needs a line there as
// well.
void AddPkgCommands(cli::App& app) {
  auto& pkg = app.Root().AddCommand("pkg", "Package management for nolk-* repos");
  pkg.LongDescription(
      "Manage brennik/nolk-* packages and repositories.\n\n"
      "Commands:\n"
      "  search    Search GitHub for packages\n"
      "  install   Clone a package from GitHub\n"
      "  list      List installed packages\n"
      "  update    Update installed packages\n"
      "  outdated  Check for outdated packages");
  addPkgSearchCommand(pkg);
  addPkgInstallCommand(pkg);
  addPkgListCommand(pkg);
  addPkgUpdateCommand(pkg);
  addPkgOutdatedCommand(pkg);
}

}  // namespace nolk::cmd
