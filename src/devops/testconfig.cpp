/*
 * Turns a project's YAML test settings into a TestConfig. The file is read, parsed and then
 * decoded key by key, and the first failure ends the load, so a caller gets a complete config or
 * an error.
 */
#include "devops/testconfig.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/yaml.h"

namespace nolk::devops {

Result<TestConfig> LoadTestConfig(const std::string& folder) {
  auto text = base::ReadFile(base::Join({folder, ".nolk", "test.yaml"}));
  if (!text) return text.error();
  auto doc = base::ParseYaml(*text);
  if (!doc) return doc.error();
  TestConfig cfg;
  // An empty file is valid and yields the defaults: version 0 and no commands.
  if (!doc->IsDefined() || doc->IsNull()) return cfg;
  if (!doc->IsMap()) return Error("yaml: test.yaml must hold a mapping");
  if (auto st = base::GetInt(*doc, "version", &cfg.Version); !st) return st.error();
  if (auto st = base::GetString(*doc, "command", &cfg.Command); !st) return st.error();
  if (auto st = base::GetStringMap(*doc, "env", &cfg.Env); !st) return st.error();
  YAML::Node cmds = base::Child(*doc, "commands");
  if (cmds.IsDefined() && !cmds.IsNull()) {
    if (!cmds.IsSequence()) return Error("yaml: commands must be a list");
    for (size_t i = 0; i < cmds.size(); ++i) {
      YAML::Node c = cmds[i];
      TestCommand tc;
      // A bare "-" in the list keeps its place as a command with empty Name and Run, so positions
      // in Commands match the indexes, counted from 0, in the error messages.
      if (c.IsNull()) {
        cfg.Commands.push_back(tc);
        continue;
      }
      if (!c.IsMap()) return Errorf("yaml: commands[{}] must be a mapping", i);
      if (auto st = base::GetString(c, "name", &tc.Name); !st)
        return Wrapf(st.error(), "commands[{}]", i);
      if (auto st = base::GetString(c, "run", &tc.Run); !st)
        return Wrapf(st.error(), "commands[{}]", i);
      cfg.Commands.push_back(std::move(tc));
    }
  }
  return cfg;
}

}  // namespace nolk::devops
