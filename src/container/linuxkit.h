// LinuxKit images from templates: a template is filled, built with the
// linuxkit program into a folder of its own and booted through the VM
// manager, with progress lines on the given stream.
//
//   auto st = container::RunFromTemplate(
//       {.Name = "nolk-dev", .Variables = {{"SSH_KEY", key}}, .Run = {.Detach = true}}, std::cout);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "container/manager.h"
#include "errors/error.h"

namespace nolk::container {

struct TemplateRunOptions {
  std::string Name;  // the template
  std::map<std::string, std::string> Variables;
  RunOptions Run;
  // Makes the manager once the image is built; NewLinuxKitManager when empty.
  std::function<Result<std::unique_ptr<LinuxKitManager>>()> NewManager;
};

// Fills the template, builds it under ~/.nolk/builds and runs the image.
// The folder goes on every way out, except that a detached VM keeps it
// until the VM has ended (the manager removes it then). A name with "/" or
// a leading "." is refused before anything is written. An attached VM that
// fails fails the run after its closing line.
Status RunFromTemplate(const TemplateRunOptions& opts, std::ostream& out);

// The lines after Run: "Started:" with the hints (detached), or
// "Container stopped:" (attached). Then the failure of an attached VM.
Status ReportRun(const Container& c, bool detach, std::ostream& out);

// "linuxkit" on the search path, else in /usr/local/bin or /opt/homebrew/bin.
Result<std::string> LookupLinuxKit();
// linuxkit build -format iso-bios -name <outputBase> <yaml>; its output goes to
// out (on nolk's own stdout its streams stay the terminal's).
Status BuildLinuxKitImage(const std::string& yamlPath, const std::string& outputBase,
                          std::ostream& out);
// The image the build made for the base, or "" when there is none.
std::string FindBuiltImage(const std::string& base);

}  // namespace nolk::container
