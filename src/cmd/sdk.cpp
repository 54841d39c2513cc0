// The sdk family: generate API clients, check for breaking API changes and
// locate the OpenAPI description.
#include "sdk/sdk.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "cmd/families.h"
#include "sdk/diff.h"
#include "sdk/openapi.h"
#include "sdk/sdk_release.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using namespace term;

// One struct serves the three subcommands, each with an instance of its own; the fields a
// subcommand has no flag for stay empty.
struct SDKFlags {
  std::string spec;
  std::string lang;
  std::string base;
};

sdk::Config settingsWithSpec(const std::string& spec) {
  sdk::Config cfg = sdk::DefaultConfig();
  cfg.Spec = spec;
  return cfg;
}

// Prints the error on standard output below the heading and hands it back as the failed status.
Status printError(const Error& err) {
  std::cout << sdkErrorStyle.Render("Error:") << " " << err.text() << "\n";
  return err;
}

// With a language given just that one is generated; without one the whole set is.
Status runSDKGenerate(const std::string& spec, const std::string& lang) {
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  auto s = sdk::New(*cwd, settingsWithSpec(spec));
  std::cout << sdkHeaderStyle.Render("SDK:") << " Generating SDKs\n" << std::flush;
  // A default stop token has no stop source, so this run can't be cancelled through it.
  std::stop_token never;
  Status st =
      lang.empty() ? s.Generate(never, std::cout) : s.GenerateLanguage(never, lang, std::cout);
  if (!st) return printError(st.error());
  std::cout << sdkSuccessStyle.Render("Success:") << " SDK generation complete\n";
  return Ok();
}

// std::exit does not destroy the callers' local objects, so nothing that depends on their
// destructors may be pending here.
[[noreturn]] void exitWith(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

// Ends in one of three ways once the comparison starts: Ok with no breaking change, exit status 1
// with breaking changes, exit status 2 when the comparison itself failed. Problems before that,
// such as no spec found or no --base, are returned as ordinary errors.
Status runSDKDiff(const std::string& base, const std::string& spec) {
  // The parameter base does not get in the way of the namespace: before :: the language looks up
  // only namespaces, types and templates.
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  std::string current = spec;
  if (current.empty()) {
    auto found = sdk::New(*cwd, sdk::DefaultConfig()).DetectSpec();
    if (!found) return found.error();
    current = *found;
  }
  if (base.empty()) return Errorf("--base is required (version tag or file path)");

  std::cout << sdkHeaderStyle.Render("SDK Diff:") << " Checking for breaking changes\n";
  std::cout << "  Base:     " << sdkDimStyle.Render(base) << "\n";
  std::cout << "  Current:  " << sdkDimStyle.Render(current) << "\n";
  std::cout << "\n" << std::flush;

  // A base that names a revision is compared through the repository; anything else is taken as a
  // file path.
  auto result = sdk::IsRevision(*cwd, base) ? sdk::DiffAtRevision(*cwd, base, current)
                                            : sdk::Diff(base, current);
  if (!result) {
    (void)printError(result.error());
    exitWith(2);
  }
  // Two stars: the first unwraps the Result, the second the value it points to.
  const auto& r = **result;
  if (r.Breaking) {
    std::cout << sdkErrorStyle.Render("Breaking:") << " " << r.Summary << "\n";
    for (const auto& c : r.Changes) std::cout << "  - " << c << "\n";
    exitWith(1);
  }
  std::cout << sdkSuccessStyle.Render("OK:") << " " << r.Summary << "\n";
  return Ok();
}

Status runSDKValidate(const std::string& spec) {
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  sdk::Config cfg;
  cfg.Spec = spec;
  auto s = sdk::New(*cwd, cfg);
  std::cout << sdkHeaderStyle.Render("SDK:") << " Validating OpenAPI spec\n";
  auto path = s.DetectSpec();
  if (!path) return printError(path.error());
  std::cout << "  Spec: " << sdkDimStyle.Render(*path) << "\n";
  // The inner spec hides the parameter and lives just for this check; the loaded description is
  // discarded, since loading it is the test.
  if (auto spec = sdk::LoadSpec(*path); !spec)
    return printError(Wrap(spec.error(), "invalid spec"));
  std::cout << sdkSuccessStyle.Render("OK:") << " Spec is valid\n";
  return Ok();
}

}  // namespace

void AddSDKCommand(cli::App& app) {
  auto& sdkCmd = app.Root().AddCommand("sdk", "Generate and manage API SDKs");
  sdkCmd.LongDescription(
      "Generate typed API clients from OpenAPI specs.\n"
      "Supports TypeScript, Python, Go, and PHP.");

  auto& gen = sdkCmd.AddCommand("generate", "Generate SDKs from OpenAPI spec");
  auto gf = std::make_shared<SDKFlags>();
  gen.StringFlag("spec", "Path to OpenAPI spec file", &gf->spec);
  gen.StringFlag("lang", "Generate only this language", &gf->lang);
  gen.Action([gf] { return runSDKGenerate(gf->spec, gf->lang); });

  auto& diff = sdkCmd.AddCommand("diff", "Check for breaking API changes");
  auto df = std::make_shared<SDKFlags>();
  diff.StringFlag("base", "Base spec (version tag or file)", &df->base);
  diff.StringFlag("spec", "Current spec file", &df->spec);
  diff.Action([df] { return runSDKDiff(df->base, df->spec); });

  auto& val = sdkCmd.AddCommand("validate", "Validate OpenAPI spec");
  auto vf = std::make_shared<SDKFlags>();
  val.StringFlag("spec", "Path to OpenAPI spec file", &vf->spec);
  val.Action([vf] { return runSDKValidate(vf->spec); });
}

}  // namespace nolk::cmd
