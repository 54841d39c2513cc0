// php packages with link, unlink, update and list: local packages linked
// into composer.json as path repositories.
#include <iostream>

#include "cmd/php.h"
#include "php/packages.h"
#include "base/files.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using term::dimStyle;
using term::successStyle;

constexpr const char* kPackagesLong =
    "Link and manage local PHP packages for development.\n\n"
    "Similar to npm link, this adds path repositories to composer.json\n"
    "for developing packages alongside your project.\n\n"
    "Commands:\n"
    "  link    - Link local packages by path\n"
    "  unlink  - Unlink packages by name\n"
    "  update  - Update linked packages\n"
    "  list    - List linked packages";

constexpr const char* kLinkLong =
    "Link local PHP packages for development.\n\n"
    "Adds path repositories to composer.json with symlink enabled.\n"
    "The package name is auto-detected from each path's composer.json.\n\n"
    "Examples:\n"
    "  nolk php packages link ../my-package\n"
    "  nolk php packages link ../pkg-a ../pkg-b";

constexpr const char* kUnlinkLong =
    "Remove linked packages from composer.json.\n\n"
    "Removes path repositories by package name.\n\n"
    "Examples:\n"
    "  nolk php packages unlink vendor/my-package\n"
    "  nolk php packages unlink vendor/pkg-a vendor/pkg-b";

constexpr const char* kUpdateLong =
    "Run composer update for linked packages.\n\n"
    "If no packages specified, updates all packages.\n\n"
    "Examples:\n"
    "  nolk php packages update\n"
    "  nolk php packages update vendor/my-package";

constexpr const char* kListLong =
    "List all locally linked packages.\n\n"
    "Shows package name, path, and version for each linked package.";

// The handler captures cmd by reference because it reads the arguments when the action runs, after
// this function has returned. The Command that AddCommand hands back must therefore keep its
// address for as long as the action can be called.
void addLinkCommand(cli::Command& packages) {
  auto& cmd = packages.AddCommand("link", "Link local packages");
  cmd.LongDescription(kLinkLong);
  cmd.Action([&cmd]() -> Status {
    // Checked before the working folder is looked up or anything is printed, so a bare `link` ends
    // with this error alone and LinkPackages is not called with an empty list.
    if (cmd.Args().empty()) return Error("at least one package path is required");
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::cout << dimStyle.Render("PHP:") << " Linking packages...\n\n";
    // A failure leaves here with a prefix on its error, so the Done line below is printed only on
    // success. That line asks for a separate `composer update` because this handler does not run
    // one itself.
    if (auto st = php::LinkPackages(*dir, cmd.Args()); !st)
      return Wrap(st.error(), "failed to link packages");
    std::cout << "\n"
              << successStyle.Render("Done:")
              << " Packages linked. Run 'composer update' to install.\n";
    return Ok();
  });
}

void addUnlinkCommand(cli::Command& packages) {
  auto& cmd = packages.AddCommand("unlink", "Unlink packages");
  cmd.LongDescription(kUnlinkLong);
  // Same flow as link, but the arguments are meant as package names such as vendor/pkg-a, not
  // paths. They are passed on as typed; nothing here tells the two forms apart.
  cmd.Action([&cmd]() -> Status {
    if (cmd.Args().empty()) return Error("at least one package name is required");
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::cout << dimStyle.Render("PHP:") << " Unlinking packages...\n\n";
    if (auto st = php::UnlinkPackages(*dir, cmd.Args()); !st)
      return Wrap(st.error(), "failed to unlink packages");
    std::cout << "\n"
              << successStyle.Render("Done:")
              << " Packages unlinked. Run 'composer update' to remove.\n";
    return Ok();
  });
}

void addUpdateCommand(cli::Command& packages) {
  auto& cmd = packages.AddCommand("update", "Update linked packages");
  cmd.LongDescription(kUpdateLong);
  // There is no check for missing arguments here, unlike link and unlink: an empty list goes to
  // UpdatePackages as it is, and the help text gives it the meaning "all packages".
  cmd.Action([&cmd]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    std::cout << dimStyle.Render("PHP:") << " Updating packages...\n\n";
    if (auto st = php::UpdatePackages(*dir, cmd.Args()); !st)
      return Wrap(st.error(), "composer update failed");
    std::cout << "\n" << successStyle.Render("Done:") << " Packages updated\n";
    return Ok();
  });
}

void addListCommand(cli::Command& packages) {
  auto& cmd = packages.AddCommand("list", "List linked packages");
  cmd.LongDescription(kListLong);
  // Captures nothing because list takes no arguments; extra words after it are not looked at.
  cmd.Action([]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    auto list = php::ListLinkedPackages(*dir);
    if (!list) return Wrap(list.error(), "failed to list packages");
    // Having no linked packages is a normal result and returns Ok. The test has to follow the
    // error check above, since list holds a value only when the call succeeded.
    if (list->empty()) {
      std::cout << dimStyle.Render("PHP:") << " No linked packages found\n";
      return Ok();
    }
    std::cout << dimStyle.Render("PHP:") << " Linked packages:\n\n";
    for (const auto& p : *list) {
      std::cout << "  " << successStyle.Render("*") << " " << p.Name << "\n";
      std::cout << "    " << dimStyle.Render("Path:") << " " << p.Path << "\n";
      // An empty Version is shown as "dev"; a value such as "1.2.0" is printed unchanged. The two
      // newlines leave a blank line between packages.
      std::cout << "    " << dimStyle.Render("Version:") << " "
                << (p.Version.empty() ? "dev" : p.Version) << "\n\n";
    }
    return Ok();
  });
}

}  // namespace

// All four subcommands hang under the one packages node created here. Its help text lists them by
// hand, so a new subcommand needs a line in kPackagesLong as well as a call below.
void addPHPPackagesCommands(cli::Command& php) {
  auto& packages = php.AddCommand("packages", "Manage local PHP packages");
  packages.LongDescription(kPackagesLong);
  addLinkCommand(packages);
  addUnlinkCommand(packages);
  addUpdateCommand(packages);
  addListCommand(packages);
}

}  // namespace nolk::cmd
