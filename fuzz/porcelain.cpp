// The counts of `git status --porcelain` output.
#include "fuzz.h"
#include "git/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nolk::git::RepoStatus st;
  nolk::git::countPorcelain(nolk::fuzz::Text(data, size), &st);
  return 0;
}
