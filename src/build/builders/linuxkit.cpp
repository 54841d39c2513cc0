/*
 * Builds bootable images by running the linuxkit tool once for each pair of Linux target and
 * format. Build finds the tool and the config file, settles formats, output folder and base name,
 * then loops over targets and, inside that, formats. After a run locateImage searches the output
 * folder for the image, using the extension from GetFormatExtension, because the file name may
 * carry a suffix. A failed run or a missing image ends the whole build with no artifacts.
 */
#include <fmt/format.h>

#include "base/paths.h"
#include "base/services.h"
#include "build/builders/builders.h"
#include "build/builders/internal.h"

namespace nolk::build::builders {
namespace {

// An explicit path wins and is returned without checking that it exists; Build does that, so the
// error can name the path. Next comes linuxkit.yml, then the first match by name in
// .nolk/linuxkit. An empty string means no config was found.
std::string findConfigFile(const Config& config) {
  if (!config.LinuxKitConfig.empty()) return config.LinuxKitConfig;
  std::string direct = base::Join({config.ProjectDir, "linuxkit.yml"});
  if (internal::exists(direct)) return direct;
  auto matches = internal::glob(base::Join({config.ProjectDir, ".nolk", "linuxkit"}), "*.yml");
  return matches.empty() ? "" : matches.front();
}

bool isImageExtension(const std::string& ext) {
  return ext == ".iso" || ext == ".qcow2" || ext == ".raw" || ext == ".vmdk" || ext == ".vhd";
}

Result<std::string> locateImage(const std::string& dir, const std::string& name,
                                const std::string& ext) {
  const std::string expected = base::Join({dir, name + ext});
  // For name "a-amd64" and ".iso" this tries a-amd64.iso, a-amd64-bios.iso and a-amd64-efi.iso, in
  // that order.
  for (const auto& candidate : {expected, base::Join({dir, name + "-bios" + ext}),
                                base::Join({dir, name + "-efi" + ext})}) {
    if (internal::exists(candidate)) return candidate;
  }
  for (const auto& match : internal::glob(dir, name + "*")) {
    // The last resort takes a known image type under the same name prefix. The gcp extension is
    // not among those types, so such a file is found just by the names tried above.
    if (isImageExtension(base::Ext(match))) return match;
  }
  return Errorf("linuxkit.Build: artifact not found after build: expected {}", expected);
}

}  // namespace

std::string GetFormatExtension(const std::string& format) {
  if (format == "iso" || format == "iso-bios" || format == "iso-efi") return ".iso";
  if (format == "raw" || format == "raw-bios" || format == "raw-efi" || format == "aws")
    return ".raw";
  if (format == "qcow2" || format == "qcow2-bios" || format == "qcow2-efi") return ".qcow2";
  if (format == "vmdk") return ".vmdk";
  if (format == "vhd") return ".vhd";
  if (format == "gcp") return ".img.tar.gz";
  std::string_view f = format;
  // Unlisted formats become their own extension with a trailing "-bios" cut off: "foo-bios" gives
  // ".foo" and "tar" gives ".tar".
  if (f.size() >= 5 && f.substr(f.size() - 5) == "-bios") f.remove_suffix(5);
  return "." + std::string(f);
}

ArtifactsResult LinuxKitBuilder::Build(const Context& ctx, const Config& config,
                                       const std::vector<Target>& targets) const {
  const std::string tool = LookupTool("linuxkit");
  if (tool.empty()) {
    return internal::failed(Errorf(
        "linuxkit: linuxkit CLI not found. Install with: brew install linuxkit (macOS) or see {}",
        services::kInstallLinuxKit));
  }
  const std::string file = findConfigFile(config);
  if (file.empty()) {
    return internal::failed(
        Errorf("linuxkit.Build: no LinuxKit config file found. Specify with --config or create "
               "linuxkit.yml"));
  }
  if (!internal::exists(file))
    return internal::failed(Errorf("linuxkit.Build: config file not found: {}", file));

  std::vector<std::string> formats = config.Formats;
  if (formats.empty()) formats = {"qcow2-bios"};
  // Made after the config checks, so a missing config file creates no output folder.
  auto madeDir = internal::makeOutputDir(config, "linuxkit.Build");
  if (!madeDir) return internal::failed(madeDir.error());
  const std::string& outDir = *madeDir;
  std::string baseName = config.Name;
  if (baseName.empty()) {
    baseName = base::BaseName(file);
    // The default name is the config file without ".yml": linuxkit.yml gives "linuxkit", and so
    // images like linuxkit-amd64.
    if (baseName.size() >= 4 && baseName.compare(baseName.size() - 4, 4, ".yml") == 0) {
      baseName.resize(baseName.size() - 4);
    }
  }
  std::vector<Target> todo = targets;
  if (todo.empty()) todo.push_back({"linux", "amd64"});

  ArtifactsResult result;
  auto& out = internal::out(ctx);
  for (const auto& target : todo) {
    // Other systems are skipped and not treated as errors, so a list without Linux succeeds with
    // no artifacts.
    if (target.OS != "linux") {
      out << fmt::format("Skipping {}/{} (LinuxKit only supports Linux)\n", target.OS, target.Arch);
      continue;
    }
    for (const auto& format : formats) {
      const std::string name = fmt::format("{}-{}", baseName, target.Arch);
      // linuxkit runs in the project folder and gets adapted paths, while locateImage below uses
      // outDir unchanged because it runs in nolk's own folder.
      std::vector<std::string> argv = {
          tool,    "build", "-format", format,
          "-name", name,    "-dir",    internal::forProgramIn(config.ProjectDir, outDir)};
      if (target.Arch != "amd64") argv.insert(argv.end(), {"-arch", target.Arch});
      argv.push_back(internal::forProgramIn(config.ProjectDir, file));
      out << fmt::format("Building LinuxKit image: {} ({}, {})\n", name, format, target.Arch);
      auto done = internal::runInherit(ctx, std::move(argv), config.ProjectDir);
      if (!done.ok()) {
        // Returning through failed drops the artifacts gathered so far; image files already
        // written stay on disk.
        return internal::failed(Wrapf(done.status.error(),
                                      "linuxkit.Build: build failed for {}/{}", target.Arch, format));
      }
      auto image = locateImage(outDir, name, GetFormatExtension(format));
      if (!image) return internal::failed(image.error());
      result.artifacts.push_back({*image, target.OS, target.Arch, ""});
    }
  }
  return result;
}

// Looks in the same two places as findConfigFile, so a detected folder also gives Build a config
// file.
Result<bool> LinuxKitBuilder::Detect(const std::string& dir) const {
  if (internal::exists(base::Join({dir, "linuxkit.yml"}))) return true;
  return !internal::glob(base::Join({dir, ".nolk", "linuxkit"}), "*.yml").empty();
}

}  // namespace nolk::build::builders
