/*
 * Hands out a new builder for a project type and finds the path of an external tool. A type
 * without a builder comes back as an error, while a tool that is not found comes back as an empty
 * string, so callers test the two results differently.
 */
#include "build/builders/builders.h"

#include "base/paths.h"
#include "build/builders/internal.h"
#include "proc/proc.h"

namespace nolk::build::builders {

Result<std::unique_ptr<Builder>> GetBuilder(const ProjectType& type) {
  if (type == kProjectTypeGo) return std::unique_ptr<Builder>(new GoBuilder);
  if (type == kProjectTypeWails) return std::unique_ptr<Builder>(new WailsBuilder);
  if (type == kProjectTypeDocker) return std::unique_ptr<Builder>(new DockerBuilder);
  if (type == kProjectTypeLinuxKit) return std::unique_ptr<Builder>(new LinuxKitBuilder);
  if (type == kProjectTypeTaskfile) return std::unique_ptr<Builder>(new TaskfileBuilder);
  if (type == kProjectTypePHP) return Errorf("PHP builder not yet implemented");
  if (type == kProjectTypeNode) return Errorf("Node.js builder not yet implemented");
  return Errorf("unsupported project type: {}", type);
}

std::string LookupTool(const std::string& name) {
  return LookupTool(name, std::vector<std::string>(std::begin(kToolDirs), std::end(kToolDirs)));
}

std::string LookupTool(const std::string& name, const std::vector<std::string>& dirs) {
  // A hit on the search path returns before dirs is looked at, so a copy in a fixed folder never
  // shadows it.
  if (auto found = proc::LookPath(name)) return *found;
  for (const auto& dir : dirs) {
    std::string path = base::Join({dir, name});
    if (internal::exists(path)) return path;
  }
  return "";
}

}  // namespace nolk::build::builders
