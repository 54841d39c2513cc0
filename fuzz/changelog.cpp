// Conventional-commit lines of `git log --oneline` and the changelog made of them.
#include "release/changelog.h"

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  std::vector<nolk::release::ConventionalCommit> commits;
  size_t pos = 0;
  // With <= the text after a last line end is tried too: "a\n" gives "a", then "", and empty input
  // gives one empty line. The step past the end (pos = size + 1) stops the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (auto c =
            nolk::release::parseConventionalCommit(std::string_view(text).substr(pos, end - pos)))
      commits.push_back(*c);
    pos = end + 1;
  }
  (void)nolk::release::formatChangelog(commits, "v1.2.3");
  return 0;
}
