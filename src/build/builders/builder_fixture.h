// The fixture the builders' tests share: a temporary folder holding the
// project, a folder of fake programs that is the whole search path, and the
// stream that takes the builder's progress lines.
//
//   struct FakeTask : BuilderFixture {
//     FakeTask() : BuilderFixture("proj", "proj/dist") { bin.Add("task", {...}); }
//   };
//   auto got = f.Build(TaskfileBuilder(), {.Name = "app"}, {{"linux", "amd64"}});
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "build/build.h"
#include "testing/kit.h"

namespace nolk::build::testsupport {

struct BuilderFixture {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  std::string project;  // tmp/<projectName>
  std::string dist;     // tmp/<distName>
  nolk::testing::ScopedPath path{bin.PathEnv()};
  std::ostringstream out;

  BuilderFixture(const std::string& projectName, const std::string& distName)
      : project(tmp.Sub(projectName)), dist(tmp.path() + "/" + distName) {}

  // The builder run on the project, its progress lines going to out.
  ArtifactsResult Build(const Builder& builder, Config cfg, const std::vector<Target>& targets) {
    cfg.ProjectDir = project;
    return builder.Build({.out = &out}, cfg, targets);
  }
};

}  // namespace nolk::build::testsupport
