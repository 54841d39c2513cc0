// The build command: its flags bound to the project build, and in CI mode
// the final artifact list rendered as JSON.
#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "build/build.h"
#include "build/pipeline.h"
#include "cmd/families.h"
#include "webapp/build.h"

namespace nolk::cmd {

using build::Artifact;

namespace {

// An example line of a long description: the command, then its comment in
// a column.
std::string exampleLine(std::string_view command, std::string_view comment) {
  // The field pads to 33 columns and never cuts: "nolk build" has 10 characters, so 23 spaces
  // follow before the "#". A command longer than 33 would push its comment out of the column,
  // which is why the long linuxkit example, having no comment, doesn't go through here.
  return fmt::format("  {:<33}# {}", command, comment);
}

// The artifact list of --ci: Go's encoding of a struct list, null when empty.
Status printArtifactsJSON(std::ostream& out, const std::vector<Artifact>& list) {
  // The document starts as null and the first push_back turns it into an array, so an empty list
  // prints "null" and not "[]". Starting from an array would change that output.
  nlohmann::ordered_json doc = nullptr;
  for (const auto& a : list) {
    // ordered_json keeps the keys in the order they are set here; the plain json type would sort
    // them to Arch, Checksum, OS, Path.
    nlohmann::ordered_json item;
    item["Path"] = a.Path;
    item["OS"] = a.OS;
    item["Arch"] = a.Arch;
    item["Checksum"] = a.Checksum;
    doc.push_back(std::move(item));
  }
  try {
    // The replace handler writes U+FFFD for bytes that aren't valid UTF-8, as a file path may
    // hold, where the default handler would throw. The false leaves other non-ASCII characters
    // unescaped.
    out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } catch (const std::exception& e) {
    return Wrap(Error(e.what()), "failed to marshal artifacts");
  }
  return Ok();
}

// A failed build returns before any JSON is written, so the list appears only after success. The
// build's own output goes to the same stream, so the JSON is the last thing on it, not the only
// thing.
Status runProjectBuild(const build::ProjectBuildOptions& opts) {
  auto built = build::RunProjectBuild(opts, std::cout);
  if (!built.ok()) return built.status;
  if (opts.CI) return printArtifactsJSON(std::cout, built.artifacts);
  return Ok();
}

}  // namespace

// The flags write through raw pointers into shared objects, and each action holds a shared_ptr to
// its own. That keeps the targets alive after this function returns, when the command line is
// parsed and the action runs.
void AddBuildCommand(cli::App& app) {
  auto f = std::make_shared<build::ProjectBuildOptions>();
  auto& cmd = app.Root().AddCommand("build", "Build projects with auto-detection and cross-compilation");
  cmd.LongDescription(fmt::format(
      "Builds the current project with automatic type detection.\n"
      "Supports Go, Wails, Docker, LinuxKit, and Taskfile projects.\n"
      "Configuration can be provided via .nolk/build.yaml or command-line flags.\n"
      "\n"
      "Examples:\n{}\n{}\n{}\n  {}",
      exampleLine("nolk build", "Auto-detect and build"),
      exampleLine("nolk build --type docker", "Build Docker image"),
      exampleLine("nolk build --type linuxkit", "Build LinuxKit image"),
      "nolk build --type linuxkit --config linuxkit.yml --format qcow2-bios"));
  cmd.StringFlag("type", "Builder type (go, wails, docker, linuxkit, taskfile) - auto-detected if not specified", &f->Type);
  cmd.BoolFlag("ci", "CI mode - minimal output with JSON artifact list at the end", &f->CI);
  cmd.StringFlag("targets", "Comma-separated OS/arch pairs (e.g., linux/amd64,darwin/arm64)", &f->Targets);
  cmd.StringFlag("output", "Output directory for artifacts (default: dist)", &f->Output);
  cmd.BoolFlag("archive", "Create archives (tar.gz for linux/darwin, zip for windows) - default: true", &f->Archive);
  cmd.BoolFlag("checksum", "Generate SHA256 checksums and CHECKSUMS.txt - default: true", &f->Checksum);
  cmd.StringFlag("config", "Config file path (for linuxkit: YAML config, for docker: Dockerfile)", &f->ConfigPath);
  cmd.StringFlag("format", "Output format for linuxkit (iso-bios, qcow2-bios, raw, vmdk)", &f->Format);
  cmd.BoolFlag("push", "Push Docker image after build (default: false)", &f->Push);
  cmd.StringFlag("image", "Docker image name (e.g., brennik/nolk-devops)", &f->Image);
  cmd.BoolFlag("no-sign", "Skip all code signing", &f->NoSign);
  cmd.BoolFlag("notarize", "Enable macOS notarization (requires Apple credentials)", &f->Notarize);
  // The options are read when the action runs, after the flags have filled them. The two
  // subcommands below have actions of their own and use none of these options.
  cmd.Action([f] { return runProjectBuild(*f); });

  auto fromPath = std::make_shared<std::string>();
  auto& fp = cmd.AddCommand("from-path", "Build from a local directory.");
  fp.StringFlag("path", "The path to the static web application files.", fromPath.get());
  fp.Action([fromPath]() -> Status {
    // Empty covers both a missing flag and --path "", so the build never starts with an empty
    // path.
    if (fromPath->empty()) return Errorf("the --path flag is required");
    return webapp::RunBuild({.FromPath = *fromPath}, std::cout);
  });

  auto url = std::make_shared<std::string>();
  auto& pwa = cmd.AddCommand("pwa", "Build from a live PWA URL.");
  pwa.StringFlag("url", "The URL of the PWA to build.", url.get());
  pwa.Action([url]() -> Status {
    if (url->empty()) return Errorf("a URL argument is required");
    return webapp::RunPwaBuild({.URL = *url}, std::cout);
  });
}

}  // namespace nolk::cmd
