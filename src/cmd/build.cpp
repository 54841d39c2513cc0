// The build command: every target built, signed, archived and checksummed,
// with a styled report or, in CI mode, the final artifact list as JSON.
#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "build/archive.h"
#include "build/build.h"
#include "build/builders/builders.h"
#include "build/config.h"
#include "build/discovery.h"
#include "build/signing/signing.h"
#include "cmd/families.h"
#include "term/palette.h"
#include "webapp/build.h"

namespace nolk::cmd {

using build::Artifact;
using build::Target;
using term::buildDimStyle;
using term::buildErrorStyle;
using term::buildHeaderStyle;
using term::buildSuccessStyle;
using term::buildTargetStyle;

namespace {

// Splits "linux/amd64, darwin/arm64" into targets; empty pieces are skipped.
Result<std::vector<Target>> parseTargets(const std::string& text) {
  std::vector<Target> targets;
  for (const auto& piece : base::Split(text, ",")) {
    std::string part = base::TrimSpace(piece);
    if (part.empty()) continue;
    auto pair = base::Split(part, "/");
    if (pair.size() != 2) {
      return Errorf("invalid target format {}, expected OS/arch (e.g., linux/amd64)", Quote(part));
    }
    targets.push_back({base::TrimSpace(pair[0]), base::TrimSpace(pair[1])});
  }
  if (targets.empty()) return Errorf("no valid targets specified");
  return targets;
}

std::string formatTargets(const std::vector<Target>& targets) {
  std::vector<std::string> parts;
  for (const auto& t : targets) parts.push_back(t.String());
  return base::JoinStrings(parts, ", ");
}

Result<std::unique_ptr<build::Builder>> getBuilder(const std::string& type) {
  return build::builders::GetBuilder(type);
}

// An example line of a long description: the command, then its comment in
// a column.
std::string exampleLine(std::string_view command, std::string_view comment) {
  return fmt::format("  {:<33}# {}", command, comment);
}

struct BuildFlags {
  std::string type;
  bool ci = false;
  std::string targets;
  std::string output;
  bool archive = true;
  bool checksum = true;
  std::string config;
  std::string format;
  bool push = false;
  std::string image;
  bool noSign = false;
  bool notarize = false;
};

// target relative to base as filepath.Rel forms it, or target as it stands
// when one is absolute and the other is not.
std::string relToWorkDir(const std::string& base, const std::string& target) {
  if (base::IsAbs(base) != base::IsAbs(target)) return target;
  auto b = base::Split(base::Clean(base), "/");
  auto t = base::Split(base::Clean(target), "/");
  auto drop = [](std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (auto& s : v) {
      if (!s.empty() && s != ".") out.push_back(s);
    }
    v = std::move(out);
  };
  drop(b);
  drop(t);
  size_t i = 0;
  while (i < b.size() && i < t.size() && b[i] == t[i]) i++;
  for (size_t j = i; j < b.size(); j++) {
    if (b[j] == "..") return target;  // a relative base that climbs cannot be undone
  }
  std::vector<std::string> parts(b.size() - i, "..");
  parts.insert(parts.end(), t.begin() + static_cast<long>(i), t.end());
  if (parts.empty()) return ".";
  return base::JoinStrings(parts, "/");
}

std::string pair(const Artifact& a) { return buildDimStyle.Render(fmt::format("({}/{})", a.OS, a.Arch)); }

void printArtifactLines(std::ostream& out, const std::string& cwd, const std::vector<Artifact>& list) {
  for (const auto& a : list) {
    out << fmt::format("  {} {} {}\n", buildSuccessStyle.Render(term::kMarkDone),
                       buildTargetStyle.Render(relToWorkDir(cwd, a.Path)), pair(a));
  }
}

std::vector<build::signing::Artifact> signingArtifacts(const std::vector<Artifact>& list) {
  std::vector<build::signing::Artifact> out;
  for (const auto& a : list) out.push_back({a.Path, a.OS, a.Arch});
  return out;
}

// The artifact list of --ci: Go's encoding of a struct list, null when empty.
Status printArtifactsJSON(std::ostream& out, const std::vector<Artifact>& list) {
  nlohmann::ordered_json doc = nullptr;
  for (const auto& a : list) {
    nlohmann::ordered_json item;
    item["Path"] = a.Path;
    item["OS"] = a.OS;
    item["Arch"] = a.Arch;
    item["Checksum"] = a.Checksum;
    doc.push_back(std::move(item));
  }
  try {
    out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } catch (const std::exception& e) {
    return Wrap(Error(e.what()), "failed to marshal artifacts");
  }
  return Ok();
}

Status runProjectBuild(const std::string& typeFlag, bool ci, const std::string& targetsFlag,
                       const std::string& outputFlag, bool doArchive, bool doChecksum,
                       const std::string& configPath, const std::string& format, bool push,
                       const std::string& image, bool noSign, bool notarize) {
  std::ostream& out = std::cout;
  auto wd = base::WorkingDir();
  if (!wd) return wd.error();
  const std::string& cwd = *wd;

  auto settings = build::LoadConfig(cwd);
  if (!settings) return Wrap(settings.error(), "failed to load config");

  std::string type = typeFlag;
  if (type.empty()) {
    auto detected = build::PrimaryType(cwd);
    if (!detected) return Wrap(detected.error(), "failed to detect project type");
    if (detected->empty()) {
      return Errorf(
          "no supported project type detected in {}\n"
          "Supported types: go (go.mod), wails (wails.json), node (package.json), php (composer.json)",
          cwd);
    }
    type = *detected;
  }

  std::vector<Target> targets;
  if (!targetsFlag.empty()) {
    auto parsed = parseTargets(targetsFlag);
    if (!parsed) return parsed.error();
    targets = std::move(*parsed);
  } else {
    targets = settings->ToTargets();
  }

  std::string binary = settings->Project.Binary;
  if (binary.empty()) binary = settings->Project.Name;
  if (binary.empty()) binary = base::BaseName(cwd);
  std::string outputDir = outputFlag.empty() ? "dist" : outputFlag;

  if (!ci) {
    out << fmt::format("{} Building project\n", buildHeaderStyle.Render("Build:"));
    out << fmt::format("  Type:    {}\n", buildTargetStyle.Render(type));
    out << fmt::format("  Output:  {}\n", buildTargetStyle.Render(outputDir));
    out << fmt::format("  Binary:  {}\n", buildTargetStyle.Render(binary));
    out << fmt::format("  Targets: {}\n", buildTargetStyle.Render(formatTargets(targets)));
    out << "\n";
  }

  auto builder = getBuilder(type);
  if (!builder) return builder.error();

  build::Config cfg;
  cfg.ProjectDir = cwd;
  cfg.OutputDir = outputDir;
  cfg.Name = binary;
  // A plain build has no version of its own; the release run passes the real one.
  cfg.Version = settings->Project.Name;
  cfg.LDFlags = settings->Build.LDFlags;
  cfg.Dockerfile = configPath;
  cfg.LinuxKitConfig = configPath;
  cfg.Push = push;
  cfg.Image = image;
  if (!format.empty()) cfg.Formats = base::Split(format, ",");

  out.flush();
  build::Context ctx{.stop = {}, .out = &out};
  auto built = (*builder)->Build(ctx, cfg, targets);
  if (!built.ok()) {
    if (!ci) out << fmt::format("{} Build failed: {}\n", buildErrorStyle.Render("Error:"), built.status.error());
    return built.status.error();
  }
  const std::vector<Artifact>& artifacts = built.artifacts;
  if (!ci) {
    out << fmt::format("{} Built {} artifact(s)\n", buildSuccessStyle.Render("Success:"), artifacts.size());
    out << "\n";
    printArtifactLines(out, cwd, artifacts);
  }

  build::signing::SignConfig sign = settings->Sign;
  if (notarize) sign.MacOS.Notarize = true;
  if (noSign) sign.Enabled = false;
  build::signing::Context sctx{.stop = {}, .out = &out};
  if (sign.Enabled) {
    if (!ci) out << fmt::format("\n{} Signing binaries...\n", buildHeaderStyle.Render("Sign:"));
    out.flush();
    auto forSigning = signingArtifacts(artifacts);
    if (auto st = build::signing::SignBinaries(sctx, sign, forSigning); !st) {
      if (!ci) out << fmt::format("{} Signing failed: {}\n", buildErrorStyle.Render("Error:"), st.error());
      return st.error();
    }
    if (sign.MacOS.Notarize) {
      if (auto st = build::signing::NotarizeBinaries(sctx, sign, forSigning); !st) {
        if (!ci) out << fmt::format("{} Notarization failed: {}\n", buildErrorStyle.Render("Error:"), st.error());
        return st.error();
      }
    }
  }

  std::vector<Artifact> archives;
  if (doArchive && !artifacts.empty()) {
    if (!ci) out << fmt::format("\n{} Creating archives...\n", buildHeaderStyle.Render("Archive:"));
    auto archived = build::ArchiveAll(artifacts);
    if (!archived.ok()) {
      if (!ci) out << fmt::format("{} Archive failed: {}\n", buildErrorStyle.Render("Error:"), archived.status.error());
      return archived.status.error();
    }
    archives = std::move(archived.artifacts);
    if (!ci) printArtifactLines(out, cwd, archives);
  }

  std::vector<Artifact> summed;
  const std::vector<Artifact>* toSum = nullptr;
  if (!archives.empty()) {
    toSum = &archives;
  } else if (!doArchive && !artifacts.empty()) {
    toSum = &artifacts;
  }
  if (doChecksum && toSum) {
    if (!ci) out << fmt::format("\n{} Computing checksums...\n", buildHeaderStyle.Render("Checksum:"));
    auto result = build::ChecksumAll(*toSum);
    if (!result.ok()) {
      if (!ci) out << fmt::format("{} Checksum failed: {}\n", buildErrorStyle.Render("Error:"), result.status.error());
      return result.status.error();
    }
    summed = std::move(result.artifacts);
    // Image references and bundle folders pass through without a checksum;
    // with nothing else there is no list to write or sign.
    bool anyListed = false;
    for (const auto& a : summed) anyListed = anyListed || !a.Checksum.empty();
    std::string listPath = base::Join({outputDir, build::kChecksumFileName});
    if (anyListed) {
      if (auto st = build::WriteChecksumFile(summed, listPath); !st) {
        if (!ci) out << fmt::format("{} Failed to write CHECKSUMS.txt: {}\n", buildErrorStyle.Render("Error:"), st.error());
        return st.error();
      }
      if (sign.Enabled) {
        out.flush();
        if (auto st = build::signing::SignChecksums(sctx, sign, listPath); !st) {
          if (!ci) out << fmt::format("{} GPG signing failed: {}\n", buildErrorStyle.Render("Error:"), st.error());
          return st.error();
        }
      }
    }
    if (!ci) {
      for (const auto& a : summed) {
        if (a.Checksum.empty()) continue;
        out << fmt::format("  {} {}\n", buildSuccessStyle.Render(term::kMarkDone),
                           buildTargetStyle.Render(relToWorkDir(cwd, a.Path)));
        out << fmt::format("    {}\n", buildDimStyle.Render(a.Checksum));
      }
      if (anyListed) {
        out << fmt::format("  {} {}\n", buildSuccessStyle.Render(term::kMarkDone),
                           buildTargetStyle.Render(relToWorkDir(cwd, listPath)));
      }
    }
  }

  if (ci) {
    const std::vector<Artifact>& list = !summed.empty() ? summed : !archives.empty() ? archives : artifacts;
    if (auto st = printArtifactsJSON(out, list); !st) return st;
  }
  return Ok();
}

}  // namespace

void AddBuildCommand(cli::App& app) {
  auto f = std::make_shared<BuildFlags>();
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
  cmd.StringFlag("type", "Builder type (go, wails, docker, linuxkit, taskfile) - auto-detected if not specified", &f->type);
  cmd.BoolFlag("ci", "CI mode - minimal output with JSON artifact list at the end", &f->ci);
  cmd.StringFlag("targets", "Comma-separated OS/arch pairs (e.g., linux/amd64,darwin/arm64)", &f->targets);
  cmd.StringFlag("output", "Output directory for artifacts (default: dist)", &f->output);
  cmd.BoolFlag("archive", "Create archives (tar.gz for linux/darwin, zip for windows) - default: true", &f->archive);
  cmd.BoolFlag("checksum", "Generate SHA256 checksums and CHECKSUMS.txt - default: true", &f->checksum);
  cmd.StringFlag("config", "Config file path (for linuxkit: YAML config, for docker: Dockerfile)", &f->config);
  cmd.StringFlag("format", "Output format for linuxkit (iso-bios, qcow2-bios, raw, vmdk)", &f->format);
  cmd.BoolFlag("push", "Push Docker image after build (default: false)", &f->push);
  cmd.StringFlag("image", "Docker image name (e.g., brennik/nolk-devops)", &f->image);
  cmd.BoolFlag("no-sign", "Skip all code signing", &f->noSign);
  cmd.BoolFlag("notarize", "Enable macOS notarization (requires Apple credentials)", &f->notarize);
  cmd.Action([f] {
    return runProjectBuild(f->type, f->ci, f->targets, f->output, f->archive, f->checksum, f->config,
                           f->format, f->push, f->image, f->noSign, f->notarize);
  });

  auto fromPath = std::make_shared<std::string>();
  auto& fp = cmd.AddCommand("from-path", "Build from a local directory.");
  fp.StringFlag("path", "The path to the static web application files.", fromPath.get());
  fp.Action([fromPath]() -> Status {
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
