// nolk setup: clones every repository of the registry that is not there yet
// (the pkg library's Setup).
#include <iostream>
#include <memory>

#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "pkg/packages.h"

namespace nolk::cmd {

// Resolves the registry file first and then leaves the cloning, the type filter and the dry run to
// pkg::Setup, which reports on standard output.
void AddSetupCommand(cli::App& app) {
  struct Flags {
    std::string registry;
    std::string only;
    bool dryRun = false;
  };
  // Shared by the flags, which write into it through raw pointers, and the action, whose copy of
  // the pointer keeps it alive.
  auto f = std::make_shared<Flags>();
  auto& cmd = app.Root().AddCommand("setup", "Clone all repos from registry");
  cmd.LongDescription(
      "Clones all repositories defined in repos.yaml into packages/.\n"
      "Skips repos that already exist. Use --only to filter by type.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &f->registry);
  cmd.StringFlag("only",
                 "Only clone repos of these types (comma-separated: foundation,module,product)",
                 &f->only);
  cmd.BoolFlag("dry-run", "Show what would be cloned without cloning", &f->dryRun);
  cmd.Action([f]() -> Status {
    auto path =
        registryFile(f->registry, "no repos.yaml found - run this from a workspace directory");
    // Without a registry file the run stops here, before pkg::Setup is called.
    if (!path) return path.error();
    return pkg::Setup({.Registry = *path, .Only = f->only, .DryRun = f->dryRun}, std::cout);
  });
}

}  // namespace nolk::cmd
