/*
 * Runs a whole project build from options to finished files. RunProjectBuild settles the folder,
 * settings, project type, targets and names, lets the matching builder produce artifacts, and then
 * signs, archives and checksums them as asked. These steps depend on their order, because each
 * works on the files left by the one before. In CI mode the progress and error lines printed here
 * are left out, while errors are still returned. ParseTargets and FormatTargets convert between
 * target lists and their text form.
 */
#include "build/pipeline.h"

#include <fmt/format.h>

#include <ostream>
#include <string_view>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "build/archive.h"
#include "build/builders/builders.h"
#include "build/config.h"
#include "build/discovery.h"
#include "build/signing/signing.h"
#include "term/palette.h"

namespace nolk::build {

using term::buildDimStyle;
using term::buildErrorStyle;
using term::buildHeaderStyle;
using term::buildSuccessStyle;
using term::buildTargetStyle;

namespace {

// target relative to base as filepath.Rel forms it, or target as it stands
// when one is absolute and the other is not.
std::string relToWorkDir(const std::string& base, const std::string& target) {
  // With an absolute base, a relative target such as "dist/app" is returned unchanged, so a build
  // into a relative folder shows its paths as configured.
  if (base::IsAbs(base) != base::IsAbs(target)) return target;
  auto b = base::Split(base::Clean(base), "/");
  auto t = base::Split(base::Clean(target), "/");
  // Splitting "/a/b" leaves an empty first piece, and a cleaned empty path is "."; both are
  // removed so that just real folder names are compared.
  auto drop = [](std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (auto& s : v) {
      if (!s.empty() && s != ".") out.push_back(s);
    }
    v = std::move(out);
  };
  drop(b);
  drop(t);
  // Skips the shared leading folders. For base /w/proj and target /w/out/app, i stops at 1; one
  // base part is left, which gives one "..", and the result is "../out/app".
  size_t i = 0;
  while (i < b.size() && i < t.size() && b[i] == t[i]) i++;
  for (size_t j = i; j < b.size(); j++) {
    if (b[j] == "..") return target;  // a relative base that climbs cannot be undone
  }
  std::vector<std::string> parts(b.size() - i, "..");
  parts.insert(parts.end(), t.begin() + static_cast<long>(i), t.end());
  // Both paths name the same folder.
  if (parts.empty()) return ".";
  return base::JoinStrings(parts, "/");
}

std::string pair(const Artifact& a) {
  return buildDimStyle.Render(fmt::format("({}/{})", a.OS, a.Arch));
}

void printArtifactLines(std::ostream& out, const std::string& cwd,
                        const std::vector<Artifact>& list) {
  for (const auto& a : list) {
    out << fmt::format("  {} {} {}\n", buildSuccessStyle.Render(term::kMarkDone),
                       buildTargetStyle.Render(relToWorkDir(cwd, a.Path)), pair(a));
  }
}

// Copies the list into the signing module's own artifact type, in the same order; the checksum is
// not carried over.
std::vector<signing::Artifact> signingArtifacts(const std::vector<Artifact>& list) {
  std::vector<signing::Artifact> out;
  for (const auto& a : list) out.push_back({a.Path, a.OS, a.Arch});
  return out;
}

ArtifactsResult failed(Error e) { return {.artifacts = {}, .status = std::move(e)}; }

// The report and the progress lines of one run.
struct Run {
  // Both members are references to the caller's objects, so a Run must not outlive the
  // RunProjectBuild call that made it.
  const ProjectBuildOptions& opts;
  std::ostream& out;

  // Ends a failing step: its "Error:" line unless in CI mode, then its error.
  ArtifactsResult stepFailed(std::string_view step, const Error& e) const {
    // CI mode drops the printed line but not the error, which the caller still receives.
    if (!opts.CI) out << fmt::format("{} {}: {}\n", buildErrorStyle.Render("Error:"), step, e);
    return failed(e);
  }
};

}  // namespace

// Reads a comma-separated list and ignores blanks and empty pieces: " linux/amd64, ,darwin/arm64"
// gives two targets. A piece must split into exactly two parts at "/", so "linux" and "a/b/c" are
// both refused, and one bad piece rejects the whole text.
Result<std::vector<Target>> ParseTargets(const std::string& text) {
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
  // Reached by text such as "," that holds separators but no target.
  if (targets.empty()) return Errorf("no valid targets specified");
  return targets;
}

std::string FormatTargets(const std::vector<Target>& targets) {
  std::vector<std::string> parts;
  for (const auto& t : targets) parts.push_back(t.String());
  return base::JoinStrings(parts, ", ");
}

// Errors in the preparation are returned without a printed line; from the builder call on, they go
// through stepFailed, which prints one outside CI mode. A failing step returns no artifacts, even
// though files from earlier steps may already be on disk.
ArtifactsResult RunProjectBuild(const ProjectBuildOptions& opts, std::ostream& out) {
  const bool ci = opts.CI;
  const Run run{opts, out};
  std::string cwd = opts.WorkDir;
  if (cwd.empty()) {
    auto wd = base::WorkingDir();
    if (!wd) return failed(wd.error());
    cwd = *wd;
  }

  // Loaded before the type is settled, so a broken settings file stops the run even when the type
  // is given in the options.
  auto settings = LoadConfig(cwd);
  if (!settings) return failed(Wrap(settings.error(), "failed to load config"));

  std::string type = opts.Type;
  // An explicit type skips detection, so a folder without marker files can still be built.
  if (type.empty()) {
    auto detected = PrimaryType(cwd);
    if (!detected) return failed(Wrap(detected.error(), "failed to detect project type"));
    if (detected->empty()) {
      return failed(
          Errorf("no supported project type detected in {}\n"
                 "Supported types: go (go.mod), wails (wails.json), node (package.json), php "
                 "(composer.json)",
                 cwd));
    }
    type = *detected;
  }

  std::vector<Target> targets;
  // Targets from the options replace those of the settings file; the two lists are not merged.
  if (!opts.Targets.empty()) {
    auto parsed = ParseTargets(opts.Targets);
    if (!parsed) return failed(parsed.error());
    targets = std::move(*parsed);
  } else {
    targets = settings->ToTargets();
  }

  // The first non-empty one wins: the configured binary, the project name, then the folder's own
  // name. A project in /w/shop without settings is built as "shop".
  std::string binary = settings->Project.Binary;
  if (binary.empty()) binary = settings->Project.Name;
  if (binary.empty()) binary = base::BaseName(cwd);
  std::string outputDir = opts.Output.empty() ? "dist" : opts.Output;

  if (!ci) {
    out << fmt::format("{} Building project\n", buildHeaderStyle.Render("Build:"));
    out << fmt::format("  Type:    {}\n", buildTargetStyle.Render(type));
    out << fmt::format("  Output:  {}\n", buildTargetStyle.Render(outputDir));
    out << fmt::format("  Binary:  {}\n", buildTargetStyle.Render(binary));
    out << fmt::format("  Targets: {}\n", buildTargetStyle.Render(FormatTargets(targets)));
    out << "\n";
  }

  // Looked up after the heading is printed, so an unknown type is refused with the heading already
  // on screen.
  auto builder = builders::GetBuilder(type);
  if (!builder) return failed(builder.error());

  Config cfg;
  cfg.ProjectDir = cwd;
  cfg.OutputDir = outputDir;
  cfg.Name = binary;
  // A plain build has no version of its own; the release run passes the real one.
  cfg.Version = settings->Project.Name;
  cfg.LDFlags = settings->Build.LDFlags;
  // One option feeds both fields, so the same path reaches the builder whether it reads a
  // Dockerfile or a LinuxKit file.
  cfg.Dockerfile = opts.ConfigPath;
  cfg.LinuxKitConfig = opts.ConfigPath;
  cfg.Push = opts.Push;
  cfg.Image = opts.Image;
  if (!opts.Format.empty()) cfg.Formats = base::Split(opts.Format, ",");

  // Pushes out the buffered heading before the build starts, which can take long.
  out.flush();
  Context ctx{.stop = {}, .out = &out};
  auto built = (*builder)->Build(ctx, cfg, targets);
  if (!built.ok()) return run.stepFailed("Build failed", built.status.error());
  std::vector<Artifact> artifacts = std::move(built.artifacts);
  if (!ci) {
    out << fmt::format("{} Built {} artifact(s)\n", buildSuccessStyle.Render("Success:"),
                       artifacts.size());
    out << "\n";
    printArtifactLines(out, cwd, artifacts);
  }

  // A copy, so the options change this run and leave the loaded settings as they are. NoSign
  // switches off notarization too, because that step sits inside the Enabled branch; Notarize
  // alone does not turn signing on.
  signing::SignConfig sign = settings->Sign;
  if (opts.Notarize) sign.MacOS.Notarize = true;
  if (opts.NoSign) sign.Enabled = false;
  signing::Context sctx{.stop = {}, .out = &out};
  // Signing comes before archiving and checksums, which read the files afterwards. In the other
  // order the archives and sums would describe the unsigned files.
  if (sign.Enabled) {
    if (!ci) out << fmt::format("\n{} Signing binaries...\n", buildHeaderStyle.Render("Sign:"));
    out.flush();
    auto forSigning = signingArtifacts(artifacts);
    if (auto st = signing::SignBinaries(sctx, sign, forSigning); !st) {
      return run.stepFailed("Signing failed", st.error());
    }
    if (sign.MacOS.Notarize) {
      if (auto st = signing::NotarizeBinaries(sctx, sign, forSigning); !st) {
        return run.stepFailed("Notarization failed", st.error());
      }
    }
  }

  std::vector<Artifact> archives;
  if (opts.Archive && !artifacts.empty()) {
    if (!ci) out << fmt::format("\n{} Creating archives...\n", buildHeaderStyle.Render("Archive:"));
    auto archived = ArchiveAll(artifacts);
    if (!archived.ok()) return run.stepFailed("Archive failed", archived.status.error());
    archives = std::move(archived.artifacts);
    if (!ci) printArtifactLines(out, cwd, archives);
  }

  std::vector<Artifact> summed;
  // Points at the list to checksum: the archives if there are some, else the plain artifacts if no
  // archiving was asked for. It stays null when archiving was requested but gave nothing, and then
  // the checksum step is skipped.
  const std::vector<Artifact>* toSum = nullptr;
  if (!archives.empty()) {
    toSum = &archives;
  } else if (!opts.Archive && !artifacts.empty()) {
    toSum = &artifacts;
  }
  if (opts.Checksum && toSum) {
    if (!ci)
      out << fmt::format("\n{} Computing checksums...\n", buildHeaderStyle.Render("Checksum:"));
    auto result = ChecksumAll(*toSum);
    if (!result.ok()) return run.stepFailed("Checksum failed", result.status.error());
    summed = std::move(result.artifacts);
    // Image references and bundle folders pass through without a checksum;
    // with nothing else there is no list to write or sign.
    bool anyListed = false;
    // One artifact with a checksum is enough to make the list worth writing.
    for (const auto& a : summed) anyListed = anyListed || !a.Checksum.empty();
    std::string listPath = base::Join({outputDir, kChecksumFileName});
    if (anyListed) {
      if (auto st = WriteChecksumFile(summed, listPath); !st) {
        return run.stepFailed("Failed to write CHECKSUMS.txt", st.error());
      }
      // The signature covers the list on disk, so this has to follow WriteChecksumFile.
      if (sign.Enabled) {
        out.flush();
        if (auto st = signing::SignChecksums(sctx, sign, listPath); !st) {
          return run.stepFailed("GPG signing failed", st.error());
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

  // Returns the output of the last step that produced something, not a sum of the steps. With
  // archiving and checksums on, the caller gets the archives with their sums; with archiving
  // alone, the archives; with neither, the built files.
  if (!summed.empty()) return {.artifacts = std::move(summed), .status = Ok()};
  if (!archives.empty()) return {.artifacts = std::move(archives), .status = Ok()};
  return {.artifacts = std::move(artifacts), .status = Ok()};
}

}  // namespace nolk::build
