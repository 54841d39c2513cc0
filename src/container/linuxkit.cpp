/*
 * Turns a named template into a running VM in one pass: the filled text is written as YAML into a
 * fresh folder, the external builder puts an image beside it, and the manager boots that image.
 * RunFromTemplate drives the other functions in that order and returns at the first failure. The
 * YAML and the image share one base path, which is how FindBuiltImage locates the result without
 * parsing the builder's output. A scoped guard owns the folder throughout, until a successful
 * detached start hands it over to the VM's record.
 */
#include "container/linuxkit.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "build/builders/builders.h"
#include "container/templates.h"
#include "proc/proc.h"
#include "term/palette.h"

namespace nolk::container {
namespace {

using term::dimStyle;

void printLabel(std::ostream& out, const term::Style& style, const std::string& label,
                const std::string& value) {
  out << style.Render(label) << " " << value << "\n";
}

}  // namespace

Result<std::string> LookupLinuxKit() {
  std::string path = build::builders::LookupTool("linuxkit");
  if (path.empty())
    return Errorf("linuxkit not found. Install with: brew install linuxkit (macOS) or see {}",
                  services::kInstallLinuxKit);
  return path;
}

Status BuildLinuxKitImage(const std::string& yamlPath, const std::string& outputBase,
                          std::ostream& out) {
  auto tool = LookupLinuxKit();
  if (!tool) return tool.error();
  proc::Options o{.argv = {*tool, "build", "-format", "iso-bios", "-name", outputBase, yamlPath},
                  .in = proc::Input::kInherit};
  // On nolk's own stdout its streams stay the terminal's, as they come.
  if (&out == &std::cout) return proc::RunTo(std::move(o), nullptr, proc::Output::kInherit).status;
  return proc::RunTo(std::move(o), &out).status;
}

std::string FindBuiltImage(const std::string& base) {
  // Exact names are tried first, in this order: for base /b/dev, /b/dev.iso wins over
  // /b/dev-bios.iso.
  for (const char* ext : {".iso", "-bios.iso", ".qcow2", ".raw", ".vmdk"}) {
    if (base::Exists(base + ext)) return base + ext;
  }
  std::string dir = base::DirName(base), stem = base::BaseName(base);
  // A folder that cannot be read counts as empty, so the caller sees "" rather than a read error.
  std::vector<std::string> names = base::ReadDirNames(dir).value_or(std::vector<std::string>{});
  // Extension outranks listing order: with dev-a.raw listed before dev-b.iso, the .iso is
  // returned.
  for (const char* ext : {".iso", ".qcow2", ".raw", ".vmdk"}) {
    for (const auto& n : names) {
      if (n.starts_with(stem) && n.ends_with(ext)) return base::Join({dir, n});
    }
  }
  return "";
}

Status ReportRun(const Container& c, bool detach, std::ostream& out) {
  if (detach) {
    printLabel(out, term::successStyle, "Started:", c.ID);
    printLabel(out, dimStyle, "PID:", std::to_string(c.PID));
    out << "\n";
    out << "Use 'nolk vm logs " << ShortID(c.ID) << "' to view output\n";
    out << "Use 'nolk vm stop " << ShortID(c.ID) << "' to stop\n";
  } else {
    out << "\n";
    printLabel(out, dimStyle, "Container stopped:", c.ID);
  }
  out.flush();
  // Only an attached run arrives here with StatusError, because Run itself returns an error when a
  // detached VM ends during its start check.
  if (c.Status == StatusError) return Errorf("VM failed: {}", c.Exit);
  return Ok();
}

Status RunFromTemplate(const TemplateRunOptions& opts, std::ostream& out) {
  const std::string& name = opts.Name;
  // The name becomes a file name: it must stay inside the build folder.
  if (name.find('/') != std::string::npos || name.starts_with("."))
    return Errorf("invalid template name: {}", name);
  auto text = ApplyTemplate(name, opts.Variables);
  if (!text) return Wrap(text.error(), "failed to apply template");
  auto builds = DefaultBuildsDir();
  if (!builds) return Wrap(builds.error(), "failed to create temp directory");
  if (auto st = base::MkdirAll(*builds, 0755); !st)
    return Wrap(st.error(), "failed to create temp directory");
  auto tmp = base::ScopedTempDir::MakeIn(*builds, "nolk-linuxkit-");
  if (!tmp) return Wrap(tmp.error(), "failed to create temp directory");
  std::string yamlPath = base::Join({tmp->path(), name + ".yml"});
  if (auto st = base::WriteFile(yamlPath, *text, 0644); !st)
    return Wrap(st.error(), "failed to write template");
  printLabel(out, dimStyle, "Template:", term::repoNameStyle.Render(name));
  printLabel(out, dimStyle, "Building:", yamlPath);
  // The builder may write straight to the terminal, past this stream's buffer, so the lines so far
  // must go out first.
  out.flush();
  std::string outBase = base::Join({tmp->path(), name});
  if (auto st = BuildLinuxKitImage(yamlPath, outBase, out); !st)
    return Wrap(st.error(), "failed to build image");
  std::string image = FindBuiltImage(outBase);
  if (image.empty()) return Error("no image found after build");
  printLabel(out, dimStyle, "Image:", image);
  out << "\n";
  auto m = opts.NewManager ? opts.NewManager() : NewLinuxKitManager();
  if (!m) return Wrap(m.error(), "failed to initialize container manager");
  printLabel(out, dimStyle, "Hypervisor:", (*m)->Hypervisor().Name());
  out << "\n";
  out.flush();
  RunOptions run = opts.Run;
  // A detached VM still reads its image after this returns.
  if (run.Detach) run.BuildDir = tmp->path();
  // The empty token never requests a stop. An attached Run returns once the VM has ended, a
  // detached one after its start check.
  auto c = (*m)->Run({}, image, run);
  if (!c) return Wrap(c.error(), "failed to run container");
  // Release has to follow a successful Run: on an earlier return the guard still deletes the
  // folder, even when run.BuildDir already names it.
  if (run.Detach) tmp->Release();
  return ReportRun(*c, run.Detach, out);
}

}  // namespace nolk::container
