/*
 * Drives RunFromTemplate end to end with the real manager and state, while shell scripts stand in
 * for the builder and the hypervisor. HOME points into a temporary folder, so builds, logs and
 * records land there and can be inspected afterwards. The tests follow the build folder through
 * its possible fates: never created, kept for a detached VM until Stop, or gone after an attached
 * or failed run.
 */
#include "container/linuxkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "term/palette.h"
#include "testing/kit.h"

namespace nolk::container {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class TemplateRunTest : public ::testing::Test {
 protected:
  // In the fake builder $5 is the value after -name, so base /b/nolk-dev yields
  // /b/nolk-dev-bios.iso. The hypervisor script is assembled from hvBody_ here, so a test that
  // changes the body must call SetUp again.
  void SetUp() override {
    // linuxkit writes <base>-bios.iso, as its iso-bios format does.
    bin_.Add("linuxkit", {.stdout_text = "built\n", .script = "touch \"$5-bios.iso\""});
    hv_ = tmp_.Write("hv/qemu-system-x86_64", "#!/bin/bash\n" + hvBody_);
    ::chmod(hv_.c_str(), 0755);
  }
  TemplateRunOptions options(bool detach) {
    return {.Name = "nolk-dev",
            .Variables = {{"SSH_KEY", "k"}},
            .Run = {.Name = "t", .Detach = detach},
            .NewManager = [this]() -> Result<std::unique_ptr<LinuxKitManager>> {
              return manager();
            }};
  }
  // Each call makes a new manager over the same state_, so one manager can stop a VM that another
  // started.
  std::unique_ptr<LinuxKitManager> manager() {
    auto q = std::make_unique<QemuHypervisor>();
    q->Binary = hv_;
    q->Accel = "tcg";
    return std::make_unique<LinuxKitManager>(state_, std::move(q));
  }
  // A missing folder gives an empty list, since the directory iterator would throw on it.
  std::vector<std::string> builds() {
    std::vector<std::string> names;
    if (!base::IsDir(tmp_.path() + "/home/.nolk/builds")) return names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path() + "/home/.nolk/builds"))
      names.push_back(e.path().filename());
    return names;
  }

  // Declaration order matters: the members below build their paths from tmp_, and it is destroyed
  // after them.
  testing::TempDir tmp_;
  testing::FakeBin bin_{tmp_.Sub("bin")};
  testing::ScopedEnv path_{"PATH", bin_.PathEnv()};
  testing::ScopedEnv home_{"HOME", tmp_.Sub("home")};
  // The shell waits on a background tail because a trap runs at once during wait, but only after a
  // foreground command ends. SIGTERM therefore ends the script promptly, well before Stop's
  // ten-second limit.
  std::string hvBody_ =
      "trap 'kill $! 2>/dev/null; exit 0' TERM\ntail -f /dev/null >/dev/null 2>&1 &\nwait $!\n";
  std::string hv_;
  std::shared_ptr<State> state_ =
      std::make_shared<State>(tmp_.path() + "/home/.nolk/containers.json");
};

TEST_F(TemplateRunTest, NamesThatLeaveTheBuildFolderAreRefusedFirst) {
  for (const char* name : {"../evil", "a/b", ".hidden", "/abs"}) {
    auto o = options(true);
    o.Name = name;
    std::ostringstream out;
    auto st = RunFromTemplate(o, out);
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error().text(), std::string("invalid template name: ") + name);
    EXPECT_EQ(out.str(), "");
  }
  // Even the parent of the builds folder is absent, which shows that the name check precedes
  // MkdirAll.
  EXPECT_FALSE(base::Exists(tmp_.path() + "/home/.nolk"));
  EXPECT_TRUE(bin_.Calls("linuxkit").empty());
}

TEST_F(TemplateRunTest, ADetachedVMKeepsItsImageUntilItEnds) {
  std::ostringstream out;
  ASSERT_TRUE(RunFromTemplate(options(true), out));
  auto dirs = builds();
  ASSERT_EQ(dirs.size(), 1u);
  ASSERT_THAT(dirs[0], StartsWith("nolk-linuxkit-"));
  std::string dir = tmp_.path() + "/home/.nolk/builds/" + dirs[0];
  auto vms = state_->All();
  ASSERT_EQ(vms.size(), 1u);
  const Container& c = vms[0];
  EXPECT_EQ(c.Image, dir + "/nolk-dev-bios.iso");
  EXPECT_TRUE(base::Exists(c.Image));
  EXPECT_EQ(c.BuildDir, dir);
  // Loading the file afresh shows that BuildDir was saved, so a later process can still remove the
  // folder.
  EXPECT_EQ((*LoadState(state_->FilePath()))->Get(c.ID)->BuildDir, dir);
  EXPECT_EQ(out.str(), "Template: " + term::repoNameStyle.Render("nolk-dev") + "\n"
                       "Building: " + dir + "/nolk-dev.yml\n"
                       "built\n"
                       "Image: " + dir + "/nolk-dev-bios.iso\n\n"
                       "Hypervisor: qemu\n\n"
                       "Started: " + c.ID + "\n"
                       "PID: " + std::to_string(c.PID) + "\n\n"
                       "Use 'nolk vm logs " + c.ID + "' to view output\n"
                       "Use 'nolk vm stop " + c.ID + "' to stop\n");
  EXPECT_THAT(bin_.Calls("linuxkit"),
              ElementsAre(ElementsAre("build", "-format", "iso-bios", "-name", dir + "/nolk-dev",
                                      dir + "/nolk-dev.yml")));
  // Stop removes the build folder before it returns, so the next check needs no wait.
  ASSERT_TRUE(manager()->Stop({}, c.ID));
  EXPECT_FALSE(base::Exists(dir));
}

TEST_F(TemplateRunTest, AnAttachedRunAndAFailedOneLeaveNoFolder) {
  hvBody_ = "exit 2\n";
  // Rewrites the hypervisor script with the new body, which makes the VM end at once with status
  // 2.
  SetUp();
  std::ostringstream out;
  auto st = RunFromTemplate(options(false), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "VM failed: exit status 2");
  EXPECT_THAT(out.str(), ::testing::EndsWith("\nContainer stopped: " + state_->All()[0].ID + "\n"));
  EXPECT_TRUE(builds().empty());

  // The builder now fails before Run is reached, so despite the detached option no record takes
  // the folder over and the guard deletes it.
  bin_.Add("linuxkit", {.exit_code = 1});
  st = RunFromTemplate(options(true), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to build image: exit status 1");
  EXPECT_TRUE(builds().empty());
}

}  // namespace
}  // namespace nolk::container
