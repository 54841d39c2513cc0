// The project's test settings, <project>/.nolk/test.yaml.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::devops {

struct TestCommand {
  std::string Name;
  std::string Run;
};

struct TestConfig {
  int Version = 0;
  std::string Command;
  std::vector<TestCommand> Commands;
  std::map<std::string, std::string> Env;
};

// Reads and decodes the file; read and decoding errors are returned.
Result<TestConfig> LoadTestConfig(const std::string& folder);

}  // namespace nolk::devops
