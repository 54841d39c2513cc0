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
#include "term/printable.h"

namespace nolk::cmd {

// gh first, then the registry; nothing is printed on failure.
inline Result<Workspace> openDashboard(const std::string& registryPath) {
  if (!proc::LookPath("gh")) {
    return Errorf("'gh' CLI not found. Install from {}", services::kInstallGh);
  }
  return openWorkspace(registryPath);
}

inline std::string repoFullName(const repos::Registry& reg, const repos::Repo& repo) {
  return reg.Org + "/" + repo.Name;
}

// "\x1b[2K\rLABEL i/n NAME", rewritten in place by the next step; only on a
// terminal, so piped output holds the table alone.
inline void printProgress(const char* label, size_t step, size_t total, const std::string& name) {
  if (!term::StdoutIsTerminal()) return;
  std::cout << term::ProgressLine(term::dimStyle.Render(label), static_cast<int>(step),
                                  static_cast<int>(total), term::Printable(name))
            << std::flush;
}

inline void clearProgress() {
  if (term::StdoutIsTerminal()) std::cout << term::kClearLine << std::flush;
}

// One "Error: NAME: TEXT" line per failed fetch; with separate, an empty line
// first to part them from the rows above.
inline void printFetchErrors(const std::vector<Error>& errors, bool separate = true) {
  if (errors.empty()) return;
  if (separate) std::cout << "\n";
  for (const auto& e : errors) {
    std::cout << term::errorStyle.Render("Error:") << " "
              << term::Printable(e.text(), term::kKeepLineBreaks) << "\n";
  }
}

// The loop the three dashboards share: a progress line per repository, then
// fetch(fullName, repo); take gets each answer. A failed fetch adds
// "NAME: ERROR" to the returned list, unless none says the error only means
// the repository has nothing (ci's "no workflows"), when none has counted it.
template <class Fetch, class Take, class None>
std::vector<Error> fetchEach(const char* label, const Workspace& ws, Fetch fetch, Take take,
                             None none) {
  auto list = ws.registry.List();
  std::vector<Error> errors;
  for (size_t i = 0; i < list.size(); i++) {
    const repos::Repo& repo = *list[i];
    printProgress(label, i + 1, list.size(), repo.Name);
    auto got = fetch(repoFullName(ws.registry, repo), repo);
    if (got) {
      take(std::move(*got));
    } else if (!none(got.error())) {
      errors.push_back(Wrapf(got.error(), "{}", repo.Name));
    }
  }
  clearProgress();
  return errors;
}

template <class Fetch, class Take>
std::vector<Error> fetchEach(const char* label, const Workspace& ws, Fetch fetch, Take take) {
  return fetchEach(label, ws, fetch, take, [](const Error&) { return false; });
}

// When every repository's fetch failed (and there was one), prints the
// errors and returns the command's error; what is "what they fetch".
inline Status everyFetchFailed(const std::vector<Error>& errors, size_t repos, const char* what) {
  if (repos == 0 || errors.size() < repos) return Ok();
  printFetchErrors(errors, false);
  return Errorf("failed to fetch {} from every repo", what);
}


}  // namespace nolk::cmd
