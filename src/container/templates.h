// LinuxKit VM templates: two carried inside the program, more as YAML files
// in .nolk/linuxkit of the project or of the home folder. Variables are
// ${NAME} (required) and ${NAME:-default}.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::container {

struct Template {
  std::string Name;
  std::string Description;
  std::string Path;
};

// The built-in templates, then the user templates.
std::vector<Template> ListTemplates();
Result<std::string> GetTemplate(const std::string& name);
Result<std::string> ApplyTemplate(const std::string& name,
                                  const std::map<std::string, std::string>& vars);
Result<std::string> ApplyVariables(const std::string& text,
                                   const std::map<std::string, std::string>& vars);

struct TemplateVariables {
  std::vector<std::string> Required;
  std::map<std::string, std::string> Defaults;
};
TemplateVariables ExtractVariables(const std::string& text);

}  // namespace nolk::container
