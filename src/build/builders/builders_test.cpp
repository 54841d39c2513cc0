/*
 * Checks how a builder is chosen by type, in which order a tool is searched for, and how a path is
 * rewritten for a program that runs in another folder. The tool test works in temporary folders
 * and adds matches from the lowest priority to the highest.
 */
#include "build/builders/builders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "build/builders/internal.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using testsupport::ScopedEnv;

TEST(GetBuilderTest, ByExactType) {
  for (const char* type : {"go", "wails", "docker", "linuxkit", "taskfile"}) {
    auto b = GetBuilder(type);
    ASSERT_TRUE(b) << type;
    EXPECT_EQ((*b)->Name(), type);
  }
  // Matching is case-sensitive, so "Go" is rejected just like the empty string.
  struct Case {
    const char* type;
    const char* error;
  } cases[] = {
      {"php", "PHP builder not yet implemented"},
      {"node", "Node.js builder not yet implemented"},
      {"Go", "unsupported project type: Go"},
      {"", "unsupported project type: "},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBuilder(c.type).error().text(), c.error) << c.type;
}

TEST(LookupToolTest, SearchPathThenFixedFoldersInOrder) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin onPath(tmp.Sub("path"));
  std::string first = tmp.Sub("usr-local-bin"), second = tmp.Sub("opt-homebrew-bin");
  // PATH holds the fake folder alone, so a task program installed on the machine cannot answer the
  // first lookup.
  ScopedEnv path("PATH", onPath.dir());
  EXPECT_EQ(LookupTool("task", {first, second}), "");
  tmp.Write("opt-homebrew-bin/task", "#!/bin/sh\n");
  EXPECT_EQ(LookupTool("task", {first, second}), second + "/task");
  tmp.Write("usr-local-bin/task", "#!/bin/sh\n");
  EXPECT_EQ(LookupTool("task", {first, second}), first + "/task");
  onPath.Add("task");
  EXPECT_EQ(LookupTool("task", {first, second}), onPath.dir() + "/task");
}

}  // namespace
}  // namespace nolk::build::builders

namespace nolk::build::builders::internal {
namespace {

TEST(ForProgramInTest, RelativePathsKeepNamingTheSameFile) {
  const std::string cwd = base::Abs(".");
  EXPECT_EQ(forProgramIn(cwd, "dist/linux_amd64/app"), "dist/linux_amd64/app");
  EXPECT_EQ(forProgramIn("", "dist"), "dist");
  EXPECT_EQ(forProgramIn("/elsewhere", "/abs/dist"), "/abs/dist");
  // The program would read a relative path from /elsewhere, so it is made absolute against the
  // current folder.
  EXPECT_EQ(forProgramIn("/elsewhere", "dist"), cwd + "/dist");
}

}  // namespace
}  // namespace nolk::build::builders::internal
