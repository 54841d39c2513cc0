/*
 * Turns the publish settings into a list of linuxkit command lines and either prints them or runs
 * them and uploads the resulting images. Publish checks the tool, the config file and the
 * repository in that order, then plans one Build per platform and format pair. The dry run and the
 * real run read that same list, so the preview shows the arguments that a real run would pass. A
 * real run finishes all builds before the first upload, and no state is kept between calls.
 */
#include "release/publishers/linuxkit.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "proc/proc.h"
#include "release/publishers/github.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr size_t kLabelWidth = 15;

// True for a folder as well as a file, since stat only has to succeed; a path that can't be
// examined counts as missing.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The length test comes first because the subtraction is unsigned: a 3-character s with an
// 11-character suffix would wrap and make substr throw.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The probe runs without the stop token and in nolk's own folder.
Status validateLinuxKitCli() {
  proc::Options o;
  o.argv = {"linuxkit", "version"};
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  // A tool that can't be started and one that exits with an error give the same message.
  if (!proc::Run(o).ok())
    return Errorf("linuxkit: linuxkit CLI not found. Install it from {}", services::kInstallLinuxKit);
  return Ok();
}

// One linuxkit run and the file expected from it. args leaves out the program name, which the
// preview and the run each put in front.
struct Build {
  std::string platform, format, outputName, path;
  std::vector<std::string> args;
};

// Every platform, and within it every format, in the order of the settings.
std::vector<Build> planBuilds(const Release& release, const LinuxKitConfig& cfg,
                              const std::string& outputDir) {
  std::vector<Build> builds;
  std::string base = buildBaseName(release.Version);
  for (const auto& platform : cfg.Platforms) {
    std::string arch = platformArch(platform);
    // The name carries the processor but not the system: version v1.4.0 on linux/arm64 gives
    // linuxkit-1.4.0-arm64, shared by all formats of that platform.
    std::string name = base + "-" + arch;
    for (const auto& format : cfg.Formats) {
      builds.push_back({platform, format, name, getArtifactPath(outputDir, name, format),
                        buildLinuxKitArgs(cfg.Config, format, name, outputDir, arch)});
    }
  }
  return builds;
}

void dryRunPublish(const Context& ctx, const Release& release, const LinuxKitConfig& cfg,
                   const std::string& repository, const std::vector<Build>& builds) {
  DryRunBlock b(ctx.Out(), "LinuxKit Build & Publish", kLabelWidth);
  b.Begin();
  b.Label("Repository", repository);
  b.Label("Version", release.Version);
  b.Label("Config", cfg.Config);
  b.Label("Formats", base::JoinStrings(cfg.Formats, ", "));
  b.Label("Platforms", base::JoinStrings(cfg.Platforms, ", "));
  b.Blank();
  b.Line("Would execute commands:");
  for (const auto& build : builds) b.Line("  linuxkit " + base::JoinStrings(build.args, " "));
  b.Blank();
  b.Line("Would upload artifacts to release:");
  for (const auto& build : builds) {
    std::string name = base::BaseName(build.path);
    b.Item(name);
    if (build.format == "docker") b.Line("    Usage: docker load < " + name);
  }
  b.End();
}

// Stops at the first error and undoes nothing: images already built stay in outputDir, and files
// uploaded before a failed upload stay on the release.
Status executePublish(const Context& ctx, const Release& release, const std::string& repository,
                      const std::string& outputDir, const std::vector<Build>& builds) {
  if (auto st = base::MkdirAll(outputDir, 0755); !st)
    return Wrap(st.error(), "linuxkit.Publish: failed to create output directory");
  for (const auto& build : builds) {
    Say(ctx, "Building LinuxKit image: " + build.outputName + " (" + build.format + ")");
    proc::Options o = PassThrough(ctx);
    o.argv = {"linuxkit"};
    o.argv.insert(o.argv.end(), build.args.begin(), build.args.end());
    o.dir = release.ProjectDir;
    if (auto c = proc::Run(o); !c.ok())
      return Wrapf(c.status.error(), "linuxkit.Publish: build failed for {}/{}", build.platform,
                   build.format);
  }
  // A second loop, so that a failing build leaves the release untouched. The file check catches a
  // run that exits with success but writes no file under the expected name.
  for (const auto& build : builds) {
    if (!exists(build.path))
      return Errorf("linuxkit.Publish: artifact not found after build: {}", build.path);
    std::string name = base::BaseName(build.path);
    if (auto st = UploadArtifact(ctx, repository, release.Version, build.path); !st)
      return Wrapf(st.error(), "linuxkit.Publish: failed to upload {}", name);
    if (endsWith(build.path, ".docker.tar")) Say(ctx, "  Load with: docker load < " + name);
  }
  return Ok();
}

}  // namespace

std::unique_ptr<Publisher> NewLinuxKitPublisher() { return std::make_unique<LinuxKitPublisher>(); }

// Defaults are set first and the readers write over them. A formats list with no strings in it,
// such as {1, 2}, replaces iso with an empty list.
LinuxKitConfig parseLinuxKitConfig(const Loose& extended, const std::string& projectDir) {
  LinuxKitConfig c;
  c.Config = base::Join({projectDir, ".nolk", "linuxkit", "server.yml"});
  c.Formats = {"iso"};
  c.Platforms = {"linux/amd64"};
  // Read into a separate string so that an empty value keeps the default path.
  std::string config;
  ReadString(extended, "config", &config);
  if (!config.empty()) c.Config = base::IsAbs(config) ? config : base::Join({projectDir, config});
  ReadStrings(extended, "formats", &c.Formats);
  ReadStrings(extended, "platforms", &c.Platforms);
  return c;
}

std::string buildBaseName(const std::string& version) { return "linuxkit-" + PackageVersion(version); }

std::string platformArch(const std::string& platform) {
  auto parts = base::Split(platform, "/");
  // linux/arm64 gives arm64; arm64 alone and linux/arm64/v8 have one and three parts and give
  // amd64.
  return parts.size() == 2 ? parts[1] : "amd64";
}

std::vector<std::string> buildLinuxKitArgs(const std::string& configPath, const std::string& format,
                                           const std::string& outputName, const std::string& outputDir,
                                           const std::string& arch) {
  std::vector<std::string> args = {"build", "-format", format, "-name", outputName, "-dir", outputDir};
  if (arch != "amd64") {
    args.push_back("-arch");
    args.push_back(arch);
  }
  args.push_back(configPath);
  return args;
}

std::string getArtifactPath(const std::string& outputDir, const std::string& outputName,
                            const std::string& format) {
  return base::Join({outputDir, outputName + getFormatExtension(format)});
}

std::string getFormatExtension(const std::string& format) {
  struct Ext {
    std::string_view format, ext;
  };
  static constexpr Ext kTable[] = {
      {"iso", ".iso"},       {"iso-bios", ".iso"},       {"iso-efi", ".iso"},
      {"raw", ".raw"},       {"raw-bios", ".raw"},       {"raw-efi", ".raw"},
      {"aws", ".raw"},       {"qcow2", ".qcow2"},        {"qcow2-bios", ".qcow2"},
      {"qcow2-efi", ".qcow2"}, {"vmdk", ".vmdk"},        {"vhd", ".vhd"},
      {"gcp", ".img.tar.gz"}, {"docker", ".docker.tar"}, {"tar", ".tar"},
      {"kernel+initrd", "-initrd.img"},
  };
  // Exact match only, so iso-efi needs its own row, and an unlisted img falls through to .img. The
  // result is appended to the name as it is, which is why kernel+initrd starts with a hyphen:
  // linuxkit-1.4.0-amd64-initrd.img.
  for (const auto& e : kTable)
    if (e.format == format) return std::string(e.ext);
  return "." + format;
}

Status LinuxKitPublisher::Publish(const Context& ctx, const Release& release,
                                  const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                                  bool dryRun) const {
  // The checks from here to the repository come before the dryRun branch, so a preview fails on
  // the same missing tool, config or repository as a real run.
  if (auto st = validateLinuxKitCli(); !st) return st;
  LinuxKitConfig cfg = parseLinuxKitConfig(pubCfg.Extended, release.ProjectDir);
  if (!exists(cfg.Config)) return Errorf("linuxkit.Publish: config file not found: {}", cfg.Config);
  auto repo = ResolveRepository(release, relCfg);
  if (!repo) return Wrap(repo.error(), "linuxkit.Publish: could not determine repository");
  std::string outputDir = base::Join({release.ProjectDir, "dist", "linuxkit"});
  auto builds = planBuilds(release, cfg, outputDir);
  if (dryRun) {
    dryRunPublish(ctx, release, cfg, *repo, builds);
    return Ok();
  }
  return executePublish(ctx, release, *repo, outputDir, builds);
}

}  // namespace nolk::release::publishers
