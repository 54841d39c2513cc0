// What the three hosting dashboards (issues, reviews, ci) share: gh on the
// search path, the registry road, the progress line of each fetch and the
// closing list of fetch errors.
#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "base/services.h"
#include "cmd/workspace_common.h"
#include "errors/error.h"
#include "proc/proc.h"
#include "repos/registry.h"
#include "term/palette.h"

namespace nolk::cmd {

// gh first, then the registry; nothing is printed on failure.
inline Result<Workspace> openDashboard(const std::string& registryPath) {
  if (!proc::LookPath("gh")) {
    return Errorf("'gh' CLI not found. Install from {}", services::kInstallGh);
  }
  return openWorkspace(registryPath);
}

// "\x1b[2K\rLABEL i/n NAME", rewritten in place by the next step.
inline void printProgress(const char* label, size_t step, size_t total, const std::string& name) {
  std::cout << term::ProgressLine(term::dimStyle.Render(label), static_cast<int>(step),
                                  static_cast<int>(total), name)
            << std::flush;
}

inline void clearProgress() { std::cout << term::kClearLine << std::flush; }

inline void printFetchErrors(const std::vector<Error>& errors) {
  if (errors.empty()) return;
  std::cout << "\n";
  for (const auto& e : errors)
    std::cout << term::errorStyle.Render("Error:") << " " << e.text() << "\n";
}

inline std::string repoFullName(const repos::Registry& reg, const repos::Repo& repo) {
  return reg.Org + "/" + repo.Name;
}

}  // namespace nolk::cmd
